// The log of a database file copied into the file (checkpoints) on a
// thread of its own while one connection writes batch after batch.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/store/log_owner.h"
#include "engine/store/sqlite.h"

namespace zt1::store {

// Copies the committed batches from the log into the database file
// (checkpoints) on a thread of its own, with a connection of its own, so
// that the writing thread goes on with the next batch meanwhile.  Each copy
// syncs the log first, as the connection's own checkpoints do.  The log
// starts again from its beginning only in a transaction that begins after
// a copy of everything in it, so once it is longer than a bound the writer
// waits for the copy under way before it begins.  What a copy cannot take
// because a reader still uses it is left to the next one or to the end of
// the import; after a failed copy the writer's connection checkpoints on
// its own again.
class LogCopier {
 public:
  explicit LogCopier(const std::filesystem::path& file)
      : connection_(Connection::Open(file, Connection::Mode::ReadWrite)) {
    connection_.exec("PRAGMA synchronous = NORMAL");
    // Closing is the database's own business: this connection never
    // checkpoints on its way out, even when it is the last one.
    connection_.keepWalOnClose(true);
    thread_ = std::thread([this] { run(); });
  }
  ~LogCopier() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  LogCopier(const LogCopier&) = delete;
  LogCopier& operator=(const LogCopier&) = delete;

  // Before a transaction: waits for the copy under way when the log is
  // long (the log can start again only in a transaction that begins when
  // everything in it has been copied).
  void beforeBegin() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (logPages_ < std::max(MaxLogPages, BatchesInLog * batchPages_)) return;
    idle_.wait(lock, [&] { return stop_ || copied_ == requested_; });
  }
  // Waits for every copy asked so far.
  void waitForCopies() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return stop_ || copied_ == requested_; });
  }
  // A copy failed: the connection's own checkpoints take over.
  bool failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }
  // A batch has been committed.
  void committed() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++requested_;
    }
    wake_.notify_all();
  }

 private:
  // About 100 MB of pages of 4 kB, or a few of the largest batches seen
  // when those are larger, so that the writer seldom waits: a batch then
  // goes on while the one before is copied.  A bound of one batch would
  // have the writer wait for every copy, the copier for every batch.  The
  // writer begins its next batch as soon as it has committed one, while
  // that one is being copied, so the log starts again only when the writer
  // waits at the bound: one whole copy per BatchesInLog batches; six of
  // them wait less than three for a longer log (bench/README.md, "The log
  // copier").  The search for a page in the log reads only the part not
  // yet copied, so its length costs the writer's reads nothing.
  static constexpr int64_t MaxLogPages = 25000;
  static constexpr int64_t BatchesInLog = 6;

  void run() {
    uint64_t last = 0;
    for (;;) {
      uint64_t now = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || requested_ != copied_; });
        if (stop_) return;
        now = requested_;
      }
      int64_t pages = 0;
      bool failed = false;
      try {
        const LogCopyGuard copying(connection_.sqliteName());
        Statement copy(connection_, "PRAGMA wal_checkpoint(PASSIVE)");
        if (copy.step()) pages = copy.integer(1);
      } catch (...) {
        failed = true;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = failed_ || failed;
        copied_ = now;
        // The log grew by the batches committed since the last copy (one,
        // mostly); it starts again from nothing after a full copy.
        const auto batches = static_cast<int64_t>(std::max<uint64_t>(now - last, 1));
        if (pages > logPages_) batchPages_ = std::max(batchPages_, (pages - logPages_) / batches);
        last = now;
        logPages_ = pages;
      }
      idle_.notify_all();
    }
  }

  Connection connection_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  uint64_t requested_ = 0, copied_ = 0;
  int64_t logPages_ = 0;   // the log's length at the last copy
  int64_t batchPages_ = 0;   // the most a batch added to it
  bool stop_ = false, failed_ = false;
  std::thread thread_;
};

}  // namespace zt1::store
