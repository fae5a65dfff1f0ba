// The searches by names, formula, masses and numbers.  Each is a long call:
// the status is the number of hits so far, a Stop returns the hits found
// until then.
#include <algorithm>
#include <functional>

#include "engine/session/call_guard.h"
#include "engine/api/search_runner.h"
#include "engine/engine.h"
#include "engine/engine_types.h"
#include "engine/search/formula_search.h"
#include "engine/search/id_search.h"
#include "engine/search/name_search.h"
#include "engine/session/access.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"
#include "engine/text/blanks.h"
#include "engine/text/latin1.h"

using namespace zt1;
using session::Guarded;

namespace zt1::api {
namespace {

// Rows the search hands the sink between two calls of LongCall::tick.
constexpr int32_t RowsPerTurn = 16;

}  // namespace

// The search under a long call of the session's client: `search` passes
// records to the sink; the hits go into the caller's bitmap, counted once
// each.  A Stop ends the search with what it has found.
int32_t CollectHits(int32_t session, int32_t& hitCount, HitBitmap& hits,
                    const std::function<void(store::Connection&, const SearchSink&)>& search) {
  session::LongCall call(session);
  // Refused before the bitmap or the count is touched; the callers have already cleared both.
  if (call.begun() != EngineOk) return call.begun();
  store::Connection& connection = session::FindSession(session)->database->connection();
  // The percentage stays -1 until the search reports one, since the sink takes over only values of
  // 0 or more.
  int32_t found = 0, rows = 0, percent = -1;
  call.setStatus("0");
  bool stopped = false;
  // The status the window reads when it gets its turn.
  const std::function<void()> showStatus = [&] { call.setStatus(std::to_string(found), percent); };
  const SearchSink sink = [&](int32_t record, int32_t p) {
    if (p >= 0) percent = p;
    // A record passed twice finds its bit already set and is not counted again. Numbers of 0 or
    // less mark no hit, so a search can report progress alone.
    if (record > 0 && !setBit(hits, record)) ++found;
    // Counts every call of the sink, hits or not, so a search that finds nothing still gives the
    // window its turn at rows 16, 32 and so on.
    if (++rows % RowsPerTurn != 0) return true;
    if (call.tick(showStatus)) return true;
    // Remembers that tick ended the search, because the code after it must tell a stopped search
    // from one that ran to its end.
    stopped = true;
    return false;
  };
  try {
    search(connection, sink);
  } catch (...) {
    // A failed search leaves no hits behind.
    zeroBits(hits);
    throw;
  }
  // With the session gone there is nothing left to take a status or a message, so those steps are
  // skipped; the caller still gets the count that belongs to its bitmap.
  if (stopped && call.sessionGone()) {
    hitCount = found;
    return ErrNoSession;
  }
  // A stopped search keeps its last percentage; only one that ran through shows 100.
  call.setStatus(std::to_string(found), stopped ? percent : 100);
  call.finish();
  hitCount = found;
  // This empties the message after every completed search, so a caller with something to say must
  // set its text after CollectHits returns.
  session::SetMessage(session, "");
  return EngineOk;
}

}  // namespace zt1::api

