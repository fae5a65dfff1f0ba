// A process killed with SIGKILL while it imports leaves a file that opens,
// passes SQLite's integrity check and the verification, and holds whole
// records in file order: at least every record committed before the kill.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "test_records_fixture.h"

namespace {

constexpr const char* ChildDatabase = "ZT_TEST_KILL_DATABASE";
constexpr const char* ChildInput = "ZT_TEST_KILL_INPUT";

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

// The child: imports the file and reports each committed count on stdout.
TEST(KilledImportChild, ImportsAndReportsCommits) {
  const char* file = std::getenv(ChildDatabase);
  const char* input = std::getenv(ChildInput);
  if (!file || !input) GTEST_SKIP() << "run by KilledImport only";
  int32_t version = 0, client = 0;
  ASSERT_EQ(CONNECTCLIENT(100, version, 0, client), EngineOk);
  std::string c, i;
  int32_t id = 0, attributes = 0;
  ASSERT_EQ(OPENDATABASEZT(file, c, i, "", "", 0, id, attributes, client), 4);
  ProgressTarget target;
  target.jobStart = [] {};
  // The import commits before the window's turn: the counts read here are
  // committed ones.
  target.progress = [client] {
    int32_t n = 0, p = 0, r = 0;
    GETDATABASECOUNTS(n, p, r, client);
    std::printf("%d\n", n);
    std::fflush(stdout);
  };
  target.pump = [] {};
  CANCELSEARCHADDRESS(target, client);
  std::string analysis;
  int16_t percent = 0;
  ASSERT_EQ(ANALYSESDF(input, analysis, percent, client), EngineOk);
  int32_t hits = 0;
  HitBitmap problems;
  UPDATESDFFILE(input, {}, 16, hits, problems, client);
  std::printf("done\n");
  std::fflush(stdout);
}

class KilledImport : public RecordsFixture {};

TEST_F(KilledImport, TheFileHoldsWholeCommittedRecordsInFileOrder) {
  // The sample twenty times over: long enough to be killed midway.
  const std::string sample = ReadBytes(PubchemSample);
  ASSERT_FALSE(sample.empty());
  std::string big;
  for (int k = 0; k < 20; ++k) big += sample;
  const fs::path input = SdFile("big.sdf", big);
  const std::vector<std::string> titles = Titles(big);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::setenv(ChildDatabase, db.c_str(), 1);
    ::setenv(ChildInput, input.c_str(), 1);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    ::execl(self.c_str(), self.c_str(), "--gtest_filter=KilledImportChild.*", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* reports = ::fdopen(out[0], "r");
  int32_t committed = 0, seen = 0;
  bool done = false;
  char line[256];
  while (std::fgets(line, sizeof line, reports)) {
    const std::string l(line);
    if (l.rfind("done", 0) == 0) {
      done = true;
      break;
    }
    if (l.empty() || l[0] < '0' || l[0] > '9') continue;
    committed = std::atoi(line);
    if (committed > 0 && ++seen >= 3) break;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::fclose(reports);
  ASSERT_FALSE(done) << "the import ended before the kill; the test needs a longer file";
  ASSERT_GT(committed, 0);

  {
    RawDb raw(db);
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
  ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
  const int32_t count = Counts(mainClient)[1];
  EXPECT_GE(count, committed);
  EXPECT_LT(count, static_cast<int32_t>(titles.size()));
  for (int32_t n = 1; n <= count; ++n) {
    const CompoundRead c = Compound(n);
    ASSERT_EQ(c.rc, EngineOk) << n;
    EXPECT_EQ(c.names.substr(0, c.names.find('\x7F')), titles[static_cast<size_t>(n - 1)]) << "record " << n;
  }
  const fs::path report = Path("verify.txt");
  EXPECT_EQ(VERIFYDATASTRUCTURE(report, 0, mainClient), 0) << ReadBytes(report);
}

}  // namespace
