#include "engine/store/database.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/store/bulk_indexes.h"
#include "engine/store/database_internal.h"
#include "engine/store/log_copier.h"
#include "engine/store/log_owner.h"
#include "engine/store/schema.h"

namespace fs = std::filesystem;

namespace zt1::store {
namespace {

// While a file is checked, a lock held by another program answers at once.
constexpr int OpenBusyTimeoutMs = 100;

constexpr const char* PasswordRecordsDetail = "Its password records are not this program's.";

int32_t ToCount(int64_t v) {
  if (v < 0) return 0;
  return v > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                 : static_cast<int32_t>(v);
}

void WritePasswords(Connection& c, const LevelPasswords& passwords) {
  c.exec("DELETE FROM password");
  Statement s(c,
              "INSERT INTO password(level, salt, iterations, hash, equal_to) "
              "VALUES (?1, ?2, ?3, ?4, ?5)");
  for (size_t i = 0; i < passwords.size(); ++i) {
    const LevelPassword& p = passwords[i];
    if (!p.set) continue;
    s.bindInt(1, static_cast<int64_t>(i) + 2).bindBlob(2, p.hash.salt);
    s.bindInt(3, p.hash.iterations).bindBlob(4, p.hash.key).bindInt(5, p.equalTo);
    s.run();
    s.reset();
  }
}

void PutMeta(Connection& c, const char* key, const std::string& text) {
  Statement s(c, "INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)");
  s.bindText(1, key).bindText(2, text).run();
}

void PutMeta(Connection& c, const char* key, int64_t value) {
  Statement s(c, "INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)");
  s.bindText(1, key).bindInt(2, value).run();
}

// Removes a temporary file and SQLite's companions of it unless released.
class TempFile {
 public:
  explicit TempFile(fs::path p) : path_(std::move(p)) {}
  ~TempFile() {
    if (path_.empty()) return;
    std::error_code ec;
    for (const char* suffix : SqliteCompanions) fs::remove(fs::path(path_.native() + suffix), ec);
  }
  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }
 private:
  fs::path path_;
};

bool Writable(const fs::path& p) { return ::access(p.c_str(), W_OK) == 0; }

// By this process's own user, as SQLite will read it.
bool Readable(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno != EACCES;
  ::close(fd);
  return true;
}

uint32_t BigEndian(const std::string& bytes, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Why the first bytes of a file show that it cannot be a database of ours,
// before SQLite reads it.  The size check needs the file's own header to be
// current, so it is left out while a WAL holds pages.
std::optional<std::string> HeaderRefusal(const fs::path& file, bool walPending) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;   // SQLite reports why
  struct stat st {};
  std::string head(65536, '\0');
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::pread(fd, head.data(), head.size(), 0);
  ::close(fd);
  if (!S_ISREG(st.st_mode)) return std::string("It is not a regular file.");
  if (n < 0) return std::nullopt;
  head.resize(static_cast<size_t>(n));
  if (head.empty()) return std::string("The file is empty.");
  static constexpr char Magic[16] = "SQLite format 3";
  if (head.size() < 100 || std::memcmp(head.data(), Magic, sizeof Magic) != 0) {
    if (head.find("$$$$") != std::string::npos || head.find("M  END") != std::string::npos)
      return std::string("It is a structure file (SD or MOL): such files are imported, not opened.");
    return std::string("It is not a database file.");
  }
  if (BigEndian(head, 68, 4) != static_cast<uint32_t>(ApplicationId))
    return std::string("It is an SQLite database of another program.");
  const uint32_t sizeCode = BigEndian(head, 16, 2);
  const uint64_t pageSize = sizeCode == 1 ? 65536 : sizeCode;
  const uint64_t pages = BigEndian(head, 28, 4);
  // The page count is valid when the change counter matches its stamp.
  const bool countValid = BigEndian(head, 24, 4) == BigEndian(head, 92, 4);
  if (!walPending && countValid && pages > 0 &&
      static_cast<uint64_t>(st.st_size) < pages * pageSize)
    return std::string("It is shorter than its header says: the file was cut off.");
  return std::nullopt;
}

// Whether every stored password hash has a shape this engine writes; a user
// without a password has none.
bool PasswordRecordsAreOurs(Connection& c) {
  Statement s(c,
              "SELECT typeof(salt) = 'blob' AND typeof(iterations) = 'integer' AND "
              "typeof(hash) = 'blob', iterations, length(salt), length(hash) FROM password "
              "UNION ALL "
              "SELECT typeof(salt) = 'blob' AND typeof(iterations) = 'integer' AND "
              "typeof(hash) = 'blob', iterations, length(salt), length(hash) FROM user_account "
              "WHERE salt IS NOT NULL OR iterations IS NOT NULL OR hash IS NOT NULL");
  while (s.step())
    if (s.integer(0) == 0 || !AcceptedHashShape(s.integer(1), static_cast<size_t>(s.integer(2)),
                                                static_cast<size_t>(s.integer(3))))
      return false;
  return true;
}

}  // namespace

