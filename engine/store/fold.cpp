/*
 * Folds case by shifting letters by 0x20 in place, so a text keeps its length. The UTF-8 form
 * changes the second byte of a C3 pair, the Latin-1 forms the letter's own byte.
 */
#include "engine/store/fold.h"

namespace zt1::store {
namespace {

bool IsCapital(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }
// 0xF7 is the division sign; ß (0xDF) and ÿ (0xFF) have no capital in Latin-1 and stay.
bool IsSmall(unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7); }

}  // namespace

std::string FoldUtf8(std::string_view utf8) {
  std::string out(utf8);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 0x20);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      // U+00C0..U+00DE are C3 80..C3 9E; their small letters are C3 A0..C3 BE.
      const auto d = static_cast<unsigned char>(out[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
      // Steps over a continuation byte only, so in C3 41 the 41 is still folded.
      if ((d & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

std::string FoldLatin1(std::string_view latin1) {
  std::string out(latin1);
  for (char& ch : out)
    if (IsCapital(static_cast<unsigned char>(ch))) ch = static_cast<char>(ch + 0x20);
  return out;
}

std::string FoldUpperLatin1(std::string_view latin1) {
  std::string out(latin1);
  for (char& ch : out)
    if (IsSmall(static_cast<unsigned char>(ch))) ch = static_cast<char>(ch - 0x20);
  return out;
}

}  // namespace zt1::store
