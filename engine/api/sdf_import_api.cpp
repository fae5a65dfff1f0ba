// Import of SD files: analysis, field mapping, import.
#include <filesystem>

#include "engine/session/call_guard.h"
#include "engine/api/import_call.h"
#include "engine/engine.h"
#include "engine/exchange/sdf_import.h"
#include "engine/session/access.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"
#include "engine/store/definition_table.h"
#include "engine/store/sqlite.h"
#include "engine/text/latin1.h"

using namespace zt1;
using session::Guarded;
using api::RequireImport;
namespace fs = std::filesystem;

namespace {

// Carries an SD file import through its steps, with the state between calls kept in the session.
// ANALYSESDF stores the fields it found, GETIMPORTFIELDS shows them with their targets,
// PUTIMPORTFIELDS replaces the mapping, and UPDATESDFFILE imports with a copy of that state.
// Analysis and import each run as a long call, while the two field calls are short and only read
// or change the state. Each call passes RequireImport before it uses the database.
store::Database& DatabaseOf(int32_t session) { return *session::FindSession(session)->database; }

}  // namespace

int32_t ANALYSESDF(const fs::path& file, std::string& report, int16_t& percent, int32_t session) {
  report.clear();
  // percent works both ways: -2 on entry asks for the full analysis, and on success it returns the
  // share. It has to be read here, and after a failure it still holds the caller's value.
  const bool full = percent == -2;
  // Every failure is -2: the job tests that value only.
  return Guarded(session, ErrFailed, ErrFailed, [&]() -> int32_t {
    if (RequireImport(session, true) != EngineOk) return ErrFailed;
    session::LongCall call(session);
    if (call.begun() != EngineOk) return ErrFailed;
    // The analysis is built aside and moved into the session only on success, so a failed run
    // leaves the earlier analysis and its mapping usable.
    exchange::ImportSessionState analysis;
    std::string text, reason;
    int16_t share = 0;
    if (!exchange::AnalyseSdf(call, DatabaseOf(session), file, full, analysis, text, share, reason)) {
      call.finish();
      session::SetMessage(session, text::ToBoundary(reason));
      return ErrFailed;
    }
    call.finish();
    // The session can end while the long call runs, so it is looked up again before its state is
    // written.
    if (!session::FindSession(session)) return ErrFailed;
    exchange::ImportStateOf(session) = std::move(analysis);
    report = std::move(text);
    percent = share;
    session::SetMessage(session, "");
    return EngineOk;
  });
}

int32_t GETIMPORTFIELDS(std::vector<ImportFieldEntry>& sdFields,
                        std::vector<ImportFieldEntry>& databaseFields, int32_t session) {
  sdFields.clear();
  databaseFields.clear();
  return Guarded(session, ErrFailed, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = RequireImport(session, false); rc != EngineOk) return rc;
    const std::vector<store::Definition> table =
        store::ReadDefinitions(DatabaseOf(session).connection());
    // Filled before the test for an analysis, so a caller that gets ErrNotFound still has the list
    // of possible targets.
    databaseFields = exchange::ImportTargets(table);
    const exchange::ImportSessionState& state = exchange::ImportStateOf(session);
    if (!state.analysed) {
      session::SetMessage(session, "No SD file has been analysed");
      return ErrNotFound;
    }
    for (const exchange::FieldSummary& f : state.fields) {
      // A field without a mapping entry stays at TargetSkip. The loop does not stop at a match, so
      // the last of several entries for one name wins.
      int16_t target = exchange::TargetSkip;
      for (const exchange::FieldTarget& t : state.mapping)
        if (t.field == f.name) target = t.target;
      std::string shown = text::ToBoundary(f.name);
      // The tab separates the field name from the target shown after it; PUTIMPORTFIELDS cuts at
      // the first tab to get the name back.
      if (target != exchange::TargetSkip)
        shown += "\t-> " + exchange::TargetText(target, table);
      sdFields.push_back({std::move(shown), target});
    }
    session::SetMessage(session, "");
    return EngineOk;
  });
}

int32_t PUTIMPORTFIELDS(const std::vector<ImportFieldEntry>& sdFields, int32_t session) {
  return Guarded(session, ErrFailed, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = RequireImport(session, false); rc != EngineOk) return rc;
    const std::vector<store::Definition> table =
        store::ReadDefinitions(DatabaseOf(session).connection());
    std::vector<exchange::FieldTarget> mapping;
    for (const ImportFieldEntry& e : sdFields) {
      // "MW" followed by a tab and a target gives "MW". Without a tab find returns npos and substr
      // takes the whole text, so plain names work too. The target comes from e.id, not from the
      // text shown.
      const std::string name = text::FromBoundary(e.text.substr(0, e.text.find('\t')));
      if (name.empty()) continue;
      // One bad target refuses the whole list. The session's state has not been touched yet, so
      // the former mapping stays in force.
      if (!exchange::ValidTarget(e.id, table)) {
        session::SetMessage(session, "Field '" + e.text.substr(0, e.text.find('\t')) +
                                         "': no import target " + std::to_string(e.id));
        return ErrBadArgument;
      }
      mapping.push_back({name, e.id});
    }
    exchange::ImportSessionState& state = exchange::ImportStateOf(session);
    // The new list replaces the old one entirely; fields left out of it do not keep their former
    // target.
    state.mapping = std::move(mapping);
    // Set for an empty list too, which tells "mapped to nothing" apart from "no mapping put".
    state.hasMapping = true;
    session::SetMessage(session, "");
    return EngineOk;
  });
}

int32_t UPDATESDFFILE(const fs::path& file, const fs::path& reportFile, int32_t importOptions,
                      int32_t& hitCount, HitBitmap& problems, int32_t session) {
  // The bitmap is not cleared here, so bits the caller passes in count as well, and a call refused
  // at once returns a count that fits the bitmap.
  hitCount = countSetBits(problems);
  const int32_t rc = Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = RequireImport(session, true); rc != EngineOk) return rc;
    session::LongCall call(session);
    if (call.begun() != EngineOk) return call.begun();
    session::Session* s = session::FindSession(session);
    // The import works on a copy: a mapping put meanwhile changes nothing.
    const exchange::ImportSessionState state = exchange::ImportStateOf(session);
    exchange::ImportOutcome outcome;
    std::string reason;
    const bool ok = exchange::ImportSdf(call, session, *s->database, s->userKey, file, reportFile,
                                        importOptions, state, problems, outcome, reason);
    // ImportEnded is told whether the session went away during the import, so that closing the
    // call can take this into account.
    return api::ImportEnded(call, session, outcome.sessionGone, ok, reason, outcome.added);
  });
  // Counted again outside the guard, so the number matches the bitmap after a failed import as
  // well.
  hitCount = countSetBits(problems);
  return rc;
}
