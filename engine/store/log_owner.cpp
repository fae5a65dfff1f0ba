#include "engine/store/log_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
  // The file as this process last left it, or as another process of this
  // program noted it since, and when that was; empty where it cannot be
  // told (another program shares the log).
  std::string left;
  std::time_t leftAt = 0;
  // The same as found, with SQLite's header of the file then: a file
  // copied over it is told by its size, its header or a time of change
  // seconds later.  The time alone moves by some milliseconds either way
  // without a write of anyone's (the kernel's coarse and fine clocks).
  struct stat leftStat {};
  std::string leftHead;
  // This process's writes into the file, and their number when `left` was
  // taken: unequal while a copy of its own is under way or not yet
  // settled.  The file is not looked at while one of them has not
  // returned (Writing).
  uint64_t writes = 0, settled = 0;
  // The log's index as it told of copies into the file when `left` was
  // taken (how far the log was copied, and tried); unknown (false) where
  // this process had not read the index then.  Every copy of the log into
  // the file, by whatever program, changes it; a file copied over the
  // database does not.
  std::array<uint32_t, 2> checkpoints {};
  bool checkpointsKnown = false;
  // Why nothing more of this process goes into the file.
  std::string replaced;
};
std::mutex NotesMutex;
std::map<std::string, Noted> Notes;
// The writes of this process under way into each database file whose note
// it keeps, by the file's name; entries stay, so that a write's counter
// stays where it is.
std::unordered_map<std::string, int> Writing;

// With NotesMutex held: the writes of this process into the file under
// way now.
int WritingNow(const std::string& sqliteName) {
  const auto writing = Writing.find(sqliteName);
  return writing == Writing.end() ? 0 : writing->second;
}

std::unordered_map<int, std::string> DatabaseFiles;
std::unordered_map<std::string, int> Indexes;
// The database file (device, inode) whose connections opened each index.
std::unordered_map<std::string, std::pair<dev_t, ino_t>> IndexedFiles;
// The logs SQLite has open, by descriptor: the file's name they go with.
std::unordered_map<int, std::string> Logs;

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

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// With NotesMutex held: SQLite's descriptor of that index (under whatever
// name it was opened), or -1.
int IndexHeld(const struct stat& index) {
  struct stat st {};
  for (const auto& [name, fd] : Indexes)
    if (::fstat(fd, &st) == 0 && SameInode(st, index)) return fd;
  return -1;
}

// With NotesMutex held: whether another process uses the log.  Every
// connection that uses the index holds a read lock on this byte of it
// (SQLite's "DMS" lock) while it is open.  Looked at through SQLite's own
// descriptor of the index where this process has one: closing another one
// would end every lock the process holds on the index.  Without one, this
// process holds no lock on it: SQLite locks a descriptor only once it is
// in Indexes.
bool InUseElsewhere(const std::string& sqliteName) {
  if (const auto index = Indexes.find(sqliteName); index != Indexes.end())
    return LockedElsewhere(index->second, InUseByte);
  const std::string name = sqliteName + "-shm";
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (const int held = IndexHeld(st); held >= 0) return LockedElsewhere(held, InUseByte);
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = LockedElsewhere(fd, InUseByte);
  ::close(fd);
  return locked;
}

// Whether another process copies the log into the file now.
bool CopiedElsewhere(const std::string& sqliteName) {
  const auto index = Indexes.find(sqliteName);
  return index != Indexes.end() && LockedElsewhere(index->second, CheckpointByte);
}

