// Database files from elsewhere: altered schemas and password records are
// refused before anything of theirs runs, nothing is written to a file
// before a login grants rights, a damaged file says so, and what a killed
// creation left behind is cleaned up.
#include "common/as_root.h"
#include "database_fixture.h"
#include "engine/store/compound_register.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/store/log_owner.h"
#include "engine/store/schema.h"

namespace {

using namespace zt1::session;

// Aborts the test program when the guarded code does not come back within a
// generous time, so that a hang shows as a failure and not as a run that
// never ends.
class Watchdog {
 public:
  explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
      std::fprintf(stderr, "did not return: %s\n", what_.c_str());
      std::abort();
    }
  }
  std::string what_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// A file's size and the bytes of its data, its holes left out: what a
// sparse file holds, without reading the gigabytes it claims.
std::string Held(const fs::path& file) {
  std::string out;
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return out;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  out = std::to_string(end) + "\n";
  for (off_t at = ::lseek(fd, 0, SEEK_DATA); at >= 0 && at < end; at = ::lseek(fd, at, SEEK_DATA)) {
    const off_t hole = ::lseek(fd, at, SEEK_HOLE);
    std::string piece(static_cast<size_t>(hole - at), '\0');
    if (::pread(fd, piece.data(), piece.size(), at) != static_cast<ssize_t>(piece.size())) break;
    out += std::to_string(at) + "\n" + piece;
    at = hole;
  }
  ::close(fd);
  return out;
}

// Makes the file claim `bytes` in its header and on paper, the pages after
// its own left as holes.
void ClaimSize(const fs::path& file, int64_t bytes) {
  const int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  unsigned char size[2];
  ASSERT_EQ(::pread(fd, size, 2, 16), 2);
  const int64_t pageSize = size[0] << 8 | size[1];
  const auto pages = static_cast<uint32_t>(bytes / pageSize);
  const unsigned char count[4] = {static_cast<unsigned char>(pages >> 24), static_cast<unsigned char>(pages >> 16),
                                  static_cast<unsigned char>(pages >> 8), static_cast<unsigned char>(pages)};
  EXPECT_EQ(::pwrite(fd, count, 4, 28), 4);
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(pages) * pageSize), 0);
  ::close(fd);
}

std::string Refused(const fs::path& file, const std::string& detail) {
  std::string why = detail;
  why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  return "Cannot open " + file.string() + ": " + why;
}

class CraftedFiles : public DatabaseFixture {
 protected:
  // A closed file of the engine with passwords r, e, m, to copy and alter.
  fs::path Base() {
    const fs::path base = Path("base.0zt");
    if (!fs::exists(base)) {
      EXPECT_EQ(Create(base, "r", "e", "m", "note", "info"), EngineOk) << Message(mainClient);
    }
    return base;
  }
  // A copy of the base file changed by SQL of the test's own connection.
  fs::path Craft(const std::string& name, const std::string& sql) {
    const fs::path file = Path(name);
    fs::copy_file(Base(), file, fs::copy_options::overwrite_existing);
    RawDb raw(file, true);
    raw.exec(sql);
    return file;
  }
  // A copy of the base file with the rows `sql` adds, whose highest number
  // of `table` is the highest the file allows: a row placed there, and
  // moved again while that changes the file's pages.
  std::pair<fs::path, int64_t> AtTheBound(const std::string& name, const std::string& sql,
                                            const std::string& table) {
    const fs::path file = Craft(name, sql);
    int64_t placed = 0;
    for (int round = 0; round < 8; ++round) {
      int64_t wanted = 0;
      {
        zt1::store::Connection c = zt1::store::Connection::Open(file, zt1::store::Connection::Mode::ReadOnly);
        wanted = zt1::store::HighestNumberAllowed(c);
      }
      if (wanted == placed) break;
      RawDb raw(file, true);
      raw.exec(placed ? "UPDATE " + table + " SET id = " + std::to_string(wanted) + " WHERE id = " +
                            std::to_string(placed)
                      : "INSERT INTO " + table + "(id) VALUES (" + std::to_string(wanted) + ")");
      placed = wanted;
    }
    EXPECT_GT(placed, 1000);
    return {file, placed};
  }
};

// The rows of every record table, as a later open reads them.
std::vector<int64_t> Rows(const fs::path& file) {
  RawDb raw(file);
  return {raw.integer("SELECT count(*) FROM compound"), raw.integer("SELECT count(*) FROM property"),
          raw.integer("SELECT count(*) FROM reference"), raw.integer("SELECT count(*) FROM compound_name")};
}

const std::string MethaneRecord =
    "methane\n  test\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n$$$$\n";

