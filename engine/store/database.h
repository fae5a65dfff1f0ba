// One open database file (.0zt) of a session, and the creation of new ones.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/store/file_check.h"
#include "engine/store/kept_screen.h"
#include "engine/store/password_hash.h"
#include "engine/store/sqlite.h"
#include "engine/store/temporary_files.h"

namespace zt1::store {

class LogCopier;
struct FormulaCountLoad;
struct FormulaCountTable;
struct OpenFile;

// A file's identity on its file system; "the same file" whatever the path.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  bool valid = false;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// Invalid when the file does not exist.
FileIdentity IdentityOf(const std::filesystem::path& file);

// Highest record numbers in use, tombstones included.
struct Counts {
  int32_t compounds = 0, properties = 0, references = 0;
};

struct RefTypeCount {
  int32_t code = 0;
  std::string name;   // UTF-8
  int32_t count = 0;  // live references of the type
};

// Bits of the password levels, also in LevelPassword::equalTo.
inline constexpr int ReadBit = 1, EditBit = 2, MasterBit = 4;
// Index into LevelPasswords: 0 Read, 1 Edit, 2 Master (bit = 1 << index).
struct LevelPassword {
  bool set = false;
  PasswordHash hash;
  int equalTo = 0;   // bits of the other levels with the same password
};
using LevelPasswords = std::array<LevelPassword, 3>;

struct UserRecord {
  int32_t position = 0;   // 1 to 3 built in, 4 to 32 named users
  int32_t uid = 0;
  std::optional<PasswordHash> hash;
};

// What a new database starts with; texts are UTF-8.
struct NewDatabase {
  std::string copyright, info;
  LevelPasswords passwords;
};

enum class OpenResult { Ok, Missing, NotOurs, Newer, Locked, Failed };

// "Cannot open <file>: <detail>" with the detail's first letter in lower
// case; without a detail "<file> is not a database of this program or is
// damaged".
std::string RefusalText(const std::filesystem::path& file, const std::string& detail);

// Any level has a password.
bool AnyPassword(const LevelPasswords& passwords);

class Database {
 public:
  // Opens an existing file; readOnly for template and import sessions.
  // Null with result and reason when the file cannot serve as a database:
  // nothing of the file is used, and nothing written to it, before its
  // schema and its password records are known to be this engine's.  The
  // open writes nothing until enableWrites().
  static std::unique_ptr<Database> Open(const std::filesystem::path& file, bool readOnly,
                                        OpenResult& result, std::string& reason);
  // Writes a new database to a temporary file in the target's folder and
  // renames it over the target when complete; with a password, only its
  // owner may read it.  Throws Error (disk full:
  // Error::diskFull) or std::filesystem::filesystem_error.
  static void Create(const std::filesystem::path& file, const NewDatabase& data);

  ~Database();   // commits, checkpoints and closes; reports nothing
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& file() const { return file_; }
  const FileIdentity& identity() const { return identity_; }
  // What the open did beside the file that the user is to be told (a log
  // of another file set aside); empty when nothing.  Taken once.
  std::string takeNotice() { return std::exchange(notice_, {}); }
  // A log beside the file held changes that cannot be told to be its own:
  // why, and the file is read without them, nothing written, until
  // ReadInLog.  Empty otherwise.
  const std::string& unplacedLog() const { return unplacedLog_; }
  // Reads such a log into the file by the user's choice: keeps a copy of
  // the file as it is beside it, notes the log as the file's, and opens the
  // file with it.  The new database (writes not yet enabled) and the copy's
  // name; throws Error or std::filesystem::filesystem_error, the log then
  // left as it was.
  static std::unique_ptr<Database> ReadInLog(const std::filesystem::path& file, std::string& kept);
  // Opened read-only, or the file itself is write-protected.
  bool readOnly() const;
  // After a login that grants rights: the file may be written from now on
  // (WAL journal, the checkpoints of flush and close).  Harmless when
  // read-only or repeated.
  void enableWrites();
  bool writesEnabled() const { return writesEnabled_; }
  // Another session of this process moved the file's records into a new
  // owner-only file that took its name (the first passwords, an export of
  // protected records): nothing more goes through this one, which is to
  // be closed and the file opened again.
  bool protectedElsewhere() const;
  // What a session of such a database is told.
  std::string protectedText() const;
  // The text for a file that lost its name: that it was protected
  // elsewhere, when it was (in another program: the file that took the
  // name holds this one's records with the first passwords), else
  // `reason`.
  std::string lostNameText(const std::string& reason);
  // Why nothing may be written into the file now (Connection::writeRefusal,
  // told as above); none when it may be written.
  std::optional<Error> writeRefusal();
  // A read met a damaged file: nothing more is written to it.
  bool damaged() const { return connection_.damaged(); }
  const std::string& damage() const { return connection_.damage(); }
  Connection& connection() { return connection_; }
  // The element counts of the formula search (formula_counts.h), taken
  // from the file or read in the background after the login and kept for
  // the next search, which checks them against the file itself; they go
  // with the database.
  std::shared_ptr<const FormulaCountTable>& formulaCounts() { return formulaCounts_; }
  // The structure search's screen, loaded for the next search; it goes
  // with the database.
  std::shared_ptr<KeptScreen>& structureScreen() { return structureScreen_; }
  // The reading of the element counts on a thread of its own, while there
  // is one; it stops when the database closes.
  std::shared_ptr<FormulaCountLoad>& formulaCountLoad() { return formulaCountLoad_; }
  // Set while an import writes batch after batch.  The structure screen's
  // watcher reads nothing meanwhile: a reader's snapshot keeps the log from
  // starting again, so that it grows by every batch the reader outlasts.
  void setBulkWriting(bool on) { bulkWriting_->store(on); }
  std::shared_ptr<const std::atomic<bool>> bulkWriting() const { return bulkWriting_; }
  // The check of the whole file while it runs or its outcome waits to be
  // told; it stops when the database closes.
  std::unique_ptr<FileCheck>& fileCheck() { return fileCheck_; }