namespace {

using Sink = api::SearchSink;
using api::CollectHits;

int32_t Refuse(int32_t session, int32_t code, const std::string& reason) {
  session::SetMessage(session, reason);
  return code;
}

// Line breaks go between lines only: adding "a", an empty line and "b" gives two lines with no
// blank one and no trailing break. Callers can therefore pass a line without testing it.
void AddLine(std::string& report, const std::string& line) {
  if (line.empty()) return;
  if (!report.empty()) report += "\r\n";
  report += line;
}

// Registration date and client need Master level; the refusal is the
// report too.
int32_t RequireForDateAndClient(int32_t session, const std::string& date, int32_t client,
                                std::string& report) {
  // A blank date and client 0 mean that neither criterion is used, so Read level is enough. Any
  // other client number, even a negative one, must pass the Master check before its range is
  // looked at.
  if (text::Trim(date).empty() && client == 0) return EngineOk;
  const int32_t rc = session::Require(session, session::LevelMaster, false);
  // Require has just set the message, which is copied from the session. The session is known to
  // exist because the Read check came before this call.
  if (rc != EngineOk) report = session::FindSession(session)->message;
  return rc;
}

// Date and client criteria common to the three kinds.  False with the
// engine message for an argument outside its range.
bool ReadDateAndClient(int32_t session, const std::string& date, int32_t client,
                       search::IdQuery& q, std::string& report) {
  const std::string d = text::Trim(date);
  if (!d.empty()) {
    search::StampRange range;
    std::string line;
    // An unreadable date is no error of the call: the query is marked as nothing, the reason goes
    // into the report and the call carries on. A line may also come with a date that was read, so
    // AddLine runs in both cases.
    if (search::ReadRegistrationDate(d, range, line))
      q.date = range;
    else
      q.nothing = true;
    AddLine(report, line);
  }
  // A negative client, unlike a bad date, ends the call: false makes IdSearchCall return
  // ErrBadArgument.
  if (client < 0) {
    session::SetMessage(session, "A client is a positive user number");
    return false;
  }
  q.client = client;
  return true;
}

bool ReadRegistrationNumber(int32_t session, int32_t number, search::IdQuery& q,
                            std::string& report) {
  // This code is tested ahead of the range, so it always becomes a report line and never the
  // "unknown code" refusal. Only other values below AnyRegistryNumber are refused;
  // AnyRegistryNumber itself and everything above go into the query unchanged.
  if (number == search::NotARegistryNumber) {
    AddLine(report, "Registration number must be a positive number or *");
    q.nothing = true;
  } else if (number < search::AnyRegistryNumber) {
    session::SetMessage(session, "Unknown registration number code " + std::to_string(number));
    return false;
  } else {
    q.registry = number;
  }
  return true;
}

int32_t RunIdSearch(int32_t session, int32_t& hitCount, HitBitmap& hits, search::RecordKind kind,
                    const search::IdQuery& q) {
  // Capturing the query by reference is enough, because CollectHits runs the search before it
  // returns.
  return CollectHits(session, hitCount, hits, [&](store::Connection& c, const Sink& sink) {
    search::SearchIds(c, kind, q, sink);
  });
}

// The frame of the searches by numbers: the outputs cleared, Read level
// (Master for a date or a client), then `fill` reads the kind's own
// criteria into the query (EngineOk, or the code of its refusal) before
// the date and client common to the three.
int32_t IdSearchCall(int32_t& hitCount, HitBitmap& hits, search::RecordKind kind,
                     const std::string& registrationDate, int32_t registrationClient,
                     std::string& report, int32_t session,
                     const std::function<int32_t(search::IdQuery&)>& fill) {
  hitCount = 0;
  zeroBits(hits);
  report.clear();
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    // Both level checks come before the criteria are read, so a refused caller does not get them
    // evaluated.
    if (const int32_t rc = RequireForDateAndClient(session, registrationDate, registrationClient, report);
        rc != EngineOk)
      return rc;
    search::IdQuery q;
    // The kind's own criteria are read first, so their report lines stand above the one about the
    // date. Any code but EngineOk ends the call before a long call is begun.
    if (const int32_t rc = fill(q); rc != EngineOk) return rc;
    if (!ReadDateAndClient(session, registrationDate, registrationClient, q, report))
      return ErrBadArgument;
    return RunIdSearch(session, hitCount, hits, kind, q);
  });
}

}  // namespace

int32_t SEARCHCOMPBYNAME(int32_t& hitCount, HitBitmap& hits, const std::string& nameQuery,
                         int32_t session) {
  hitCount = 0;
  zeroBits(hits);
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    search::NameQuery query;
    std::string reason;
    // Parsed before CollectHits, so a faulty query is refused without starting a long call.
    if (!search::ParseNameQuery(nameQuery, query, reason))
      return Refuse(session, ErrBadArgument, reason);
    const int32_t rc = CollectHits(session, hitCount, hits, [&](store::Connection& c, const Sink& sink) {
      search::SearchNames(c, query, sink);
    });
    // Has to follow CollectHits, which empties the message. A query without parts still returns
    // EngineOk with no change to the hits; only the message explains it.
    if (rc == EngineOk && query.parts.empty()) session::SetMessage(session, "Nothing to search for");
    return rc;
  });
}

