// The copy of one database of this program into another, shared by the
// files of its three paths: record by record (database_copy_records.cpp),
// whole tables into a database without records (database_copy_whole.cpp)
// and chunks of records moved inside SQLite (database_copy_chunks.cpp).
// database_copy.cpp holds what they share: the settings, the batches, the
// maps of definitions and document types, the report.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/exchange/database_copy.h"
#include "engine/exchange/report_file.h"
#include "engine/session/long_call.h"
#include "engine/store/database.h"
#include "engine/store/log_copier.h"
#include "engine/store/maintenance.h"
#include "engine/store/sqlite.h"

namespace zt1::exchange::database_copy {
namespace fs = std::filesystem;
using store::Connection;
using store::Statement;

// Each batch drops and puts back the index triggers and fills the word
// indexes of its names and texts at once; fewer, larger batches do that
// less often.
constexpr int64_t RecordsPerBatch = 10000;
// Records per statement when the rows move inside SQLite: small enough
// that the window gets its turn often, large enough that each statement
// moves many rows.
// Smaller copies go record by record, so that a Stop comes after the
// record under way.
constexpr int64_t RecordsPerChunk = 1000;

// Tests: records per statement when the rows move inside SQLite (0: the
// default).
inline std::atomic<int64_t> chunkForTests{0};

// A read-only "file:" name of a path, every byte outside the unreserved set
// escaped, so that no character of the path can become part of the query.
std::string ReadOnlyUri(const fs::path& file);

class Copy {
 public:
  Copy(session::LongCall& call, store::Database& source, store::Database& target, int32_t userKey,
       ReportFile& report)
      : call_(call), target_(target), src_(source.connection()), dst_(target.connection()), userKey_(userKey),
        report_(report), sourceFile_(source.file()), targetFile_(target.file()),
        targetReadOnly_(target.readOnly()) {}

  ~Copy();
  bool run(CopyOutcome& out);

 private:
  // Runs f, which reads the source attached to the target's connection.
  template <class F>
  std::invoke_result_t<F> readingSource(F f) {
    const bool targetDamaged = dst_.damaged();
    try {
      return f();
    } catch (const store::Error& e) {
      // Read through the target's connection, a damaged source would mark
      // the target as damaged.  Its own connection tells which file it was.
      if (!e.damaged() || targetDamaged || !dst_.damaged() || sourceGone_) throw;
      bool sourceSound = false;
      try {
        std::vector<std::string> findings;
        sourceSound = store::QuickCheck(src_, findings);
      } catch (const store::Error&) {
      }
      if (!sourceSound) dst_.forgetDamage();
      throw;
    }
  }

  // --- Settings ---------------------------------------------------------------
  // As the import does: the batches are not synced one by one (the flush at
  // the end syncs them), a larger page cache spares rereading the index
  // pages every batch touches, and rarer checkpoints spare rewriting them.
  // Fixed sizes, whatever the number of records; the connection gets its
  // own settings back.
  void relaxSettings();
  void restoreSettings();

  // --- Transactions ---------------------------------------------------------
  void begin();
  void commit();

  // One record more in the batch; false when the job is to stop (the
  // batch is committed first, so the records so far stay whole).
  bool step(const char* kind);

  // The progress shown and the window's turn after a record or a chunk;
  // false when the job is to stop, with what was done committed.
  bool turn(const char* kind);
  void problem(const std::string& key, const std::string& line);

  // A source record whose registry number the target has already: it is
  // imported without it, as the report says.
  void registryTaken(const char* key, const char* label, int64_t old, int64_t registryNo, int64_t id);

  // What keeps a property from being imported whole, in the words of the
  // report; every path of the copy reports it the same.
  enum class PropertyProblem { NoCompound, NoDefinition, NoReference };
  void propertyProblem(PropertyProblem what, int64_t old);
  // A property's link (kind 4: compound, 5: reference) to a record that is
  // not copied.
  void linkCleared(int64_t old, int64_t kind, int64_t value);

  // Mixture links to compounds that were not copied are dropped now.
  void dropLostMixtures();

  // --- Definitions and document types ----------------------------------------
  void mapDefinitions();
  void mapRefTypes();

  // --- References -------------------------------------------------------------
  bool references();

  // The registry number of the record rows stands on (column 1) bound at 2
  // of insert; NULL when registry finds it taken in the target.
  void bindRegistry(Statement& insert, Statement& registry, const Statement& rows, const char* key,
                    const char* label, int64_t old, int64_t id);

  // --- Compounds --------------------------------------------------------------
  bool compounds();

  // The mixture links whose compounds are both copied.
  void resolveMixtures();

  // The new number of a source compound copied so far.
  std::optional<int64_t> copiedCompound(int64_t old);

  // --- Properties ---------------------------------------------------------------
  bool properties();
  bool finish(CopyOutcome& out, bool stopped);

