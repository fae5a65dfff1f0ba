#include "engine/store/sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/store/log_owner.h"
#include "engine/store/temporary_files.h"

namespace zt1::store {

struct Connection::Handle {};
struct Statement::Handle {};

// Statements are reset and their bindings cleared before they go back, so a
// cached one holds no lock and no caller's data.  Keyed by the SQL text, as
// SQLite keeps it with the statement.
struct Connection::StatementCache {
  static constexpr size_t PerText = 4, Total = 256;
  std::mutex mutex;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle;
  size_t count = 0;
  bool closed = false;

  sqlite3_stmt* take(const char* sql) {
    std::lock_guard lock(mutex);
    if (closed) return nullptr;
    auto it = idle.find(sql);
    if (it == idle.end() || it->second.empty()) return nullptr;
    sqlite3_stmt* s = it->second.back();
    it->second.pop_back();
    --count;
    return s;
  }
  void give(sqlite3_stmt* s) {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    {
      std::lock_guard lock(mutex);
      auto& list = idle[sqlite3_sql(s)];
      if (!closed && list.size() < PerText && count < Total) {
        list.push_back(s);
        ++count;
        return;
      }
    }
    sqlite3_finalize(s);
  }
  void clear() {
    std::lock_guard lock(mutex);
    closed = true;
    for (auto& [sql, list] : idle)
      for (sqlite3_stmt* s : list) sqlite3_finalize(s);
    idle.clear();
    count = 0;
  }
};

namespace {

std::atomic<int64_t> pageLimit{0};

template <class H>
sqlite3* Db(H* h) { return reinterpret_cast<sqlite3*>(h); }
template <class H>
sqlite3_stmt* Stmt(H* h) { return reinterpret_cast<sqlite3_stmt*>(h); }

bool IsDamage(int rc) { return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB; }

// SQLite reports a write that found no room (a log or its index extended
// at the open, for one) as an input/output error: a full disk is said as
// such.
int WithFullDisk(sqlite3* db, int rc) {
  return db && (rc & 0xFF) == SQLITE_IOERR && sqlite3_system_errno(db) == ENOSPC ? SQLITE_FULL : rc;
}

// A damaged file is named as such by every call, whatever it was doing.
std::string Describe(sqlite3* db, int rc, const char* what) {
  // The write lock is held by another connection past the busy timeout:
  // most often another program's import.
  if ((rc & 0xFF) == SQLITE_BUSY) return "Another program is writing the database: try again when it has finished";
  std::string text = IsDamage(rc) ? "The database file is damaged" : what;
  text += ": ";
  text += db && sqlite3_extended_errcode(db) == rc ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return text;
}


// A file's device and inode.
std::pair<uint64_t, uint64_t> IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// "file:" URI of a path, every byte outside the unreserved set escaped.
std::string FileUri(const std::filesystem::path& file) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  const std::string path = std::filesystem::absolute(file).native();
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 0xF];
    }
  }
  return uri + "?immutable=1";
}

// Once per process, before the library's first use.  Every temporary
// b-tree (a multi-row DELETE on a WITHOUT ROWID table, IN (SELECT ...),
// DISTINCT) opens a page cache of its own; by default each one takes a
// block for 20 pages at once and gives it back when the statement ends.
// That block sits at the top of the heap, so freeing it trims the heap,
// which costs a TLB flush on every core the process runs on, once or twice
// per statement.  Pages are then taken one at a time instead.
// The library's memory statistics go: they take one process-wide mutex on
// every allocation, which the screen's and the counts' readers on every
// core would otherwise fight over with the search a user waits for.
void ConfigureLibrary() {
  static const bool done = [] {
    // Refused (SQLITE_MISUSE) when the library is in use already: the
    // defaults then stay, which is only slower.
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // Every file of every connection is opened through the check of the
    // companions, so that a journal, log or index is looked at where SQLite
    // opened it, not by its name before.  The unix file layers share one
    // table of system calls.
    // Its writes into a database file mark the note of the file's log
    // first (log_owner.h).
    if (sqlite3_vfs* unix = sqlite3_vfs_find("unix"); unix && unix->iVersion >= 3 && unix->xSetSystemCall) {
      unix->xSetSystemCall(unix, "open", reinterpret_cast<sqlite3_syscall_ptr>(&OpenWatched));
      unix->xSetSystemCall(unix, "close", reinterpret_cast<sqlite3_syscall_ptr>(&CloseWatched));
      unix->xSetSystemCall(unix, "write", reinterpret_cast<sqlite3_syscall_ptr>(&WriteWatched));
      unix->xSetSystemCall(unix, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&PwriteWatched));
      unix->xSetSystemCall(unix, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&Pwrite64Watched));
      unix->xSetSystemCall(unix, "ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(&FtruncateWatched));
      // Not there where the library was built without it.
      unix->xSetSystemCall(unix, "fallocate", reinterpret_cast<sqlite3_syscall_ptr>(&FallocateWatched));
    }
    return true;
  }();
  (void)done;
}

