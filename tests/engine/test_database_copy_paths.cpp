// The database import moves rows either record by record or inside SQLite
// with the source attached; both must write the same file, and a Stop on
// either leaves whole records and every index in step.

#include <chrono>
#include <cstdlib>
#include <tuple>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/exchange/database_copy.h"
#include "engine/session/long_call.h"
#include "reporting_child.h"
#include "test_records_fixture.h"

namespace {

using zt1::exchange::CopyPath;
using zt1::exchange::SetCopyPathForTesting;

// Every row of every table that is not a full-text index's own storage,
// in key order, one line per row.  The full-text indexes are compared by
// what they hold and by their own check.
std::vector<std::string> Dump(const fs::path& file) {
  RawDb raw(file);
  std::vector<std::string> out;
  const std::vector<std::string> tables = raw.column(
      "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE '%fts%' "
      "AND name NOT LIKE 'sqlite_%' ORDER BY name");
  for (const std::string& t : tables) {
    const std::vector<std::string> columns = raw.column("SELECT name FROM pragma_table_info('" + t + "')");
    std::string list;
    for (const std::string& c : columns) list += (list.empty() ? "" : " || '|' || ") + std::string("quote(") + c + ")";
    std::vector<std::string> lines = raw.column("SELECT " + list + " FROM " + t + " ORDER BY 1");
    for (std::string& l : lines) out.push_back(t + ": " + l);
  }
  for (const char* sql : {"SELECT rowid || ' ' || terms FROM reference_terms_fts ORDER BY rowid",
                          "SELECT rowid FROM compound_name_fts WHERE compound_name_fts MATCH 'tha' ORDER BY rowid",
                          "SELECT rowid FROM property_text_fts WHERE property_text_fts MATCH 'liq' ORDER BY rowid"})
    for (const std::string& l : raw.column(sql)) out.push_back(std::string(sql).substr(7, 12) + l);
  return out;
}

class CopyPaths : public RecordsFixture {
 protected:
  void TearDown() override {
    SetCopyPathForTesting(CopyPath::Auto);
    zt1::session::SetLongCallClockForTests({});
    RecordsFixture::TearDown();
  }

