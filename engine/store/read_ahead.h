#pragma once
// Threads that read ahead for searches to come (the structure screen, the
// formula counts) give way to the reads a user is waiting on.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zt1::store {

// Lowers the calling thread's priority by ten steps; threads it starts
// inherit it. Such a thread still gets about a tenth of a busy core, so a
// search waiting for it is not starved.
inline void GiveWayAsReadAhead() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

inline std::atomic<int>& ForegroundReads() {
  static std::atomic<int> running{0};
  return running;
}

// Held while a short read runs that a user waits for and that does not wait
// for the read-ahead itself.
class ForegroundRead {
 public:
  ForegroundRead() { ForegroundReads().fetch_add(1, std::memory_order_relaxed); }
  ~ForegroundRead() { ForegroundReads().fetch_sub(1, std::memory_order_relaxed); }
  ForegroundRead(const ForegroundRead&) = delete;
  ForegroundRead& operator=(const ForegroundRead&) = delete;
};

// Called by read-ahead loops now and then: pauses while a foreground read
// runs, at most 50 ms at a time, so that the read-ahead cannot be held off
// for good.
inline void PauseForForeground(const std::atomic<bool>& stop) {
  for (int i = 0; i < 50 && ForegroundReads().load(std::memory_order_relaxed) > 0 &&
                  !stop.load(std::memory_order_relaxed);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace zt1::store
