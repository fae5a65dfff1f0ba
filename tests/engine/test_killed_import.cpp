// A process killed with SIGKILL while it imports leaves a file that opens,
// passes SQLite's integrity check and the verification, and holds whole
// records in file order: at least every record committed before the kill.
// An import into an empty file makes some indexes after its rows; a kill
// before or while it makes them leaves them to the next login that may
// write, and a read-only open reads the file without them.

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/session/long_call.h"
#include "engine/store/import_store.h"
#include "engine/store/schema.h"
#include "reporting_child.h"
#include "test_records_fixture.h"

namespace {

using zt1::store::DeferrableIndexes;

constexpr const char* ChildDatabase = "ZT_TEST_KILL_DATABASE";
constexpr const char* ChildInput = "ZT_TEST_KILL_INPUT";

// The file's schema as SQLite keeps it, in ExpectedSchema()'s order.
std::vector<std::string> SchemaOf(const fs::path& file) {
  RawDb raw(file);
  return raw.column("SELECT type || ' ' || name || ' ' || tbl_name || ' ' || coalesce(sql, '') "
                    "FROM sqlite_schema ORDER BY type, name");
}

std::vector<std::string> Expected() {
  std::vector<std::string> out;
  for (const zt1::store::SchemaObject& o : zt1::store::ExpectedSchema())
    out.push_back(o.type + " " + o.name + " " + o.table + " " + o.sql);
  return out;
}

// How many of the indexes an import may make after its rows the file has.
int64_t DeferrableIndexesIn(const fs::path& file) {
  std::string names;
  for (const std::string& n : DeferrableIndexes()) names += (names.empty() ? "'" : ", '") + n + "'";
  RawDb raw(file);
  return raw.integer("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name IN (" + names + ")");
}

// The titles of the SD records, in file order.
std::vector<std::string> Titles(const std::string& sdf) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < sdf.size()) {
    const size_t end = sdf.find('\n', at);
    out.push_back(sdf.substr(at, end - at));
    const size_t next = sdf.find("$$$$\n", at);
    if (next == std::string::npos) break;
    at = next + 5;
  }
  return out;
}

// The child: imports the file and reports, waiting after each report until
// it is let go on or killed, each count of committed compounds, each index
// it made again after the rows, and the import's end ("done"; its last
// batches are then still being copied from the log into the file).
TEST(KilledImportChild, ImportsAndReportsCommits) {
  const char* file = std::getenv(ChildDatabase);
  const char* input = std::getenv(ChildInput);
  if (!file || !input) GTEST_SKIP() << "run by KilledImport only";
  int32_t version = 0, client = 0;
  ASSERT_EQ(CONNECTCLIENT(100, version, 0, client), EngineOk);
  std::string c, i;
  int32_t id = 0, attributes = 0;
  ASSERT_EQ(OPENDATABASEZT(file, c, i, "", "", 0, id, attributes, client), 4);
  // Each read of the long calls' clock moves it on by a tenth of a
  // millisecond: the window's turns, and with them the commits, come every
  // few hundred records whatever the speed of the machine.
  zt1::session::LongCallClock::time_point now{};
  zt1::session::SetLongCallClockForTests([&now] { return now += std::chrono::microseconds(100); });
  ProgressTarget target;
  target.jobStart = [] {};
  // The import commits before the window's turn: the counts read here are
  // committed ones.
  target.progress = [client] {
    int32_t n = 0, p = 0, r = 0;
    GETDATABASECOUNTS(n, p, r, client);
    ReportAndWait(std::to_string(n));
  };
  target.pump = [] {};
  CANCELSEARCHADDRESS(target, client);
  zt1::store::SetIndexMadeHookForTests([](const std::string& name) { ReportAndWait("index " + name); });
  std::string analysis;
  int16_t percent = 0;
  ASSERT_EQ(ANALYSESDF(input, analysis, percent, client), EngineOk);
  int32_t hits = 0;
  HitBitmap problems;
  UPDATESDFFILE(input, {}, 16, hits, problems, client);
  ReportAndWait("done");
}

// Where the child is killed: while it writes rows (at its first report of
// committed rows, the indexes dropped), once it has made the first of the
// dropped indexes, or once the import has returned, its last batches still
// being copied from the log into the file.
struct KillPoint {
  const char* name;
  bool afterFirstIndex, afterImport;
};
// For gtest's messages: the kill point's name, not its bytes.
void PrintTo(const KillPoint& k, std::ostream* out) { *out << k.name; }

