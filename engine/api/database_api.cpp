// Database file calls: create, open (login), close, flush and the full-text
// optimise after an import job; counts and attributes.
#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "engine/session/call_guard.h"
#include "engine/engine.h"
#include "engine/exchange/replacing_file.h"
#include "engine/search/formula_search.h"
#include "engine/store/formula_counts.h"
#include "engine/session/access.h"
#include "engine/session/registry.h"
#include "engine/store/credentials.h"
#include "engine/store/database.h"
#include "engine/store/password_hash.h"
#include "engine/text/latin1.h"
#include "engine/text/utf8.h"

using namespace zt1;
using session::Guarded;
namespace fs = std::filesystem;

namespace {

constexpr size_t MaxDescriptionCharacters = 500;

std::string Shown(const fs::path& p) { return text::ToBoundary(p.string()); }

// After the reason why a log cannot be told to be the file's, for every
// login but a master's main open.
constexpr const char* UnplacedRefusal =
    " A user at the master level may have them read in at the open, after a copy of the file is kept; "
    "otherwise open the database with the program that wrote them, or move the log away to open the "
    "database without them.";

// The question put to a master's main open.
std::string UnplacedOffer(const store::Database& db, const fs::path& file) {
  return text::ToBoundary("Opening " + file.string() + ":\r\n" + db.unplacedLog() +
                          "\r\nRead them into the database? A copy of the file as it is now is kept beside it "
                          "first. Without them the database is not opened.");
}

// Whether any session holds the file, or holds it as a main or template
// database (except the given session).
bool HeldAnywhere(const store::FileIdentity& id) {
  if (!id.valid) return false;
  for (session::Session* s : session::AllSessions())
    if (s->database && s->database->identity() == id) return true;
  return false;
}

bool HeldAsMainOrTemplate(const store::FileIdentity& id, int32_t except) {
  if (!id.valid) return false;
  for (session::Session* s : session::AllSessions())
    if (s->id != except && s->database && s->database->identity() == id &&
        (s->openKind == session::OpenMain || s->openKind == session::OpenTemplate))
      return true;
  return false;
}

bool LongCallRunning(const session::Session& s) {
  const session::Client* c = session::FindClient(s.client);
  return c && c->longCallRunning;
}

// Boundary texts to the store's UTF-8, refusing overlong ones.
bool TakeDescriptions(session::Session& s, const std::string& copyright, const std::string& info,
                      std::string& copyrightUtf8, std::string& infoUtf8) {
  copyrightUtf8 = text::FromBoundary(copyright);
  infoUtf8 = text::FromBoundary(info);
  if (text::Utf8Characters(copyrightUtf8) > MaxDescriptionCharacters ||
      text::Utf8Characters(infoUtf8) > MaxDescriptionCharacters) {
    s.message = "The copyright note and the information text hold at most 500 characters each";
    return false;
  }
  return true;
}

// Tells the window the outcome of the session's file check, once; called on
// the window thread.  During a long call it waits, so that a message box
// does not come up inside the progress window's turn.
void TellFileCheck(int32_t sessionId) {
  session::Session* s = session::FindSession(sessionId);
  if (!s || !s->database || !s->database->fileCheck()) return;
  std::unique_ptr<store::FileCheck>& check = s->database->fileCheck();
  const store::FileCheck::Outcome outcome = check->outcome();
  if (outcome == store::FileCheck::Outcome::Running) return;
  session::Client* c = session::ClientOf(sessionId);
  if (c && c->longCallRunning) {
    constexpr int AfterLongCallMs = 250;
    QTimer::singleShot(AfterLongCallMs, QCoreApplication::instance(),
                       [sessionId] { TellFileCheck(sessionId); });
    return;
  }
  const std::string finding = check->finding();
  check.reset();
  int16_t signal = 0;
  if (outcome == store::FileCheck::Outcome::Sound) {
    signal = SignalFileSound;
  } else if (outcome == store::FileCheck::Outcome::Damaged) {
    s->message = "The database file " + Shown(s->database->file()) + " is damaged (" +
                 text::ToBoundary(finding) +
                 "). Use Verify and Rebuild under Database Administration; make a copy first.";
    signal = SignalFileDamaged;
  }
  // A copy: the window may change the registration while it handles the code.
  if (signal != 0 && c && c->sink) {
    const CommandSink sink = c->sink;
    sink(signal);
  }
}

// Built in place, so that no moved-from copy of the text is left behind.
PasswordChange FromBoundary(const PasswordChange& c) {
  return PasswordChange{c.action, text::FromBoundary(c.text)};
}

}  // namespace

