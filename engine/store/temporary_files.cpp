#include "engine/store/temporary_files.h"

#include <QRandomGenerator>

#include <sqlite3.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/store/database_internal.h"
#include "engine/store/log_owner.h"
#include "engine/store/sqlite.h"

namespace fs = std::filesystem;

namespace zt1::store {
namespace {

// A temporary file changed within this time may belong to a creation that
// is still running.
constexpr auto LeftoverQuietTime = std::chrono::minutes(1);
// Temporary files of a creation: ".<target name>.<8 lower-case hex>.tmp".
constexpr size_t TempTagDigits = 8;
constexpr std::string_view TempSuffix = ".tmp";
// Markers of a running pack beside its source: ".<source name>.<8 hex>.pack".
constexpr std::string_view PackMarkerSuffix = ".pack";
// A marker holds one absolute path and a line end.
constexpr size_t PackMarkerMax = 8192;

std::string TempPrefix(const fs::path& target) { return "." + target.filename().string() + "."; }

bool IsLowerHex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A leftover is still in use while some process holds a lock on it, or
// while it changed recently (a creation between two statements holds none).
bool LeftoverInUse(const fs::path& p) {
  std::error_code ec;
  const fs::file_time_type changed = fs::last_write_time(p, ec);
  if (ec || fs::file_time_type::clock::now() - changed < LeftoverQuietTime) return true;
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool locked = ::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

}  // namespace

void RemoveCreationLeftovers(const fs::path& target) {
  if (target.filename().empty()) return;
  const fs::path folder = FolderOf(target);
  const std::string prefix = TempPrefix(target);
  const size_t baseLength = prefix.size() + TempTagDigits + TempSuffix.size();
  std::error_code ec;
  std::vector<fs::path> ours;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < baseLength || name.compare(0, prefix.size(), prefix) != 0 ||
        !IsLowerHex(std::string_view(name).substr(prefix.size(), TempTagDigits)) ||
        name.compare(prefix.size() + TempTagDigits, TempSuffix.size(), TempSuffix) != 0)
      continue;
    const std::string_view companion = std::string_view(name).substr(baseLength);
    bool known = false;
    for (const char* suffix : SqliteCompanions) known = known || companion == suffix;
    std::error_code sec;
    if (known && fs::is_regular_file(fs::symlink_status(it->path(), sec))) ours.push_back(it->path());
  }
  for (const fs::path& p : ours) {
    // The companions go with their temporary file; alone, by their own state.
    const fs::path base = folder / p.filename().string().substr(0, baseLength);
    std::error_code sec;
    const bool baseThere = fs::is_regular_file(fs::symlink_status(base, sec));
    if (!LeftoverInUse(baseThere ? base : p)) fs::remove(p, sec);
  }
}

namespace {

// What SQLite keeps in each companion, for the texts.
struct Companion {
  const char* tail;
  const char* role;
};
constexpr Companion Companions[] = {
    {"-journal", "journal"}, {"-wal", "log"}, {"-shm", "log index"}, {"-wal-owner", "log's note"}};

// The companion that a name is by its ending, or null.
const Companion* CompanionNamed(std::string_view path) {
  for (const Companion& c : Companions) {
    const std::string_view tail(c.tail);
    if (path.size() > tail.size() && path.substr(path.size() - tail.size()) == tail) return &c;
  }
  return nullptr;
}

// Gives a companion that others may read a new inode of the database's
// rights with the same bytes (none for the index, which SQLite makes anew),
// so that a reader who opened the old one keeps only what it held then.
// False where that is not done: another process uses the log, or the folder
// refuses.
bool MakeAnew(const std::string& path, const Companion& c, const struct stat& found, mode_t mode) {
  const std::string tail(c.tail);
  const std::string database = path.substr(0, path.size() - tail.size());
  if (LogUsedElsewhere(database)) return false;
  if (&c == &Companions[2] || found.st_size == 0) return ::unlink(path.c_str()) == 0;
  const int from = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (from < 0) return false;
  const fs::path temporary = CopyBeside(from, found.st_size, mode, fs::path(path));
  ::close(from);
  const bool moved = !temporary.empty() && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!temporary.empty() && !moved) ::unlink(temporary.c_str());
  return moved;
}

