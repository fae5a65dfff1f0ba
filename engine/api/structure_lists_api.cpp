// The structure lists (duplicates, stereo triples, isomers) and the
// comparison of two databases.
#include <algorithm>
#include <climits>
#include <filesystem>

#include "engine/api/report_call.h"
#include "engine/engine.h"
#include "engine/exchange/report_file.h"
#include "engine/lists/structure_lists.h"
#include "engine/session/access.h"
#include "engine/session/call_guard.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"

using namespace zt1;
using session::Guarded;
namespace fs = std::filesystem;
using api::ReportCall;

// ReportCall is given only the calling session, so the callback checks the template session
// itself. A flag other than 0 counts like -1, the full report.
int32_t COMPAREDATABASES(const fs::path& reportFile, int32_t flag, int32_t templateSession, int32_t session) {
  return ReportCall(session, session::LevelRead, true, reportFile,
                    [&](exchange::ReportFile& report, session::LongCall* call) -> int32_t {
                      // Has to pass before the template's session is dereferenced below, where its
                      // pointer is not tested for null.
                      if (session::Require(templateSession, session::LevelRead, false) != EngineOk) {
                        report.line("Missing access rights: Read rights are required for the template database");
                        // Set on the calling session, not on the template's, so the reason stands
                        // where the error code is returned.
                        session::SetMessage(session, "Missing access rights\r\nRead rights are required");
                        return ErrNotAllowed;
                      }
                      store::Database& main = *session::FindSession(session)->database;
                      store::Database& other = *session::FindSession(templateSession)->database;
                      const int64_t d = lists::CompareByStructure(
                          main, other, flag != 0, [&](const std::string& l) { report.line(l); },
                          [&] { return call->tick(); });
                      session::SetMessage(session, "");
                      // The count has 64 bits, the result 32: 3,000,000,000 comes back as
                      // 2,147,483,647 instead of wrapping to a negative number that reads as an
                      // error.
                      return static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX));
                    });
}

int32_t UNIQUESTRUCTURE(const fs::path& reportFile, PairList& pairs, int32_t maxRows, int32_t session) {
  // Emptied before ReportCall, so rows of an earlier call do not survive if the callback is not
  // reached.
  pairs.clear();
  return ReportCall(session, session::LevelMaster, true, reportFile,
                    [&](exchange::ReportFile& report, session::LongCall* call) -> int32_t {
                      // Counts the progress callbacks: the first 255 answer true at once, the
                      // 256th passes on the answer of tick(), and so on, which keeps tick() out of
                      // most steps.
                      int64_t n = 0;
                      const int32_t rows = lists::DuplicatePairs(
                          *session::FindSession(session)->database, pairs, std::max(0, maxRows),
                          [&](const std::string& l) { report.line(l); },
                          [&] { return (++n % 256) != 0 || call->tick(); });
                      call->setStatus(std::to_string(rows), 100);
                      session::SetMessage(session, "");
                      return rows;
                    });
}

int32_t MAKESTEREOLIST(const HitBitmap& compounds, PairList& triples, int32_t maxRows, int32_t session) {
  triples.clear();
  const int32_t rc = Guarded(session, ErrFailed, [&]() -> int32_t {
    // Without ReportCall the rights are checked here, ahead of the unchecked dereference below.
    // The message is cleared only afterwards, so a refusal keeps its own.
    if (const int32_t r = session::Require(session, session::LevelRead, false); r != EngineOk) return r;
    session::SetMessage(session, "");
    return lists::StereoTriples(*session::FindSession(session)->database, compounds, triples,
                                   std::max(0, maxRows));
  });
  // A failure can come after some triples were added; a negative result therefore goes out with an
  // empty list.
  if (rc < 0) triples.clear();
  return rc;
}

// The LongCall pointer stays unused: the listing has no tick to report progress or stop by.
int32_t LISTISOMERS(const fs::path& reportFile, int32_t session) {
  return ReportCall(session, session::LevelRead, false, reportFile,
                    [&](exchange::ReportFile& report, session::LongCall*) -> int32_t {
                      const int32_t n = lists::IsomerGroups(*session::FindSession(session)->database,
                                                               [&](const std::string& l) { report.line(l); });
                      session::SetMessage(session, "");
                      return n;
                    });
}
