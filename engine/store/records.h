// Reading the records of a database: compounds, properties and references
// as rows, the texts the record reads return, label look-ups, and the joins
// of the extraction calls.
//
// Time stamps (created_at, updated_at) are local times "yyyy-mm-dd hh:mm:ss".
// created_by and updated_by hold the user key of the login (uid); texts show
// the user's position (1 to 32), the "client" of the record.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/store/definition_table.h"

namespace zt1::store {

class Database;

// The structure of a live compound: the MOL block as stored, the extras text
// beside it and, for a structure with 3D coordinates, the MOL block of the 2D
// depiction it is drawn from (empty when none is stored; all UTF-8).  False
// with a reason when there is no such compound, it is deleted or has no
// structure.  The caller has checked that its session may read.
bool ReadStructure(Database& db, int32_t compoundId, std::string& molblock, std::string& extras,
                   std::string& reason, std::string* depiction = nullptr);

// The current local time as stored in created_at and updated_at.
std::string NowStamp();
// "yyyy/mm/dd hh:mm" of a stored stamp.
std::string ShownStamp(const std::string& stamp);

struct CompoundRow {
  bool deleted = false;
  int32_t registryNo = 0, casNo = 0, massMilli = 0;
  bool hasStructure = false;
  int32_t firstProperty = 0;       // lowest live property of the compound
  std::string formula;             // plain Hill formula as stored
  std::vector<std::string> names;  // UTF-8, first name first
};
// False when the number names no record.
bool ReadCompound(Database& db, int32_t id, CompoundRow& out);

struct UpdateInfo {
  std::string createdAt, updatedAt;    // stored stamps, may be empty
  int32_t createdClient = 0, updatedClient = 0;
};

struct EntryRow {
  int16_t definitionId = 0;
  std::string value;                   // UTF-8 as stored
};

struct PropertyRow {
  bool deleted = false;
  int32_t compound = 0, reference = 0;
  int16_t group = 0;
  int16_t binaryKind = 0;
  int32_t binaryValue = 0;
  std::string binaryData;
  std::vector<EntryRow> entries;       // in stored order
  int32_t next = 0;                    // next live property of the compound
  UpdateInfo update;
};
bool ReadProperty(Database& db, int32_t id, PropertyRow& out);

struct ReferenceRow {
  bool deleted = false;
  int32_t registryNo = 0, year = 0, docType = 0;
  std::string docTypeName, casAn, source, volume, pages;   // UTF-8
  std::vector<std::string> authors, editors, keywords;     // UTF-8, in order
  UpdateInfo update;
};
bool ReadReference(Database& db, int32_t id, ReferenceRow& out);

// Whether a live record of that number exists.
bool LiveCompound(Database& db, int64_t id);
bool LiveReference(Database& db, int64_t id);
// The lowest live record with that registry number, CAS number, name
// (folded, trimmed) or CAS-AN (folded); 0 when none.
int32_t CompoundByRegistry(Database& db, int64_t registryNo);
int32_t CompoundByCas(Database& db, int64_t casNo);
int32_t CompoundByName(Database& db, const std::string& nameFold);
int32_t ReferenceByRegistry(Database& db, int64_t registryNo);
int32_t ReferenceByCasAn(Database& db, const std::string& casAnFold);

// --- Record texts: the forms the record reads return -----------------------

// Read flags of properties and references.
enum ReadFlag : int32_t {
  ReadOneLine = 1, ReadFull = 2, ReadEdit = 4, ReadShowUpdate = 8, ReadNamePrefix = 16,
};

inline constexpr const char* DeletedText = "(deleted)";

// The names text: the first name, then Chr(127) and each synonym (boundary
// Latin-1).
std::string NamesText(const std::vector<std::string>& names);

// The property's text in the form the flags ask for.  `definitions` holds
// the group's and the entries' definitions by Id.
std::string PropertyText(const PropertyRow& row, const std::map<int16_t, Definition>& definitions,
                         int32_t flags);
// The definitions a property text needs.
std::map<int16_t, Definition> DefinitionsOf(Database& db, const PropertyRow& row);

// The reference's text in the form the flags ask for; abbreviate: the
// session's CAS abbreviation option for the short form.
std::string ReferenceText(const ReferenceRow& row, int32_t flags, bool abbreviate);
// The tag lines of a live reference's record text ("NO", "AU", ... "AN")
// in their order, UTF-8, a field without a value left out: what the
// editor's text and an .azt file's record both list.
struct TagLine {
  const char* tag;
  std::string value;
};
std::vector<TagLine> ReferenceTagLines(const ReferenceRow& row);
// A source abbreviated word by word by the journal-word table.
std::string AbbreviatedSource(const std::string& source);

// "#n".
std::string Label(int32_t number);

// --- Extraction -------------------------------------------------------------

enum class Extraction {
  CompoundsOfProperties, CompoundsOfReferences, PropertiesOfCompounds,
  PropertiesOfReferences, ReferencesOfCompounds, ReferencesOfProperties,
};

// The records that the joins of `kind` give for the live source records
// `sources` (every record of the source kind when `all`), each passed to
// `sink` (possibly more than once); the sink returns false to stop.
void Extract(Database& db, Extraction kind, const std::vector<int32_t>& sources, bool all,
             const std::function<bool(int32_t)>& sink);

}  // namespace zt1::store