enum class Found { BeforeOpen, OpenedBySqlite, ForCreation };

// The user's login name, or "the user <uid>" where it has none.
std::string UserName(uid_t user) {
  struct passwd entry {}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return std::string("the user ") + found->pw_name;
  return "the user " + std::to_string(user);
}

// Why a companion may not serve a database of that owner: found by name
// before an open or a creation (`database` null for a creation), or opened
// by SQLite, its own descriptor's status.
std::optional<std::string> CompanionProblem(const std::string& path, const Companion& c,
                                            const struct stat& found, uid_t owner,
                                            const struct stat* database, Found how) {
  const std::string verb = database ? "open" : "create";
  const std::string what = "The file " + path + " beside it";
  const std::string use = database ? std::string(", the database's ") + c.role + ","
                                   : std::string(", which SQLite would take for the new database's ") + c.role + ",";
  if (!S_ISREG(found.st_mode))
    return what + use + " is not a regular file. Remove it, then " + verb + " the database again.";
  // One that connections of this process use already serves the next one
  // as it serves them: made anew or removed, it would be lost to them.  It
  // keeps only the rights that the file gives.
  const mode_t wider = (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH) & ~(database ? database->st_mode : 0);
  if (database && CompanionUsedHere(found, found.st_mode & 07777 & ~wider)) return std::nullopt;
  if (found.st_uid != owner && !(database && CompanionOwnerAccepted(found.st_uid, *database))) {
    // What SQLite made for a reader who has the database open now goes
    // with that reader's close.
    if (how == Found::BeforeOpen && (&c == &Companions[1] || &c == &Companions[2]) &&
        MayReadDatabase(found.st_uid, *database) &&
        LogUsedElsewhere(path.substr(0, path.size() - std::strlen(c.tail))))
      return what + use + " belongs to " + UserName(found.st_uid) +
             ", who may only read the database and has it open now. Open the database again once they have "
             "closed it.";
    return what + use + " belongs to another user" + (database ? " than the database" : "") +
           ", who could read and change its records through it. Have it removed (by its owner or an "
           "administrator), then " + verb + " the database again.";
  }
  if (!database) return std::nullopt;
  if (found.st_nlink != 1)
    return what + use + " has another name too (a hard link), through which it could be read and "
           "changed. Remove it, then open the database again.";
  // What others may write could hold pages of theirs, which SQLite would
  // read as the database's.
  if ((found.st_mode & (S_IWGRP | S_IWOTH) & ~database->st_mode) != 0)
    return what + use + " may be written by users who may not write the database. Remove it, "
           "then open the database again.";
  // Read only, it would show them what is written from now on: before the
  // open it is made anew with the file's own rights, where this user may.
  const mode_t beyond = found.st_mode & (S_IRGRP | S_IROTH) & ~database->st_mode;
  if (beyond != 0 && (how != Found::BeforeOpen || !MakeAnew(path, c, found, found.st_mode & 07777 & ~beyond)))
    return what + use + " may be read by users who may not read the database. Remove it, or "
           "give it the database's own permissions, then open the database again.";
  return std::nullopt;
}

// The reason of the last companion refused on this thread.
thread_local std::optional<std::string> LastCompanionRefusal;

int Refuse(std::string reason) {
  LastCompanionRefusal = std::move(reason);
  errno = EACCES;
  return -1;
}

}  // namespace

