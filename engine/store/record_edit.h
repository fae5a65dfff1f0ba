// Deleting records and changing properties in place.
//
// Each call is one transaction.  A deleted record stays as a tombstone: its
// number and deleted flag remain, everything else goes in the same
// transaction (texts, structure, names, element counts, entries and their
// numbers, persons, keywords, full-text rows), so no search or extraction
// finds it.  Records that name it (mixtures, binary links) keep the number.
// Deleting a compound or a reference also deletes its live properties (those
// of the compound, those citing the reference).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zt1::store {

class Connection;
class Database;

enum class EditStatus {
  Done,
  NotFound,    // no live record of that number (or a target of a move)
  Protected,   // a record the user's deny mask protects
  Refused,     // an argument or a value the change cannot take
};

struct EditOutcome {
  EditStatus status = EditStatus::Done;
  std::string reason;          // UTF-8, for the engine message
  int32_t replacements = 0;    // RedefineProperty: texts replaced
};

// userKey: the uid of the session's login (0 without one); its deny mask
// decides which records it may change, and it is written as the changer.
EditOutcome DeleteCompound(Database& db, int32_t compound, int32_t userKey);
EditOutcome DeleteProperty(Database& db, int32_t property, int32_t userKey);
EditOutcome DeleteReference(Database& db, int32_t reference, int32_t userKey);

struct PropertyChange {
  int32_t compound = -1;    // -1 keep, else a live compound
  int32_t reference = -1;   // -1 keep, 0 no citation, else a live reference
  int32_t mode = 0;         // 0 no text change, 1 replace ignoring case, 2 matching case
  std::string oldText, newText;   // UTF-8
};

// Moves the property and/or replaces a text in the values of its text and
// text/value entries, re-indexing what changes.  When a changed value is no
// longer one its type accepts (or would be blank), nothing changes.
EditOutcome RedefineProperty(Database& db, int32_t property, const PropertyChange& change,
                             int32_t userKey);

// Replaces every occurrence of oldText in value (UTF-8), left to right and
// without overlaps; the text put in is not searched again.  Without
// matchCase the engine's Latin-1 folding decides what matches.  Returns the
// number of replacements; an empty oldText replaces nothing.
int32_t ReplaceText(std::string& value, std::string_view oldText, std::string_view newText,
                    bool matchCase);

// The refusal ("Records of user ... are protected from you") when the
// logged-in user (userKey, 0 = none) may not change a record that
// creatorKey registered; nothing when it may.
std::optional<std::string> ProtectedFrom(Database& db, int32_t userKey, int64_t creatorKey);

// Takes a property's entries and their numbers away.  The usage counts go
// down by one for each definition in `used` (the caller's, e.g. the
// property's group) and each the entries used.
void RemovePropertyEntries(Connection& c, int32_t property, std::set<int16_t> used,
                           std::map<int16_t, int32_t>& usage);

// Test hook: called inside every edit transaction just before it commits;
// it may throw to make the transaction fail.  Empty removes it.
void SetEditHookForTests(std::function<void()> hook);

}  // namespace zt1::store