// At load, so that it comes before any other user of the library in the
// process; Open() makes sure again.
[[maybe_unused]] const bool ConfiguredAtLoad = (ConfigureLibrary(), true);

}  // namespace

Error::Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
bool Error::diskFull() const { return (code_ & 0xFF) == SQLITE_FULL; }
bool Error::busy() const { return (code_ & 0xFF) == SQLITE_BUSY || (code_ & 0xFF) == SQLITE_LOCKED; }
bool Error::notADatabase() const { return (code_ & 0xFF) == SQLITE_NOTADB; }
bool Error::readOnly() const { return (code_ & 0xFF) == SQLITE_READONLY; }
bool Error::cannotOpen() const { return (code_ & 0xFF) == SQLITE_CANTOPEN; }
bool Error::damaged() const { return IsDamage(code_); }
bool Error::interrupted() const { return (code_ & 0xFF) == SQLITE_INTERRUPT; }
bool Error::removed() const { return code_ == SQLITE_READONLY_DBMOVED; }
bool Error::companionRefused() const { return code_ == CompanionRefusedCode; }
bool Error::replaced() const { return code_ == ReplacedCode; }
bool Error::linked() const { return code_ == LinkedCode; }
static_assert((Error::CompanionRefusedCode & 0xFF) == SQLITE_CANTOPEN);

void SetPageLimitForTests(int64_t pages) { pageLimit = pages; }

// --- Connection -------------------------------------------------------------

Connection Connection::Open(const std::filesystem::path& file, Mode mode, bool oneThread) {
  int flags = SQLITE_OPEN_EXRESCODE | (oneThread ? SQLITE_OPEN_NOMUTEX : 0);
  std::string name = file.native();
  switch (mode) {
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::Immutable:
      flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
      name = FileUri(file);
      break;
    case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::Create: {
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        throw Error(SQLITE_CANTOPEN, "The file exists already");
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    }
  }
  ConfigureLibrary();
  // A refusal that no failure of this thread took is not this open's.
  TakeCompanionRefusal();
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  const int rc = WithFullDisk(db, opened);
  if (rc != SQLITE_OK) {
    std::string text = Describe(db, rc, "Cannot open the file");
    sqlite3_close_v2(db);
    throw Error(rc, text);
  }
  Connection c(reinterpret_cast<Handle*>(db));
  if (mode != Mode::Immutable) {
    const char* name = sqlite3_db_filename(db, "main");
    struct stat st {};
    if (name && ::stat(name, &st) == 0) {
      c.sqliteName_ = name;
      c.named_ = IdentityOf(st);
    }
  }
  if (mode == Mode::ReadWrite || mode == Mode::Create) {
    struct stat st {};
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (!ec && ::stat(absolute.c_str(), &st) == 0) {
      c.file_ = absolute;
      c.device_ = static_cast<uint64_t>(st.st_dev);
      c.inode_ = static_cast<uint64_t>(st.st_ino);
      c.watched_ = true;
      c.hookCommits();
    }
  }
  sqlite3_extended_result_codes(db, 1);
  c.setBusyTimeout(DefaultBusyTimeoutMs);
  // A file can come from anyone: SQL may not rewrite the schema, and the
  // schema's own SQL may not call anything with side effects until the
  // engine has made sure that it is its own.
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK)
    throw Error(SQLITE_ERROR, "The database library refuses the safe settings");
  c.exec("PRAGMA trusted_schema = OFF");
  if (mode == Mode::ReadOnly) {
    c.exec("PRAGMA query_only = ON");
    c.queryOnly_ = true;
  }
  c.exec("PRAGMA foreign_keys = ON");
  if (const int64_t limit = pageLimit.load(); limit > 0) {
    // The value is a number of ours, never outside text.
    const std::string sql = "PRAGMA max_page_count = " + std::to_string(limit);
    c.exec(sql.c_str());
  }
  return c;
}