int32_t CREATEDATABASEZT(const fs::path& file, const std::string& copyright,
                         const std::string& info, const std::string& readPassword,
                         const std::string& editPassword, const std::string& masterPassword,
                         int32_t /*attributes*/, int32_t session) {
  return Guarded(session, ErrFile, ErrDiskFull, [&]() -> int32_t {
    session::Session* s = session::FindSession(session);
    if (!s) return ErrNoSession;
    if (LongCallRunning(*s)) {
      s->message = "A long call is running";
      return ErrBusy;
    }
    if (file.empty()) {
      s->message = "No file name given";
      return ErrBadArgument;
    }
    store::NewDatabase data;
    if (!TakeDescriptions(*s, copyright, info, data.copyright, data.info)) return ErrBadArgument;
    if (HeldAnywhere(store::IdentityOf(file))) {
      s->message = "The database is open: " + Shown(file);
      return ErrExists;
    }
    if (std::optional<std::string> refusal = exchange::ReplaceRefusal(file)) {
      s->message = "Cannot create " + Shown(file) + "\r\n" + *refusal;
      return ErrFile;
    }
    // An empty password means no password for that level.
    std::array<PasswordChange, 3> changes{
        PasswordChange{PasswordChange::Set, text::FromBoundary(readPassword)},
        PasswordChange{PasswordChange::Set, text::FromBoundary(editPassword)},
        PasswordChange{PasswordChange::Set, text::FromBoundary(masterPassword)}};
    store::WipeOnExit wipe0(changes[0].text), wipe1(changes[1].text), wipe2(changes[2].text);
    for (PasswordChange& c : changes)
      if (c.text.empty()) c.action = PasswordChange::Keep;
    if (auto refusal = store::PlanPasswords({}, changes, data.passwords)) {
      s->message = *refusal;
      return ErrBadArgument;
    }
    store::Database::Create(file, data);
    s->message.clear();
    return EngineOk;
  });
}

