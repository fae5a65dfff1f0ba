// The import's batch and cache policy: how many records a transaction
// takes and how large the page cache is as the file grows, and how a batch
// waits for the write lock.  Measured figures behind the numbers are in
// bench/README.md.
#pragma once

#include <cstdint>

#include "engine/store/sqlite.h"

namespace zt1::store {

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
// stay about the same as the file grows; a quarter of the file holds the
// indexes and a batch of a ninth of the compounds there (bench/README.md,
// "Import batches").
constexpr BatchSizing KeptIndexes{4, 9, 8, 100000};
// While the import has left them out, its rows and the indexes it keeps
// take their keys in order: the cache holds what a batch appends, and
// larger batches gain nothing for the memory they take.
constexpr BatchSizing LeftOutIndexes{8, 32, 16, 32000};
inline const BatchSizing& Sizing(bool indexesLeftOut) { return indexesLeftOut ? LeftOutIndexes : KeptIndexes; }
// Whole records a transaction takes when the next compound number is
// `nextCompound` and the page cache is `cacheKib`.
int64_t TransactionRecords(const BatchSizing& sizing, int64_t nextCompound, int64_t cacheKib);
// The bound of the import's page cache for the memory free now.
int64_t ImportCacheBoundKib();

// While those indexes are left out, a login of another session that may
// write makes them again (Database::enableWrites) and holds the file for as
// long as that takes, seconds at a million records: the import's next
// batch waits for it rather than fail.
constexpr int DeferredBusyTimeoutMs = 120000;

// Without the log copier the import's own commits (and a database copy's)
// copy the log into the file, once it holds this many pages.
constexpr const char* CheckpointWithoutCopier = "PRAGMA wal_autocheckpoint = 10000";

// BEGIN IMMEDIATE, waiting for the write lock as long as the import's
// state asks.
void BeginWaiting(Connection& c, bool longWait);

}  // namespace zt1::store
