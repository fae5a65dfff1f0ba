// Conversion between the store's UTF-8 and the Latin-1 texts at the engine
// boundary.  Characters outside Latin-1 cross as "&#n;"; a literal "&#"
// crosses as "&#38;#".
#pragma once

#include <string>

namespace zt1::text {

// UTF-8 (invalid sequences taken as Latin-1 bytes) to a boundary text.
std::string ToBoundary(const std::string& utf8);
// A boundary text to UTF-8, numeric references decoded; a NUL ends the text.
std::string FromBoundary(const std::string& latin1);

}  // namespace zt1::text
