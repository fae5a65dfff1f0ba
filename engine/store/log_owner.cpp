#include "engine/store/log_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "engine/store/database_internal.h"
#include "engine/store/temporary_files.h"

namespace fs = std::filesystem;

namespace zt1::store {
namespace {

constexpr std::string_view NoteStart = "zt1 log of ";
// A note holds one short line; anything longer is none of ours.
constexpr size_t NoteMax = 256;

// What the note says of the file's content besides its identity.
enum class State {
  Unknown,   // nothing (an older version's note): the content cannot be told
  At,        // the file as this program's last write left it: `stamp`
  Copying,   // this program was copying the log into the file
  Shared,    // another program shared the log and may have written the file
};

struct Note {
  std::string identity;
  State state = State::Unknown;
  std::string stamp;
};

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

// The content as far as a write changes it: size and time of change.  A
// copy into the file (cp, rsync --inplace, dd) sets the time of change; a
// change of its rights does not.
std::string StampOf(const struct stat& st) {
  return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

std::string NoteText(const std::string& identity, State state, const std::string& stamp) {
  std::string text = std::string(NoteStart) + identity;
  switch (state) {
    case State::At: text += " at " + stamp; break;
    case State::Copying: text += " copying"; break;
    case State::Shared: text += " shared"; break;
    case State::Unknown: break;
  }
  return text + "\n";
}

// The note, when it is a whole one of a user whose companions may serve
// the database.
std::optional<Note> ReadNote(const std::string& name, const struct stat& database) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text(NoteMax + 1, '\0');
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      (st.st_uid == ::geteuid() || CompanionOwnerAccepted(st.st_uid, database)))
    n = ::pread(fd, text.data(), text.size(), 0);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  text.resize(static_cast<size_t>(n));
  if (text.size() > NoteMax || text.compare(0, NoteStart.size(), NoteStart) != 0 || text.back() != '\n' ||
      text.find('\n') != text.size() - 1)
    return std::nullopt;
  std::istringstream words(text.substr(NoteStart.size()));
  std::string device, inode, birth, state;
  if (!(words >> device >> inode >> birth)) return std::nullopt;
  Note note;
  note.identity = device + " " + inode + " " + birth;
  if (words >> state) {
    if (state == "at") {
      std::string size, time;
      if (!(words >> size >> time)) return std::nullopt;
      note.state = State::At;
      note.stamp = size + " " + time;
    } else if (state == "copying") {
      note.state = State::Copying;
    } else if (state == "shared") {
      note.state = State::Shared;
    } else {
      return std::nullopt;
    }
  }
  return note;
}

// Writes the note over the one there, or as a new file with the
// database's rights, and cuts what is left of a longer one after it: a
// reader, or the open after a kill in between, finds either a whole note
// or none of ours, never a note that says what was not written.
// `synced`: on the disc before this returns.  False when no note could be
// written (a folder that takes no new file, a note another user may
// write but this one not).
bool WriteNote(const std::string& name, const std::string& text, mode_t mode, bool synced) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0666);
  const bool made = fd >= 0;
  const int into = made ? fd : ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (into < 0) return false;
  struct stat st {};
  const bool written = ::fstat(into, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                       (!made || ::fchmod(into, mode & 0666) == 0) &&
                       ::pwrite(into, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
                       ::ftruncate(into, static_cast<off_t>(text.size())) == 0 && (!synced || ::fsync(into) == 0);
  ::close(into);
  if (written && made && synced) SyncFolder(FolderOf(fs::path(name)));
  return written;
}

// What this process last wrote into the note of each file it writes, by
// the file's name as SQLite resolves it; the database files SQLite has
// open, by descriptor, and the logs' indexes it has open.
struct Noted {
  State state = State::At;
  int copiers = 0;   // threads of their own that copy the log into the file
  struct stat written {};   // the note as this process left it
};
std::mutex NotesMutex;
std::map<std::string, Noted> Notes;
// The writes of this process under way into each database file whose note
// it keeps, by the file's name; entries stay, so that a write's counter
// stays where it is.
std::unordered_map<std::string, int> Writing;
std::unordered_map<int, std::string> DatabaseFiles;
std::unordered_map<std::string, int> Indexes;
// The database file (device, inode) whose connections opened each index.
std::unordered_map<std::string, std::pair<dev_t, ino_t>> IndexedFiles;

constexpr off_t InUseByte = 128;
// The byte of the index that a checkpoint holds (SQLite's WAL_CKPT_LOCK).
constexpr off_t CheckpointByte = 121;
// Each process of this program that uses a log holds a read lock on this
// byte of its index too, beyond the bytes that SQLite locks.
constexpr off_t OursByte = off_t(1) << 20;

// Whether another process holds a lock on that byte of the index, through
// this process's own descriptor of it.
bool LockedElsewhere(int index, off_t byte) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return ::fcntl(index, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// With NotesMutex held: whether another process uses the log.  Through
// SQLite's own descriptor of the index where this process has one: closing
// another one would end every lock the process holds on the index.
bool InUseElsewhere(const std::string& sqliteName) {
  const auto index = Indexes.find(sqliteName);
  if (index == Indexes.end()) return LogHeldElsewhere(sqliteName);
  // Every connection that uses the index holds a read lock on this byte of
  // it (SQLite's "DMS" lock) while it is open.
  return LockedElsewhere(index->second, InUseByte);
}

// Whether another process copies the log into the file now.
bool CopiedElsewhere(const std::string& sqliteName) {
  const auto index = Indexes.find(sqliteName);
  return index != Indexes.end() && LockedElsewhere(index->second, CheckpointByte);
}

// With NotesMutex held: whether connections of this process to that file
// (`database`, as it is now under the name) use the log beside it.
bool UsedHere(const std::string& sqliteName, const struct stat& database) {
  const auto file = IndexedFiles.find(sqliteName);
  return Indexes.count(sqliteName) != 0 && file != IndexedFiles.end() && file->second.first == database.st_dev &&
         file->second.second == database.st_ino;
}

bool SameNote(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// With NotesMutex held: whether a process that is not this program uses
// the log, as the kernel's list of locks shows; so when that list cannot
// be read.  Every process of this program renews the note after its own
// writes into the file, another program does not.
bool SharedWithAnotherProgram(const std::string& sqliteName) {
  if (!InUseElsewhere(sqliteName)) return false;
  struct stat index {};
  if (::stat((sqliteName + "-shm").c_str(), &index) != 0) return true;
  std::ifstream locks("/proc/locks");
  if (!locks) return true;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", ::major(index.st_dev), ::minor(index.st_dev),
                static_cast<unsigned long long>(index.st_ino));
  std::set<long> users, ours;
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos) continue;   // a lock waited for
    std::istringstream words(line);
    std::string number, kind, mode, access, where, from, to;
    long pid = 0;
    if (!(words >> number >> kind >> mode >> access >> pid >> where >> from >> to) || where != file) continue;
    const long long first = std::atoll(from.c_str()), last = to == "EOF" ? -1 : std::atoll(to.c_str());
    auto covers = [&](off_t byte) { return first <= byte && (last < 0 || last >= byte); };
    if (covers(InUseByte)) users.insert(pid);
    if (covers(OursByte)) ours.insert(pid);
  }
  users.erase(static_cast<long>(::getpid()));
  for (const long user : users)
    if (!ours.count(user)) return true;
  return false;
}

