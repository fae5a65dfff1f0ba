/*
 * Checks the text of a field against its data type and derives its numbers or date bounds.
 * ReadValue trims the text and chooses by type; the numeric types go through LeadingNumber, which
 * reads one number or a range, and some through NumberWithUnit, which splits off what follows as
 * the unit. Dates go through ParseDate, which turns a date of any precision into its first and
 * last minute. The number readers report how many characters they used, so the caller decides what
 * may follow.
 */
#include "engine/text/value_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "engine/text/blanks.h"
#include "engine/text/utf8.h"

namespace zt1::text {
namespace {

// Both limits count characters, not bytes. The reasons in ReadValue repeat the figures in words,
// so a change here needs one there.
constexpr size_t MaxTextCharacters = 2000;
constexpr size_t MaxLongTextCharacters = 20000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One number at the start of s: [+-] digits [. digits] [e [+-] digits].
std::optional<double> Number(std::string_view s, size_t& used) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const size_t digitsFrom = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  size_t digits = i - digitsFrom;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const size_t f = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    digits += i - f;
  }
  if (digits == 0) return std::nullopt;
  // The exponent is taken only when a digit follows, so 3eV reads as 3 and leaves eV for the unit,
  // while 1e-5 is a single number.
  if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  // from_chars takes no leading "+".
  std::string_view text = s.substr(0, i);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::string plain(text);
  if (plain.front() == '.' || (plain.size() > 1 && plain[0] == '-' && plain[1] == '.'))
    plain.insert(plain.front() == '-' ? 1 : 0, "0");
  double v = 0;
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // A number too large for a double, such as 1e999, is refused, and used is then left unchanged.
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  used = i;
  return v;
}

// Compares without regard to case, so KPA passes for kPa.
bool UnitIn(std::string_view unit, std::initializer_list<const char*> units) {
  const std::string u = Lower(unit);
  for (const char* allowed : units)
    if (u == Lower(allowed)) return true;
  return false;
}

// A number or range, then optionally a unit.  blankBeforeUnit: the unit
// must be separated by a blank.
bool NumberWithUnit(std::string_view text, bool blankBeforeUnit, NumberRange& value,
                    std::string& unit) {
  size_t used = 0;
  const auto n = LeadingNumber(text, used);
  if (!n) return false;
  std::string_view rest = text.substr(used);
  // With blankBeforeUnit, 5 mg passes and 5mg does not; a bare number passes either way. value and
  // unit are set only on success.
  if (!rest.empty() && blankBeforeUnit && rest.front() != ' ' && rest.front() != '\t')
    return false;
  value = *n;
  unit = std::string(text::TrimView(rest));
  return true;
}

}  // namespace

std::optional<NumberRange> LeadingNumber(std::string_view text, size_t& used) {
  size_t a = 0;
  const auto low = Number(text, a);
  if (!low) return std::nullopt;
  NumberRange r{*low, *low};
  used = a;
  // "a-b": the "-" right after a digit of the first number.
  if (a < text.size() && text[a] == '-' && a > 0 && (IsDigit(text[a - 1]) || text[a - 1] == '.')) {
    // The second number may have its own sign: -5--3 gives -5 to -3. When no number follows, the
    // hyphen stays unread and used ends before it.
    size_t b = 0;
    if (const auto high = Number(text.substr(a + 1), b)) {
      r.high = *high;
      // Ends given in falling order are swapped, so 10-5 becomes 5 to 10 and low never exceeds
      // high.
      if (r.high < r.low) std::swap(r.low, r.high);
      used = a + 1 + b;
    }
  }
  return r;
}

bool ParseDate(std::string_view text, int64_t& low, int64_t& high) {
  // The parameter does not hide the namespace of the same name, because a name before :: is looked
  // up among namespaces and types only.
  text = text::TrimView(text);
  std::array<int, 5> part{0, 0, 0, 0, 0};   // year, month, day, hour, minute
  const std::array<char, 4> separator{'/', '/', ' ', ':'};
  const std::array<size_t, 5> width{4, 2, 2, 2, 2};
  size_t i = 0, given = 0;
  for (size_t k = 0; k < part.size(); ++k) {
    if (k > 0) {
      // The text may end only between parts: 2024 is complete, but 2024/ fails below, as a
      // separator needs digits behind it.
      if (i == text.size()) break;
      if (text[i] != separator[k - 1]) return false;
      ++i;
    }
    const size_t from = i;
    while (i < text.size() && IsDigit(text[i]) && i - from < width[k]) ++i;
    const size_t len = i - from;
    if (len == 0 || (k == 0 && len != 4)) return false;
    int v = 0;
    for (size_t j = from; j < i; ++j) v = v * 10 + (text[j] - '0');
    part[k] = v;
    given = k + 1;
  }
  if (i != text.size()) return false;
  const int year = part[0];
  // The month is checked before the day because daysIn uses it as an index.
  if (given >= 2 && (part[1] < 1 || part[1] > 12)) return false;
  auto daysIn = [year](int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
  };
  if (given >= 3 && (part[2] < 1 || part[2] > daysIn(part[1]))) return false;
  if (given >= 4 && part[3] > 23) return false;
  if (given >= 5 && part[4] > 59) return false;
  // Packs the parts as decimal digits yyyymmddhhmm, so keys compare in time order; twelve digits
  // need 64 bits.
  auto key = [](int y, int mo, int d, int h, int mi) {
    return (((int64_t{y} * 100 + mo) * 100 + d) * 100 + h) * 100 + mi;
  };
  // Parts not given take their lowest value for low and their highest for high: 2024/02 spans
  // 202402010000 to 202402292359, the 29 coming from the leap year.
  const int m1 = given >= 2 ? part[1] : 1, m2 = given >= 2 ? part[1] : 12;
  const int d1 = given >= 3 ? part[2] : 1, d2 = given >= 3 ? part[2] : daysIn(m2);
  const int h1 = given >= 4 ? part[3] : 0, h2 = given >= 4 ? part[3] : 23;
  const int n1 = given >= 5 ? part[4] : 0, n2 = given >= 5 ? part[4] : 59;
  low = key(year, m1, d1, h1, n1);
  high = key(year, m2, d2, h2, n2);
  return true;
}

