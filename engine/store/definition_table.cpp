/*
 * Reads and writes the definition table, whose rows each hold a position, an id column, a 128-byte
 * binary record and an optional source name. Reading goes from row to record to Definition by
 * fixed byte offsets, and writing puts the fields back at the same offsets. The id is stored
 * twice: lookups use the column, while the parsed Definition takes it from the record, so the two
 * must agree. No transaction is begun here, so a caller that wants the several statements of an
 * add or a usage update kept together must hold one.
 */
#include "engine/store/definition_table.h"

#include <algorithm>

#include "engine/store/fold.h"
#include "engine/store/schema.h"
#include "engine/store/sqlite.h"
#include "engine/text/blanks.h"

namespace zt1::store {
namespace {

constexpr size_t RecordBytes = 128;
// The folded copy of the name at 108 is written by AddDefinition but not read back by
// ParseDefinition.
constexpr size_t NameAt = 18, DescriptionAt = 38, UpperNameAt = 108;
constexpr int FreeRecordsAfterLast = 10;

// Low byte first, whatever the machine's byte order: 0x11 0x27 gives 0x2711, which is 10001. The
// casts to unsigned char keep bytes from 0x80 up from being sign-extended into the high byte. The
// caller has checked the record's length.
int16_t Int16At(std::string_view r, size_t at) {
  return static_cast<int16_t>(static_cast<unsigned char>(r[at]) |
                              (static_cast<unsigned char>(r[at + 1]) << 8));
}

int32_t Int32At(std::string_view r, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(r[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

void PutInt16(std::string& r, size_t at, int16_t v) {
  r[at] = static_cast<char>(v & 0xFF);
  r[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void PutInt32(std::string& r, size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (size_t i = 0; i < 4; ++i) r[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

void PutPadded(std::string& r, size_t at, size_t width, std::string_view text) {
  for (size_t i = 0; i < width; ++i) r[at + i] = i < text.size() ? text[i] : ' ';
}

// A fixed-width column without the spaces and NULs that pad it.
std::string Trimmed(std::string_view r, size_t at, size_t width) {
  return std::string(text::TrimRightView(r.substr(at, width), std::string_view(" \0", 2)));
}

std::string FreeRecord() { return SeedDefinitionRecord(MaxDefinitionRecords); }

// A row of position, record and source name.
Definition DefinitionRow(Statement& s) {
  Definition d = ParseDefinition(static_cast<int32_t>(s.integer(0)), s.blob(1));
  if (!d.free() && !s.isNull(2)) d.sourceName = s.text(2);
  return d;
}

// The id column stays NULL, so no search by id finds a free record.
void InsertFree(Connection& c, int32_t position) {
  Statement s(c, "INSERT INTO definition(position, id, record) VALUES (?1, NULL, ?2)");
  s.bindInt(1, position).bindBlob(2, FreeRecord()).run();
}

}  // namespace

// An empty name is stored as NULL, which DefinitionRow reads back as an empty name.
void BindSourceName(Statement& s, int index, const std::string& sourceName) {
  if (sourceName.empty())
    s.bindNull(index);
  else
    s.bindText(index, sourceName);
}

// Cuts at the first dot only: "a.b.c" gives "b.c", and a name without a dot comes back whole.
std::string ShortName(const std::string& name) {
  const size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

bool BinaryOnlyType(int16_t dataType) {
  switch (dataType) {
    case TypePicture: case TypeCompoundLink: case TypeReferenceLink: case TypeStructure:
    case TypeGraph:
      return true;
    default:
      return false;
  }
}

Definition ParseDefinition(int32_t position, std::string_view record) {
  Definition d;
  d.position = position;
  // A record too short for the fixed offsets counts as free, with only its position and id set.
  if (record.size() < RecordBytes) {
    d.id = FreeDefinitionId;
    return d;
  }
  d.flags = static_cast<uint8_t>(record[0]);
  d.usageCount = Int32At(record, 4);
  d.id = Int16At(record, 8);
  d.dataType = Int16At(record, 10);
  d.parentId = Int16At(record, 12);
  d.sortOrder = Int16At(record, 16);
  d.name = Trimmed(record, NameAt, DefinitionNameBytes);
  d.description = Trimmed(record, DescriptionAt, DefinitionDescriptionBytes);
  return d;
}

std::vector<Definition> ReadDefinitions(Connection& c) {
  Statement s(c, "SELECT position, record, source_name FROM definition ORDER BY position");
  std::vector<Definition> out;
  while (s.step()) out.push_back(DefinitionRow(s));
  return out;
}

std::optional<Definition> FindDefinition(Connection& c, int16_t id) {
  // Zero is what parentId holds when there is no parent, so neither it nor the free id can name a
  // definition.
  if (id == FreeDefinitionId || id == 0) return std::nullopt;
  Statement s(c, "SELECT position, record, source_name FROM definition WHERE id = ?1");
  s.bindInt(1, id);
  if (!s.step()) return std::nullopt;
  return DefinitionRow(s);
}

// Position, id, sort order and usage count are assigned here, whatever the caller put in them.
// Returns none when no record or no id is left. The returned definition keeps its full texts,
// though the record holds them cut to their column widths.
std::optional<Definition> AddDefinition(Connection& c, Definition d) {
  const std::vector<Definition> table = ReadDefinitions(c);
  const auto n = static_cast<int32_t>(table.size());
  int32_t lastUsed = -1;
  for (const Definition& t : table)
    if (!t.free()) lastUsed = t.position;

  // A free record before the last one; else the table grows by free records
  // so that its last record stays free.
  int32_t position = -1;
  for (const Definition& t : table)
    if (t.free() && t.position < n - 1) {
      position = t.position;
      break;
    }
  int32_t size = n;
  if (position < 0) {
    if (n >= MaxDefinitionRecords) return std::nullopt;
    // Takes the last record, which the table keeps free for this, or position 0 in an empty table.
    position = std::max(n - 1, 0);
    size = std::min(MaxDefinitionRecords, std::max(n, position + 1) + FreeRecordsAfterLast);
  }
  lastUsed = std::max(lastUsed, position);
  // Keeps up to ten free records behind the last used one. An empty table grows to 11 with
  // position 0 used; the next add takes position 1 and grows it to 12, the maximum permitting.
  size = std::max(size, std::min(MaxDefinitionRecords, lastUsed + 1 + FreeRecordsAfterLast));
  for (int32_t p = n; p < size; ++p) InsertFree(c, p);

  // Ids follow the table editor's rule (10000 + the 1-based position) and
  // move on to the next unused one when that is taken.
  int32_t id = 10000 + position + 1;
  {
    Statement used(c, "SELECT 1 FROM definition WHERE id = ?1");
    while (id <= 32767) {
      used.bindInt(1, id);
      const bool taken = used.step();
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      used.reset();
      if (!taken) break;
      ++id;
    }
  }
  if (id > 32767) return std::nullopt;

  int16_t sortOrder = 0;
  if (d.parentId != 0)
    for (const Definition& t : table)
      if (t.field() && t.parentId == d.parentId) sortOrder = std::max<int16_t>(sortOrder, t.sortOrder);
  d.position = position;
  d.id = static_cast<int16_t>(id);
  // A child goes behind its highest sibling, so siblings at 1, 2 and 4 give 5 and a first child
  // gets 1; without a parent it is 0.
  d.sortOrder = d.parentId != 0 ? static_cast<int16_t>(sortOrder + 1) : 0;
  d.usageCount = 0;

  // Bytes that no field covers stay zero.
  std::string record(RecordBytes, '\0');
  record[0] = static_cast<char>(d.flags);
  PutInt32(record, 4, 0);
  PutInt16(record, 8, d.id);
  PutInt16(record, 10, d.dataType);
  PutInt16(record, 12, d.parentId);
  PutInt16(record, 16, d.sortOrder);
  PutPadded(record, NameAt, DefinitionNameBytes, d.name.substr(0, DefinitionNameBytes));
  PutPadded(record, DescriptionAt, DefinitionDescriptionBytes,
            d.description.substr(0, DefinitionDescriptionBytes));
  PutPadded(record, UpperNameAt, DefinitionNameBytes,
            FoldUpperLatin1(d.name.substr(0, DefinitionNameBytes)));
  Statement s(c, "UPDATE definition SET id = ?2, record = ?3, source_name = ?4 WHERE position = ?1");
  s.bindInt(1, position).bindInt(2, d.id).bindBlob(3, record);
  BindSourceName(s, 4, d.sourceName);
  s.run();
  return d;
}

// Adds each delta to the count inside the record; ids without a row and records of another size
// are passed over.
void AddUsage(Connection& c, const std::map<int16_t, int32_t>& deltas) {
  Statement read(c, "SELECT record FROM definition WHERE id = ?1");
  Statement write(c, "UPDATE definition SET record = ?2 WHERE id = ?1");
  for (const auto& [id, delta] : deltas) {
    if (delta == 0) continue;
    read.bindInt(1, id);
    if (!read.step()) {
      read.reset();
      continue;
    }
    std::string record = read.blob(0);
    read.reset();
    if (record.size() != RecordBytes) continue;
    // The sum is made in 64 bits so that it cannot overflow, then held between 0 and INT32_MAX: a
    // count of 3 with a delta of -5 becomes 0.
    const int64_t count = std::max<int64_t>(0, int64_t{Int32At(record, 4)} + delta);
    PutInt32(record, 4, static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)));
    write.bindInt(1, id).bindBlob(2, record).run();
    write.reset();
  }
}

}  // namespace zt1::store
