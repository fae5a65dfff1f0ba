// The frame of the two compare windows (by names and by elements): Start
// makes one engine comparison through the search runner, and its pairs open
// as a list of pairs, titled "(incomplete)" after a Stop or when the row
// limit was reached; an engine failure shows its reason instead.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "engine/engine_types.h"
#include "search/search_frame.h"

namespace search {

// Copies the engine's rows into the shared pair list (from position 1) and
// returns the count; a negative result counts as 0.
int32_t TakePairs(int32_t result, const PairList& rows);
// The reason of the session's last failed call, for the user.
QString CompareFailureReason(int32_t session);
// Whether the last comparison of the session stopped at its row limit.
bool PairLimitReached(int32_t session);

// Shows the pair list of the last comparison, titled "(incomplete)" after a
// Stop or when the row limit was reached.
void ShowPairResult(bool incomplete);

class CompareFrame : public SearchFrame {
  Q_OBJECT

 public:
  explicit CompareFrame(const Setup& setup, QWidget* parent = nullptr);
  ~CompareFrame() override;

  // The last comparison stopped at the row limit.
  bool LimitReached = false;
  // The engine's result and, when it failed, its reason.
  int32_t EngineResult = 0;
  QString EngineReason;

 protected:
  // The rest of Start once the window has read its criterion: the
  // comparison, then its pairs, the engine's reason, or nothing when the
  // window went away meanwhile.
  void StartComparison();
  // The body of MakeEngineSearch: clears the shared pair list, lets compare
  // make the engine call into rows and return its result, and takes the
  // pairs, the row limit and the reason from it.
  void MakeComparison(const std::function<int32_t(PairList& rows)>& compare);

  void Funktionen_Change() override;
  bool HoldsRecords() const override { return true; }
};

}  // namespace search
