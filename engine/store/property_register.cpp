/*
 * Turns the typed text of a property into a row and its entries, or into a refusal or question.
 * RegisterProperty drives it: the text is cut into lines, the lines determine a group, and within
 * that group they are resolved to entries, to which the binary item is matched. The checking steps
 * share one convention: an empty optional means go on, and results pass forward through reference
 * parameters. Names, the group and the entries hold plain pointers into the definition table read
 * at the start, so that vector must stay alive and unchanged until writing is done. The writing
 * steps collect changes of usage counts in one map, applied at the end.
 */
#include "engine/store/property_register.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/text/value_text.h"
#include "engine/store/database.h"
#include "engine/store/definition_table.h"
#include "engine/store/fold.h"
#include "engine/store/property_entry_rows.h"
#include "engine/store/record_edit.h"
#include "engine/store/record_stamp.h"
#include "engine/store/records.h"
#include "engine/store/register_internal.h"
#include "engine/store/sqlite.h"
#include "engine/text/blanks.h"
#include "engine/text/latin1.h"

namespace zt1::store {
namespace {

// As a whole value this character stands for the binary data; ResolveEntries refuses it inside a
// value of any other type, so it never reaches a stored value.
constexpr char BinaryMark = '\x02';

// A definition name (Latin-1 in the record) as the texts carry it.
std::string Utf8Name(const Definition& d) { return text::FromBoundary(d.name); }

// Words for messages. The numbers are those BinaryKindOfType returns, so the two switches have to
// change together.
const char* KindNoun(int16_t kind) {
  switch (kind) {
    case 1: return "structure";
    case 2: return "picture";
    case 3: return "graph";
    case 4: return "compound link";
    case 5: return "reference link";
    default: return "binary";
  }
}

// One line of the stored form.
struct Line {
  // Kept unfolded because refusals quote it; the lookup in Names does the folding.
  std::string name;    // as typed
  std::string value;   // trimmed; "\x02" for the binary entry
};

// Splits at the first blank or tab only, so "MP 120 - 122" gives the name "MP" and the value "120
// - 122".
std::vector<Line> Lines(const std::string& utf8) {
  std::vector<Line> out;
  for (const std::string& r : RecordLines(utf8)) {
    const std::string line = text::Trim(r);
    if (line.empty()) continue;
    const size_t gap = line.find_first_of(" \t");
    Line l;
    // Without a gap, substr takes the whole line as the name and the value stays empty, which
    // ResolveEntries later refuses.
    l.name = line.substr(0, gap);
    l.value = gap == std::string::npos ? std::string() : text::Trim(line.substr(gap + 1));
    out.push_back(std::move(l));
  }
  return out;
}

// These two fit into every group: FindGroup passes over them, ResolveEntries accepts them beside
// the group's own fields, and neither may itself be the group.
bool IsColourOrComment(const Definition& d) {
  return d.id == CommentDefinitionId || d.id == ColorDefinitionId;
}

// The definitions an entry name may name, by folded full name.
class Names {
 public:
  // Stores pointers to the table's elements, not copies. Where two names fold alike, emplace keeps
  // the earlier one in table order and the later can be reached by its id only.
  explicit Names(const std::vector<Definition>& table) {
    for (const Definition& d : table)
      if (d.field()) byName_.emplace(FoldUtf8(Utf8Name(d)), &d);
    for (const Definition& d : table)
      if (d.field()) byId_.emplace(d.id, &d);
  }
  const Definition* named(const std::string& utf8) const {
    auto it = byName_.find(FoldUtf8(utf8));
    return it == byName_.end() ? nullptr : it->second;
  }
  const Definition* withId(int16_t id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
  }

