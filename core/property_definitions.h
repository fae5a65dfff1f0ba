// Reading the property definition table of a database and the list of the
// definitions in use, as the property search and the property report show
// it: parents before their children, children in their sort order.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "engine/engine_types.h"

namespace core {

inline constexpr int16_t DataTypeContainer = 1;

// The definition's name as stored (up to its last non-blank), as a text.
QString DefinitionName(const PropertyDefinition& d);
QString DefinitionDescription(const PropertyDefinition& d);

// The list key: the name in lower case, with the sort order written with at
// least two digits right after the first dot ("Solvent.Name", order 3:
// "solvent.03name").
QString DefinitionSortKey(const QString& name, int16_t sortOrder);

// The table of the session's database; false (and an empty table) when the
// engine answers a count of 0 or refuses the read.
bool ReadDefinitionTable(int32_t session, std::vector<PropertyDefinition>& table);

struct ListedDefinition {
  int index = 0;   // 0-based position in the table
  QString name;    // as stored
};

// Every definition that is neither hidden nor free and that a property uses,
// ordered by DefinitionSortKey (character codes; equal keys keep table order).
std::vector<ListedDefinition> UsedDefinitions(const std::vector<PropertyDefinition>& table);

}  // namespace core
