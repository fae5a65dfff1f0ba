// The property search and the reference searches, long calls on the
// shared search runner.
#include "engine/session/call_guard.h"
#include "engine/api/search_runner.h"
#include "engine/engine.h"
#include "engine/engine_types.h"
#include "engine/search/property_search.h"
#include "engine/search/reference_search.h"
#include "engine/session/access.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"
#include "engine/store/definition_table.h"

using namespace zt1;
using session::Guarded;

namespace {

// Setting the message and returning the code together lets each refusal be a single return
// statement.
int32_t Refuse(int32_t session, int32_t code, const std::string& reason) {
  session::SetMessage(session, reason);
  return code;
}

}  // namespace

int32_t SEARCHPROPBYDATA(int32_t& hitCount, HitBitmap& hits, int16_t definition,
                         const std::string& query, int32_t mode, int32_t session) {
  // The outputs are cleared before the access check, so a refused or failed call cannot leave the
  // hits of an earlier search in the caller's bitmap. The two reference searches do the same.
  hitCount = 0;
  zeroBits(hits);
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    store::Connection& c = session::FindSession(session)->database->connection();
    search::PropertyQuery q;
    std::string reason;
    // The query is read against the database's current definitions before the search starts. A bad
    // one ends here with its reason and ErrBadArgument, without starting a long call.
    if (!search::ReadPropertyQuery(store::ReadDefinitions(c), definition, query, mode, q, reason))
      return Refuse(session, ErrBadArgument, reason);
    // The runner supplies the connection and the sink, and the lambda adds only the search itself.
    // It uses the connection it is handed and not the one above, which served to read the
    // definitions.
    return api::CollectHits(session, hitCount, hits,
                          [&](store::Connection& connection, const api::SearchSink& sink) {
                            search::SearchProperties(connection, q, sink);
                          });
  });
}

int32_t SEARCHREFBYYEAR(int32_t& hitCount, HitBitmap& hits, int16_t yearFrom, int16_t yearTo,
                        int32_t typeMask, int32_t session) {
  hitCount = 0;
  zeroBits(hits);
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    // Only negative years are refused here; zero passes on to the query reader.
    if (yearFrom < 0 || yearTo < 0) return Refuse(session, ErrBadArgument, "Years are positive");
    // This reader has no way to refuse, so the year check has to come before it.
    const search::ReferenceYearQuery q = search::ReadReferenceYearQuery(yearFrom, yearTo, typeMask);
    return api::CollectHits(session, hitCount, hits,
                          [&](store::Connection& connection, const api::SearchSink& sink) {
                            search::SearchReferenceYears(connection, q, sink);
                          });
  });
}

int32_t SEARCHREFBYSOURCE(int32_t& hitCount, HitBitmap& hits, int32_t field,
                          const std::string& text, int32_t session) {
  hitCount = 0;
  zeroBits(hits);
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    search::ReferenceFieldQuery q;
    std::string reason;
    // An unusable field or text is reported through the reason, as in the property search. The
    // query is captured by reference and stays alive until the runner returns.
    if (!search::ReadReferenceFieldQuery(field, text, q, reason))
      return Refuse(session, ErrBadArgument, reason);
    return api::CollectHits(session, hitCount, hits,
                          [&](store::Connection& connection, const api::SearchSink& sink) {
                            search::SearchReferenceField(connection, q, sink);
                          });
  });
}