// With NotesMutex held: how the index of the log beside the file tells of
// copies into the file (SQLite's header: how far the log was copied at 96,
// and tried at 128), through this process's descriptor of it; false where
// there is none.
bool ReadCheckpoints(const std::string& sqliteName, std::array<uint32_t, 2>& out) {
  const auto index = Indexes.find(sqliteName);
  unsigned char head[136];
  if (index == Indexes.end() || ::pread(index->second, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
    return false;
  const size_t at[] = {96, 128};
  for (size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], head + at[i], sizeof out[i]);
  return true;
}

// With NotesMutex held: SQLite's header of the file, through a descriptor
// SQLite has of it (closing one of its own would end SQLite's locks).
std::string HeadOf(const std::string& sqliteName) {
  std::string head(100, '\0');
  for (const auto& [fd, name] : DatabaseFiles)
    if (name == sqliteName) {
      const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
      head.resize(n > 0 ? static_cast<size_t>(n) : 0);
      return head;
    }
  return {};
}

// With NotesMutex held: the file as this process leaves it now.
void LeaveAt(const std::string& sqliteName, Noted& noted, const struct stat& database) {
  noted.left = StampOf(database);
  noted.leftAt = std::time(nullptr);
  noted.leftStat = database;
  noted.leftHead = HeadOf(sqliteName);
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
  // A note of the file as it is now, where no write of this process into
  // it is under way on another thread.
  if (state == State::At && WritingNow(sqliteName) == 0) {
    LeaveAt(sqliteName, noted, database);
    noted.settled = noted.writes;
    noted.checkpointsKnown = ReadCheckpoints(sqliteName, noted.checkpoints);
  } else if (state == State::Shared) {
    noted.left.clear();
  }
  return true;
}

// With NotesMutex held, where no copy of this process is under way: the
// file as its writes since left it.
void SettleLocked(const std::string& sqliteName, Noted& noted) {
  if (noted.copiers > 0 || WritingNow(sqliteName) > 0 || noted.left.empty()) return;
  struct stat database {};
  if (noted.writes == noted.settled) {
    // The index as it is, where the file is still as it was when `left`
    // was taken and no copy is under way elsewhere: a new log starts its
    // count of copied pages again.  Read before the file is looked at, so
    // that a copy in between is seen in the file.
    std::array<uint32_t, 2> checkpoints {};
    if (ReadCheckpoints(sqliteName, checkpoints) && ::stat(sqliteName.c_str(), &database) == 0 &&
        StampOf(database) == noted.left && !CopiedElsewhere(sqliteName)) {
      noted.checkpoints = checkpoints;
      noted.checkpointsKnown = true;
    }
    return;
  }
  if (::stat(sqliteName.c_str(), &database) != 0) return;
  LeaveAt(sqliteName, noted, database);
  noted.settled = noted.writes;
  noted.checkpointsKnown = ReadCheckpoints(sqliteName, noted.checkpoints);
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

// For tests: called on the writing thread before each counted write.
std::atomic<void (*)()> BeforeWrite{nullptr};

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

// With NotesMutex held: whether another process of this program noted the
// file as it is now, or copies the log into it, or the note cannot tell:
// every process of this program marks the note before it writes into the
// file and notes the file again after.
bool NotedElsewhere(const std::string& sqliteName, const Noted& noted, const struct stat& database) {
  const std::string name = LogNoteName(sqliteName);
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return true;
  if (SameNote(st, noted.written)) return false;
  const std::optional<Note> note = ReadNote(name, database);
  return !note || note->state != State::At || note->stamp == StampOf(database);
}

// With NotesMutex held: the log beside the file, when it is the one this
// process writes (a descriptor of its own is that file); `mine` whether
// this process has a descriptor of a log of the file at all.
bool OwnLogThere(const std::string& sqliteName, bool& mine, struct stat& own) {
  mine = false;
  struct stat there {};
  const bool present = ::lstat((sqliteName + "-wal").c_str(), &there) == 0;
  for (const auto& [fd, name] : Logs) {
    if (name != sqliteName || ::fstat(fd, &own) != 0) continue;
    mine = true;
    if (present && own.st_dev == there.st_dev && own.st_ino == there.st_ino) return true;
  }
  return false;
}

// The name beside the file under which a log of that inode was set aside;
// empty when none is there.
std::string SetAsideNameOf(const std::string& sqliteName, const struct stat& log) {
  const fs::path file(sqliteName);
  const std::string start = file.filename().native() + "-wal-set-aside-";
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(FolderOf(file), ec)) {
    if (e.path().filename().native().rfind(start, 0) != 0) continue;
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0 && st.st_dev == log.st_dev && st.st_ino == log.st_ino)
      return e.path().native();
  }
  return {};
}

