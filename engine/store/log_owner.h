// Which file, and which content of it, a database's log belongs to.
// SQLite's log names no database: it takes a -wal it finds beside a file as
// that file's and copies its pages into it.  One left by a session of
// another file that had the name before (a file moved or copied over an
// open database, then the session killed), or one whose file was written
// behind its back since (a backup copied into the same file), would damage
// the file that is there now.  The engine notes beside the file, before
// SQLite opens the log, which file (device, inode, time of birth) it
// belongs to and how this program's last writes left it (size and time of
// change), renews the note after every write of the file of its own, and
// looks at the note before it lets SQLite read a log that holds pages.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace zt1::store {

struct LogVerdict {
  enum class Kind {
    Use,         // no log with pages, or the file's own: SQLite may read it
    SetAside,    // another file's, or written before the file was changed behind its back, moved away: `text` tells
    Held,        // another program writes it for another file: `text` the refusal
    CannotTell,  // another file's that cannot be moved away: `text` the refusal
    Unplaced,    // pages that cannot be told to be this file's, left as found: `text` says so
  };
  Kind kind = Kind::Use;
  std::string text;
  // A note stands beside the file for the log this program will write.
  bool noted = false;
};

// Looks at the log beside `sqliteName` (the file's name as SQLite resolves
// it) before SQLite opens it, and notes the file as the log's owner where
// that is sure.  `heldHere`: a database of this process has another file
// open under that name.  Texts name `shown`, the file as the user named it,
// and the log; they start with a capital.
LogVerdict CheckLogOwner(const std::string& shown, const std::string& sqliteName, bool heldHere);

// The name of the note beside a database file.
std::string LogNoteName(const std::string& sqliteName);
// Notes the file as it is now as the owner of the log beside it (the open
// does so before SQLite makes a log; a log read in by the user's choice
// gets it too).  False when no note could be written.
bool NoteLogOwner(const std::string& sqliteName);
// Whether another process uses the log beside the file (holds SQLite's
// lock of a connection on its index).  Looked at without closing any
// descriptor of an index this process has open, which would end its
// connections' locks on it.
bool LogUsedElsewhere(const std::string& sqliteName);
// Whether connections of this process use that companion of a file, as
// lstat found it under its name: the log or the index SQLite has open, or
// the note kept for a log in use here, by inode.  An open takes such a
// companion as they use it and neither removes nor remakes it.  A log or
// index keeps only the rights of `mode` from then on, changed through
// SQLite's own descriptor where this user may.
bool CompanionUsedHere(const struct stat& companion, mode_t mode);
// After a commit, a checkpoint or the first read: the note says again how
// this program left the file, or that another program shares the log.
void RenewLogNote(const std::string& sqliteName);
// After the close: where the log is gone, so goes its note.
void ForgetLogNote(const std::string& sqliteName);

// Before a commit, a copy of the log into the file and the close: why
// nothing more of this process may go into the file, or empty.  The file
// (`now`, as stat found it under the name) must be as this program last
// left it, or as another process of this program noted it since, and the
// log beside it the one this process writes.  A file written behind the
// log's back (a backup copied into it while it was open) gets nothing of
// the log: the log is set aside the first time, and the reason says where
// it went; the same reason is given from then on, until the file's last
// connection of this process has closed.
std::string ReplacedReason(const std::string& sqliteName, const struct stat& now);
// The name that the file open under `sqliteName` has now, as the kernel
// tells it for this process's descriptor of it; empty when it has none any
// more (removed) or this process has no descriptor of it.
std::string CurrentNameOf(const std::string& sqliteName);

// While a thread of its own copies the log into the file, the note is not
// renewed by the writer's commits.
class LogCopyGuard {
 public:
  explicit LogCopyGuard(std::string sqliteName);
  ~LogCopyGuard();
  LogCopyGuard(const LogCopyGuard&) = delete;
  LogCopyGuard& operator=(const LogCopyGuard&) = delete;

 private:
  std::string name_;
};

// A copy of the file as it is, beside it under a free name of its own, with
// its rights: kept before a log that cannot be told is read in.  The copy's
// name; throws std::filesystem::filesystem_error.
std::string KeepCopyBeside(const std::string& sqliteName);

// SQLite makes a log and its index beside a file in WAL mode for every
// connection, also for one of a user who may only read the file (a team's
// member when the file is not the group's to write).  Such a reader writes
// no page into them, but they are that user's, so every other open refuses
// them as companions that their owner could fill.  Removes the reader's
// log and index beside `sqliteName` when the log is empty and nobody uses
// them, neither another process nor a connection of this one: called at
// the close of a reader's database and before every open.
void RemoveUnusedReadersLog(const std::string& sqliteName);

// SQLite's file layer opens, writes and closes files through these, so that
// the first write into a database file since the note was renewed marks the
// note as a copy under way before the write is made.
int OpenWatched(const char* path, int flags, int mode);
int CloseWatched(int fd);
ssize_t WriteWatched(int fd, const void* data, size_t size);
ssize_t PwriteWatched(int fd, const void* data, size_t size, off_t at);
ssize_t Pwrite64Watched(int fd, const void* data, size_t size, off_t at);
int FtruncateWatched(int fd, off_t size);
// The room SQLite takes for a copy before it writes it: a change of the
// file as any write is.  Its error number, as posix_fallocate gives it.
int FallocateWatched(int fd, off_t at, off_t size);

// For tests: called on the writing thread before each write of this
// process into a database file whose note it keeps, once the note is
// marked for it; null for none.
void SetBeforeWriteForTests(void (*hold)());

}  // namespace zt1::store
