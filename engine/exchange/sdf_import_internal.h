// What the SD import, its analysis and its targets share: the texts of
// the report lines and which definitions a field can go to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/store/definition_table.h"
#include "engine/text/blanks.h"

namespace zt1::exchange::sd_import {

// Control characters (the markup codes among them) become blanks.
inline std::string Clean(const std::string& s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text::Trim(out);
}

inline std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A definition that a field's values can go to.
bool Selectable(const store::Definition& d);
// Targets that take one value a record: the later of two fields wins.
bool SingleValued(int16_t target);

}  // namespace zt1::exchange::sd_import