int32_t OPENDATABASEZT(const fs::path& file, std::string& copyright, std::string& info,
                       const std::string& loginName, const std::string& password,
                       int16_t openKind, int32_t& databaseId, int32_t& attributes,
                       int32_t session) {
  copyright.clear();
  info.clear();
  databaseId = 0;
  attributes = 0;
  session::Session* s = session::FindSession(session);
  if (!s) return ErrNoSession;
  bool offered = false;   // refused only for want of a master's main open
  const int32_t result = Guarded(session, session::LevelClosed, session::LevelClosed, [&]() -> int32_t {
    if (LongCallRunning(*s)) {
      s->message = "A long call is running";
      return ErrBusy;
    }
    if (openKind != session::OpenMain && openKind != session::OpenTemplate &&
        openKind != session::OpenImport && openKind != session::OpenExport) {
      s->message = "Unknown open kind " + std::to_string(openKind);
      return ErrBadArgument;
    }
    const store::FileIdentity id = store::IdentityOf(file);
    const bool relogin = s->database && id.valid && s->database->identity() == id;
    // What the open did beside the file, for GETOPENNOTICE.
    s->openNotice.clear();
    std::string notice;
    if (!relogin) {
      std::string reason;
      session::CloseHeld(*s, reason);
      if (openKind == session::OpenExport && HeldAsMainOrTemplate(id, s->id)) {
        s->message = "The database is open as a main or template database: " + Shown(file);
        return session::LevelClosed;
      }
      if (!(id == s->failedFile)) {
        s->failedLogins = 0;
        s->nextLogin = {};
      }
      store::OpenResult opened = store::OpenResult::Failed;
      const bool readOnly = openKind == session::OpenTemplate || openKind == session::OpenImport;
      std::unique_ptr<store::Database> db = store::Database::Open(file, readOnly, opened, reason);
      if (!db) {
        s->message = text::ToBoundary(reason);
        return session::LevelClosed;
      }
      notice = db->takeNotice();
      s->database = std::move(db);
      s->openKind = openKind;
      s->level = session::LevelProtected;
    }

    std::string typed = text::FromBoundary(password);
    store::WipeOnExit wipeTyped(typed);
    const auto now = session::LoginNow();
    if (!typed.empty() && s->failedLogins > 0 && s->failedFile == s->database->identity() &&
        now < s->nextLogin) {
      // Too early after failed logins: refused at once, nothing evaluated.
      s->level = session::LevelProtected;
      s->userKey = 0;
      s->message = session::WaitText(s->nextLogin - now);
    } else {
      const store::Login login =
          store::Authenticate(*s->database, text::FromBoundary(loginName), typed);
      s->level = login.level;
      s->userKey = login.userKey;
      if (login.level >= session::LevelRead && !s->database->unplacedLog().empty()) {
        s->failedLogins = 0;
        s->nextLogin = {};
        // Read without the log, nothing written: only a master's main open
        // goes on, to be offered to read it in.
        if (s->openKind == session::OpenMain && login.level == session::LevelMaster) {
          s->message.clear();
          s->openNotice = UnplacedOffer(*s->database, file);
        } else {
          s->message = text::ToBoundary(store::RefusalText(file, s->database->unplacedLog() + UnplacedRefusal));
          const bool offerable = login.level == session::LevelMaster;
          if (offerable) s->openNotice = UnplacedOffer(*s->database, file);
          std::string ignored;
          session::CloseHeld(*s, ignored);
          // The look at a file on a session of its own before it is
          // opened as the main database tells the offer from a refusal.
          offered = offerable;
          return session::LevelClosed;
        }
      } else if (login.level >= session::LevelRead) {
        s->failedLogins = 0;
        s->nextLogin = {};
        s->database->enableWrites();
        s->message.clear();
        if (s->openKind == session::OpenMain || s->openKind == session::OpenTemplate) {
          // The formula searches' counts, taken from the file, or read
          // meanwhile; a failure there only leaves the searches on the
          // count index.
          try {
            store::LoadFormulaCounts(*s->database);
          } catch (...) {
          }
        }
        // The structure screen is not read here: PREPARESTRUCTURESEARCH or
        // the first structure search begins its load.
      } else if (!typed.empty()) {
        s->failedFile = s->database->identity();
        if (s->failedLogins < std::numeric_limits<int32_t>::max()) ++s->failedLogins;
        const std::chrono::milliseconds wait = session::LoginDelay(s->failedLogins);
        s->nextLogin = now + wait;
        s->message = "Wrong login name or password";
        if (wait.count() > 0) s->message += "\r\n" + session::WaitText(wait);
      } else {
        s->message = "The database is protected: a login is needed";
      }
    }
    if (!notice.empty()) s->openNotice = text::ToBoundary(notice);
    copyright = text::ToBoundary(s->database->copyright());
    info = text::ToBoundary(s->database->info());
    databaseId = s->database->databaseId();
    attributes = session::AttributesOf(*s);
    return s->level;
  });
  if (result <= session::LevelClosed) {
    // Level 0 leaves nothing held; no refusal hands out anything.
    std::string reason;
    if (result == session::LevelClosed) session::CloseHeld(*s, reason);
    copyright.clear();
    info.clear();
    databaseId = 0;
    attributes = offered ? int32_t(session::AttrLogUnplaced) : 0;
  }
  return result;
}

