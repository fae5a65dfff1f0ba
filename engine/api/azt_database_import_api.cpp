// The .azt and database imports.
#include <filesystem>

#include "engine/api/import_call.h"
#include "engine/engine.h"
#include "engine/exchange/azt_import.h"
#include "engine/exchange/database_copy.h"
#include "engine/exchange/report_file.h"
#include "engine/session/access.h"
#include "engine/session/call_guard.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"

using namespace zt1;
using session::Guarded;
namespace fs = std::filesystem;

// Imports records into a session's database, either from an .azt file or from the database of
// another session of the same client. Both calls check the rights with RequireImport, open a
// session::LongCall and stop if it has not begun, then run the copy and let ImportEnded form the
// result from its outcome. The database import also checks its source, and does so before the long
// call begins.
int32_t UPDATEAZTFILE(const fs::path& file, const fs::path& reportFile, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = api::RequireImport(session, true); rc != EngineOk) return rc;
    session::LongCall call(session);
    if (call.begun() != EngineOk) return call.begun();
    session::Session* s = session::FindSession(session);
    int32_t added = 0;
    std::string reason;
    const bool ok = exchange::ImportAzt(call, *s->database, s->userKey, file, reportFile, added, reason);
    return api::ImportEnded(call, session, call.sessionGone(), ok, reason, added);
  });
}

int32_t UPDATE0ZTFILE(const fs::path& reportFile, int32_t, int32_t sourceSession, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = api::RequireImport(session, true); rc != EngineOk) return rc;
    session::Session* source = session::FindSession(sourceSession);
    // A number that names no session and a session of another client get the same answer, so the
    // caller cannot tell which it was.
    if (!source || source->client != session::FindSession(session)->client) {
      session::SetMessage(session, "No database to import from");
      return ErrNoSession;
    }
    if (const int32_t rc = session::Require(sourceSession, session::LevelMaster, false); rc != EngineOk) {
      std::string m;
      // Require was asked about the source session, so its message is fetched from there and set
      // on the session the caller is using.
      GETENGINEMESSAGE(m, sourceSession);
      session::SetMessage(session, m);
      return rc;
    }
    session::Session* s = session::FindSession(session);
    // Comparing identities also catches two sessions that have the same database open.
    if (source->database->identity() == s->database->identity() || source == s) {
      // Copying a file into itself would double every record it holds.
      exchange::ReportFile report(reportFile, exchange::ReportFile::Append);
      std::string ignored;
      if (report.open(ignored)) report.line("do not copy database in it self");
      session::SetMessage(session, "do not copy database in it self");
      return ErrExists;
    }
    session::LongCall call(session);
    if (call.begun() != EngineOk) return call.begun();
    exchange::CopyOutcome outcome;
    std::string reason;
    // The source session may be closed or change its database during the copy. The callback looks
    // it up again by number and compares its database with this pointer, which it never
    // dereferences.
    store::Database* const held = source->database.get();
    const bool ok = exchange::CopyDatabase(call, *source->database, *s->database, s->userKey,
                                           reportFile, outcome, reason, nullptr, [sourceSession, held] {
                                             session::Session* now = session::FindSession(sourceSession);
                                             return now && now->database.get() == held;
                                           });
    return api::ImportEnded(call, session, call.sessionGone(), ok, reason, outcome.added);
  });
}