// The database files open in this process, each under the name it was
// first opened by, with the number of its opens.  SQLite names a file's WAL
// and shared-memory index after the path it is given, so two names of one
// file (a hard or symbolic link) would give it two logs, one of them unseen
// by the other name's connections; a later open of the same file takes the
// name already in use.  Every database holds the entry it counts in and
// gives up that one, so that no entry outlives the opens of its file: the
// file's inode could otherwise come back as another file's.
struct OpenFile {
  FileIdentity identity;
  fs::path name;
  int opens = 0;
  // Its records went into a new owner-only file that took the name; its
  // log went with the session that made it.
  bool protectedElsewhere = false;
};

namespace {

std::mutex OpenFilesMutex;
std::vector<std::shared_ptr<OpenFile>> OpenFiles;

// Counted in the entry of the file, a new one when none serves; with the
// mutex held.
std::shared_ptr<OpenFile> List(const FileIdentity& identity, const fs::path& name) {
  for (const std::shared_ptr<OpenFile>& f : OpenFiles)
    if (f->identity == identity && !f->protectedElsewhere) {
      ++f->opens;
      return f;
    }
  OpenFiles.push_back(std::make_shared<OpenFile>(OpenFile{identity, name, 1, false}));
  return OpenFiles.back();
}

// With the mutex held.
void Unlist(const std::shared_ptr<OpenFile>& entry) {
  if (!entry || --entry->opens > 0) return;
  std::erase(OpenFiles, entry);
}

// Whether a database of this process has another file open under the name
// and that file's log beside it.
bool NameHeldByAnotherFile(const fs::path& name, const FileIdentity& identity) {
  std::lock_guard<std::mutex> lock(OpenFilesMutex);
  for (const std::shared_ptr<OpenFile>& f : OpenFiles)
    if (f->name == name && !(f->identity == identity) && !f->protectedElsewhere) return true;
  return false;
}

// The name under which a database of this process has the file open.
std::optional<fs::path> NameInUse(const FileIdentity& identity) {
  if (!identity.valid) return std::nullopt;
  std::lock_guard<std::mutex> lock(OpenFilesMutex);
  for (const std::shared_ptr<OpenFile>& f : OpenFiles)
    if (f->identity == identity) return f->name;
  return std::nullopt;
}

// The file's name as SQLite resolves it (links followed), which names its
// companions; the name as given where that cannot be told.
fs::path SqliteNameOf(const fs::path& file) {
  std::error_code ec;
  fs::path resolved = fs::canonical(file, ec);
  return ec ? file : resolved;
}

// Whether the group or others have any right to the file or to its log.
bool OpenToOthers(const fs::path& sqliteName) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    struct stat st {};
    if (::stat((sqliteName.native() + suffix).c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
      return true;
  }
  return false;
}

}  // namespace