int32_t GETOPENNOTICE(std::string& notice, int32_t session) {
  notice.clear();
  session::Session* s = session::FindSession(session);
  if (!s) return ErrNoSession;
  notice = s->openNotice;
  return EngineOk;
}

int32_t READINLOGZT(std::string& copyright, std::string& info, int32_t& attributes, int32_t session) {
  copyright.clear();
  info.clear();
  attributes = 0;
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    session::Session* s = session::FindSession(session);
    if (!s) return ErrNoSession;
    if (LongCallRunning(*s)) {
      s->message = "A long call is running";
      return ErrBusy;
    }
    if (!s->database || s->database->unplacedLog().empty() || s->openKind != session::OpenMain ||
        s->level != session::LevelMaster) {
      s->message = "Missing access rights\r\nNo log waits to be read in by a master's open";
      return ErrNotAllowed;
    }
    const fs::path file = s->database->file();
    // The file is let go before it is copied and opened with its log; the
    // level of the login stays.
    const int32_t level = s->level, userKey = s->userKey;
    std::string reason;
    session::CloseHeld(*s, reason);
    std::string kept;
    try {
      s->database = store::Database::ReadInLog(file, kept);
    } catch (const std::filesystem::filesystem_error& e) {
      s->message = "The log was not read in: " + std::string(e.code().message()) + ": " +
                   text::ToBoundary(e.path1().string());
      return ErrFile;
    }
    s->openKind = session::OpenMain;
    s->level = level;
    s->userKey = userKey;
    s->openNotice.clear();
    s->database->enableWrites();
    try {
      store::LoadFormulaCounts(*s->database);
    } catch (...) {
    }
    s->message = "The log beside " + Shown(file) + " was read into the database. The file as it was before is kept as " +
                 text::ToBoundary(kept) + ".";
    copyright = text::ToBoundary(s->database->copyright());
    info = text::ToBoundary(s->database->info());
    attributes = session::AttributesOf(*s);
    return EngineOk;
  });
}

int32_t CLOSEDATABASEZT(int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    session::Session* s = session::FindSession(session);
    if (!s) return ErrNoSession;
    if (LongCallRunning(*s)) {
      s->message = "A long call is running";
      return ErrBusy;
    }
    std::string reason;
    // Looked at before the close, so that a file replaced meanwhile gets
    // nothing of its log from the close either.
    std::optional<store::Error> refused;
    if (s->database) refused = s->database->writeRefusal();
    const bool removed = refused && !refused->linked();
    if (!session::CloseHeld(*s, reason)) {
      s->message = text::ToBoundary(reason);
      return removed ? ErrFileRemoved : ErrFailed;
    }
    s->message.clear();
    return EngineOk;
  });
}

int32_t CHECKDATABASEZT(int32_t session) {
  return Guarded(session, ErrFailed, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::RequireMain(session, session::LevelRead, false,
                                                "Only a main database is checked");
        rc != EngineOk)
      return rc;
    session::Session* s = session::FindSession(session);
    std::unique_ptr<store::FileCheck>& check = s->database->fileCheck();
    if (!check) {
      // The outcome goes over to the window thread, which alone may look at
      // the session and call the window.
      check = std::make_unique<store::FileCheck>(s->database->file(), [session] {
        if (QCoreApplication* app = QCoreApplication::instance())
          QMetaObject::invokeMethod(app, [session] { TellFileCheck(session); },
                                    Qt::QueuedConnection);
      });
    }
    s->message.clear();
    return EngineOk;
  });
}

