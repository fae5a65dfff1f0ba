#include "engine/session/access.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/store/formula_counts.h"
#include "engine/text/latin1.h"

namespace zt1::session {
namespace {

LoginClock& ClockHook() {
  static LoginClock hook;
  return hook;
}

bool Writable(const std::filesystem::path& p) { return ::access(p.c_str(), W_OK) == 0; }

bool ReadOnlyKind(const Session& s) { return s.openKind == OpenTemplate || s.openKind == OpenImport; }

// A session that could write but whose file SQLite opened read-only: the
// file is write-protected or on a read-only disc, whatever the login allows.
bool FileReadOnly(const Session& s) {
  return s.database && !ReadOnlyKind(s) && s.database->readOnly();
}

// Why a session whose file SQLite opened read-only may not write: the
// file itself, or a write-protected folder, where this program can keep
// neither its log nor the note of it beside a file that is writable.
std::string ReadOnlyFileText(const store::Database& db) {
  std::filesystem::path folder = db.file().parent_path();
  if (folder.empty()) folder = ".";
  if (Writable(db.file()) && !Writable(folder))
    return "The database cannot be written: its folder " + text::ToBoundary(folder.string()) +
           " is write-protected, and the changes are kept beside the file until they are written into it. "
           "Make the folder writable, then open the database again.";
  return "The database file is read-only";
}

}  // namespace

const char* LevelName(int level) {
  switch (level) {
    case LevelRead: return "Read";
    case LevelEdit: return "Edit";
    case LevelMaster: return "Master";
    default: return "Higher";
  }
}

int32_t Require(int32_t sessionId, int level, bool writes) {
  Session* s = FindSession(sessionId);
  if (!s) return ErrNoSession;
  if (!s->database) {
    s->message = "No database is open";
    return ErrNoDatabase;
  }
  if (s->database->protectedElsewhere()) {
    s->message = text::ToBoundary(s->database->protectedText());
    return ErrFileRemoved;
  }
  if (s->level < level) {
    s->message = std::string("Missing access rights\r\n") + LevelName(level) + " rights are required";
    return ErrNotAllowed;
  }
  if (writes) {
    if (ReadOnlyKind(*s)) {
      s->message = "Missing access rights\r\nThe database is open read-only";
      return ErrNotAllowed;
    }
    if (FileReadOnly(*s)) {
      s->message = ReadOnlyFileText(*s->database);
      return ErrNotAllowed;
    }
    if (s->database->damaged()) {
      s->message = s->database->damage();
      return ErrFailed;
    }
    // The file lost its name, was replaced or has two names.
    if (std::optional<store::Error> refused = s->database->writeRefusal()) {
      s->message = text::ToBoundary(refused->what());
      return refused->linked() ? ErrFailed : ErrFileRemoved;
    }
    const Client* c = FindClient(s->client);
    if (c && c->longCallRunning) {
      s->message = "A long call is running; the database cannot be changed now";
      return ErrBusy;
    }
  }
  return EngineOk;
}

bool MayRegister(int32_t session, std::string& answer) {
  const int32_t rc = Require(session, LevelEdit, true);
  if (rc == EngineOk) return true;
  const Session* s = FindSession(session);
  if ((rc == ErrNotAllowed && !(s && s->level >= LevelEdit && FileReadOnly(*s))) ||
      (s && s->openKind == OpenTemplate))
    answer = "Missing access rights\r\nEdit rights are required";
  else
    answer = s ? s->message : std::string("No session");
  SetMessage(session, answer);
  return false;
}

int32_t AttributesOf(Session& s) {
  if (!s.database) return 0;
  store::Database& db = *s.database;
  int32_t word = 0;
  if (db.hasPasswords()) word |= AttrPasswords;
  if (db.hasStartupImage()) word |= AttrStartupImage;
  std::filesystem::path folder = db.file().parent_path();
  if (folder.empty()) folder = ".";
  // A file removed while open has no mode to ask; its records can still be
  // kept by a pack.
  if (ReadOnlyKind(s) || db.readOnly() || (!Writable(db.file()) && !db.connection().fileRemoved()) ||
      !Writable(folder))
    word |= AttrNoPack;
  if (FileReadOnly(s)) word |= AttrReadOnlyFile;
  if (!db.unplacedLog().empty()) word |= AttrLogUnplaced;
  return word;
}

bool CloseHeld(Session& s, std::string& reason) {
  std::unique_ptr<store::Database> db = std::move(s.database);
  // The formula counts read in this session are kept for the next open,
  // by a login that may write.
  if (db && s.openKind == OpenMain && s.level >= LevelEdit) store::KeepFormulaCounts(*db);
  s.level = LevelClosed;
  s.openKind = OpenMain;
  s.userKey = 0;
  if (!db) return true;
  try {
    db->close();
    return true;
  } catch (const std::exception& e) {
    reason = e.what();
    return false;
  } catch (...) {
    reason = "The database could not be closed cleanly";
    return false;
  }
}

std::chrono::milliseconds LoginDelay(int32_t failuresInARow) {
  using std::chrono::milliseconds;
  if (failuresInARow < 4) return milliseconds(0);
  const int32_t steps = failuresInARow - 4;
  if (steps >= 4) return milliseconds(5000);
  return std::min(milliseconds(500 << steps), milliseconds(5000));
}

std::string WaitText(std::chrono::steady_clock::duration remaining) {
  using std::chrono::milliseconds;
  const int64_t ms = std::max<int64_t>(
      std::chrono::ceil<milliseconds>(remaining).count(), 1);
  return "Wait " + std::to_string((ms + 999) / 1000) + " s before the next try";
}

std::chrono::steady_clock::time_point LoginNow() {
  return ClockHook() ? ClockHook()() : std::chrono::steady_clock::now();
}

void SetLoginClockForTests(LoginClock clock) { ClockHook() = std::move(clock); }

int32_t RequireMain(int32_t session, int level, bool writes, const char* what) {
  if (const int32_t rc = Require(session, level, writes); rc != 0) return rc;
  Session* s = FindSession(session);
  if (s->openKind != OpenMain) {
    s->message = std::string("Missing access rights\r\n") + what;
    return ErrNotAllowed;
  }
  return 0;
}

}  // namespace zt1::session
