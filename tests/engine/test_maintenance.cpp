// Maintenance of a database file: the packed copy renumbers every record
// and link, the verification finds each fault put in behind the engine's
// back and writes nothing, the rebuild repairs the record-level faults, and
// a damaged file is never made worse.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/session/registry.h"
#include "engine/store/compound_register.h"
#include "engine/store/database.h"
#include "engine/store/maintenance.h"
#include "engine/store/sqlite.h"
#include "test_records_fixture.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t Digest(const fs::path& file) { return std::hash<std::string>{}(ReadBytes(file)); }

class Maintenance : public RecordsFixture {
 protected:
  void SetUp() override {
    RecordsFixture::SetUp();
    ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
    int32_t ref = 0, flags = 0;
    std::string answer;
    ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Doe, J.\r\nSO J. Pack\r\nPY 2001\r\n", answer, flags, 0,
                                      mainClient),
              -1)
        << answer;
  }
  std::string Verify(int32_t& found) {
    const fs::path report = Path("verify.txt");
    found = VERIFYDATASTRUCTURE(report, 0, mainClient);
    return ReadBytes(report);
  }
  std::string Rebuild(int32_t& repairs) {
    const fs::path report = Path("rebuild.txt");
    repairs = REBUILDDATASTRUCTURE(report, 0, mainClient);
    return ReadBytes(report);
  }
  void Reopen() { ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient); }
};

