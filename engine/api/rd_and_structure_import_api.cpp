// Import of RD, reaction and single structure files through the SD import.
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/session/call_guard.h"
#include "engine/api/import_call.h"
#include "engine/engine.h"
#include "engine/exchange/rd_import.h"
#include "engine/session/access.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"

using namespace zt1;
using session::Guarded;
namespace fs = std::filesystem;

namespace {

// One file's records imported with the automatic mapping.  `open` makes the
// source or gives a reason (it may ask whether to go on); a file that cannot be opened at all is one
// refused record in the report, so the job's report names it.
template <class Open>
int32_t ImportFile(int32_t session, const fs::path& file, const fs::path& reportFile,
                   int32_t options, bool reportStored, Open&& open) {
  // The steps build on each other: access, then the long call, then the source. The call must
  // exist before the file is opened because opening may take long and asks the call's tick whether
  // to go on.
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = api::RequireImport(session, true); rc != EngineOk) return rc;
    session::LongCall call(session);
    if (call.begun() != EngineOk) return call.begun();
    session::Session* s = session::FindSession(session);
    std::string reason;
    std::unique_ptr<exchange::RecordSource> source = open(reason, [&call] { return call.tick(); });
    // The substitute record takes the normal path through the import, so the report has the same
    // form whether the file or one of its records was bad. Index and first line are both 1, and
    // the reason for the failure becomes the record's malformed text.
    if (!source) {
      exchange::RawSdRecord refused;
      refused.index = refused.firstLine = 1;
      refused.ended = true;
      refused.malformed = reason;
      std::vector<exchange::RawSdRecord> one;
      // The record is moved into the vector step by step, since a braced list would copy it.
      one.push_back(std::move(refused));
      source = std::make_unique<exchange::RecordList>(std::move(one));
    }
    // A default state carries no choices from the user, which is what makes the mapping automatic.
    const exchange::ImportSessionState automatic;
    HitBitmap problems;
    exchange::ImportOutcome outcome;
    const bool ok = exchange::ImportRecords(call, session, *s->database, s->userKey, *source,
                                            "Import of " + file.string() + ":", reportFile,
                                            options, automatic, problems, outcome, reason,
                                            reportStored);
    // The outcome tells whether the session was closed during the import. ImportEnded tests that
    // first, because a closed session can take no message.
    return api::ImportEnded(call, session, outcome.sessionGone, ok, reason, outcome.added);
  });
}

int32_t ImportStructureFile(const fs::path& file, const fs::path& reportFile,
                            exchange::StructureFileKind kind, int32_t session) {
  // The kind settles two things at once. For a reaction, records may be added to existing
  // compounds and stored ones are not reported; for a single structure only new compounds are
  // added and stored ones are reported.
  const bool reaction = kind == exchange::StructureFileKind::Reaction;
  // A reaction's molecules become or match compounds; a single structure
  // already stored is named and not added again.
  return ImportFile(session, file, reportFile,
                    reaction ? exchange::ImportAddNew | exchange::ImportAddToExisting
                             : exchange::ImportAddNew,
                    !reaction, [&](std::string& reason, const std::function<bool()>& keepGoing)
                        -> std::unique_ptr<exchange::RecordSource> {
                      // The whole file is read into a list before the import begins. A failure or
                      // a stop while reading therefore yields no source, and no part of the file
                      // is imported.
                      std::vector<exchange::RawSdRecord> records;
                      if (!exchange::StructureFileRecords(file, kind, records, reason, keepGoing))
                        return nullptr;
                      return std::make_unique<exchange::RecordList>(std::move(records));
                    });
}

}  // namespace

// Here the opened reader itself is the source, so records are not collected in a list first. It
// takes no part in the question whether to go on, which is why that parameter is unnamed.
int32_t UPDATERDFFILE(const fs::path& file, const fs::path& reportFile, int32_t session) {
  return ImportFile(session, file, reportFile,
                    exchange::ImportAddNew | exchange::ImportAddToExisting, false,
                    [&](std::string& reason, const std::function<bool()>&)
                        -> std::unique_ptr<exchange::RecordSource> {
                      // The lambda states its return type because it returns both a null pointer
                      // and a reader; the reader's pointer converts to one of the base type.
                      auto reader = std::make_unique<exchange::RdReader>();
                      if (!reader->open(file, reason)) return nullptr;
                      return reader;
                    });
}

// The unnamed number is accepted and ignored in this call and the four that follow. They differ
// only in the file kind they pass on, so a change to the import itself belongs in
// ImportStructureFile.
int32_t UPDATERXNFILE(const fs::path& file, const fs::path& reportFile, int32_t, int32_t session) {
  return ImportStructureFile(file, reportFile, exchange::StructureFileKind::Reaction, session);
}
int32_t UPDATEMOLFILE(const fs::path& file, const fs::path& reportFile, int32_t, int32_t session) {
  return ImportStructureFile(file, reportFile, exchange::StructureFileKind::Mol, session);
}
int32_t UPDATEPDBFILE(const fs::path& file, const fs::path& reportFile, int32_t, int32_t session) {
  return ImportStructureFile(file, reportFile, exchange::StructureFileKind::Pdb, session);
}
int32_t UPDATESKCFILE(const fs::path& file, const fs::path& reportFile, int32_t, int32_t session) {
  return ImportStructureFile(file, reportFile, exchange::StructureFileKind::Sketch, session);
}
int32_t UPDATEPLTFILE(const fs::path& file, const fs::path& reportFile, int32_t, int32_t session) {
  return ImportStructureFile(file, reportFile, exchange::StructureFileKind::Plot, session);
}
