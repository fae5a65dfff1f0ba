/*
 * Deletes compounds, references and properties, and moves or rewrites a property, with one
 * transaction per public edit. An edit first looks up the live row, then asks Protection whether
 * the row's creator is shielded from the user, and writes nothing until these checks pass; a
 * return on the way out skips the commit. Both record deletions share DeleteWithProperties, driven
 * by a RecordKind, and every deletion ends in TombstoneProperty for the properties concerned.
 * Changes to usage counts are collected in a map while rows go and are written by AddUsage just
 * before the commit. BeforeCommit is the last call ahead of each commit.
 */
#include "engine/store/record_edit.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/text/value_text.h"
#include "engine/store/database.h"
#include "engine/store/definition_table.h"
#include "engine/store/fold.h"
#include "engine/store/property_entry_rows.h"
#include "engine/store/records.h"
#include "engine/store/sqlite.h"

namespace zt1::store {
namespace {

// One slot for the whole process: SetEditHookForTests fills it and BeforeCommit reads it. As a
// function-local static it is built on first use, so it does not depend on the order of static
// initialisation.
std::function<void()>& EditHook() {
  static std::function<void()> hook;
  return hook;
}

// Calling an empty std::function throws, hence the test. An exception from the hook passes through
// the edit before t.commit() is reached.
void BeforeCommit() {
  if (EditHook()) EditHook()();
}

EditOutcome Outcome(EditStatus status, std::string reason) {
  EditOutcome o;
  o.status = status;
  o.reason = std::move(reason);
  return o;
}

// The creators whose records the logged-in user may not change: bit
// (position - 1) of the user's deny mask stands for the user at position.
class Protection {
 public:
  Protection(Connection& c, int32_t userKey) : c_(c) {
    // Without a login the mask stays 0 and refusal() protects nothing. A uid with no row in
    // user_account ends the same way.
    if (userKey <= 0) return;
    Statement s(c, "SELECT deny_mask FROM user_account WHERE uid = ?1");
    s.bindInt(1, userKey);
    if (s.step()) mask_ = static_cast<uint32_t>(s.integer(0));
  }

  // The refusal for a record registered by creatorKey, if it is protected.
  std::optional<std::string> refusal(int64_t creatorKey) {
    // A creatorKey of 0 stands for a record without a stored creator, which no deny mask can
    // cover. A zero mask spares the lookup of the creator.
    if (mask_ == 0 || creatorKey <= 0) return std::nullopt;
    Statement s(c_, "SELECT position, name FROM user_account WHERE uid = ?1");
    s.bindInt(1, creatorKey);
    if (!s.step()) return std::nullopt;
    const int64_t position = s.integer(0);
    // The range test must come before the shift, since shifting a 32-bit value by a negative count
    // or by 32 and more is undefined. Example: mask 5 has bits 0 and 2 set, so a creator at
    // position 3 (1u << 2 = 4) is refused, while one at position 2 (1u << 1 = 2) is not.
    if (position < 1 || position > 32 || (mask_ & (1u << (position - 1))) == 0)
      return std::nullopt;
    return "Records of user " + s.text(1) + " are protected from you";
  }

