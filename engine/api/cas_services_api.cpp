// The CAS services: checks of CAS numbers, the listing and the CAS data.
#include <algorithm>
#include <climits>
#include <filesystem>

#include "engine/api/report_call.h"
#include "engine/engine.h"
#include "engine/services/cas_services.h"
#include "engine/exchange/report_file.h"
#include "engine/session/access.h"
#include "engine/session/call_guard.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"

using namespace zt1;
using session::Guarded;
namespace fs = std::filesystem;
using api::ReportCall;

// Checks the CAS numbers of the session's open database and returns how many VerifyCasNumbers
// found, writing its lines to the report as they come. ReportCall gets the read level and the
// report file and runs the lambda, which uses the session's database and the long call without
// testing either for null.
int32_t MODULEVERIFYCASRN(const fs::path& reportFile, int32_t session) {
  return ReportCall(session, session::LevelRead, true, reportFile,
                    [&](exchange::ReportFile& report, session::LongCall* call) -> int32_t {
                      int64_t n = 0;
                      const int64_t found = services::VerifyCasNumbers(
                          *session::FindSession(session)->database, [&](const std::string& l) { report.line(l); },
                          [&] { return (++n % 256) != 0 || call->tick(); });
                      session::SetMessage(session, "");
                      return static_cast<int32_t>(std::min<int64_t>(found, INT32_MAX));
                    });
}

int32_t PRECOMPILECASLIST(const fs::path& listing, const fs::path& output, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (!session::FindSession(session)) return ErrNoSession;
    // Compares file identities, not path spellings, and before any work starts. The valid test
    // comes first so that two files without an identity do not count as the same one.
    if (store::IdentityOf(listing).valid && store::IdentityOf(listing) == store::IdentityOf(output)) {
      session::SetMessage(session, "The output would replace the listing");
      return ErrExists;
    }
    session::LongCall call(session);
    if (call.begun() != EngineOk) return call.begun();
    std::string reason;
    const int64_t n = services::PrecompileCasListing(listing, output, reason, [&] { return call.tick(); });
    // Ends the long call before the result is looked at, so success and failure both pass through
    // here.
    call.finish();
    if (n < 0) {
      session::SetMessage(session, text::ToBoundary(reason));
      return ErrFile;
    }
    session::SetMessage(session, "");
    return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  });
}

// Leaves a text in verdict whatever happens, so a caller can show it without looking at the code.
int32_t MODULECHECKSINGLECASRN(const std::string& number, std::string& verdict, int32_t session) {
  verdict.clear();
  const int32_t rc = Guarded(session, ErrFailed, [&]() -> int32_t {
    session::Session* s = session::FindSession(session);
    if (!s) return ErrNoSession;
    store::Database* db = nullptr;
    std::string why = "No database open: compounds not searched";
    // The number is checked even without a database or read rights; db then stays null and why
    // tells the reason.
    if (s->database && s->level >= session::LevelRead) db = s->database.get();
    else if (s->database) why = "Read rights are required to search the compounds";
    verdict = text::ToBoundary(services::CheckSingleCas(text::FromBoundary(number), db, why));
    session::SetMessage(session, "");
    return EngineOk;
  });
  // Reached with an empty verdict after an early return or an exception too; the session's message
  // then stands in, or a fixed sentence if there is none.
  if (verdict.empty()) {
    std::string m;
    GETENGINEMESSAGE(m, session);
    verdict = m.empty() ? std::string("The number could not be checked") : m;
  }
  // Other failures come back as EngineOk, since verdict already carries their text.
  return rc == ErrNoSession ? rc : EngineOk;
}

int32_t MODULECREATECASDR(const fs::path& source, const fs::path& reportFile, const fs::path& dataFolder,
                          int32_t session) {
  const int32_t rc = Guarded(session, -1, [&]() -> int32_t {
    if (!session::FindSession(session)) return -1;
    // Tested before the report is opened for replacing; the refusal goes to both the session
    // message and the report file.
    if (session::ClientOf(session) && session::ClientOf(session)->longCallRunning) {
      session::SetMessage(session, "Another long job is running");
      exchange::ReportOnly(reportFile, "Another long job is running");
      return -1;
    }
    exchange::ReportFile report(reportFile, exchange::ReportFile::Replace);
    std::string reason;
    if (!report.open(reason)) {
      session::SetMessage(session, text::ToBoundary(reason));
      return -1;
    }
    services::CompileOutcome out;
    if (!services::CompileCasDr(source, dataFolder, [&](const std::string& l) { report.line(l); }, out, reason)) {
      report.line(reason);
      session::SetMessage(session, text::ToBoundary(reason));
      return -1;
    }
    session::SetMessage(session, "");
    // Without the cap, 3,000,000,000 stored would wrap to -1,294,967,296 and the last line would
    // turn it into -1, a failure.
    return static_cast<int32_t>(std::min<int64_t>(out.stored, INT32_MAX));
  });
  // Folds every negative code from Guarded into -1; 0 stays a valid count.
  return rc < 0 ? -1 : rc;
}

// Asks for a session only, not for an open database or a level: ExportCasDr is given just the
// target and a place for the reason.
int32_t MODULEEXPORTCASDR(const fs::path& target, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (!session::FindSession(session)) return ErrNoSession;
    std::string reason;
    const int64_t n = services::ExportCasDr(target, reason);
    if (n < 0) {
      session::SetMessage(session, text::ToBoundary(reason));
      return ErrFile;
    }
    session::SetMessage(session, "");
    return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  });
}