  // --- A database without records takes the source whole -----------------------
  // When the target holds no record and every record of the source keeps
  // its number (no tombstones, numbers 1..n, every definition and document
  // type under its own number, no link to a record that is not there), the
  // tables are copied inside SQLite as they stand, most of them with their
  // index pages and the word indexes' pages, in one transaction of a
  // connection of this code's own.  When no other connection has the file
  // open, it takes a rollback journal for that transaction: the pages then
  // go into the file once, instead of into the log and then into the file.
  // A kill leaves the empty database; a Stop keeps nothing.
  enum class Whole { NotTaken, Done, Stopped };

  // The tables that hold records or their indexes, copied row for row.
  static constexpr const char* WholeTables[] = {
      "compound_name", "compound_element", "structure", "reference_person", "reference_keyword",
      "property_entry", "property_number", "compound_name_fts_data", "compound_name_fts_idx",
      "compound_name_fts_docsize", "property_text_fts_data", "property_text_fts_idx",
      "property_text_fts_docsize", "reference_terms_fts_data", "reference_terms_fts_idx",
      "reference_terms_fts_content", "reference_terms_fts_docsize"};

  // Whether the numbers of a kind's table run 1..n without tombstones; n.
  std::optional<int64_t> denseCount(const char* table);

  // min and max of a column over the rows sql selects; true when every
  // value lies in 1..n (or there is none).
  bool within(const char* sql, int64_t n);
  bool wholeCopyFits(int64_t& refs, int64_t& compounds, int64_t& properties);

  // Each property counts once for its group and for every definition its
  // entries use.
  static std::map<int16_t, int32_t> UsageOf(Connection& c, int64_t properties);
  Whole copyWhole();
  // The quick check of the source on a thread and a connection of its own.
  std::future<bool> checkSourceBeside(std::vector<std::string>& findings);
  // The target's rollback journal instead of its log, when no other
  // connection has the file open; whether it was taken.
  bool takeRollbackJournal();
  // The connection of the copy's own to the target, the source attached.
  Connection openWholeTarget(bool rollback);
  // The rows of one kind, then its tables row for row.
  void copyWholeKind(Connection& own, const char* insertSql, std::initializer_list<const char*> tables);
  // The properties' rows and tables, the ranges' upper ends and the
  // definitions' usage.
  void copyWholeProperties(Connection& own, int64_t properties);
  // The transaction that copies the tables: NotTaken when the source is
  // damaged, else Done, also when stopped.
  Whole copyWholeTables(Connection& own, std::future<bool>& check, int64_t refs, int64_t compounds,
                        int64_t properties, bool& stopped);
  void reportDamagedSource(const std::vector<std::string>& findings);

  // --- Rows moved inside SQLite -------------------------------------------------
  // The source is attached read-only to the target's connection, and each
  // kind of row moves with one statement per chunk of records.  Temporary
  // tables map the source's numbers to the new ones; the rows come out in
  // the same order and with the same numbers as record by record.
  bool attach();
  void detach();
  void bindUser(Statement& s, int i);

  // One chunk more; false when the job is to stop (the batch is committed
  // first, so the records so far stay whole).
  bool chunkDone(const char* kind, int64_t records);

  // The next chunk of a kind's live source records, numbered from next on
  // into the map table; the registry numbers taken in the target are
  // reported and marked.  The range of new numbers, empty at the end.
  std::pair<int64_t, int64_t> mapChunk(const char* selectSql, const char* insertSql, const RecordSet* chosen,
                                       int64_t& last, int64_t& next, const char* problemKey,
                                       const char* label);

  bool bulkReferences();
  bool bulkCompounds();

  // Without a filter the next chunk of properties is mapped by one
  // statement; only the rows with a problem come out, in order, for the
  // report.  False at the end of the source.
  bool mapPropertiesInSql(int64_t& last, int64_t& next, int64_t& seen);
  bool bulkProperties();
  void summary();

 public:
  std::function<bool()> sourceOpen_;
  bool sourceGone_ = false;

 private:
  session::LongCall& call_;
  store::Database& target_;
  Connection& src_;
  Connection& dst_;
  int32_t userKey_;
  ReportFile& report_;
  bool open_ = false, relaxed_ = false;
  int64_t synchronous_ = 1, cacheSize_ = -2000, autoCheckpoint_ = 1000;
  int64_t firstNameId_ = 0, firstEntryId_ = 0, inBatch_ = 0, records_ = 0, totalRecords_ = 0;
  std::map<int16_t, int16_t> defs_;
  std::map<int64_t, int64_t> types_;
  std::unordered_map<int64_t, int64_t> refs_, compounds_;
  std::vector<std::pair<int64_t, int64_t>> mixtures_;
  std::map<int16_t, int32_t> usage_;
  std::map<std::string, int> problemCounts_;
  std::string stoppedAt_;
  int32_t added_ = 0;
  int64_t refCount_ = 0, compoundCount_ = 0;
  fs::path sourceFile_, targetFile_;
  bool targetReadOnly_ = false, linksOff_ = false;
  std::unique_ptr<store::LogCopier> copier_;
  bool bulk_ = false, attached_ = false, hasNumbers_ = true;
  int64_t chunk_ = RecordsPerChunk, batch_ = RecordsPerBatch;

 public:
  const CopyFilter* filter_ = nullptr;
};

}  // namespace zt1::exchange::database_copy
