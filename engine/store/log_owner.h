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
// After a commit, a checkpoint or the first read: the note says again how
// this program left the file, or that another program shares the log.
void RenewLogNote(const std::string& sqliteName);
// After the close: where the log is gone, so goes its note.
void ForgetLogNote(const std::string& sqliteName);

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

// SQLite's file layer opens, writes and closes files through these, so that
// the first write into a database file since the note was renewed marks the
// note as a copy under way before the write is made.
int OpenWatched(const char* path, int flags, int mode);
int CloseWatched(int fd);
ssize_t WriteWatched(int fd, const void* data, size_t size);
ssize_t PwriteWatched(int fd, const void* data, size_t size, off_t at);
ssize_t Pwrite64Watched(int fd, const void* data, size_t size, off_t at);
int FtruncateWatched(int fd, off_t size);

// For tests: called on the writing thread before each write of this
// process into a database file whose note it keeps, once the note is
// marked for it; null for none.
void SetBeforeWriteForTests(void (*hold)());

}  // namespace zt1::store
