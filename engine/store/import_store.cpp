#include "engine/store/import_store.h"


#include <algorithm>

#include "engine/store/bulk_indexes.h"
#include "engine/store/database.h"
#include "engine/store/formula_counts.h"
#include "engine/store/import_batching.h"
#include "engine/store/import_rows.h"
#include "engine/store/log_copier.h"
#include "engine/store/records.h"
#include "engine/store/schema.h"
#include "engine/store/sqlite.h"

namespace zt1::store {
namespace {

// Changes committed by other connections, and this connection's own ones.
std::pair<int64_t, int64_t> ChangeMarks(Connection& c) {
  return {c.queryInt("PRAGMA data_version"), c.queryInt("SELECT total_changes()")};
}

}  // namespace

ImportWriter::ImportWriter(Database& db, int32_t userKey, bool matchesStructures)
    : db_(db), userKey_(userKey), matchesStructures_(matchesStructures),
      st_(std::make_unique<Statements>(db.connection())), known_(std::make_unique<KnownNames>()),
      numbers_(db.connection()) {}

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
    maxCacheKib_ = ImportCacheBoundKib();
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
  transactionRecords_ = static_cast<size_t>(TransactionRecords(sizing, nextCompound_, importCacheKib_));
  // Rows without a given key get the highest + 1: the batch's new rows
  // are those from here on.
  firstNameId_ = c.queryInt("SELECT COALESCE(max(name_id), 0) + 1 FROM compound_name");
  firstEntryId_ = c.queryInt("SELECT COALESCE(max(entry_id), 0) + 1 FROM property_entry");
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

}  // namespace zt1::store