namespace {

// Whether the user is a member of the group, by their primary group or
// another.
bool MemberOf(uid_t user, gid_t group) {
  struct passwd entry {}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  if (entry.pw_gid == group) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<size_t>(count));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

bool CompanionOwnerAccepted(uid_t user, const struct stat& database) {
  if (user == database.st_uid) return true;
  if (database.st_mode & S_IWOTH) return true;
  if (!(database.st_mode & S_IWGRP)) return false;
  // A member of the file's group.
  return MemberOf(user, database.st_gid);
}

bool MayReadDatabase(uid_t user, const struct stat& database) {
  if (user == database.st_uid || (database.st_mode & S_IROTH)) return true;
  return (database.st_mode & S_IRGRP) && MemberOf(user, database.st_gid);
}

std::optional<std::string> CompanionRefusal(const fs::path& sqliteName) {
  struct stat database {};
  if (::stat(sqliteName.c_str(), &database) != 0) return std::nullopt;
  for (const Companion& c : Companions) {
    const std::string p = sqliteName.native() + c.tail;
    struct stat found {};
    if (::lstat(p.c_str(), &found) != 0) continue;
    if (auto problem = CompanionProblem(p, c, found, database.st_uid, &database, Found::BeforeOpen))
      return problem;
  }
  return std::nullopt;
}

int OpenCompanionChecked(const char* path, int flags, int mode) {
  const Companion* c = path ? CompanionNamed(path) : nullptr;
  if (!c) return ::open(path, flags, mode);
  const std::string name(path);
  struct stat database {};
  if (::stat(name.substr(0, name.size() - std::strlen(c->tail)).c_str(), &database) != 0)
    return ::open(path, flags, mode);
  if (flags & O_CREAT) {
    // Made here, it is this process's own and nobody else has it open.
    const int fd = ::open(path, flags | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
    flags &= ~O_CREAT;
  }
  // Not blocking at a FIFO put there: it is refused as no regular file.
  const int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
  struct stat found {};
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP && ::lstat(path, &found) == 0)
      return Refuse(*CompanionProblem(name, *c, found, database.st_uid, &database, Found::OpenedBySqlite));
    errno = error;
    return -1;
  }
  std::optional<std::string> problem;
  if (::fstat(fd, &found) != 0)
    problem = "The file " + name + " beside it cannot be looked at: " + std::strerror(errno);
  else
    // This user's own, made by an earlier connection of a user who may
    // read another's database, is as safe as the file.
    problem = CompanionProblem(name, *c, found, found.st_uid == ::geteuid() ? found.st_uid : database.st_uid,
                               &database, Found::OpenedBySqlite);
  if (!problem && !(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    problem = "The file " + name + " beside it cannot be used: " + std::strerror(errno);
  if (problem) {
    ::close(fd);
    return Refuse(std::move(*problem));
  }
  return fd;
}

std::optional<std::string> TakeCompanionRefusal() {
  std::optional<std::string> reason = std::move(LastCompanionRefusal);
  LastCompanionRefusal.reset();
  return reason;
}

void ClearCompanions(const fs::path& target, bool remove) {
  std::error_code ec;
  fs::path folder = fs::canonical(FolderOf(target), ec);
  if (ec) folder = FolderOf(target);
  const fs::path name = folder / target.filename();
  const std::string refusal = "Cannot create " + target.string() + ": ";
  for (const Companion& c : Companions) {
    const std::string p = name.native() + c.tail;
    struct stat found {};
    if (::lstat(p.c_str(), &found) != 0) continue;
    if (auto problem = CompanionProblem(p, c, found, ::geteuid(), nullptr, Found::ForCreation)) {
      (*problem)[0] = 't';
      throw Error(SQLITE_CANTOPEN, refusal + *problem);
    }
    if (remove && ::unlink(p.c_str()) != 0 && errno != ENOENT)
      throw Error(SQLITE_CANTOPEN, refusal + "the file " + p + " beside it cannot be removed: " + std::strerror(errno));
  }
}

void CreateOwnerOnly(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw fs::filesystem_error("Cannot make the file", file, std::error_code(errno, std::generic_category()));
  // Exactly 0600, whatever the mask: a stricter one would leave the owner
  // unable to write.
  const bool changed = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  const int error = errno;
  ::close(fd);
  if (!changed) {
    ::unlink(file.c_str());
    throw fs::filesystem_error("Cannot protect the file", file, std::error_code(error, std::generic_category()));
  }
}

namespace {

std::string RandomTag() {
  char tag[TempTagDigits + 1];
  std::snprintf(tag, sizeof tag, "%08x", QRandomGenerator::system()->generate());
  return tag;
}

// ".<name>.<8 lower-case hex><suffix>", the name not empty.
bool TaggedName(std::string_view name, std::string_view suffix) {
  const size_t tail = 1 + TempTagDigits + suffix.size();
  if (name.size() < 2 + tail || name[0] != '.') return false;
  const std::string_view end = name.substr(name.size() - tail);
  return end[0] == '.' && IsLowerHex(end.substr(1, TempTagDigits)) && end.substr(1 + TempTagDigits) == suffix;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

PackMarker::PackMarker(const fs::path& source, const fs::path& temporary) {
  const fs::path folder = FolderOf(source);
  const std::string line = fs::absolute(temporary).native() + "\n";
  if (line.size() > PackMarkerMax) return;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const fs::path p = folder / (TempPrefix(source) + RandomTag() + std::string(PackMarkerSuffix));
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;   // a folder that takes no file: the pack runs without a marker
    }
    // A clean-up that opened the marker before this lock saw it empty and
    // removed it: it is then made again under another name.
    struct stat mine {}, named {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &mine) != 0 || ::lstat(p.c_str(), &named) != 0 ||
        !SameFile(mine, named)) {
      ::close(fd);
      continue;
    }
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ::unlink(p.c_str());
      ::close(fd);
      return;
    }
    path_ = p;
    fd_ = fd;
    return;
  }
}