  // A source with what the copy must carry or mend: references with
  // authors, keywords and a registry number the target has already,
  // synonyms, tombstones, mixture links forward, backward and to a deleted
  // compound, links to a compound and a reference, a citation of a deleted
  // reference, a date and, when asked, a value list.
  void MakeSource(bool valueList = true) {
    ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
    ASSERT_GT(Import(NciSample), 0) << Message(mainClient);
    for (const char* text : {"AU Doe, J.\r\nAU Roe, R.\r\nKW copy\r\nKW paths\r\nSO J. Copy\r\nPY 2001\r\n",
                             "AU Poe, E.\r\nSO J. Gone\r\nPY 1999\r\n", "AU Loe, L.\r\nSO J. Kept\r\nPY 2010\r\n"}) {
      int32_t ref = 0, flags = 0;
      std::string answer;
      ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, text, answer, flags, 0, mainClient), -1) << answer;
    }
    ASSERT_EQ(DELETEREFERENCE(2, mainClient), EngineOk) << Message(mainClient);
    ASSERT_EQ(DELETECOMPOUND(4, mainClient), EngineOk) << Message(mainClient);
    ASSERT_EQ(DELETECOMPOUND(40, mainClient), EngineOk) << Message(mainClient);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    RawDb raw(db, true);
    raw.exec("UPDATE reference SET registry_no = 77 WHERE id = 3");
    raw.exec("UPDATE compound SET mixture_of = 5 WHERE id = 3");
    raw.exec("UPDATE compound SET mixture_of = 1 WHERE id = 30");
    raw.exec("UPDATE compound SET mixture_of = 40 WHERE id = 31");
    raw.exec("UPDATE property SET binary_kind = 4, binary_value = 3 WHERE id = 10");
    raw.exec("UPDATE property SET binary_kind = 5, binary_value = 1 WHERE id = 11");
    raw.exec("UPDATE property SET binary_kind = 4, binary_value = 4 WHERE id = 12");
    raw.exec("UPDATE property SET reference_id = 1 WHERE id = 13");
    raw.exec("UPDATE property SET reference_id = 2 WHERE id = 14");
    raw.exec("UPDATE property SET deleted = 1 WHERE id = 15");
    raw.exec("UPDATE property_entry SET date_low = 20010203, date_high = NULL "
             "WHERE entry_id = (SELECT min(entry_id) FROM property_entry WHERE property_id = 20)");
    if (valueList)
      raw.exec("INSERT INTO property_number(entry_id, position, definition_id, num_low, num_high) "
               "SELECT entry_id, p, definition_id, p * 1.5, p * 2.5 FROM property_entry, "
               "(SELECT 0 AS p UNION SELECT 1) WHERE property_id = 21");
  }

  // A source whose records all keep their numbers in an empty database:
  // no tombstones, every link to a record that is there; with references,
  // authors, keywords, links both ways, a date without its upper end and a
  // value list.
  void MakeCleanSource() {
    ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
    ASSERT_GT(Import(NciSample), 0) << Message(mainClient);
    for (const char* text : {"AU Doe, J.\r\nAU Roe, R.\r\nKW copy\r\nKW whole\r\nSO J. Copy\r\nPY 2001\r\n",
                             "AU Loe, L.\r\nSO J. Kept\r\nPY 2010\r\n"}) {
      int32_t ref = 0, flags = 0;
      std::string answer;
      ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, text, answer, flags, 0, mainClient), -1) << answer;
    }
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    RawDb raw(db, true);
    raw.exec("UPDATE compound SET mixture_of = 5 WHERE id = 3");
    raw.exec("UPDATE compound SET mixture_of = 1 WHERE id = 30");
    raw.exec("UPDATE property SET binary_kind = 4, binary_value = 3 WHERE id = 10");
    raw.exec("UPDATE property SET binary_kind = 5, binary_value = 2 WHERE id = 11");
    raw.exec("UPDATE property SET reference_id = 1 WHERE id = 13");
    raw.exec("UPDATE property_entry SET date_low = 20010203, date_high = NULL "
             "WHERE entry_id = (SELECT min(entry_id) FROM property_entry WHERE property_id = 20)");
    raw.exec("INSERT INTO property_number(entry_id, position, definition_id, num_low, num_high) "
             "SELECT entry_id, p, definition_id, p * 1.5, p * 2.5 FROM property_entry, "
             "(SELECT 0 AS p UNION SELECT 1) WHERE property_id = 21");
  }

  static std::string JournalMode(const fs::path& file) { return RawDb(file).column("PRAGMA journal_mode").at(0); }

  // A target holding a compound and a reference whose registry numbers the
  // source uses too.
  void MakeTarget(const fs::path& file) {
    ASSERT_EQ(Create(file), EngineOk);
    ASSERT_EQ(Open(file, "(default)", "").level, zt1::session::LevelMaster);
    ASSERT_EQ(Import(SdFile("clash.sdf", "Water\n  test\n\n"
                                         "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                                         "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                         "M  END\n>  <REGNO>\n4711\n\n$$$$\n")),
              1);
    int32_t ref = 0, flags = 0;
    std::string answer;
    ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Noe, N.\r\nSO J. Here\r\nPY 2000\r\n", answer, flags, 0, mainClient),
              -1) << answer;
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    RawDb(file, true).exec("UPDATE reference SET registry_no = 77");
  }

  // Imports the source into the target; the report.
  std::string CopyInto(const fs::path& target, const std::string& reportName, int32_t& rc) {
    EXPECT_EQ(Open(target, "(default)", "").level, zt1::session::LevelMaster);
    const int32_t src = GETSECONDARYUSERID(mainClient);
    EXPECT_EQ(Open(db, "(default)", "", zt1::session::OpenImport, src).level, zt1::session::LevelMaster);
    const fs::path report = Path(reportName);
    rc = UPDATE0ZTFILE(report, 0, src, mainClient);
    EXPECT_EQ(CLOSEDATABASEZT(src), EngineOk);
    EXPECT_EQ(RELEASESECONDARYUSER(src, mainClient), EngineOk);
    return ReadBytes(report);
  }

  // As CopyInto, with every step giving the window its turn and the turn
  // stopAt pressing Stop; the number of turns.
  std::string CopyStoppedAt(const fs::path& target, const std::string& reportName, int stopAt, int32_t& rc,
                            int& turns) {
    auto now = std::chrono::steady_clock::time_point{};
    zt1::session::SetLongCallClockForTests([&] { return now += std::chrono::milliseconds(60); });
    ProgressTarget t;
    t.pump = [&] {
      if (++turns == stopAt) CANCELSEARCH(mainClient);
    };
    EXPECT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
    const std::string report = CopyInto(target, reportName, rc);
    CANCELSEARCHADDRESS({}, mainClient);
    zt1::session::SetLongCallClockForTests({});
    return report;
  }

  // Verification of a closed target finds nothing.
  void ExpectSound(const fs::path& target) {
    {
      RawDb raw(target);
      EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
      EXPECT_TRUE(raw.column("PRAGMA foreign_key_check").empty());
    }
    RawDb(target, true).exec("INSERT INTO compound_name_fts(compound_name_fts) VALUES ('integrity-check');"
                             "INSERT INTO property_text_fts(property_text_fts) VALUES ('integrity-check');"
                             "INSERT INTO reference_terms_fts(reference_terms_fts) VALUES ('integrity-check')");
    ASSERT_EQ(Open(target, "(default)", "").level, zt1::session::LevelMaster);
    const fs::path v = Path("verify-" + target.filename().string() + ".txt");
    EXPECT_EQ(VERIFYDATASTRUCTURE(v, 0, mainClient), 0) << ReadBytes(v);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
};

