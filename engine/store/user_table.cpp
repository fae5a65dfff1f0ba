/*
 * Reads the user table as one row per position and writes an edited copy of it back. The reader
 * adds to each user the number of live records they created, and the writer relies on that count
 * to refuse removing or replacing a user whose records remain. The writer checks the whole table
 * against the stored one before its first change, then deletes, updates and inserts in one
 * transaction. Rows are matched by position, and a key of 0 marks a user not yet stored.
 */
#include "engine/store/user_table.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/store/fold.h"
#include "engine/store/password_hash.h"
#include "engine/store/sqlite.h"
#include "engine/text/blanks.h"
#include "engine/text/utf8.h"

namespace zt1::store {
namespace {

constexpr size_t MinNameChars = 3, MaxNameChars = 20, MinPasswordChars = 3;

// Names no user may take, folded.
const std::set<std::string>& ReservedNames() {
  // Compared with the output of FoldUtf8, so an entry must be written in its folded form to match.
  static const std::set<std::string> names{"master", "(default)", "masteruser", "edit",
                                           "edituser", "viewer", "[neu]"};
  return names;
}

// Sums the three tables by creator key: 2 compounds and 3 properties of one user give 5. A user
// without live records has no entry.
std::map<int64_t, int32_t> LiveRecordsByCreator(Connection& c) {
  std::map<int64_t, int32_t> out;
  for (const char* sql :
       {"SELECT created_by, count(*) FROM compound WHERE deleted = 0 GROUP BY created_by",
        "SELECT created_by, count(*) FROM property WHERE deleted = 0 GROUP BY created_by",
        "SELECT created_by, count(*) FROM reference WHERE deleted = 0 GROUP BY created_by"}) {
    Statement s(c, sql);
    while (s.step())
      if (!s.isNull(0)) out[s.integer(0)] += static_cast<int32_t>(s.integer(1));
  }
  return out;
}

std::string About(const std::string& name) { return "User '" + name + "': "; }

}  // namespace

std::vector<UserRow> ReadUsers(Connection& c) {
  std::vector<UserRow> rows(UserRecords);
  const std::map<int64_t, int32_t> made = LiveRecordsByCreator(c);
  Statement s(c, "SELECT position, uid, name, description, deny_mask FROM user_account");
  while (s.step()) {
    const int64_t position = s.integer(0);
    // Positions count from 1 and the vector from 0; a row outside the range would index past its
    // end. A position without a stored user keeps its default row.
    if (position < 1 || position > UserRecords) continue;
    UserRow& u = rows[static_cast<size_t>(position - 1)];
    u.key = static_cast<int32_t>(s.integer(1));
    u.name = s.text(2);
    u.description = s.text(3);
    u.denyMask = static_cast<uint32_t>(s.integer(4));
    const auto it = made.find(u.key);
    u.useCount = it == made.end() ? 0 : it->second;
  }
  return rows;
}

// Returns an empty string on success, otherwise the reason for refusal. Each refusal comes before
// the first DELETE or UPDATE, so a refused table changes nothing.
std::string WriteUsers(Connection& c, const std::vector<UserRow>& incoming) {
  if (incoming.size() != static_cast<size_t>(UserRecords))
    return "The user table has " + std::to_string(incoming.size()) + " records, not " +
           std::to_string(UserRecords);
  Transaction t(c);
  const std::vector<UserRow> stored = ReadUsers(c);

  std::vector<UserRow> rows = incoming;
  // Trimmed before the checks, so a name of spaces alone counts as empty, which means removal.
  for (UserRow& u : rows) {
    u.name = text::Trim(u.name, " ");
    u.description = text::Trim(u.description, " ");
  }
  for (int i = 0; i < BuiltInUserCount; ++i) {
    const UserRow &u = rows[static_cast<size_t>(i)], &s = stored[static_cast<size_t>(i)];
    if (u.name != s.name || u.description != s.description || !u.password.empty() || u.key != s.key)
      return About(s.name) + "a built-in user cannot be changed";
  }

  std::set<std::string> names;
  uint32_t gone = 0;   // bits of the positions whose user is removed
  for (size_t i = 0; i < rows.size(); ++i) {
    const UserRow &u = rows[i], &s = stored[i];
    if (u.name.empty()) {
      if (s.key != 0) {
        if (s.useCount > 0)
          return About(s.name) + "registered " + std::to_string(s.useCount) +
                 " records and cannot be removed";
        // Index 5 sets 0x20. The bit is later cleared from the deny masks written, so a later user
        // at that position doesn't inherit denials meant for the removed one. The shift needs an
        // index below 32.
        gone |= 1u << i;
      }
      continue;
    }
    if (text::Utf8Characters(u.name) < MinNameChars || text::Utf8Characters(u.name) > MaxNameChars)
      return About(u.name) + "a name has 3 to 20 characters";
    const std::string fold = FoldUtf8(u.name);
    if (i >= static_cast<size_t>(BuiltInUserCount) && ReservedNames().count(fold))
      return About(u.name) + "the name is reserved";
    if (!names.insert(fold).second) return About(u.name) + "the name is used twice";
    // A stored user stays at their position: a key sent in another row is refused.
    if (u.key != 0 && u.key != s.key) return About(u.name) + "the record does not match a stored user";
    if (u.key == 0 && s.key != 0) {
      if (s.useCount > 0)
        return About(s.name) + "registered " + std::to_string(s.useCount) +
               " records and cannot be replaced";
    }
    if (u.key == 0 && u.password.empty()) return About(u.name) + "needs a password";
    if (!u.password.empty() && text::Utf8Characters(u.password) < MinPasswordChars)
      return About(u.name) + "a password has at least 3 characters";
  }

  // Removed and replaced users leave the table first, so that names and
  // keys may move; existing users keep their key and, without a new one,
  // their password.
  Statement remove(c, "DELETE FROM user_account WHERE uid = ?1");
  Statement park(c, "UPDATE user_account SET name_fold = ?2 WHERE uid = ?1");
  for (size_t i = BuiltInUserCount; i < rows.size(); ++i) {
    const UserRow &u = rows[i], &s = stored[i];
    if (s.key == 0) continue;
    if (u.name.empty() || u.key == 0) {
      remove.bindInt(1, s.key).run();
      remove.reset();
    } else {
      // The placeholder differs for each key, so two users can exchange names though their rows
      // are updated one after the other.
      park.bindInt(1, s.key).bindText(2, "\x01" + std::to_string(s.key)).run();
      park.reset();
    }
  }
  // Keys come from a stored counter and aren't taken from gaps: deleted records, which the use
  // count leaves out, may still carry a removed user's key.
  int64_t nextKey = c.queryInt("SELECT value FROM meta WHERE key = 'next_user_key'");
  Statement update(c, "UPDATE user_account SET name = ?2, name_fold = ?3, description = ?4, "
                      "deny_mask = ?5 WHERE uid = ?1");
  Statement setHash(c, "UPDATE user_account SET salt = ?2, iterations = ?3, hash = ?4 WHERE uid = ?1");
  Statement insert(c, "INSERT INTO user_account(position, uid, name, name_fold, description, "
                      "deny_mask) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  for (size_t i = 0; i < rows.size(); ++i) {
    const UserRow& u = rows[i];
    const uint32_t mask = u.denyMask & ~gone;
    int64_t key = u.key;
    if (u.name.empty()) {
      continue;
    } else if (i < static_cast<size_t>(BuiltInUserCount)) {
      Statement builtIn(c, "UPDATE user_account SET deny_mask = ?2 WHERE uid = ?1");
      // Starts from the stored mask; a changed mask sent for a built-in user is ignored without an
      // error.
      builtIn.bindInt(1, key).bindInt(2, stored[i].denyMask & ~gone).run();
      continue;
    } else if (key == 0) {
      key = nextKey++;
      insert.bindInt(1, static_cast<int64_t>(i + 1)).bindInt(2, key).bindText(3, u.name);
      insert.bindText(4, FoldUtf8(u.name)).bindText(5, u.description).bindInt(6, mask).run();
      insert.reset();
    } else {
      update.bindInt(1, key).bindText(2, u.name).bindText(3, FoldUtf8(u.name));
      update.bindText(4, u.description).bindInt(5, mask).run();
      update.reset();
    }
    // An inserted user always gets here with a password, as the checks demand one for key 0.
    if (!u.password.empty()) {
      const PasswordHash h = HashPassword(u.password);
      setHash.bindInt(1, key).bindBlob(2, h.salt).bindInt(3, h.iterations).bindBlob(4, h.key).run();
      setHash.reset();
    }
  }
  // Saved in the same transaction as the inserts, so the counter can't fall behind the keys given
  // out.
  Statement next(c, "UPDATE meta SET value = ?1 WHERE key = 'next_user_key'");
  next.bindInt(1, nextKey).run();
  t.commit();
  return {};
}

}  // namespace zt1::store