PackMarker::~PackMarker() {
  if (fd_ < 0) return;
  // Removed while still locked, so that no clean-up reads it half gone.
  ::unlink(path_.c_str());
  ::close(fd_);
}

void RemovePackLeftovers(const fs::path& source) {
  if (source.filename().empty()) return;
  const fs::path folder = FolderOf(source);
  const std::string prefix = TempPrefix(source);
  std::error_code ec;
  std::vector<fs::path> markers;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == prefix.size() + TempTagDigits + PackMarkerSuffix.size() &&
        name.compare(0, prefix.size(), prefix) == 0 && TaggedName(name, PackMarkerSuffix))
      markers.push_back(it->path());
  }
  for (const fs::path& marker : markers) {
    const int fd = ::open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, named {};
    // The pack that made it holds the lock while it runs; a killed one's
    // lock went with its process.
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::lstat(marker.c_str(), &named) != 0 || !SameFile(held, named)) {
      ::close(fd);
      continue;
    }
    std::string text(PackMarkerMax + 1, '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // Only a whole line names a copy; a cut one names nothing for sure.
    if (!text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1) {
      text.pop_back();
      const fs::path copy(text);
      if (copy.is_absolute() && TaggedName(copy.filename().native(), TempSuffix))
        for (const char* suffix : SqliteCompanions) {
          const fs::path p(copy.native() + suffix);
          struct stat st {};
          if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(p.c_str());
        }
    }
    ::unlink(marker.c_str());
    ::close(fd);
  }
}

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

fs::path TemporaryBeside(const fs::path& target) {
  const fs::path folder = FolderOf(target);
  for (int attempt = 0; attempt < 64; ++attempt) {
    fs::path p = folder / (TempPrefix(target) + RandomTag() + std::string(TempSuffix));
    std::error_code ec;
    bool taken = false;
    for (const char* suffix : SqliteCompanions)
      taken = taken || fs::exists(fs::symlink_status(fs::path(p.native() + suffix), ec));
    if (!taken) return p;
  }
  throw fs::filesystem_error("No free name for a temporary file", target,
                             std::make_error_code(std::errc::file_exists));
}

fs::path CopyBeside(int from, off_t size, mode_t mode, const fs::path& target) {
  fs::path temporary;
  int to = -1;
  try {
    temporary = TemporaryBeside(target);
    to = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } catch (const fs::filesystem_error&) {
  }
  bool copied = to >= 0 && ::fchmod(to, mode) == 0;
  for (off_t at = 0; copied && at < size;) {
    const ssize_t n = ::copy_file_range(from, &at, to, nullptr, static_cast<size_t>(size - at), 0);
    copied = n > 0;
  }
  copied = copied && ::fsync(to) == 0;
  const int error = errno;
  if (to >= 0) ::close(to);
  if (!copied && to >= 0) ::unlink(temporary.c_str());
  errno = error;
  return copied ? temporary : fs::path();
}

}  // namespace zt1::store
