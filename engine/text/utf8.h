// Characters of a UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zt1::text {

// Whether the byte begins a character: every byte that does not continue a
// sequence.
inline bool BeginsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The characters, not the bytes.
inline size_t Utf8Characters(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    if (BeginsCharacter(c)) ++n;
  return n;
}

// The text cut after n characters, never inside a sequence, with "..." in
// place of what was cut; a text of n characters or fewer whole.
inline std::string Utf8Cut(std::string_view utf8, size_t n) {
  size_t seen = 0;
  for (size_t i = 0; i < utf8.size(); ++i)
    if (BeginsCharacter(utf8[i]) && seen++ == n) return std::string(utf8.substr(0, i)) + "...";
  return std::string(utf8);
}

}  // namespace zt1::text