// With NotesMutex held: writes the note of that state for the file as it is
// now; false when the file or the note cannot be.
bool PutNote(const std::string& sqliteName, State state) {
  // A user who may not write the file writes nothing into its log either,
  // and a note of theirs would be refused as planted.
  if (::access(sqliteName.c_str(), W_OK) != 0) return false;
  struct stat database {};
  const std::optional<std::string> identity = IdentityText(sqliteName);
  if (!identity || ::stat(sqliteName.c_str(), &database) != 0) return false;
  // The mark of a copy under way comes before the copy's first write, also
  // after a power loss.
  const std::string name = LogNoteName(sqliteName);
  if (!WriteNote(name, NoteText(*identity, state, StampOf(database)), database.st_mode, state == State::Copying))
    return false;
  Noted& noted = Notes[sqliteName];
  noted.state = state;
  ::stat(name.c_str(), &noted.written);
  return true;
}

// With NotesMutex held, at a point where no write of this process into the
// file is under way: only a write of this process makes the note Copying,
// only another process's use of the log Shared.
// Another process of this program (a team's member) that copies the log
// meanwhile marks the note again at its next write, should this one have
// written over its mark.
void RenewLocked(const std::string& sqliteName, Noted& noted) {
  if (noted.copiers > 0) return;
  // A write of another thread under way may change the file after the
  // stamp is taken, and nothing would mark it: the note says Copying until
  // the writer renews it once its writes are over.
  if (const auto writing = Writing.find(sqliteName); writing != Writing.end() && writing->second > 0) return;
  const State wanted = SharedWithAnotherProgram(sqliteName) ? State::Shared : State::At;
  if (wanted == noted.state) return;
  if (wanted == State::At && CopiedElsewhere(sqliteName)) return;
  if (PutNote(sqliteName, wanted) && wanted == State::At && CopiedElsewhere(sqliteName))
    PutNote(sqliteName, State::Copying);
}

