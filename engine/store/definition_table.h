// The property definition table as the record reads and the import need
// it: parsing the 128-byte records, look-ups by Id, new definitions in free
// records, and the usage counts kept inside the records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_types.h"

namespace zt1::store {

class Connection;
class Statement;

inline constexpr int16_t CommentDefinitionId = 22;
inline constexpr int16_t ColorDefinitionId = 14;
inline constexpr int MaxDefinitionRecords = 1000;
inline constexpr size_t DefinitionNameBytes = 20;
inline constexpr size_t DefinitionDescriptionBytes = 40;

// Data types (the Id of a type definition).
enum DataType : int16_t {
  TypeContainer = 1, TypeText = 2, TypeValue = 3, TypeTextValue = 4, TypeRange = 5,
  TypePicture = 6, TypeCompoundLink = 7, TypeReferenceLink = 8, TypeDate = 9,
  TypeStructure = 10, TypeGraph = 11, TypeLongText = 24, TypeValueList = 25,
  TypeTemperature = 40, TypePressure = 41, TypeUnitValue = 42,
};

struct Definition {
  int32_t position = 0;      // 0-based place in the table
  uint8_t flags = 0;
  int32_t usageCount = 0;
  int16_t id = 0, dataType = 0, parentId = 0, sortOrder = 0;
  std::string name;          // Latin-1, trailing blanks removed
  std::string description;   // Latin-1, trailing blanks removed
  // UTF-8: the SD data field an SD import made it from, whole; empty for
  // any other.  Kept beside the record, which has no room for it.
  std::string sourceName;

  bool free() const { return id == FreeDefinitionId; }
  bool typeDefinition() const { return (flags & DefinitionIsType) != 0; }
  bool hidden() const { return (flags & DefinitionHidden) != 0; }
  // A record a property entry may name: in use and not a type definition.
  bool field() const { return !free() && !typeDefinition() && id != 0; }
};

// The part of a name after its first "." ("NMR.shift" -> "shift"); a
// top-level name is its own short name.
std::string ShortName(const std::string& name);

// Types whose entries hold no text: the binary entry of a property.
bool BinaryOnlyType(int16_t dataType);

Definition ParseDefinition(int32_t position, std::string_view record);

// Every record of the table, in position order, with its source name.
std::vector<Definition> ReadDefinitions(Connection& c);
// The record with that Id (never a free record), if any.
std::optional<Definition> FindDefinition(Connection& c, int16_t id);

// Adds a definition in a free record, keeping the last record free and, as
// far as the table may grow, ten free records after the last one in use.
// d.name must be unique case-blind among the fields (checked by the
// caller); d.position, d.id and d.sortOrder are chosen here; d.sourceName
// is stored with it (a reused record keeps none of its former one).  Nullopt when
// the table is full.  Runs inside the caller's transaction.
std::optional<Definition> AddDefinition(Connection& c, Definition d);

// Binds a definition's source name to a statement: NULL for none.
void BindSourceName(Statement& s, int index, const std::string& sourceName);

// Adds the deltas to the usage counts kept in the records (by Id).
void AddUsage(Connection& c, const std::map<int16_t, int32_t>& deltas);

}  // namespace zt1::store