  std::string copyright();
  std::string info();
  int32_t databaseId();
  // A level password or a named user is in force.
  bool hasPasswords();
  // The file has a level password, so it is its owner's alone (0600), and
  // so is every file written from it: its log, packs, exports, reports.
  bool ownerOnly() { return AnyPassword(levelPasswords()); }
  bool hasStartupImage();

  Counts counts();
  std::vector<RefTypeCount> refTypes();

  // Both throw Error (damaged) for a stored hash of a shape this engine
  // never writes.
  LevelPasswords levelPasswords();
  // The user whose folded name is nameFold, if any.
  std::optional<UserRecord> findUser(const std::string& nameFold);

  // One transaction: the two texts and the level passwords as given.  The
  // first passwords of a file go into a new owner-only copy of it that
  // takes its name (the connection and everything read from the file are
  // opened again), so that nobody who had the file or its log open before
  // reads what is saved from then on.
  void putDescriptions(const std::string& copyright, const std::string& info,
                       const LevelPasswords& passwords);

  // Before protected records are written into this file: when others may
  // read it or its log, it goes into a new owner-only copy that takes its
  // name, as the first passwords do, so that nobody who opened it before
  // reads them.  True when it did so.
  bool makeOwnerOnly();

  // Commits what is open and checkpoints the WAL.
  void flush();
  // Copies the log into the file on a thread of its own, after a call that
  // wrote a whole file's worth of pages into the log; a flush and the close
  // wait for it.  What it cannot copy stays in the log, committed.
  void copyLogInBackground();
  // Keeps the log copier an import wrote with, so that it copies the
  // import's last batches into the file (each copy syncs the log first)
  // while the session goes on; a flush, the close and a copy in the
  // background wait for it, the next import takes it over.
  void keepCopying(std::shared_ptr<LogCopier> copier);
  std::shared_ptr<LogCopier> takeCopier();
  // Commits, closes; throws Error when SQLite reports a failure, and
  // (removed) when the file was removed while open: it is closed all the
  // same, and its log files go when nothing has taken its name.
  void close();

 private:
  Database(Connection c, std::filesystem::path file, FileIdentity identity, bool readOnly);
  std::string metaText(const char* key);
  void unlist();
  void waitForLogCopy();
  void protectInNewFile(const std::string& copyright, const std::string& info, const LevelPasswords& passwords);
  // The file copied into a new owner-only one, `change` made in the copy,
  // which then takes the name; this database reads and writes the copy
  // from then on, and every other of the old file is told.
  void moveIntoOwnerOnlyFile(const std::function<void(Connection&)>& change);
  PasswordHash storedHash(Statement& s, int firstColumn) const;

  Connection connection_;
  std::filesystem::path file_;
  FileIdentity identity_;
  bool openedReadOnly_ = false;
  bool writesEnabled_ = false;
  // The entry this database counts in among the files open in this
  // process; null when not listed.
  std::shared_ptr<OpenFile> listed_;
  std::string notice_;
  std::string unplacedLog_;
  // Known once the file lost its name: whether another program protected
  // it.
  std::optional<bool> protectedByAnotherProgram_;
  std::shared_ptr<const FormulaCountTable> formulaCounts_;
  std::shared_ptr<KeptScreen> structureScreen_;
  std::shared_ptr<FormulaCountLoad> formulaCountLoad_;
  std::shared_ptr<std::atomic<bool>> bulkWriting_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<FileCheck> fileCheck_;
  std::thread logCopy_;
  std::shared_ptr<LogCopier> copier_;
};

}  // namespace zt1::store
