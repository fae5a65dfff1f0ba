// Characters of a UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace zt1::text {

// The characters, not the bytes: every byte that does not continue a
// sequence counts.
inline size_t Utf8Characters(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace zt1::text
