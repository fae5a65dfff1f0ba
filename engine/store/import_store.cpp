#include "engine/store/import_store.h"

#include "engine/store/schema.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "engine/store/formula_counts.h"
#include "engine/store/database.h"
#include "engine/store/fold.h"
#include "engine/store/log_copier.h"
#include "engine/store/records.h"
#include "engine/store/schema.h"
#include "engine/store/sqlite.h"
#include "engine/text/latin1.h"

namespace zt1::store {
namespace {

constexpr const char* SdGroupName = "SD";
constexpr const char* SdGroupDescription = "Data fields of imported SD files";
constexpr size_t MaxShortName = DefinitionNameBytes - 3;   // "SD." + short name

// The import's page cache: at least MinImportCacheKib, and a share of the
// file on top (below), so that it holds the indexes whose keys come in no
// order (names, masses, structures, property values) and a batch's pages
// besides.  Every record puts a key into a random leaf of each; once they
// no longer fit, nearly every insert reads its leaf back from the system
// and the batch's log grows with them.
constexpr int64_t MinImportCacheKib = 64 * 1024;
// The bound of that cache: a quarter of the memory the system has free at
// the import's start, never more than 1 GiB.
constexpr int64_t MaxImportCacheKib = 1024 * 1024;
constexpr int64_t ShareOfFreeMemory = 4;
// Records per transaction: at least MinTransactionRecords, and more as the
// file grows (below).  Every transaction writes each index leaf it touched
// once, and in the indexes whose keys come in no order a batch touches
// nearly one leaf per record once they have many more leaves than the
// batch has records: the log a batch writes per record then grows with the
// file.
constexpr int64_t MinTransactionRecords = 8000;
// How the cache and the batches grow with the file.  Batches take one
// record for every `databaseRecordsPerRecord` compounds already there,
// within what the page cache holds of a batch's pages
// (`cacheKibPerRecord` each), up to `maxRecords`.
struct BatchSizing {
  int64_t cacheShareOfFile, databaseRecordsPerRecord, cacheKibPerRecord, maxRecords;
};
// While the file keeps those indexes, the leaves a batch writes per record
// stay about the same as the file grows.  On the benchmark's records the
// indexes are 6% of the file and a batch of a ninth of the compounds there
// writes about a sixth of it (some 6 kB per record: its rows and its share
// of the leaves it touched); a quarter of the file holds both.  At 900 000
// compounds 100 000 records in one batch write about 0.55 GB into the log
// (and as much again into the file), where batches of 28 000 wrote about
// 0.8 GB.
constexpr BatchSizing KeptIndexes{4, 9, 8, 100000};
// While the import has left them out, its rows and the indexes it keeps
// take their keys in order: the cache holds what a batch appends, and
// larger batches gain nothing for the memory they take.
constexpr BatchSizing LeftOutIndexes{8, 32, 16, 32000};
const BatchSizing& Sizing(bool indexesLeftOut) { return indexesLeftOut ? LeftOutIndexes : KeptIndexes; }
// The indexes whose keys come in no order (DeferrableIndexes) are made
// after the rows when the records still to come are at least as many as
// the compounds there, and never fewer than MinDeferredRecords (an empty
// file takes them whatever the count).  Past some hundred thousand records
// every record puts its keys into leaves of their own, each written to the
// log and again into the file; CREATE INDEX sorts the keys once, over at
// most about twice the rows the import adds.
constexpr int64_t MinDeferredRecords = 128000;
// The page cache while the indexes are made: the table is read in order
// and the index written in order, so few pages are read twice; it also
// bounds the memory of each of the sorter's threads.
constexpr int64_t IndexBuildCacheKib = 32 * 1024;

// While those indexes are left out, a login of another session that may
// write makes them again (Database::enableWrites) and holds the file for as
// long as that takes, seconds at a million records: the import's next
// batch waits for it rather than fail.
constexpr int DeferredBusyTimeoutMs = 120000;

// Without the log copier the import's own commits copy the log into the
// file, once it holds this many pages.
constexpr const char* CheckpointWithoutCopier = "PRAGMA wal_autocheckpoint = 10000";

// BEGIN IMMEDIATE, waiting for the write lock as long as the import's
// state asks.
void BeginWaiting(Connection& c, bool longWait) {
  if (!longWait) {
    c.exec("BEGIN IMMEDIATE");
    return;
  }
  c.setBusyTimeout(DeferredBusyTimeoutMs);
  try {
    c.exec("BEGIN IMMEDIATE");
  } catch (...) {
    c.setBusyTimeout(Connection::DefaultBusyTimeoutMs);
    throw;
  }
  c.setBusyTimeout(Connection::DefaultBusyTimeoutMs);
}

std::atomic<bool> DeferralAllowed{true};
std::mutex IndexMadeMutex;
std::function<void(const std::string&)> IndexMade;

// MemAvailable of /proc/meminfo in KiB; 0 when unknown.
int64_t AvailableMemoryKib() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  int64_t value = 0;
  std::string unit;
  while (in >> key >> value) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return value;
  }
  return 0;
}

