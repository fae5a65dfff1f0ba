// The engine's case-blind folding: A-Z and the Latin-1 capitals from
// U+00C0 to U+00DE (without U+00D7) become small letters; "ß" and every
// character outside Latin-1 stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace zt1::store {

// Folds a UTF-8 text (invalid bytes are kept as they are).
std::string FoldUtf8(std::string_view utf8);
// Folds a Latin-1 byte text.
std::string FoldLatin1(std::string_view latin1);
// The upper-case form of a Latin-1 byte text, by the same letter pairs.
std::string FoldUpperLatin1(std::string_view latin1);

}  // namespace zt1::store
