// What the two comparisons of compounds share beneath compare.h: the pace
// at which they hand their sinks a look when nothing pairs.
#pragma once

#include <cstdint>

#include "engine/search/compare.h"

namespace zt1::search {

// Candidates between two looks at the sink when nothing pairs.
inline constexpr int StepRows = 64;

// After a candidate: one without a pair counts towards the look the sink is
// given every StepRows of them (second 0), one with a pair starts the count
// again.  False when the sink asks to stop.
inline bool CountTowardsLook(bool paired, int& sinceLook, int32_t first, int32_t percent,
                             const PairSink& sink) {
  if (paired) {
    sinceLook = 0;
  } else if (++sinceLook == StepRows) {
    sinceLook = 0;
    if (!sink(first, 0, percent)) return false;
  }
  return true;
}

}  // namespace zt1::search