// With value lists the entries' new numbers are mapped before they are
// written, without them they are numbered as they are written.
class CopyPathsByValueLists : public CopyPaths, public ::testing::WithParamInterface<bool> {};

TEST_P(CopyPathsByValueLists, BothPathsWriteTheSameFileAndReport) {
  MakeSource(GetParam());
  const fs::path rows = Path("rows.0zt"), insql = Path("insql.0zt");
  MakeTarget(rows);
  fs::copy_file(rows, insql);
  std::vector<std::string> reports;
  std::vector<int32_t> added;
  // Small chunks, so that the moves cross chunk borders and links point
  // both ways across them.
  for (const auto& [file, path, chunk] : std::vector<std::tuple<fs::path, CopyPath, int64_t>>{
           {rows, CopyPath::Rows, 0}, {insql, CopyPath::InSql, 7}}) {
    SetCopyPathForTesting(path, chunk);
    int32_t rc = 0;
    reports.push_back(CopyInto(file, file.stem().string() + ".txt", rc));
    added.push_back(rc);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
  EXPECT_GT(added[0], 200) << reports[0];
  EXPECT_EQ(added[1], added[0]) << reports[1];
  EXPECT_EQ(reports[1], reports[0]);
  for (const char* line : {"registry number 4711 is taken", "registry number 77 is taken",
                           "mixture partner #40", "its reference is not a live reference",
                           "its link to compound #4 names no live record"})
    EXPECT_NE(reports[0].find(line), std::string::npos) << line << "\n" << reports[0];
  const std::vector<std::string> a = Dump(rows), b = Dump(insql);
  EXPECT_GT(a.size(), 1000u);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[i], a[i]) << "line " << i;
  ExpectSound(insql);
}

INSTANTIATE_TEST_SUITE_P(ValueLists, CopyPathsByValueLists, ::testing::Bool());

// An export of a selection goes through the filter: the same file too.
TEST_F(CopyPaths, AnExportedSelectionIsTheSameOnBothPaths) {
  MakeSource();
  ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster);
  ExportSelection sel;
  sel.explicitCompounds = {31, 1, 3, 5, 30};
  for (int32_t n = 100; n <= 150; ++n) sel.explicitCompounds.push_back(n);
  // Two copies of one new file, so that they differ only by what the
  // export writes.
  const std::vector<fs::path> files{Path("rows.0zt"), Path("insql.0zt")};
  ASSERT_EQ(Create(files[0]), EngineOk);
  fs::copy_file(files[0], files[1]);
  std::vector<int32_t> written;
  for (const auto& [file, path] : std::vector<std::pair<fs::path, CopyPath>>{{files[0], CopyPath::Rows},
                                                                           {files[1], CopyPath::InSql}}) {
    SetCopyPathForTesting(path, 7);
    const int32_t target = GETSECONDARYUSERID(mainClient);
    ASSERT_EQ(Open(file, "(default)", "", 4, target).level, zt1::session::LevelMaster);
    written.push_back(EXPORT0ZT(sel, target, mainClient));
    ASSERT_EQ(CLOSEDATABASEZT(target), EngineOk);
    ASSERT_EQ(RELEASESECONDARYUSER(target, mainClient), EngineOk);
  }
  EXPECT_GT(written[0], 56) << Message(mainClient);
  EXPECT_EQ(written[1], written[0]);
  const std::vector<std::string> a = Dump(files[0]), b = Dump(files[1]);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[i], a[i]) << "line " << i;
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  ExpectSound(files[1]);
}

