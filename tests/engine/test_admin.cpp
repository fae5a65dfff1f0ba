// Registry numbers, user definitions and the access levels of the writing calls.
#include <climits>
#include <functional>

#include "test_records_fixture.h"

namespace {

// Reads a blank-padded field. Only trailing blanks go; a field of blanks alone gives an empty
// string.
template <size_t N>
std::string Text(const std::array<char, N>& field) {
  std::string s(field.begin(), field.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Fills the whole width, so nothing of a longer earlier value remains: "ab" in a field of five
// becomes "ab" and three blanks. Text beyond the width is cut off, and an empty text blanks the
// field.
template <size_t N>
void Put(std::array<char, N>& field, const std::string& text) {
  for (size_t i = 0; i < N; ++i) field[i] = i < text.size() ? text[i] : ' ';
}

class Admin : public RecordsFixture {
 protected:
  // Fetches the table again on each call, so a test compares what the engine stored and not the
  // copy it sent. A user's index in the vector is its place in the table.
  std::vector<UserDefinition> Users() {
    std::vector<UserDefinition> users;
    EXPECT_EQ(GETUSERCOUNT(mainClient), 32);
    EXPECT_EQ(GETUSERDEFINITIONS(users, mainClient), EngineOk) << Message(mainClient);
    return users;
  }
  // Key 0 marks a new user; the engine gives the key when the table is stored. Description and
  // DenyMask stay as they were.
  static void Make(UserDefinition& u, const std::string& name, const std::string& password) {
    Put(u.UserName, name);
    Put(u.Password, password);
    u.UserKey = 0;
  }
  // A record with a blank name is a free one. The old key is left in the record and reads back as
  // 0 once the table has been stored.
  static void Free(UserDefinition& u) {
    Put(u.UserName, "");
    Put(u.Password, "");
    Put(u.Description, "");
  }
  // Logs in on a secondary session, so the database that mainClient has open is not disturbed, and
  // hands back the level reached.
  int32_t Login(const std::string& name, const std::string& password) {
    const int32_t other = GETSECONDARYUSERID(mainClient);
    const int32_t level = Open(db, name, password, 0, other).level;
    CLOSEDATABASEZT(other);
    RELEASESECONDARYUSER(other, mainClient);
    // Nothing else moves the login clock, so without this step a failed login and the next try
    // would fall on the same instant.
    clock += std::chrono::seconds(10);
    return level;
  }
  // Asks for the compounds by number, 1 to 5, so a deleted one keeps its place in the list and
  // shows 0.
  std::vector<int32_t> Registry() {
    std::vector<int32_t> out;
    for (int32_t n = 1; n <= 5; ++n) out.push_back(Compound(n).registry);
    return out;
  }
  // None of these tests has references, hence the expected 0 for the second number.
  int32_t HighestCompound() {
    int32_t c = -1, r = -1;
    EXPECT_EQ(GETMAXREGNUMS(c, r, mainClient), EngineOk) << Message(mainClient);
    EXPECT_EQ(r, 0);
    return c;
  }
};

TEST_F(Admin, RegistryNumbersGoToLiveRecordsWithoutOneInOrder) {
  ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf)), 7) << Message(mainClient);
  ASSERT_EQ(Registry(), (std::vector<int32_t>{0, 4711, 0, 0, 0}));
  EXPECT_EQ(HighestCompound(), 4711);
  ASSERT_EQ(DELETECOMPOUND(3, mainClient), EngineOk);

  // Compound 2 keeps its 4711 and the deleted 3 is passed over, so 1, 4 and 5 get 501, 502 and
  // 503. The result is the count of numbers given.
  EXPECT_EQ(CREATECOMPREG(501, mainClient), 3);
  EXPECT_EQ(Registry(), (std::vector<int32_t>{501, 4711, 0, 502, 503})) << "a tombstone gets none";
  EXPECT_EQ(CREATECOMPREG(900, mainClient), 0) << "every live compound has one";
  // Removal does not spare the imported number: the three given above and 4711 make four.
  EXPECT_EQ(REMOVECOMPREG(mainClient), 4);
  EXPECT_EQ(Registry(), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(HighestCompound(), 0);
  EXPECT_EQ(CREATEREFSREG(1, mainClient), 0) << "no references";
  EXPECT_EQ(REMOVEREFSREG(mainClient), 0);
}

TEST_F(Admin, RegistryRangesAtTheBoundsAndCollisions) {
  ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf)), 7) << Message(mainClient);
  // A result of zero or more counts the numbers given, a negative one is an error code; `numbers`
  // is the registry expected afterwards.
  struct Case {
    int32_t start, result;
    std::vector<int32_t> numbers;
  };
  // Four compounds lack a number. Start 0 counts from 1. From INT_MAX - 3 the fourth number is
  // INT_MAX itself, while from INT_MAX - 2 it would overflow. From 4708 the fourth would be 4711,
  // which compound 2 holds; 4712 just clears it.
  const std::vector<Case> cases = {
      {0, 4, {1, 4711, 2, 3, 4}},
      {-1, ErrBadArgument, {0, 4711, 0, 0, 0}},
      {INT_MAX - 3, 4, {INT_MAX - 3, 4711, INT_MAX - 2, INT_MAX - 1, INT_MAX}},
      {INT_MAX - 2, ErrBadArgument, {0, 4711, 0, 0, 0}},
      {4708, ErrExists, {0, 4711, 0, 0, 0}},
      {4712, 4, {4712, 4711, 4713, 4714, 4715}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CREATECOMPREG(c.start, mainClient), c.result) << c.start;
    if (c.result < 0) { EXPECT_FALSE(Message(mainClient).empty()) << c.start; }
    // A refused range gives out nothing, not even its free part: 4708 to 4710 would fit, yet the
    // registry stays as imported.
    EXPECT_EQ(Registry(), c.numbers) << c.start;
    // Back to the imported state: only the acetate's number.
    REMOVECOMPREG(mainClient);
    // REMOVECOMPREG takes the 4711 as well, so it is put back directly, over a connection that
    // closes at the end of this statement.
    RawDb(db, true).exec("UPDATE compound SET registry_no = 4711 WHERE id = 2");
  }
}