std::string LocalTime(std::time_t at) {
  std::tm local {};
  ::localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// With NotesMutex held: the file was written behind the log's back, or its
// log was set aside by another process.  Nothing more of this process goes
// into it; its log is set aside where it is still beside the file.
const std::string& MarkReplaced(const std::string& sqliteName, Noted& noted, bool logThere, const struct stat& log) {
  const std::string logName = sqliteName + "-wal";
  const std::string since = LocalTime(noted.leftAt);
  std::string text = "The database file " + sqliteName +
                     " was replaced while it was open (a backup copied over it, for instance): nothing more is "
                     "saved into it, and it stays as it was put there.";
  if (logThere && log.st_size > 0) {
    const std::string aside = SetAside(logName, sqliteName + "-shm");
    if (!aside.empty()) {
      text += " Your changes since " + since + " are kept in " + aside + ".";
      PutNote(sqliteName, State::At);
    } else {
      text += " Your changes since " + since + " are in its log " + logName + ", which cannot be set aside (" +
              std::strerror(errno) + "): nothing of it goes into the file.";
    }
  } else if (logThere) {
    text += " No change saved here since " + since + " was waiting in its log.";
  } else {
    const std::string aside = SetAsideNameOf(sqliteName, log);
    text += aside.empty() ? " Its log was removed while it was open: what was saved since " + since +
                                " is not in the file."
                          : " Your changes since " + since + " are kept in " + aside + ".";
  }
  noted.replaced = text + "\r\nClose the database and open it again.";
  return noted.replaced;
}

// With NotesMutex held: the reason of ReplacedReason.  `before`: this is a
// write of this process about to be made, so that a copy of its own is
// not yet under way.
std::string ReplacedLocked(const std::string& sqliteName, Noted& noted, const struct stat& now, bool before) {
  if (!noted.replaced.empty()) return noted.replaced;
  bool mine = false;
  struct stat log {};
  const bool logThere = OwnLogThere(sqliteName, mine, log);
  if (mine && !logThere) return MarkReplaced(sqliteName, noted, false, log);
  if (noted.left.empty() || noted.writes != noted.settled || WritingNow(sqliteName) > 0 ||
      (noted.copiers > 0 && !before))
    return {};
  const std::string stamp = StampOf(now);
  if (stamp == noted.left) return {};
  // Written by a copy of the log (another process's), or noted so: the
  // file as it is now is the one the log goes with.  Only a change that
  // neither the index nor the note tells of is a replacement.
  std::array<uint32_t, 2> checkpoints {};
  const bool known = ReadCheckpoints(sqliteName, checkpoints);
  const bool later = now.st_mtim.tv_sec > noted.leftStat.st_mtim.tv_sec + 1;
  const bool changed = now.st_size != noted.leftStat.st_size || later || HeadOf(sqliteName) != noted.leftHead;
  if (!changed || !noted.checkpointsKnown || !known || checkpoints != noted.checkpoints ||
      CopiedElsewhere(sqliteName) || NotedElsewhere(sqliteName, noted, now)) {
    LeaveAt(sqliteName, noted, now);
    noted.checkpoints = checkpoints;
    noted.checkpointsKnown = known;
    return {};
  }
  return MarkReplaced(sqliteName, noted, logThere, log);
}

// Before a write into a database file of this process.
enum class Write { Refused, Untracked, Tracked };
Write Written(int fd) {
  std::lock_guard lock(NotesMutex);
  if (Notes.empty()) return Write::Untracked;
  const auto file = DatabaseFiles.find(fd);
  if (file == DatabaseFiles.end()) return Write::Untracked;
  const auto noted = Notes.find(file->second);
  if (noted == Notes.end()) return Write::Untracked;
  if (!noted->second.replaced.empty()) return Write::Refused;
  // The first write of a copy: the file must be as this program left it.
  if (noted->second.writes == noted->second.settled) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && !ReplacedLocked(file->second, noted->second, now, true).empty())
      return Write::Refused;
  }
  ++noted->second.writes;
  ++Writing[file->second];
  if (noted->second.state == State::Shared) return Write::Tracked;
  if (noted->second.state == State::Copying) {
    // Marked already, unless another process wrote the note since.
    struct stat now {};
    if (!InUseElsewhere(file->second) ||
        (::stat(LogNoteName(file->second).c_str(), &now) == 0 && SameNote(now, noted->second.written)))
      return Write::Tracked;
  }
  PutNote(file->second, State::Copying);
  return Write::Tracked;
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

bool LogUsedElsewhere(const std::string& sqliteName) {
  std::lock_guard lock(NotesMutex);
  return InUseElsewhere(sqliteName);
}

