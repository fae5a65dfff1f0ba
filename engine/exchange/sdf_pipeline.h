// The reading side of the SD import and analysis: records read from a
// source, parsed and their structures read on worker threads, handed on
// in file order to the thread that writes or counts them.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/chem/mol_chem.h"
#include "engine/exchange/sdf_reader.h"
#include "engine/session/long_call.h"

namespace zt1::exchange::sd_import {

constexpr size_t BatchRecords = 128;
constexpr size_t BatchBytes = 2 * 1024 * 1024;
// Batches read and prepared ahead of the writing thread, per worker.  The
// writer stops for a while at every commit; with a few batches per worker
// the workers go on meanwhile, and the writer finds its next records
// prepared instead of waiting for them after each commit.  On many cores
// the bound keeps the records ahead to some thousands (some tens of MB).
constexpr size_t InFlightPerWorker = 6;
constexpr size_t MaxInFlight = 48;

struct Prepared {
  RawSdRecord raw;
  SdRecord record;
  chem::StructureFacts facts;
  int32_t percent = 0;   // the share of the file read with the record
};

struct Job {
  std::vector<Prepared> items;
  bool structures = false;   // read the structures too, not only the records
  bool done = false;
};

// Parses a record from its lines and, when asked, reads its structure:
// the work that needs no database, done on the workers.
void Prepare(Prepared& p, bool structures);

// Prepares record batches on worker threads.
class Workers {
 public:
  explicit Workers(size_t threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  size_t size() const { return threads_.size(); }

  void submit(const std::shared_ptr<Job>& job);

  // Hands a consumed job over to be freed here: its records were made on
  // the workers, and freeing them on the writing thread costs it a lock
  // on the worker's heap for every block.
  void dispose(std::shared_ptr<Job> job);

  // True when the job is done; waits at most `timeout`.
  bool wait(const Job& job, std::chrono::milliseconds timeout);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<std::shared_ptr<Job>> queue_, trash_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
};

// Workers for the imports and full analyses: one per core but the calling
// thread's, or as set; none means the calling thread prepares the records.
std::unique_ptr<Workers> StartWorkers();

enum class Flow { Done, Stopped, Gone, Failed };

// Reads records, prepares them (on the workers when there are any, else
// here; with their structures when `structures`) and hands them to
// `consume` in file order on this thread.  With workers, the records are
// read on a thread of its own too.  While it waits it gives the window its
// turn through `turn` (false: stop).  `consume` returns false to stop.
// `limitRecords` and `limitBytes` (0 = none) stop the reading early.  A
// read error ends the reading: the records read before it are consumed,
// then the flow is Failed.
template <class Reader, class Consume, class Turn>
Flow Pipeline(Reader& reader, session::LongCall& call, Workers* workers, bool structures,
              size_t limitRecords, uint64_t limitBytes, Consume&& consume, Turn&& turn) {
  const size_t maxInFlight = workers ? std::min(workers->size() * InFlightPerWorker + 2, MaxInFlight) : 1;
  size_t readRecords = 0;
  auto limited = [&] {
    return (limitRecords && readRecords >= limitRecords) ||
           (limitBytes && reader.bytesRead() >= limitBytes);
  };
  // The next batch of records; eof at the end, the limit or a read error.
  auto readJob = [&](bool& eof) {
    auto job = std::make_shared<Job>();
    job->structures = structures;
    size_t bytes = 0;
    while (job->items.size() < BatchRecords && bytes < BatchBytes && !limited()) {
      Prepared p;
      if (!reader.nextRaw(p.raw)) {
        eof = true;
        break;
      }
      p.percent = reader.percent();
      bytes += p.raw.lines.size() + 256;
      ++readRecords;
      job->items.push_back(std::move(p));
    }
    if (limited() || !reader.error().empty()) eof = true;
    return job;
  };
  auto ended = [&] { return call.sessionGone() ? Flow::Gone : Flow::Stopped; };

  if (!workers) {
    for (bool eof = false; !eof;) {
      const std::shared_ptr<Job> job = readJob(eof);
      for (Prepared& p : job->items) {
        Prepare(p, structures);
        if (!consume(p)) return ended();
      }
    }
    return reader.error().empty() ? Flow::Done : Flow::Failed;
  }

  // The reading thread keeps up to maxInFlight batches ahead, each handed
  // to the workers as soon as it is read.  It is stopped and waited for on
  // every way out, exceptions included; an exception of its own is thrown
  // here once the batches read before it are consumed.
  struct Reading {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> inFlight;
    bool eof = false, stop = false;
    std::exception_ptr failure;
    std::thread thread;
    void end() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      changed.notify_all();
      if (thread.joinable()) thread.join();
    }
    ~Reading() { end(); }
  } r;
  r.thread = std::thread([&] {
    for (bool end = false; !end;) {
      {
        std::unique_lock<std::mutex> lock(r.mutex);
        r.changed.wait(lock, [&] { return r.stop || r.inFlight.size() < maxInFlight; });
        if (r.stop) return;
      }
      std::shared_ptr<Job> job;
      std::exception_ptr failure;
      try {
        job = readJob(end);
      } catch (...) {
        failure = std::current_exception();
        end = true;
      }
      if (job && !job->items.empty()) workers->submit(job);
      {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (job && !job->items.empty()) r.inFlight.push_back(std::move(job));
        r.failure = failure;
        r.eof = end;
      }
      r.changed.notify_all();
    }
  });
  for (;;) {
    std::shared_ptr<Job> front;
    {
      std::unique_lock<std::mutex> lock(r.mutex);
      if (r.inFlight.empty() && !r.eof)
        r.changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return r.eof || !r.inFlight.empty(); });
      if (!r.inFlight.empty()) {
        front = r.inFlight.front();
      } else if (r.eof) {
        lock.unlock();
        r.end();
        if (r.failure) std::rethrow_exception(r.failure);
        return reader.error().empty() ? Flow::Done : Flow::Failed;
      }
    }
    if (!front) {
      if (!turn()) return ended();
      continue;
    }
    while (!workers->wait(*front, std::chrono::milliseconds(20)))
      if (!turn()) return ended();
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      r.inFlight.pop_front();
    }
    r.changed.notify_all();
    for (Prepared& p : front->items)
      if (!consume(p)) return ended();
    workers->dispose(std::move(front));
  }
}

}  // namespace zt1::exchange::sd_import
