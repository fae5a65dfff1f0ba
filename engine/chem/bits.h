// Hit bitmaps inside the engine: record n is bit n % 16 of word n / 16.  The
// layout itself lives in engine_types.h (bitIsSet, setBit), shared with the
// windows.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine_types.h"

namespace zt1::chem {

inline bool HasBit(const HitBitmap& bits, size_t n) { return bitIsSet(bits, n); }

// Sets bit n, growing the vector when it does not fit.
inline void PutBit(HitBitmap& bits, size_t n) { setBit(bits, n); }

// Zeroes a result bitmap, keeping its size.
inline void ZeroBits(HitBitmap& bits) {
  for (uint16_t& w : bits) w = 0;
}

// Counted 64 bits at a time, then the words left over.
inline int32_t CountSetBits(const HitBitmap& bits) {
  int64_t n = 0;
  const size_t words = bits.size();
  size_t i = 0;
  for (; i + 4 <= words; i += 4) {
    uint64_t chunk = 0;
    std::memcpy(&chunk, bits.data() + i, sizeof chunk);
    n += std::popcount(chunk);
  }
  for (; i < words; ++i) n += std::popcount(static_cast<unsigned>(bits[i]));
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// The record numbers 1..count whose bits are set.
inline std::vector<int32_t> SetRecords(const HitBitmap& bits, int32_t count) {
  std::vector<int32_t> out;
  const size_t limit = std::min(static_cast<size_t>(count < 0 ? 0 : count) + 1, bits.size() * 16);
  for (size_t n = 1; n < limit; ++n)
    if (HasBit(bits, n)) out.push_back(static_cast<int32_t>(n));
  return out;
}

}  // namespace zt1::chem
