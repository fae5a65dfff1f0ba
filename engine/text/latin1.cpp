/*
 * Converts texts between UTF-8 and Latin-1 with numeric references, one character at a time.
 * ToBoundary decodes a sequence, then writes a single byte or a reference; FromBoundary reads
 * references back and encodes each character as UTF-8. Neither fails: bytes that fit no pattern
 * pass as plain characters, and a NUL ends either text.
 */
#include "engine/text/latin1.h"

#include <cstdint>

namespace zt1::text {
namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at i; returns its length, 0 when invalid.
size_t DecodeUtf8(const std::string& s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  if (len == 1) {
    cp = c;
    return 1;
  }
  cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The smallest code point each length may carry, indexed by length: C0 80 decodes to 0, below
  // 0x80, and is refused as overlong.
  static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string ToBoundary(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    size_t len = DecodeUtf8(utf8, i, cp);
    if (len == 0) {  // not UTF-8: the byte stands for itself
      cp = static_cast<unsigned char>(utf8[i]);
      len = 1;
    }
    i += len;
    if (cp == 0) break;
    // An ampersand is escaped only before #, so a typed &#65; crosses as &#38;#65; and comes back
    // as typed rather than as A.
    if (cp == '&' && i < utf8.size() && utf8[i] == '#') {
      out += "&#38;";
    } else if (cp > 0xFF) {
      out += "&#" + std::to_string(cp) + ";";
    } else {
      out += char(cp);
    }
  }
  return out;
}

std::string FromBoundary(const std::string& latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (size_t i = 0; i < latin1.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(latin1[i]);
    if (c == 0) break;
    if (c == '&' && i + 2 < latin1.size() && latin1[i + 1] == '#') {
      size_t j = i + 2;
      uint32_t cp = 0;
      // At most eight digits are taken, so cp cannot overflow 32 bits. Without a digit, the
      // semicolon or a valid code point, the ampersand is kept as a plain character.
      while (j < latin1.size() && j - i < 10 && latin1[j] >= '0' && latin1[j] <= '9')
        cp = cp * 10 + uint32_t(latin1[j++] - '0');
      if (j > i + 2 && j < latin1.size() && latin1[j] == ';' && cp > 0 && cp <= 0x10FFFF &&
          !(cp >= 0xD800 && cp <= 0xDFFF)) {
        AppendUtf8(out, cp);
        i = j;
        continue;
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace zt1::text
