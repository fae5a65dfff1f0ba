// The definition group of SD data fields and the fields made in it for an
// import's data fields.
#pragma once

#include <optional>
#include <string>

#include "engine/store/definition_table.h"

namespace zt1::store {

// The top-level container that holds the fields made for SD data fields
// ("SD"); created when missing unless lookOnly.  Nullopt when there is none
// and none can be made.
std::optional<Definition> SdFieldGroup(Connection& c, bool lookOnly);
// Whether a definition is such a group.
bool IsSdFieldGroup(const Definition& d);
// The definition made earlier for an SD data field of that (UTF-8) name,
// if any: the one of that source name, else one of the group made before
// source names were kept.
std::optional<Definition> SdFieldDefinition(Connection& c, const Definition& group,
                                            const std::string& fieldName);
// A new text/value field for the SD data field (UTF-8) in the group, with
// the field's name as its source name; nullopt when the table is full.
std::optional<Definition> AddSdFieldDefinition(Connection& c, const Definition& group,
                                               const std::string& fieldName);

}  // namespace zt1::store
