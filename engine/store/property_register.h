// Registering a property from its stored text: the one path by which the
// property editor writes a new property or replaces a stored one.
//
// The text: one entry a line (CR LF, LF or CR), "name value" with a blank or
// a tab after the name; blank lines ignored.  Names resolve case-blind to
// the group itself, a child of the group, or COMMENT and COLOR under their
// own names.  The group is that of the first entry that is neither COMMENT
// nor COLOR.  The binary entry is the binary field's name, a blank and
// Chr(2); its data comes beside the text.
//
// Everything happens in one transaction; a refusal, a question or a failure
// writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "engine/store/compound_register.h"

namespace zt1::store {

class Database;

// The binary item as the store receives it: kind 1 the sketch text of the
// drawing, kind 2 the SVG bytes, kinds 3 to 5 a number.
struct PropertyBinary {
  int16_t kind = 0;
  int32_t value = 0;      // kinds 3 to 5
  std::string data;       // kinds 1 and 2
};

struct PropertyRequest {
  int32_t property = 0;       // 0 new, > 0 the property replaced
  int32_t compound = 0;       // a live compound
  int32_t reference = 0;      // a live reference or 0
  std::string text;           // UTF-8 stored form
  int32_t flags = 0;          // RegisterFlags
  PropertyBinary binary;
  int64_t expectedStamp = 0;  // 0 = no check
};

// The binary kind of a definition's data type (0 for a value type).
int16_t BinaryKindOfType(int16_t dataType);

RegisterOutcome RegisterProperty(Database& db, int32_t userKey, const PropertyRequest& request);

}  // namespace zt1::store
