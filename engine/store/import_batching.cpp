/*
 * Works out how large an import's transactions and page cache may be, and takes the write lock for
 * a batch. Sizes come from plain arithmetic on the compound number, the cache and the system's
 * free memory, clamped to the bounds in the header.
 */
#include "engine/store/import_batching.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace zt1::store {
namespace {

// MemAvailable of /proc/meminfo in KiB; 0 when unknown.
int64_t AvailableMemoryKib() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  int64_t value = 0;
  std::string unit;
  while (in >> key >> value) {
    // Takes the rest of the line, unit included, so that the next read starts at a key.
    std::getline(in, unit);
    if (key == "MemAvailable:") return value;
  }
  return 0;
}

}  // namespace

// With KeptIndexes, compound 900000 and a 65536 KiB cache: min(100000, 8192) gives 8192 records; a
// 1 GiB cache allows the full 100000.
int64_t TransactionRecords(const BatchSizing& sizing, int64_t nextCompound, int64_t cacheKib) {
  return std::clamp(std::min(nextCompound / sizing.databaseRecordsPerRecord, cacheKib / sizing.cacheKibPerRecord),
                    MinTransactionRecords, sizing.maxRecords);
}

int64_t ImportCacheBoundKib() {
  const int64_t available = AvailableMemoryKib();
  return std::clamp(available > 0 ? available / ShareOfFreeMemory : MinImportCacheKib,
                    MinImportCacheKib, MaxImportCacheKib);
}

void BeginWaiting(Connection& c, bool longWait) {
  if (!longWait) {
    c.exec("BEGIN IMMEDIATE");
    return;
  }
  c.setBusyTimeout(DeferredBusyTimeoutMs);
  try {
    c.exec("BEGIN IMMEDIATE");
  } catch (...) {
    // Restored before the rethrow too, or later statements on this connection would keep the long
    // wait.
    c.setBusyTimeout(Connection::DefaultBusyTimeoutMs);
    throw;
  }
  c.setBusyTimeout(Connection::DefaultBusyTimeoutMs);
}

}  // namespace zt1::store