bool ReadValue(int16_t dataType, const std::string& text, IndexedValue& out, std::string& reason) {
  // Cleared first, but a failure can leave part of a value here, so out counts only when true is
  // returned. reason is set only on failure.
  out = {};
  const std::string_view t = text::TrimView(text);
  NumberRange value;
  std::string unit;
  switch (dataType) {
    case 2:   // text
      if (text::Utf8Characters(t) > MaxTextCharacters) {
        reason = "a text holds at most 2000 characters";
        return false;
      }
      return true;
    case 24:  // long text
      if (text::Utf8Characters(t) > MaxLongTextCharacters) {
        reason = "a long text holds at most 20000 characters";
        return false;
      }
      return true;
    case 4: {  // text/value: a leading number is also a value
      // 5 mg and 5% give the value 5, while 5mg gives none; a missing number is no error for this
      // type.
      size_t used = 0;
      if (const auto n = LeadingNumber(t, used);
          n && (used == t.size() || t[used] == ' ' || t[used] == '\t' || !std::isalnum(static_cast<unsigned char>(t[used]))))
        out.number = *n;
      if (text::Utf8Characters(t) > MaxLongTextCharacters) {
        reason = "a text holds at most 20000 characters";
        return false;
      }
      return true;
    }
    case 3:   // value
      if (!NumberWithUnit(t, true, value, unit)) {
        reason = "not a number or range";
        return false;
      }
      out.number = value;
      return true;
    case 5: {  // range
      size_t used = 0;
      const auto n = LeadingNumber(t, used);
      // Nothing may follow the range, so 5-10 passes and 5-10 mg does not.
      if (!n || used != t.size()) {
        reason = "not a range a-b or a number";
        return false;
      }
      out.number = *n;
      return true;
    }
    case 40:  // temperature
      // The literals are split before C and F because those are hex digits and would extend the
      // escape \xB0. The number is kept as written, without conversion between units.
      if (!NumberWithUnit(t, false, value, unit) ||
          !(unit.empty() || UnitIn(unit, {"\xC2\xB0" "C", "\xC2\xB0" "F", "K", "C", "F"}))) {
        reason = "not a temperature (a number or range and \xC2\xB0" "C, K or \xC2\xB0" "F)";
        return false;
      }
      out.number = value;
      return true;
    case 41:  // pressure
      if (!NumberWithUnit(t, false, value, unit) ||
          !(unit.empty() ||
            UnitIn(unit, {"bar", "mbar", "Pa", "kPa", "MPa", "Torr", "mmHg", "atm"}))) {
        reason = "not a pressure (a number or range and bar, mbar, Pa, kPa, MPa, Torr, mmHg or atm)";
        return false;
      }
      out.number = value;
      return true;
    case 42:  // value with unit
      if (!NumberWithUnit(t, false, value, unit)) {
        reason = "not a number or range with a unit";
        return false;
      }
      out.number = value;
      return true;
    case 25: {  // value list
      std::string_view rest = t;
      // LeadingNumber uses at least one character when it succeeds, so the loop ends. 5 -10 gives
      // two values, since a range has no blank inside.
      while (!(rest = text::TrimView(rest)).empty()) {
        size_t used = 0;
        const auto n = LeadingNumber(rest, used);
        if (!n || (used < rest.size() && rest[used] != ' ' && rest[used] != '\t')) {
          reason = "not a list of numbers and ranges separated by blanks";
          return false;
        }
        out.list.push_back(*n);
        rest.remove_prefix(used);
      }
      if (out.list.empty()) {
        reason = "no number in the value list";
        return false;
      }
      // The number spans the whole list: 1 3-5 -2 gives -2 to 5, while list keeps the three
      // entries apart.
      NumberRange all = out.list.front();
      for (const NumberRange& r : out.list) {
        all.low = std::min(all.low, r.low);
        all.high = std::max(all.high, r.high);
      }
      out.number = all;
      return true;
    }
    case 9: {  // date
      int64_t low = 0, high = 0;
      if (!ParseDate(t, low, high)) {
        reason = "not a date yyyy[/mm[/dd[ hh[:mm]]]]";
        return false;
      }
      out.dateLow = low;
      out.dateHigh = high;
      return true;
    }
    case 1:
      reason = "a group holds no value";
      return false;
    case 6: case 7: case 8: case 10: case 11:
      reason = "the field holds a binary item, not text";
      return false;
    default:
      reason = "unknown data type " + std::to_string(dataType);
      return false;
  }
}

}  // namespace zt1::text
