#include "engine/store/log_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/store/temporary_files.h"

namespace fs = std::filesystem;

namespace zt1::store {
namespace {

constexpr std::string_view NoteStart = "zt1 log of ";
// A note holds one short line; anything longer is none of ours.
constexpr size_t NoteMax = 256;

// Device, inode and, where the file system keeps it, the time of birth: an
// inode number freed by a removed file and given to a new one gets another
// birth time.
std::optional<std::string> IdentityText(const std::string& file) {
  struct statx st {};
  if (::statx(AT_FDCWD, file.c_str(), 0, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
  char text[128];
  const bool born = (st.stx_mask & STATX_BTIME) != 0;
  std::snprintf(text, sizeof text, "%u:%u %llu %lld.%09u", st.stx_dev_major, st.stx_dev_minor,
                static_cast<unsigned long long>(st.stx_ino),
                born ? static_cast<long long>(st.stx_btime.tv_sec) : 0LL, born ? st.stx_btime.tv_nsec : 0u);
  return std::string(text);
}

// The identity the note names, when the note is a whole one of the
// database's owner.
std::optional<std::string> ReadNote(const std::string& note, uid_t owner) {
  const int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text(NoteMax + 1, '\0');
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == owner && st.st_nlink == 1)
    n = ::pread(fd, text.data(), text.size(), 0);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  text.resize(static_cast<size_t>(n));
  if (text.size() > NoteMax || text.compare(0, NoteStart.size(), NoteStart) != 0 || text.back() != '\n' ||
      text.find('\n') != text.size() - 1)
    return std::nullopt;
  return text.substr(NoteStart.size(), text.size() - NoteStart.size() - 1);
}

// Writes the note whole under its name (a new file renamed over it); a
// failure leaves the log without a note, which a later open takes as one
// that cannot be told only when the log then holds pages.
void WriteNote(const std::string& note, const std::string& identity, mode_t mode) {
  fs::path temporary;
  try {
    temporary = TemporaryBeside(fs::path(note));
  } catch (const fs::filesystem_error&) {
    return;
  }
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = std::string(NoteStart) + identity + "\n";
  // Not synced: after a power loss without it, a log with pages is refused
  // as one that cannot be told, never read into the wrong file.
  const bool written = ::fchmod(fd, mode & 0666) == 0 &&
                       ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), note.c_str()) != 0) ::unlink(temporary.c_str());
}

std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc {};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

// Moves the log to a free name of its own beside it; its index goes (SQLite
// makes it anew).  The new name, or empty when the folder refuses.
std::string SetAside(const std::string& log, const std::string& index) {
  const std::string base = log + "-set-aside-" + Stamp();
  for (int n = 1; n < 100; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0) continue;
    // No rename over a name that came meanwhile, where the file system
    // has links.
    if (::link(log.c_str(), aside.c_str()) == 0) {
      if (::unlink(log.c_str()) != 0) {
        ::unlink(aside.c_str());
        return {};
      }
    } else if (errno == EEXIST) {
      continue;
    } else if (::rename(log.c_str(), aside.c_str()) != 0) {
      return {};
    }
    ::unlink(index.c_str());
    return aside;
  }
  return {};
}

}  // namespace

std::string LogNoteName(const std::string& sqliteName) { return sqliteName + "-wal-owner"; }

void NoteLogOwner(const std::string& sqliteName) {
  struct stat database {};
  const std::optional<std::string> identity = IdentityText(sqliteName);
  if (identity && ::stat(sqliteName.c_str(), &database) == 0 && ::geteuid() == database.st_uid)
    WriteNote(LogNoteName(sqliteName), *identity, database.st_mode);
}

LogVerdict CheckLogOwner(const std::string& shown, const std::string& sqliteName, bool heldHere) {
  const std::string log = sqliteName + "-wal", index = sqliteName + "-shm", note = LogNoteName(sqliteName);
  struct stat database {}, found {};
  if (::stat(sqliteName.c_str(), &database) != 0) return {};
  const bool pages = ::lstat(log.c_str(), &found) == 0 && S_ISREG(found.st_mode) && found.st_size > 0;
  const bool held = heldHere || LogHeldElsewhere(sqliteName);
  const std::optional<std::string> identity = IdentityText(sqliteName);
  const std::optional<std::string> noted = ReadNote(note, database.st_uid);
  const bool own = identity && noted && *noted == *identity;
  if ((pages || held) && noted && !own) {
    if (held)
      return {LogVerdict::Kind::Held,
              "Another program holds a log for this name (" + log + "), written for the file that had the name "
              "before this one was put there. Close that program, then open the database again."};
    const std::string aside = SetAside(log, index);
    if (aside.empty())
      return {LogVerdict::Kind::CannotTell,
              "The log " + log + " beside it was written for another file that had this name before, and it "
              "cannot be set aside: " + std::strerror(errno) + ". Move it away, then open the database again."};
    NoteLogOwner(sqliteName);
    return {LogVerdict::Kind::SetAside,
            "The log " + log + " was written for another file that had the name " + shown +
                " before (a file moved or copied over it while a program wrote to it): it was set aside as " +
                aside + ", and nothing of it was read into the database."};
  }
  if (pages && !noted && !held)
    return {LogVerdict::Kind::CannotTell,
            "The log " + log + " beside it holds changes that cannot be told to be this file's: it was "
            "written by another program or an older version of this one. Open the database with that "
            "program, or move the log away to open the database without those changes."};
  // The note is made before SQLite makes the log, so that no page of this
  // file goes into a log without it; never while another program holds a
  // log this program cannot place.
  if (!own && !held) NoteLogOwner(sqliteName);
  return {};
}

}  // namespace zt1::store
