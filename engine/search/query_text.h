// Small pieces the searches share: full-text phrases and the progress
// percentage of a walk over record numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zt1::search {

// An FTS5 phrase: the text in double quotes, inner quotes doubled, so that
// nothing in it is read as query syntax.
inline std::string Phrase(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// How far a walk has come at record at of of: -1 when there is nothing to
// walk, at most 100.
inline int32_t Percent(int64_t at, int64_t of) {
  if (of <= 0) return -1;
  if (at >= of) return 100;
  return static_cast<int32_t>(at * 100 / of);
}

}  // namespace zt1::search
