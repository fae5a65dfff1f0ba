// SD file analysis and import: the field mapping of a session, the import
// targets, the proposal for each data field, and the import itself (worker
// threads read the structures, the window thread writes the records in file
// order, several whole records per transaction).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_types.h"
#include "engine/store/definition_table.h"

namespace zt1::session { class LongCall; }
namespace zt1::store { class Database; }

namespace zt1::exchange {

// Targets of a data field (ImportFieldEntry::id); a positive id is a
// property definition.
enum ImportTarget : int16_t {
  TargetHeading = 0,
  TargetSkip = -1,
  TargetName = -2,
  TargetSynonym = -3,
  TargetCas = -4,
  TargetRegistry = -5,
  TargetFormula = -6,
  TargetReference = -7,
  // A text/value field of the SD data field group, named like the field,
  // made at the import when it does not exist yet.
  TargetNewField = -8,
};

enum ImportOption : int32_t {
  ImportAddNew = 1,
  ImportAddToExisting = 2,
  ImportUseMolHeaderIds = 8,
  ImportEveryRecordNew = 16,
  ImportOverwriteStructures = 128,
};

struct FieldSummary {
  std::string name;       // UTF-8
  int64_t count = 0;      // records holding the field
  std::string sample;     // the first non-empty value, shortened
};

struct FieldTarget {
  std::string field;      // UTF-8
  int16_t target = TargetSkip;
};

// What a session keeps between the import calls.
struct ImportSessionState {
  bool analysed = false;
  std::vector<FieldSummary> fields;   // of the last analysis, in file order
  bool hasMapping = false;
  std::vector<FieldTarget> mapping;   // the proposal or the user's mapping
};

// The state of a session (made on first use); states of sessions that have
// gone are dropped on the way.
ImportSessionState& ImportStateOf(int32_t session);
void DropImportState(int32_t session);

// The number of worker threads that read records and structures for the
// imports and full analyses: 0 does it all on the calling thread, -1 (the
// default) takes one per core but the caller's.  The database an import
// writes is the same whatever the number.
void SetImportWorkers(int count);

// Every target a field can have, as GETIMPORTFIELDS lists them.
std::vector<ImportFieldEntry> ImportTargets(const std::vector<store::Definition>& table);
// Whether the id is one of those targets (headings excluded).
bool ValidTarget(int16_t target, const std::vector<store::Definition>& table);
// The target's text in those lists.
std::string TargetText(int16_t target, const std::vector<store::Definition>& table);
// The proposed target of a data field (UTF-8 name).
int16_t ProposeTarget(const std::string& field, const std::vector<store::Definition>& table);

// ANALYSESDF inside its long call: counts, fields, samples and the proposal
// (as the mapping of `state`, which the caller makes the session's).  False
// with a reason when the file cannot be read.
bool AnalyseSdf(session::LongCall& call, store::Database& db, const std::filesystem::path& file,
                bool full, ImportSessionState& state, std::string& report, int16_t& percent,
                std::string& reason);

struct ImportOutcome {
  int32_t added = 0;          // compounds + properties + references
  bool stopped = false;       // cancelled: the records written so far stay
  bool sessionGone = false;   // the session was released while the window had its turn
};

struct RawSdRecord;

// Records in the form of an SD file's, from a reader of any format: the
// import of RD, reaction and single structure files goes through the SD
// import with them.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // The next record; false at the end or on a read error (error() says why).
  virtual bool nextRaw(RawSdRecord& raw) = 0;
  virtual const std::string& error() const = 0;
  virtual int32_t percent() const = 0;        // share read, 0 to 100
  virtual uint64_t bytesRead() const = 0;
};

// The import of the source's records with the session's SD import (options,
// mapping, report, problems) under `header` in the report.  With
// reportStored, a record whose compound is stored already is named in the
// report.  False with a reason as ImportSdf.
bool ImportRecords(session::LongCall& call, int32_t session, store::Database& db,
                   int32_t userKey, RecordSource& source, const std::string& header,
                   const std::filesystem::path& reportFile, int32_t options,
                   const ImportSessionState& state, HitBitmap& problems, ImportOutcome& outcome,
                   std::string& reason, bool reportStored = false);

// UPDATESDFFILE inside its long call.  False with a reason when the file or
// the report cannot be used or the store failed (the records committed
// before a store failure stay).
bool ImportSdf(session::LongCall& call, int32_t session, store::Database& db, int32_t userKey,
               const std::filesystem::path& file, const std::filesystem::path& reportFile,
               int32_t options, const ImportSessionState& state, HitBitmap& problems,
               ImportOutcome& outcome, std::string& reason);

}  // namespace zt1::exchange
