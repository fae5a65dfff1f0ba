/*
 * Takes a complete definition table as raw records and stores it in one transaction. The records
 * are parsed beside a snapshot of the stored rows, new ones are renumbered, the result is checked,
 * the engine's own fields are written back into the bytes, and just the rows that differ are
 * written. Each refusal returns before the first UPDATE. Once ids are settled, the id links a
 * definition to its stored self, so usage counts and source names follow it to another position.
 */
#include "engine/store/definitions_edit.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/store/definition_table.h"
#include "engine/store/fold.h"
#include "engine/store/schema.h"
#include "engine/store/sqlite.h"

namespace zt1::store {
namespace {

constexpr size_t RecordBytes = 128;
constexpr size_t UsageAt = 4, IdAt = 8, ParentAt = 12, UpperNameAt = 108;
constexpr int FreeRecordsAfterLast = 10;

void PutInt16(std::string& r, size_t at, int v) {
  r[at] = static_cast<char>(v & 0xFF);
  r[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void PutInt32(std::string& r, size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (size_t i = 0; i < 4; ++i) r[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::string About(const Definition& d) {
  return "Definition '" + (d.name.empty() ? "#" + std::to_string(d.position + 1) : d.name) + "': ";
}

// byId points into table, so a copy of a Stored would still point into the original's table; for
// the same reason the map is filled after the last push_back.
struct Stored {
  std::vector<Definition> table;
  std::vector<std::string> records;
  std::map<int16_t, const Definition*> byId;
};

Stored ReadStored(Connection& c) {
  Stored s;
  Statement st(c, "SELECT position, record, source_name FROM definition ORDER BY position");
  while (st.step()) {
    s.records.push_back(st.blob(1));
    s.table.push_back(ParseDefinition(static_cast<int32_t>(st.integer(0)), s.records.back()));
    if (!s.table.back().free() && !st.isNull(2)) s.table.back().sourceName = st.text(2);
  }
  for (const Definition& d : s.table)
    if (!d.free()) s.byId[d.id] = &d;
  return s;
}

// A record of the editor's new-id range is new unless the stored record at
// its place already holds that id (the import gives ids of that range too).
bool IsNew(const Definition& d, const Stored& stored) {
  if (d.id < NewIdFirst || d.id > NewIdLast) return false;
  const auto p = static_cast<size_t>(d.position);
  return p >= stored.table.size() || stored.table[p].id != d.id;
}

}  // namespace

std::string WriteDefinitionTable(Connection& c, std::vector<std::string> records) {
  Transaction t(c);
  const Stored stored = ReadStored(c);
  // Rows are updated by position and none is deleted, so a shorter table would leave old rows
  // standing at the end.
  if (records.size() < stored.table.size())
    return "The definition table has " + std::to_string(records.size()) + " records, fewer than the " +
           std::to_string(stored.table.size()) + " stored";
  if (records.size() > static_cast<size_t>(MaxDefinitionRecords))
    return "The definition table has more than " + std::to_string(MaxDefinitionRecords) + " records";
  for (const std::string& r : records)
    if (r.size() != RecordBytes) return "A definition record is not 128 bytes long";

  std::vector<Definition> table;
  for (size_t i = 0; i < records.size(); ++i)
    table.push_back(ParseDefinition(static_cast<int32_t>(i), records[i]));

  // Fresh ids for the new records, and the parents that name them.
  std::set<int> taken{FreeDefinitionId};
  // Ids of definitions removed by this edit stay taken as well: a new definition given one would
  // pick up the old one's source name through stored.byId.
  for (const Definition& d : stored.table) taken.insert(d.id);
  for (const Definition& d : table)
    if (!d.free() && !IsNew(d, stored)) taken.insert(d.id);
  std::map<int16_t, int16_t> renamed;
  // Fresh ids start at 11001, above the editor's range, so a fresh id is never also a key of
  // renamed; an int can pass 32767 without wrapping.
  int next = NewIdLast + 1;
  for (Definition& d : table) {
    if (d.free() || !IsNew(d, stored)) continue;
    if (renamed.count(d.id)) return About(d) + "its Id " + std::to_string(d.id) + " is given twice";
    while (next <= 32767 && taken.count(next)) ++next;
    if (next > 32767) return "The definition table has no free ids left";
    taken.insert(next);
    renamed[d.id] = static_cast<int16_t>(next);
    d.id = static_cast<int16_t>(next);
  }
  // A pass of its own, since a child may stand before its new parent: if 10005 became 11001, a
  // child naming 10005 now names 11001.
  for (Definition& d : table)
    if (auto it = renamed.find(d.parentId); it != renamed.end() && !d.free()) d.parentId = it->second;

  // The checks, each naming the first record it fails on.
  std::map<int16_t, const Definition*> byId;
  for (const Definition& d : table) {
    if (d.free()) continue;
    if (d.id <= 0) return About(d) + "it has no valid Id";
    if (!byId.emplace(d.id, &d).second) return About(d) + "its Id " + std::to_string(d.id) + " is used twice";
  }
  // Looked up by id, so a used definition may move to another position. The count comes from the
  // stored record, not from the one handed in.
  for (const auto& [id, old] : stored.byId) {
    if (old->usageCount <= 0) continue;
    const auto it = byId.find(id);
    if (it == byId.end())
      return About(*old) + "it is used by " + std::to_string(old->usageCount) +
             " properties and cannot be removed";
    if (it->second->dataType != old->dataType)
      return About(*old) + "it is used by " + std::to_string(old->usageCount) +
             " properties and cannot change its type";
  }
  // Names are compared in upper case, so "Shift" and "SHIFT" clash, but a field and a type
  // definition may share a name.
  std::map<std::string, const Definition*> fieldNames, typeNames;
  for (const Definition& d : table) {
    if (d.free()) continue;
    if (d.name.empty()) return About(d) + "it has no name";
    if (d.name.find(' ') != std::string::npos) return About(d) + "a name holds no blanks";
    auto& names = d.typeDefinition() ? typeNames : fieldNames;
    if (!names.emplace(FoldUpperLatin1(d.name), &d).second)
      return About(d) + "the name is used twice";
    // Zero or less means no parent. Containers cannot be children, so nesting stops at one level
    // and no record can be its own parent.
    if (d.parentId > 0) {
      const auto parent = byId.find(d.parentId);
      if (parent == byId.end() || parent->second->dataType != TypeContainer ||
          parent->second->typeDefinition())
        return About(d) + "its parent " + std::to_string(d.parentId) + " is not a container";
      if (d.dataType == TypeContainer) return About(d) + "a container cannot be a child";
    }
  }
  int lastUsed = -1;
  for (const Definition& d : table)
    if (!d.free()) lastUsed = d.position;
  if (lastUsed == MaxDefinitionRecords - 1) return "The definition table is full";

  // The fields the engine keeps, and free records to follow the last one.
  for (Definition& d : table) {
    std::string& r = records[static_cast<size_t>(d.position)];
    if (d.free()) continue;
    PutInt16(r, IdAt, d.id);
    PutInt16(r, ParentAt, d.parentId);
    // The stored count replaces whatever the caller's bytes hold; an id not stored before starts
    // at 0.
    const auto old = stored.byId.find(d.id);
    PutInt32(r, UsageAt, old == stored.byId.end() ? 0 : old->second->usageCount);
    const std::string upper = FoldUpperLatin1(d.name);
    for (size_t i = 0; i < DefinitionNameBytes; ++i)
      r[UpperNameAt + i] = i < upper.size() ? upper[i] : ' ';
  }
  // A last used position of 41 gives 52 records; 995 gives 1006, cut to 1000. A table already
  // longer than this is not shortened.
  const size_t wanted = std::min<size_t>(MaxDefinitionRecords,
                                         static_cast<size_t>(lastUsed + 1 + FreeRecordsAfterLast));
  const std::string free = SeedDefinitionRecord(MaxDefinitionRecords);
  // Both vectors grow together, so one index serves both. The pushes may move table's elements:
  // byId, fieldNames and typeNames must not be followed from here on.
  while (records.size() < wanted) {
    records.push_back(free);
    Definition d;
    d.position = static_cast<int32_t>(table.size());
    d.id = FreeDefinitionId;
    table.push_back(d);
  }

  // Changed rows lose their id first, so that ids may move between places.
  std::vector<size_t> changed;
  // Compared after the engine's fields are set, so a stale usage count alone does not mark a row
  // as changed.
  for (size_t i = 0; i < records.size(); ++i)
    if (i >= stored.records.size() || records[i] != stored.records[i]) changed.push_back(i);
  {
    Statement clear(c, "UPDATE definition SET id = NULL WHERE position = ?1");
    for (size_t i : changed) {
      if (i >= stored.records.size()) break;
      clear.bindInt(1, static_cast<int64_t>(i)).run();
      clear.reset();
    }
  }
  // The source name names the SD field the data came from: it goes with
  // the definition's id (through a rename or a move), never to a new one.
  Statement write(c, "INSERT INTO definition(position, id, record, source_name) VALUES (?1, ?2, ?3, ?4) "
                     "ON CONFLICT(position) DO UPDATE SET id = excluded.id, record = excluded.record, "
                     "source_name = excluded.source_name");
  for (size_t i : changed) {
    write.bindInt(1, static_cast<int64_t>(i));
    if (table[i].free()) write.bindNull(2);
    else write.bindInt(2, table[i].id);
    // The snapshot was read before any row was touched, so a definition moved from position 4 to 9
    // keeps its source name even though row 4 is written first.
    const auto old = table[i].free() ? stored.byId.end() : stored.byId.find(table[i].id);
    BindSourceName(write, 4, old == stored.byId.end() ? std::string() : old->second->sourceName);
    write.bindBlob(3, records[i]).run();
    write.reset();
  }
  t.commit();
  return {};
}

}  // namespace zt1::store
