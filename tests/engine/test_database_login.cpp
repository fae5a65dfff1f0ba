// Logins, their throttling, password storage and the database attributes.
#include "database_fixture.h"

#include <array>
#include <optional>

namespace {

using namespace zt1::session;

// Drives the engine through its exported calls on databases made by Create and opened by Open, and
// checks the granted level, message, database id and attribute bits. Failed logins are counted per
// session, so tests that need independent counts take secondary user ids instead of using
// mainClient alone. Time comes from a clock variable moved by hand, which lets the waits be tested
// without sleeping. Storage checks go round the engine: RawDb and ReadBytes look into the file
// directly to see what a change or a refusal left behind.
class DatabaseLogin : public DatabaseFixture {};

// A named login is checked against its own level alone, while "(default)" or an empty name yields
// the highest level that the password opens. Case and surrounding blanks are ignored in names, but
// passwords are case-sensitive.
TEST_F(DatabaseLogin, LoginTable) {
  struct Database {
    std::string read, edit, master;
    fs::path file;
  };
  std::array<Database, 3> dbs{{{"r-pass", "e-pass", "m-pass", {}},
                               // An empty Edit password took the Read one in the dialog.
                               {"r-pass", "r-pass", "m-pass", {}},
                               // Only Master protected: the lower levels need no password.
                               {"", "", "m-pass", {}}}};
  for (size_t i = 0; i < dbs.size(); ++i) {
    dbs[i].file = Path("login" + std::to_string(i) + ".0zt");
    ASSERT_EQ(Create(dbs[i].file, dbs[i].read, dbs[i].edit, dbs[i].master), EngineOk);
  }
  struct Case {
    size_t db;
    std::string login, password;
    int32_t level;
  };
  // In db 1 "r-pass" fits both Read and Edit, so "(default)" gets Edit while "viewer" stays at
  // Read. In db 2 Edit has no password, so even "wrong" ends at Edit: failing Master only falls
  // back to what is open to everybody.
  const std::vector<Case> cases{
      {0, "(default)", "m-pass", LevelMaster},
      {0, "(DEFAULT)", "e-pass", LevelEdit},
      {0, "", "r-pass", LevelRead},
      {0, "  (Default) ", "r-pass", LevelRead},
      {0, "(default)", "wrong", LevelProtected},
      {0, "(default)", "", LevelProtected},
      {0, "(default)", "M-PASS", LevelProtected},
      {0, "masteruser", "m-pass", LevelMaster},
      {0, "MasterUser", "e-pass", LevelProtected},
      {0, "edituser", "e-pass", LevelEdit},
      {0, "edituser", "m-pass", LevelProtected},
      {0, "viewer", "r-pass", LevelRead},
      {0, "Viewer", "m-pass", LevelProtected},
      {0, "nobody", "m-pass", LevelProtected},
      {1, "(default)", "r-pass", LevelEdit},
      {1, "viewer", "r-pass", LevelRead},
      {1, "(default)", "m-pass", LevelMaster},
      {2, "(default)", "", LevelEdit},
      {2, "(default)", "m-pass", LevelMaster},
      {2, "(default)", "wrong", LevelEdit},
      {2, "viewer", "", LevelRead},
      {2, "masteruser", "", LevelProtected},
  };
  for (const Case& c : cases) {
    // Each row logs in under its own session, so that a refusal in one row does not count towards
    // a wait in the next.
    const int32_t session = GETSECONDARYUSERID(mainClient);
    const Opened o = Open(dbs[c.db].file, c.login, c.password, 0, session);
    EXPECT_EQ(o.level, c.level) << "db " << c.db << " '" << c.login << "' / '" << c.password << "'";
    EXPECT_GT(o.databaseId, 0) << "level 1 keeps the file pending";
    // All three databases have at least a Master password, so the flag must be set even when the
    // login itself was refused.
    EXPECT_NE(o.attributes & AttrPasswords, 0);
    // Checks both directions: a refusal must carry a text, and a granted level must come without
    // one.
    EXPECT_EQ(o.message.empty(), c.level >= LevelRead) << o.message;
    EXPECT_EQ(RELEASESECONDARYUSER(session, mainClient), EngineOk);
  }
}

// The answer must not reveal whether the name or the password was wrong, so every field handed out
// is compared, not just the message.
TEST_F(DatabaseLogin, UnknownNameAndWrongPasswordAnswerTheSame) {
  const fs::path file = Path("same.0zt");
  ASSERT_EQ(Create(file, "r", "e", "m", "note", "info"), EngineOk);
  std::optional<Opened> first;
  // The pairs cover an unknown name with a valid password, a known name with a wrong one, the
  // default login, and a known name with another level's password.
  for (auto [login, password] : {std::pair{"nobody", "m"}, {"viewer", "wrong"},
                                 {"(default)", "wrong"}, {"edituser", "r"}}) {
    // With one shared session the fourth failure would add a "Wait 1 s" line to its message and
    // break the comparison below.
    const int32_t session = GETSECONDARYUSERID(mainClient);
    const Opened o = Open(file, login, password, 0, session);
    EXPECT_EQ(o.level, LevelProtected) << login;
    if (!first) {
      first = o;
      continue;
    }
    EXPECT_EQ(o.message, first->message) << login;
    EXPECT_EQ(o.copyright, first->copyright);
    EXPECT_EQ(o.databaseId, first->databaseId);
    EXPECT_EQ(o.attributes, first->attributes);
  }
  // Pins the text itself, since four equal but empty messages would pass the loop.
  EXPECT_EQ(first->message, "Wrong login name or password");
}

TEST_F(DatabaseLogin, WithoutPasswordsEveryLoginGetsMaster) {
  const fs::path file = Path("open.0zt");
  ASSERT_EQ(Create(file), EngineOk);
  for (auto [login, password] : {std::pair{"(default)", ""}, {"", "typed anyway"},
                                 {"viewer", ""}, {"somebody", "x"}}) {
    const Opened o = Open(file, login, password);
    EXPECT_EQ(o.level, LevelMaster) << login;
    EXPECT_EQ(o.attributes & AttrPasswords, 0);
  }
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int32_t set = -1;
  EXPECT_EQ(GETDATABASEATTRIBUTES(set, mainClient), EngineOk);
  EXPECT_EQ(set, 0);
}

TEST_F(DatabaseLogin, FailedReloginDropsRightsAndACorrectOneRaisesThemWithoutClosing) {
  const fs::path file = Path("relogin.0zt");
  ASSERT_EQ(Create(file, "r", "e", "m"), EngineOk);
  ASSERT_EQ(Open(file, "", "r").level, LevelRead);
  // Another name of the same file is the same file.
  const fs::path alias = Path("alias.0zt");
  // A hard link has a path of its own that cannot be resolved to the other one, so the engine has
  // to recognise the file by its identity, not by its name.
  fs::create_hard_link(file, alias);

  const Opened failed = Open(alias, "", "wrong");
  EXPECT_EQ(failed.level, LevelProtected);
  EXPECT_GT(failed.databaseId, 0);
  // The Read level from the first login must be gone as well: a failed login does not fall back to
  // the rights held before.
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(FLUSHDATABASEZT(mainClient), 0);

  // The file stays held: a new database cannot replace it meanwhile.
  EXPECT_EQ(Create(file), ErrExists);
  const Opened raised = Open(alias, "(default)", "m");
  EXPECT_EQ(raised.level, LevelMaster);
  // The same id shows that the pending file was taken over, not closed and opened anew.
  EXPECT_EQ(raised.databaseId, failed.databaseId);
  EXPECT_EQ(raised.message, "");
  int32_t set = 0;
  EXPECT_EQ(GETDATABASEATTRIBUTES(set, mainClient), EngineOk);
  // 7 is Read 1 + Edit 2 + Master 4, all three set.
  EXPECT_EQ(set, 7);
}

TEST(LoginDelay, GrowsFromTheFourthFailureUpToFiveSeconds) {
  // The delay doubles from 500 ms at the fourth failure: the seventh gives 4000, and the eighth
  // would give 8000 but is capped at 5000. The largest int32_t makes sure that the doubling does
  // not overflow for huge counts.
  const std::vector<std::pair<int32_t, int64_t>> table{
      {0, 0}, {1, 0}, {3, 0}, {4, 500}, {5, 1000}, {6, 2000},
      {7, 4000}, {8, 5000}, {9, 5000}, {40, 5000}, {2147483647, 5000}};
  for (auto [failures, ms] : table) EXPECT_EQ(LoginDelay(failures).count(), ms) << failures;
  // Whole seconds, rounded up, so that a try after n seconds is never early.
  const std::vector<std::pair<int64_t, const char*>> texts{
      {1, "1"}, {500, "1"}, {1000, "1"}, {1001, "2"}, {4000, "4"}, {4999, "5"}};
  for (auto [ms, n] : texts)
    EXPECT_EQ(WaitText(std::chrono::milliseconds(ms)),
              std::string("Wait ") + n + " s before the next try")
        << ms;
}

TEST_F(DatabaseLogin, RepeatedFailuresMakeTheNextTryWaitWithoutSleeping) {
  using std::chrono::milliseconds;
  const fs::path a = Path("a.0zt"), b = Path("b.0zt");
  ASSERT_EQ(Create(a, "r", "e", "m"), EngineOk);
  ASSERT_EQ(Create(b, "r", "e", "m"), EngineOk);
  const std::string wrong = "Wrong login name or password";
  auto wait = [](const std::string& n) { return "Wait " + n + " s before the next try"; };
  // Logs in as "viewer", so only the Read password "r" can succeed; session 0 is used unless
  // another is given.
  auto expectOpen = [&](const fs::path& f, const char* password, int32_t level,
                        const std::string& message, int32_t session = 0) {
    const Opened o = Open(f, "viewer", password, 0, session);
    EXPECT_EQ(o.level, level) << password;
    EXPECT_EQ(o.message, message) << password;
  };

  for (int i = 0; i < 3; ++i) expectOpen(a, "bad", LevelProtected, wrong);
  // Opens that ask for no password are no failures.
  for (int i = 0; i < 3; ++i)
    expectOpen(a, "", LevelProtected, "The database is protected: a login is needed");
  // Closing and opening the same file again does not start afresh.
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  // Three failures are already counted, so the first step is the fourth failure: 500 ms, shown as
  // 1 s. The last two steps are the eighth and ninth, both at the cap.
  const std::vector<std::pair<int64_t, const char*>> steps{
      {500, "1"}, {1000, "1"}, {2000, "2"}, {4000, "4"}, {5000, "5"}, {5000, "5"}};
  for (auto [ms, n] : steps) {
    SCOPED_TRACE(ms);
    expectOpen(a, "bad", LevelProtected, wrong + "\r\n" + wait(n));
    // Until the wait is over every try is refused at once, the right
    // password too: nothing is evaluated and nothing counts as a failure.
    expectOpen(a, "r", LevelProtected, wait(n));
    // Stops 1 ms short: the rest still rounds up to "1" and the right password is still refused.
    // One more millisecond ends the wait exactly. If refused tries prolonged it, the next step
    // would get the wait text without the "wrong" line.
    clock += milliseconds(ms - 1);
    expectOpen(a, "r", LevelProtected, wait("1"));
    clock += milliseconds(1);
  }
  // The last wait has just run out, so the right password works despite nine failures.
  expectOpen(a, "r", LevelRead, "");

  // A success resets the count.
  for (int i = 0; i < 3; ++i) expectOpen(a, "bad", LevelProtected, wrong);
  // Again the fourth failure and again 1 s, not 5. The clock is not moved afterwards, so this wait
  // is still running when the other file is tried.
  expectOpen(a, "bad", LevelProtected, wrong + "\r\n" + wait("1"));

  // So does opening another file, at once; the count is the session's own.
  for (int i = 0; i < 3; ++i) expectOpen(b, "bad", LevelProtected, wrong);
  // The main session now has three failures on b. A failure from this one shows no wait, so the
  // count is not shared through the file.
  const int32_t other = GETSECONDARYUSERID(mainClient);
  expectOpen(b, "bad", LevelProtected, wrong, other);
  expectOpen(b, "r", LevelRead, "", other);
  // This is the main session's fourth failure on b: the other session's success has not reset its
  // count.
  expectOpen(b, "bad", LevelProtected, wrong + "\r\n" + wait("1"));
}

TEST_F(DatabaseLogin, PasswordsAreNotReadableInTheFile) {
  const fs::path file = Path("secret.0zt");
  // Long, unusual strings, because short ones such as "r" would turn up in any file by chance.
  const std::vector<std::string> secrets{"Zx9-read-secret", "Zx9-edit-secret",
                                         "Zx9-master-secret", "Zx9-new-master"};
  ASSERT_EQ(Create(file, secrets[0], secrets[1], secrets[2]), EngineOk);
  ASSERT_EQ(Open(file, "", secrets[2]).level, LevelMaster);
  int32_t attributes = 0;
  // Only Master gets a new password. The three rows counted below show that the empty changes left
  // Read and Edit in place.
  ASSERT_EQ(PUTDATABASEATTRIBUTES("", "", {}, {}, {PasswordChange::Set, secrets[3]}, attributes,
                                  mainClient),
            EngineOk)
      << Message(mainClient);
  EXPECT_EQ(Open(file, "", secrets[2]).level, LevelProtected) << "the old Master password is gone";
  EXPECT_EQ(Open(file, "", secrets[3]).level, LevelMaster);
  EXPECT_EQ(Message(mainClient), "");

  // Every text and blob of every table, and the raw bytes of the files.
  std::string everything;
  {
    // Both views are needed: SQLite may split a long value over several pages, which a byte search
    // would miss, while the raw bytes can hold remains of old rows that no query returns.
    RawDb raw(file);
    for (const std::string& table :
         raw.column("SELECT name FROM sqlite_master WHERE type = 'table'")) {
      sqlite3_stmt* st = nullptr;
      const std::string sql = "SELECT * FROM \"" + table + "\"";
      ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), sql.c_str(), -1, &st, nullptr), SQLITE_OK)
          << table;
      while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          // The blob call comes before the size call, because it may convert the value and so
          // change its length. It returns null for NULL and for empty blobs, hence the fallback to
          // "".
          const void* p = sqlite3_column_blob(st, c);
          everything.append(static_cast<const char*>(p ? p : ""),
                            static_cast<size_t>(sqlite3_column_bytes(st, c)));
          // The separator keeps neighbouring columns from running together.
          everything += '\n';
        }
      sqlite3_finalize(st);
    }
    EXPECT_EQ(raw.integer("SELECT count(*) FROM password"), 3);
    EXPECT_EQ(raw.integer("SELECT min(iterations) FROM password"), 200000);
    // A salt for each row, so equal passwords do not show as equal hashes.
    EXPECT_EQ(raw.integer("SELECT count(DISTINCT salt) FROM password"), 3);
    EXPECT_EQ(raw.integer("SELECT min(length(salt)) FROM password"), 16);
  }
  // The database is still open in the engine, so recent pages may be in the write-ahead log only.
  for (const char* suffix : {"", "-wal"})
    everything += ReadBytes(fs::path(file.native() + suffix));
  // Guards the search below, which would pass trivially on an empty buffer.
  ASSERT_GT(everything.size(), 4096u);
  for (const std::string& secret : secrets)
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
}