TEST_F(CopyPaths, StopKeepsWholeRecordsOnEitherPath) {
  MakeSource();
  // Record by record each record is a step, inside SQLite each chunk of 5.
  for (const auto& [name, path, stopAt] : std::vector<std::tuple<std::string, CopyPath, int>>{
           {"rows", CopyPath::Rows, 40}, {"insql", CopyPath::InSql, 8}}) {
    const fs::path target = Path(name + ".0zt");
    MakeTarget(target);
    SetCopyPathForTesting(path, 5);
    int32_t rc = 0;
    int turns = 0;
    const std::string report = CopyStoppedAt(target, name + ".txt", stopAt, rc, turns);
    const std::vector<int32_t> counts = Counts(mainClient);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    EXPECT_GT(rc, 0) << name << report;
    EXPECT_NE(report.find("Stopped while copying the compounds"), std::string::npos) << name << report;
    // The target's compound, the references and the copied compounds.
    EXPECT_EQ(counts[1] + counts[2] + counts[3], 2 + rc) << name;
    EXPECT_LT(counts[1], 100) << name;
    // Each copied compound came with its names, elements and structure.
    for (const char* table : {"compound_name", "compound_element", "structure"}) {
      const std::string first = "(SELECT id FROM compound WHERE deleted = 0 ORDER BY id LIMIT " +
                                std::to_string(counts[1] - 1) + ")";
      const int64_t expected =
          RawDb(db).integer(std::string("SELECT count(*) FROM ") + table + " WHERE compound_id IN " + first);
      EXPECT_EQ(RawDb(target).integer(std::string("SELECT count(*) FROM ") + table + " WHERE compound_id > 1"),
                expected) << name << " " << table;
    }
    ExpectSound(target);
  }
}

// Into an empty database the tables go whole when every record keeps its
// number, and the file is the one the copy record by record writes; else
// the copy goes the other ways, with the same result.
TEST_F(CopyPaths, WholeTablesGiveTheFileOfTheCopyRecordByRecord) {
  MakeCleanSource();
  const fs::path clean = Path("clean.0zt"), empty = Path("empty.0zt"), full = Path("full.0zt");
  fs::copy_file(db, clean);
  ASSERT_EQ(Create(empty), EngineOk);
  MakeTarget(full);
  struct Case {
    const char* name;
    const char* change;   // of the source, before the copy
    bool targetHasRecords, whole;
  };
  for (const Case& c : std::vector<Case>{{"clean", nullptr, false, true},
                                         {"records in the target", nullptr, true, false},
                                         {"tombstone", "UPDATE compound SET deleted = 1 WHERE id = 7", false, false},
                                         {"link to nothing", "UPDATE property SET binary_kind = 4, "
                                                             "binary_value = 9999 WHERE id = 12", false, false},
                                         {"number gap", "UPDATE property SET id = 99999 WHERE id = "
                                                        "(SELECT max(id) FROM property)", false, false}}) {
    SCOPED_TRACE(c.name);
    fs::copy_file(clean, db, fs::copy_options::overwrite_existing);
    if (c.change) RawDb(db, true).exec(c.change);
    std::vector<std::string> reports;
    std::vector<int32_t> added;
    std::vector<fs::path> files;
    for (const CopyPath path : {CopyPath::Rows, CopyPath::Whole}) {
      const fs::path file = Path(std::string(path == CopyPath::Rows ? "rows" : "whole") + ".0zt");
      fs::remove(file);
      fs::copy_file(c.targetHasRecords ? full : empty, file);
      SetCopyPathForTesting(path);
      int32_t rc = 0;
      reports.push_back(CopyInto(file, "report.txt", rc));
      fs::remove(Path("report.txt"));
      added.push_back(rc);
      ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
      files.push_back(file);
    }
    EXPECT_EQ(zt1::exchange::CopiedWholeForTesting(), c.whole);
    EXPECT_GT(added[0], 200) << reports[0];
    EXPECT_EQ(added[1], added[0]) << reports[1];
    EXPECT_EQ(reports[1], reports[0]);
    const std::vector<std::string> a = Dump(files[0]), b = Dump(files[1]);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[i], a[i]) << "line " << i;
    EXPECT_EQ(JournalMode(files[1]), "wal");
    ExpectSound(files[1]);
  }
}

