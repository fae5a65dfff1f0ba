// Hit bitmaps inside the engine: record n is bit n % 16 of word n / 16.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine_types.h"

namespace zt1::search {

inline bool HasBit(const HitBitmap& bits, size_t n) {
  const size_t word = n / 16;
  return word < bits.size() && (bits[word] & (1u << (n % 16))) != 0;
}

// Sets bit n, growing the vector when it does not fit.
inline void PutBit(HitBitmap& bits, size_t n) {
  const size_t word = n / 16;
  if (word >= bits.size()) bits.resize(word + 1, 0);
  bits[word] = static_cast<uint16_t>(bits[word] | (1u << (n % 16)));
}

// Zeroes a result bitmap, keeping its size.
inline void ZeroBits(HitBitmap& bits) {
  for (uint16_t& w : bits) w = 0;
}

inline int32_t CountSetBits(const HitBitmap& bits) {
  int64_t n = 0;
  for (uint16_t w : bits) n += std::popcount(static_cast<unsigned>(w));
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

}  // namespace zt1::search