TEST_F(CraftedFiles, AlteredFilesAreRefusedBeforeAnythingOfTheirsRuns) {
  // Another SQLite file in the folder, the target of an injected ATTACH.
  const fs::path neighbour = Path("neighbour.db");
  {
    sqlite3* db = nullptr;
    sqlite3_open(neighbour.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(v); INSERT INTO t VALUES ('original')", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
  }
  const std::string neighbourBytes = ReadBytes(neighbour);
  const std::string endless =
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n";

  struct Case {
    std::string name, sql, detail;
    int64_t claimed = 0;   // bytes the header claims, beyond the file's own as holes
  };
  const std::string altered = "Its tables differ from this program's.";
  const std::string passwords = "Its password records are not this program's.";
  std::vector<Case> cases{
      {"trigger with statements of its own",
       "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = sql || '; ATTACH ''" +
           neighbour.string() + "'' AS n; UPDATE n.t SET v = ''changed'';' "
           "WHERE name = 'compound_name_ai'",
       altered},
      {"extra trigger",
       "CREATE TRIGGER meta_spy AFTER UPDATE ON meta BEGIN "
       "UPDATE meta SET value = value WHERE key = 'x'; END",
       altered},
      {"extra table", "CREATE TABLE extra(x)", altered},
      {"extra view", "CREATE VIEW extra AS " + endless, altered},
      {"changed index", "DROP INDEX compound_cas; CREATE INDEX compound_cas ON compound(cas_no DESC)",
       altered},
      {"missing index", "DROP INDEX compound_registry", altered},
      // An index an import makes after its rows may be missing, never other.
      {"changed deferrable index",
       "DROP INDEX compound_mass; CREATE INDEX compound_mass ON compound(mass_milli DESC)", altered},
      {"ten million iterations", "UPDATE password SET iterations = 10000000 WHERE level = 4",
       passwords},
      {"fewer iterations", "UPDATE password SET iterations = 1 WHERE level = 2", passwords},
      {"longer salt", "UPDATE password SET salt = zeroblob(17) WHERE level = 3", passwords},
      {"salt as text", "UPDATE password SET salt = '0123456789abcdef' WHERE level = 3", passwords},
      {"shorter hash", "UPDATE password SET hash = zeroblob(16) WHERE level = 4", passwords},
      {"named user with ten million iterations",
       "INSERT INTO user_account(position, uid, name, name_fold, salt, iterations, hash) "
       "SELECT 4, 9, 'spy', 'spy', salt, 10000000, hash FROM password WHERE level = 4",
       passwords},
      {"named user with half a hash",
       "INSERT INTO user_account(position, uid, name, name_fold, salt) "
       "SELECT 4, 9, 'spy', 'spy', salt FROM password WHERE level = 4",
       passwords},
      // Numbers a file of the engine never holds: the highest number of a
      // kind is its count, which sizes every hit list.
      {"compound number 2147483647", "INSERT INTO compound(id) VALUES (2147483647)",
       "Its compound numbers are not this program's: the highest is 2147483647, but the file cannot hold "
       "that many compounds."},
      {"property number beyond what the file holds", "INSERT INTO property(id) VALUES (1000000)",
       "Its property numbers are not this program's: the highest is 1000000, but the file cannot hold that "
       "many properties."},
      // 13 GB on paper, enough pages for the number, of which the disk
      // holds the file's own few.
      {"compound number 2147483646 in a sparse file", "INSERT INTO compound(id) VALUES (2147483646)",
       "Its compound numbers are not this program's: the highest is 2147483646, but the file cannot hold "
       "that many compounds.",
       int64_t{13} << 30},
      {"reference number 0", "INSERT INTO reference(id) VALUES (0)",
       "Its reference numbers are not this program's: they start at 1, not at 0."},
  };
  // Every table the engine reads, replaced by a view that never ends.
  for (const zt1::store::SchemaObject& o : zt1::store::ExpectedSchema())
    if (o.type == "table")
      cases.push_back({"view in place of " + o.name,
                       "DROP TABLE \"" + o.name + "\"; CREATE VIEW \"" + o.name + "\" AS " + endless,
                       altered});

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Craft("crafted" + std::to_string(n++) + ".0zt", c.sql);
    if (c.claimed) ClaimSize(file, c.claimed);
    const std::string before = Held(file);
    ASSERT_NE(before, Held(Base())) << "the test changed the file";
    for (int16_t kind : {int16_t(0), int16_t(2)}) {
      Opened o;
      {
        Watchdog guard(c.name);
        o = Open(file, "(default)", "m", kind);
      }
      EXPECT_EQ(o.level, LevelClosed);
      EXPECT_EQ(o.message, Refused(file, c.detail));
      EXPECT_EQ(o.databaseId, 0);
      EXPECT_EQ(o.copyright, "");
      EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 0, 0, 0})) << "nothing is held";
    }
    EXPECT_EQ(Held(file), before) << "nothing is written";
    if (c.claimed) fs::remove(file);
    for (const char* companion : {"-journal", "-wal", "-shm"})
      EXPECT_FALSE(fs::exists(fs::path(file.native() + companion))) << companion;
  }
  EXPECT_EQ(ReadBytes(neighbour), neighbourBytes);
  // The base itself, an unchanged file of the engine, opens.
  EXPECT_EQ(Open(Base(), "(default)", "m").level, LevelMaster);
}

