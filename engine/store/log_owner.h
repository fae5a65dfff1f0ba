// Which file a database's log belongs to.  SQLite's log names no database:
// it takes a -wal it finds beside a file as that file's and copies its
// pages into it.  One left by a session of another file that had the name
// before (a file moved or copied over an open database, then the session
// killed) would damage the file that has the name now.  The engine notes
// beside the file, before SQLite opens the log, which file (device, inode,
// time of birth) it belongs to, and looks at that note before it lets
// SQLite read a log that holds pages.
#pragma once

#include <string>

namespace zt1::store {

struct LogVerdict {
  enum class Kind {
    Use,         // no log with pages, or the file's own: SQLite may read it
    SetAside,    // another file's, moved away: `text` tells the user what and why
    Held,        // another program writes it for another file: `text` the refusal
    CannotTell,  // pages without a note of this program's: `text` the refusal
  };
  Kind kind = Kind::Use;
  std::string text;
};

// Looks at the log beside `sqliteName` (the file's name as SQLite resolves
// it) before SQLite opens it, and notes the file as the log's owner where
// that is sure.  `heldHere`: a database of this process has another file
// open under that name.  Texts name `shown`, the file as the user named it,
// and the log; refusals start with a capital.
LogVerdict CheckLogOwner(const std::string& shown, const std::string& sqliteName, bool heldHere);

// The name of the note beside a database file.
std::string LogNoteName(const std::string& sqliteName);
// Notes the file as the owner of the log beside it, where this user owns
// the file (CheckLogOwner does so before SQLite makes a log).
void NoteLogOwner(const std::string& sqliteName);

}  // namespace zt1::store
