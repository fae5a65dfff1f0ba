// Writing imported records: compounds with names, numbers, formula,
// element counts and structure; properties with their entries and index
// values; references named by registry number; the look-ups that match a
// record to stored compounds.  The batch policy is in import_batching.h,
// the rows in import_rows.cpp, the deferred indexes in import_indexes.cpp.
//
// New records get the numbers after the highest in use, consecutively.  The
// writer batches whole records into one transaction at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/store/definition_table.h"
#include "engine/store/formula_counts.h"
#include "engine/store/schema.h"

namespace zt1::store {

class Database;
class LogCopier;

struct ImportStructure {
  std::string molblock, pickle, fingerprint, canonicalSmiles;
  // A MOL block with 2D coordinates to draw from when the molblock is 3D;
  // empty otherwise.
  std::string depiction;
  int32_t heavyAtoms = 0, bonds = 0;
};

struct ImportCompound {
  std::vector<std::string> names;     // UTF-8, first name first, no duplicates
  int64_t registryNo = 0, casNo = 0;  // 0 = none
  std::string formula;                // plain Hill formula, may be empty
  std::vector<std::pair<int16_t, int32_t>> elements;   // (z, count)
  int32_t massMilli = 0;
  std::optional<ImportStructure> structure;
};

struct ImportEntry {
  int16_t definitionId = 0;
  std::string value;                  // UTF-8
  std::optional<std::pair<double, double>> number;
  std::vector<std::pair<double, double>> numbers;   // a value list's items
  std::optional<std::pair<int64_t, int64_t>> date;
};

struct ImportProperty {
  int16_t group = 0;
  int32_t reference = 0;
  std::vector<ImportEntry> entries;
};

// What matching and adding data need of a stored compound.
struct StoredCompound {
  int64_t registryNo = 0, casNo = 0;
  bool hasStructure = false;
  std::string canonicalSmiles;
};

class ImportWriter {
 public:
  // matchesStructures: the import looks compounds up by structure
  // (byStructure), so the index of the SMILES stays while it writes.
  ImportWriter(Database& db, int32_t userKey, bool matchesStructures = true);
  ~ImportWriter();   // rolls back what is not committed
  ImportWriter(const ImportWriter&) = delete;
  ImportWriter& operator=(const ImportWriter&) = delete;

  void begin();
  void commit();
  // Commits the last batch and keeps the formula counts.  The batches are
  // safe from a kill once committed; their copy into the file, which syncs
  // them against a power loss too, is left to the log copier's thread that
  // the database keeps (a flush and the close wait for it).
  void finish();
  // Forgets the database without touching it (it has been closed under the
  // writer); the uncommitted records are lost.
  void abandon();
  bool inTransaction() const { return open_; }
  // The records the source holds after those written so far, as far as
  // the caller knows (-1: not known); read by the next begin().
  void setRecordsAhead(int64_t records) { recordsAhead_ = records; }
  // Whole records a transaction of the import takes before it commits.
  size_t transactionRecords() const { return transactionRecords_; }

  // Live compounds (at most two, lowest first) by each matching key.
  std::vector<int32_t> byRegistry(int64_t registryNo);
  std::vector<int32_t> byCas(int64_t casNo);
  std::vector<int32_t> byStructure(const std::string& canonicalSmiles);
  bool liveCompound(int32_t id);
  std::optional<StoredCompound> stored(int32_t id);

  int32_t addCompound(const ImportCompound& c);
  // Adds the names the compound does not have yet (folded alike, nor one
  // given before) after its others; whether it added any.  The compound's
  // names are read once and kept while nothing else writes the file, so
  // that a compound met in many records costs no more each time.
  bool addMissingNames(int32_t id, const std::vector<std::string>& names);
  void setRegistry(int32_t id, int64_t registryNo);
  void setCas(int32_t id, int64_t casNo);
  // The compound's structure with the formula, counts and mass from it.
  void setStructure(int32_t id, const ImportCompound& c);
  void touch(int32_t id);

  int32_t addProperty(int32_t compound, const ImportProperty& p);

  // A live reference by registry number, 0 when none; a new reference that
  // holds only the registry number.
  int32_t referenceByRegistry(int64_t registryNo);
  int32_t addReference(int64_t registryNo);

 private:
  struct Statements;
  struct KnownNames;
  void addNames(int32_t id, const std::vector<std::string>& names, int32_t firstPosition);
  void nextNumbers();
  // Sets the page cache for the next batch to that share of the file.
  void sizeCache(int64_t shareOfFile);
  // Drops the deferrable indexes when the records still to come are many
  // against the compounds there; inside the transaction.
  void deferIndexes();
  // Makes the dropped indexes again, each in a transaction of its own.
  void makeDeferredIndexes();
  void writeStructure(int32_t id, const ImportStructure& s);
  void writeElements(int32_t id, const std::vector<std::pair<int16_t, int32_t>>& elements);
  Database& db_;
  int32_t userKey_ = 0;
  bool open_ = false;
  std::string stamp_;
  int64_t nextCompound_ = 1, nextProperty_ = 1, nextReference_ = 1;
  std::map<int16_t, int32_t> usage_;
  bool ownIndexing_ = false;
  int64_t firstNameId_ = 0, firstEntryId_ = 0;
  bool relaxedSync_ = false;
  bool matchesStructures_ = true;
  int64_t recordsAhead_ = -1;
  std::vector<std::string> deferred_;   // the indexes dropped until finish()
  int64_t cacheSize_ = -2000, autoCheckpoint_ = 1000, synchronous_ = 1;   // the connection's own settings
  size_t transactionRecords_ = 0;
  int64_t maxCacheKib_ = 0, importCacheKib_ = 0;   // the import's page cache: its bound, its size now
  void restoreSettings();
  std::shared_ptr<LogCopier> copier_;
  // The kept formula counts with the new compounds' after them.
  FormulaCountAppend counts_;
  bool countsStarted_ = false;
  std::unique_ptr<Statements> st_;
  std::unique_ptr<KnownNames> known_;
  // A record whose number would pass what the file allows stops the
  // import; the batch under way is not written.
  NumberBound numbers_;
};

// Test hooks: with `allowed` false imports keep every index while they
// write (true: as the rule decides); `made` is called with an index's name
// after an import made it again, before the next one begins (empty removes
// it).
void SetIndexDeferralForTests(bool allowed);
void SetIndexMadeHookForTests(std::function<void(const std::string&)> made);

}  // namespace zt1::store