bool CompanionUsedHere(const struct stat& companion, mode_t mode) {
  std::lock_guard lock(NotesMutex);
  struct stat st {};
  int held = -1;
  for (const auto& [fd, name] : Logs)
    if (::fstat(fd, &st) == 0 && SameInode(st, companion)) held = fd;
  if (held < 0) held = IndexHeld(companion);
  if (held >= 0) {
    // Through SQLite's own descriptor: a name could have been given to
    // another file meanwhile.
    if ((companion.st_mode & 07777 & ~mode) != 0) ::fchmod(held, companion.st_mode & 07777 & mode);
    return true;
  }
  for (const auto& [name, noted] : Notes)
    if (Indexes.count(name) != 0 && SameInode(noted.written, companion)) return true;
  return false;
}

bool NoteLogOwner(const std::string& sqliteName) {
  std::lock_guard lock(NotesMutex);
  return PutNote(sqliteName, SharedWithAnotherProgram(sqliteName) ? State::Shared : State::At);
}

void RenewLogNote(const std::string& sqliteName) {
  std::lock_guard lock(NotesMutex);
  const auto noted = Notes.find(sqliteName);
  if (noted == Notes.end()) return;
  RenewLocked(sqliteName, noted->second);
  SettleLocked(sqliteName, noted->second);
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
  if (--noted->second.copiers > 0) return;
  RenewLocked(name_, noted->second);
  SettleLocked(name_, noted->second);
}

std::string ReplacedReason(const std::string& sqliteName, const struct stat& found) {
  std::lock_guard lock(NotesMutex);
  const auto noted = Notes.find(sqliteName);
  if (noted == Notes.end()) return {};
  // Looked at again with the lock held: a write of another thread may
  // have come and settled since `found` was taken.
  struct stat now = found;
  if (::stat(sqliteName.c_str(), &now) != 0 || now.st_ino != found.st_ino || now.st_dev != found.st_dev) return {};
  return ReplacedLocked(sqliteName, noted->second, now, false);
}

std::string CurrentNameOf(const std::string& sqliteName) {
  std::lock_guard lock(NotesMutex);
  for (const auto& [fd, name] : DatabaseFiles) {
    if (name != sqliteName) continue;
    std::error_code ec;
    const fs::path now = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    constexpr std::string_view Deleted = " (deleted)";
    const std::string& text = now.native();
    if (ec || (text.size() >= Deleted.size() && text.compare(text.size() - Deleted.size(), Deleted.size(), Deleted) == 0))
      return {};
    return text;
  }
  return {};
}

