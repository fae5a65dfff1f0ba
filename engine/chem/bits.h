// Hit bitmaps inside the engine: record n is bit n % 16 of word n / 16.  The
// layout and the helpers the windows share (bitIsSet, setBit, countSetBits)
// live in engine_types.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine_types.h"

namespace zt1::chem {

// Zeroes a result bitmap, keeping its size.
inline void ZeroBits(HitBitmap& bits) {
  for (uint16_t& w : bits) w = 0;
}

// The record numbers 1..count whose bits are set.
inline std::vector<int32_t> SetRecords(const HitBitmap& bits, int32_t count) {
  std::vector<int32_t> out;
  const size_t limit = std::min(static_cast<size_t>(count < 0 ? 0 : count) + 1, bits.size() * 16);
  for (size_t n = 1; n < limit; ++n)
    if (bitIsSet(bits, static_cast<int64_t>(n))) out.push_back(static_cast<int32_t>(n));
  return out;
}

}  // namespace zt1::chem