std::atomic<void (*)()> BeforeWrite{nullptr};

// Around a write of this process into a database file whose note it
// keeps: before it, the note is marked as a copy under way, and the write
// is counted until it is over.
class OwnWrite {
 public:
  explicit OwnWrite(int fd) {
    {
      std::lock_guard lock(NotesMutex);
      const auto file = DatabaseFiles.find(fd);
      if (file == DatabaseFiles.end()) return;
      const auto noted = Notes.find(file->second);
      if (noted == Notes.end()) return;
      counter_ = &Writing[file->second];
      ++*counter_;
      Mark(file->second, noted->second);
    }
    if (void (*hold)() = BeforeWrite.load()) hold();
  }
  ~OwnWrite() {
    if (!counter_) return;
    const int error = errno;
    {
      std::lock_guard lock(NotesMutex);
      --*counter_;
    }
    errno = error;
  }
  OwnWrite(const OwnWrite&) = delete;
  OwnWrite& operator=(const OwnWrite&) = delete;

 private:
  // With NotesMutex held.
  static void Mark(const std::string& sqliteName, const Noted& noted) {
    if (noted.state == State::Shared) return;
    if (noted.state == State::Copying) {
      // Marked already, unless another process wrote the note since.
      struct stat now {};
      if (!InUseElsewhere(sqliteName) ||
          (::stat(LogNoteName(sqliteName).c_str(), &now) == 0 && SameNote(now, noted.written)))
        return;
    }
    PutNote(sqliteName, State::Copying);
  }

  int* counter_ = nullptr;
};

std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc {};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

// The first free name that starts with `base` on which `take` (a link or a
// move there) succeeds; empty when it fails otherwise than on a name taken
// meanwhile (errno set), or no name is free.
std::string FreeNameFor(const std::string& base, const std::function<bool(const std::string&)>& take) {
  for (int n = 1; n < 100; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) continue;
    if (take(name)) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

// Moves the log to a free name of its own beside it; its index goes (SQLite
// makes it anew).  The new name, or empty when the folder refuses.
std::string SetAside(const std::string& log, const std::string& index) {
  const std::string aside = FreeNameFor(log + "-set-aside-" + Stamp(), [&](const std::string& name) {
    // No rename over a name that came meanwhile, where the file system
    // has links.
    if (::link(log.c_str(), name.c_str()) == 0) {
      if (::unlink(log.c_str()) == 0) return true;
      const int error = errno;
      ::unlink(name.c_str());
      errno = error == EEXIST ? EIO : error;
      return false;
    }
    if (errno == EEXIST) return false;
    return ::rename(log.c_str(), name.c_str()) == 0;
  });
  if (!aside.empty()) ::unlink(index.c_str());
  return aside;
}

// The log is set aside; what the note of this process said of the file goes
// with it.
LogVerdict SetAsideVerdict(const std::string& sqliteName, const std::string& log, const std::string& index,
                           const std::string& why) {
  const std::string aside = SetAside(log, index);
  if (aside.empty())
    return {LogVerdict::Kind::CannotTell,
            "The log " + log + " beside it " + why + ", and it cannot be set aside: " + std::strerror(errno) +
                ". Move it away, then open the database again.",
            false};
  std::lock_guard lock(NotesMutex);
  const bool noted = PutNote(sqliteName, State::At);
  return {LogVerdict::Kind::SetAside,
          "The log " + log + " " + why + ": it was set aside as " + aside +
              ", and nothing of it was read into the database.",
          noted};
}

}  // namespace

