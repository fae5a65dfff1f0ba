// A process killed with SIGKILL while it packs, sorts, rebuilds or sets the
// first passwords leaves the old state: a killed pack no target and its
// source as it was, a killed sort, rebuild or protection every table as
// before.  The file then opens, passes SQLite's
// integrity check and the verification.
//
// The child runs the call under a SQLite file layer of the test's own that
// counts the writes; at the chosen write it tells the parent through a pipe
// and waits there, and the parent kills it.  A first child runs the call
// whole and reports how many writes it makes, so that the kills fall at its
// first write, halfway and at its last; the sort, which builds the sorted
// file beside the database before it writes it over the database, also at
// the last write of the one and the first of the other.
#include <signal.h>
#include <sqlite3.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/as_root.h"
#include "engine/engine.h"
#include "engine/store/compound_register.h"
#include "reporting_child.h"
#include "test_records_fixture.h"

namespace {

constexpr const char* ChildDatabase = "ZT_TEST_KILLED_DATABASE";
constexpr const char* ChildCall = "ZT_TEST_KILLED_CALL";
constexpr const char* ChildTarget = "ZT_TEST_KILLED_TARGET";
constexpr const char* ChildStopAt = "ZT_TEST_KILLED_STOP_AT";
constexpr const char* ChildCounted = "ZT_TEST_KILLED_COUNTED";
// For the writers: how many records each registers.
constexpr const char* ChildCommits = "ZT_TEST_KILLED_COMMITS";

// --- The counting file layer of the child ---------------------------------------

struct Counter {
  sqlite3_vfs* real = nullptr;
  bool counting = false;
  long writes = 0, stopAt = 0;
  long firstToWal = 0;                 // the number of the first write to a WAL
  std::vector<std::string> suffixes;   // only writes to files whose name ends so are counted
};

bool EndsWith(const std::string& name, const std::string& tail) {
  return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}
Counter counter;

struct CountedFile {
  sqlite3_file base;
  sqlite3_file* real;   // follows this struct in the same allocation
  bool counted, wal;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<CountedFile*>(f)->real; }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), b, n, o); }
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  if (counter.counting && reinterpret_cast<CountedFile*>(f)->counted) {
    ++counter.writes;
    if (reinterpret_cast<CountedFile*>(f)->wal && counter.firstToWal == 0) counter.firstToWal = counter.writes;
    if (counter.writes == counter.stopAt) {
      // This write and all after it are not made: the parent kills us here.
      std::printf("stopped\n");
      std::fflush(stdout);
      for (;;) ::pause();
    }
  }
  return Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 s) { return Real(f)->pMethods->xTruncate(Real(f), s); }
int Sync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* s) { return Real(f)->pMethods->xFileSize(Real(f), s); }
int Lock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
int Unlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
int CheckLock(sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); }
int Control(sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int Characteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int p, int s, int e, void volatile** m) {
  return Real(f)->pMethods->xShmMap(Real(f), p, s, e, m);
}
int ShmLock(sqlite3_file* f, int o, int n, int fl) { return Real(f)->pMethods->xShmLock(Real(f), o, n, fl); }
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int d) { return Real(f)->pMethods->xShmUnmap(Real(f), d); }
int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return Real(f)->pMethods->xFetch(Real(f), o, n, p); }
int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), o, p); }

const sqlite3_io_methods CountedMethods = {
    3,         Close,     Read,          Write,     Truncate,  Sync,        FileSize,
    Lock,      Unlock,    CheckLock,     Control,   SectorSize, Characteristics,
    ShmMap,    ShmLock,   ShmBarrier,    ShmUnmap,  Fetch,     Unfetch,
};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  CountedFile* f = reinterpret_cast<CountedFile*>(file);
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  const std::string n = name ? name : "";
  f->counted = false;
  for (const std::string& tail : counter.suffixes) f->counted = f->counted || EndsWith(n, tail);
  f->wal = EndsWith(n, "-wal");
  const int rc = counter.real->xOpen(counter.real, name, f->real, flags, outFlags);
  f->base.pMethods = rc == SQLITE_OK && f->real->pMethods ? &CountedMethods : nullptr;
  return rc;
}

sqlite3_vfs CountingVfs;

void InstallCountingVfs() {
  counter.real = sqlite3_vfs_find(nullptr);
  CountingVfs = *counter.real;
  CountingVfs.zName = "zt_test_counting";
  CountingVfs.szOsFile = static_cast<int>(sizeof(CountedFile)) + counter.real->szOsFile;
  CountingVfs.pAppData = nullptr;
  CountingVfs.xOpen = Open;
  sqlite3_vfs_register(&CountingVfs, 1);
}

// --- The child -------------------------------------------------------------------

