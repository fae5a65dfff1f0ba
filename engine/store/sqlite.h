// Small RAII wrappers over SQLite for the store.  No SQLite type shows here;
// the handles are opaque and only the store's .cpp files touch the library.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace zt1::store {

// A failed SQLite call.  code() is SQLite's extended result code.
class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& what);
  int code() const { return code_; }
  bool diskFull() const;      // SQLITE_FULL
  bool busy() const;          // SQLITE_BUSY or SQLITE_LOCKED
  bool notADatabase() const;  // SQLITE_NOTADB
  bool readOnly() const;      // SQLITE_READONLY
  bool cannotOpen() const;    // SQLITE_CANTOPEN
  bool interrupted() const;   // SQLITE_INTERRUPT
  // The open database file was removed (or another file took its name):
  // what is committed lives on only in this process's open file.
  bool removed() const;       // SQLITE_READONLY_DBMOVED
  // SQLITE_CORRUPT or SQLITE_NOTADB met on an open file; the text then
  // starts "The database file is damaged: ".
  bool damaged() const;
  // A journal, log or index beside the file that may not be used; the text
  // says which and why ("The file <name> beside it, ...").
  bool companionRefused() const;
  static constexpr int CompanionRefusedCode = 14 | (200 << 8);   // SQLITE_CANTOPEN, of ours
  // The file was written behind its log's back while it was open (a
  // backup copied into it), or its log set aside: nothing more of this
  // process goes into it.
  bool replaced() const;
  static constexpr int ReplacedCode = 8 | (201 << 8);   // SQLITE_READONLY, of ours
  // The file has another name (a hard link): nothing is saved into it
  // while it has, so that no change goes into a log the other name's
  // connections do not see.
  bool linked() const;
  static constexpr int LinkedCode = 8 | (202 << 8);   // SQLITE_READONLY, of ours
 private:
  int code_;
};

class Statement;

// One connection to one database file.  Move-only; closes on destruction.
class Connection {
 public:
  // ReadOnly: no statement writes (query_only), but the connection takes
  // part in the WAL like any other, so the last one to close removes the
  // WAL companion files instead of leaving them beside the file.
  // Immutable: read-only without locks or companion files, for a file
  // that nobody can change (write-protected in a write-protected folder).
  enum class Mode { ReadWrite, ReadOnly, Create, Immutable };

  Connection();
  // Opens an existing file (ReadWrite, ReadOnly, Immutable) or creates a new
  // one (Create, refusing an existing file).  Sets a busy timeout, extended
  // result codes, foreign keys and the defensive mode (no writes to the
  // schema or to shadow tables by SQL).  The schema starts untrusted: its
  // triggers and views may not use functions or virtual tables with side
  // effects until trustSchema().  Throws Error.  oneThread: the caller uses
  // the connection from one thread at a time only, so the library takes no
  // lock of its own around every call.
  static Connection Open(const std::filesystem::path& file, Mode mode, bool oneThread = false);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool isOpen() const { return handle_ != nullptr; }
  // Runs fixed SQL (schema, pragmas) without parameters.  Never pass text
  // that came from outside: use Statement with bound parameters.
  void exec(const char* sql);
  // The first column of the first row of fixed SQL, as an integer.
  int64_t queryInt(const char* sql);

  int64_t lastInsertId() const;
  bool readOnly() const;        // opened ReadOnly or Immutable, or the file is write-protected
  bool inTransaction() const;   // not in autocommit mode
  // Commits a transaction left open, then checkpoints the WAL without
  // waiting for readers.  Throws Error, also (removed) when the file is
  // gone: nothing is then copied out of the log.
  void flush();
  // Commits what is open and closes; the connection is empty afterwards,
  // also when the close reports an error (thrown).
  void close();

  // Once the schema is known to be the engine's own (made by it, or checked
  // equal to it), its triggers may maintain the search indexes.
  void trustSchema();
  void setBusyTimeout(int milliseconds);
  static constexpr int DefaultBusyTimeoutMs = 1500;
  // How long the copy that starts a long log again waits for the other
  // connections' writes and reads; well below DefaultBusyTimeoutMs, since
  // their writers wait for it meanwhile.
  static constexpr int LogRestartWaitMs = 250;
  static constexpr int RestartSkipsAfterFailure = 32;
  // With keep, the close leaves the WAL as it is instead of copying it into
  // the database file.
  void keepWalOnClose(bool keep);
  // Statements of this connection may write the shadow tables of the
  // full-text indexes (for code that copies their pages as they stand).
  void allowShadowTableWrites();
  // While set, `going` is asked about every `steps` steps of SQLite's
  // machine within a statement; false interrupts the statement, which then
  // fails (Error::interrupted()).  An empty function removes it.
  void setProgress(int steps, std::function<bool()> going);
  // From another thread: the statement running on this connection stops
  // soon and fails (Error::interrupted()).  A request while no statement
  // runs is forgotten.  The caller keeps the connection open meanwhile.
  void interrupt();
  // A statement met a damaged file; its reason.
  bool damaged() const { return !damage_.empty(); }
  // A damage met while reading another file attached to this connection is
  // that file's: the caller that has found so takes the mark back.
  void forgetDamage() { damage_.clear(); }
  const std::string& damage() const { return damage_; }
  // A connection that writes (ReadWrite, Create) remembers which file its
  // name named at the open.  True when that name is gone or names another
  // file now; a stat, cheap enough for every commit.
  bool fileRemoved() const;
  // Throws Error (removed) when fileRemoved(); every COMMIT through this
  // connection ends with it, so that a write into a file that no longer has
  // a name is not taken for saved.  Before that, a write transaction that
  // finds its file without its name once it holds the write lock (BEGIN
  // IMMEDIATE), or at its commit, writes nothing and fails the same way.
  void requireFile() const;
  // "The database file <name> was removed while it was open ..."
  static std::string RemovedText(const std::filesystem::path& file);
  // Why nothing may be written into the file now, as the error a write
  // would fail with: it lost its name (removed(); moved with its folder
  // too), it was replaced (replaced()), or it has another name (linked());
  // none when it may be written.  Never for a connection that does not
  // write.  A stat or two, cheap enough for every commit.
  std::optional<Error> writeRefusal() const;
  // Where the file went with its log, when it lost its name so (its folder
  // moved or renamed): its name now; empty otherwise.
  std::string movedWithLog() const;
  // Notes which files are the log and its index beside the file, as SQLite
  // names them, while the name still names this connection's file: after
  // the first read and after every commit.  Nothing for an immutable one.
  void noteLog();
  // After the close of a file that lost its name: removes the log and the
  // index noted, where they still have their names, so that the file which
  // took the name never reads them; anything else there is left alone,
  // unless nothing has the name.  Nothing when the name SQLite resolved
  // still names the file (only a link to it changed).
  void removeNotedLog() const;
  // The file's name as SQLite resolved it at the open (links followed);
  // empty for an immutable connection.
  const std::string& sqliteName() const { return sqliteName_; }