FileIdentity IdentityOf(const fs::path& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

Database::Database(Connection c, fs::path file, FileIdentity identity, bool readOnly)
    : connection_(std::move(c)), file_(std::move(file)), identity_(identity),
      openedReadOnly_(readOnly) {
  // The session's searches read names, counts and values through this
  // connection.  SQLite's default cache of 2 MB is outgrown by one broad name
  // search at 100 000 compounds, and every query then reads its pages from
  // the file again.  Bounded, so that a large file does not make the session
  // large; SQLite takes the pages only as they are read.
  try {
    if (connection_.isOpen()) connection_.exec("PRAGMA cache_size = -65536");
  } catch (...) {
    // The default cache serves as well, only slower.
  }
  if (!identity_.valid) return;
  std::lock_guard<std::mutex> lock(OpenFilesMutex);
  listed_ = List(identity_, file_);
}

Database::~Database() {
  try {
    close();
  } catch (...) {
    // Nothing can be reported from here; the connection is released.
  }
}

std::string RefusalText(const fs::path& file, const std::string& detail) {
  if (detail.empty()) return file.string() + " is not a database of this program or is damaged";
  // The detail says what the file is; said once, after the name, it needs
  // no general verdict before it.
  std::string why = detail;
  if (why.size() > 1 && std::isupper(static_cast<unsigned char>(why[0])) &&
      std::islower(static_cast<unsigned char>(why[1])))
    why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  return "Cannot open " + file.string() + ": " + why;
}

bool AnyPassword(const LevelPasswords& passwords) {
  for (const LevelPassword& p : passwords)
    if (p.set) return true;
  return false;
}

std::unique_ptr<Database> Database::Open(const fs::path& given, bool readOnly,
                                         OpenResult& result, std::string& reason) {
  auto refuse = [&](OpenResult r, std::string text) -> std::unique_ptr<Database> {
    result = r;
    reason = std::move(text);
    return nullptr;
  };
  const FileIdentity givenIdentity = IdentityOf(given);
  fs::path file = given;
  if (std::optional<fs::path> held = NameInUse(givenIdentity)) {
    // A file renamed while open here: its log is beside the name it had.
    if (!(IdentityOf(*held) == givenIdentity))
      return refuse(OpenResult::Locked,
                    RefusalText(given, "It is open in this program under the name " + held->string() +
                                           ", which no longer names it: close it there, then open it again."));
    file = *held;
  }
  if (file.empty()) return refuse(OpenResult::Missing, "File not found: " + file.string());
  RemoveCreationLeftovers(file);
  RemovePackLeftovers(file);
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (ec == std::errc::permission_denied) {
    // A folder on the way that this user may not enter: the one that keeps
    // them out is named.
    fs::path folder = FolderOf(file);
    for (fs::path up = folder; !up.empty() && ::access(up.c_str(), X_OK) != 0;) {
      folder = up;
      const fs::path parent = up.parent_path();
      if (parent == up) break;
      up = parent;
    }
    return refuse(OpenResult::Failed, "The database cannot be read: this user may not enter the folder " +
                                          folder.string() + " (its owner can change its permissions): " +
                                          file.string());
  }
  if (!fs::exists(st)) return refuse(OpenResult::Missing, "File not found: " + file.string());
  if (fs::is_directory(st)) return refuse(OpenResult::NotOurs, RefusalText(file, "It is a folder."));
  if (!fs::is_regular_file(st))
    return refuse(OpenResult::NotOurs, RefusalText(file, "It is not a regular file."));
  if (!Readable(file))
    return refuse(OpenResult::Failed,
                  "The database cannot be read: the file's permissions do not let this user read it "
                  "(its owner can change them): " + file.string());
  // SQLite names the companions after the file's name with links followed.
  const fs::path sqliteName = SqliteNameOf(file);
  RemoveUnusedReadersLog(sqliteName.native());
  if (std::optional<std::string> detail = CompanionRefusal(sqliteName))
    return refuse(OpenResult::Failed, RefusalText(file, *detail));
  const LogVerdict owner = CheckLogOwner(file.string(), sqliteName.native(),
                                         NameHeldByAnotherFile(file, IdentityOf(file)));
  if (owner.kind == LogVerdict::Kind::Held) return refuse(OpenResult::Locked, RefusalText(file, owner.text));
  if (owner.kind == LogVerdict::Kind::CannotTell) return refuse(OpenResult::Failed, RefusalText(file, owner.text));
  struct stat log {};
  const bool unplaced = owner.kind == LogVerdict::Kind::Unplaced;
  const bool walPending =
      !unplaced && ::lstat((sqliteName.native() + "-wal").c_str(), &log) == 0 && log.st_size > 0;
  if (std::optional<std::string> detail = HeaderRefusal(file, walPending || unplaced))
    return refuse(OpenResult::NotOurs, RefusalText(file, *detail));

  // A log that cannot be told stays as found: the file is read without it
  // until a user at the master level has it read in (ReadInLog).  Where no
  // note could be made, nothing of this program goes into the log.
  Connection::Mode mode = unplaced ? Connection::Mode::Immutable
                          : readOnly || !owner.noted ? Connection::Mode::ReadOnly
                                                     : Connection::Mode::ReadWrite;
  for (;;) {
    try {
      Connection c = Connection::Open(file, mode);
      c.setBusyTimeout(OpenBusyTimeoutMs);
      // Until a login allows writing, a WAL that holds pages stays as found.
      if (walPending) c.keepWalOnClose(true);
      switch (CheckFile(c)) {
        case FileKind::NotOurs:
          return refuse(OpenResult::NotOurs,
                        RefusalText(file, "It is an SQLite database of another program."));
        case FileKind::Newer:
          return refuse(OpenResult::Newer,
                        "The database was written by a newer version of this program: " +
                            file.string());
        case FileKind::Altered:
          return refuse(OpenResult::NotOurs,
                        RefusalText(file, "Its tables differ from this program's."));
        case FileKind::Ours:
          break;
      }
      if (!PasswordRecordsAreOurs(c))
        return refuse(OpenResult::NotOurs, RefusalText(file, PasswordRecordsDetail));
      if (std::optional<std::string> numbers = NumberingProblem(c))
        return refuse(OpenResult::NotOurs, RefusalText(file, *numbers));
      c.setBusyTimeout(Connection::DefaultBusyTimeoutMs);
      c.noteLog();
      result = OpenResult::Ok;
      reason.clear();
      const bool asReadOnly = readOnly || mode == Connection::Mode::Immutable;
      std::unique_ptr<Database> db(new Database(std::move(c), file, IdentityOf(file), asReadOnly));
      if (owner.kind == LogVerdict::Kind::SetAside) db->notice_ = owner.text;
      // A file under two names is read, but nothing is saved into it.
      if (std::optional<Error> refused = db->connection_.writeRefusal(); refused && refused->linked())
        db->notice_ += (db->notice_.empty() ? "" : "\r\n") + std::string(refused->what());
      if (unplaced) db->unplacedLog_ = owner.text;
      return db;
    } catch (const Error& e) {
      if (e.companionRefused()) return refuse(OpenResult::Failed, RefusalText(file, e.what()));
      if (e.busy())
        return refuse(OpenResult::Locked,
                      "The database is locked by another program: " + file.string());
      if (e.damaged()) return refuse(OpenResult::NotOurs, RefusalText(file, e.what()));
      if (e.diskFull())
        return refuse(OpenResult::Failed, "The database cannot be opened: the disk of its folder " +
                                              FolderOf(file).string() +
                                              " is full. Make room on it, then open the database again: " +
                                              file.string());
      // SQLite reads a WAL file through companion files that it cannot make
      // in a write-protected folder.  A file that nobody can change and that
      // has no WAL pages is read as it is.
      const bool protectedFolder = !Writable(FolderOf(file));
      if ((e.readOnly() || e.cannotOpen()) && protectedFolder) {
        if (mode != Connection::Mode::Immutable && !walPending && !Writable(file)) {
          mode = Connection::Mode::Immutable;
          continue;
        }
        if (walPending)
          return refuse(OpenResult::Failed,
                        "The database cannot be read: its folder is write-protected and it has "
                        "changes not yet written into it: " + file.string());
        // A file that may change under the reader is never read as it is.
        return refuse(OpenResult::Failed,
                      "The database cannot be read: its folder is write-protected but the file "
                      "is not, and its log cannot be made beside it; make the folder writable, "
                      "or the file read-only to read it as it is: " + file.string());
      }
      return refuse(OpenResult::Failed, std::string(e.what()) + ": " + file.string());
    }
  }
}

std::unique_ptr<Database> Database::ReadInLog(const fs::path& file, std::string& kept) {
  const fs::path sqliteName = SqliteNameOf(file);
  kept = KeepCopyBeside(sqliteName.native());
  if (!NoteLogOwner(sqliteName.native()))
    throw fs::filesystem_error("Cannot write the log's note beside the file", fs::path(LogNoteName(sqliteName.native())),
                               std::error_code(errno ? errno : EACCES, std::generic_category()));
  OpenResult result = OpenResult::Failed;
  std::string reason;
  std::unique_ptr<Database> db = Open(file, false, result, reason);
  if (!db) throw Error(SQLITE_CANTOPEN, reason);
  // Another program took the log up meanwhile.
  if (!db->unplacedLog().empty()) throw Error(SQLITE_BUSY, RefusalText(file, db->unplacedLog()));
  return db;
}

void Database::Create(const fs::path& file, const NewDatabase& data) {
  const fs::path folder = FolderOf(file);
  if (file.filename().empty())
    throw fs::filesystem_error("No file name", file, std::make_error_code(std::errc::invalid_argument));
  if (!fs::is_directory(folder))
    throw fs::filesystem_error("The folder does not exist", folder,
                               std::make_error_code(std::errc::no_such_file_or_directory));
  if (fs::is_directory(file))
    throw fs::filesystem_error("The path is a folder", file,
                               std::make_error_code(std::errc::is_a_directory));

  ClearCompanions(file, false);
  RemoveCreationLeftovers(file);
  TempFile temp(TemporaryBeside(file));
  {
    // Protected from its first byte: its journal and its log take its mode.
    const bool ownerOnly = AnyPassword(data.passwords);
    if (ownerOnly) CreateOwnerOnly(temp.path());
    Connection c = Connection::Open(temp.path(), ownerOnly ? Connection::Mode::ReadWrite : Connection::Mode::Create);
    Transaction t(c);
    CreateSchema(c);
    SeedTables(c);
    PutMeta(c, "copyright", data.copyright);
    PutMeta(c, "info", data.info);
    // A random positive 31-bit number, fixed for the life of the file.
    PutMeta(c, "database_id", static_cast<int64_t>(QRandomGenerator::system()->bounded(0x7FFFFFFFu)) + 1);
    PutMeta(c, "created_at",
            QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString());
    WritePasswords(c, data.passwords);
    t.commit();
    c.exec("PRAGMA journal_mode = WAL");
    c.close();
  }
  // A log or journal left behind by an earlier file of that name would be
  // replayed into the new one.
  ClearCompanions(file, true);
  fs::rename(temp.path(), file);
  temp.release();
  SyncFolder(folder);
}

bool Database::readOnly() const { return openedReadOnly_ || connection_.readOnly(); }

void Database::enableWrites() {
  if (writesEnabled_ || readOnly()) return;
  Statement mode(connection_, "PRAGMA journal_mode");
  const bool wal = mode.step() && mode.text(0) == "wal";
  mode.reset();
  if (!wal) {
    connection_.exec("PRAGMA journal_mode = WAL");
    // SQLite makes the log and its index at the next read: made now, they
    // are noted as this connection's (noteLog below), so that they go with
    // the file should it lose its name (the first passwords).
    connection_.queryInt("SELECT count(*) FROM sqlite_master");
  }
  // Commits are safe against a kill or crash without a sync each; the WAL
  // is synced before every checkpoint (flush and close) and the file after
  // it, so what was flushed also survives a power loss.
  connection_.exec("PRAGMA synchronous = NORMAL");
  connection_.keepWalOnClose(false);
  connection_.noteLog();
  // A file of an older version is brought up to this one by the first
  // login that may write it.
  UpgradeSchema(connection_);
  // An import killed before it made its deferred indexes again left them
  // out; they are made here, before anything else writes.  When that fails
  // (another program holds the file, or the file is damaged) the searches
  // go on without them and the next login that may write tries again.
  try {
    MakeMissingIndexes(connection_, IndexSorterThreads());
  } catch (const Error&) {
  }
  writesEnabled_ = true;
}

std::string Database::metaText(const char* key) {
  Statement s(connection_, "SELECT value FROM meta WHERE key = ?1");
  s.bindText(1, key);
  return s.step() ? s.text(0) : std::string();
}

std::string Database::copyright() { return metaText("copyright"); }
std::string Database::info() { return metaText("info"); }

int32_t Database::databaseId() {
  Statement s(connection_, "SELECT value FROM meta WHERE key = 'database_id'");
  return s.step() ? ToCount(s.integer(0)) : 0;
}

bool Database::hasPasswords() {
  return connection_.queryInt(
             "SELECT EXISTS(SELECT 1 FROM password) OR "
             "EXISTS(SELECT 1 FROM user_account WHERE position > 3)") != 0;
}

bool Database::hasStartupImage() {
  return connection_.queryInt(
             "SELECT EXISTS(SELECT 1 FROM meta WHERE key = 'splash_png' AND value IS NOT NULL)") != 0;
}

Counts Database::counts() {
  Statement s(connection_,
              "SELECT (SELECT max(id) FROM compound), (SELECT max(id) FROM property), "
              "(SELECT max(id) FROM reference)");
  Counts c;
  if (s.step()) {
    c.compounds = ToCount(s.integer(0));
    c.properties = ToCount(s.integer(1));
    c.references = ToCount(s.integer(2));
  }
  return c;
}

std::vector<RefTypeCount> Database::refTypes() {
  Statement s(connection_,
              "SELECT t.code, t.name, "
              "(SELECT count(*) FROM reference r WHERE r.doc_type = t.code AND r.deleted = 0) "
              "FROM ref_type t ORDER BY t.code");
  std::vector<RefTypeCount> types;
  while (s.step()) types.push_back({ToCount(s.integer(0)), s.text(1), ToCount(s.integer(2))});
  return types;
}

PasswordHash Database::storedHash(Statement& s, int first) const {
  PasswordHash h{s.blob(first), s.integer(first + 1), s.blob(first + 2)};
  if (!AcceptedHashShape(h.iterations, h.salt.size(), h.key.size()))
    throw Error(SQLITE_CORRUPT, RefusalText(file_, PasswordRecordsDetail));
  return h;
}

LevelPasswords Database::levelPasswords() {
  LevelPasswords p;
  Statement s(connection_, "SELECT level, salt, iterations, hash, equal_to FROM password");
  while (s.step()) {
    const int64_t level = s.integer(0);
    if (level < 2 || level > 4) continue;
    LevelPassword& lp = p[static_cast<size_t>(level - 2)];
    lp.set = true;
    lp.hash = storedHash(s, 1);
    lp.equalTo = static_cast<int>(s.integer(4) & (ReadBit | EditBit | MasterBit));
  }
  return p;
}

std::optional<UserRecord> Database::findUser(const std::string& nameFold) {
  Statement s(connection_,
              "SELECT position, uid, salt, iterations, hash FROM user_account WHERE name_fold = ?1");
  s.bindText(1, nameFold);
  if (!s.step()) return std::nullopt;
  UserRecord u;
  u.position = ToCount(s.integer(0));
  u.uid = ToCount(s.integer(1));
  if (!s.isNull(2) || !s.isNull(3) || !s.isNull(4)) u.hash = storedHash(s, 2);
  return u;
}

void Database::putDescriptions(const std::string& copyright, const std::string& info,
                               const LevelPasswords& passwords) {
  if (AnyPassword(passwords) && !AnyPassword(levelPasswords())) {
    protectInNewFile(copyright, info, passwords);
    return;
  }
  Transaction t(connection_);
  PutMeta(connection_, "copyright", copyright);
  PutMeta(connection_, "info", info);
  WritePasswords(connection_, passwords);
  t.commit();
}

void Database::protectInNewFile(const std::string& copyright, const std::string& info,
                                const LevelPasswords& passwords) {
  moveIntoOwnerOnlyFile([&](Connection& c) {
    PutMeta(c, "copyright", copyright);
    PutMeta(c, "info", info);
    WritePasswords(c, passwords);
  });
}

bool Database::makeOwnerOnly() {
  if (!OpenToOthers(SqliteNameOf(file_))) return false;
  moveIntoOwnerOnlyFile({});
  return true;
}

void Database::moveIntoOwnerOnlyFile(const std::function<void(Connection&)>& change) {
  // Whoever opened the file or its log while they were readable keeps
  // reading them, whatever their rights become: protected records go into
  // files that nobody else has open.  The copy is made as the pack makes
  // its own, from a consistent state; another session's writer waits on
  // the write lock meanwhile and is refused once it has it, the file it
  // would write having lost its name.
  if (readOnly()) throw Error(SQLITE_READONLY, "The database is read-only");
  const fs::path sqliteName = SqliteNameOf(file_);
  Connection guard = Connection::Open(sqliteName, Connection::Mode::ReadWrite);
  guard.keepWalOnClose(true);
  Transaction writers(guard);
  // The name may have gone to another file meanwhile, which is not taken.
  connection_.requireFile();
  TempFile temp(TemporaryBeside(sqliteName));
  CreateOwnerOnly(temp.path());
  {
    Statement vacuum(connection_, "VACUUM INTO ?1");
    vacuum.bindText(1, temp.path().native()).run();
  }
  {
    Connection c = Connection::Open(temp.path(), Connection::Mode::ReadWrite);
    if (change) {
      Transaction t(c);
      change(c);
      t.commit();
    }
    c.exec("PRAGMA journal_mode = WAL");
    c.close();
  }
  // Everything that reads the old file ends; what it kept is read again
  // from the new one when asked for.
  fileCheck_.reset();
  waitForLogCopy();
  formulaCountLoad_.reset();
  structureScreen_.reset();
  formulaCounts_.reset();
  fs::rename(temp.path(), sqliteName);
  temp.release();
  {
    // Every other database of the old file is told from now on; it keeps
    // the old entry until it closes, and this one goes to the new file's.
    std::lock_guard<std::mutex> lock(OpenFilesMutex);
    if (listed_) listed_->protectedElsewhere = true;
  }
  SyncFolder(FolderOf(sqliteName));
  guard.exec("ROLLBACK");
  guard.close();
  // The old file's log goes with its connection, nothing copied out of it:
  // the new file holds all of it.
  connection_.keepWalOnClose(true);
  try {
    connection_.close();
  } catch (const Error&) {
  }
  connection_.removeNotedLog();
  try {
    CheckLogOwner(file_.string(), sqliteName.native(), false);
    Connection c = Connection::Open(file_, Connection::Mode::ReadWrite);
    if (CheckFile(c) != FileKind::Ours)
      throw Error(SQLITE_CORRUPT, RefusalText(file_, "Its protected copy cannot be read back."));
    connection_ = std::move(c);
  } catch (const Error& e) {
    // The records are in the new file, the connection to the old one is
    // closed: every later call on this database says so.
    throw Error(e.code(), "The records of " + file_.string() +
                              " are in a new file under that name that only its owner may read, but it cannot be "
                              "opened again here: " + e.what() + ". Close the database and open it again.");
  }
  connection_.exec("PRAGMA cache_size = -65536");
  connection_.exec("PRAGMA synchronous = NORMAL");
  connection_.noteLog();
  identity_ = IdentityOf(file_);
  std::lock_guard<std::mutex> lock(OpenFilesMutex);
  Unlist(std::exchange(listed_, nullptr));
  if (identity_.valid) listed_ = List(identity_, file_);
}

void Database::flush() {
  waitForLogCopy();
  connection_.flush();
}

void Database::copyLogInBackground() {
  waitForLogCopy();
  if (readOnly()) return;
  logCopy_ = std::thread([file = file_] {
    try {
      Connection c = Connection::Open(file, Connection::Mode::ReadWrite);
      const LogCopyGuard copying(c.sqliteName());
      c.exec("PRAGMA synchronous = NORMAL");
      // Not the file's last connection: the database's own one closes it.
      c.keepWalOnClose(true);
      c.exec("PRAGMA wal_checkpoint(PASSIVE)");
    } catch (...) {
      // The pages stay in the log; the next checkpoint takes them.
    }
  });
}

void Database::keepCopying(std::shared_ptr<LogCopier> copier) {
  waitForLogCopy();
  copier_ = std::move(copier);
}

std::shared_ptr<LogCopier> Database::takeCopier() { return std::move(copier_); }

void Database::waitForLogCopy() {
  if (logCopy_.joinable()) logCopy_.join();
  if (copier_) {
    copier_->waitForCopies();
    copier_.reset();
  }
}

void Database::close() {
  // A check would read on to the end of the file: it is stopped, not waited
  // for.
  fileCheck_.reset();
  waitForLogCopy();
  // The formula counts being read have connections of their own to the
  // file.
  formulaCountLoad_.reset();
  // So have the structure screen's readers: they end first too, so that
  // this connection is the file's last and closes it as below.
  structureScreen_.reset();
  // Off the list of open files once the connection is closed, whatever way.
  struct Unlist {
    Database& db;
    ~Unlist() { db.unlist(); }
  } unlist{*this};
  if (!connection_.isOpen()) return;
  const bool removed = connection_.fileRemoved();
  if (removed || (identity_.valid && !(IdentityOf(file_) == identity_))) {
    // The log beside the name is the one this connection opened, the
    // removed file's: nothing is copied out of it, and it goes with its
    // index, so that neither is read into the file that has the name now
    // or gets it later.  That file itself is never touched.
    connection_.keepWalOnClose(true);
    const std::string movedTo = connection_.movedWithLog();
    // Asked while the old file can still be read.
    if (removed) lostNameText({});
    std::exception_ptr failure;
    try {
      connection_.close();
    } catch (...) {
      failure = std::current_exception();
    }
    connection_.removeNotedLog();
    // Protected elsewhere, the records are all in the file that has the
    // name now: nothing of them went.
    if (!removed || protectedElsewhere()) {
      if (failure) std::rethrow_exception(failure);
      return;
    }
    // Moved with its folder, they went with it.
    if (!movedTo.empty())
      throw Error(SQLITE_READONLY_DBMOVED, "The database file " + file_.string() + " was moved while it was open: it "
                                           "is now " + movedTo + ", with everything saved into it. Open it there.");
    throw Error(SQLITE_READONLY_DBMOVED,
                "The database file " + file_.string() +
                    " was removed while it was open, or another file took its name: its records went with "
                    "the close.");
  }
  std::exception_ptr failure;
  // A damaged file gets nothing more, not even the pages of the WAL.
  if (connection_.damaged()) connection_.keepWalOnClose(true);
  if (writesEnabled_ && !readOnly() && !connection_.damaged()) {
    try {
      connection_.flush();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  const std::string sqliteName = connection_.sqliteName();
  connection_.close();
  // A reader's log and index would lock every other user out.
  if (!sqliteName.empty()) RemoveUnusedReadersLog(sqliteName);
  // The last connection to close removed the log: its note goes with it;
  // otherwise the note tells how the close's checkpoint left the file.
  if (!sqliteName.empty()) {
    ForgetLogNote(sqliteName);
    RenewLogNote(sqliteName);
  }
  if (failure) std::rethrow_exception(failure);
}

void Database::unlist() {
  std::lock_guard<std::mutex> lock(OpenFilesMutex);
  Unlist(std::exchange(listed_, nullptr));
}

bool Database::protectedElsewhere() const {
  if (protectedByAnotherProgram_ == true) return true;
  std::lock_guard<std::mutex> lock(OpenFilesMutex);
  return listed_ && listed_->protectedElsewhere;
}

std::string Database::protectedText() const {
  if (protectedByAnotherProgram_ == true)
    return "The database " + file_.string() +
           " was protected with passwords in another program: its records are in a new file under that name, "
           "which only its owner may read. Nothing is read or saved here any more: close the database and open "
           "it again with a login.";
  return "The database " + file_.string() +
         " was protected in another session: its records are in a new file under that name, which only its "
         "owner may read. Nothing is read or saved here any more: close the database and open it again.";
}

namespace {

// Whether the file that took the name holds a database's records
// protected with its first passwords by another program: an owner-only
// database with the same id and with level passwords, or an owner-only
// file this user may not read.
bool ProtectedByAnotherProgram(const fs::path& name, int32_t id) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return false;
  if (!Readable(name)) return true;
  try {
    // What the first passwords wrote is in the file itself, not in its log.
    Connection c = Connection::Open(name, Connection::Mode::Immutable);
    Statement s(c, "SELECT (SELECT value FROM meta WHERE key = 'database_id'), EXISTS(SELECT 1 FROM password)");
    return s.step() && s.integer(0) == id && s.integer(1) != 0;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

std::string Database::lostNameText(const std::string& reason) {
  if (!protectedByAnotherProgram_ && connection_.isOpen() && connection_.fileRemoved()) {
    bool hadPasswords = true;
    int32_t id = 0;
    try {
      hadPasswords = AnyPassword(levelPasswords());
      id = databaseId();
    } catch (const Error&) {
    }
    protectedByAnotherProgram_ = !hadPasswords && ProtectedByAnotherProgram(file_, id);
  }
  return protectedElsewhere() ? protectedText() : reason;
}

std::optional<Error> Database::writeRefusal() {
  std::optional<Error> refused = connection_.writeRefusal();
  if (refused && refused->removed()) return Error(refused->code(), lostNameText(refused->what()));
  return refused;
}

}  // namespace zt1::store