// Runs the named call on the database; prints the count of writes it made.
TEST(KilledMaintenanceChild, RunsTheCall) {
  const char* file = std::getenv(ChildDatabase);
  const char* call = std::getenv(ChildCall);
  if (!file || !call) GTEST_SKIP() << "run by KilledMaintenance only";
  counter.stopAt = std::atol(std::getenv(ChildStopAt) ? std::getenv(ChildStopAt) : "0");
  // A list of name endings, separated by blanks; none counts every file.
  std::istringstream tails(std::getenv(ChildCounted) ? std::getenv(ChildCounted) : "");
  for (std::string tail; tails >> tail;) counter.suffixes.push_back(tail);
  if (counter.suffixes.empty()) counter.suffixes.push_back("");
  if (std::string(call) == "other") {
    // Another SQLite program: the library as it comes, without this
    // program's watch over its files.  It writes into the log and holds it
    // until it is killed.
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    ASSERT_EQ(unix->xSetSystemCall(unix, nullptr, nullptr), SQLITE_OK);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file, &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA wal_autocheckpoint = 0; "
                                  "UPDATE meta SET value = 'from the other program' WHERE key = 'copyright'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::printf("stopped\n");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  InstallCountingVfs();
  int32_t version = 0, client = 0;
  ASSERT_EQ(CONNECTCLIENT(100, version, 0, client), EngineOk);
  std::string c, i;
  int32_t id = 0, attributes = 0;
  const int32_t level = OPENDATABASEZT(file, c, i, "", "", 0, id, attributes, client);
  if (level != 4) {
    std::string said;
    GETENGINEMESSAGE(said, client);
    std::printf("refused %d %s\n", level, said.c_str());
    std::fflush(stdout);
    return;
  }
  const std::string what = call;
  int32_t rc = 0;
  counter.counting = true;
  if (what == "pack") rc = PACKDATABASEZT(std::getenv(ChildTarget), client);
  else if (what == "sort") rc = SORTCOMPS("N-", client);
  else if (what == "rebuild") rc = REBUILDDATASTRUCTURE(fs::path(file).string() + ".rebuild.txt", 0, client);
  else if (what == "passwords")
    rc = PUTDATABASEATTRIBUTES("", "", {}, {}, {PasswordChange::Set, "m"}, attributes, client);
  else if (what == "hold") {
    // One record committed into the log, then the session waits there with
    // the file open until it is killed.
    int32_t ref = 0, flags = 0;
    std::string answer;
    const std::string source = "J. Log Kept " + std::to_string(::getpid());
    ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Held, H.\r\nSO " + source + "\r\nPY 2003\r\n", answer, flags, 0, client),
              -1)
        << answer;
    std::printf("stopped\n");
    std::fflush(stdout);
    for (;;) ::pause();
  } else if (what == "register") {
    int32_t ref = 0, flags = 0;
    std::string answer;
    rc = REGISTERREFERENCEMANUAL(ref, "AU Kept, K.\r\nSO J. Folder " + std::to_string(::getpid()) + "\r\nPY 2004\r\n",
                                 answer, flags, 0, client);
  } else if (what == "register-many") {
    // Registers on and on: after the first 20 saved it tells the parent
    // and goes on, until a registration is not saved or 3000 are.  How
    // many were saved and the answer that ended it go into the target
    // file; the parent no longer reads what the child prints.
    int32_t saved = 0;
    std::string answer;
    for (int i = 0; i < 3000; ++i) {
      int32_t ref = 0, flags = 0;
      rc = REGISTERREFERENCEMANUAL(ref, "AU Many, M.\r\nSO J. Written On " + std::to_string(i) + "\r\nPY 2009\r\n",
                                   answer, flags, 0, client);
      if (rc != -1) break;
      if (++saved == 20) {
        std::printf("stopped\n");
        std::fflush(stdout);
      }
    }
    std::ofstream(std::getenv(ChildTarget)) << saved << "\n" << rc << "\n" << answer;
    ::_exit(0);
  } else if (what == "write") {
    // Once open, it waits for the parent's word; then it registers its
    // records one by one, closes, and reports how many were answered
    // saved, how many times a save was refused because another writer
    // held the file past the wait, and the largest the log was after any
    // of its commits.  A save refused so is made again, as a user would;
    // any other refusal ends the writer with its text.
    counter.counting = false;
    ReportAndWait("ready");
    const long commits = std::atol(std::getenv(ChildCommits));
    const std::string log = fs::path(file).native() + "-wal";
    long saved = 0, largest = 0, waitedOut = 0;
    for (long k = 0; k < commits; ++k) {
      const std::string text = "CN Writer " + std::to_string(::getpid()) + " " + std::to_string(k) + "\r\n";
      for (;;) {
        int32_t compound = 0, flags = 0;
        std::string answer;
        if (REGISTERCOMPOUNDMANUAL(compound, 0, 0, 0, 0, text, answer, flags, 0, client) == -1) {
          ++saved;
          break;
        }
        std::string said;
        GETENGINEMESSAGE(said, client);
        if (said.find("Another program is writing the database") == std::string::npos || ++waitedOut > 100) {
          std::printf("refused %s %s\n", answer.c_str(), said.c_str());
          std::fflush(stdout);
          return;
        }
      }
      struct stat st {};
      if (::stat(log.c_str(), &st) == 0) largest = std::max<long>(largest, st.st_size);
    }
    ASSERT_EQ(CLOSEDATABASEZT(client), EngineOk);
    std::printf("done %ld %ld %ld\n", saved, largest, waitedOut);
    std::fflush(stdout);
    return;
  } else if (what == "look") {
    // The counts read, then the session waits there with the file open
    // until it is killed.
    int32_t compounds = 0, properties = 0, references = 0;
    ASSERT_EQ(GETDATABASECOUNTS(compounds, properties, references, client), EngineOk);
    std::printf("stopped\n");
    std::fflush(stdout);
    for (;;) ::pause();
  } else if (what == "count" || what == "read") {
    // The references this user's open finds; a read closes the database
    // after it, a count leaves that to the kill.
    int32_t compounds = 0, properties = 0;
    if (GETDATABASECOUNTS(compounds, properties, rc, client) != EngineOk) rc = -1;
    if (what == "read" && CLOSEDATABASEZT(client) != EngineOk) rc = -2;
  }
  counter.counting = false;
  std::printf("done %d %ld %ld\n", rc, counter.writes, counter.firstToWal);
  std::fflush(stdout);
}

// --- The parent ------------------------------------------------------------------

struct ChildEnd {
  bool stopped = false, done = false;
  int32_t rc = 0;
  long writes = 0, firstToWal = 0;
  std::string refused;   // the level and the reason of an open that did not reach the master level
};

// A user of the machine for the child to run as, with the groups of its
// own (none: the test's).
struct RunAs {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Every table's rows, each table's rows sorted: equal when the file holds
// the same records under the same numbers.
std::vector<std::string> Content(const fs::path& file) {
  RawDb raw(file);
  std::vector<std::string> out;
  for (const std::string& table :
       raw.column("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
                  "ORDER BY name")) {
    const std::vector<std::string> columns = raw.column("SELECT name FROM pragma_table_info('" + table + "')");
    std::string row = "quote(" + columns.at(0) + ")";
    for (size_t k = 1; k < columns.size(); ++k) row += " || ',' || quote(" + columns[k] + ")";
    std::vector<std::string> rows = raw.column("SELECT " + row + " FROM \"" + table + "\"");
    std::sort(rows.begin(), rows.end());
    out.push_back("table " + table);
    out.insert(out.end(), rows.begin(), rows.end());
  }
  return out;
}

// The log a refusal says a session's changes are kept in.
fs::path KeptIn(const std::string& told) {
  const std::string keptIn = " are kept in ";
  const size_t from = told.find(keptIn);
  if (from == std::string::npos) return {};
  return told.substr(from + keptIn.size(), told.find(".\r\n", from) - from - keptIn.size());
}

// The references of the file as `written` holds it with `log` beside it,
// read through a copy of both at `check`.
int64_t ReferencesWithLog(const fs::path& check, const std::string& written, const fs::path& log) {
  for (const char* tail : {"", "-wal", "-shm"}) fs::remove(check.native() + tail);
  WriteBytes(check, written);
  fs::copy_file(log, check.native() + "-wal");
  return RawDb(check).integer("SELECT count(*) FROM reference");
}

class KilledMaintenance : public RecordsFixture {
 protected:
  void SetUp() override {
    RecordsFixture::SetUp();
    // Twice the sample, in file order, and a reference: enough writes for
    // every call to be cut in its midst.
    ASSERT_GT(Import(PubchemSample, 16), 0) << Message(mainClient);
    ASSERT_GT(Import(PubchemSample, 16), 0) << Message(mainClient);
    ASSERT_EQ(DELETECOMPOUND(7, mainClient), EngineOk) << Message(mainClient);
    int32_t ref = 0, flags = 0;
    std::string answer;
    ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Doe, J.\r\nSO J. Killed\r\nPY 2001\r\n", answer, flags, 0,
                                      mainClient),
              -1)
        << answer;
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }

  // Runs the child on `file`; with stopAt, kills it at that write, or with
  // `alive` leaves it waiting there and gives its process id.
  ChildEnd RunChild(const fs::path& file, const std::string& call, const fs::path& target, long stopAt,
                    const std::string& counted, pid_t* alive = nullptr, RunAs as = {}) {
    ChildEnd end;
    int out[2];
    if (::pipe(out) != 0) {
      ADD_FAILURE() << "no pipe";
      return end;
    }
    const pid_t child = ::fork();
    if (child < 0) {
      ADD_FAILURE() << "no child";
      return end;
    }
    if (child == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::setenv(ChildDatabase, file.c_str(), 1);
      ::setenv(ChildCall, call.c_str(), 1);
      ::setenv(ChildTarget, target.c_str(), 1);
      ::setenv(ChildStopAt, std::to_string(stopAt).c_str(), 1);
      ::setenv(ChildCounted, counted.c_str(), 1);
      const std::string self = fs::read_symlink("/proc/self/exe").string();
      if (as.uid != 0) {
        ::umask(002);
        if (::setgroups(1, &as.gid) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0) ::_exit(126);
      }
      ::execl(self.c_str(), self.c_str(), "--gtest_filter=KilledMaintenanceChild.*", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* reports = ::fdopen(out[0], "r");
    char line[256];
    std::string said;   // what the child printed otherwise, for a failure
    while (std::fgets(line, sizeof line, reports)) {
      said += line;
      if (std::strncmp(line, "stopped", 7) == 0) {
        end.stopped = true;
        break;
      }
      if (std::strncmp(line, "refused ", 8) == 0) {
        end.refused = line + 8;   // its first line
        break;
      }
      if (std::strncmp(line, "done ", 5) == 0) {
        end.done = true;
        std::sscanf(line + 5, "%d %ld %ld", &end.rc, &end.writes, &end.firstToWal);
        break;
      }
    }
    std::fclose(reports);
    if (!end.stopped && !end.done && end.refused.empty()) ADD_FAILURE() << "the child ended without a report:\n" << said;
    if (alive && end.stopped) {
      *alive = child;
      return end;
    }
    Kill(child);
    return end;
  }

  static void Kill(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
  }

  void Copy(const fs::path& from, const fs::path& to) {
    for (const char* tail : {"", "-wal", "-shm"}) fs::remove(to.string() + tail);
    fs::copy_file(from, to);
  }

  // A backup of the fixture's database that differs from it, of another
  // size too, as one made before the file grew does; its content.
  std::vector<std::string> Backup(const fs::path& backup) {
    Copy(db, backup);
    RawDb(backup, true).exec("UPDATE meta SET value = 'yesterday' WHERE key = 'info'; "
                             "INSERT INTO meta(key, value) VALUES ('padding', zeroblob(100000))");
    return Content(backup);
  }

  // Hidden files beside `file` that start with its name.
  static std::vector<fs::path> Leftovers(const fs::path& file) {
    std::vector<fs::path> out;
    const std::string prefix = "." + file.filename().string() + ".";
    for (const auto& e : fs::directory_iterator(file.parent_path()))
      if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    return out;
  }

  int32_t Verify(std::string& report) {
    const fs::path out = Path("verify.txt");
    const int32_t found = VERIFYDATASTRUCTURE(out, 0, mainClient);
    report = ReadBytes(out);
    return found;
  }
};

struct KilledCase {
  const char* call;
  bool faulty;           // run on a copy with faults for the rebuild to repair
  const char* counted;   // the files whose writes are counted
  int32_t rcWhole;       // the result of the whole call
};
void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.call; }