 private:
  std::map<std::string, const Definition*> byName_;
  std::map<int16_t, const Definition*> byId_;
};

// The group a definition stands for when it is a property's first entry.
const Definition* GroupOf(const Names& names, const Definition& d) {
  // A definition without a parent is its own group. For a child the result is null when the
  // parent's id is not among the fields, and FindGroup refuses that.
  if (d.parentId <= 0) return &d;
  return names.withId(d.parentId);
}

// The group's binary field: the last binary definition among the group and
// its children, in table order (as the editor's field list takes it).
const Definition* BinaryFieldOf(const std::vector<Definition>& table, const Definition& group) {
  // The loop runs on after a match, so with binary children at table positions 3 and 7 the one at
  // 7 is taken.
  const Definition* found = nullptr;
  for (const Definition& d : table)
    if (d.field() && (d.id == group.id || d.parentId == group.id) && BinaryOnlyType(d.dataType))
      found = &d;
  return found;
}

// A resolved line, ready to write. The definition is not owned. For the binary entry, value and
// indexed keep their defaults, since its data goes into the property row.
struct Entry {
  const Definition* definition = nullptr;
  std::string value;
  text::IndexedValue indexed;
};

using Refusal = std::optional<RegisterOutcome>;

// What can be refused before the file is read.
Refusal RequestRefusal(const PropertyRequest& request) {
  // Zero passes here, as it asks for a new property.
  if (request.property < 0) return Refused(Gone("Property", request.property));
  // The size is in bytes and UTF-8 needs at most four for a character, so no text within the
  // character limit is refused here.
  if (request.text.size() > 4 * MaxRecordText)
    return Refused("The text is longer than " + std::to_string(MaxRecordText) + " characters");
  return std::nullopt;
}

Refusal BinaryKindRefusal(const PropertyBinary& binary) {
  if (binary.kind < 0 || binary.kind > 5)
    return Refused("Binary kind " + std::to_string(binary.kind) + " is not supported");
  return std::nullopt;
}

// The stored property an update replaces: refused when it is gone or
// protected from the user, else its group (0 for a new property).
Refusal ReadStoredGroup(Database& db, int32_t userKey, int32_t target, int16_t& storedGroup) {
  // Set before the first return, so that a new property leaves with 0 and not with an old content
  // of the variable.
  storedGroup = 0;
  if (target <= 0) return std::nullopt;
  Statement s(db.connection(), "SELECT deleted, created_by, group_id FROM property WHERE id = ?1");
  s.bindInt(1, target);
  // A row that is missing and one marked deleted get the same answer.
  if (!s.step() || s.integer(0) != 0) return Refused(Gone("Property", target));
  if (auto refusal = ProtectedFrom(db, userKey, s.isNull(1) ? 0 : s.integer(1))) return Refused(*refusal);
  storedGroup = static_cast<int16_t>(s.isNull(2) ? 0 : s.integer(2));
  return std::nullopt;
}

// The group: that of the first entry that is neither COMMENT nor COLOR,
// else the stored property's.
Refusal FindGroup(const std::vector<Line>& lines, const Names& names, int32_t target, int16_t storedGroup,
                  const Definition*& group) {
  // Only the lines up to the first one that decides the group are looked at; the rest are left to
  // ResolveEntries. With "COMMENT x" before "MP 120", the group comes from MP.
  group = nullptr;
  for (const Line& l : lines) {
    const Definition* d = names.named(l.name);
    if (d && IsColourOrComment(*d)) continue;
    if (!d) return Refused("Entry '" + l.name + "' not known");
    group = GroupOf(names, *d);
    if (!group) return Refused("Entry '" + l.name + "' belongs to no group");
    break;
  }
  // A replacement whose text holds only COMMENT or COLOR, or nothing, stays in its stored group. A
  // new property has none to fall back on and is refused below.
  if (!group && target > 0) group = names.withId(storedGroup);
  if (!group) return Refused("A property needs at least one field of its group");
  // Groups are one level deep. If 12 has the parent 7 and 7 has the parent 3, an entry of 12 gives
  // the group 7, which is refused because it is a child itself.
  if (group->parentId > 0 || IsColourOrComment(*group))
    return Refused("'" + Utf8Name(*group) + "' is not a property group");
  return std::nullopt;
}

// Every entry resolved within the group and checked against its type; the
// binary entry, if any, in `binaryEntry`.
Refusal ResolveEntries(const std::vector<Line>& lines, const Names& names, const Definition& group,
                       std::vector<Entry>& entries, const Definition*& binaryEntry) {
  const std::string groupName = Utf8Name(group);
  binaryEntry = nullptr;
  for (const Line& l : lines) {
    const Definition* d = names.named(l.name);
    // Names searches the whole table, so a known field of another group has to be turned away
    // here.
    if (!d || !(d->id == group.id || d->parentId == group.id || IsColourOrComment(*d)))
      return Refused("Entry '" + l.name + "' not known in group " + groupName);
    Entry e;
    e.definition = d;
    if (d->dataType == TypeContainer)
      return Refused("Entry '" + l.name + "': a group holds no value of its own");
    if (BinaryOnlyType(d->dataType)) {
      if (l.value != std::string(1, BinaryMark))
        return Refused("Entry '" + l.name + "': the " + KindNoun(BinaryKindOfType(d->dataType)) +
                       " is not given as text");
      // The property row has one binary column set, so a second binary entry would have nowhere to
      // keep its data.
      if (binaryEntry) return Refused("Entry '" + l.name + "': only one binary entry");
      binaryEntry = d;
    } else {
      if (l.value.find(BinaryMark) != std::string::npos)
        return Refused("Entry '" + l.name + "' holds no binary data");
      if (l.value.empty()) return Refused("Entry '" + l.name + "' is empty");
      std::string reason;
      // Fills the ranges the entry is indexed by; the reason may come back empty, hence the
      // general wording.
      if (!text::ReadValue(d->dataType, l.value, e.indexed, reason))
        return Refused("Entry '" + l.name + "': " + (reason.empty() ? "the value is not accepted" : reason));
      e.value = l.value;
    }
    // Nothing here bars the same value field on several lines: each line becomes an entry of its
    // own, told apart by its position.
    entries.push_back(std::move(e));
  }
  return std::nullopt;
}

// The binary item: of the kind of the group's binary field, with its
// entry, which is added when the text has none.
Refusal CheckBinary(Database& db, const std::vector<Definition>& table, const Definition& group,
                    const PropertyBinary& binary, const Definition* binaryEntry, std::vector<Entry>& entries) {
  // The mark in the text and the data beside it must agree: a mark without data is refused, while
  // data without a mark gets its entry at the end of this function.
  if (binaryEntry && binary.kind == 0)
    return Refused("Entry '" + Utf8Name(*binaryEntry) + "' has no binary data");
  if (binary.kind == 0) return std::nullopt;
  const std::string groupName = Utf8Name(group);
  const Definition* field = BinaryFieldOf(table, group);
  if (!field || BinaryKindOfType(field->dataType) != binary.kind)
    return Refused("Group " + groupName + " has no " + KindNoun(binary.kind) + " field");
  // Comparing addresses is enough, as both pointers lead into the same table.
  if (binaryEntry && binaryEntry != field)
    return Refused("Entry '" + Utf8Name(*binaryEntry) + "' is not the binary field of group " + groupName);
  if ((binary.kind == 1 || binary.kind == 2) && binary.data.empty())
    return Refused(std::string("The ") + KindNoun(binary.kind) + " is empty");
  if (binary.kind == 3 && binary.value == 0) return Refused("The graph number is 0");
  if (binary.kind == 4 && (binary.value <= 0 || !LiveCompound(db, binary.value)))
    return Refused("Compound #" + std::to_string(binary.value) + " does not exist");
  if (binary.kind == 5 && (binary.value <= 0 || !LiveReference(db, binary.value)))
    return Refused("Reference #" + std::to_string(binary.value) + " does not exist");
  // Added after the typed entries, so it takes the last position.
  if (!binaryEntry) {
    Entry e;
    e.definition = field;
    entries.push_back(std::move(e));
  }
  return std::nullopt;
}

// The compound and the reference the property belongs to.
Refusal CheckLinks(Database& db, const PropertyRequest& request) {
  // The compound is required, while a reference of 0 means that none is cited.
  if (request.compound <= 0 || !LiveCompound(db, request.compound))
    return Refused("Compound #" + std::to_string(request.compound) + " does not exist");
  if (request.reference < 0 || (request.reference > 0 && !LiveReference(db, request.reference)))
    return Refused("Reference #" + std::to_string(request.reference) + " does not exist");
  return std::nullopt;
}

// The questions before writing: a change since the load, and another
// property of the group citing the same reference for the compound.
std::optional<RegisterOutcome> Questions(Database& db, const PropertyRequest& request, const Definition& group) {
  // For a new property this is 0. Numbers are given from 1 up, so the "id <> ?4" below then
  // excludes nothing; for a replacement it keeps the property from being reported as its own
  // duplicate.
  const int32_t target = request.property;
  if (auto asked = ChangedSinceLoad(db, StampKind::Property, "Property", target, request.expectedStamp,
                                    request.flags))
    return asked;
  if (request.reference > 0 && Unconfirmed(request.flags, WarnPropertyExists)) {
    Statement s(db.connection(),
                "SELECT id FROM property WHERE compound_id = ?1 AND reference_id = ?2 "
                "AND group_id = ?3 AND deleted = 0 AND id <> ?4 ORDER BY id LIMIT 1");
    s.bindInt(1, request.compound).bindInt(2, request.reference).bindInt(3, group.id);
    s.bindInt(4, target);
    if (s.step())
      return Asked(request.flags, WarnPropertyExists,
                   "A property " + Utf8Name(group) + " citing this reference already exists for compound #" +
                       std::to_string(request.compound) + " (#" + std::to_string(s.integer(0)) + ")");
  }
  return std::nullopt;
}

// Zero or less is stored as NULL, meaning none.
void BindOptional(Statement& s, int i, int64_t v) {
  if (v > 0) s.bindInt(i, v); else s.bindNull(i);
}

// The property row: a new one, or the stored one without its entries (the
// usage counts of what they used go down).  Returns its number.
int32_t WritePropertyRow(Connection& c, int32_t userKey, const PropertyRequest& request, int16_t storedGroup,
                         int16_t groupId, std::map<int16_t, int32_t>& usage) {
  const PropertyBinary& binary = request.binary;
  const std::string stamp = NowStamp();
  int32_t id = request.property;
  if (id == 0) {
    // Rows marked deleted count too, so their numbers are not given again: 1 in an empty table, 42
    // when the highest is 41.
    id = static_cast<int32_t>(c.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM property"));
    // Only the creation columns are set here. The UPDATE below fills the rest for both cases and
    // leaves these alone, so a replacement keeps its creator and creation time.
    Statement s(c, "INSERT INTO property(id, deleted, created_at, created_by) VALUES (?1, 0, ?2, ?3)");
    s.bindInt(1, id).bindText(2, stamp);
    BindOptional(s, 3, userKey);
    s.run();
  } else {
    std::set<int16_t> used;
    // The group counts as used even if no entry names it, matching how WriteProperty counts the
    // new form.
    if (storedGroup) used.insert(storedGroup);
    RemovePropertyEntries(c, id, std::move(used), usage);
  }
  Statement s(c,
              "UPDATE property SET compound_id = ?2, reference_id = ?3, group_id = ?4, "
              "binary_kind = ?5, binary_value = ?6, binary_data = ?7, updated_at = ?8, "
              "updated_by = ?9 WHERE id = ?1");
  s.bindInt(1, id).bindInt(2, request.compound);
  BindOptional(s, 3, request.reference);
  s.bindInt(4, groupId).bindInt(5, binary.kind);
  // Number and data exclude each other by kind. Writing 0 or NULL for the unused one also clears
  // what a replaced property of another kind had left.
  s.bindInt(6, binary.kind >= 3 ? binary.value : 0);
  if (binary.kind == 1 || binary.kind == 2)
    s.bindBlob(7, binary.data);
  else
    s.bindNull(7);
  s.bindText(8, stamp);
  BindOptional(s, 9, userKey);
  s.run();
  return id;
}

// The entries with their indexed numbers and dates; the definitions they
// use are added to `used`.
void WriteEntries(Connection& c, int32_t id, const std::vector<Entry>& entries, std::set<int16_t>& used) {
  Statement en(c,
               "INSERT INTO property_entry(property_id, position, definition_id, value, "
               "value_fold, num_low, num_high, date_low, date_high) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  Statement number(c, InsertListNumber);
  int32_t position = 0;
  for (const Entry& e : entries) {
    en.bindInt(1, id).bindInt(2, position++).bindInt(3, e.definition->id);
    en.bindText(4, e.value).bindText(5, FoldUtf8(e.value));
    // Fills parameters 6 to 9: number low and high, then date low and high.
    BindIndexedRanges(en, 6, e.indexed);
    en.run();
    en.reset();
    // The id must be read before another insert on this connection, since it ties the list numbers
    // to the entry just written.
    WriteListNumbers(number, c.lastInsertId(), e.definition->id, e.indexed);
    used.insert(e.definition->id);
  }
}

// Writing: the usage counts of what the old form used go down, those of
// the new form up, each property once per definition.
int32_t WriteProperty(Connection& c, int32_t userKey, const PropertyRequest& request, int16_t storedGroup,
                      const Definition& group, const std::vector<Entry>& entries) {
  // Holds differences, not totals. If the old form used 10, 11 and 12 and the new one uses 10, 11
  // and 13, then 10 and 11 cancel to 0 and are erased, leaving -1 for 12 and +1 for 13.
  std::map<int16_t, int32_t> usage;
  const int32_t id = WritePropertyRow(c, userKey, request, storedGroup, group.id, usage);
  std::set<int16_t> used{group.id};
  WriteEntries(c, id, entries, used);
  for (int16_t u : used) ++usage[u];
  for (auto it = usage.begin(); it != usage.end();)
    it = it->second == 0 ? usage.erase(it) : std::next(it);
  AddUsage(c, usage);
  return id;
}

}  // namespace

// Returns 0 for containers as well as for value types, which CheckBinary relies on when it
// compares a field with the requested kind.
int16_t BinaryKindOfType(int16_t dataType) {
  switch (dataType) {
    case TypeStructure: return 1;
    case TypePicture: return 2;
    case TypeGraph: return 3;
    case TypeCompoundLink: return 4;
    case TypeReferenceLink: return 5;
    default: return 0;
  }
}

RegisterOutcome RegisterProperty(Database& db, int32_t userKey, const PropertyRequest& request) {
  if (auto refusal = RequestRefusal(request)) return *refusal;
  const std::vector<Line> lines = Lines(request.text);
  if (auto refusal = BinaryKindRefusal(request.binary)) return *refusal;

  Connection& c = db.connection();
  // Opened before the table is read, so that the checks, the choice of a new number and the
  // writing belong to one transaction.
  Transaction tx(c);
  if (request.property == 0)
    if (auto full = NoNumberLeft(c, "property")) return *full;
  const std::vector<Definition> table = ReadDefinitions(c);
  const Names names(table);
  // With a table of 40 definitions, 39 lines are allowed. The test for an empty table comes first
  // because its unsigned size minus 1 would wrap to a huge number.
  if (!table.empty() && lines.size() > table.size() - 1)
    return Refused("A property holds at most " + std::to_string(table.size() - 1) + " entries");
  int16_t storedGroup = 0;
  if (auto refusal = ReadStoredGroup(db, userKey, request.property, storedGroup)) return *refusal;
  const Definition* group = nullptr;
  if (auto refusal = FindGroup(lines, names, request.property, storedGroup, group)) return *refusal;
  std::vector<Entry> entries;
  const Definition* binaryEntry = nullptr;
  if (auto refusal = ResolveEntries(lines, names, *group, entries, binaryEntry)) return *refusal;
  if (auto refusal = CheckBinary(db, table, *group, request.binary, binaryEntry, entries)) return *refusal;
  // Reached when a replacement comes with no lines and no binary item: its stored group was found,
  // but nothing would be left to write.
  if (entries.empty()) return Refused("No data");
  if (auto refusal = CheckLinks(db, request)) return *refusal;
  // Asked last, so that the user is only questioned about a request that has passed the checks
  // above.
  if (auto asked = Questions(db, request, *group)) return *asked;

  const int32_t id = WriteProperty(c, userKey, request, storedGroup, *group, entries);
  tx.commit();
  RegisterOutcome o;
  o.flags = request.flags;
  o.result = RegisterSaved;
  o.id = id;
  return o;
}

}  // namespace zt1::store