// A Stop during a copy of whole tables keeps nothing: the target stays
// empty, sound and in its journal mode.
TEST_F(CopyPaths, StopDuringAWholeCopyKeepsTheEmptyDatabase) {
  MakeCleanSource();
  for (const int stopAt : {1, 6}) {
    const fs::path target = Path("whole.0zt");
    fs::remove(target);
    ASSERT_EQ(Create(target), EngineOk);
    SetCopyPathForTesting(CopyPath::Whole, 1);
    int32_t rc = -1;
    int turns = 0;
    const std::string report = CopyStoppedAt(target, "stop.txt", stopAt, rc, turns);
    const std::vector<int32_t> counts = Counts(mainClient);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    EXPECT_FALSE(zt1::exchange::CopiedWholeForTesting());
    EXPECT_GE(turns, stopAt);
    EXPECT_EQ(rc, 0) << report;
    EXPECT_NE(report.find("Stopped while copying the"), std::string::npos) << report;
    EXPECT_EQ(counts[1] + counts[2] + counts[3], 0);
    EXPECT_EQ(JournalMode(target), "wal");
    ExpectSound(target);
    fs::remove(Path("stop.txt"));
  }
}

// A source found damaged while it is read ends the import with that
// reason; the target keeps what was committed and takes writes afterwards,
// whichever path met the damage.
TEST_F(CopyPaths, ADamagedSourceLeavesTheTargetWritable) {
  MakeSource();
  int64_t page = 0, size = 0;
  {
    RawDb raw(db);
    page = raw.integer("SELECT rootpage FROM sqlite_schema WHERE name = 'structure'");
    size = raw.integer("PRAGMA page_size");
  }
  std::string bytes = ReadBytes(db);
  ASSERT_GT(static_cast<int64_t>(bytes.size()), page * size);
  for (int64_t i = (page - 1) * size + 8; i < page * size; ++i) bytes[static_cast<size_t>(i)] = '\x5A';
  WriteBytes(db, bytes);
  for (const auto& [name, path] : std::vector<std::pair<std::string, CopyPath>>{{"rows", CopyPath::Rows},
                                                                              {"insql", CopyPath::InSql}}) {
    const fs::path target = Path(name + ".0zt");
    MakeTarget(target);
    SetCopyPathForTesting(path, 7);
    int32_t rc = 0;
    CopyInto(target, name + ".txt", rc);
    EXPECT_LT(rc, 0) << name;
    EXPECT_NE(Message(mainClient).find("damaged"), std::string::npos) << name << " " << Message(mainClient);
    EXPECT_EQ(Import(SdFile("after.sdf", "Water\n  test\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n")),
              1)
        << name << " " << Message(mainClient);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    ExpectSound(target);
  }
}