// A registration or an import whose new record would pass the highest
// number the file allows (no more than the rows its pages hold, and below
// 2^31 - 1) is refused with the reason and writes nothing, so that the file
// opens afterwards as before; an import stops at that record, and the
// batch it was writing is not written.  The 32-bit bound is met where
// another program wrote the number while the file was open: the open
// refuses a file that holds it.
TEST_F(CraftedFiles, NoRecordIsGivenANumberPastTheHighestTheFileAllows) {
  const fs::path sd = Path("three.sdf");
  WriteBytes(sd, MethaneRecord + MethaneRecord + MethaneRecord);
  auto import = [&](std::string& answer) {
    std::string analysis;
    int16_t percent = 0;
    EXPECT_EQ(ANALYSESDF(sd, analysis, percent, mainClient), EngineOk) << Message(mainClient);
    int32_t hits = 0;
    HitBitmap problems;
    const int32_t rc = UPDATESDFFILE(sd, {}, 17, hits, problems, mainClient);
    answer = Message(mainClient);
    return rc;
  };
  auto registerWith = [this](const char* kind) {
    return [this, kind](std::string& answer) {
      int32_t id = 0, flags = 0;
      const std::string k = kind;
      if (k == "compound") return REGISTERCOMPOUNDMANUAL(id, 0, 0, 0, 0, "CN Alpha", answer, flags, 0, mainClient);
      if (k == "property")
        return REGISTERPROPERTYMANUAL(id, 1, 0, "NMR.shift 1\r\n", answer, flags, 0, 0, 0, mainClient);
      return REGISTERREFERENCEMANUAL(id, "AU Doe, J.", answer, flags, 0, mainClient);
    };
  };
  const std::string withCompound = "INSERT INTO compound(id) VALUES (1)";
  // The copy of another database's records (UPDATE0ZTFILE).
  const fs::path source = Craft("source.0zt", withCompound);
  auto copy = [&](std::string& answer) {
    const int32_t s = GETSECONDARYUSERID(mainClient);
    EXPECT_EQ(Open(source, "(default)", "m", OpenImport, s).level, LevelMaster) << Message(s);
    const int32_t rc = UPDATE0ZTFILE(Path("copy.txt"), 0, s, mainClient);
    answer = Message(mainClient);
    EXPECT_EQ(CLOSEDATABASEZT(s), EngineOk);
    EXPECT_EQ(RELEASESECONDARYUSER(s, mainClient), EngineOk);
    return rc;
  };
  auto highest = [](const char* table) {
    return std::string("INSERT INTO ") + table + "(id) VALUES (2147483646)";
  };
  struct Case {
    std::string name, sql;
    const char* atTheBound;   // the table whose highest number is the file's bound
    std::string meanwhile;    // written by another program while the file is open
    std::function<int32_t(std::string&)> add;
    int32_t rc;
    const char* noun;
  } cases[] = {
      {"compound", "", "compound", "", registerWith("compound"), -3, "compound"},
      {"property", withCompound, "property", "", registerWith("property"), -3, "property"},
      {"reference", "", "reference", "", registerWith("reference"), -3, "reference"},
      {"import", "", "compound", "", import, ErrFailed, "compound"},
      {"compound after 2147483646", "", nullptr, highest("compound"), registerWith("compound"), -3, "compound"},
      {"property after 2147483646", withCompound, nullptr, highest("property"), registerWith("property"), -3,
       "property"},
      {"reference after 2147483646", "", nullptr, highest("reference"), registerWith("reference"), -3, "reference"},
      {"import after 2147483646", "", nullptr, highest("compound"), import, ErrFailed, "compound"},
      {"copy after 2147483646", "", nullptr, highest("compound"), copy, ErrFailed, "compound"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "bound" + std::to_string(n++) + ".0zt";
    const fs::path file = c.atTheBound ? AtTheBound(name, c.sql, c.atTheBound).first : Craft(name, c.sql);
    ASSERT_EQ(Open(file, "(default)", "m").level, LevelMaster) << Message(mainClient);
    if (!c.meanwhile.empty()) RawDb(file, true).exec(c.meanwhile);
    const std::vector<int64_t> rows = Rows(file);
    std::string answer;
    EXPECT_EQ(c.add(answer), c.rc);
    EXPECT_EQ(answer, std::string("The database has no more ") + c.noun + " numbers");
    EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    EXPECT_EQ(Rows(file), rows) << "nothing is written";
    if (c.meanwhile.empty()) {
      EXPECT_EQ(Open(file, "(default)", "m").level, LevelMaster) << Message(mainClient);
      EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    }
  }
}

TEST_F(CraftedFiles, NothingIsWrittenBeforeALoginGrantsRights) {
  // A file of the engine put back into rollback-journal mode elsewhere.
  const fs::path file = Craft("journal.0zt", "PRAGMA journal_mode = DELETE");
  auto journalMode = [&] { return RawDb(file).column("PRAGMA journal_mode"); };
  ASSERT_EQ(journalMode(), std::vector<std::string>{"delete"});
  const std::string before = ReadBytes(file);
  for (const char* password : {"wrong", ""}) {
    EXPECT_EQ(Open(file, "viewer", password).level, LevelProtected);
    EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    EXPECT_EQ(ReadBytes(file), before) << password;
  }
  // Read rights make it the engine's journal mode.
  EXPECT_EQ(Open(file, "viewer", "r").level, LevelRead);
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(journalMode(), std::vector<std::string>{"wal"});

  // Changes another program left in the WAL: the engine cannot tell that
  // the log is the file's, and leaves both as they are.
  const fs::path pending = Craft("pending.0zt", "");
  {
    RawDb writer(pending, true);
    writer.exec("PRAGMA wal_autocheckpoint = 0");
    writer.exec("UPDATE meta SET value = 'from elsewhere' WHERE key = 'copyright'");
    sqlite3_db_config(writer.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  const fs::path wal(pending.native() + "-wal");
  ASSERT_TRUE(fs::exists(wal));
  const std::string mainBefore = ReadBytes(pending), walBefore = ReadBytes(wal);
  ASSERT_FALSE(walBefore.empty());
  const std::string log = fs::canonical(wal).native();
  const Opened unknown = Open(pending, "", "e");
  EXPECT_EQ(unknown.level, LevelClosed);
  EXPECT_EQ(unknown.message, "Cannot open " + pending.string() + ": the log " + log +
                                 " beside it holds changes that cannot be told to be this file's: it was "
                                 "written by another program, by an older version of this one, or while "
                                 "another program shared it. A user at the master level may have them read "
                                 "in at the open, after a copy of the file is kept; otherwise open the "
                                 "database with the program that wrote them, or move the log away to open "
                                 "the database without them.");
  EXPECT_EQ(ReadBytes(pending), mainBefore);
  EXPECT_EQ(ReadBytes(wal), walBefore);
  // The file's own log, as a session of the engine notes it, stays there
  // until a login.
  zt1::store::NoteLogOwner(fs::canonical(pending).native());
  const Opened refused = Open(pending, "", "wrong");
  EXPECT_EQ(refused.level, LevelProtected);
  EXPECT_EQ(refused.copyright, "from elsewhere") << "read through the WAL";
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(ReadBytes(pending), mainBefore);
  EXPECT_EQ(ReadBytes(wal), walBefore);
  EXPECT_EQ(Open(pending, "", "e").level, LevelEdit);
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_FALSE(fs::exists(wal)) << "checkpointed once the login allowed writing";
  EXPECT_EQ(RawDb(pending).column("SELECT value FROM meta WHERE key = 'copyright'"),
            std::vector<std::string>{"from elsewhere"});
}

TEST_F(CraftedFiles, ADamagedPageIsNamedAndNothingIsWrittenAfterIt) {
  const fs::path file = Path("damaged.0zt");
  ASSERT_EQ(Create(file), EngineOk);
  int64_t page = 0, pageSize = 0;
  {
    RawDb raw(file, true);
    raw.exec("INSERT INTO compound(id, formula) VALUES (1, 'CH4')");
    page = raw.integer("SELECT rootpage FROM sqlite_schema WHERE name = 'compound'");
    pageSize = raw.integer("PRAGMA page_size");
  }
  std::string bytes = ReadBytes(file);
  ASSERT_GE(static_cast<int64_t>(bytes.size()), page * pageSize);
  std::fill_n(bytes.begin() + (page - 1) * pageSize, pageSize, '\xFF');
  WriteBytes(file, bytes);

  ASSERT_EQ(Open(file, "", "").level, LevelMaster) << "the schema itself is whole";
  const std::string damaged = "The database file is damaged: ";
  int32_t c = 0, p = 0, r = 0;
  EXPECT_EQ(GETDATABASECOUNTS(c, p, r, mainClient), ErrFailed);
  EXPECT_EQ(Message(mainClient).substr(0, damaged.size()), damaged) << Message(mainClient);
  int32_t registry = 0, kindNumber = 0, first = 0, cas = 0, mass = 0;
  int16_t kind = 0;
  std::string label, names, formula;
  GETSINGLECOMPOUND(1, registry, label, kind, kindNumber, first, names, formula, cas, mass,
                    mainClient);
  EXPECT_EQ(Message(mainClient).substr(0, damaged.size()), damaged) << Message(mainClient);
  // Writing calls are refused with the same reason.
  int32_t attributes = 0;
  EXPECT_EQ(PUTDATABASEATTRIBUTES("changed", "", {}, {}, {}, attributes, mainClient), ErrFailed);
  EXPECT_EQ(Message(mainClient).substr(0, damaged.size()), damaged);
  EXPECT_EQ(FLUSHDATABASEZT(mainClient), 0);
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(ReadBytes(file), bytes) << "nothing is written to a damaged file";
}

// A child process that writes part of a temporary file of a creation, in
// rollback-journal mode as the creation does, and either dies in the middle
// (kill) or holds its transaction open until told to end.
class Creator {
 public:
  Creator(const fs::path& temp, bool die) {
    int ready[2], finish[2];
    if (::pipe(ready) != 0 || ::pipe(finish) != 0) ADD_FAILURE() << "pipe";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(finish[1]);
      sqlite3* db = nullptr;
      sqlite3_open(temp.c_str(), &db);
      sqlite3_exec(db,
                   "PRAGMA cache_size = 1; BEGIN IMMEDIATE; CREATE TABLE meta(key, value);"
                   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 200) "
                   "INSERT INTO meta SELECT n, zeroblob(2000) FROM r",
                   nullptr, nullptr, nullptr);
      if (die) ::_exit(0);   // no commit, no close: as killed
      char c = 1;
      (void)!::write(ready[1], &c, 1);
      (void)!::read(finish[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(finish[0]);
    finish_ = finish[1];
    if (die) {
      wait();
    } else {
      char c = 0;
      (void)!::read(ready[0], &c, 1);
    }
    ::close(ready[0]);
  }
  ~Creator() { wait(); }
  void wait() {
    if (finish_ >= 0) ::close(finish_);
    finish_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int finish_ = -1;
};

void MakeOld(const fs::path& p) {
  std::error_code ec;
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1), ec);
}

TEST_F(CraftedFiles, LeftoversOfAKilledCreationAreRemovedByTheNextCreationOrOpen) {
  const fs::path target = Path("new.0zt");
  for (bool byCreation : {true, false}) {
    SCOPED_TRACE(byCreation ? "creation" : "open");
    if (!byCreation) { ASSERT_EQ(Create(target), EngineOk); }
    const fs::path killed = Path(".new.0zt.0badf00d.tmp");
    { Creator c(killed, true); }
    ASSERT_TRUE(fs::exists(fs::path(killed.native() + "-journal")));
    // Names that are not a temporary file of this target, a link, and a
    // folder: never touched.
    const std::vector<std::string> foreign{".new.0zt.0badf00.tmp", ".new.0zt.0BADF00D.tmp",
                                           ".new.0zt.0badf00d.tmp-extra", "new.0zt.0badf00d.tmp",
                                           ".other.0zt.0badf00d.tmp", ".new.0zt.0badf00d.tmpx"};
    for (const std::string& name : foreign) WriteBytes(Path(name), "keep");
    fs::create_symlink(Path("foreign.txt"), Path(".new.0zt.11111111.tmp"));
    WriteBytes(Path("foreign.txt"), "keep");
    fs::create_directory(Path(".new.0zt.22222222.tmp"));
    // A creation that is still running elsewhere: one holds its lock, one
    // changed a moment ago.
    const fs::path locked = Path(".new.0zt.33333333.tmp");
    Creator running(locked, false);
    const fs::path recent = Path(".new.0zt.44444444.tmp");
    WriteBytes(recent, "");
    for (const std::string& name : Files()) MakeOld(Path(name));
    WriteBytes(recent, "");

    if (byCreation)
      ASSERT_EQ(Create(target), EngineOk) << Message(mainClient);
    else
      ASSERT_EQ(Open(target, "", "").level, LevelMaster);
    EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);

    std::vector<std::string> expected = foreign;
    expected.insert(expected.end(),
                    {"new.0zt", ".new.0zt.11111111.tmp", "foreign.txt", ".new.0zt.22222222.tmp",
                     ".new.0zt.33333333.tmp", ".new.0zt.33333333.tmp-journal",
                     ".new.0zt.44444444.tmp"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected);
    running.wait();
    for (const std::string& name : Files())
      if (name != "new.0zt") fs::remove_all(Path(name));
  }
}

// Files put beside a database before its owner creates or opens it there,
// as another user can in a shared folder: SQLite would take them as the
// database's own journal, log and index.  Create and open refuse them with
// a reason that names the file and what to do, and leave everything as it
// was; so is one with a second name.  One of the owner's own that others
// may only read is made anew with the database's rights and used; any of
// the owner's goes with a creation.
TEST_F(CraftedFiles, PlantedCompanionsAreRefusedByTheCreateAndTheOpen) {
  enum Kind { OpenToOthers, ReadableByOthers, Link, HardLink };
  const fs::path folder = fs::canonical(Path(""));
  const fs::path victim = Path("victim.txt");
  WriteBytes(victim, "the file the link names");
  // The owner's own file, owner-only: only its second name is wrong.
  const fs::path linked = Path("linked.txt");
  WriteBytes(linked, "");
  fs::permissions(linked, fs::perms::owner_read | fs::perms::owner_write);
  int n = 0;
  for (const char* tail : {"-journal", "-wal", "-shm"})
    for (const Kind kind : {OpenToOthers, ReadableByOthers, Link, HardLink}) {
      const std::string tag = std::to_string(++n);
      SCOPED_TRACE(std::string(tail) + (kind == Link       ? ", a link"
                                        : kind == HardLink ? ", a second name"
                                        : kind == OpenToOthers ? ", mode 0666"
                                                               : ", mode 0644"));
      const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read;
      auto plant = [&](const fs::path& p) {
        if (kind == Link) {
          fs::create_symlink(victim, p);
        } else if (kind == HardLink) {
          fs::create_hard_link(linked, p);
        } else {
          WriteBytes(p, "");
          fs::permissions(p, kind == OpenToOthers ? readable | fs::perms::group_write | fs::perms::others_write
                                                  : readable);
        }
      };
      const std::string problem = kind == Link       ? " is not a regular file."
                                  : kind == HardLink ? " has another name too (a hard link)"
                                                     : " may be written by users";

      // The protected database of the base, closed, owner-only.
      const fs::path file = Path("planted-open" + tag + ".0zt");
      fs::copy_file(Base(), file);
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
      const fs::path planted(file.native() + tail);
      plant(planted);
      const std::string before = ReadBytes(file);
      const Opened o = Open(file, "", "m");
      if (kind == ReadableByOthers) {
        EXPECT_EQ(o.level, LevelMaster) << o.message;
        EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
        struct stat st {};
        if (::lstat(planted.c_str(), &st) == 0) {
          EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << st.st_mode;
        }
        continue;
      }
      EXPECT_EQ(o.level, LevelClosed);
      EXPECT_EQ(o.message.rfind("Cannot open " + file.string() + ": the file " +
                                    (folder / planted.filename()).string() + " beside it",
                                0),
                0u)
          << o.message;
      EXPECT_NE(o.message.find(problem), std::string::npos) << o.message;
      EXPECT_NE(o.message.find("then open the database again."), std::string::npos) << o.message;
      EXPECT_EQ(ReadBytes(file), before);
      EXPECT_TRUE(fs::exists(fs::symlink_status(planted)));
      if (kind == OpenToOthers) { EXPECT_EQ(ReadBytes(planted), ""); }

      const fs::path target = Path("planted-create" + tag + ".0zt");
      const fs::path beside(target.native() + tail);
      plant(beside);
      const int32_t rc = Create(target, "", "", "m");
      if (kind == OpenToOthers || kind == HardLink) {
        EXPECT_EQ(rc, EngineOk) << Message(mainClient);
        EXPECT_FALSE(fs::exists(fs::symlink_status(beside))) << "the owner's own leftover";
      } else {
        EXPECT_EQ(rc, ErrFile);
        EXPECT_EQ(Message(mainClient).rfind("Cannot create " + target.string() + ": the file " +
                                                (folder / beside.filename()).string() + " beside it",
                                            0),
                  0u)
            << Message(mainClient);
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(beside)));
      }
    }
  EXPECT_EQ(ReadBytes(victim), "the file the link names");
}

// The owner differs: a file of another user needs root to make.
class PlantedByAnotherUser : public CraftedFiles {
 protected:
  void SetUp() override {
    ZT_SKIP_UNLESS_ROOT();
    CraftedFiles::SetUp();
  }
  void TearDown() override {
    if (!top.empty()) fs::remove_all(top);
    CraftedFiles::TearDown();
  }
  // A new database that others may read, in a folder of its own that they
  // may enter.
  fs::path Readable(const std::string& name, const std::string& master = "") {
    if (top.empty()) {
      char pattern[] = "/tmp/zt-protect-XXXXXX";
      EXPECT_TRUE(::mkdtemp(pattern));
      top = pattern;
      fs::permissions(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    }
    const fs::path file = top / name;
    EXPECT_EQ(Create(file, "", "", master), EngineOk) << Message(mainClient);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    return file;
  }
  int32_t RegisterReference(const std::string& source, int32_t session = 0) {
    int32_t ref = 0, flags = 0;
    std::string answer;
    return REGISTERREFERENCEMANUAL(ref, "AU Reader, R.\r\nSO " + source + "\r\nPY 2001\r\n", answer, flags, 0,
                                   session ? session : mainClient);
  }
  fs::path top;
};

TEST_F(PlantedByAnotherUser, CompanionsOfAnotherUserAreRefusedByTheCreateAndTheOpenAsRoot) {
  constexpr uid_t Other = 65534;
  int n = 0;
  // The note that ties the log to the file too: one of another user would
  // have a log of theirs read in.
  for (const char* tail : {"-journal", "-wal", "-shm", "-wal-owner"}) {
    SCOPED_TRACE(tail);
    const std::string tag = std::to_string(++n);
    // Owner-only, as the 0600 rule makes them: only the owner differs.
    auto plant = [&](const fs::path& p) {
      WriteBytes(p, "");
      fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
      ASSERT_EQ(::chown(p.c_str(), Other, Other), 0);
    };
    const fs::path file = Path("foreign-open" + tag + ".0zt");
    fs::copy_file(Base(), file);
    plant(fs::path(file.native() + tail));
    const Opened o = Open(file, "", "m");
    EXPECT_EQ(o.level, LevelClosed);
    EXPECT_EQ(o.message.rfind("Cannot open " + file.string() + ": the file ", 0), 0u) << o.message;
    EXPECT_NE(o.message.find(tail + std::string(" beside it, the database's ")), std::string::npos) << o.message;
    EXPECT_NE(o.message.find("belongs to another user than the database"), std::string::npos) << o.message;

    const fs::path target = Path("foreign-create" + tag + ".0zt");
    const fs::path beside(target.native() + tail);
    plant(beside);
    EXPECT_EQ(Create(target, "", "", "m"), ErrFile);
    EXPECT_NE(Message(mainClient).find("belongs to another user"), std::string::npos) << Message(mainClient);
    EXPECT_FALSE(fs::exists(target));
    struct stat st {};
    ASSERT_EQ(::lstat(beside.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, Other);
    EXPECT_EQ(st.st_size, 0);
  }
}

// Another user who may write the folder watches it and plants a companion
// of theirs, open to everyone, the moment the open first reads the
// database: after the look at the names before SQLite, before SQLite opens
// the log and its index by name.  The open is held at its first lock of
// the file until the plant is there (a lock of an open file description
// holds against this process too), so the plant always comes in that gap.
// SQLite's open of the companion finds it and the open is refused with the
// reason, the planted file unused.
TEST_F(PlantedByAnotherUser, CompanionsPlantedAtTheFirstReadAreRefusedWhereSqliteOpensThemAsRoot) {
  constexpr uid_t Other = 65534;
  const fs::path folder = fs::canonical(Path(""));
  for (const char* tail : {"-wal", "-shm"}) {
    SCOPED_TRACE(tail);
    const fs::path file = Path(std::string("watched") + tail + ".0zt");
    fs::copy_file(Base(), file);
    const std::string planted = (folder / file.filename()).native() + tail;
    const int held = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct flock pending {};
    pending.l_type = F_WRLCK;
    pending.l_whence = SEEK_SET;
    pending.l_start = 0x40000000;   // SQLite's pending byte, taken before every read lock
    pending.l_len = 1;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &pending), 0);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_ACCESS), 0);
    bool plantedInTime = false;
    std::thread planter([&] {
      alignas(struct inotify_event) char events[4096];
      for (;;) {
        struct pollfd p {watch, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = ::read(watch, events, sizeof events);
        bool read = false;
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const struct inotify_event*>(events + at);
          read = read || (e->len > 0 && file.filename() == e->name);
          at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        }
        if (!read) continue;
        const int fd = ::open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        plantedInTime = fd >= 0 && ::fchown(fd, Other, Other) == 0 && ::fchmod(fd, 0666) == 0;
        if (fd >= 0) ::close(fd);
        break;
      }
      pending.l_type = F_UNLCK;
      ::fcntl(held, F_OFD_SETLK, &pending);
    });
    const Opened o = Open(file, "", "m");
    planter.join();
    ::close(watch);
    ::close(held);
    ASSERT_TRUE(plantedInTime);
    EXPECT_EQ(o.level, LevelClosed);
    EXPECT_EQ(o.message.rfind("Cannot open " + file.string() + ": the file " + planted +
                                  " beside it, the database's ",
                              0),
              0u)
        << o.message;
    EXPECT_NE(o.message.find("belongs to another user than the database"), std::string::npos) << o.message;
    struct stat st {};
    ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, Other);
    EXPECT_EQ(st.st_size, 0) << "nothing was written into it";
  }
}

