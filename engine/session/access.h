// Access levels of a session's database and the checks the calls make.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/session/registry.h"

namespace zt1::session {

enum AccessLevel : int32_t {
  LevelClosed = 0, LevelProtected = 1, LevelRead = 2, LevelEdit = 3, LevelMaster = 4,
};

enum OpenKind : int16_t { OpenMain = 0, OpenTemplate = 2, OpenImport = 3, OpenExport = 4 };

enum DatabaseAttribute : int32_t {
  AttrNoPack = 0x10, AttrReadOnlyFile = 0x20, AttrPasswords = 0x200, AttrStartupImage = 0x800,
  // A log beside the file holds changes that cannot be told to be its own:
  // READINLOGZT reads them in (offered at the master level of a main open).
  AttrLogUnplaced = 0x1000,
};

// "Read", "Edit" or "Master".
const char* LevelName(int level);

// Whether the session may make a call that needs the level and, with
// writes, changes the database.  0, or ErrNoSession, ErrNoDatabase,
// ErrNotAllowed (level too low; template or import session, or a file that
// cannot be written, on a writing call), ErrFailed (a writing call on a file found damaged) or
// ErrBusy (a writing call during a long call of the client), with the
// reason in the session's engine message; ErrFileRemoved for every call
// once another session moved the file into a protected copy under its
// name, which is to be opened again.  A file that cannot be written
// (write-protected, or on a read-only disc) is refused, whatever the level,
// with "The database file is read-only"; a writable one in a
// write-protected folder with the folder named.
int32_t Require(int32_t session, int level, bool writes);
// The same for calls that work only on a main session (open kind 0): others
// are refused with ErrNotAllowed and "Missing access rights" + CR LF + what.
int32_t RequireMain(int32_t session, int level, bool writes, const char* what);
// The check of every call that registers records (Edit level on a session
// that may write): false with the refusal for the user in `answer` and in
// the engine message, "Missing access rights" + CR LF + "Edit rights are
// required" for a level too low and for a template session; a file that
// cannot be written keeps its own reason.
bool MayRegister(int32_t session, std::string& answer);

// The attribute word of the session's database; 0 when nothing is held.
int32_t AttributesOf(Session& s);

// Commits, checkpoints and closes what the session holds, and clears its
// level.  False with the reason when SQLite reported a failure; the file is
// given up either way.
bool CloseHeld(Session& s, std::string& reason);

// The wait after the given number of failed logins in a row: none for the
// first three, then 0.5 s doubling up to 5 s.  The engine never sleeps it:
// a try before the wait is over is refused at once.
std::chrono::milliseconds LoginDelay(int32_t failuresInARow);
// "Wait n s before the next try", n the whole seconds rounded up.
std::string WaitText(std::chrono::steady_clock::duration remaining);

using LoginClock = std::function<std::chrono::steady_clock::time_point()>;
// The time the login waits are measured on.
std::chrono::steady_clock::time_point LoginNow();
// Test hook: the clock of the login waits; empty restores the steady clock.
void SetLoginClockForTests(LoginClock clock);

}  // namespace zt1::session