// Changes committed by other connections, and this connection's own ones.
std::pair<int64_t, int64_t> ChangeMarks(Connection& c) {
  return {c.queryInt("PRAGMA data_version"), c.queryInt("SELECT total_changes()")};
}

std::vector<int32_t> Ids(Statement& s) {
  std::vector<int32_t> out;
  while (s.step()) out.push_back(static_cast<int32_t>(s.integer(0)));
  s.reset();
  return out;
}

void BindOptionalInt(Statement& s, int index, int64_t v) {
  if (v > 0)
    s.bindInt(index, v);
  else
    s.bindNull(index);
}

// A definition name piece: letters, digits, "_" and "-"; anything else
// becomes "_".
std::string NamePiece(const std::string& latin1) {
  std::string out;
  for (char ch : latin1) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    out += keep ? ch : '_';
  }
  return out;
}

// Shortens a name piece to `room` characters word by word ("_" separates
// words): the longest word loses a letter at a time, so that the words that
// tell fields apart ("..._CID", "..._O") stay.
std::string Shortened(const std::string& piece, size_t room) {
  std::vector<std::string> words{""};
  for (char c : piece) {
    if (c == '_')
      words.emplace_back();
    else
      words.back() += c;
  }
  auto length = [&] {
    size_t n = words.size() - 1;
    for (const std::string& w : words) n += w.size();
    return n;
  };
  while (length() > room) {
    auto longest = std::max_element(words.begin(), words.end(),
                                     [](const std::string& a, const std::string& b) {
                                       return a.size() < b.size();
                                     });
    if (longest->size() <= 1) break;
    longest->pop_back();
  }
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) out += (i ? "_" : "") + words[i];
  return out.substr(0, room);
}

}  // namespace

