/*
 * Turns a login into a level and user key, and works out a new set of level passwords without
 * touching the database itself. Authenticate reads the stored hashes and either tries the levels
 * from the top down or checks the one hash that belongs to the named user. PlanPasswords merges
 * the requested changes into the current set and records which levels share a password.
 * Authenticate relies on that record to skip hash checks that are bound to fail.
 */
#include "engine/store/credentials.h"

#include "engine/store/fold.h"
#include "engine/text/blanks.h"

namespace zt1::store {
namespace {

constexpr int Read = 0, Edit = 1, Master = 2;   // indexes into LevelPasswords

int LevelOf(int index) { return index + 2; }
// Must give the same masks as ReadBit, EditBit and MasterBit: equalTo is written with those and
// tested with this.
int BitOf(int index) { return 1 << index; }
// The built-in users 1 masteruser, 2 edituser, 3 viewer.
int32_t BuiltInKey(int level) { return 5 - level; }

}  // namespace

Login Authenticate(Database& db, std::string_view loginName, std::string_view password) {
  if (!db.hasPasswords()) return {4, BuiltInKey(4)};
  const LevelPasswords levels = db.levelPasswords();
  const std::string name = FoldUtf8(text::TrimView(loginName, " "));

  if (name.empty() || name == "(default)") {
    int failed = 0;
    for (int i = Master; i >= Read; --i) {
      const LevelPassword& p = levels[static_cast<size_t>(i)];
      // Reached only after the higher levels failed, so with Edit and Master set but Read unset, a
      // wrong password still gets level 2.
      if (!p.set) return {LevelOf(i), BuiltInKey(LevelOf(i))};
      // A password equal to one that did not match cannot match either.
      if ((p.equalTo & failed) == 0 && VerifyPassword(password, p.hash))
        return {LevelOf(i), BuiltInKey(LevelOf(i))};
      failed |= BitOf(i);
    }
    return {};
  }

  const std::optional<UserRecord> user = db.findUser(name);
  if (user && user->position >= 1 && user->position <= 3) {
    // Position 1 gives level 4 and so index 2, position 3 gives level 2 and index 0.
    const int level = 5 - user->position;
    const LevelPassword& p = levels[static_cast<size_t>(level - 2)];
    if (!p.set || VerifyPassword(password, p.hash)) return {level, user->uid};
    return {};
  }
  if (user && user->hash) {
    if (VerifyPassword(password, *user->hash)) return {3, user->uid};
    return {};
  }
  // A user found without a stored hash ends here too.
  VerifyNothing(password);
  return {};
}

std::optional<std::string> PlanPasswords(const LevelPasswords& current,
                                         const std::array<PasswordChange, 3>& changes,
                                         LevelPasswords& result) {
  std::array<bool, 3> has{};
  std::array<const std::string*, 3> typed{};
  for (size_t i = 0; i < 3; ++i) {
    switch (changes[i].action) {
      case PasswordChange::Keep:
        has[i] = current[i].set;
        break;
      case PasswordChange::Set:
        if (changes[i].text.empty()) return std::string("An empty password cannot be set");
        has[i] = true;
        typed[i] = &changes[i].text;
        break;
      case PasswordChange::Clear:
        break;
      default:
        return std::string("Unknown password change");
    }
  }
  // Read set with Edit cleared is refused, Master alone is accepted.
  if ((has[Read] && (!has[Edit] || !has[Master])) || (has[Edit] && !has[Master]))
    return std::string("Passwords inconsistent: a higher level needs a password too");

  // Kept passwords are compared through their hashes: a new text against
  // the kept hash, two kept ones by the equality recorded when they were set.
  auto equal = [&](size_t a, size_t b) -> bool {
    if (!has[a] || !has[b]) return false;
    if (typed[a] && typed[b]) return SameBytes(*typed[a], *typed[b]);
    if (typed[a]) return VerifyPassword(*typed[a], current[b].hash);
    if (typed[b]) return VerifyPassword(*typed[b], current[a].hash);
    // One direction is enough, since the bits are stored on both levels of an equal pair.
    return (current[a].equalTo & BitOf(static_cast<int>(b))) != 0;
  };
  const bool readEdit = equal(Read, Edit), readMaster = equal(Read, Master),
             editMaster = equal(Edit, Master);
  if (readMaster && !readEdit)
    return std::string(
        "Passwords inconsistent: 'Master' equal to 'Read', but 'Edit' Password is different!");

  // The equality bits start afresh, so none survives from a replaced password. Filling a local
  // also keeps current readable to the end if the caller passes the same object as result.
  LevelPasswords next;
  for (size_t i = 0; i < 3; ++i) {
    next[i].set = has[i];
    // A kept password has no text here, so its hash is carried over as it is.
    if (typed[i])
      next[i].hash = HashPassword(*typed[i]);
    else if (has[i])
      next[i].hash = current[i].hash;
  }
  if (readEdit) {
    next[Read].equalTo |= EditBit;
    next[Edit].equalTo |= ReadBit;
  }
  if (readMaster) {
    next[Read].equalTo |= MasterBit;
    next[Master].equalTo |= ReadBit;
  }
  if (editMaster) {
    next[Edit].equalTo |= MasterBit;
    next[Master].equalTo |= EditBit;
  }
  result = std::move(next);
  return std::nullopt;
}

}  // namespace zt1::store