// One test per call, so that the three run side by side.
class KilledCall : public KilledMaintenance, public ::testing::WithParamInterface<KilledCase> {};

TEST_P(KilledCall, LeavesTheOldState) {
  const KilledCase& c = GetParam();
  // The rebuild gets faults to repair, so that it writes during its walk
  // over the structures too; the killed one leaves them as they were.
  fs::path source = db;
  if (c.faulty) {
    source = Path("faulty.0zt");
    Copy(db, source);
    RawDb raw(source, true);
    raw.exec("UPDATE structure SET canonical_smiles = 'C' WHERE compound_id IN (3, 150, 390)");
    raw.exec("UPDATE compound SET formula = 'C9' WHERE id = 200");
  }
  const fs::path work = Path(std::string(c.call) + ".0zt");
  const fs::path target = Path(std::string(c.call) + "-packed.0zt");
  Copy(source, work);
  const ChildEnd whole = RunChild(work, c.call, target, 0, c.counted);
  ASSERT_TRUE(whole.done);
  ASSERT_EQ(whole.rc, c.rcWhole);
  ASSERT_GT(whole.writes, 2);
  if (std::string(c.call) == "pack") {
    EXPECT_TRUE(fs::exists(target));
  }
  if (std::string(c.call) == "sort") {
    EXPECT_NE(Content(work), Content(source)) << "the sort changed nothing";
  }
  if (std::string(c.call) == "passwords") {
    EXPECT_EQ(fs::status(work).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_EQ(Open(work, "", "m").level, zt1::session::LevelMaster) << Message(mainClient);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }

  int32_t findingsBefore = 0;
  {
    std::string report;
    ASSERT_EQ(Open(source, "(default)", "").level, zt1::session::LevelMaster);
    findingsBefore = Verify(report);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
  const std::vector<std::string> before = Content(source);
  std::vector<long> kills = {1L, whole.writes / 2, whole.writes};
  if (std::string(c.call) == "sort") {
    // The last write of the sorted file and the first over the database.
    ASSERT_GT(whole.firstToWal, 2);
    kills.push_back(whole.firstToWal - 1);
    kills.push_back(whole.firstToWal);
  }
  for (const long at : kills) {
    SCOPED_TRACE("killed at write " + std::to_string(at) + " of " + std::to_string(whole.writes));
    Copy(source, work);
    fs::remove(target);
    const ChildEnd killed = RunChild(work, c.call, target, at, c.counted);
    ASSERT_TRUE(killed.stopped) << "the call ended before the kill";

    EXPECT_FALSE(fs::exists(target));
    {
      RawDb raw(work);
      EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
    EXPECT_EQ(Content(work), before);
    // A sorted file left half built is gone after the next open, once it
    // has stayed unchanged for a while.
    for (const fs::path& p : Leftovers(work))
      fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    ASSERT_EQ(Open(work, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
    EXPECT_TRUE(Leftovers(work).empty());
    std::string report;
    EXPECT_EQ(Verify(report), findingsBefore) << report;
    if (findingsBefore > 0) {
      // The old faults are still there for a whole rebuild to repair.
      EXPECT_EQ(REBUILDDATASTRUCTURE(Path("rebuild.txt"), 0, mainClient), whole.rc);
      EXPECT_EQ(Verify(report), 0) << report;
    }
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
}

INSTANTIATE_TEST_SUITE_P(PackSortRebuild, KilledCall,
                         ::testing::Values(KilledCase{"pack", false, "", -1},
                                           // The sorted file is built under a hidden name ending ".tmp".
                                           KilledCase{"sort", false, "-wal .tmp", EngineOk},
                                           KilledCase{"rebuild", true, "-wal", 4},
                                           // The first passwords copy the file into a new one
                                           // that takes its name.
                                           KilledCase{"passwords", false, "", EngineOk}),
                         [](const ::testing::TestParamInfo<KilledCase>& info) {
                           return std::string(info.param.call);
                         });

// A file moved over the name of a database that another process writes (a
// backup put back, a synchronised copy), then that process killed: its log
// stays beside the file that has the name now.  While the writer lives, an
// open of the name says that another program holds a log for it; after
// the kill the next open sets the log aside under a name of its own, says
// so, and keeps the file that has the name whole.  Killed without a move,
// the writer's own log is read back into its file; a copy of the file made
// with its log is another file, whose log is set aside too.
TEST_F(KilledMaintenance, ALogOfAFileMovedOverTheNameIsSetAsideWhenItsWriterIsKilled) {
  const fs::path work = Path("written.0zt"), stranger = Path("stranger.0zt");
  const std::string log = fs::canonical(Path("")).native() + "/written.0zt-wal";
  Copy(db, work);
  const int32_t references = RawDb(db).integer("SELECT count(*) FROM reference");
  {
    SCOPED_TRACE("killed, its own log; a copy of the file with its log and its note");
    pid_t live = 0;
    ASSERT_TRUE(RunChild(work, "hold", Path("unused.0zt"), 0, "", &live).stopped);
    ASSERT_GT(fs::file_size(log), 0u);
    const fs::path copied = Path("copied.0zt");
    for (const char* tail : {"", "-wal", "-wal-owner"}) fs::copy_file(work.native() + tail, copied.native() + tail);
    Kill(live);
    ASSERT_EQ(Open(work, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
    EXPECT_EQ(Message(mainClient), "");
    EXPECT_EQ(Counts(mainClient)[3], references + 1);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    // The copy is another file: its log is kept aside, not read.
    const Opened o = Open(copied, "(default)", "");
    ASSERT_EQ(o.level, zt1::session::LevelMaster) << o.message;
    EXPECT_EQ(o.notice.rfind("The log " + fs::canonical(Path("")).native() + "/copied.0zt-wal was written for", 0), 0u)
        << o.notice;
    EXPECT_EQ(o.message, "");
    EXPECT_EQ(Counts(mainClient)[3], references);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
  SCOPED_TRACE("moved over, then the writer killed");
  Copy(db, work);
  Copy(db, stranger);
  const std::vector<std::string> strangerContent = Content(stranger);
  pid_t live = 0;
  ASSERT_TRUE(RunChild(work, "hold", Path("unused.0zt"), 0, "", &live).stopped);
  fs::rename(stranger, work);
  const Opened held = Open(work, "(default)", "");
  EXPECT_EQ(held.level, zt1::session::LevelClosed);
  EXPECT_EQ(held.message, "Cannot open " + work.string() + ": another program holds a log for this name (" + log +
                              "), written for the file that had the name before this one was put there. Close "
                              "that program, then open the database again.");
  Kill(live);
  const Opened o = Open(work, "(default)", "");
  ASSERT_EQ(o.level, zt1::session::LevelMaster) << o.message;
  const std::string setAside = "it was set aside as " + log + "-set-aside-";
  EXPECT_EQ(o.notice.rfind("The log " + log + " was written for another file that had the name " + work.string() +
                               " before",
                           0),
            0u)
      << o.notice;
  EXPECT_NE(o.notice.find(setAside), std::string::npos) << o.notice;
  EXPECT_EQ(Counts(mainClient)[3], references);
  std::string report;
  EXPECT_EQ(Verify(report), 0) << report;
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  {
    RawDb raw(work);
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
  EXPECT_EQ(Content(work), strangerContent);
  const size_t from = o.notice.find("set aside as ") + 13, to = o.notice.find(", and nothing", from);
  const fs::path aside = o.notice.substr(from, to - from);
  EXPECT_TRUE(fs::file_size(aside) > 0) << aside;
}

// A crash log is read into the file content it was written against and
// into no other.  A backup copied into the same file after the writer was
// killed (as cp, rsync --inplace and dd do: same inode, same time of birth)
// has the log set aside with its message, and the backup opens whole.  A
// log that cannot be told (no note, as an older version leaves it, or one
// that another SQLite program shared) is offered to the master level: left
// as found when declined, every commit read in when accepted, after a copy
// of the file as it was is kept beside it.
TEST_F(KilledMaintenance, ACrashLogIsReadOnlyIntoTheContentItWasWrittenAgainstOrByAMastersChoice) {
  const fs::path work = Path("crashed.0zt"), backup = Path("backup.0zt");
  const std::string log = fs::canonical(Path("")).native() + "/crashed.0zt-wal";
  const int32_t references = RawDb(db).integer("SELECT count(*) FROM reference");
  enum class After { RestoredWithCp, NoteRemoved, SharedWithSqlite };
  const struct Case {
    const char* name;
    After after;
  } cases[] = {
      {"restored with cp over the name after the writer was killed", After::RestoredWithCp},
      {"an older version's crash log (no note)", After::NoteRemoved},
      {"another SQLite program held the log while this program wrote, then both died", After::SharedWithSqlite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Copy(db, work);
    fs::remove(work.native() + "-wal-owner");
    Copy(db, backup);
    RawDb(backup, true).exec("UPDATE meta SET value = 'yesterday' WHERE key = 'info'");
    const std::vector<std::string> before = Content(work), backupContent = Content(backup);
    pid_t other = 0, live = 0;
    if (c.after == After::SharedWithSqlite) {
      ASSERT_TRUE(RunChild(work, "other", Path("unused.0zt"), 0, "", &other).stopped);
    }
    ASSERT_TRUE(RunChild(work, "hold", Path("unused.0zt"), 0, "", &live).stopped);
    Kill(live);
    if (other) Kill(other);
    ASSERT_GT(fs::file_size(log), 0u);
    if (c.after == After::NoteRemoved) fs::remove(work.native() + "-wal-owner");

    if (c.after == After::RestoredWithCp) {
      WriteBytes(work, ReadBytes(backup));
      const Opened o = Open(work, "(default)", "");
      ASSERT_EQ(o.level, zt1::session::LevelMaster) << o.message;
      EXPECT_EQ(o.attributes & zt1::session::AttrLogUnplaced, 0);
      EXPECT_EQ(o.notice.rfind("The log " + log + " was written for the file " + work.string() +
                                   " as it was before it was written by another program",
                               0),
                0u)
          << o.notice;
      const size_t from = o.notice.find("set aside as ") + 13, to = o.notice.find(", and nothing", from);
      EXPECT_GT(fs::file_size(o.notice.substr(from, to - from)), 0u);
      EXPECT_EQ(Counts(mainClient)[3], references);
      ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
      EXPECT_EQ(RawDb(work).column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
      EXPECT_EQ(Content(work), backupContent);
      continue;
    }

    // Declined: nothing is read in or written.
    const std::string fileBefore = ReadBytes(work), logBefore = ReadBytes(log);
    Opened o = Open(work, "(default)", "");
    ASSERT_EQ(o.level, zt1::session::LevelMaster) << o.message;
    EXPECT_NE(o.attributes & zt1::session::AttrLogUnplaced, 0);
    EXPECT_EQ(o.notice.rfind("Opening " + work.string() + ":\r\nThe log " + log +
                                 " beside it holds changes that cannot be told to be this file's",
                             0),
              0u)
        << o.notice;
    EXPECT_NE(o.notice.find("Read them into the database?"), std::string::npos) << o.notice;
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    EXPECT_EQ(ReadBytes(work), fileBefore);
    EXPECT_EQ(ReadBytes(log), logBefore);
    // Opened for an import, it is refused, but tells a master's look first
    // that the main open would offer it.
    o = Open(work, "(default)", "", zt1::session::OpenImport);
    EXPECT_EQ(o.level, zt1::session::LevelClosed);
    EXPECT_EQ(o.attributes, zt1::session::AttrLogUnplaced);
    EXPECT_NE(o.message.find("A user at the master level may have them read in"), std::string::npos) << o.message;
    EXPECT_EQ(ReadBytes(log), logBefore);

    // Accepted: the file as it was is kept, every commit read in.
    ASSERT_EQ(Open(work, "(default)", "").level, zt1::session::LevelMaster);
    int32_t attributes = -1;
    std::string copyright, info;
    ASSERT_EQ(READINLOGZT(copyright, info, attributes, mainClient), EngineOk) << Message(mainClient);
    EXPECT_EQ(copyright, c.after == After::SharedWithSqlite ? "from the other program" : "");
    EXPECT_EQ(attributes & zt1::session::AttrLogUnplaced, 0);
    const std::string said = Message(mainClient), keptAs = "The file as it was before is kept as ";
    ASSERT_NE(said.find(keptAs), std::string::npos) << said;
    const fs::path kept = said.substr(said.find(keptAs) + keptAs.size(), said.size() - said.find(keptAs) - keptAs.size() - 1);
    EXPECT_EQ(ReadBytes(kept), fileBefore);
    EXPECT_EQ(Counts(mainClient)[3], references + 1);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    o = Open(work, "(default)", "");
    ASSERT_EQ(o.level, zt1::session::LevelMaster) << o.message;
    EXPECT_EQ(o.notice, "");
    EXPECT_EQ(Counts(mainClient)[3], references + 1);
    EXPECT_EQ(o.copyright, c.after == After::SharedWithSqlite ? "from the other program" : "");
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    EXPECT_EQ(RawDb(work).column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(READINLOGZT(copyright, info, attributes, mainClient), ErrNotAllowed) << "nothing waits any more";
  }
}

// A backup copied over the file while a session writes to it (as cp, rsync
// --inplace and dd do: the same inode).  Nothing of the session's log goes
// into the backup: not at the next commit, not at a flush, not at the
// close.  The session is told at its next write, or at the close when
// none comes, refuses every write from then on, and the commits it had
// answered saved are in the log it set aside, read against the file it
// was written for.  The backup then opens whole, without a notice.
TEST_F(KilledMaintenance, ABackupCopiedOverTheFileWhileASessionWritesStaysWholeAndTheSessionIsTold) {
  const fs::path work = Path("restored.0zt"), backup = Path("backup.0zt"), check = Path("check.0zt");
  const int32_t references = RawDb(db).integer("SELECT count(*) FROM reference");
  enum class After { Commit, FlushThenCommit, Close };
  const struct {
    const char* name;
    After after;
  } cases[] = {
      {"a few commits, no copy of the log since, then a commit", After::Commit},
      {"commits copied into the file by a flush, more commits, then a commit", After::FlushThenCommit},
      {"a few commits, then only the close", After::Close},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Copy(db, work);
    fs::remove(work.native() + "-wal-owner");
    const std::vector<std::string> backupContent = Backup(backup);
    ASSERT_EQ(Open(work, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
    int32_t saved = 0, n = 0;
    std::string answer;
    auto registered = [&] {
      int32_t ref = 0, flags = 0;
      const int32_t rc = REGISTERREFERENCEMANUAL(ref, "AU Copied, C.\r\nSO J. Restored " + std::to_string(++n) +
                                                          "\r\nPY 2005\r\n",
                                                 answer, flags, 0, mainClient);
      if (rc == zt1::store::RegisterSaved) ++saved;
      return rc;
    };
    for (int i = 0; i < 5; ++i) ASSERT_EQ(registered(), zt1::store::RegisterSaved) << answer;
    if (c.after == After::FlushThenCommit) {
      ASSERT_EQ(FLUSHDATABASEZT(mainClient), 1) << Message(mainClient);
      for (int i = 0; i < 5; ++i) ASSERT_EQ(registered(), zt1::store::RegisterSaved) << answer;
    }
    // The file the log was written against, as the copy finds it.
    const std::string written = ReadBytes(work);
    WriteBytes(work, ReadBytes(backup));
    std::string told;
    if (c.after != After::Close) {
      EXPECT_EQ(registered(), zt1::store::RegisterRefused);
      told = answer;
      EXPECT_EQ(Message(mainClient), told);
      EXPECT_EQ(DELETECOMPOUND(1, mainClient), ErrFileRemoved);
      EXPECT_EQ(Message(mainClient), told);
      EXPECT_EQ(FLUSHDATABASEZT(mainClient), 0);
    }
    EXPECT_EQ(CLOSEDATABASEZT(mainClient), ErrFileRemoved);
    if (c.after == After::Close) told = Message(mainClient);
    EXPECT_EQ(told.rfind("The database file " + fs::canonical(work).native() + " was replaced while it was open", 0),
              0u)
        << told;
    EXPECT_EQ(Message(mainClient), told);

    EXPECT_EQ(RawDb(work).column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(Content(work), backupContent);
    const Opened o = Open(work, "(default)", "");
    ASSERT_EQ(o.level, zt1::session::LevelMaster) << o.message;
    EXPECT_EQ(o.notice, "");
    EXPECT_EQ(o.info, "yesterday");
    EXPECT_EQ(Counts(mainClient)[3], references);
    int32_t ref = 0, flags = 0;
    EXPECT_EQ(REGISTERREFERENCEMANUAL(ref, "AU After, A.\r\nSO J. Restored Again\r\nPY 2006\r\n", answer, flags, 0,
                                      mainClient),
              zt1::store::RegisterSaved)
        << answer;
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk) << Message(mainClient);

    ASSERT_FALSE(KeptIn(told).empty()) << told;
    EXPECT_EQ(ReferencesWithLog(check, written, KeptIn(told)), references + saved);
  }
}

// The same with the session in another process that registers on and
// on while the backup is copied over the file: its first write after the
// copy is refused with the reason, the backup stays whole, and every
// registration answered saved is in the log it set aside.
TEST_F(KilledMaintenance, ABackupCopiedOverTheFileWhileAnotherProcessRegistersStaysWhole) {
  const fs::path work = Path("written-on.0zt"), backup = Path("backup-on.0zt"), check = Path("check-on.0zt");
  const fs::path result = Path("written-on.txt");
  const int32_t references = RawDb(db).integer("SELECT count(*) FROM reference");
  Copy(db, work);
  fs::remove(work.native() + "-wal-owner");
  const std::vector<std::string> backupContent = Backup(backup);
  pid_t live = 0;
  ASSERT_TRUE(RunChild(work, "register-many", result, 0, "", &live).stopped);
  const std::string written = ReadBytes(work);
  WriteBytes(work, ReadBytes(backup));
  int status = 0;
  ASSERT_EQ(::waitpid(live, &status, 0), live);
  std::ifstream said(result);
  int32_t saved = 0, rc = 0;
  said >> saved >> rc;
  said.ignore();
  const std::string told((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rc, zt1::store::RegisterRefused);
  EXPECT_GE(saved, 20);
  EXPECT_EQ(told.rfind("The database file " + fs::canonical(work).native() + " was replaced while it was open", 0), 0u)
      << told;
  EXPECT_EQ(RawDb(work).column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(Content(work), backupContent);
  const Opened o = Open(work, "(default)", "");
  ASSERT_EQ(o.level, zt1::session::LevelMaster) << o.message;
  EXPECT_EQ(o.info, "yesterday");
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  ASSERT_FALSE(KeptIn(told).empty()) << told;
  EXPECT_EQ(ReferencesWithLog(check, written, KeptIn(told)), references + saved);
}

// One file under two names (a hard link), open in two processes, one
// under each: SQLite would give each name a log of its own, unseen by the
// other.  Neither saves anything while the file has two names, and the
// refusal names the other name; every commit answered saved is in the file
// at the next open, once it has one name again.
TEST_F(KilledMaintenance, AFileUnderTwoNamesInTwoProcessesLosesNoCommit) {
  const fs::path work = Path("named.0zt"), other = Path("other-name.0zt");
  Copy(db, work);
  for (const char* tail : {"", "-wal", "-shm", "-wal-owner"}) fs::remove(other.native() + tail);
  const int32_t references = RawDb(db).integer("SELECT count(*) FROM reference");
  ASSERT_EQ(Open(work, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
  int32_t saved = 0, n = 0;
  std::string answer;
  auto registered = [&] {
    int32_t ref = 0, flags = 0;
    const int32_t rc = REGISTERREFERENCEMANUAL(
        ref, "AU Named, N.\r\nSO J. Two Names " + std::to_string(++n) + "\r\nPY 2007\r\n", answer, flags, 0, mainClient);
    if (rc == zt1::store::RegisterSaved) ++saved;
    return rc;
  };
  ASSERT_EQ(registered(), zt1::store::RegisterSaved) << answer;
  fs::create_hard_link(work, other);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("the other process's write " + std::to_string(i + 1));
    const ChildEnd child = RunChild(other, "register", Path("unused.0zt"), 0, "");
    ASSERT_TRUE(child.done) << child.refused;
    EXPECT_EQ(child.rc, zt1::store::RegisterRefused);
    if (child.rc == zt1::store::RegisterSaved) ++saved;
    EXPECT_EQ(registered(), zt1::store::RegisterRefused);
    EXPECT_NE(answer.find("has another name, " + other.string() + " (a hard link)"), std::string::npos) << answer;
  }
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk) << Message(mainClient);
  const Opened linked = Open(other, "(default)", "");
  ASSERT_EQ(linked.level, zt1::session::LevelMaster) << linked.message;
  EXPECT_NE(linked.notice.find("nothing is saved into it while it has two names"), std::string::npos) << linked.notice;
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk) << Message(mainClient);
  fs::remove(other);
  const Opened o = Open(work, "(default)", "");
  ASSERT_EQ(o.level, zt1::session::LevelMaster) << o.message;
  EXPECT_EQ(o.notice, "");
  EXPECT_EQ(Counts(mainClient)[3], references + saved);
  EXPECT_EQ(registered(), zt1::store::RegisterSaved) << answer;
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
}

// The first passwords set in another process while a session has the file
// open: the session is told that, and to open it again with a login, not
// to export its records into an unprotected file; its close is clean, and
// what it had saved is in the protected file.
TEST_F(KilledMaintenance, TheFirstPasswordsSetInAnotherProgramAreToldAsSuch) {
  const fs::path work = Path("protected-elsewhere.0zt");
  Copy(db, work);
  const int32_t references = RawDb(db).integer("SELECT count(*) FROM reference");
  ASSERT_EQ(Open(work, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
  int32_t ref = 0, flags = 0;
  std::string answer;
  ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Before, B.\r\nSO J. Protected\r\nPY 2008\r\n", answer, flags, 0, mainClient),
            zt1::store::RegisterSaved)
      << answer;
  const ChildEnd child = RunChild(work, "passwords", Path("unused.0zt"), 0, "");
  ASSERT_TRUE(child.done) << child.refused;
  ASSERT_EQ(child.rc, EngineOk);
  ref = 0;
  EXPECT_EQ(REGISTERREFERENCEMANUAL(ref, "AU After, A.\r\nSO J. Unprotected\r\nPY 2008\r\n", answer, flags, 0,
                                    mainClient),
            zt1::store::RegisterRefused);
  EXPECT_EQ(answer, "The database " + work.string() +
                        " was protected with passwords in another program: its records are in a new file under "
                        "that name, which only its owner may read. Nothing is read or saved here any more: close "
                        "the database and open it again with a login.");
  EXPECT_EQ(DELETECOMPOUND(1, mainClient), ErrFileRemoved);
  EXPECT_EQ(Message(mainClient), answer);
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk) << Message(mainClient);
  ASSERT_EQ(Open(work, "", "m").level, zt1::session::LevelMaster) << Message(mainClient);
  EXPECT_EQ(Counts(mainClient)[3], references + 1);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
}

// A team's database: a file of mode 0664 in a folder of the group (2775),
// shared by the members of the file's group, without passwords.  The owner
// and a member each open it while the other has it open, in either order,
// and both save; killed, each one's commits are read in for whoever opens
// next, the owner or the member.
TEST_F(KilledMaintenance, ATeamsMembersOpenInEitherOrderAndEachCrashLogIsReadByTheNextAsRoot) {
  ZT_SKIP_UNLESS_ROOT();
  // Two users of one primary group.
  RunAs owner, member;
  {
    std::map<gid_t, uid_t> firstOfGroup;
    ::setpwent();
    while (const struct passwd* p = ::getpwent()) {
      if (p->pw_uid == 0 || p->pw_gid == 0) continue;
      const auto [at, fresh] = firstOfGroup.emplace(p->pw_gid, p->pw_uid);
      if (!fresh && member.uid == 0) {
        owner = {at->second, p->pw_gid};
        member = {p->pw_uid, p->pw_gid};
      }
    }
    ::endpwent();
  }
  // Debian has nobody and _apt in nogroup; a machine without any such pair
  // cannot run the team's case, which is a failure of the set-up, not a pass.
  ASSERT_NE(member.uid, 0u) << "this machine has no two users other than root of one primary group to run the "
                               "team's members as";
  char pattern[] = "/tmp/zt-team-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const fs::path top(pattern), file = top / "team.0zt";
  ASSERT_EQ(::chown(top.c_str(), 0, owner.gid), 0);
  ASSERT_EQ(::chmod(top.c_str(), 02775), 0);
  int32_t references = RawDb(db).integer("SELECT count(*) FROM reference");
  const struct {
    const char* name;
    RunAs first, second, next;
  } cases[] = {
      {"the owner first, the member second, the owner next", owner, member, owner},
      {"the member first, the owner second, the member next", member, owner, member},
      {"the member first, the owner second, the owner next", member, owner, owner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* tail : {"", "-wal", "-shm", "-wal-owner"}) fs::remove(file.native() + tail);
    fs::copy_file(db, file);
    ASSERT_EQ(::chown(file.c_str(), owner.uid, owner.gid), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    pid_t first = 0, second = 0;
    const ChildEnd one = RunChild(file, "hold", Path("unused.0zt"), 0, "", &first, c.first);
    ASSERT_TRUE(one.stopped) << one.refused;
    const ChildEnd two = RunChild(file, "hold", Path("unused.0zt"), 0, "", &second, c.second);
    EXPECT_TRUE(two.stopped) << two.refused;
    // The member is killed first, then the owner.
    Kill(c.first.uid == member.uid ? first : second);
    Kill(c.first.uid == member.uid ? second : first);
    if (!two.stopped) continue;
    for (const RunAs& who : {c.next, c.next.uid == owner.uid ? member : owner}) {
      SCOPED_TRACE(who.uid == owner.uid ? "opened by the owner" : "opened by the member");
      const ChildEnd counted = RunChild(file, "count", Path("unused.0zt"), 0, "", nullptr, who);
      EXPECT_TRUE(counted.done) << counted.refused;
      EXPECT_EQ(counted.rc, references + 2);
    }
    EXPECT_EQ(RawDb(file).column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
  // A member who may only read the file writes no note (one of theirs
  // would be refused as planted), and leaves no log or index of theirs
  // that would refuse everyone else: after the member's read, closed or
  // killed, the owner and the member open it and the owner saves.  While
  // the member reads, the owner's open is refused and tells why; a member
  // reading while the owner writes uses the owner's log.
  {
    SCOPED_TRACE("read-only for the group");
    ASSERT_EQ(RunChild(file, "count", Path("unused.0zt"), 0, "", nullptr, owner).rc, references + 2);
    RawDb(file, true).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    for (const char* tail : {"-wal", "-shm", "-wal-owner"}) fs::remove(file.native() + tail);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    int32_t saved = references + 2;
    auto ownerSavesAndMemberReads = [&] {
      EXPECT_EQ(RunChild(file, "register", Path("unused.0zt"), 0, "", nullptr, owner).rc, -1);
      ++saved;
      EXPECT_EQ(RunChild(file, "count", Path("unused.0zt"), 0, "", nullptr, member).rc, saved);
      EXPECT_EQ(RunChild(file, "count", Path("unused.0zt"), 0, "", nullptr, owner).rc, saved);
    };
    auto noCompanionOf = [&](const RunAs& who) {
      for (const char* tail : {"-wal", "-shm", "-wal-owner"}) {
        struct stat st {};
        const bool there = ::lstat((file.native() + tail).c_str(), &st) == 0;
        EXPECT_FALSE(there && st.st_uid == who.uid) << tail << " of that user stays";
      }
    };
    {
      SCOPED_TRACE("the member's read closed");
      EXPECT_EQ(RunChild(file, "read", Path("unused.0zt"), 0, "", nullptr, member).rc, saved);
      EXPECT_FALSE(fs::exists(file.native() + "-wal-owner"));
      noCompanionOf(member);
      ownerSavesAndMemberReads();
    }
    {
      SCOPED_TRACE("the member's read killed");
      RawDb(file, true).exec("PRAGMA wal_checkpoint(TRUNCATE)");
      for (const char* tail : {"-wal", "-shm", "-wal-owner"}) fs::remove(file.native() + tail);
      pid_t reading = 0;
      ASSERT_TRUE(RunChild(file, "look", Path("unused.0zt"), 0, "", &reading, member).stopped);
      ASSERT_TRUE(fs::exists(file.native() + "-shm"));
      const ChildEnd refused = RunChild(file, "count", Path("unused.0zt"), 0, "", nullptr, owner);
      EXPECT_NE(refused.refused.find("-wal beside it, the database's log, belongs to the user "), std::string::npos)
          << refused.refused;
      EXPECT_NE(refused.refused.find(", who may only read the database and has it open now. Open the database again "
                                     "once they have closed it."),
                std::string::npos)
          << refused.refused;
      Kill(reading);
      ownerSavesAndMemberReads();
      noCompanionOf(member);
    }
    {
      SCOPED_TRACE("the member reads while the owner writes");
      pid_t writing = 0;
      ASSERT_TRUE(RunChild(file, "hold", Path("unused.0zt"), 0, "", &writing, owner).stopped);
      ++saved;
      EXPECT_EQ(RunChild(file, "count", Path("unused.0zt"), 0, "", nullptr, member).rc, saved);
      Kill(writing);
      ownerSavesAndMemberReads();
      noCompanionOf(member);
    }
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    references = saved - 2;
  }
  // Owner-only, a member's log is refused as any other user's.
  {
    SCOPED_TRACE("owner-only");
    ASSERT_EQ(RunChild(file, "count", Path("unused.0zt"), 0, "", nullptr, owner).rc, references + 2);
    for (const char* tail : {"-wal", "-shm", "-wal-owner"}) fs::remove(file.native() + tail);
    pid_t held = 0;
    ASSERT_TRUE(RunChild(file, "hold", Path("unused.0zt"), 0, "", &held, member).stopped);
    Kill(held);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const ChildEnd refused = RunChild(file, "count", Path("unused.0zt"), 0, "", nullptr, owner);
    EXPECT_NE(refused.refused.find("belongs to another user than the database"), std::string::npos)
        << refused.refused;
  }
  fs::remove_all(top);
}

// In a write-protected folder the note cannot be made anew: the one there
// is written over, and the crash log it names is read in and written on;
// where there is none, nothing of this program goes into the log.
TEST_F(KilledMaintenance, InAWriteProtectedFolderNothingIsWrittenIntoALogWithoutANoteAsRoot) {
  ZT_SKIP_UNLESS_ROOT();
  const RunAs user{65534, 65534};
  char pattern[] = "/tmp/zt-protected-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const fs::path top(pattern), file = top / "kept.0zt";
  const std::string log = file.native() + "-wal", note = file.native() + "-wal-owner";
  fs::copy_file(db, file);
  ASSERT_EQ(::chown(file.c_str(), user.uid, user.gid), 0);
  ASSERT_EQ(::chown(top.c_str(), user.uid, user.gid), 0);
  const int32_t references = RawDb(db).integer("SELECT count(*) FROM reference");
  pid_t held = 0;
  ASSERT_TRUE(RunChild(file, "hold", Path("unused.0zt"), 0, "", &held, user).stopped);
  Kill(held);
  ASSERT_GT(fs::file_size(log), 0u);
  ASSERT_EQ(::chmod(top.c_str(), 0555), 0);
  EXPECT_EQ(RunChild(file, "register", Path("unused.0zt"), 0, "", nullptr, user).rc, -1);
  EXPECT_EQ(RunChild(file, "count", Path("unused.0zt"), 0, "", nullptr, user).rc, references + 2);

  // The log emptied into the file, the note gone, the log and its index
  // there, empty: the open may not write.
  RawDb(file, true).exec("PRAGMA wal_checkpoint(TRUNCATE)");
  fs::remove(note);
  for (const std::string tail : {"-wal", "-shm"}) {
    const std::string p = file.native() + tail;
    WriteBytes(p, "");
    ASSERT_EQ(::chown(p.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
  }
  EXPECT_NE(RunChild(file, "register", Path("unused.0zt"), 0, "", nullptr, user).rc, -1);
  EXPECT_EQ(fs::file_size(log), 0u);
  EXPECT_FALSE(fs::exists(note));
  EXPECT_EQ(RunChild(file, "count", Path("unused.0zt"), 0, "", nullptr, user).rc, references + 2);
  ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
  fs::remove_all(top);
}

// A database behind a folder that the user may not enter is refused with
// that folder named, not as a file that is not there.
TEST_F(KilledMaintenance, AFolderThatCannotBeEnteredIsNamedAsRoot) {
  ZT_SKIP_UNLESS_ROOT();
  char pattern[] = "/tmp/zt-closed-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const fs::path top(pattern), closed = top / "closed", file = closed / "inside.0zt";
  ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
  fs::create_directory(closed);
  fs::copy_file(db, file);
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
  const ChildEnd refused = RunChild(file, "count", Path("unused.0zt"), 0, "", nullptr, RunAs{65534, 65534});
  EXPECT_EQ(refused.refused, "0 The database cannot be read: this user may not enter the folder " + closed.string() +
                                 " (its owner can change its permissions): " + file.string() + "\n");
  fs::remove_all(top);
}

// A killed pack's copy lies beside its target, in whatever folder; the
// source's next open or pack finds and removes it at once, while the copy
// of a pack that still runs in another process stays.
TEST_F(KilledMaintenance, WhatAKilledPackLeftGoesWithTheSourcesNextOpenOrPack) {
  const fs::path work = Path("source.0zt");
  Copy(db, work);
  fs::create_directories(Path("elsewhere"));
  const ChildEnd whole = RunChild(work, "pack", Path("whole.0zt"), 0, "");
  ASSERT_TRUE(whole.done);
  ASSERT_GT(whole.writes, 2);
  auto killedPack = [&](const fs::path& target) {
    const ChildEnd killed = RunChild(work, "pack", target, whole.writes / 2, "");
    ASSERT_TRUE(killed.stopped);
    ASSERT_FALSE(Leftovers(target).empty()) << "the killed pack left no copy";
    ASSERT_FALSE(fs::exists(target));
  };
  struct Case {
    const char* target;
    bool byPack;   // else by an open
  } cases[] = {{"packed.0zt", false}, {"elsewhere/packed.0zt", false}, {"elsewhere/other.0zt", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.byPack ? " then a pack" : " then an open"));
    const fs::path target = Path(c.target);
    killedPack(target);
    ASSERT_EQ(Open(work, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
    if (c.byPack) {
      // The open has cleaned up already: the pack's turn comes with a
      // second kill while the database is open.
      killedPack(target);
      ASSERT_EQ(PACKDATABASEZT(Path("fresh.0zt"), mainClient), -1) << Message(mainClient);
      EXPECT_TRUE(fs::exists(Path("fresh.0zt")));
      EXPECT_TRUE(Leftovers(Path("fresh.0zt")).empty());
    }
    EXPECT_TRUE(Leftovers(target).empty());
    EXPECT_TRUE(Leftovers(work).empty()) << "a marker is left beside the source";
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }

  // A pack that still runs keeps its copy; the one killed beside it not.
  pid_t live = 0;
  const fs::path running = Path("elsewhere/running.0zt");
  ASSERT_TRUE(RunChild(work, "pack", running, whole.writes / 2, "", &live).stopped);
  const std::vector<fs::path> runningCopy = Leftovers(running);
  ASSERT_FALSE(runningCopy.empty());
  killedPack(Path("killed.0zt"));
  ASSERT_EQ(Open(work, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
  EXPECT_TRUE(Leftovers(Path("killed.0zt")).empty());
  EXPECT_EQ(Leftovers(running), runningCopy);
  EXPECT_EQ(Leftovers(work).size(), 1u) << "the running pack's marker";
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  Kill(live);
  ASSERT_EQ(Open(work, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
  EXPECT_TRUE(Leftovers(running).empty());
  EXPECT_TRUE(Leftovers(work).empty());
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
}

// One, two and three processes of this program register records one by one
// into one database at the same time, or one beside another process that
// has the file open and does nothing.  SQLite's own copy of the log after
// a commit never finds the log copied whole while others commit during
// it, and only then does a transaction start the log again from its
// beginning: a commit that finds the log long copies it whole and cuts it
// back, so that it stays about as long as one writer's, never longer than
// 16 MB beside a file of a few MB.  Every record answered saved is in the
// file afterwards.  On a slow machine a save may wait out the others' hold
// of the file and be refused as busy; the writer saves it again, so that
// the test does not hang on how fast the machine copies the log.
TEST_F(KilledMaintenance, SeveralWriterProcessesKeepTheLogSmall) {
  constexpr long Commits = 1500;
  constexpr long LargestLog = 16L << 20;
  const fs::path work = Path("writers.0zt");
  const struct {
    int writers;
    bool idle;   // another process holds the file open meanwhile
  } cases[] = {{1, false}, {1, true}, {2, false}, {3, false}};
  for (const auto& c : cases) {
    const int writers = c.writers;
    SCOPED_TRACE(std::to_string(writers) + " writer processes, " + std::to_string(Commits) + " commits each" +
                 (c.idle ? ", another process idle" : ""));
    Copy(db, work);
    pid_t idle = 0;
    if (c.idle) {
      ASSERT_TRUE(RunChild(work, "hold", Path("unused.0zt"), 0, "", &idle).stopped);
    }
    const int32_t before = RawDb(work).integer("SELECT count(*) FROM compound");
    // Each writer's line that starts so, after any others it wrote; false,
    // with all it wrote, when it ended before.
    auto awaitLine = [](ReportingChild& w, const std::string& start, std::string& line) {
      std::string said;
      while (w.next(line)) {
        if (line.rfind(start, 0) == 0) return true;
        said += line + "\n";
      }
      line = said;
      return false;
    };
    std::vector<ReportingChild> running(writers);
    for (ReportingChild& w : running) {
      ASSERT_TRUE(w.start("KilledMaintenanceChild.*", {{ChildDatabase, work.native()},
                                                       {ChildCall, "write"},
                                                       {ChildCommits, std::to_string(Commits)}}));
      std::string line;
      ASSERT_TRUE(awaitLine(w, "ready", line)) << line;
    }
    // All open, they begin together.
    for (ReportingChild& w : running) w.goOn();
    long saved = 0, largest = 0;
    for (ReportingChild& w : running) {
      std::string line;
      long own = 0, log = 0, waitedOut = 0;
      if (awaitLine(w, "done ", line) && std::sscanf(line.c_str(), "done %ld %ld %ld", &own, &log, &waitedOut) == 3) {
        EXPECT_EQ(own, Commits);
        if (waitedOut > 0) std::printf("a writer's save waited out the others %ld times\n", waitedOut);
        saved += own;
        largest = std::max(largest, log);
      } else {
        ADD_FAILURE() << "a writer ended without its report:\n" << line;
      }
      // It has closed the database and ends: nothing is cut short.
      while (w.next(line)) {
      }
      w.kill();
    }
    if (idle) Kill(idle);
    std::printf("%d writers%s: largest log %ld bytes, file %ld bytes\n", writers, c.idle ? " and an idle one" : "",
                largest, static_cast<long>(fs::file_size(work)));
    EXPECT_LT(largest, LargestLog);
    EXPECT_EQ(RawDb(work).integer("SELECT count(*) FROM compound"), before + saved);
    EXPECT_EQ(RawDb(work).column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
}

}  // namespace