TEST_F(Admin, AUserLogsInWithItsPasswordUntilRemoved) {
  std::vector<UserDefinition> users = Users();
  EXPECT_EQ(Text(users[0].UserName), "masteruser");
  for (const UserDefinition& u : users) EXPECT_EQ(Text(u.Password), "");
  Make(users[4], "Chemist", "s3cret-word");
  Put(users[4].Description, "lab 2");
  Make(users[5], "Keeper", "keep-it");
  ASSERT_EQ(PUTUSERDEFINITIONS(users, mainClient), EngineOk) << Message(mainClient);

  users = Users();
  EXPECT_EQ(Text(users[4].UserName), "Chemist");
  EXPECT_EQ(Text(users[4].Password), "") << "never read back";
  EXPECT_NE(users[4].UserKey, 0);
  // The name is stored as "Chemist" and logs in as "chemist": case does not matter in a login
  // name.
  EXPECT_EQ(Login("chemist", "s3cret-word"), zt1::session::LevelEdit);
  // A wrong password does not fail the open but gives the protected level.
  EXPECT_EQ(Login("Chemist", "wrong"), zt1::session::LevelProtected);
  EXPECT_EQ(Open(db, "(default)", "").attributes & 0x200, 0x200) << "a named user is in force";

  // Blanks keep the password; a rename keeps the user.
  const int32_t key = users[4].UserKey;
  // The record goes back with its UserKey, which ties the new name to the stored user, and with
  // the blank password that Users() returned.
  Put(users[4].UserName, "Chemist2");
  ASSERT_EQ(PUTUSERDEFINITIONS(users, mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(Users()[4].UserKey, key);
  EXPECT_EQ(Login("Chemist2", "s3cret-word"), zt1::session::LevelEdit);

  users = Users();
  Free(users[4]);
  ASSERT_EQ(PUTUSERDEFINITIONS(users, mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(Login("Chemist2", "s3cret-word"), zt1::session::LevelProtected);
  EXPECT_EQ(Users()[4].UserKey, 0);
  users = Users();
  Free(users[5]);
  ASSERT_EQ(PUTUSERDEFINITIONS(users, mainClient), EngineOk) << Message(mainClient);
  // Keeper was the last named user, so the bit is expected to clear only now.
  EXPECT_EQ(Open(db, "(default)", "").attributes & 0x200, 0) << "no password in force";
  // Closed first, because ReadBytes reads the file itself and not through SQLite.
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(ReadBytes(db).find("s3cret"), std::string::npos);
}

TEST_F(Admin, UserTablesAreCheckedInOrderAndRefusalsChangeNothing) {
  // Read back after storing, so Analyst has its key and a blank password here, as a client would
  // see it. Each case starts from this table.
  const std::vector<UserDefinition> stored = [&] {
    std::vector<UserDefinition> u = Users();
    Make(u[3], "Analyst", "pass1");
    EXPECT_EQ(PUTUSERDEFINITIONS(u, mainClient), EngineOk) << Message(mainClient);
    return Users();
  }();
  using Edit = std::function<void(std::vector<UserDefinition>&)>;
  struct Case { const char* what; Edit edit; const char* reason; };
  // Each edit breaks one rule. " analyst " collides with Analyst, so case and outer blanks do not
  // make a name different. The short new password is put on the existing user 3, for whom a blank
  // one would have meant no change.
  const std::vector<Case> cases = {
      {"no table", [](auto& u) { u.clear(); }, "not 32"},
      {"a built-in user renamed", [](auto& u) { Put(u[1].UserName, "editor"); }, "built-in"},
      {"a built-in password", [](auto& u) { Put(u[2].Password, "view"); }, "built-in"},
      {"a short name", [](auto& u) { Make(u[5], "ab", "pass"); }, "3 to 20 characters"},
      {"a reserved name", [](auto& u) { Make(u[5], "Master", "pass"); }, "reserved"},
      {"a name twice", [](auto& u) { Make(u[5], " analyst ", "pass"); }, "used twice"},
      {"a built-in's name", [](auto& u) { Make(u[5], "VIEWER", "pass"); }, "reserved"},
      {"no password", [](auto& u) { Make(u[5], "Newcomer", ""); }, "needs a password"},
      {"a short password", [](auto& u) { Make(u[5], "Newcomer", "ab"); }, "at least 3"},
      {"a short new password", [](auto& u) { Put(u[3].Password, "xy"); }, "at least 3"},
      {"a foreign key", [](auto& u) { Make(u[5], "Newcomer", "pass"); u[5].UserKey = 99; },
       "does not match"},
  };
  RawDb raw(db);
  // An aggregate without GROUP BY gives one row, so element 0 is there. The hash is binary and
  // goes in as hex.
  const auto digest = [&] {
    return raw.column("SELECT group_concat(position || name || hex(hash) || deny_mask) "
                      "FROM user_account")[0];
  };
  const std::string before = digest();
  for (const Case& c : cases) {
    // A fresh copy, so that one case's damage does not carry over into the next.
    std::vector<UserDefinition> users = stored;
    c.edit(users);
    EXPECT_EQ(PUTUSERDEFINITIONS(users, mainClient), ErrBadArgument) << c.what;
    EXPECT_NE(Message(mainClient).find(c.reason), std::string::npos) << c.what << ": "
                                                                     << Message(mainClient);
    EXPECT_EQ(digest(), before) << c.what;
  }
}

TEST_F(Admin, ARemovedUsersBitLeavesEveryMaskAndItsRecordsKeepItInPlace) {
  std::vector<UserDefinition> users = Users();
  Make(users[3], "Analyst", "pass1");
  Make(users[4], "Chemist", "pass2");
  ASSERT_EQ(PUTUSERDEFINITIONS(users, mainClient), EngineOk) << Message(mainClient);
  users = Users();
  // Bit n of a mask stands for the user at index n, so 1u << 3 names Analyst in users[3].
  users[4].DenyMask = 1u << 3;       // Chemist may not change Analyst's records
  users[0].DenyMask = 1u << 3;       // nor may a built-in user: ignored
  ASSERT_EQ(PUTUSERDEFINITIONS(users, mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(Users()[4].DenyMask, 1u << 3);
  EXPECT_EQ(Users()[0].DenyMask, 0u);

  // Records registered by Analyst keep the user in the table.
  const int32_t analyst = GETSECONDARYUSERID(mainClient);
  // Analyst imports over a session of its own, so that the new records carry it as their creator.
  ASSERT_EQ(Open(db, "Analyst", "pass1", 0, analyst).level, zt1::session::LevelEdit);
  ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf), 3, {}, analyst), 7) << Message(analyst);
  CLOSEDATABASEZT(analyst);
  users = Users();
  // 5 + 2 + 0 makes 7 records that hold the user in the table.
  EXPECT_EQ(users[3].UseCount, 5 + 2 * 1 + 0) << "compounds and properties, live";
  Free(users[3]);
  // The refusal leaves the stored user in place; only the local copy was blanked, and it is read
  // again before the next try.
  EXPECT_EQ(PUTUSERDEFINITIONS(users, mainClient), ErrBadArgument);
  EXPECT_NE(Message(mainClient).find("cannot be removed"), std::string::npos) << Message(mainClient);

  // Without records the user goes, and its bit with it.
  RawDb(db, true).exec("UPDATE compound SET created_by = NULL; UPDATE property SET created_by = NULL");
  users = Users();
  EXPECT_EQ(users[3].UseCount, 0);
  Free(users[3]);
  ASSERT_EQ(PUTUSERDEFINITIONS(users, mainClient), EngineOk) << Message(mainClient);
  // The table just sent still had bit 3 set in Chemist's mask, so it is the engine that drops the
  // bit along with the user.
  EXPECT_EQ(Users()[4].DenyMask, 0u);
  // A new user in the same record is a stranger to the old one's masks.
  users = Users();
  // Takes the freed index 3. Had the old bit stayed, Chemist would be barred from the records of a
  // user the mask was never meant for.
  Make(users[3], "Successor", "pass3");
  ASSERT_EQ(PUTUSERDEFINITIONS(users, mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(Users()[4].DenyMask, 0u);
  EXPECT_EQ(Login("Analyst", "pass1"), zt1::session::LevelProtected);
  EXPECT_EQ(Login("Successor", "pass3"), zt1::session::LevelEdit);
}

}  // namespace