// A damaged source is never copied whole, wherever the damage is; the
// target takes writes afterwards and is sound.
TEST_F(CopyPaths, ADamagedSourceIsNeverCopiedWhole) {
  MakeCleanSource();
  const fs::path clean = Path("clean.0zt");
  fs::copy_file(db, clean);
  for (const char* where : {"root", "middle"}) {
    SCOPED_TRACE(where);
    fs::copy_file(clean, db, fs::copy_options::overwrite_existing);
    int64_t page = 0, size = 0;
    {
      RawDb raw(db);
      page = raw.integer(std::string(where) == "root"
                             ? "SELECT rootpage FROM sqlite_schema WHERE name = 'structure'"
                             : "SELECT pageno FROM dbstat WHERE name = 'structure' AND pagetype = 'leaf' "
                               "ORDER BY pageno LIMIT 1 OFFSET (SELECT count(*) / 2 FROM dbstat "
                               "WHERE name = 'structure' AND pagetype = 'leaf')");
      size = raw.integer("PRAGMA page_size");
    }
    std::string bytes = ReadBytes(db);
    for (int64_t i = (page - 1) * size + 8; i < page * size; ++i) bytes[static_cast<size_t>(i)] = '\x5A';
    WriteBytes(db, bytes);
    const fs::path target = Path("whole.0zt");
    fs::remove(target);
    ASSERT_EQ(Create(target), EngineOk);
    SetCopyPathForTesting(CopyPath::Whole);
    int32_t rc = 0;
    const std::string report = CopyInto(target, "damaged.txt", rc);
    fs::remove(Path("damaged.txt"));
    EXPECT_FALSE(zt1::exchange::CopiedWholeForTesting());
    // A damaged root is met by every path; a damaged leaf by the check of
    // the whole file, which the report names before the records that can
    // be read.
    if (std::string(where) == "root") {
      EXPECT_LT(rc, 0);
      EXPECT_NE(Message(mainClient).find("damaged"), std::string::npos) << Message(mainClient);
    } else {
      EXPECT_NE(report.find("The file is damaged"), std::string::npos) << report;
    }
    EXPECT_EQ(Import(SdFile("after.sdf", "Water\n  test\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n")),
              1) << Message(mainClient);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    EXPECT_EQ(JournalMode(target), "wal");
    ExpectSound(target);
  }
}

constexpr const char* KillSource = "ZT_TEST_COPY_KILL_SOURCE";
constexpr const char* KillTarget = "ZT_TEST_COPY_KILL_TARGET";
constexpr const char* KillWhole = "ZT_TEST_COPY_KILL_WHOLE";

// The child: copies the source inside SQLite in small transactions and
// reports, at each turn of the window, how many compounds the target holds
// committed (read on a connection of its own, which sees no uncommitted
// row); after each report it waits until it is let go on or killed.
TEST(CopyKilledChild, CopiesAndReportsCommits) {
  const char* source = std::getenv(KillSource);
  const char* target = std::getenv(KillTarget);
  if (!source || !target) GTEST_SKIP() << "run by CopyPaths.KilledCopy only";
  int32_t version = 0, client = 0;
  ASSERT_EQ(CONNECTCLIENT(100, version, 0, client), EngineOk);
  std::string c, i;
  int32_t id = 0, attributes = 0;
  ASSERT_EQ(OPENDATABASEZT(target, c, i, "", "", 0, id, attributes, client), 4);
  const int32_t src = GETSECONDARYUSERID(client);
  ASSERT_EQ(OPENDATABASEZT(source, c, i, "", "", zt1::session::OpenImport, id, attributes, src), 4);
  // The copy of whole tables commits once: each turn reports the size of
  // the file instead, which grows as pages go into it.
  const bool whole = std::getenv(KillWhole) != nullptr;
  if (whole) SetCopyPathForTesting(CopyPath::Whole, 1);
  else SetCopyPathForTesting(CopyPath::InSql, 20, 100);
  auto now = std::chrono::steady_clock::time_point{};
  zt1::session::SetLongCallClockForTests([&] { return now += std::chrono::milliseconds(200); });
  ProgressTarget t;
  t.jobStart = [] {};
  t.progress = [&] {
    if (whole)
      ReportAndWait("turn " + std::to_string(fs::file_size(target)));
    else
      ReportAndWait(std::to_string(RawDb(target).integer("SELECT count(*) FROM compound")));
  };
  t.pump = [] {};
  CANCELSEARCHADDRESS(t, client);
  UPDATE0ZTFILE({}, 0, src, client);
  ReportAndWait("done");
}

// Starts the child test above on source and target (the whole tables
// when asked).
bool StartCopyChild(ReportingChild& child, const fs::path& source, const fs::path& target, bool whole) {
  std::vector<std::pair<std::string, std::string>> environment{{KillSource, source.string()},
                                                               {KillTarget, target.string()}};
  if (whole) environment.emplace_back(KillWhole, "1");
  return child.start("CopyKilledChild.*", environment);
}

