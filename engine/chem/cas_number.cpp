/*
 * Turns a CAS number, hyphenated or as bare digits, into an integer and computes its check digit;
 * a wrong digit still yields the value, whereas malformed text leaves value and expected digit at
 * 0.
 */
#include "engine/chem/cas_number.h"

#include <cstdint>

#include "engine/text/blanks.h"

namespace zt1::chem {

CasCheck ParseCas(const std::string& text, int64_t& value, int& expectedDigit) {
  value = 0;
  expectedDigit = 0;
  // Blanks and tabs around the number do not count.
  const std::string t = text::Trim(text);
  std::string digits;
  const size_t first = t.find('-');
  if (first == std::string::npos) {
    for (char c : t)
      if (c < '0' || c > '9') return CasCheck::Malformed;
    digits = t;
  } else {
    const size_t second = t.find('-', first + 1);
    if (second == std::string::npos || t.find('-', second + 1) != std::string::npos)
      return CasCheck::Malformed;
    const std::string a = t.substr(0, first), b = t.substr(first + 1, second - first - 1),
                      c = t.substr(second + 1);
    if (a.empty() || a.size() > 7 || b.size() != 2 || c.size() != 1) return CasCheck::Malformed;
    digits = a + b + c;
    for (char ch : digits)
      if (ch < '0' || ch > '9') return CasCheck::Malformed;
  }
  while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
  // Ten digits fit the 64-bit sum, so the INT32_MAX test below sees the true value.
  if (digits.size() < 4 || digits.size() > 10) return CasCheck::Malformed;
  for (char ch : digits) value = value * 10 + (ch - '0');
  if (value <= 0 || value > INT32_MAX) {
    value = 0;
    return CasCheck::Malformed;
  }
  int sum = 0;
  const size_t n = digits.size();
  // Weights count up from 1 at the digit before the check digit: 7732-18-5 gives 42+35+12+6+2+8 =
  // 105, hence 5.
  for (size_t i = 0; i + 1 < n; ++i) sum += (digits[i] - '0') * static_cast<int>(n - 1 - i);
  expectedDigit = sum % 10;
  return expectedDigit == digits.back() - '0' ? CasCheck::Ok : CasCheck::WrongCheckDigit;
}

}  // namespace zt1::chem
