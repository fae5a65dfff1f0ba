// The sort calls and the compound index and single-property reports.
#include <filesystem>
#include <vector>

#include "engine/session/call_guard.h"
#include "engine/engine.h"
#include "engine/session/access.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"
#include "engine/services/index_reports.h"
#include "engine/store/maintenance.h"
#include "engine/store/sort_records.h"

using namespace zt1;
using session::Guarded;
namespace fs = std::filesystem;

namespace {

// Sorts the records of a session's database and writes two kinds of report, each as a guarded call
// that needs master level. The three sort calls differ only in the record kind they pass to Sort,
// which parses the key text before it touches the database and so refuses bad keys with nothing
// changed. Outcomes travel on two paths: the return code or count goes to the caller, and the
// explanation goes into the session message, which a success empties.
int32_t Sort(store::SortKind kind, const std::string& keys, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, true); rc != EngineOk)
      return rc;
    std::vector<int> columns;
    std::string reason;
    if (!store::ParseSortKeys(kind, keys, columns, reason)) {
      session::SetMessage(session, reason);
      return ErrBadArgument;
    }
    // Dereferenced without a null check: this relies on Require having passed above.
    store::Database& db = *session::FindSession(session)->database;
    std::vector<std::string> findings;
    // On false the findings are joined to the message, one per line, and the copying of the log is
    // not started.
    if (!store::SortRecords(db.connection(), kind, columns, findings)) {
      std::string text = "The database file is damaged; nothing was sorted";
      for (const std::string& f : findings) text += "\r\n" + text::ToBoundary(f);
      session::SetMessage(session, text);
      return ErrFormat;
    }
    // A sort may leave a log about the size of the file; it is copied into
    // the file on a thread of its own (a flush and the close wait for it).
    db.copyLogInBackground();
    session::SetMessage(session, "");
    return EngineOk;
  });
}

}  // namespace

int32_t SORTCOMPS(const std::string& keys, int32_t session) {
  return Sort(store::SortKind::Compounds, keys, session);
}
int32_t SORTPROPS(const std::string& keys, int32_t session) {
  return Sort(store::SortKind::Properties, keys, session);
}
int32_t SORTREFS(const std::string& keys, int32_t session) {
  return Sort(store::SortKind::References, keys, session);
}

// Returns the result of WriteCompoundIndex unchanged, so a negative value reaches the caller as it
// is, with its reason in the message.
int32_t REPORTCOMPLIST(const fs::path& file, int32_t column1, int32_t column2, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, false); rc != EngineOk)
      return rc;
    // Valid columns run from 0 to IndexColumnCount - 1. They are checked before the writer is
    // called, so a bad column does not touch the file.
    if (column1 < 0 || column1 >= services::IndexColumnCount || column2 < 0 ||
        column2 >= services::IndexColumnCount) {
      // Names the first bad column only; with both out of range, column1 is reported.
      session::SetMessage(session, "Unknown column content " +
                                       std::to_string(column1 < 0 || column1 >= services::IndexColumnCount
                                                          ? column1
                                                          : column2));
      return ErrBadArgument;
    }
    std::string reason;
    const int32_t n = services::WriteCompoundIndex(*session::FindSession(session)->database, file, column1,
                                                column2, reason);
    session::SetMessage(session, n < 0 ? reason : "");
    return n;
  });
}

// The definition index is passed on unchecked and the writer decides whether it is valid. Unlike
// in REPORTCOMPLIST, any negative result is turned into ErrBadArgument.
int32_t REPORTPROPSINGLE(const fs::path& file, int32_t definitionIndex, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, false); rc != EngineOk)
      return rc;
    session::Session* s = session::FindSession(session);
    std::string reason;
    // The session's abbreviation setting from SETGRAPHICOPTIONS takes effect here, so the same
    // call can give different reports in two sessions.
    const int32_t n = services::WriteDefinitionReport(*s->database, file, definitionIndex,
                                                   s->graphics.casAbbreviation, reason);
    if (n < 0) {
      session::SetMessage(session, text::ToBoundary(reason));
      return ErrBadArgument;
    }
    session::SetMessage(session, "");
    return n;
  });
}
