// Which connection-table version a MOL block's counts line declares.
#pragma once

#include <string_view>

namespace zt1::chem {

// The version is the field of columns 34 to 39 (" V2000" or " V3000");
// "V3000" elsewhere in the line, as some writers put into the unused
// fields, says nothing about the block.
inline bool IsV3000CountsLine(std::string_view counts) {
  if (counts.size() <= 33) return false;
  std::string_view field = counts.substr(33, 6);
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t' || field.back() == '\r'))
    field.remove_suffix(1);
  return field == "V3000";
}

// The toolkit parser's choice of the version: "V3000" in columns 35 to 39
// of the counts line, exactly there.  Anything else is read as V2000, or
// refused before a table is read when the reading is strict; the drawing's
// own reading of the version (IsV3000CountsLine), which allows the word to
// move by a column, does not decide what the parser will do.
inline bool ParserReadsV3000(std::string_view counts) {
  return counts.size() >= 39 && counts.substr(34, 5) == "V3000";
}

}  // namespace zt1::chem