int32_t FLUSHDATABASEZT(int32_t session) {
  // 1 done, 0 failed: also for an unknown session, so that no caller takes
  // a refusal for success.
  return Guarded(session, 0, 0, [&]() -> int32_t {
    if (session::Require(session, session::LevelEdit, true) != EngineOk) return 0;
    session::Session* s = session::FindSession(session);
    s->database->flush();
    s->message.clear();
    return 1;
  });
}

int32_t STOREINDEX(int32_t session) {
  // 1 done, 0 on every failure: the import job tests for 0 only.
  const int32_t rc = Guarded(session, 0, [&]() -> int32_t {
    if (session::Require(session, session::LevelEdit, true) != EngineOk) return 0;
    store::Connection& c = session::FindSession(session)->database->connection();
    c.exec("INSERT INTO compound_name_fts(compound_name_fts) VALUES ('optimize')");
    c.exec("INSERT INTO reference_terms_fts(reference_terms_fts) VALUES ('optimize')");
    session::SetMessage(session, "");
    return 1;
  });
  return rc == 1 ? 1 : 0;
}

int32_t GETDATABASECOUNTS(int32_t& compoundCount, int32_t& propertyCount,
                          int32_t& referenceCount, int32_t session) {
  compoundCount = propertyCount = referenceCount = 0;
  return Guarded(session, ErrFailed, ErrFailed, [&]() -> int32_t {
    session::Session* s = session::FindSession(session);
    if (!s) return ErrNoSession;
    // Nothing open or no rights: no records to show.
    if (!s->database || s->level < session::LevelRead) return EngineOk;
    const store::Counts c = s->database->counts();
    compoundCount = c.compounds;
    propertyCount = c.properties;
    referenceCount = c.references;
    return EngineOk;
  });
}

int32_t GETDATABASEATTRIBUTES(int32_t& passwordsSet, int32_t session) {
  passwordsSet = 0;
  return Guarded(session, ErrFailed, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, false); rc != EngineOk)
      return rc;
    session::Session* s = session::FindSession(session);
    const store::LevelPasswords p = s->database->levelPasswords();
    passwordsSet = (p[0].set ? store::ReadBit : 0) | (p[1].set ? store::EditBit : 0) |
                   (p[2].set ? store::MasterBit : 0);
    s->message.clear();
    return EngineOk;
  });
}

int32_t PUTDATABASEATTRIBUTES(const std::string& copyright, const std::string& info,
                              const PasswordChange& readPassword,
                              const PasswordChange& editPassword,
                              const PasswordChange& masterPassword, int32_t& attributes,
                              int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, true); rc != EngineOk)
      return rc;
    session::Session* s = session::FindSession(session);
    std::string copyrightUtf8, infoUtf8;
    if (!TakeDescriptions(*s, copyright, info, copyrightUtf8, infoUtf8)) return ErrBadArgument;
    std::array<PasswordChange, 3> changes{
        FromBoundary(readPassword), FromBoundary(editPassword), FromBoundary(masterPassword)};
    store::WipeOnExit wipe0(changes[0].text), wipe1(changes[1].text), wipe2(changes[2].text);
    store::LevelPasswords next;
    if (auto refusal = store::PlanPasswords(s->database->levelPasswords(), changes, next)) {
      s->message = *refusal;
      return ErrBadArgument;
    }
    s->database->putDescriptions(copyrightUtf8, infoUtf8, next);
    attributes = session::AttributesOf(*s);
    s->message.clear();
    return EngineOk;
  });
}

int32_t GETREFDATACOUNTS(std::vector<ReferenceType>& types, int32_t session) {
  types.clear();
  return Guarded(session, ErrFailed, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    session::Session* s = session::FindSession(session);
    std::vector<ReferenceType> out;
    for (const store::RefTypeCount& t : s->database->refTypes())
      out.push_back({static_cast<int16_t>(t.code), text::ToBoundary(t.name), t.count});
    types = std::move(out);
    s->message.clear();
    return EngineOk;
  });
}