Connection::Connection() = default;
Connection::Connection(Handle* h) : handle_(h), cache_(std::make_shared<StatementCache>()) {}

Connection::Connection(Connection&& other) noexcept
    : handle_(other.handle_), cache_(std::move(other.cache_)), queryOnly_(other.queryOnly_),
      damage_(std::move(other.damage_)), progress_(std::move(other.progress_)),
      file_(std::move(other.file_)), device_(other.device_), inode_(other.inode_), watched_(other.watched_),
      sqliteName_(std::move(other.sqliteName_)), named_(other.named_), log_(other.log_),
      busyTimeoutMs_(other.busyTimeoutMs_), restartLogFrom_(other.restartLogFrom_),
      restartSkips_(other.restartSkips_) {
  other.handle_ = nullptr;
  other.watched_ = false;
  hookCommits();
}

void Connection::hookCommits() {
  // Before the pages of a write transaction go into the file or its log:
  // a file that lost its name, was replaced or has two names gets none of
  // them, the transaction is rolled back (SQLITE_CONSTRAINT_COMMITHOOK).
  if (handle_ && watched_)
    sqlite3_commit_hook(
        Db(handle_),
        [](void* connection) -> int {
          const auto* c = static_cast<const Connection*>(connection);
          c->refusal_ = c->writeRefusal();
          return c->refusal_ ? 1 : 0;
        },
        this);
}

void Connection::closeHandle() {
  if (cache_) cache_->clear();
  if (handle_) sqlite3_close_v2(Db(handle_));
  handle_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    closeHandle();
    handle_ = other.handle_;
    cache_ = std::move(other.cache_);
    other.handle_ = nullptr;
    queryOnly_ = other.queryOnly_;
    damage_ = std::move(other.damage_);
    progress_ = std::move(other.progress_);
    file_ = std::move(other.file_);
    device_ = other.device_;
    inode_ = other.inode_;
    watched_ = other.watched_;
    other.watched_ = false;
    sqliteName_ = std::move(other.sqliteName_);
    named_ = other.named_;
    log_ = other.log_;
    busyTimeoutMs_ = other.busyTimeoutMs_;
    restartLogFrom_ = other.restartLogFrom_;
    restartSkips_ = other.restartSkips_;
    hookCommits();
  }
  return *this;
}

Connection::~Connection() {
  if (!handle_) return;
  try {
    close();
  } catch (...) {
    // A destructor reports nothing; close() has released the handle.
  }
}

void Connection::fail(int failed, const char* what) {
  const int rc = WithFullDisk(handle_ ? Db(handle_) : nullptr, failed);
  // A companion refused where SQLite opened it: its reason, whatever SQLite
  // made of the failed open.
  if (std::optional<std::string> refusal = TakeCompanionRefusal()) throw Error(Error::CompanionRefusedCode, *refusal);
  // SQLite's own refusal to write a file without a name (with a rollback
  // journal) reads as this engine's notice of it.
  if (rc == SQLITE_READONLY_DBMOVED && watched_) throw Error(rc, removedText());
  if (rc == SQLITE_CONSTRAINT_COMMITHOOK && watched_) {
    std::optional<Error> refused = std::exchange(refusal_, std::nullopt);
    throw refused ? *refused : Error(SQLITE_READONLY_DBMOVED, removedText());
  }
  // A file replaced under the connection reads as damaged, and refuses the
  // copy of the log: what happened is told instead.
  if (watched_ && (IsDamage(rc) || (rc & 0xFF) == SQLITE_IOERR))
    if (std::optional<Error> refused = writeRefusal(); refused && refused->replaced()) throw *refused;
  std::string text = Describe(Db(handle_), rc, what);
  if (IsDamage(rc) && damage_.empty()) damage_ = text;
  throw Error(rc, text);
}

Connection::Handle* Connection::openHandle() const {
  if (!handle_) throw Error(SQLITE_MISUSE, ClosedText);
  return handle_;
}

