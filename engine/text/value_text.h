// Reading property values by their data type: whether the type accepts a
// value text, and the numbers and dates the searches find it by.
//
// Numbers use a point; a leading "-" is a sign; "a-b" with the second "-"
// right after a digit is a range.  Dates are yyyy[/mm[/dd[ hh[:mm]]]]; a
// truncated date stands for its whole period.  Date keys are the integers
// yyyymmddhhmm of the first and the last minute of that period.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt1::text {

struct NumberRange {
  double low = 0, high = 0;
};

// The values a property entry is indexed by.
struct IndexedValue {
  std::optional<NumberRange> number;      // values, ranges, a leading number
  std::vector<NumberRange> list;          // each number of a value list
  std::optional<int64_t> dateLow, dateHigh;
};

// A number or a range at the start of text; `used` receives the bytes read.
std::optional<NumberRange> LeadingNumber(std::string_view text, size_t& used);

// A date yyyy[/mm[/dd[ hh[:mm]]]] (the whole text, blanks around allowed).
bool ParseDate(std::string_view text, int64_t& low, int64_t& high);

// Checks a value text (UTF-8, trimmed) against a data type and works out
// its index values.  False with a reason when the type refuses the text.
bool ReadValue(int16_t dataType, const std::string& text, IndexedValue& out, std::string& reason);

}  // namespace zt1::text