TEST_F(Maintenance, PackRenumbersEveryRecordAndLinkIntoANewFile) {
  ASSERT_EQ(DELETECOMPOUND(2, mainClient), EngineOk) << Message(mainClient);
  const std::vector<int32_t> before = Counts(mainClient);
  std::vector<std::string> names;
  for (int32_t i : {1, 3, 4, 5}) names.push_back(Compound(i).names);
  std::vector<std::pair<int32_t, std::string>> properties;   // (compound, text) of live ones
  for (int32_t i = 1; i <= before[2]; ++i) {
    const PropertyRead p = Property(i, 1);
    if (p.text != "(deleted)") properties.emplace_back(p.compound, p.text);
  }
  int32_t sourceId = 0;
  {
    Opened o = Open(db, "(default)", "");
    sourceId = o.databaseId;
  }
  ASSERT_EQ(FLUSHDATABASEZT(mainClient), 1);
  const size_t digest = Digest(db);
  const fs::path packed = Path("packed.0zt");
  // What a killed pack into the same target left goes with the next one.
  const std::vector<fs::path> leftovers = {Path(".packed.0zt.0badf00d.tmp"), Path(".packed.0zt.0badf00d.tmp-journal")};
  for (const fs::path& p : leftovers) {
    WriteBytes(p, "killed");
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  ASSERT_EQ(PACKDATABASEZT(packed, mainClient), -1) << Message(mainClient);
  EXPECT_EQ(Counts(mainClient), before);   // the open file stays as it was
  for (const fs::path& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;

  // Packing onto any open database, by another name too, is refused.
  const fs::path alias = Path("alias.0zt");
  fs::create_hard_link(db, alias);
  EXPECT_EQ(PACKDATABASEZT(alias, mainClient), ErrExists);

  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(Digest(db), digest);
  const Opened o = Open(packed, "(default)", "");
  ASSERT_EQ(o.level, zt1::session::LevelMaster) << o.message;
  EXPECT_NE(o.databaseId, sourceId);
  const std::vector<int32_t> after = Counts(mainClient);
  EXPECT_EQ(after[1], 4);
  EXPECT_EQ(after[2], static_cast<int32_t>(properties.size()));
  EXPECT_EQ(after[3], 1);
  for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(Compound(i).names, names[static_cast<size_t>(i - 1)]);
  const std::map<int32_t, int32_t> renumbered{{1, 1}, {3, 2}, {4, 3}, {5, 4}};
  for (int32_t i = 1; i <= after[2]; ++i) {
    const PropertyRead p = Property(i, 1);
    EXPECT_EQ(p.compound, renumbered.at(properties[static_cast<size_t>(i - 1)].first));
    EXPECT_EQ(p.text, properties[static_cast<size_t>(i - 1)].second);
  }
  int32_t hits = 0;
  HitBitmap bits;
  ASSERT_EQ(SEARCHCOMPBYNAME(hits, bits, "calcium", mainClient), EngineOk);
  EXPECT_EQ(hits, 1);
  EXPECT_TRUE(bitIsSet(bits, 2));
  EXPECT_EQ(VERIFYDATASTRUCTURE(Path("v.txt"), 0, mainClient), 0) << ReadBytes(Path("v.txt"));
}

TEST_F(Maintenance, VerifyFindsEachFaultAndRebuildRepairsIt) {
  int32_t found = -1;
  std::string report = Verify(found);
  ASSERT_EQ(found, 0) << report;
  EXPECT_TRUE(Contains(report, "No problems found")) << report;
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  const fs::path clean = Path("clean.0zt");
  fs::copy_file(db, clean);

  struct Case {
    const char* what;
    std::string sql;
    std::string finding;
  };
  const std::string trigger = [&] {
    RawDb raw(clean);
    return raw.column("SELECT sql FROM sqlite_master WHERE name = 'compound_name_ai'").at(0);
  }();
  // Choline with its N of four bonds uncharged, as a file written before
  // stored such a block.
  const std::string choline =
      "choline\n  test\n\n  7  6  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0\n    1.3000    0.7500    0.0000 N   0  0\n"
      "    1.3000    2.2500    0.0000 C   0  0\n    2.6000    0.0000    0.0000 C   0  0\n"
      "    0.0000    1.5000    0.0000 C   0  0\n    3.9000    0.7500    0.0000 C   0  0\n"
      "    5.2000    0.0000    0.0000 O   0  0\n"
      "  1  2  1  0\n  2  3  1  0\n  2  4  1  0\n  2  5  1  0\n  4  6  1  0\n  6  7  1  0\nM  END\n";
  // Blocks such a file stored with the facts of a neutral centre given a
  // hydrogen: ammonium drawn with its four H atoms (stored as NH3),
  // trimethylsulfonium (stored as C[SH](C)C).
  const std::string ammonium =
      "ammonium\n  test\n\n  5  4  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 N   0  0\n    1.0000    0.0000    0.0000 H   0  0\n"
      "   -1.0000    0.0000    0.0000 H   0  0\n    0.0000    1.0000    0.0000 H   0  0\n"
      "    0.0000   -1.0000    0.0000 H   0  0\n"
      "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\n  1  5  1  0\nM  END\n";
  const std::string sulfonium =
      "trimethylsulfonium\n  test\n\n  4  3  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 S   0  0\n    1.5000    0.0000    0.0000 C   0  0\n"
      "   -0.7500    1.3000    0.0000 C   0  0\n   -0.7500   -1.3000    0.0000 C   0  0\n"
      "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\nM  END\n";
  const std::vector<Case> cases = {
      {"fingerprint gone", "UPDATE structure SET fingerprint = NULL WHERE compound_id = 1",
       "Compound #1: stored fingerprint"},
      {"a block without the N+ it was taken as", "UPDATE structure SET molblock = '" + choline + "' WHERE compound_id = 2",
       "charges of the MOL block differ"},
      {"an ammonium drawn with its H atoms", "UPDATE structure SET molblock = '" + ammonium + "' WHERE compound_id = 2",
       "charges of the MOL block differ"},
      {"a sulfonium given a hydrogen", "UPDATE structure SET molblock = '" + sulfonium + "' WHERE compound_id = 2",
       "charges of the MOL block differ"},
      {"formula changed", "UPDATE compound SET formula = 'C9' WHERE id = 3", "Compound #3: stored formula"},
      {"element counts gone", "DELETE FROM compound_element WHERE compound_id = 5", "Compound #5: stored element counts"},
      {"compound deleted under its properties", "UPDATE compound SET deleted = 1 WHERE id = 1",
       "its compound #1 is missing or deleted"},
      {"entries removed", "DELETE FROM property_entry WHERE property_id = 1", "usage count"},
      {"name outside the index",
       "DROP TRIGGER compound_name_ai; INSERT INTO compound_name(compound_id, position, name, name_fold) "
       "VALUES (3, 7, 'Hidden', 'hidden'); " + trigger,
       "is missing from the name index"},
      {"reference outside the word index", "DELETE FROM reference_terms_fts WHERE rowid = 1",
       "Reference #1 is missing from the word index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(db);
    fs::copy_file(clean, db);
    {
      RawDb raw(db, true);
      raw.exec(c.sql);
    }
    const size_t digest = Digest(db);
    Reopen();
    report = Verify(found);
    EXPECT_GT(found, 0);
    EXPECT_TRUE(Contains(report, c.finding)) << report;
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    EXPECT_EQ(Digest(db), digest) << "the verification wrote";
    Reopen();
    int32_t repairs = 0;
    report = Rebuild(repairs);
    EXPECT_GT(repairs, 0) << report;
    report = Verify(found);
    EXPECT_EQ(found, 0) << report;
    // The rebuild never renumbers.
    EXPECT_EQ(Counts(mainClient)[1], 5);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
}

// Chains of one to twelve atoms, carbon with an oxygen at the end of every
// third, as an SD file of n records.
std::string ChainsSdf(int n) {
  std::string out;
  char line[96];
  for (int i = 0; i < n; ++i) {
    const int atoms = 1 + i % 12;
    out += "Chain " + std::to_string(i + 1) + "\n  test\n\n";
    std::snprintf(line, sizeof line, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", atoms, atoms - 1);
    out += line;
    for (int a = 0; a < atoms; ++a) {
      const char* element = a == atoms - 1 && i % 3 == 0 && atoms > 1 ? "O" : "C";
      std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", 1.3 * a,
                    a % 2 ? 0.75 : 0.0, 0.0, element);
      out += line;
    }
    for (int a = 1; a < atoms; ++a) {
      std::snprintf(line, sizeof line, "%3d%3d  1  0\n", a, a + 1);
      out += line;
    }
    out += "M  END\n$$$$\n";
  }
  return out;
}

// The compound numbers named by "Compound #n:" lines, in report order.
std::vector<int> NamedCompounds(const std::string& report) {
  std::vector<int> out;
  for (size_t at = report.find("Compound #"); at != std::string::npos; at = report.find("Compound #", at + 1))
    out.push_back(std::atoi(report.c_str() + at + 10));
  return out;
}

// The structures are worked out in stretches of compound numbers on several
// threads: faults at the edges of the stretches are each found once, in
// compound order, a tombstone is passed over, a stopped rebuild changes
// nothing and a whole one repairs every fault.  Changes the session has not
// committed yet are seen as well.
TEST_F(Maintenance, StructureFaultsInEveryStretchAreFoundInOrder) {
  ASSERT_EQ(Import(SdFile("chains.sdf", ChainsSdf(700)), 16), 700) << Message(mainClient);
  ASSERT_EQ(DELETECOMPOUND(300, mainClient), EngineOk) << Message(mainClient);
  int32_t found = -1;
  ASSERT_EQ((Verify(found), found), 0);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  const std::vector<int> faults = {6, 256, 257, 400, 512, 513, 705};
  {
    RawDb raw(db, true);
    raw.exec("UPDATE structure SET fingerprint = NULL WHERE compound_id IN (6, 256, 257, 300, 512, 513, 705)");
    raw.exec("UPDATE structure SET canonical_smiles = 'C' WHERE compound_id = 400");
  }
  Reopen();
  std::string report = Verify(found);
  EXPECT_EQ(found, static_cast<int32_t>(faults.size())) << report;
  EXPECT_EQ(NamedCompounds(report), faults) << report;

  zt1::store::Database& opened = *zt1::session::FindSession(mainClient)->database;
  {
    bool stopped = false;
    int ticks = 0;
    std::vector<std::string> lines;
    zt1::store::RebuildDatabase(
        opened, [&](const std::string& l) { lines.push_back(l); },
        [&](int64_t done, int64_t) { return done == 0 || ++ticks < 2; }, stopped);
    EXPECT_TRUE(stopped);
    EXPECT_EQ((Verify(found), found), static_cast<int32_t>(faults.size())) << "the stopped rebuild wrote";
  }
  {
    // Uncommitted changes of the session's own connection are checked too.
    zt1::store::Connection& c = opened.connection();
    c.exec("BEGIN");
    c.exec("UPDATE structure SET fingerprint = NULL WHERE compound_id = 600");
    std::vector<std::string> lines;
    bool stopped = false;
    const int64_t n = zt1::store::VerifyDatabase(
        opened, [&](const std::string& l) { lines.push_back(l); }, {}, stopped);
    c.exec("ROLLBACK");
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    EXPECT_EQ(n, static_cast<int64_t>(faults.size()) + 1) << all;
    EXPECT_TRUE(Contains(all, "Compound #600: stored fingerprint")) << all;
  }
  int32_t repairs = 0;
  report = Rebuild(repairs);
  EXPECT_EQ(NamedCompounds(report), faults) << report;
  EXPECT_EQ(repairs, static_cast<int32_t>(faults.size())) << report;
  EXPECT_EQ((Verify(found), found), 0);

  // Numbers far apart (a foreign file, large enough for the open to take
  // a number that far) are walked in wider stretches.
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  {
    RawDb raw(db, true);
    raw.exec("INSERT INTO meta(key, value) VALUES ('padding', zeroblob(2000000))");
    raw.exec("PRAGMA foreign_keys = ON; UPDATE compound SET id = 300000 WHERE id = 705; "
             "UPDATE structure SET fingerprint = NULL WHERE compound_id IN (704, 300000)");
  }
  Reopen();
  report = Verify(found);
  EXPECT_EQ(NamedCompounds(report), (std::vector<int>{704, 300000})) << report;
}

TEST_F(Maintenance, ADamagedFileIsReportedAndNeverChanged) {
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  const fs::path clean = Path("undamaged.0zt");
  fs::copy_file(db, clean);
  // An index page, and the page that holds the structures.
  for (const char* object : {"compound_name_fold", "structure"}) {
    SCOPED_TRACE(object);
    fs::remove(db);
    fs::copy_file(clean, db);
    int64_t page = 0, size = 0;
    {
      RawDb raw(db);
      page = raw.integer("SELECT rootpage FROM sqlite_master WHERE name = '" + std::string(object) + "'");
      size = raw.integer("PRAGMA page_size");
    }
    std::string bytes = ReadBytes(db);
    ASSERT_GT(static_cast<int64_t>(bytes.size()), page * size);
    for (int64_t i = (page - 1) * size + 8; i < page * size; ++i) bytes[static_cast<size_t>(i)] = '\x5A';
    WriteBytes(db, bytes);
    const size_t digest = Digest(db);
    const Opened o = Open(db, "(default)", "");
    ASSERT_EQ(o.level, zt1::session::LevelMaster) << o.message;
    {
      int32_t found = 0;
      const std::string report = Verify(found);
      EXPECT_GT(found, 0) << report;
      EXPECT_TRUE(Contains(report, "SQLite:")) << report;
      int32_t repairs = 0;
      const std::string rebuilt = Rebuild(repairs);
      EXPECT_EQ(repairs, ErrFormat);
      EXPECT_TRUE(Contains(rebuilt, "nothing was changed")) << rebuilt;
      EXPECT_EQ(CREATEINDEX(mainClient), ErrFormat);
      EXPECT_EQ(PACKDATABASEZT(Path("from-damaged.0zt"), mainClient), ErrFormat);
      EXPECT_FALSE(fs::exists(Path("from-damaged.0zt")));
      // The compounds' sort checks the file while it builds the sorted one.
      for (const auto& sort : {SORTCOMPS, SORTPROPS}) {
        EXPECT_EQ(sort("-", mainClient), ErrFormat);
        EXPECT_TRUE(Contains(Message(mainClient), "nothing was sorted")) << Message(mainClient);
      }
      for (const auto& e : fs::directory_iterator(db.parent_path()))
        EXPECT_NE(e.path().filename().string().rfind("." + db.filename().string() + ".", 0), 0u) << e.path();
      CLOSEDATABASEZT(mainClient);
    }
    EXPECT_EQ(Digest(db), digest);
  }
}

TEST_F(Maintenance, IndexRebuildsKeepTheSearchesWorking) {
  EXPECT_EQ(CREATEINDEX(mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(REMAKEREFSINDEX(mainClient), EngineOk) << Message(mainClient);
  int32_t hits = 0;
  HitBitmap bits;
  ASSERT_EQ(SEARCHCOMPBYNAME(hits, bits, "ethyl alc", mainClient), EngineOk);
  EXPECT_EQ(hits, 1);
  int32_t found = -1;
  EXPECT_EQ((Verify(found), found), 0);
  // Below Master the maintenance calls are refused and say so.
  const int32_t low = GETSECONDARYUSERID(mainClient);
  const fs::path locked = Path("locked.0zt");
  ASSERT_EQ(Create(locked, "r", "e", "m"), EngineOk);
  ASSERT_EQ(Open(locked, "edituser", "e", 0, low).level, zt1::session::LevelEdit);
  EXPECT_EQ(CREATEINDEX(low), ErrNotAllowed);
  EXPECT_EQ(VERIFYDATASTRUCTURE(Path("low.txt"), 0, low), ErrNotAllowed);
  EXPECT_TRUE(Contains(ReadBytes(Path("low.txt")), "Master rights are required"));
}

}  // namespace

#include <QImage>


namespace {

TEST_F(Maintenance, StartupImageStoredAsPngWithinItsLimits) {
  const fs::path wide = Path("wide.png"), small = Path("small.bmp");
  ASSERT_TRUE(QImage(4097, 4, QImage::Format_RGB32).save(QString::fromStdString(wide.string())));
  QImage picture(30, 10, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(QString::fromStdString(small.string())));
  std::string message;
  EXPECT_EQ(MAKESPLASH(wide, message, mainClient), ErrTooLarge);
  EXPECT_TRUE(Contains(message, "4096 x 4096")) << message;
  QImage back;
  EXPECT_EQ(SHOWSPLASH(1, back, mainClient), ErrNotFound);
  ASSERT_EQ(MAKESPLASH(small, message, mainClient), EngineOk) << message;
  ASSERT_EQ(SHOWSPLASH(1, back, mainClient), EngineOk);
  EXPECT_EQ(back.size(), picture.size());
  EXPECT_EQ(back.pixelColor(5, 5), QColor(Qt::blue));
  EXPECT_EQ(REMOVESPLASH(mainClient), EngineOk);
  EXPECT_EQ(REMOVESPLASH(mainClient), EngineOk);
  EXPECT_EQ(SHOWSPLASH(1, back, mainClient), ErrNotFound);
}

// A database removed while it is open, or another file put under its name:
// a write, the flush and the close say so instead of success, the write
// changing nothing in the open file; what was committed before stays
// readable, and a pack keeps every record of it.  The close takes the log it wrote with it and
// never touches the file that took the name: that one opens afterwards,
// sound, with its own records.
TEST_F(Maintenance, AFileRemovedWhileOpenIsToldAtTheWriteTheFlushAndTheClose) {
  enum Move { Removed, RenamedOver, RenamedOverThenWritten };
  const struct {
    const char* name;
    Move move;
  } cases[] = {{"removed", Removed}, {"renamed-over", RenamedOver}, {"renamed-over-written", RenamedOverThenWritten}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    const fs::path file = Path(std::string(c.name) + ".0zt");
    const fs::path kept = Path(std::string("kept-") + c.name + ".0zt");
    const fs::path log(file.native() + "-wal"), index(file.native() + "-shm");
    ASSERT_EQ(PACKDATABASEZT(file, mainClient), -1) << Message(mainClient);
    ASSERT_EQ(Open(file, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
    // The file that takes the name: a database of its own, closed.
    const fs::path stranger = Path(std::string("stranger-") + c.name + ".0zt");
    fs::copy_file(db, stranger);
    const int64_t strangerReferences = RawDb(stranger).integer("SELECT count(*) FROM reference");
    // Written before the move: its pages are in the log, not yet in the file.
    int32_t ref = 0, flags = 0;
    std::string answer;
    ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Early, E.\r\nSO J. Log\r\nPY 2001\r\n", answer, flags, 0, mainClient),
              -1)
        << answer;
    ASSERT_GT(fs::file_size(log), 0u);
    const std::vector<int32_t> before = Counts(mainClient);
    const std::string strangerBytes = ReadBytes(stranger);
    if (c.move == Removed)
      fs::remove(file);
    else
      fs::rename(stranger, file);
    auto told = [&](const char* what) {
      const std::string m = Message(mainClient);
      EXPECT_TRUE(Contains(m, "The database file " + file.string() + " was removed while it was open")) << what << ": " << m;
      return m;
    };
    if (c.move != RenamedOver) {
      ref = 0;
      EXPECT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Late, A.\r\nSO J. Gone\r\nPY 2002\r\n", answer, flags, 0, mainClient),
                zt1::store::RegisterRefused);
      EXPECT_EQ(answer, told("the write"));
      EXPECT_TRUE(Contains(answer, "keep them with a pack or an export to a new name"));
      EXPECT_EQ(DELETECOMPOUND(1, mainClient), ErrFileRemoved);
      told("the delete");
      EXPECT_EQ(FLUSHDATABASEZT(mainClient), 0);
      told("the flush");
      // What was committed before stays readable and goes into the pack;
      // nothing of the refused write is there.
      EXPECT_EQ(Counts(mainClient), before);
      ASSERT_EQ(PACKDATABASEZT(kept, mainClient), -1) << Message(mainClient);
    }
    EXPECT_EQ(CLOSEDATABASEZT(mainClient), ErrFileRemoved);
    told("the close");
    if (c.move == Removed) {
      EXPECT_FALSE(fs::exists(file));
      EXPECT_FALSE(fs::exists(log));
      EXPECT_FALSE(fs::exists(index));
    } else {
      // Whatever has the name now is the stranger, whole: untouched, sound
      // and with its own records when opened.
      EXPECT_EQ(ReadBytes(file), strangerBytes);
      {
        RawDb raw(file);
        EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(raw.integer("SELECT count(*) FROM reference"), strangerReferences);
      }
      ASSERT_EQ(Open(file, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
      EXPECT_EQ(Counts(mainClient)[3], strangerReferences);
      EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk) << Message(mainClient);
    }
    if (c.move != RenamedOver) {
      ASSERT_EQ(Open(kept, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
      const std::vector<int32_t> after = Counts(mainClient);
      EXPECT_EQ(after, before) << "the refused reference and delete";
      EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    }
  }
}

// The folder of an open database moved or renamed, or the file renamed in
// its folder: each is told as what happened, with the name the file has
// now.  Moved with its folder, the file keeps its log and everything
// saved: the close says where it is, and it opens there with every record.
TEST_F(Maintenance, AFolderOrFileMovedWhileOpenIsToldWithItsNewName) {
  const fs::path folder = Path("team"), moved = Path("team-moved");
  const struct {
    const char* name;
    fs::path from, to;   // the database's name before and after
    fs::path renamed, as;   // what is renamed
    std::string write, close;
  } cases[] = {
      {"the folder renamed", folder / "kept.0zt", moved / "kept.0zt", folder, moved,
       "The folder of the database file " + (folder / "kept.0zt").string() + " was moved or renamed while it was "
       "open: the database is now " + (moved / "kept.0zt").string() + ", with everything saved into it.",
       "The database file " + (folder / "kept.0zt").string() + " was moved while it was open: it is now " +
           (moved / "kept.0zt").string() + ", with everything saved into it. Open it there."},
      {"the file renamed", folder / "kept.0zt", folder / "renamed.0zt", folder / "kept.0zt", folder / "renamed.0zt",
       "The database file " + (folder / "kept.0zt").string() + " was renamed or moved to " +
           (folder / "renamed.0zt").string() + " while it was open, and its log stayed behind under the old name",
       "its records went with the close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    fs::remove_all(folder);
    fs::remove_all(moved);
    fs::create_directories(folder);
    ASSERT_EQ(PACKDATABASEZT(c.from, mainClient), -1) << Message(mainClient);
    ASSERT_EQ(Open(c.from, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
    int32_t ref = 0, flags = 0;
    std::string answer;
    ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Moved, M.\r\nSO J. Folder\r\nPY 2001\r\n", answer, flags, 0, mainClient),
              zt1::store::RegisterSaved)
        << answer;
    const std::vector<int32_t> saved = Counts(mainClient);
    fs::rename(c.renamed, c.as);
    ref = 0;
    EXPECT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Late, L.\r\nSO J. Folder\r\nPY 2002\r\n", answer, flags, 0, mainClient),
              zt1::store::RegisterRefused);
    EXPECT_EQ(answer.rfind(c.write, 0), 0u) << answer;
    EXPECT_EQ(CLOSEDATABASEZT(mainClient), ErrFileRemoved);
    EXPECT_TRUE(Contains(Message(mainClient), c.close)) << Message(mainClient);
    if (c.to.parent_path() == moved) {
      ASSERT_EQ(Open(c.to, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
      EXPECT_EQ(Counts(mainClient), saved);
      EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    }
  }
}

}  // namespace
