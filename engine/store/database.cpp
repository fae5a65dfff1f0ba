#include "engine/store/database.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <limits>
#include <system_error>

#include "engine/store/schema.h"

namespace fs = std::filesystem;

namespace zt1::store {
namespace {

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
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
      fs::remove(fs::path(path_.native() + suffix), ec);
  }
  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }
 private:
  fs::path path_;
};

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FileIdentity IdentityOf(const fs::path& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

Database::Database(Connection c, fs::path file, FileIdentity identity, bool readOnly)
    : connection_(std::move(c)), file_(std::move(file)), identity_(identity),
      openedReadOnly_(readOnly) {}

Database::~Database() {
  try {
    close();
  } catch (...) {
    // Nothing can be reported from here; the connection is released.
  }
}

std::unique_ptr<Database> Database::Open(const fs::path& file, bool readOnly,
                                         OpenResult& result, std::string& reason) {
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (file.empty() || !fs::exists(st)) {
    result = OpenResult::Missing;
    reason = "File not found: " + file.string();
    return nullptr;
  }
  if (!fs::is_regular_file(st)) {
    result = OpenResult::NotOurs;
    reason = "Not a database of this program: " + file.string();
    return nullptr;
  }
  try {
    Connection c = Connection::Open(file, readOnly ? Connection::Mode::ReadOnly
                                                   : Connection::Mode::ReadWrite);
    switch (CheckFile(c)) {
      case FileKind::NotOurs:
        result = OpenResult::NotOurs;
        reason = "Not a database of this program: " + file.string();
        return nullptr;
      case FileKind::Newer:
        result = OpenResult::Newer;
        reason = "The database was written by a newer version of this program: " +
                 file.string();
        return nullptr;
      case FileKind::Ours:
        break;
    }
    if (!c.readOnly()) {
      Statement mode(c, "PRAGMA journal_mode");
      const bool wal = mode.step() && mode.text(0) == "wal";
      mode.reset();
      if (!wal) c.exec("PRAGMA journal_mode = WAL");
      c.exec("PRAGMA synchronous = FULL");
    }
    // Reading a table proves the file readable and not locked.
    c.queryInt("SELECT count(*) FROM meta");
    result = OpenResult::Ok;
    reason.clear();
    const FileIdentity id = IdentityOf(file);
    return std::unique_ptr<Database>(new Database(std::move(c), file, id, readOnly));
  } catch (const Error& e) {
    if (e.busy()) {
      result = OpenResult::Locked;
      reason = "The database is locked by another program: " + file.string();
    } else if (e.notADatabase()) {
      result = OpenResult::NotOurs;
      reason = "Not a database of this program: " + file.string();
    } else {
      result = OpenResult::Failed;
      reason = std::string(e.what()) + ": " + file.string();
    }
    return nullptr;
  }
}

void Database::Create(const fs::path& file, const NewDatabase& data) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  if (file.filename().empty())
    throw fs::filesystem_error("No file name", file, std::make_error_code(std::errc::invalid_argument));
  if (!fs::is_directory(folder))
    throw fs::filesystem_error("The folder does not exist", folder,
                               std::make_error_code(std::errc::no_such_file_or_directory));
  if (fs::is_directory(file))
    throw fs::filesystem_error("The path is a folder", file,
                               std::make_error_code(std::errc::is_a_directory));

  char tag[16];
  std::snprintf(tag, sizeof tag, "%08x", QRandomGenerator::system()->generate());
  TempFile temp(folder / ("." + file.filename().string() + "." + tag + ".tmp"));
  {
    Connection c = Connection::Open(temp.path(), Connection::Mode::Create);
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
  // A WAL left behind by an earlier file of that name would be replayed
  // into the new one.
  std::error_code ec;
  fs::remove(fs::path(file.native() + "-wal"), ec);
  fs::remove(fs::path(file.native() + "-shm"), ec);
  fs::rename(temp.path(), file);
  temp.release();
  SyncFolder(folder);
}

bool Database::readOnly() const { return openedReadOnly_ || connection_.readOnly(); }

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

LevelPasswords Database::levelPasswords() {
  LevelPasswords p;
  Statement s(connection_, "SELECT level, salt, iterations, hash, equal_to FROM password");
  while (s.step()) {
    const int64_t level = s.integer(0);
    if (level < 2 || level > 4) continue;
    LevelPassword& lp = p[static_cast<size_t>(level - 2)];
    lp.set = true;
    lp.hash.salt = s.blob(1);
    lp.hash.iterations = s.integer(2);
    lp.hash.key = s.blob(3);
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
  if (!s.isNull(2) && !s.isNull(4)) u.hash = PasswordHash{s.blob(2), s.integer(3), s.blob(4)};
  return u;
}

void Database::putDescriptions(const std::string& copyright, const std::string& info,
                               const LevelPasswords& passwords) {
  Transaction t(connection_);
  PutMeta(connection_, "copyright", copyright);
  PutMeta(connection_, "info", info);
  WritePasswords(connection_, passwords);
  t.commit();
}

void Database::flush() { connection_.flush(); }

void Database::close() {
  if (!connection_.isOpen()) return;
  std::exception_ptr failure;
  if (!readOnly()) {
    try {
      connection_.flush();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  connection_.close();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zt1::store
