#include "engine/exchange/sdf_pipeline.h"

#include <algorithm>
#include <atomic>

#include "engine/draw/drawing.h"
#include "engine/exchange/sdf_import.h"

namespace zt1::exchange {
namespace sd_import {

namespace {

// The worker count set for the imports and full analyses; -1: the default.
std::atomic<int> ConfiguredWorkers{-1};

}  // namespace

void Prepare(Prepared& p, bool structures) {
  SdReader::Parse(p.raw, p.record);
  p.raw = RawSdRecord{};
  if (!structures || !p.record.malformed.empty() || p.record.atoms <= 0) return;
  try {
    p.facts = chem::AnalyseMolBlock(p.record.molblock, &draw::DepictionMolBlock);
  } catch (...) {
    p.facts = chem::StructureFacts{};
    p.facts.problem = "the structure cannot be read";
  }
}

Workers::Workers(size_t threads) {
  chem::WarmUpChemistry();
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    queue_.clear();
    trash_.clear();
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::submit(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(job);
  }
  work_.notify_one();
}

void Workers::dispose(std::shared_ptr<Job> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    trash_.push_back(std::move(job));
  }
  work_.notify_one();
}

bool Workers::wait(const Job& job, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return done_.wait_for(lock, timeout, [&] { return job.done; });
}

void Workers::run() {
  // The workers run at the caller's priority.  There is one fewer of them
  // than cores, so the writing (window) thread keeps a core of its own;
  // a lower priority would make them yield to every other program on a
  // busy machine too, and the import would wait for them.
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return stop_ || !queue_.empty() || !trash_.empty(); });
      if (stop_) return;
      // Freeing first, so that consumed jobs never pile up.
      if (!trash_.empty()) {
        job = std::move(trash_.front());
        trash_.pop_front();
        lock.unlock();
        job.reset();
        continue;
      }
      job = queue_.front();
      queue_.pop_front();
    }
    for (Prepared& p : job->items) Prepare(p, job->structures);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->done = true;
    }
    done_.notify_all();
  }
}

std::unique_ptr<Workers> StartWorkers() {
  size_t n = 0;
  if (const int set = ConfiguredWorkers.load(); set >= 0) {
    n = static_cast<size_t>(std::min(set, 64));
  } else {
    const unsigned cores = std::thread::hardware_concurrency();
    n = std::min<size_t>(cores > 1 ? cores - 1 : 1, 15);
  }
  if (n == 0) {
    chem::WarmUpChemistry();
    return nullptr;
  }
  return std::make_unique<Workers>(n);
}

}  // namespace sd_import

void SetImportWorkers(int count) { sd_import::ConfiguredWorkers.store(count < 0 ? -1 : count); }

}  // namespace zt1::exchange
