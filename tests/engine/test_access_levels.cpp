// Every call that writes or reveals protected data, at every level and on a
// template session: below its level it is refused with the reason and the
// file stays as it was.  A call added to the engine gets its row here.
#include <functional>

#include "engine/engine.h"
#include "test_records_fixture.h"

namespace {

// Every row of every table of the file, as text.
std::string Digest(const fs::path& file) {
  // The look goes through a connection of its own, so the digest holds what has been committed to
  // the file, not what a session still has pending.
  RawDb raw(file);
  std::string out;
  // SQLite's own tables and the virtual ones are left out; the ordinary tables in which a virtual
  // table keeps its data still count. Sorting by name keeps two digests comparable.
  for (const std::string& table :
       raw.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                  "AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name")) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT * FROM \"" + table + "\"";
    // A table that cannot be read puts its error into the text instead of ending the digest, so
    // the same error before and after a call compares as equal. The statement is null then and
    // needs no finalize.
    if (sqlite3_prepare_v2(raw.handle(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      out += table + ": " + sqlite3_errmsg(raw.handle());
      continue;
    }
    out += table + "\n";
    // There is no ORDER BY: the comparison relies on an untouched table being scanned in the same
    // order twice.
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Each value ends with a bar, and NULL adds nothing but the bar: the row 5, NULL, 'ab'
      // becomes "5||ab|".
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const void* p = sqlite3_column_blob(st, i);
        out.append(p ? static_cast<const char*>(p) : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(st);
  }
  return out;
}

class AccessLevels : public RecordsFixture {
 protected:
  // The base fixture leaves a database open, which is closed in favour of one with a password for
  // each level. Both definition tables are read at Master and later sent back unchanged by the
  // SETPROPERTYDEFINITIONS and PUTUSERDEFINITIONS rows, so that what those rows meet is the level
  // check and not a bad table.
  void SetUp() override {
    RecordsFixture::SetUp();
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    db = Path("guarded.0zt");
    ASSERT_EQ(Create(db, "r-pass", "e-pass", "m-pass"), EngineOk) << Message(mainClient);
    ASSERT_EQ(Open(db, "masteruser", "m-pass").level, zt1::session::LevelMaster);
    ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf)), 7) << Message(mainClient);
    ASSERT_EQ(GETPROPERTYDEFINITIONS(definitions, mainClient), EngineOk);
    ASSERT_EQ(GETUSERDEFINITIONS(users, mainClient), EngineOk);
    sdFile = SdFile("more.sdf", SmallSdf);
  }

  std::vector<PropertyDefinition> definitions;
  std::vector<UserDefinition> users;
  fs::path sdFile;
};

