// The indexes an import drops while it writes many records, and makes
// again after its rows.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "engine/store/bulk_indexes.h"
#include "engine/store/database.h"
#include "engine/store/import_batching.h"
#include "engine/store/import_store.h"
#include "engine/store/log_copier.h"
#include "engine/store/schema.h"
#include "engine/store/sqlite.h"

namespace zt1::store {
namespace {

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

std::atomic<bool> DeferralAllowed{true};
std::mutex IndexMadeMutex;
std::function<void(const std::string&)> IndexMade;

}  // namespace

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

void SetIndexDeferralForTests(bool allowed) { DeferralAllowed = allowed; }

void SetIndexMadeHookForTests(std::function<void(const std::string&)> made) {
  std::lock_guard<std::mutex> lock(IndexMadeMutex);
  IndexMade = std::move(made);
}

}  // namespace zt1::store