// Another user's process that opens the files while they are readable
// and keeps the descriptors.  Told to, it reads everything through them and
// says of each mark whether it saw it, and whether the first file's name
// still opens for it.
class ForeignReader {
 public:
  static constexpr uid_t Other = 65534;
  ForeignReader(const std::vector<fs::path>& files, const std::vector<std::string>& marks) {
    int opened[2];
    if (::pipe(opened) != 0 || ::pipe(go_) != 0 || ::pipe(report_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::setgid(Other) != 0 || ::setuid(Other) != 0) ::_exit(2);
      std::vector<int> fds;
      bool all = true;
      for (const fs::path& f : files) {
        fds.push_back(::open(f.c_str(), O_RDONLY));
        all = all && fds.back() >= 0;
      }
      (void)!::write(opened[1], all ? "1" : "0", 1);
      char c = 0;
      (void)!::read(go_[0], &c, 1);
      std::string held;
      for (const int fd : fds) {
        char buffer[65536];
        for (off_t at = 0;;) {
          const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
          if (n <= 0) break;
          held.append(buffer, static_cast<size_t>(n));
          at += n;
        }
      }
      std::string text;
      for (const std::string& m : marks) text += m + (held.find(m) != std::string::npos ? " seen, " : " unseen, ");
      text += ::open(files[0].c_str(), O_RDONLY) >= 0 ? "the name opens" : "the name refused";
      (void)!::write(report_[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(opened[1]);
    ::close(go_[0]);
    ::close(report_[1]);
    char ready = 0;
    opened_ = pid_ > 0 && ::read(opened[0], &ready, 1) == 1 && ready == '1';
    ::close(opened[0]);
  }
  ~ForeignReader() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(go_[1]);
    ::close(report_[0]);
  }
  bool opened() const { return opened_; }
  std::string report() {
    (void)!::write(go_[1], "g", 1);
    std::string seen;
    char buffer[256];
    for (ssize_t n; (n = ::read(report_[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return seen;
  }

 private:
  pid_t pid_ = -1;
  int go_[2] = {-1, -1}, report_[2] = {-1, -1};
  bool opened_ = false;
};

// Someone who opened the database and its log while others could read
// them keeps those descriptors.  The first passwords put the records into
// a new owner-only file under the name, so what is saved after them is in
// nothing opened before; such a reader still has what the file held before.
TEST_F(PlantedByAnotherUser, ADescriptorOpenedBeforeTheFirstPasswordsShowsNoRecordSavedAfterThemAsRoot) {
  const fs::path file = Readable("team.0zt");
  ASSERT_EQ(Open(file, "", "").level, LevelMaster) << Message(mainClient);
  ASSERT_EQ(RegisterReference("Journal Readable Before"), -1);
  ASSERT_GT(fs::file_size(file.native() + "-wal"), 0u);

  ForeignReader reader({file, file.native() + "-wal"}, {"Journal Readable Before", "Journal Saved After"});
  ASSERT_TRUE(reader.opened());
  int32_t attributes = 0;
  EXPECT_EQ(PUTDATABASEATTRIBUTES("", "", {}, {}, {PasswordChange::Set, "m"}, attributes, mainClient), EngineOk)
      << Message(mainClient);
  EXPECT_EQ(RegisterReference("Journal Saved After"), -1);
  EXPECT_EQ(FLUSHDATABASEZT(mainClient), 1) << Message(mainClient);
  EXPECT_EQ(Counts(mainClient)[3], 2);
  EXPECT_EQ(reader.report(), "Journal Readable Before seen, Journal Saved After unseen, the name refused");
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_NE(ReadBytes(file).find("Journal Saved After"), std::string::npos);
  ASSERT_EQ(Open(file, "", "m").level, LevelMaster) << Message(mainClient);
  EXPECT_EQ(Counts(mainClient)[3], 2);
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
}

// The owner has the file open elsewhere too when the first passwords come:
// in another session of this program, and in another program (a
// connection of its own, as such a program's engine has it).  Each of them
// writes only after the protected file took the name: the session is told
// that the file was protected, the program's transaction is refused for
// the lost name, once it has the write lock and at its commit; nothing of
// theirs reaches the old file, which another user still holds open.
TEST_F(PlantedByAnotherUser, NoSessionWritesIntoTheFileTheFirstPasswordsLeftBehindAsRoot) {
  const fs::path file = Readable("shared.0zt");
  ASSERT_EQ(Open(file, "", "").level, LevelMaster) << Message(mainClient);
  ASSERT_EQ(RegisterReference("Journal Readable Before"), -1);
  const int32_t second = Connect();
  ASSERT_EQ(Open(file, "", "", 0, second).level, LevelMaster) << Message(second);
  zt1::store::Connection program = zt1::store::Connection::Open(file, zt1::store::Connection::Mode::ReadWrite);
  ASSERT_EQ(program.queryInt("SELECT count(*) FROM reference"), 1);

  const struct {
    const char* mark;
    std::function<std::string()> write;   // the refusal
  } writers[] = {
      {"By The Second Session",
       [&] {
         EXPECT_EQ(RegisterReference("By The Second Session", second), zt1::store::RegisterRefused);
         return Message(second);
       }},
      {"By A Transaction Of Another Program",
       [&]() -> std::string {
         try {
           zt1::store::Transaction t(program);
           zt1::store::Statement(program, "INSERT INTO meta(key, value) VALUES ('probe-transaction', 'By A Transaction Of Another Program')").run();
           t.commit();
         } catch (const zt1::store::Error& e) {
           EXPECT_TRUE(e.removed()) << e.what();
           return e.what();
         }
         return "saved";
       }},
      {"By A Statement Of Another Program",
       [&]() -> std::string {
         try {
           zt1::store::Statement(program, "INSERT INTO meta(key, value) VALUES ('probe-statement', 'By A Statement Of Another Program')").run();
         } catch (const zt1::store::Error& e) {
           EXPECT_TRUE(e.removed()) << e.what();
           return e.what();
         }
         return "saved";
       }},
  };
  std::vector<std::string> marks{"Journal Readable Before"};
  for (const auto& w : writers) marks.push_back(w.mark);
  ForeignReader reader({file, file.native() + "-wal"}, marks);
  ASSERT_TRUE(reader.opened());
  int32_t attributes = 0;
  ASSERT_EQ(PUTDATABASEATTRIBUTES("", "", {}, {}, {PasswordChange::Set, "m"}, attributes, mainClient), EngineOk)
      << Message(mainClient);
  for (const auto& w : writers) {
    SCOPED_TRACE(w.mark);
    const std::string refusal = w.write();
    const bool toldProtected = refusal.find(" was protected in another session: ") != std::string::npos;
    const bool lostName = refusal.rfind("The database file " + file.string() + " was removed while it was open, or "
                                        "another file took its name: nothing is saved into it any more.", 0) == 0;
    EXPECT_TRUE(toldProtected || lostName) << refusal;
  }
  EXPECT_EQ(program.queryInt("SELECT count(*) FROM meta WHERE key LIKE 'probe-%'"), 0) << "nothing was kept";
  program.close();
  EXPECT_EQ(reader.report(), "Journal Readable Before seen, By The Second Session unseen, By A Transaction Of Another "
                             "Program unseen, By A Statement Of Another Program unseen, the name refused");
  // The session is told at every call until it opens the file again,
  // which then asks for the login.
  int32_t passwords = 0;
  EXPECT_EQ(GETDATABASEATTRIBUTES(passwords, second), ErrFileRemoved);
  EXPECT_EQ(CLOSEDATABASEZT(second), EngineOk) << Message(second);
  EXPECT_EQ(Open(file, "", "", 0, second).level, LevelEdit) << "Master has a password now";
  EXPECT_EQ(Open(file, "", "m", 0, second).level, LevelMaster);
  EXPECT_EQ(RegisterReference("Journal Saved After", second), -1) << Message(second);
  EXPECT_EQ(CLOSEDATABASEZT(second), EngineOk);
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  const std::string kept = ReadBytes(file);
  for (const auto& w : writers) EXPECT_EQ(kept.find(w.mark), std::string::npos) << w.mark;
  EXPECT_NE(kept.find("Journal Saved After"), std::string::npos);
}

// An export of protected records into a database that others could read,
// while another user holds the target and its log open: the target goes
// into a new owner-only file first, so that user never reads a copied
// record, neither in the log nor in the file after the close's checkpoint.
TEST_F(PlantedByAnotherUser, AnExportOfProtectedRecordsIsUnseenByWhoHeldTheTargetOpenAsRoot) {
  const fs::path source = Readable("source.0zt", "m"), target = Readable("target.0zt");
  ASSERT_EQ(Open(source, "", "m").level, LevelMaster) << Message(mainClient);
  int32_t compound = 0, flags = 0;
  std::string answer;
  ASSERT_EQ(REGISTERCOMPOUNDMANUAL(compound, 0, 0, 0, 0, "CN Copiedmarkerol\r\n", answer, flags, 0, mainClient), -1)
      << answer;
  const int32_t exportSession = GETSECONDARYUSERID(mainClient);
  ASSERT_EQ(Open(target, "", "", 4, exportSession).level, LevelMaster) << Message(exportSession);
  ASSERT_EQ(RegisterReference("Target Held Before", exportSession), -1) << Message(exportSession);

  ForeignReader reader({target, target.native() + "-wal"}, {"Target Held Before", "Copiedmarkerol"});
  ASSERT_TRUE(reader.opened());
  ExportSelection all;
  all.explicitCompounds = {compound};
  ASSERT_GT(EXPORT0ZT(all, exportSession, mainClient), 0) << Message(mainClient);
  EXPECT_EQ(Counts(exportSession)[1], 1);
  EXPECT_EQ(CLOSEDATABASEZT(exportSession), EngineOk) << Message(exportSession);
  EXPECT_EQ(reader.report(), "Target Held Before seen, Copiedmarkerol unseen, the name refused");
  EXPECT_EQ(fs::status(target).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_NE(ReadBytes(target).find("Copiedmarkerol"), std::string::npos);
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
}

}  // namespace