class KilledImport : public RecordsFixture, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KilledImport, TheFileHoldsWholeCommittedRecordsInFileOrderAndGetsItsIndexesBack) {
  // The sample forty times over, some batches long.
  const std::string sample = ReadBytes(PubchemSample);
  ASSERT_FALSE(sample.empty());
  std::string big;
  for (int k = 0; k < 40; ++k) big += sample;
  const fs::path input = SdFile("big.sdf", big);
  const std::vector<std::string> titles = Titles(big);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);

  const KillPoint& at = GetParam();
  ReportingChild child;
  ASSERT_TRUE(child.start("KilledImportChild.*", {{ChildDatabase, db.string()}, {ChildInput, input.string()}}));
  int32_t committed = 0;
  bool done = false, indexMade = false, killedWhereMeant = false;
  for (std::string l; !killedWhereMeant && child.next(l);) {
    if (l == "done") {
      done = true;
      killedWhereMeant = at.afterImport;
    } else if (l.rfind("index ", 0) == 0) {
      indexMade = true;
      killedWhereMeant = at.afterFirstIndex;
    } else if (!l.empty() && l[0] >= '0' && l[0] <= '9') {
      committed = std::atoi(l.c_str());
      killedWhereMeant = !at.afterFirstIndex && !at.afterImport && committed > 0;
    } else {
      continue;   // gtest's own lines
    }
    if (!killedWhereMeant) child.goOn();
  }
  child.kill();
  ASSERT_TRUE(killedWhereMeant) << "the child ended before it reached the point";
  ASSERT_GT(committed, 0);
  ASSERT_EQ(done, at.afterImport);
  ASSERT_EQ(indexMade, at.afterFirstIndex || at.afterImport);
  const bool whole = at.afterFirstIndex || at.afterImport;

  {
    RawDb raw(db);
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
  // Killed before it made any of them again, after the first, or after all.
  EXPECT_EQ(DeferrableIndexesIn(db), at.afterImport       ? static_cast<int64_t>(DeferrableIndexes().size())
                                     : at.afterFirstIndex ? 1
                                                          : 0);
  ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
  EXPECT_EQ(SchemaOf(db), Expected());
  const int32_t count = Counts(mainClient)[1];
  if (whole)
    EXPECT_EQ(count, static_cast<int32_t>(titles.size()));
  else
    EXPECT_EQ(count, committed) << "killed at its report, the file holds what it had committed";
  for (int32_t n = 1; n <= count; ++n) {
    const CompoundRead c = Compound(n);
    ASSERT_EQ(c.rc, EngineOk) << n;
    EXPECT_EQ(c.names.substr(0, c.names.find('\x7F')), titles[static_cast<size_t>(n - 1)]) << "record " << n;
  }
  const fs::path report = Path("verify.txt");
  EXPECT_EQ(VERIFYDATASTRUCTURE(report, 0, mainClient), 0) << ReadBytes(report);
}

INSTANTIATE_TEST_SUITE_P(Phases, KilledImport,
                         ::testing::Values(KillPoint{"WhileRowsAreWritten", false, false},
                                           KillPoint{"AfterTheFirstIndexIsMade", true, false},
                                           KillPoint{"WhileTheLastBatchesAreCopied", false, true}),
                         [](const ::testing::TestParamInfo<KillPoint>& p) { return std::string(p.param.name); });

class LeftIndexes : public RecordsFixture {};

// What a kill leaves between the indexes an import makes after its rows:
// any of them missing.  A read-only open finds the same records without
// them and changes nothing; the verification names them; the first login
// that may write makes them, and the file is the engine's again.
TEST_F(LeftIndexes, AReadOnlyOpenGoesWithoutThemAndALoginThatMayWriteMakesThem) {
  ASSERT_EQ(Import(NciSample, 16), 400) << Message(mainClient);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  ASSERT_EQ(SchemaOf(db), Expected()) << "the import made them again";
  const fs::path clean = Path("clean.0zt");
  fs::copy_file(db, clean);

  auto massHits = [&](int32_t session) {
    int32_t n = 0;
    HitBitmap hits;
    std::string report;
    EXPECT_EQ(SEARCHCOMPBYID(n, hits, 100000, 300000, 0, "", "", 0, report, session), EngineOk)
        << Message(session);
    return hits;
  };
  ASSERT_EQ(Open(clean, "(default)", "").level, zt1::session::LevelMaster);
  const HitBitmap expectedHits = massHits(mainClient);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);

  const std::vector<std::string>& all = DeferrableIndexes();
  const std::vector<std::vector<std::string>> cases{
      all, {all.front()}, {all.back()}, {zt1::store::StructureIndex, "compound_name_fold"}};
  int k = 0;
  for (const std::vector<std::string>& missing : cases) {
    SCOPED_TRACE(missing.size());
    const fs::path file = Path("left" + std::to_string(k++) + ".0zt");
    fs::copy_file(clean, file);
    {
      RawDb raw(file, true);
      for (const std::string& name : missing) raw.exec("DROP INDEX " + name);
    }
    const std::string before = ReadBytes(file);
    const int32_t reader = Connect();
    ASSERT_EQ(Open(file, "(default)", "", zt1::session::OpenTemplate, reader).level,
              zt1::session::LevelMaster) << Message(reader);
    EXPECT_EQ(massHits(reader), expectedHits);
    EXPECT_EQ(CLOSEDATABASEZT(reader), EngineOk);
    FREECLIENT(reader);
    EXPECT_EQ(ReadBytes(file), before) << "the read-only open wrote";
    EXPECT_EQ(DeferrableIndexesIn(file), static_cast<int64_t>(all.size() - missing.size()));

    ASSERT_EQ(Open(file, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
    EXPECT_EQ(SchemaOf(file), Expected());
    EXPECT_EQ(massHits(mainClient), expectedHits);
    const fs::path report = Path("verify" + std::to_string(k) + ".txt");
    EXPECT_EQ(VERIFYDATASTRUCTURE(report, 0, mainClient), 0) << ReadBytes(report);
    EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    RawDb raw(file);
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
}

}  // namespace