// The stored password rows of a file, salts and hashes included.
std::string PasswordRows(const fs::path& file) {
  // One line per level in a fixed order, so two dumps can be compared as text. As the salts are
  // included, even storing the same password again under a new salt would show.
  std::string rows;
  for (const std::string& r : RawDb(file).column(
           "SELECT level || ':' || hex(salt) || ':' || iterations || ':' || hex(hash) || ':' || "
           "equal_to FROM password ORDER BY level"))
    rows += r + "\n";
  return rows;
}

// GETDATABASEATTRIBUTES and PUTDATABASEATTRIBUTES on copies of two files:
// distinct passwords r/e/m, and one password "s" for all three levels.
TEST_F(DatabaseLogin, AttributeChangesFollowTheConsistencyRules) {
  const fs::path distinct = Path("distinct.0zt"), same = Path("same.0zt");
  ASSERT_EQ(Create(distinct, "r", "e", "m", "note", "info"), EngineOk);
  ASSERT_EQ(Create(same, "s", "s", "s", "note", "info"), EngineOk);

  using A = PasswordChange;
  const A keep{A::Keep, ""}, clear{A::Clear, ""};
  auto set = [](const char* t) { return A{A::Set, t}; };
  // Clearing Edit alone leaves Read protected below an open Edit, which is refused; clearing Read
  // alone is fine, since the levels above it keep theirs.
  const std::string higher = "Passwords inconsistent: a higher level needs a password too";
  const std::string masterRead =
      "Passwords inconsistent: 'Master' equal to 'Read', but 'Edit' Password is different!";
  struct Case {
    const char* name;
    const fs::path* start;
    A read, edit, master;
    int32_t rc;
    // Left empty where only the return code of a refusal is checked.
    std::string message;   // for refusals
    // Bits as in GETDATABASEATTRIBUTES: Read 1, Edit 2, Master 4. Clearing Read leaves 6, clearing
    // Read and Edit leaves 4.
    int32_t passwordsSet;  // afterwards
    // A login to try afterwards, and the level it must give.
    const char* login;
    // Login, password and level are used only after a successful change; refusal rows fill them
    // with "" and 0.
    const char* password;
    int32_t level;
  };
  // In the two rows on the kept equal pair, no text of a kept password is passed in, so the engine
  // must know from the file that they were equal. Setting Edit to "e" leaves Read and Master both
  // "s" and is refused; setting Master to "m" is allowed, and "s" then opens Edit at most.
  const std::vector<Case> cases{
      {"keep all", &distinct, keep, keep, keep, EngineOk, "", 7, "viewer", "r", LevelRead},
      {"clear read", &distinct, clear, keep, keep, EngineOk, "", 6, "", "", LevelRead},
      {"clear read and edit", &distinct, clear, clear, keep, EngineOk, "", 4, "", "", LevelEdit},
      {"clear all", &distinct, clear, clear, clear, EngineOk, "", 0, "", "", LevelMaster},
      {"new read", &distinct, set("x"), keep, keep, EngineOk, "", 7, "viewer", "x", LevelRead},
      {"all equal", &distinct, keep, set("r"), set("r"), EngineOk, "", 7, "", "r", LevelMaster},
      {"clear edit only", &distinct, keep, clear, keep, ErrBadArgument, higher, 7, "", "", 0},
      {"clear master only", &distinct, keep, keep, clear, ErrBadArgument, higher, 7, "", "", 0},
      {"new read without master", &distinct, set("x"), clear, clear, ErrBadArgument, higher, 7,
       "", "", 0},
      {"read set to master", &distinct, set("m"), keep, keep, ErrBadArgument, masterRead, 7, "",
       "", 0},
      {"master set to read", &distinct, keep, keep, set("r"), ErrBadArgument, masterRead, 7, "",
       "", 0},
      {"edit differs from kept equal pair", &same, keep, set("e"), keep, ErrBadArgument,
       masterRead, 7, "", "", 0},
      {"master differs from kept equal pair", &same, keep, keep, set("m"), EngineOk, "", 7, "",
       "s", LevelEdit},
      {"empty set", &distinct, keep, keep, set(""), ErrBadArgument, "", 7, "", "", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Path("case" + std::to_string(n++) + ".0zt");
    // Each case works on a fresh copy, so no change reaches a later case.
    fs::copy_file(*c.start, file);
    const std::string master = c.start == &same ? "s" : "m";
    const std::string rowsBefore = PasswordRows(file);
    ASSERT_EQ(Open(file, "masteruser", master).level, LevelMaster);

    // An arbitrary start value, to prove that a refusal leaves the variable untouched.
    int32_t attributes = 0x12345;
    const int32_t rc = PUTDATABASEATTRIBUTES("new note", "new info", c.read, c.edit, c.master,
                                             attributes, mainClient);
    EXPECT_EQ(rc, c.rc);
    if (rc == EngineOk) {
      EXPECT_EQ(Message(mainClient), "");
      EXPECT_EQ((attributes & AttrPasswords) != 0, c.passwordsSet != 0);
      // The pack and startup image flags may be on or off here, but no other bit may appear.
      EXPECT_EQ(attributes & ~(AttrPasswords | AttrNoPack | AttrStartupImage), 0);
    } else {
      if (!c.message.empty()) {
        EXPECT_EQ(Message(mainClient), c.message);
      }
      EXPECT_EQ(attributes, 0x12345) << "a refusal hands out nothing";
    }
    int32_t bits = -1;
    // The session keeps Master after a refusal and also after its own password was changed.
    EXPECT_EQ(GETDATABASEATTRIBUTES(bits, mainClient), EngineOk) << "the level is kept";
    EXPECT_EQ(bits, c.passwordsSet);

    // Closed first, so that the login below starts from the file and not from rights still held.
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    if (rc != EngineOk) {
      EXPECT_EQ(PasswordRows(file), rowsBefore) << "nothing changed";
      // The note was part of the refused call, so texts and passwords must be stored together or
      // not at all.
      EXPECT_EQ(RawDb(file).column("SELECT value FROM meta WHERE key = 'copyright'"),
                std::vector<std::string>{"note"});
    } else {
      const Opened o = Open(file, c.login, c.password);
      EXPECT_EQ(o.level, c.level) << c.login << "/" << c.password;
      EXPECT_EQ(o.copyright, "new note");
      EXPECT_EQ(o.info, "new info");
    }
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
}

TEST_F(DatabaseLogin, AttributesNeedMaster) {
  const fs::path file = Path("rights.0zt");
  ASSERT_EQ(Create(file, "r", "e", "m", "note"), EngineOk);
  // Covers Edit, Read and a failed login that merely holds the file; none of them may read or
  // change the attributes.
  for (auto [login, password] : {std::pair{"edituser", "e"}, {"viewer", "r"}, {"", "bad"}}) {
    ASSERT_GE(Open(file, login, password).level, LevelProtected);
    int32_t bits = -1, attributes = 5;
    EXPECT_EQ(GETDATABASEATTRIBUTES(bits, mainClient), ErrNotAllowed) << login;
    // The two calls differ on refusal: reading sets its output to 0, while writing leaves its own
    // at 5.
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(PUTDATABASEATTRIBUTES("changed", "", {PasswordChange::Clear, ""},
                                    {PasswordChange::Clear, ""}, {PasswordChange::Clear, ""},
                                    attributes, mainClient),
              ErrNotAllowed);
    EXPECT_EQ(attributes, 5);
    EXPECT_EQ(Message(mainClient), "Missing access rights\r\nMaster rights are required");
  }
  // Reaching Master with "m" is not proof enough, as a database without passwords grants it to
  // everyone. The old note and the bits 7 show that none of the refused clears took effect.
  const Opened o = Open(file, "", "m");
  EXPECT_EQ(o.level, LevelMaster);
  EXPECT_EQ(o.copyright, "note");
  int32_t bits = 0;
  EXPECT_EQ(GETDATABASEATTRIBUTES(bits, mainClient), EngineOk);
  EXPECT_EQ(bits, 7);
}

}  // namespace