 private:
  Connection& c_;
  uint32_t mask_ = 0;
};

// With found false the creator means nothing; with found true a creator of 0 means created_by is
// NULL.
struct LiveRow {
  bool found = false;
  int64_t creator = 0;
};

// sql: one of our own statements giving deleted and created_by of a record.
LiveRow Live(Connection& c, const char* sql, int32_t id) {
  Statement s(c, sql);
  s.bindInt(1, id);
  LiveRow r;
  // A missing row and a tombstone give the same answer, found = false, so callers report both as
  // not found.
  if (s.step() && s.integer(0) == 0) {
    r.found = true;
    r.creator = s.isNull(1) ? 0 : s.integer(1);
  }
  return r;
}

LiveRow LiveProperty(Connection& c, int32_t id) {
  // Numbers below 1 are answered without a query.
  return id > 0 ? Live(c, "SELECT deleted, created_by FROM property WHERE id = ?1", id) : LiveRow{};
}

// The live properties that go with a compound or a reference, ascending.
std::vector<std::pair<int32_t, int64_t>> Dependants(Connection& c, const char* sql, int32_t id) {
  Statement s(c, sql);
  s.bindInt(1, id);
  std::vector<std::pair<int32_t, int64_t>> out;
  while (s.step())
    out.emplace_back(static_cast<int32_t>(s.integer(0)), s.isNull(1) ? 0 : s.integer(1));
  return out;
}

// Makes a live property a tombstone: entries, their numbers and full-text
// rows (through the entry triggers) go, the row keeps its number only.
// The usage counts of its group and fields go down by one each.
void TombstoneProperty(Connection& c, int32_t id, std::map<int16_t, int32_t>& usage) {
  // A set, because a definition counts once per property: a group that also appears among the
  // entries must lower its count by one, not two.
  std::set<int16_t> used;
  {
    // The group has to be read here, since the UPDATE below sets group_id to NULL. The inner block
    // ends this statement before the writes begin.
    Statement g(c, "SELECT group_id FROM property WHERE id = ?1");
    g.bindInt(1, id);
    if (g.step() && !g.isNull(0)) used.insert(static_cast<int16_t>(g.integer(0)));
  }
  // Adds the definitions of the entries to the group in used, lowers the counts in the caller's
  // map and deletes the entries. Nothing is written to the stored counts yet.
  RemovePropertyEntries(c, id, std::move(used), usage);
  Statement row(c,
                "UPDATE property SET deleted = 1, compound_id = NULL, reference_id = NULL, "
                "group_id = NULL, binary_kind = 0, binary_value = 0, binary_data = NULL, "
                "created_at = NULL, created_by = NULL, updated_at = NULL, updated_by = NULL "
                "WHERE id = ?1");
  row.bindInt(1, id).run();
}

// Runs the statements of one fixed list with the record number bound.
void RunFor(Connection& c, const std::vector<const char*>& statements, int32_t id) {
  for (const char* sql : statements) {
    Statement s(c, sql);
    s.bindInt(1, id).run();
  }
}

// Deletes a compound or a reference with its properties.
struct RecordKind {
  const char* noun;           // "Compound"
  const char* liveSql;        // deleted, created_by of the record
  const char* dependantsSql;  // id, created_by of its live properties
  std::vector<const char*> clearSql;   // its own rows, then its tombstone
};

// Works in two phases: all checks first, then all writes. One protected property is enough to
// refuse the whole deletion, even if the record itself is free, so a record is never left with
// some of its properties gone.
EditOutcome DeleteWithProperties(Database& db, const RecordKind& kind, int32_t id,
                                 int32_t userKey) {
  Connection& c = db.connection();
  Transaction t(c);
  const LiveRow record = id > 0 ? Live(c, kind.liveSql, id) : LiveRow{};
  if (!record.found)
    return Outcome(EditStatus::NotFound, std::string("No live ") + kind.noun + " #" +
                                             std::to_string(id));
  Protection protection(c, userKey);
  // Read before any write, because TombstoneProperty clears the compound_id and reference_id by
  // which these rows are found.
  const auto properties = Dependants(c, kind.dependantsSql, id);
  if (auto why = protection.refusal(record.creator)) return Outcome(EditStatus::Protected, *why);
  for (const auto& [property, creator] : properties)
    if (auto why = protection.refusal(creator)) return Outcome(EditStatus::Protected, *why);
  // One map serves all properties, so counts add up before they are stored: if three properties
  // use definition 7, the map holds -3 for it and AddUsage gets a single entry.
  std::map<int16_t, int32_t> usage;
  for (const auto& [property, creator] : properties) TombstoneProperty(c, property, usage);
  RunFor(c, kind.clearSql, id);
  AddUsage(c, usage);
  BeforeCommit();
  t.commit();
  // A default outcome means Done, with no reason and no replacements.
  return {};
}

const RecordKind CompoundKind{
    "compound",
    "SELECT deleted, created_by FROM compound WHERE id = ?1",
    "SELECT id, created_by FROM property WHERE compound_id = ?1 AND deleted = 0 ORDER BY id",
    {
        // The name rows take their full-text rows with them (triggers).
        "DELETE FROM compound_name WHERE compound_id = ?1",
        "DELETE FROM compound_element WHERE compound_id = ?1",
        "DELETE FROM structure WHERE compound_id = ?1",
        "UPDATE compound SET deleted = 1, registry_no = NULL, cas_no = NULL, formula = NULL, "
        "mass_milli = NULL, mixture_of = NULL, created_at = NULL, created_by = NULL, "
        "updated_at = NULL, updated_by = NULL WHERE id = ?1",
    }};

// In contrast to the compound names, the full-text row of a reference is deleted by its own
// statement; its rowid is the reference number.
const RecordKind ReferenceKind{
    "reference",
    "SELECT deleted, created_by FROM reference WHERE id = ?1",
    "SELECT id, created_by FROM property WHERE reference_id = ?1 AND deleted = 0 ORDER BY id",
    {
        "DELETE FROM reference_person WHERE reference_id = ?1",
        "DELETE FROM reference_keyword WHERE reference_id = ?1",
        "DELETE FROM reference_terms_fts WHERE rowid = ?1",
        "UPDATE reference SET deleted = 1, registry_no = NULL, cas_an = NULL, doc_type = 0, "
        "year = NULL, volume = NULL, pages = NULL, first_page = NULL, source = NULL, "
        "source_index = NULL, created_at = NULL, created_by = NULL, updated_at = NULL, "
        "updated_by = NULL WHERE id = ?1",
    }};

// A text entry whose value the replacement changed, with its new index values.
struct ChangedEntry {
  int64_t entryId = 0;
  int16_t definitionId = 0;
  std::string value;
  text::IndexedValue indexed;
};

// An empty string counts as blank too, since the search finds nothing in it.
bool Blank(const std::string& s) {
  return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

// Leaves the property row alone and changes the counts only in the usage map; the caller has to
// pass that map to AddUsage in the same transaction. A definition found in several entries, or
// also in used, is lowered once.
void RemovePropertyEntries(Connection& c, int32_t property, std::set<int16_t> used,
                           std::map<int16_t, int32_t>& usage) {
  {
    Statement d(c, "SELECT DISTINCT definition_id FROM property_entry WHERE property_id = ?1");
    d.bindInt(1, property);
    while (d.step()) used.insert(static_cast<int16_t>(d.integer(0)));
  }
  // A definition not yet in the map starts at 0, so its first use gives -1.
  for (int16_t definition : used) --usage[definition];
  // The numbers must go first: the subquery finds them through property_entry, and once the
  // entries are deleted it would match nothing and the numbers would stay behind.
  Statement numbers(c,
                    "DELETE FROM property_number WHERE entry_id IN "
                    "(SELECT entry_id FROM property_entry WHERE property_id = ?1)");
  numbers.bindInt(1, property).run();
  Statement entries(c, "DELETE FROM property_entry WHERE property_id = ?1");
  entries.bindInt(1, property).run();
}

// Searches a copy, folded unless matchCase is set, and builds the result from the original, so
// text outside the matches keeps its case. Example: in "aaaa", replacing "aa" with "b" matches at
// 0 and 2 and gives "bb" with a count of 2.
int32_t ReplaceText(std::string& value, std::string_view oldText, std::string_view newText,
                    bool matchCase) {
  // An empty oldText must stop here: it would match at every position without moving from forward,
  // and the loop would not end.
  if (oldText.empty() || value.size() < oldText.size()) return 0;
  // The folding keeps every byte in its place, so positions found in the
  // folded text are positions in the value.
  const std::string haystack = matchCase ? value : FoldUtf8(value);
  const std::string needle = matchCase ? std::string(oldText) : FoldUtf8(oldText);
  std::string out;
  size_t from = 0;
  int32_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, from)) {
    out.append(value, from, at - from);
    out.append(newText);
    // The search goes on behind the match in the old text, so a newText that contains oldText
    // cannot be matched again: "a" to "aa" in "ba" gives "baa", count 1.
    from = at + needle.size();
    ++count;
  }
  // Without a match the value is left as it was.
  if (count == 0) return 0;
  out.append(value, from, std::string::npos);
  value = std::move(out);
  return count;
}

// The same test the edits here make, for callers that hold a creator key themselves.
std::optional<std::string> ProtectedFrom(Database& db, int32_t userKey, int64_t creatorKey) {
  return Protection(db.connection(), userKey).refusal(creatorKey);
}

EditOutcome DeleteCompound(Database& db, int32_t compound, int32_t userKey) {
  return DeleteWithProperties(db, CompoundKind, compound, userKey);
}

EditOutcome DeleteReference(Database& db, int32_t reference, int32_t userKey) {
  return DeleteWithProperties(db, ReferenceKind, reference, userKey);
}

// Same order as DeleteWithProperties, for one property: check, tombstone, counts, hook, commit.
// The compound and the reference it belonged to are not touched.
EditOutcome DeleteProperty(Database& db, int32_t property, int32_t userKey) {
  Connection& c = db.connection();
  Transaction t(c);
  const LiveRow row = LiveProperty(c, property);
  if (!row.found)
    return Outcome(EditStatus::NotFound, "No live property #" + std::to_string(property));
  Protection protection(c, userKey);
  if (auto why = protection.refusal(row.creator)) return Outcome(EditStatus::Protected, *why);
  std::map<int16_t, int32_t> usage;
  TombstoneProperty(c, property, usage);
  AddUsage(c, usage);
  BeforeCommit();
  t.commit();
  return {};
}

// Runs in two passes: the first reads the entries and checks every new value, the second writes. A
// refusal in the first pass therefore leaves all entries unchanged, including those already
// accepted. Usage counts stay as they are, because no entry changes its definition.
EditOutcome RedefineProperty(Database& db, int32_t property, const PropertyChange& change,
                             int32_t userKey) {
  // The two argument checks need no database and come before the transaction is opened.
  if (change.mode < 0 || change.mode > 2)
    return Outcome(EditStatus::Refused, "Unknown mode " + std::to_string(change.mode));
  if (change.mode != 0 && change.oldText.empty())
    return Outcome(EditStatus::Refused, "No text to replace");
  Connection& c = db.connection();
  Transaction t(c);
  const LiveRow row = LiveProperty(c, property);
  if (!row.found)
    return Outcome(EditStatus::NotFound, "No live property #" + std::to_string(property));
  // A property can be moved to another compound but not detached, so 0 is turned down here,
  // whereas a reference of 0 passes the next check and removes the citation.
  if (change.compound != -1 && (change.compound <= 0 || !LiveCompound(db, change.compound)))
    return Outcome(EditStatus::NotFound, "Compound #" + std::to_string(change.compound) +
                                             " does not exist or has been deleted");
  if (change.reference < -1 || (change.reference > 0 && !LiveReference(db, change.reference)))
    return Outcome(EditStatus::NotFound, "Reference #" + std::to_string(change.reference) +
                                             " does not exist or has been deleted");
  // Judged by the creator of the property alone; the creators of the target compound and reference
  // are not asked.
  if (auto why = Protection(c, userKey).refusal(row.creator))
    return Outcome(EditStatus::Protected, *why);

  std::vector<ChangedEntry> changed;
  int32_t replacements = 0;
  if (change.mode != 0) {
    // Remembers each definition looked up, also the ones not found (as nullopt), so several
    // entries of one definition cost one lookup.
    std::map<int16_t, std::optional<Definition>> definitions;
    Statement entries(c,
                      "SELECT entry_id, definition_id, value FROM property_entry "
                      "WHERE property_id = ?1 ORDER BY position");
    entries.bindInt(1, property);
    while (entries.step()) {
      const auto definitionId = static_cast<int16_t>(entries.integer(1));
      auto known = definitions.find(definitionId);
      if (known == definitions.end())
        known = definitions.emplace(definitionId, FindDefinition(c, definitionId)).first;
      const std::optional<Definition>& d = known->second;
      // Entries of other types, or whose definition is unknown, are passed over and do not count
      // as replacements.
      if (!d || (d->dataType != TypeText && d->dataType != TypeTextValue)) continue;
      const std::string stored = entries.text(2);
      ChangedEntry e{entries.integer(0), definitionId, stored, {}};
      const int32_t n = ReplaceText(e.value, change.oldText, change.newText, change.mode == 2);
      if (n == 0) continue;
      // Counted before the comparison below: replacing "abc" by "abc" reports its matches, yet the
      // entry is not written and, without a move, the property keeps its update stamp.
      replacements += n;
      if (e.value == stored) continue;   // a text replaced by itself
      std::string why;
      // ReadValue also fills e.indexed, which the second pass stores. When it fails without giving
      // a reason a general one is set, because a non-empty why is what marks the value as refused.
      if (Blank(e.value)) why = "the value would be empty";
      else if (!text::ReadValue(d->dataType, e.value, e.indexed, why) && why.empty())
        why = "the value is not accepted";
      if (!why.empty())
        return Outcome(EditStatus::Refused,
                       "Property #" + std::to_string(property) + ", " + d->name + ": " + why);
      changed.push_back(std::move(e));
    }
  }

  // The three statements are prepared once and reused for all changed entries, with a reset after
  // each run. The four range columns must stay at ?4 to ?7 in this order, as BindIndexedRanges is
  // given just the first position.
  Statement update(c,
                   "UPDATE property_entry SET value = ?2, value_fold = ?3, num_low = ?4, "
                   "num_high = ?5, date_low = ?6, date_high = ?7 WHERE entry_id = ?1");
  Statement clearNumbers(c, "DELETE FROM property_number WHERE entry_id = ?1");
  Statement addNumber(c, InsertListNumber);
  for (const ChangedEntry& e : changed) {
    update.bindInt(1, e.entryId).bindText(2, e.value).bindText(3, FoldUtf8(e.value));
    BindIndexedRanges(update, 4, e.indexed);
    update.run();
    update.reset();
    // The list numbers of the old value have to go before the new ones are added, or the entry
    // would keep numbers its text no longer has.
    clearNumbers.bindInt(1, e.entryId).run();
    clearNumbers.reset();
    WriteListNumbers(addNumber, e.entryId, e.definitionId, e.indexed);
  }

  // Naming a target counts as a move even if it is the present one, so the update stamp is renewed
  // then as well.
  const bool moves = change.compound != -1 || change.reference != -1;
  if (moves || !changed.empty()) {
    // The value -1 keeps a column. Example: compound -1 with reference 0 leaves compound_id alone
    // and sets reference_id to NULL.
    Statement s(c,
                "UPDATE property SET "
                "compound_id = CASE WHEN ?2 = -1 THEN compound_id ELSE ?2 END, "
                "reference_id = CASE WHEN ?3 = -1 THEN reference_id WHEN ?3 = 0 THEN NULL "
                "ELSE ?3 END, updated_at = ?4, updated_by = ?5 WHERE id = ?1");
    s.bindInt(1, property).bindInt(2, change.compound).bindInt(3, change.reference);
    s.bindText(4, NowStamp());
    // Without a login the changer is stored as NULL, replacing the previous one.
    if (userKey > 0)
      s.bindInt(5, userKey);
    else
      s.bindNull(5);
    s.run();
  }
  BeforeCommit();
  t.commit();
  EditOutcome done;
  done.replacements = replacements;
  return done;
}

void SetEditHookForTests(std::function<void()> hook) { EditHook() = std::move(hook); }

}  // namespace zt1::store