void Connection::trustSchema() {
  if (sqlite3_db_config(Db(openHandle()), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr) != SQLITE_OK)
    fail(SQLITE_ERROR, "Cannot trust the schema");
}

void Connection::setBusyTimeout(int milliseconds) {
  sqlite3_busy_timeout(Db(openHandle()), milliseconds);
  busyTimeoutMs_ = milliseconds;
}

void Connection::allowShadowTableWrites() {
  sqlite3_db_config(Db(openHandle()), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
}

void Connection::setProgress(int steps, std::function<bool()> going) {
  if (!going) {
    if (handle_) sqlite3_progress_handler(Db(handle_), 0, nullptr, nullptr);
    progress_.reset();
    return;
  }
  // Held here, so that the pointer SQLite keeps stays valid when the
  // connection is moved.
  progress_ = std::make_shared<std::function<bool()>>(std::move(going));
  sqlite3_progress_handler(
      Db(openHandle()), steps,
      [](void* f) -> int {
        try {
          return (*static_cast<std::function<bool()>*>(f))() ? 0 : 1;
        } catch (...) {
          return 1;
        }
      },
      progress_.get());
}

void Connection::interrupt() {
  if (handle_) sqlite3_interrupt(Db(handle_));
}

void Connection::keepWalOnClose(bool keep) {
  sqlite3_db_config(Db(openHandle()), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, keep ? 1 : 0, nullptr);
}

void Connection::exec(const char* sql) {
  const int rc = sqlite3_exec(Db(openHandle()), sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc, "Database statement failed");
  // The write lock is held from here on: a file that lost its name
  // meanwhile (protected in a new file by another session, or another file
  // moved over it) gets no change of this transaction.
  if (watched_ && (std::strncmp(sql, "BEGIN IMMEDIATE", 15) == 0 || std::strncmp(sql, "BEGIN EXCLUSIVE", 15) == 0))
    if (std::optional<Error> refused = writeRefusal()) {
      sqlite3_exec(Db(handle_), "ROLLBACK", nullptr, nullptr, nullptr);
      throw *refused;
    }
  // The commit has gone into the open file; whether that file still has
  // its name is told after it, so that nothing committed is thrown away.
  if (watched_ && std::strncmp(sql, "COMMIT", 6) == 0) {
    requireFile();
    noteLog();
    restartLongLog();
  }
}

void Connection::restartLongLog() {
  if (sqliteName_.empty() || inTransaction()) return;
  struct stat log {};
  if (::lstat((sqliteName_ + "-wal").c_str(), &log) != 0 || log.st_size <= restartLogFrom_) return;
  // The file's length is the log's since it was last cut back: SQLite
  // writes a log that starts again over its old pages.
  const int64_t automatic = queryInt("PRAGMA wal_autocheckpoint");
  const int64_t bound = 2 * automatic * queryInt("PRAGMA page_size");
  if (automatic <= 0 || bound <= 0) return;
  // Never raised: after an import's rarer copies the connection's own
  // come back.
  restartLogFrom_ = restartLogFrom_ > 0 ? std::min(restartLogFrom_, bound) : bound;
  if (log.st_size <= bound) return;
  if (restartSkips_ > 0) {
    --restartSkips_;
    return;
  }
  // The other writers hold the write lock a millisecond or two at a time,
  // and another process's copy holds the log a few: both are asked for
  // every millisecond, not after the longer and longer pauses of SQLite's
  // own wait, which they would fill with commits and copies.
  using Clock = std::chrono::steady_clock;
  Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::min(busyTimeoutMs_, LogRestartWaitMs));
  sqlite3_busy_handler(
      Db(handle_),
      [](void* deadline, int) -> int {
        if (Clock::now() >= *static_cast<const Clock::time_point*>(deadline)) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
      },
      &until);
  int rc = SQLITE_BUSY;
  for (;;) {
    rc = sqlite3_wal_checkpoint_v2(Db(handle_), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    // Refused at once while another connection copies the log.
    if (rc != SQLITE_BUSY || Clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sqlite3_busy_timeout(Db(handle_), busyTimeoutMs_);
  RenewLogNote(sqliteName_);
  // After a wait in vain (a reader keeps an older state of the file, or
  // another copy takes long) the next commits do not wait again: such a
  // reader makes one commit in RestartSkipsAfterFailure wait.
  restartSkips_ = rc == SQLITE_OK ? 0 : RestartSkipsAfterFailure;
}

bool Connection::fileRemoved() const {
  if (!watched_) return false;
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return static_cast<uint64_t>(st.st_dev) != device_ || static_cast<uint64_t>(st.st_ino) != inode_;
}

void Connection::requireFile() const {
  if (fileRemoved()) throw Error(SQLITE_READONLY_DBMOVED, removedText());
}

namespace {

// The other names of the file in its folder.
std::vector<std::string> OtherNamesOf(const std::filesystem::path& file, const struct stat& st) {
  std::vector<std::string> names;
  std::error_code ec;
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(folder, ec)) {
    struct stat other {};
    if (e.path().filename() != file.filename() && ::lstat(e.path().c_str(), &other) == 0 &&
        other.st_dev == st.st_dev && other.st_ino == st.st_ino)
      names.push_back(e.path().string());
  }
  return names;
}

}  // namespace

std::optional<Error> Connection::writeRefusal() const {
  if (!watched_) return std::nullopt;
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Error(SQLITE_READONLY_DBMOVED, removedText());
    return std::nullopt;
  }
  if (static_cast<uint64_t>(st.st_dev) != device_ || static_cast<uint64_t>(st.st_ino) != inode_)
    return Error(SQLITE_READONLY_DBMOVED, removedText());
  if (!sqliteName_.empty())
    if (std::string why = ReplacedReason(sqliteName_, st); !why.empty()) return Error(Error::ReplacedCode, why);
  if (st.st_nlink > 1) {
    // SQLite names the log after the name it was given: each name would
    // have a log of its own, unseen by the other's connections.
    const std::vector<std::string> others = OtherNamesOf(file_, st);
    std::string text = "The database file " + file_.string() + " has another name";
    if (!others.empty()) {
      text += ", " + others.front();
      for (size_t i = 1; i < others.size(); ++i) text += ", " + others[i];
      text += " (a hard link)";
    } else {
      text += " elsewhere on its disc (a hard link; " + std::to_string(st.st_nlink) + " names in all)";
    }
    text += ": nothing is saved into it while it has two names, so that no change goes into a log that the "
            "other name does not see. Remove the other name, or copy the file to a name of its own, then open it "
            "again.";
    return Error(Error::LinkedCode, text);
  }
  return std::nullopt;
}

std::string Connection::movedWithLog() const {
  if (sqliteName_.empty() || log_[0].second == 0) return {};
  const std::string now = CurrentNameOf(sqliteName_);
  struct stat st {};
  if (now.empty() || now == sqliteName_ || ::lstat((now + "-wal").c_str(), &st) != 0 || IdentityOf(st) != log_[0])
    return {};
  return now;
}

std::string Connection::removedText() const {
  const std::string now = sqliteName_.empty() ? std::string() : CurrentNameOf(sqliteName_);
  if (now.empty() || now == sqliteName_) return RemovedText(file_);
  const std::filesystem::path from(sqliteName_), to(now);
  if (!movedWithLog().empty()) {
    const std::string what = from.filename() == to.filename() && from.parent_path() != to.parent_path()
                                 ? "The folder of the database file " + file_.string() + " was moved or renamed"
                                 : "The database file " + file_.string() + " was moved with its log";
    return what + " while it was open: the database is now " + now +
           ", with everything saved into it. Nothing more is saved here: close the database and open it there.";
  }
  return "The database file " + file_.string() + " was renamed or moved to " + now +
         " while it was open, and its log stayed behind under the old name: nothing is saved into it any "
         "more.\r\nIts records are still open here: keep them with a pack or an export to a new name before "
         "the database is closed.";
}

namespace {
constexpr const char* LogTails[] = {"-wal", "-shm"};
}  // namespace

void Connection::noteLog() {
  if (sqliteName_.empty() || fileRemoved()) return;
  for (size_t i = 0; i < log_.size(); ++i) {
    struct stat st {};
    const std::string p = sqliteName_ + LogTails[i];
    if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      log_[i] = IdentityOf(st);
  }
  RenewLogNote(sqliteName_);
}

void Connection::removeNotedLog() const {
  if (sqliteName_.empty()) return;
  struct stat st {};
  // Gone only from the name it was opened by (a link that names another
  // file now): the log is still the file's own.
  const bool there = ::stat(sqliteName_.c_str(), &st) == 0;
  if (there && IdentityOf(st) == named_) return;
  const bool nameFree = !there && errno == ENOENT;
  for (size_t i = 0; i < log_.size(); ++i) {
    const std::string p = sqliteName_ + LogTails[i];
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (nameFree || IdentityOf(st) == log_[i]) ::unlink(p.c_str());
  }
}

std::string Connection::RemovedText(const std::filesystem::path& file) {
  return "The database file " + file.string() +
         " was removed while it was open, or another file took its name: nothing is saved into it any "
         "more.\r\nIts records are still open here: keep them with a pack or an export to a new name "
         "before the database is closed.";
}

int64_t Connection::queryInt(const char* sql) {
  Statement s(*this, sql);
  return s.step() ? s.integer(0) : 0;
}

int64_t Connection::lastInsertId() const { return sqlite3_last_insert_rowid(Db(openHandle())); }

bool Connection::readOnly() const {
  // A closed connection writes nothing.
  return queryOnly_ || !handle_ || sqlite3_db_readonly(Db(handle_), "main") == 1;
}

bool Connection::inTransaction() const { return handle_ && sqlite3_get_autocommit(Db(handle_)) == 0; }

void Connection::flush() {
  if (inTransaction()) exec("COMMIT");
  if (readOnly()) return;
  // Copying the log into a file without a name would only empty the log;
  // into a file replaced meanwhile, it would damage it.
  if (std::optional<Error> refused = writeRefusal(); refused && !refused->linked()) throw *refused;
  noteLog();
  // FULL waits, within the busy timeout, for readers that still see an older
  // state of the file (this process's read-ahead among them), so that
  // everything committed is in the file afterwards.  A reader that keeps its
  // old state longer leaves the rest in the log, as safe as committed there.
  const int rc = sqlite3_wal_checkpoint_v2(Db(handle_), nullptr, SQLITE_CHECKPOINT_FULL,
                                           nullptr, nullptr);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) fail(rc, "Checkpoint failed");
  RenewLogNote(sqliteName_);
}

