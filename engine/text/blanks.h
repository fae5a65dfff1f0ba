// Blanks at the ends of a field.  Most fields of the engine end their
// values with spaces and tabs; a few (user names, fixed-width table
// columns) with spaces alone, and they say so.
#pragma once

#include <string>
#include <string_view>

namespace zt1::text {

inline constexpr std::string_view SpacesAndTabs = " \t";

// The text without the blanks at either end.
inline std::string_view TrimView(std::string_view s, std::string_view blanks = SpacesAndTabs) {
  const size_t a = s.find_first_not_of(blanks);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

inline std::string Trim(std::string_view s, std::string_view blanks = SpacesAndTabs) {
  return std::string(TrimView(s, blanks));
}

// The text without the blanks at its end.
inline std::string_view TrimRightView(std::string_view s, std::string_view blanks = SpacesAndTabs) {
  const size_t b = s.find_last_not_of(blanks);
  return b == std::string_view::npos ? std::string_view() : s.substr(0, b + 1);
}

}  // namespace zt1::text