int32_t SEARCHCOMPBYFORMULA(int32_t& hitCount, HitBitmap& hits, const FormulaBounds& formulaMin,
                            const FormulaBounds& formulaMax, int32_t session) {
  hitCount = 0;
  zeroBits(hits);
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    search::FormulaQuery query;
    std::string reason;
    if (!search::ReadFormulaBounds(formulaMin, formulaMax, query, reason))
      return Refuse(session, ErrBadArgument, reason);
    // SearchFormula works on the database rather than on a bare connection, so the lambda ignores
    // the connection it is given.
    store::Database& db = *session::FindSession(session)->database;
    return CollectHits(session, hitCount, hits, [&](store::Connection&, const Sink& sink) {
      search::SearchFormula(db, query, sink);
    });
  });
}

int32_t SEARCHCOMPBYID(int32_t& hitCount, HitBitmap& hits, int32_t massLow, int32_t massHigh,
                       int32_t registrationNumber, const std::string& casText,
                       const std::string& registrationDate, int32_t registrationClient,
                       std::string& report, int32_t session) {
  return IdSearchCall(hitCount, hits, search::RecordKind::Compound, registrationDate,
                      registrationClient, report, session, [&](search::IdQuery& q) -> int32_t {
    // Both bounds are tested separately, since they may arrive in either order.
    if (massLow < 0 || massHigh < 0 || massLow > search::MaxMassMilli ||
        massHigh > search::MaxMassMilli)
      return Refuse(session, ErrBadArgument,
                    "Mass bounds lie from 0 to " + std::to_string(search::MaxMassMilli));
    // Bounds given the wrong way round are accepted: 300 and 100 search from 100 to 300. In the
    // same way a low bound of 200 with a high bound of 0 becomes 0 to 200.
    q.massLow = std::min(massLow, massHigh);
    q.massHigh = std::max(massLow, massHigh);
    if (!ReadRegistrationNumber(session, registrationNumber, q, report)) return ErrBadArgument;
    // A blank text sets no CAS criterion. A text that cannot be read marks the query as nothing
    // and explains itself in the report, instead of being dropped and widening the search.
    if (const std::string cas = text::Trim(casText); !cas.empty()) {
      int64_t number = 0;
      std::string line;
      if (search::ReadCasNumber(cas, number, line))
        q.cas = number;
      else
        q.nothing = true;
      AddLine(report, line);
    }
    return EngineOk;
  });
}

int32_t SEARCHPROPBYID(int32_t& hitCount, HitBitmap& hits, int32_t compound, int32_t reference,
                       const std::string& registrationDate, int32_t registrationClient,
                       std::string& report, int32_t session) {
  return IdSearchCall(hitCount, hits, search::RecordKind::Property, registrationDate,
                      registrationClient, report, session, [&](search::IdQuery& q) -> int32_t {
    // Only negative numbers are refused; 0 passes and goes into the query as it is.
    if (compound < 0 || reference < 0)
      return Refuse(session, ErrBadArgument, "Record numbers are positive");
    q.compound = compound;
    q.reference = reference;
    return EngineOk;
  });
}

int32_t SEARCHREFSBYID(int32_t& hitCount, HitBitmap& hits, int32_t registrationNumber,
                       const std::string& casAnText, const std::string& registrationDate,
                       int32_t registrationClient, std::string& report, int32_t session) {
  return IdSearchCall(hitCount, hits, search::RecordKind::Reference, registrationDate,
                      registrationClient, report, session, [&](search::IdQuery& q) -> int32_t {
    if (!ReadRegistrationNumber(session, registrationNumber, q, report)) return ErrBadArgument;
    if (const std::string an = text::Trim(casAnText); !an.empty()) {
      search::CasAnQuery casAn;
      std::string line;
      // Read into a local first, so the query receives the number only when it was read
      // completely.
      if (search::ReadCasAn(an, casAn, line))
        q.casAn = casAn;
      else
        q.nothing = true;
      AddLine(report, line);
    }
    return EngineOk;
  });
}