void Connection::close() {
  if (!handle_) return;
  sqlite3* db = Db(handle_);
  handle_ = nullptr;
  if (cache_) cache_->clear();
  int rc = SQLITE_OK;
  std::string text;
  if (sqlite3_get_autocommit(db) == 0) {
    rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_CONSTRAINT_COMMITHOOK && watched_) {
      const Error refused = refusal_ ? *refusal_ : Error(SQLITE_READONLY_DBMOVED, removedText());
      rc = refused.code();
      text = refused.what();
    } else if (rc != SQLITE_OK) {
      text = Describe(db, rc, "Commit failed");
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  // The last connection to close checkpoints the WAL and removes it, by
  // name: a file that lost its name keeps its log, so that the log of the
  // file that has the name now stays.
  // Nor does a file replaced behind the log's back get anything of it.
  if (!sqliteName_.empty()) {
    struct stat st {};
    if (::stat(sqliteName_.c_str(), &st) != 0 || IdentityOf(st) != named_ ||
        !ReplacedReason(sqliteName_, st).empty())
      sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  const int closed = sqlite3_close_v2(db);
  if (rc == SQLITE_OK && closed != SQLITE_OK) {
    rc = closed;
    text = Describe(nullptr, closed, "Close failed");
  }
  if (rc != SQLITE_OK) throw Error(rc, text);
}

// --- Statement --------------------------------------------------------------

Statement::Statement(Connection& connection, const char* sql)
    : connection_(connection), cache_(connection.cache_) {
  sqlite3_stmt* stmt = cache_ ? cache_->take(sql) : nullptr;
  if (!stmt) {
    const int rc = sqlite3_prepare_v3(Db(connection_.openHandle()), sql, -1, SQLITE_PREPARE_PERSISTENT,
                                      &stmt, nullptr);
    if (rc != SQLITE_OK) connection_.fail(rc, "Cannot prepare a statement");
  }
  handle_ = reinterpret_cast<Handle*>(stmt);
}

Statement::~Statement() {
  sqlite3_stmt* stmt = Stmt(handle_);
  if (!stmt) return;
  if (cache_) cache_->give(stmt);
  else sqlite3_finalize(stmt);
}

Statement& Statement::bindInt(int index, int64_t value) {
  const int rc = sqlite3_bind_int64(Stmt(handle_), index, value);
  if (rc != SQLITE_OK) connection_.fail(rc, "Cannot bind a value");
  return *this;
}

Statement& Statement::bindReal(int index, double value) {
  const int rc = sqlite3_bind_double(Stmt(handle_), index, value);
  if (rc != SQLITE_OK) connection_.fail(rc, "Cannot bind a value");
  return *this;
}

namespace {
// SQLITE_TRANSIENT copies the bytes; SQLITE_STATIC takes them in place.
int BindText(sqlite3_stmt* s, int index, std::string_view utf8, bool copy) {
  return sqlite3_bind_text64(s, index, utf8.data(), utf8.size(), copy ? SQLITE_TRANSIENT : SQLITE_STATIC,
                             SQLITE_UTF8);
}
// A zero-length blob stays a blob, not NULL.
int BindBlob(sqlite3_stmt* s, int index, std::string_view bytes, bool copy) {
  return bytes.empty() ? sqlite3_bind_zeroblob(s, index, 0)
                       : sqlite3_bind_blob64(s, index, bytes.data(), bytes.size(),
                                             copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
}
}  // namespace

Statement& Statement::bindText(int index, std::string_view utf8) {
  if (const int rc = BindText(Stmt(handle_), index, utf8, true); rc != SQLITE_OK)
    connection_.fail(rc, "Cannot bind a text");
  return *this;
}

Statement& Statement::bindTextInPlace(int index, std::string_view utf8) {
  if (const int rc = BindText(Stmt(handle_), index, utf8, false); rc != SQLITE_OK)
    connection_.fail(rc, "Cannot bind a text");
  return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  if (const int rc = BindBlob(Stmt(handle_), index, bytes, true); rc != SQLITE_OK)
    connection_.fail(rc, "Cannot bind a blob");
  return *this;
}

Statement& Statement::bindBlobInPlace(int index, std::string_view bytes) {
  if (const int rc = BindBlob(Stmt(handle_), index, bytes, false); rc != SQLITE_OK)
    connection_.fail(rc, "Cannot bind a blob");
  return *this;
}

Statement& Statement::bindNull(int index) {
  const int rc = sqlite3_bind_null(Stmt(handle_), index);
  if (rc != SQLITE_OK) connection_.fail(rc, "Cannot bind a value");
  return *this;
}


bool Statement::step() {
  const int rc = sqlite3_step(Stmt(handle_));
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(Stmt(handle_));
  connection_.fail(rc, "Database statement failed");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() { sqlite3_reset(Stmt(handle_)); }

void Statement::runAndClear() {
  struct Clear {
    sqlite3_stmt* s;
    ~Clear() {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  } clear{Stmt(handle_)};
  run();
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(Stmt(handle_), column) == SQLITE_NULL;
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(Stmt(handle_), column); }

double Statement::real(int column) const { return sqlite3_column_double(Stmt(handle_), column); }

std::string Statement::text(int column) const {
  const auto* p = sqlite3_column_text(Stmt(handle_), column);
  const int n = sqlite3_column_bytes(Stmt(handle_), column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::string Statement::blob(int column) const {
  const void* p = sqlite3_column_blob(Stmt(handle_), column);
  const int n = sqlite3_column_bytes(Stmt(handle_), column);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::string_view Statement::blobView(int column) const {
  const void* p = sqlite3_column_blob(Stmt(handle_), column);
  const int n = sqlite3_column_bytes(Stmt(handle_), column);
  return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
}

// --- Transaction ------------------------------------------------------------

Transaction::Transaction(Connection& connection) : connection_(connection) {
  connection_.exec("BEGIN IMMEDIATE");
  open_ = true;
}

Transaction::~Transaction() {
  if (!open_) return;
  if (connection_.isOpen() && connection_.inTransaction())
    sqlite3_exec(Db(connection_.handle_), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  connection_.exec("COMMIT");
  open_ = false;
}

}  // namespace zt1::store