struct ImportWriter::Statements {
  explicit Statements(Connection& c)
      : compound(c,
                 "INSERT INTO compound(id, deleted, registry_no, cas_no, formula, mass_milli, "
                 "created_at, created_by, updated_at, updated_by) "
                 "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?6, ?7)"),
        name(c,
             "INSERT INTO compound_name(compound_id, position, name, name_fold) "
             "VALUES (?1, ?2, ?3, ?4)"),
        element(c, "INSERT INTO compound_element(compound_id, z, count) VALUES (?1, ?2, ?3)"),
        clearElements(c, "DELETE FROM compound_element WHERE compound_id = ?1"),
        structure(c,
                  "INSERT OR REPLACE INTO structure(compound_id, molblock, pickle, fingerprint, "
                  "extras, canonical_smiles, heavy_atoms, bonds, depiction) "
                  "VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6, ?7, ?8)"),
        formula(c, "UPDATE compound SET formula = ?2, mass_milli = ?3 WHERE id = ?1"),
        registry(c, "UPDATE compound SET registry_no = ?2 WHERE id = ?1"),
        cas(c, "UPDATE compound SET cas_no = ?2 WHERE id = ?1"),
        touch(c, "UPDATE compound SET updated_at = ?2, updated_by = ?3 WHERE id = ?1"),
        property(c,
                 "INSERT INTO property(id, deleted, compound_id, reference_id, group_id, "
                 "binary_kind, binary_value, created_at, created_by, updated_at, updated_by) "
                 "VALUES (?1, 0, ?2, ?3, ?4, 0, 0, ?5, ?6, ?5, ?6)"),
        entry(c,
              "INSERT INTO property_entry(property_id, position, definition_id, value, "
              "value_fold, num_low, num_high, date_low, date_high) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
        number(c,
               "INSERT INTO property_number(entry_id, position, definition_id, num_low, num_high) "
               "VALUES (?1, ?2, ?3, ?4, ?5)"),
        reference(c,
                  "INSERT INTO reference(id, deleted, registry_no, doc_type, created_at, "
                  "created_by, updated_at, updated_by) VALUES (?1, 0, ?2, 0, ?3, ?4, ?3, ?4)"),
        referenceTerms(c, "INSERT INTO reference_terms_fts(rowid, terms) VALUES (?1, '')"),
        byRegistry(c,
                   "SELECT id FROM compound WHERE registry_no = ?1 AND deleted = 0 "
                   "ORDER BY id LIMIT 2"),
        byCas(c, "SELECT id FROM compound WHERE cas_no = ?1 AND deleted = 0 ORDER BY id LIMIT 2"),
        byStructure(c,
                    "SELECT s.compound_id FROM structure s JOIN compound c ON c.id = s.compound_id "
                    "WHERE s.canonical_smiles = ?1 AND c.deleted = 0 ORDER BY 1 LIMIT 2"),
        live(c, "SELECT 1 FROM compound WHERE id = ?1 AND deleted = 0"),
        stored(c,
               "SELECT c.registry_no, c.cas_no, s.compound_id IS NOT NULL, s.canonical_smiles "
               "FROM compound c LEFT JOIN structure s ON s.compound_id = c.id "
               "WHERE c.id = ?1 AND c.deleted = 0"),
        storedNames(c, "SELECT name_fold, position FROM compound_name WHERE compound_id = ?1"),
        referenceByRegistry(c,
                            "SELECT min(id) FROM reference WHERE registry_no = ?1 AND deleted = 0") {}

  Statement compound, name, element, clearElements, structure, formula, registry, cas, touch,
      property, entry, number, reference, referenceTerms, byRegistry, byCas, byStructure, live,
      stored, storedNames, referenceByRegistry;
};

// The names of the compounds the import has added names to, so that a
// compound met in many records (one structure in a file of pack sizes, or
// salts of one parent) reads its stored names once rather than for every
// record.  Kept across batches while nothing but the import writes the
// file; at most MaxBytes of them, the compounds met longest ago going
// first.
struct ImportWriter::KnownNames {
  static constexpr size_t MaxBytes = 32u << 20;
  static constexpr size_t BytesPerName = 64;   // a fold's node and hash slot besides its text
  struct Compound {
    std::unordered_set<std::string> folds;
    int32_t next = 0;   // the next free position
    std::list<int32_t>::iterator use;
  };
  std::unordered_map<int32_t, Compound> compounds;
  std::list<int32_t> uses;   // the last met first
  size_t bytes = 0;
  std::pair<int64_t, int64_t> marks{-1, -1};   // the file's change marks after the import's last commit

