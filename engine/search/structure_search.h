// The search by structure: the query molecule of a drawing
// (structure_query.h), the screen of pattern fingerprints held in memory per
// database (structure_screen.cpp), and the matching of the candidates on
// worker threads (structure_search.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine_types.h"

namespace zt1::store { class Database; }
namespace zt1::draw { class Drawing; }

namespace zt1::search {

// What the search asks of the long call it runs under: its status text (the
// hits so far) and percentage, and a turn of the window, false when Stop was
// asked.
struct SearchTurns {
  std::function<void(const std::string& status, int32_t percent)> setStatus;
  std::function<bool()> tick;
};

struct StructureOutcome {
  int32_t hits = 0;
  bool stopped = false;
  std::string refusal;   // why the drawing makes no query (no hits)
};

// Searches the database for the drawing (ConnExact, ConnChainIsChain), the
// hits set in `hits` (zeroed by the caller).  Throws when the structures
// cannot be read.
StructureOutcome StructureSearch(store::Database& db, const draw::Drawing& drawing, int32_t flags,
                                 const SearchTurns& turns, HitBitmap& hits);

// --- The screen ------------------------------------------------------------
// PrepareScreen, LastScreenFigures, DropScreens and SetScreenLoadHookForTests
// are declared here for their callers and defined in structure_screen.cpp,
// beside the screen they work on (structure_screen.h, private to the search).

// Begins reading the screen of the database on a thread of its own, so that
// the first search finds it ready or joins the load under way; nothing when
// a current one is held or being read.  Fails silently: the search reports.
void PrepareScreen(store::Database& db);

// Statistics of the last screen load (benchmarks): compounds held, bytes
// held, seconds the load took, workers used by the last search; loads begun
// since the start.
struct ScreenFigures {
  size_t compounds = 0, bytes = 0;
  double loadSeconds = 0;
  unsigned workers = 0;
  size_t candidates = 0;
  size_t loads = 0;
};
ScreenFigures LastScreenFigures();
// Forgets every held screen: the next search reads it again (tests and
// benchmarks).
void DropScreens();
// Tests: beforeRow runs before each row the screen's load reads, on the
// loading threads (empty for none), given the load's cancel request (set
// when the screen is dropped, by a close for one); stretches > 0 reads every
// screen in that many stretches, however small; rowsPerNotice > 0 has the
// searches told of that many more rows read at a time instead of a few
// thousand.
using ScreenLoadHook = std::function<void(const std::atomic<bool>& cancel)>;
void SetScreenLoadHookForTests(ScreenLoadHook beforeRow, unsigned stretches = 0, uint32_t rowsPerNotice = 0);

}  // namespace zt1::search