TEST_F(CopyPaths, KilledCopyLeavesWholeCommittedRecords) {
  for (int k = 0; k < 3; ++k) ASSERT_GT(Import(NciSample, 17), 0) << Message(mainClient);
  const std::vector<int32_t> source = Counts(mainClient);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  const fs::path target = Path("killed.0zt");
  ASSERT_EQ(Create(target), EngineOk);

  // Killed at its third report of more committed compounds.
  ReportingChild child;
  ASSERT_TRUE(StartCopyChild(child, db, target, false));
  int32_t committed = 0, changes = 0;
  bool done = false;
  for (std::string l; changes < 3 && child.next(l);) {
    if (l == "done") {
      done = true;
      break;
    }
    if (l.empty() || l[0] < '0' || l[0] > '9') continue;
    const int32_t n = std::atoi(l.c_str());
    if (n > committed) {
      committed = n;
      ++changes;
    }
    if (changes < 3) child.goOn();
  }
  child.kill();
  ASSERT_FALSE(done) << "the copy ended before the kill; the test needs a larger source";
  ASSERT_EQ(changes, 3);

  {
    RawDb raw(target);
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
  ASSERT_EQ(Open(target, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
  const std::vector<int32_t> counts = Counts(mainClient);
  EXPECT_EQ(RawDb(target).integer("SELECT count(*) FROM compound"), committed)
      << "killed at its report, the file holds what it had committed";
  EXPECT_LT(counts[1] + counts[2], source[1] + source[2]);
  // Whole records in the source's order: names, elements and structures
  // of every compound there.
  for (const char* table : {"compound_name", "compound_element", "structure"}) {
    const std::string first =
        "(SELECT id FROM compound WHERE deleted = 0 ORDER BY id LIMIT " + std::to_string(counts[1]) + ")";
    EXPECT_EQ(RawDb(target).integer(std::string("SELECT count(*) FROM ") + table),
              RawDb(db).integer(std::string("SELECT count(*) FROM ") + table + " WHERE compound_id IN " + first))
        << table;
  }
  const fs::path v = Path("verify-killed.txt");
  EXPECT_EQ(VERIFYDATASTRUCTURE(v, 0, mainClient), 0) << ReadBytes(v);
}

// A copy of whole tables killed at its first turn, or once its pages go
// into the file, leaves the empty database: it opens, and nothing is found
// wrong with it.
TEST_F(CopyPaths, KilledWholeCopyLeavesTheEmptyDatabase) {
  for (int k = 0; k < 3; ++k) ASSERT_GT(Import(NciSample, 17), 0) << Message(mainClient);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  for (const bool grown : {false, true}) {
    SCOPED_TRACE(grown ? "pages in the file" : "first turn");
    const fs::path target = Path("killed.0zt");
    for (const char* tail : {"", "-journal", "-wal", "-shm"}) fs::remove(target.string() + tail);
    ASSERT_EQ(Create(target), EngineOk);
    ReportingChild child;
    ASSERT_TRUE(StartCopyChild(child, db, target, true));
    bool done = false, killed = false, killedGrown = false;
    // The definitions the copy adds (with their source names) may be in
    // the file before the tables are copied: the size at the first turn.
    long long created = -1;
    for (std::string l; !killed && child.next(l);) {
      if (l == "done") {
        done = true;
        break;
      }
      if (l.rfind("turn ", 0) != 0) continue;
      const long long size = std::atoll(l.c_str() + 5);
      if (created < 0) created = size;
      killed = !grown || size > created + 64 * 1024;
      killedGrown = size > created;
      if (!killed) child.goOn();
    }
    child.kill();
    ASSERT_FALSE(done) << "the copy ended before the kill; the test needs a larger source";
    EXPECT_EQ(killedGrown, grown);

    ASSERT_EQ(Open(target, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
    const std::vector<int32_t> counts = Counts(mainClient);
    EXPECT_EQ(counts[1] + counts[2] + counts[3], 0);
    const fs::path v = Path("verify-killed.txt");
    EXPECT_EQ(VERIFYDATASTRUCTURE(v, 0, mainClient), 0) << ReadBytes(v);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    {
      RawDb raw(target);
      EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
    EXPECT_EQ(JournalMode(target), "wal");
  }
}

}  // namespace
