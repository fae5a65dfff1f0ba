// The comparisons of compounds by names and by elements.  Each is a long
// call: the status is the number of pairs so far, a Stop returns the pairs
// found until then, and a comparison with more pairs than its row limit
// stops at the limit and says so in its final status.
#include <functional>
#include <unordered_set>

#include "engine/session/call_guard.h"
#include "engine/engine.h"
#include "engine/search/compare.h"
#include "engine/session/access.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"

using namespace zt1;
using session::Guarded;

namespace {

// Calls of the sink (pairs and looks) between two calls of LongCall::tick.
constexpr int32_t RowsPerTurn = 16;
// The largest row limit a caller may ask for.
constexpr int32_t MaxRowLimit = 10'000'000;

int32_t Refuse(int32_t session, int32_t code, const std::string& reason) {
  session::SetMessage(session, reason);
  return code;
}

using Compare = std::function<void(store::Connection&, const search::PairSink&)>;

int32_t RunCompare(int32_t session, PairList& pairs, int32_t maxRows, const Compare& compare) {
  session::LongCall call(session);
  if (call.begun() != EngineOk) return call.begun();
  store::Database* database = session::FindSession(session)->database.get();
  store::Connection& connection = database->connection();
  // One read transaction for the whole comparison: a consistent snapshot,
  // and no lock taken and given up again for each of its many look-ups.
  const bool snapshot = !connection.inTransaction();
  if (snapshot) connection.exec("BEGIN");
  // The database is still the one the comparison began on (a client freed
  // while the call pumped has closed it).
  auto stillOpen = [&] {
    const session::Session* s = session::FindSession(session);
    return s && s->database.get() == database;
  };
  std::unordered_set<uint64_t> seen;
  int32_t percent = -1, turns = 0;
  bool stopped = false, full = false;
  call.setStatus("0");
  const std::function<void()> showStatus = [&] {
    call.setStatus(std::to_string(pairs.size()), percent);
  };
  const search::PairSink sink = [&](int32_t first, int32_t second, int32_t p) {
    if (p >= 0) percent = p;
    if (first > 0 && second > 0) {
      const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(first)) << 32) |
                           static_cast<uint32_t>(second);
      if (seen.insert(key).second) {
        if (static_cast<int32_t>(pairs.size()) == maxRows) {
          // One pair more than the list holds: the list is not complete.
          full = true;
          return false;
        }
        pairs.push_back(CompoundPair{first, second, 0});
      }
    }
    if (++turns % RowsPerTurn != 0) return true;
    if (call.tick(showStatus)) return true;
    stopped = true;
    return false;
  };
  try {
    compare(connection, sink);
  } catch (...) {
    pairs.clear();
    if (snapshot && stillOpen() && connection.inTransaction()) {
      try {
        connection.exec("ROLLBACK");
      } catch (...) {
      }
    }
    throw;
  }
  if (snapshot && stillOpen() && connection.inTransaction()) connection.exec("COMMIT");
  const int32_t rows = static_cast<int32_t>(pairs.size());
  if (stopped && call.sessionGone()) return ErrNoSession;
  call.setStatus(std::to_string(rows) + (full ? PairLimitNote : ""), stopped || full ? percent : 100);
  call.finish();
  session::SetMessage(session, full ? "The comparison stopped at " + std::to_string(maxRows) + " pairs"
                                    : std::string());
  return rows;
}

int32_t CheckRowLimit(int32_t session, int32_t maxRows) {
  if (maxRows >= 1 && maxRows <= MaxRowLimit) return EngineOk;
  return Refuse(session, ErrBadArgument,
                "The row limit lies from 1 to " + std::to_string(MaxRowLimit));
}

}  // namespace

int32_t COMPAREBYNAME(PairList& pairs, int32_t maxRows, const std::string& searchHead,
                      const std::string& searchTail, const std::string& compareHead,
                      const std::string& compareTail, int32_t session) {
  pairs.clear();
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    if (const int32_t rc = CheckRowLimit(session, maxRows); rc != EngineOk) return rc;
    search::NamePattern pattern;
    std::string reason;
    if (!search::ReadNamePattern(searchHead, searchTail, compareHead, compareTail, pattern, reason))
      return Refuse(session, ErrBadArgument, reason);
    return RunCompare(session, pairs, maxRows,
                      [&](store::Connection& c, const search::PairSink& sink) {
                        search::CompareNames(c, pattern, sink);
                      });
  });
}

int32_t COMPAREBYELE(PairList& pairs, int32_t maxRows, int16_t firstElement,
                     int16_t secondElement, int16_t replaceMode, int32_t session) {
  pairs.clear();
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    if (const int32_t rc = CheckRowLimit(session, maxRows); rc != EngineOk) return rc;
    auto chemical = [](int16_t z) {
      return z >= search::LowestComparedElement && z <= search::HighestComparedElement;
    };
    if (!chemical(firstElement) || !chemical(secondElement))
      return Refuse(session, ErrBadArgument,
                    "Elements are compared by atomic numbers from " +
                        std::to_string(search::LowestComparedElement) + " to " +
                        std::to_string(search::HighestComparedElement));
    if (firstElement == secondElement)
      return Refuse(session, ErrBadArgument, "Choose different elements");
    if (replaceMode < search::ReplaceSingle || replaceMode > search::ReplaceComplete)
      return Refuse(session, ErrBadArgument,
                    "Unknown way of replacement " + std::to_string(replaceMode));
    return RunCompare(session, pairs, maxRows,
                      [&](store::Connection& c, const search::PairSink& sink) {
                        search::CompareElements(c, firstElement, secondElement, replaceMode, sink);
                      });
  });
}