std::string LogNoteName(const std::string& sqliteName) { return sqliteName + "-wal-owner"; }

bool NoteLogOwner(const std::string& sqliteName) {
  std::lock_guard lock(NotesMutex);
  return PutNote(sqliteName, SharedWithAnotherProgram(sqliteName) ? State::Shared : State::At);
}

void RenewLogNote(const std::string& sqliteName) {
  std::lock_guard lock(NotesMutex);
  const auto noted = Notes.find(sqliteName);
  if (noted != Notes.end()) RenewLocked(sqliteName, noted->second);
}

void ForgetLogNote(const std::string& sqliteName) {
  std::lock_guard lock(NotesMutex);
  struct stat st {};
  if (::lstat((sqliteName + "-wal").c_str(), &st) == 0 || errno != ENOENT) return;
  Notes.erase(sqliteName);
  const std::string note = LogNoteName(sqliteName);
  if (::lstat(note.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(note.c_str());
}

LogCopyGuard::LogCopyGuard(std::string sqliteName) : name_(std::move(sqliteName)) {
  std::lock_guard lock(NotesMutex);
  const auto noted = Notes.find(name_);
  if (noted != Notes.end()) ++noted->second.copiers;
}

LogCopyGuard::~LogCopyGuard() {
  std::lock_guard lock(NotesMutex);
  const auto noted = Notes.find(name_);
  if (noted == Notes.end() || noted->second.copiers == 0) return;
  if (--noted->second.copiers == 0) RenewLocked(name_, noted->second);
}

LogVerdict CheckLogOwner(const std::string& shown, const std::string& sqliteName, bool heldHere) {
  const std::string log = sqliteName + "-wal", index = sqliteName + "-shm", noteName = LogNoteName(sqliteName);
  struct stat database {}, found {};
  if (::stat(sqliteName.c_str(), &database) != 0) return {};
  const bool pages = ::lstat(log.c_str(), &found) == 0 && S_ISREG(found.st_mode) && found.st_size > 0;
  bool held = heldHere, usedHere = false, notedHere = false;
  {
    std::lock_guard lock(NotesMutex);
    usedHere = !heldHere && UsedHere(sqliteName, database);
    notedHere = Notes.count(sqliteName) != 0;
    held = held || InUseElsewhere(sqliteName);
  }
  // Connections of this process use the log now, which an open before
  // took as the file's.  What their writes leave in the file meanwhile (a
  // copy under way on a thread of its own, a commit's checkpoint, another
  // session's close) is their own, and they renew the note once it is
  // over: the note is neither compared with the file nor written here.
  if (usedHere) return {LogVerdict::Kind::Use, "", notedHere || NoteLogOwner(sqliteName)};
  const std::optional<std::string> identity = IdentityText(sqliteName);
  const std::optional<Note> note = ReadNote(noteName, database);
  const bool own = identity && note && note->identity == *identity;
  if ((pages || held) && note && !own) {
    if (held)
      return {LogVerdict::Kind::Held,
              "Another program holds a log for this name (" + log + "), written for the file that had the name "
              "before this one was put there. Close that program, then open the database again.",
              false};
    return SetAsideVerdict(sqliteName, log, index,
                           "was written for another file that had the name " + shown +
                               " before (a file moved or copied over it while a program wrote to it)");
  }
  if (pages && !held) {
    if (!note || note->state == State::Unknown || note->state == State::Shared)
      return {LogVerdict::Kind::Unplaced,
              "The log " + log + " beside it holds changes that cannot be told to be this file's: it was "
              "written by another program, by an older version of this one, or while another program shared "
              "it.",
              false};
    if (note->state == State::At && note->stamp != StampOf(database))
      return SetAsideVerdict(sqliteName, log, index,
                             "was written for the file " + shown + " as it was before it was written by another "
                             "program (a backup copied into it, for instance)");
  }
  // The note is made before SQLite makes or writes the log, so that no
  // page of this program goes into a log without it.
  return {LogVerdict::Kind::Use, "", NoteLogOwner(sqliteName)};
}

std::string KeepCopyBeside(const std::string& sqliteName) {
  const auto fail = [&](const char* what) {
    throw fs::filesystem_error(what, fs::path(sqliteName), std::error_code(errno, std::generic_category()));
  };
  const int from = ::open(sqliteName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (from < 0) fail("Cannot read the file");
  struct stat st {};
  if (::fstat(from, &st) != 0) {
    ::close(from);
    fail("Cannot read the file");
  }
  const fs::path temporary = CopyBeside(from, st.st_size, st.st_mode & 0666, fs::path(sqliteName));
  const int error = errno;
  ::close(from);
  const bool copied = !temporary.empty();
  std::string kept;
  if (copied)
    kept = FreeNameFor(sqliteName + "-before-log-" + Stamp(), [&](const std::string& name) {
      return ::link(temporary.c_str(), name.c_str()) == 0;
    });
  const int linkError = errno;
  if (copied) ::unlink(temporary.c_str());
  if (kept.empty()) {
    errno = copied ? linkError : error;
    fail("Cannot keep a copy of the file");
  }
  SyncFolder(FolderOf(fs::path(kept)));
  return kept;
}

int OpenWatched(const char* path, int flags, int mode) {
  const int fd = OpenCompanionChecked(path, flags, mode);
  if (fd < 0 || !path) return fd;
  const std::string_view name(path);
  auto endsWith = [&](std::string_view tail) {
    return name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  if (endsWith("-journal") || endsWith("-wal")) return fd;
  std::lock_guard lock(NotesMutex);
  if (endsWith("-shm")) {
    const std::string database(name.substr(0, name.size() - 4));
    Indexes[database] = fd;
    struct stat st {};
    if (::stat(database.c_str(), &st) == 0)
      IndexedFiles[database] = {st.st_dev, st.st_ino};
    else
      IndexedFiles.erase(database);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = OursByte;
    lock.l_len = 1;
    ::fcntl(fd, F_SETLK, &lock);
  }
  else
    DatabaseFiles[fd] = path;
  return fd;
}

int CloseWatched(int fd) {
  {
    std::lock_guard lock(NotesMutex);
    if (DatabaseFiles.erase(fd) == 0)
      for (auto it = Indexes.begin(); it != Indexes.end(); ++it)
        if (it->second == fd) {
          IndexedFiles.erase(it->first);
          Indexes.erase(it);
          break;
        }
  }
  return ::close(fd);
}

ssize_t WriteWatched(int fd, const void* data, size_t size) {
  const OwnWrite counted(fd);
  return ::write(fd, data, size);
}

ssize_t PwriteWatched(int fd, const void* data, size_t size, off_t at) {
  const OwnWrite counted(fd);
  return ::pwrite(fd, data, size, at);
}

ssize_t Pwrite64Watched(int fd, const void* data, size_t size, off_t at) {
  const OwnWrite counted(fd);
  return ::pwrite64(fd, data, size, at);
}

int FtruncateWatched(int fd, off_t size) {
  const OwnWrite counted(fd);
  return ::ftruncate(fd, size);
}

void SetBeforeWriteForTests(void (*hold)()) { BeforeWrite.store(hold); }

}  // namespace zt1::store