TEST_F(AccessLevels, EveryProtectedCallChecksTheSessionsLevel) {
  // `level` is the lowest level that may make the call. `writes` set to false exempts a call from
  // the refusal on a template session.
  struct Row {
    const char* call;
    int level;
    std::function<int32_t(int32_t)> make;
    int32_t refused = ErrNotAllowed;   // the call's own refusal value
    bool writes = true;
  };
  // The rows run in this order on one file, and at a sufficient level the calls are really made. A
  // row may therefore find records gone that an earlier one deleted, and a new row must not count
  // on the imported state.
  const std::vector<Row> rows = {
      {"FLUSHDATABASEZT", 3, [](int32_t s) { return FLUSHDATABASEZT(s); }, 0},
      {"PUTDATABASEATTRIBUTES", 4, [](int32_t s) {
         int32_t attributes = 0;
         return PUTDATABASEATTRIBUTES("c", "i", {}, {}, {}, attributes, s);
       }},
      {"REGISTERCOMPOUNDMANUAL", 3, [](int32_t s) {
         int32_t compound = 0, flags = 1;
         std::string answer;
         return REGISTERCOMPOUNDMANUAL(compound, 0, 0, 0, 0, "CN Probe\r\nMF H2O\r\n", answer, flags, 0, s);
       }, -3},
      {"REGISTERREFERENCEMANUAL", 3, [](int32_t s) {
         int32_t reference = 0, flags = 1;
         std::string answer;
         return REGISTERREFERENCEMANUAL(reference, "TI Probe\r\nPY 2001\r\n", answer, flags, 0, s);
       }, -3},
      {"REGISTERPROPERTYMANUAL", 3, [](int32_t s) {
         int32_t property = 0, flags = 1;
         std::string answer;
         return REGISTERPROPERTYMANUAL(property, 1, 0, "NMR.shift 1\r\n", answer, flags, 0, 0, 0, s);
       }, -3},
      {"DELETECOMPOUND", 4, [](int32_t s) { return DELETECOMPOUND(5, s); }},
      {"DELETEPROPERTY", 4, [](int32_t s) { return DELETEPROPERTY(1, s); }},
      {"DELETEREFERENCE", 4, [](int32_t s) { return DELETEREFERENCE(1, s); }},
      {"REDEFINEPROPERTY", 4, [](int32_t s) { return REDEFINEPROPERTY(2, 1, 0, "", "", 0, s); }},
      {"ANALYSESDF", 3, [&](int32_t s) {
         std::string report;
         int16_t percent = 0;
         return ANALYSESDF(sdFile, report, percent, s);
       }, ErrFailed},
      {"PUTIMPORTFIELDS", 3, [](int32_t s) { return PUTIMPORTFIELDS({{"CAS", -4}}, s); }},
      {"UPDATESDFFILE", 3, [&](int32_t s) {
         int32_t hits = 0;
         HitBitmap problems;
         return UPDATESDFFILE(sdFile, {}, 3, hits, problems, s);
       }},
      {"SETPROPERTYDEFINITIONS", 4, [&](int32_t s) { return SETPROPERTYDEFINITIONS(definitions, s); }},
      {"GETUSERDEFINITIONS", 4, [](int32_t s) {
         std::vector<UserDefinition> u;
         return GETUSERDEFINITIONS(u, s);
       }, ErrNotAllowed, false},
      {"PUTUSERDEFINITIONS", 4, [&](int32_t s) { return PUTUSERDEFINITIONS(users, s); }},
      {"GETMAXREGNUMS", 4, [](int32_t s) {
         int32_t c = 0, r = 0;
         return GETMAXREGNUMS(c, r, s);
       }, ErrNotAllowed, false},
      {"CREATECOMPREG", 4, [](int32_t s) { return CREATECOMPREG(100, s); }},
      {"CREATEREFSREG", 4, [](int32_t s) { return CREATEREFSREG(100, s); }},
      {"REMOVECOMPREG", 4, [](int32_t s) { return REMOVECOMPREG(s); }},
      {"REMOVEREFSREG", 4, [](int32_t s) { return REMOVEREFSREG(s); }},
      {"SORTCOMPS", 4, [](int32_t s) { return SORTCOMPS("-", s); }},
      {"SORTPROPS", 4, [](int32_t s) { return SORTPROPS("CPR-", s); }},
      {"SORTREFS", 4, [](int32_t s) { return SORTREFS("SYRCND-", s); }},
      {"REPORTCOMPLIST", 4, [&](int32_t s) { return REPORTCOMPLIST(Path("index.txt"), 2, 0, s); },
       ErrNotAllowed, false},
      {"REPORTPROPSINGLE", 4, [&](int32_t s) { return REPORTPROPSINGLE(Path("prop.txt"), 19, s); },
       ErrNotAllowed, false},
  };

  // One session per level, and a template session at Master.
  struct Level { int level; const char* login; const char* password; int16_t kind; int32_t session = 0; };
  // A wrong password still opens the file, at level 1. Kind 2 is the template session. The plain
  // Master session comes last, so a row that needs level 4 has had its refusals checked before the
  // call takes effect.
  std::vector<Level> levels = {{1, "viewer", "wrong", 0}, {2, "viewer", "r-pass", 0},
                               {3, "edituser", "e-pass", 0}, {4, "masteruser", "m-pass", 2},
                               {4, "masteruser", "m-pass", 0}};
  // Taken by reference, because the session number is kept in the list for the loops below.
  for (Level& l : levels) {
    l.session = GETSECONDARYUSERID(mainClient);
    ASSERT_EQ(Open(db, l.login, l.password, l.kind, l.session).level, l.level) << l.login;
  }
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);

  for (const Row& row : rows) {
    for (const Level& l : levels) {
      // PUTDATABASEATTRIBUTES on the template session has 4 >= 4, but kind 2 and a writing call
      // make it refused; GETMAXREGNUMS on the same session only reads and is allowed.
      const bool allowed = l.level >= row.level && (l.kind != 2 || !row.writes);
      // Taken anew for each call, since the allowed calls before it may have changed the file.
      const std::string before = Digest(db);
      const int32_t rc = row.make(l.session);
      const std::string message = Message(l.session);
      if (allowed) {
        // An allowed call may still fail for another reason, for instance a missing record, so
        // only the absence of the access message is checked.
        EXPECT_EQ(message.find("Missing access rights"), std::string::npos)
            << row.call << " at " << l.level << ": " << message;
        continue;
      }
      EXPECT_EQ(rc, row.refused) << row.call << " at " << l.level << " kind " << l.kind;
      // The refusal value differs from call to call, so it is the message that shows the access
      // rights to be the reason.
      EXPECT_NE(message.find("Missing access rights"), std::string::npos)
          << row.call << " at " << l.level << " kind " << l.kind << ": " << message;
      EXPECT_EQ(Digest(db), before) << row.call << " at " << l.level << " kind " << l.kind;
    }
  }
}

}  // namespace
