/*
 * Runs one engine comparison and turns its rows into the shared pair list that the hit list window
 * shows. StartComparison resets the result fields and starts the runner; MakeComparison stores the
 * result, the limit flag and the failure reason, from which StartComparison then chooses between
 * the reason and the list. The pairs travel through shared core arrays and PairCount, so a new
 * comparison replaces the previous pairs.
 */
#include "search/compare_frame.h"

#include <QPointer>
#include <algorithm>
#include <string>

#include "core/command_channel.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace search {

int32_t TakePairs(int32_t result, const PairList& rows) {
  // The smallest of the three counts wins: a result of 50 with only 40 rows copies 40, and nothing
  // is read past the end of rows.
  const int32_t count =
      std::min({std::max(result, 0), static_cast<int32_t>(rows.size()), core::MaxPairs});
  for (int32_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i) + 1;
    core::PairFirst[at] = rows[static_cast<size_t>(i)].first;
    core::PairSecond[at] = rows[static_cast<size_t>(i)].second;
  }
  return count;
}

bool PairLimitReached(int32_t session) {
  std::string text;
  int32_t percent = 0;
  GETSEARCHINGSTATUS(text, percent, session);
  return text.find(PairLimitNote) != std::string::npos;
}

QString CompareFailureReason(int32_t session) {
  std::string message;
  GETENGINEMESSAGE(message, session);
  const QString reason = platform::fromEngine(message);
  return reason.isEmpty() ? QStringLiteral("Error, function failed or not allowed") : reason;
}

void ShowPairResult(bool incomplete) {
  core::PairColumns = 2;
  if (!incomplete) {
    core::ShowHitList(core::WinPairList, QString(), QString());
  } else if (core::PairCount <= 0) {
    core::ShowMessage(core::NothingFoundIncomplete);
  } else {
    core::ShowHitList(core::WinPairList, QString(), core::IncompleteTitle);
  }
}

CompareFrame::CompareFrame(const Setup& setup, QWidget* parent) : SearchFrame(setup, parent) {}

CompareFrame::~CompareFrame() = default;

void CompareFrame::Funktionen_Change() {
  // Unlike the search windows, a refresh leaves the window alone.
  if (Funktionen() == core::CmdRefresh) {
    core::SetStatusMessage(core::MsgNone);
    setFunktionen(core::CmdNone);
    return;
  }
  SearchFrame::Funktionen_Change();
}

void CompareFrame::StartComparison() {
  LimitReached = false;
  EngineResult = 0;

  // The window can be destroyed while the search runs; the guarded pointer is then null and must
  // be tested before a member is read.
  QPointer<CompareFrame> self(this);
  BeginSearches();
  RunSearch(1);
  if (!self || !IsLoaded()) return;
  if (EngineResult < 0 && !Stopped()) {
    // The engine could not compare: its reason, not "nothing found".
    core::ShowMessage(EngineReason);
    return;
  }
  ShowPairResult(Stopped() || LimitReached);
}

void CompareFrame::MakeComparison(const std::function<int32_t(PairList& rows)>& compare) {
  // Cleared before the call, so that positions beyond the new count hold 0 instead of pairs from
  // an earlier comparison.
  std::fill(core::PairFirst.begin(), core::PairFirst.end(), 0);
  std::fill(core::PairSecond.begin(), core::PairSecond.end(), 0);
  PairList rows;
  EngineResult = compare(rows);
  core::PairCount = TakePairs(EngineResult, rows);
  LimitReached = EngineResult >= 0 && PairLimitReached(core::MainClient);
  EngineReason = EngineResult < 0 ? CompareFailureReason(core::MainClient) : QString();
}

}  // namespace search