 private:
  friend class Statement;
  friend class Transaction;
  // Every commit of a watched connection checks first that its file still
  // has its name; registered again wherever the connection moves.
  void hookCommits();
  // After a commit: a log grown past twice the length at which SQLite copies
  // it into the file after a commit is copied whole and cut back to
  // nothing, the other connections' writers waiting meanwhile.  SQLite's
  // own copy after a commit gives way to every writer and takes only what
  // was committed when it began; the log starts again from its beginning
  // only in a transaction that begins while all of it has been copied, and
  // while other processes commit during each copy that moment never comes.
  // Nothing where those copies are off (an import's own copier does them).
  void restartLongLog();
  struct Handle;
  // Prepared statements kept for reuse: a Statement of the same SQL takes
  // one instead of preparing it again.
  struct StatementCache;
  explicit Connection(Handle* h);
  [[noreturn]] void fail(int rc, const char* what);
  // The handle of an open connection; a call on a closed one (a failure
  // between the close of a file and the open of its successor) throws
  // Error instead of reaching SQLite without a handle.
  Handle* openHandle() const;
  static constexpr const char* ClosedText = "The database is not open any more: close it and open it again";
  void closeHandle();
  Handle* handle_ = nullptr;
  std::shared_ptr<StatementCache> cache_;
  bool queryOnly_ = false;
  std::string damage_;
  std::shared_ptr<std::function<bool()>> progress_;
  std::filesystem::path file_;   // watched for removal when device_ is set
  uint64_t device_ = 0, inode_ = 0;
  bool watched_ = false;
  // The name SQLite gives the file, of which its companions are named, the
  // file's identity (device, inode) there at the open, and those of the log
  // and its index as noted.
  std::string sqliteName_;
  std::pair<uint64_t, uint64_t> named_{};
  std::array<std::pair<uint64_t, uint64_t>, 2> log_{};
  int busyTimeoutMs_ = DefaultBusyTimeoutMs;
  // The log's length in bytes from which a commit looks whether it is to
  // be started again; the commits left that do not try after one that
  // waited in vain.
  int64_t restartLogFrom_ = 0;
  int restartSkips_ = 0;
  // Why the commit hook refused the commit under way.
  mutable std::optional<Error> refusal_;
  // The removal text, naming where the file went where it is known.
  std::string removedText() const;
};

// A prepared statement; parameters are 1-based, columns 0-based.
class Statement {
 public:
  Statement(Connection& connection, const char* sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bindInt(int index, int64_t value);
  Statement& bindReal(int index, double value);
  Statement& bindText(int index, std::string_view utf8);
  Statement& bindBlob(int index, std::string_view bytes);
  Statement& bindNull(int index);
  // Bound without a copy: the bytes must stay as they are until the
  // statement has run (runAndClear) or the parameter is bound again.
  Statement& bindTextInPlace(int index, std::string_view utf8);
  Statement& bindBlobInPlace(int index, std::string_view bytes);

  // Steps once: true when a row is available.
  bool step();
  // Steps to the end (statements without rows).
  void run();
  void reset();   // keeps the bindings
  // Steps to the end, then resets and clears every binding, also when the
  // step fails: what was bound in place is not kept.
  void runAndClear();

  bool isNull(int column) const;
  int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::string blob(int column) const;
  // The bytes in place: valid until the next step or reset, or another
  // reading of the same column.
  std::string_view blobView(int column) const;

 private:
  struct Handle;
  Connection& connection_;
  Handle* handle_ = nullptr;
  // Outlives the connection when a statement does (a client freed during a
  // long call): the statement then finalizes itself.
  std::shared_ptr<Connection::StatementCache> cache_;
};

// BEGIN IMMEDIATE on construction; rolled back on destruction unless
// committed, so a failure anywhere leaves nothing half done.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& connection_;
  bool open_ = false;
};

// Test hook: every connection opened afterwards gets this page limit
// (PRAGMA max_page_count), so a test can make the disk "full"; 0 = none.
void SetPageLimitForTests(int64_t pages);

}  // namespace zt1::store
