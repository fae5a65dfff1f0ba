// Maintenance of a database file: the packed copy renumbers every record
// and link, the verification finds each fault put in behind the engine's
// back and writes nothing, the rebuild repairs the record-level faults, and
// a damaged file is never made worse.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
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
  ASSERT_EQ(PACKDATABASEZT(packed, mainClient), -1) << Message(mainClient);
  EXPECT_EQ(Counts(mainClient), before);   // the open file stays as it was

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
  const std::vector<Case> cases = {
      {"fingerprint gone", "UPDATE structure SET fingerprint = NULL WHERE compound_id = 1",
       "Compound #1: stored fingerprint"},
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

TEST_F(Maintenance, ADamagedFileIsReportedAndNeverChanged) {
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  int64_t page = 0, size = 0;
  {
    RawDb raw(db);
    page = raw.integer("SELECT rootpage FROM sqlite_master WHERE name = 'compound_name_fold'");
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
    CLOSEDATABASEZT(mainClient);
  }
  EXPECT_EQ(Digest(db), digest);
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

}  // namespace
