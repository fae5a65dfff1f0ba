// CAS registry numbers as the records write them.
#pragma once

#include <cstdint>
#include <string>

namespace zt1::chem {

// A CAS registry number text "n-nn-n" (or its digits alone): its value,
// and the check digit its other digits call for.
enum class CasCheck { Ok, WrongCheckDigit, Malformed };
CasCheck ParseCas(const std::string& text, int64_t& value, int& expectedDigit);

}  // namespace zt1::chem