  void clear() {
    compounds.clear();
    uses.clear();
    bytes = 0;
  }
  // The compound's names, read from the file when not kept.
  Compound& of(int32_t id, Statement& stored) {
    if (auto it = compounds.find(id); it != compounds.end()) {
      uses.splice(uses.begin(), uses, it->second.use);
      return it->second;
    }
    Compound c;
    size_t size = 0;
    stored.bindInt(1, id);
    while (stored.step()) {
      std::string fold = stored.text(0);
      c.next = std::max(c.next, static_cast<int32_t>(stored.integer(1)) + 1);
      const size_t bytesOfName = fold.size() + BytesPerName;
      if (c.folds.insert(std::move(fold)).second) size += bytesOfName;
    }
    stored.reset();
    uses.push_front(id);
    c.use = uses.begin();
    bytes += size;
    return compounds.emplace(id, std::move(c)).first->second;
  }
  bool add(Compound& c, std::string fold) {
    const size_t size = fold.size() + BytesPerName;
    if (!c.folds.insert(std::move(fold)).second) return false;
    bytes += size;
    return true;
  }
  // Drops the compounds met longest ago while the names kept are too
  // many; never the one met last.
  void trim() {
    while (bytes > MaxBytes && uses.size() > 1) {
      const auto it = compounds.find(uses.back());
      for (const std::string& f : it->second.folds) bytes -= f.size() + BytesPerName;
      compounds.erase(it);
      uses.pop_back();
    }
  }
};

ImportWriter::ImportWriter(Database& db, int32_t userKey, bool matchesStructures)
    : db_(db), userKey_(userKey), matchesStructures_(matchesStructures),
      st_(std::make_unique<Statements>(db.connection())), known_(std::make_unique<KnownNames>()) {}

ImportWriter::~ImportWriter() {
  // Statements go before the rollback, so nothing holds the transaction.
  st_.reset();
  copier_.reset();
  if (!relaxedSync_ && !open_ && deferred_.empty()) return;
  try {
    if (open_) {
      open_ = false;
      db_.connection().exec("ROLLBACK");
    }
    // A failed import leaves the indexes it dropped to the session's
    // searches, which would go without them until the next login.
    if (!deferred_.empty()) {
      deferred_.clear();
      MakeMissingIndexes(db_.connection(), IndexSorterThreads());
    }
  } catch (...) {
  }
  try {
    if (relaxedSync_) restoreSettings();
  } catch (...) {
  }
}

void ImportWriter::restoreSettings() {
  relaxedSync_ = false;
  db_.setBulkWriting(false);
  copier_.reset();
  Connection& c = db_.connection();
  // Numbers of our own, read back from the connection.
  const std::string sync = "PRAGMA synchronous = " + std::to_string(synchronous_);
  c.exec(sync.c_str());
  const std::string cache = "PRAGMA cache_size = " + std::to_string(cacheSize_);
  const std::string checkpoint = "PRAGMA wal_autocheckpoint = " + std::to_string(autoCheckpoint_);
  c.exec(cache.c_str());
  c.exec(checkpoint.c_str());
}

void ImportWriter::sizeCache(int64_t shareOfFile) {
  Connection& c = db_.connection();
  const int64_t fileKib = c.queryInt("PRAGMA page_count") * c.queryInt("PRAGMA page_size") / 1024;
  const int64_t kib = std::clamp(fileKib / shareOfFile, MinImportCacheKib, maxCacheKib_);
  // Only ever larger during an import: a cache that shrinks drops pages
  // the next batch reads again.
  if (kib <= importCacheKib_) return;
  importCacheKib_ = kib;
  const std::string cache = "PRAGMA cache_size = -" + std::to_string(kib);
  c.exec(cache.c_str());
}

void ImportWriter::nextNumbers() {
  Connection& c = db_.connection();
  nextCompound_ = c.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM compound");
  nextProperty_ = c.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM property");
  nextReference_ = c.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM reference");
}

void ImportWriter::begin() {
  Connection& c = db_.connection();
  if (!relaxedSync_) {
    // The batches of an import are not synced one by one; finish() syncs
    // them all.  A crash meanwhile loses whole batches, never half records.
    // A larger page cache spares rereading the index pages that every
    // batch touches; it grows with the file batch by batch (below), up to
    // a bound, and goes back to the connection's own size at the end.  The
    // log is copied into the file by a thread of its own after each batch;
    // when that cannot be had, by rarer checkpoints of this connection.
    synchronous_ = c.queryInt("PRAGMA synchronous");
    cacheSize_ = c.queryInt("PRAGMA cache_size");
    autoCheckpoint_ = c.queryInt("PRAGMA wal_autocheckpoint");
    c.exec("PRAGMA synchronous = NORMAL");
    const int64_t available = AvailableMemoryKib();
    maxCacheKib_ = std::clamp(available > 0 ? available / ShareOfFreeMemory : MinImportCacheKib,
                              MinImportCacheKib, MaxImportCacheKib);
    importCacheKib_ = 0;
    relaxedSync_ = true;
    // No reader of the database's own holds a snapshot during the import:
    // it would keep the log from starting again, so that the log grows by
    // every batch the reader outlasts.  The formula counts being read end
    // (they are stale after the import; the next formula search reads them
    // again); the structure screen's watcher ends a load under way and
    // reads the screen again once the import is over.
    db_.formulaCountLoad().reset();
    db_.setBulkWriting(true);
    if (!db_.readOnly()) {
      // The copier a former import left at work goes on with this one.
      copier_ = db_.takeCopier();
      if (copier_ && copier_->failed()) copier_.reset();
      try {
        if (!copier_) copier_ = std::make_shared<LogCopier>(db_.file());
      } catch (...) {
        copier_.reset();
      }
    }
    c.exec(copier_ ? "PRAGMA wal_autocheckpoint = 0" : CheckpointWithoutCopier);
  }
  if (copier_ && copier_->failed()) {
    copier_.reset();
    c.exec(CheckpointWithoutCopier);
  }
  if (copier_) copier_->beforeBegin();
  BeginWaiting(c, !deferred_.empty());
  open_ = true;
  stamp_ = NowStamp();
  usage_.clear();
  // Inside the write lock, so no other writer can take these numbers.
  nextNumbers();
  // Before the first change of the counts, which removes the kept ones.
  if (!countsStarted_) {
    countsStarted_ = true;
    counts_.start(c);
  } else {
    counts_.check(c);
  }
  // Names another writer gave a compound since the last batch are not kept.
  if (!known_->compounds.empty() && ChangeMarks(c) != known_->marks) known_->clear();
  DropBulkTriggers(c);
  ownIndexing_ = true;
  deferIndexes();
  const BatchSizing& sizing = Sizing(!deferred_.empty());
  sizeCache(sizing.cacheShareOfFile);
  transactionRecords_ = static_cast<size_t>(std::clamp(
      std::min(nextCompound_ / sizing.databaseRecordsPerRecord, importCacheKib_ / sizing.cacheKibPerRecord),
      MinTransactionRecords, sizing.maxRecords));
  // Rows without a given key get the highest + 1: the batch's new rows
  // are those from here on.
  firstNameId_ = c.queryInt("SELECT COALESCE(max(name_id), 0) + 1 FROM compound_name");
  firstEntryId_ = c.queryInt("SELECT COALESCE(max(entry_id), 0) + 1 FROM property_entry");
}

void ImportWriter::deferIndexes() {
  if (!deferred_.empty()) return;
  const int64_t compounds = nextCompound_ - 1;
  if (!DeferralAllowed) return;
  if (compounds > 0 && (recordsAhead_ < MinDeferredRecords || recordsAhead_ < compounds)) return;
  Connection& c = db_.connection();
  for (const std::string& name : DeferrableIndexes()) {
    // The matching by structure reads its index on every record.
    if (matchesStructures_ && name == StructureIndex) continue;
    // One of the engine's own names, not outside text.
    c.exec(("DROP INDEX IF EXISTS main." + name).c_str());
    deferred_.push_back(name);
  }
}

void ImportWriter::makeDeferredIndexes() {
  if (deferred_.empty()) return;
  Connection& c = db_.connection();
  const int64_t threads = c.queryInt("PRAGMA threads");
  c.exec(("PRAGMA threads = " + std::to_string(IndexSorterThreads())).c_str());
  c.exec(("PRAGMA cache_size = -" + std::to_string(IndexBuildCacheKib)).c_str());
  importCacheKib_ = IndexBuildCacheKib;
  for (const std::string& name : MissingIndexes(c)) {
    if (copier_ && copier_->failed()) {
      copier_.reset();
      c.exec(CheckpointWithoutCopier);
    }
    if (copier_) copier_->beforeBegin();
    BeginWaiting(c, true);
    open_ = true;
    // Not when a login that may write made it meanwhile.
    const bool made = MakeIndexIfMissing(c, name);
    c.exec("COMMIT");
    open_ = false;
    if (!made) continue;
    if (copier_) copier_->committed();
    std::lock_guard<std::mutex> lock(IndexMadeMutex);
    if (IndexMade) IndexMade(name);
  }
  deferred_.clear();
  c.exec(("PRAGMA threads = " + std::to_string(threads)).c_str());
}

void ImportWriter::commit() {
  if (!open_) return;
  Connection& c = db_.connection();
  AddUsage(c, usage_);
  usage_.clear();
  if (ownIndexing_) {
    IndexNewWords(c, firstNameId_, firstEntryId_);
    RestoreBulkTriggers(c);
  }
  ownIndexing_ = false;
  c.exec("COMMIT");
  open_ = false;
  counts_.committed(c);
  known_->marks = ChangeMarks(c);
  if (copier_) copier_->committed();
}

void ImportWriter::abandon() {
  st_.reset();
  copier_.reset();
  open_ = false;
  relaxedSync_ = false;
  // The next login that may write makes them.
  deferred_.clear();
}

void ImportWriter::finish() {
  commit();
  makeDeferredIndexes();
  // While the connection still makes no checkpoints of its own: the row's
  // commit would copy the whole log into the file there and then.
  if (!counts_.store(db_)) store::StoreFormulaCounts(db_);
  if (!relaxedSync_) return;
  if (copier_ && !copier_->failed()) {
    // The last batches are copied into the file on the copier's thread
    // while the session goes on, each copy syncing the log first; a flush
    // and the close wait for it, as for any copy in the background.
    copier_->committed();
    std::shared_ptr<LogCopier> copier = std::move(copier_);
    restoreSettings();
    db_.keepCopying(std::move(copier));
    return;
  }
  restoreSettings();
  // The checkpoint syncs the log first: every batch is on disk now.
  db_.connection().flush();
}

std::vector<int32_t> ImportWriter::byRegistry(int64_t registryNo) {
  st_->byRegistry.bindInt(1, registryNo);
  return Ids(st_->byRegistry);
}

std::vector<int32_t> ImportWriter::byCas(int64_t casNo) {
  st_->byCas.bindInt(1, casNo);
  return Ids(st_->byCas);
}

std::vector<int32_t> ImportWriter::byStructure(const std::string& canonicalSmiles) {
  if (canonicalSmiles.empty()) return {};
  st_->byStructure.bindText(1, canonicalSmiles);
  return Ids(st_->byStructure);
}

bool ImportWriter::liveCompound(int32_t id) {
  st_->live.bindInt(1, id);
  const bool live = st_->live.step();
  st_->live.reset();
  return live;
}

std::optional<StoredCompound> ImportWriter::stored(int32_t id) {
  Statement& s = st_->stored;
  s.bindInt(1, id);
  if (!s.step()) {
    s.reset();
    return std::nullopt;
  }
  StoredCompound c;
  c.registryNo = s.isNull(0) ? 0 : s.integer(0);
  c.casNo = s.isNull(1) ? 0 : s.integer(1);
  c.hasStructure = s.integer(2) != 0;
  c.canonicalSmiles = s.text(3);
  s.reset();
  return c;
}

int32_t ImportWriter::addCompound(const ImportCompound& c) {
  const auto id = static_cast<int32_t>(nextCompound_++);
  Statement& s = st_->compound;
  s.bindInt(1, id);
  BindOptionalInt(s, 2, c.registryNo);
  BindOptionalInt(s, 3, c.casNo);
  if (c.formula.empty())
    s.bindNull(4);
  else
    s.bindTextInPlace(4, c.formula);
  BindOptionalInt(s, 5, c.massMilli);
  s.bindTextInPlace(6, stamp_);
  BindOptionalInt(s, 7, userKey_);
  s.runAndClear();
  addNames(id, c.names, 0);
  if (c.structure) writeStructure(id, *c.structure);
  writeElements(id, c.elements);
  counts_.add(id, c.elements);
  return id;
}

void ImportWriter::writeStructure(int32_t id, const ImportStructure& s) {
  // The writer's texts are bound in place, here and below: they outlive
  // the statement's run, and copying every MOL block, pickle and name
  // once more is a good part of what a record costs the writing thread.
  Statement& st = st_->structure;
  st.bindInt(1, id).bindTextInPlace(2, s.molblock);
  if (s.pickle.empty()) st.bindNull(3); else st.bindBlobInPlace(3, s.pickle);
  if (s.fingerprint.empty()) st.bindNull(4); else st.bindBlobInPlace(4, s.fingerprint);
  if (s.canonicalSmiles.empty()) st.bindNull(5); else st.bindTextInPlace(5, s.canonicalSmiles);
  st.bindInt(6, s.heavyAtoms).bindInt(7, s.bonds);
  if (s.depiction.empty()) st.bindNull(8); else st.bindTextInPlace(8, s.depiction);
  st.runAndClear();
}

void ImportWriter::writeElements(int32_t id, const std::vector<std::pair<int16_t, int32_t>>& elements) {
  for (const auto& [z, count] : elements) {
    st_->element.bindInt(1, id).bindInt(2, z).bindInt(3, count);
    st_->element.run();
    st_->element.reset();
  }
}

void ImportWriter::addNames(int32_t id, const std::vector<std::string>& names, int32_t firstPosition) {
  Statement& s = st_->name;
  int32_t position = firstPosition;
  for (const std::string& n : names) {
    const std::string fold = FoldUtf8(n);
    s.bindInt(1, id).bindInt(2, position++).bindTextInPlace(3, n).bindTextInPlace(4, fold);
    s.runAndClear();
  }
}

bool ImportWriter::addMissingNames(int32_t id, const std::vector<std::string>& names) {
  KnownNames::Compound& known = known_->of(id, st_->storedNames);
  std::vector<std::string> added;
  for (const std::string& n : names)
    if (known_->add(known, FoldUtf8(n))) added.push_back(n);
  if (!added.empty()) {
    addNames(id, added, known.next);
    known.next += static_cast<int32_t>(added.size());
  }
  known_->trim();
  return !added.empty();
}

void ImportWriter::setRegistry(int32_t id, int64_t registryNo) {
  st_->registry.bindInt(1, id);
  BindOptionalInt(st_->registry, 2, registryNo);
  st_->registry.run();
  st_->registry.reset();
}

void ImportWriter::setCas(int32_t id, int64_t casNo) {
  st_->cas.bindInt(1, id);
  BindOptionalInt(st_->cas, 2, casNo);
  st_->cas.run();
  st_->cas.reset();
}

void ImportWriter::setStructure(int32_t id, const ImportCompound& c) {
  // A stored compound's counts change: the end of the import reads them all.
  counts_.drop();
  writeStructure(id, *c.structure);
  st_->formula.bindInt(1, id);
  if (c.formula.empty()) st_->formula.bindNull(2); else st_->formula.bindText(2, c.formula);
  BindOptionalInt(st_->formula, 3, c.massMilli);
  st_->formula.run();
  st_->formula.reset();
  st_->clearElements.bindInt(1, id);
  st_->clearElements.run();
  st_->clearElements.reset();
  writeElements(id, c.elements);
}

void ImportWriter::touch(int32_t id) {
  st_->touch.bindInt(1, id).bindText(2, stamp_);
  BindOptionalInt(st_->touch, 3, userKey_);
  st_->touch.run();
  st_->touch.reset();
}

int32_t ImportWriter::addProperty(int32_t compound, const ImportProperty& p) {
  const auto id = static_cast<int32_t>(nextProperty_++);
  Statement& s = st_->property;
  s.bindInt(1, id).bindInt(2, compound);
  BindOptionalInt(s, 3, p.reference);
  s.bindInt(4, p.group).bindTextInPlace(5, stamp_);
  BindOptionalInt(s, 6, userKey_);
  s.runAndClear();
  std::set<int16_t> used{p.group};
  int32_t position = 0;
  for (const ImportEntry& e : p.entries) {
    Statement& en = st_->entry;
    const std::string fold = FoldUtf8(e.value);
    en.bindInt(1, id).bindInt(2, position++).bindInt(3, e.definitionId);
    en.bindTextInPlace(4, e.value).bindTextInPlace(5, fold);
    if (e.number) en.bindReal(6, e.number->first).bindReal(7, e.number->second);
    else en.bindNull(6).bindNull(7);
    if (e.date) en.bindInt(8, e.date->first).bindInt(9, e.date->second);
    else en.bindNull(8).bindNull(9);
    en.runAndClear();
    const int64_t entryId = db_.connection().lastInsertId();
    int32_t k = 0;
    for (const auto& [low, high] : e.numbers) {
      st_->number.bindInt(1, entryId).bindInt(2, k++).bindInt(3, e.definitionId);
      st_->number.bindReal(4, low).bindReal(5, high);
      st_->number.run();
      st_->number.reset();
    }
    used.insert(e.definitionId);
  }
  for (int16_t d : used) ++usage_[d];
  return id;
}

int32_t ImportWriter::referenceByRegistry(int64_t registryNo) {
  st_->referenceByRegistry.bindInt(1, registryNo);
  const int32_t id = st_->referenceByRegistry.step() && !st_->referenceByRegistry.isNull(0)
                         ? static_cast<int32_t>(st_->referenceByRegistry.integer(0))
                         : 0;
  st_->referenceByRegistry.reset();
  return id;
}

int32_t ImportWriter::addReference(int64_t registryNo) {
  const auto id = static_cast<int32_t>(nextReference_++);
  Statement& s = st_->reference;
  s.bindInt(1, id);
  BindOptionalInt(s, 2, registryNo);
  s.bindText(3, stamp_);
  BindOptionalInt(s, 4, userKey_);
  s.run();
  s.reset();
  st_->referenceTerms.bindInt(1, id);
  st_->referenceTerms.run();
  st_->referenceTerms.reset();
  return id;
}

void SetIndexDeferralForTests(bool allowed) { DeferralAllowed = allowed; }

void SetIndexMadeHookForTests(std::function<void(const std::string&)> made) {
  std::lock_guard<std::mutex> lock(IndexMadeMutex);
  IndexMade = std::move(made);
}

std::optional<Definition> SdFieldGroup(Connection& c, bool lookOnly) {
  const std::vector<Definition> table = ReadDefinitions(c);
  std::set<std::string> taken;
  for (const Definition& d : table) {
    if (!d.field()) continue;
    const std::string upper = FoldUpperLatin1(d.name);
    if (d.parentId == 0 && d.dataType == TypeContainer && d.description == SdGroupDescription)
      return d;
    taken.insert(upper);
  }
  for (const Definition& d : table)
    if (d.field() && d.parentId == 0 && d.dataType == TypeContainer &&
        FoldUpperLatin1(d.name) == SdGroupName)
      return d;
  if (lookOnly) return std::nullopt;
  std::string name = SdGroupName;
  for (int k = 1; taken.count(FoldUpperLatin1(name)) && k < 10; ++k)
    name = std::string(SdGroupName) + std::to_string(k);
  if (taken.count(FoldUpperLatin1(name))) return std::nullopt;
  Definition d;
  d.dataType = TypeContainer;
  d.name = name;
  d.description = SdGroupDescription;
  return AddDefinition(c, d);
}

bool IsSdFieldGroup(const Definition& d) {
  return d.field() && d.parentId == 0 && d.dataType == TypeContainer &&
         (d.description == SdGroupDescription || FoldUpperLatin1(d.name) == SdGroupName);
}

std::optional<Definition> SdFieldDefinition(Connection& c, const Definition& group,
                                            const std::string& fieldName) {
  const std::vector<Definition> table = ReadDefinitions(c);
  for (const Definition& d : table)
    if (d.field() && d.sourceName == fieldName && d.dataType != TypeContainer && !BinaryOnlyType(d.dataType))
      return d;
  // Fields made before the source name was kept have the name's start as
  // their description.
  const std::string description = text::ToBoundary(fieldName).substr(0, DefinitionDescriptionBytes);
  for (const Definition& d : table)
    if (d.field() && d.sourceName.empty() && d.parentId == group.id && d.description == description) return d;
  return std::nullopt;
}

std::optional<Definition> AddSdFieldDefinition(Connection& c, const Definition& group,
                                               const std::string& utf8FieldName) {
  const std::string fieldName = text::ToBoundary(utf8FieldName);
  std::set<std::string> taken;
  for (const Definition& d : ReadDefinitions(c))
    if (d.field()) taken.insert(FoldUpperLatin1(d.name));
  const std::string prefix = group.name + ".";
  const size_t room = std::min(MaxShortName, DefinitionNameBytes - std::min(prefix.size(), DefinitionNameBytes));
  if (room < 4) return std::nullopt;
  std::string piece = NamePiece(fieldName);
  if (piece.empty()) piece = "FIELD";
  std::string name = prefix + Shortened(piece, room);
  for (int k = 2; taken.count(FoldUpperLatin1(name)); ++k) {
    if (k > 999) return std::nullopt;
    const std::string tail = "~" + std::to_string(k);
    name = prefix + Shortened(piece, room - tail.size()) + tail;
  }
  Definition d;
  d.dataType = TypeTextValue;
  d.parentId = group.id;
  d.name = name;
  d.description = fieldName.substr(0, DefinitionDescriptionBytes);
  d.sourceName = utf8FieldName;
  return AddDefinition(c, d);
}

}  // namespace zt1::store