LogVerdict CheckLogOwner(const std::string& shown, const std::string& sqliteName, bool heldHere) {
  const std::string log = sqliteName + "-wal", index = sqliteName + "-shm", noteName = LogNoteName(sqliteName);
  struct stat database {}, found {};
  if (::stat(sqliteName.c_str(), &database) != 0) return {};
  {
    // SQLite shares the index of a file among the connections of a
    // process: none may open the file as it is now while one still reads
    // it with the log it had before.
    std::lock_guard lock(NotesMutex);
    const auto noted = Notes.find(sqliteName);
    if (noted != Notes.end() && !noted->second.replaced.empty())
      return {LogVerdict::Kind::Held,
              "It is still open in this program as it was before it was replaced: close it there, then open it "
              "again.",
              false};
  }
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

void RemoveUnusedReadersLog(const std::string& sqliteName) {
  const std::string log = sqliteName + "-wal", index = sqliteName + "-shm";
  struct stat database {}, wal {}, shm {};
  if (::stat(sqliteName.c_str(), &database) != 0) return;
  const bool walThere = ::lstat(log.c_str(), &wal) == 0, shmThere = ::lstat(index.c_str(), &shm) == 0;
  // A reader's: a regular file of one name whose user may read the
  // database but not write it; its log holds no page.  What another user
  // put there is refused by the open as before.
  auto readers = [&](const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && !CompanionOwnerAccepted(st.st_uid, database) &&
           MayReadDatabase(st.st_uid, database);
  };
  if ((!walThere && !shmThere) || (walThere && (!readers(wal) || wal.st_size != 0)) ||
      (shmThere && !readers(shm)))
    return;
  std::lock_guard lock(NotesMutex);
  // SQLite's connections of this process hold their locks on the index
  // through a descriptor of their own, which a lock taken and given up
  // here would end.
  if (Indexes.count(sqliteName) > 0 || (shmThere && IndexHeld(shm) >= 0)) return;
  int fd = -1;
  if (shmThere) {
    // Its maker may hold every other user off while it removes them: a
    // connection that would start to use the index waits on that lock.
    const bool mine = shm.st_uid == ::geteuid();
    fd = ::open(index.c_str(), (mine ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_ino != shm.st_ino || opened.st_dev != shm.st_dev) {
      if (fd >= 0) ::close(fd);
      return;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = InUseByte;
    lock.l_len = 1;
    const bool unused = mine ? ::fcntl(fd, F_SETLK, &lock) == 0 : !LockedElsewhere(fd, InUseByte);
    if (!unused) {
      ::close(fd);
      return;
    }
  }
  if (walThere) ::unlink(log.c_str());
  if (shmThere) ::unlink(index.c_str());
  if (fd >= 0) ::close(fd);
}

int OpenWatched(const char* path, int flags, int mode) {
  const int fd = OpenCompanionChecked(path, flags, mode);
  if (fd < 0 || !path) return fd;
  const std::string_view name(path);
  auto endsWith = [&](std::string_view tail) {
    return name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  if (endsWith("-journal")) return fd;
  std::lock_guard lock(NotesMutex);
  if (endsWith("-wal")) {
    Logs[fd] = std::string(name.substr(0, name.size() - 4));
    return fd;
  }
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
    if (const auto file = DatabaseFiles.find(fd); file != DatabaseFiles.end()) {
      const std::string name = file->second;
      DatabaseFiles.erase(file);
      // The file's last connection of this process has closed: a file
      // found replaced may be opened again as it is now.
      const auto noted = Notes.find(name);
      if (noted != Notes.end() && !noted->second.replaced.empty() &&
          std::none_of(DatabaseFiles.begin(), DatabaseFiles.end(), [&](const auto& f) { return f.second == name; }))
        Notes.erase(noted);
    } else if (Logs.erase(fd) == 0) {
      for (auto it = Indexes.begin(); it != Indexes.end(); ++it)
        if (it->second == fd) {
          IndexedFiles.erase(it->first);
          Indexes.erase(it);
          break;
        }
    }
  }
  return ::close(fd);
}

namespace {

// After a write that Written let through: it has returned.
void WriteDone(int fd) {
  std::lock_guard lock(NotesMutex);
  const auto file = DatabaseFiles.find(fd);
  if (file == DatabaseFiles.end()) return;
  const auto writing = Writing.find(file->second);
  if (writing != Writing.end() && writing->second > 0) --writing->second;
}

// A write refused fails as a write the disc refuses; errno as the write
// left it.
template <class Call>
auto Watched(int fd, Call&& write) -> decltype(write()) {
  const Write kind = Written(fd);
  if (kind == Write::Refused) {
    errno = EIO;
    return -1;
  }
  if (kind == Write::Tracked)
    if (void (*hold)() = BeforeWrite.load()) hold();
  const auto done = write();
  if (kind == Write::Tracked) {
    const int error = errno;
    WriteDone(fd);
    errno = error;
  }
  return done;
}

}  // namespace

ssize_t WriteWatched(int fd, const void* data, size_t size) {
  return Watched(fd, [&] { return ::write(fd, data, size); });
}

ssize_t PwriteWatched(int fd, const void* data, size_t size, off_t at) {
  return Watched(fd, [&] { return ::pwrite(fd, data, size, at); });
}

ssize_t Pwrite64Watched(int fd, const void* data, size_t size, off_t at) {
  return Watched(fd, [&] { return ::pwrite64(fd, data, size, at); });
}

int FtruncateWatched(int fd, off_t size) {
  return Watched(fd, [&] { return ::ftruncate(fd, size); });
}

int FallocateWatched(int fd, off_t at, off_t size) {
  // Its error number, not -1 and errno.
  const int done = Watched(fd, [&] { return ::posix_fallocate(fd, at, size); });
  return done == -1 ? EIO : done;
}

void SetBeforeWriteForTests(void (*hold)()) { BeforeWrite.store(hold); }

}  // namespace zt1::store
