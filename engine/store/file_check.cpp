#include "engine/store/file_check.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/store/sqlite.h"

namespace zt1::store {
namespace {

// SQLite's machine steps between two looks at the stop request.
constexpr int StepsBetweenLooks = 1000;
// SQLite forgets an interrupt that comes while no statement runs, so a stop
// asks again until the check has ended.
constexpr auto InterruptRepeat = std::chrono::milliseconds(5);
// The check is worth no wait: a file locked for longer is left unchecked.
constexpr int CheckBusyTimeoutMs = 100;
// The reading of the first page after the open, and what a user does right
// after it, come first: the check begins this much later.
constexpr auto StartPause = std::chrono::seconds(1);

std::mutex StepHookMutex;
FileCheckStepHook StepHook;

void RunStepHook(const std::atomic<bool>& stop) {
  FileCheckStepHook hook;
  {
    std::lock_guard lock(StepHookMutex);
    hook = StepHook;
  }
  if (hook) hook(stop);
}

void LowerOwnPriority() {
  // Linux gives every thread a nice value of its own.
  const pid_t tid = ::gettid();
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
  // The lowest level of the ordinary I/O class: the check's reads queue
  // behind everyone else's.  The idle class could starve them for so long
  // that a stop would wait on a read.
  constexpr int WhoProcess = 1, ClassBestEffort = 2, ClassShift = 13, LowestLevel = 7;
  ::syscall(SYS_ioprio_set, WhoProcess, tid, (ClassBestEffort << ClassShift) | LowestLevel);
}

// A finding of quick_check on one line, without the header that names the
// schema ("*** in database main ***").
std::string OneLine(const std::string& finding) {
  std::string out, line;
  auto take = [&] {
    if (!line.empty() && line.rfind("*** in database", 0) != 0) out += (out.empty() ? "" : "; ") + line;
    line.clear();
  };
  for (char c : finding) {
    if (c == '\n' || c == '\r')
      take();
    else
      line += c;
  }
  take();
  return out;
}

}  // namespace

struct FileCheck::State {
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  std::mutex mutex;                    // guards what follows
  std::condition_variable stopped;     // ends the pause before the check
  Connection* connection = nullptr;    // while a statement of the check may run
  Outcome outcome = Outcome::Running;
  std::string finding;
  std::thread thread;

  void run(const std::filesystem::path& file, const std::function<void()>& finished);
};

void FileCheck::State::run(const std::filesystem::path& file,
                           const std::function<void()>& finished) {
  LowerOwnPriority();
  Outcome result = Outcome::NotDone;
  std::string found;
  {
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, StartPause, [this] { return stop.load(); });
  }
  try {
    Connection c = Connection::Open(file, Connection::Mode::ReadOnly);
    c.setBusyTimeout(CheckBusyTimeoutMs);
    c.setProgress(StepsBetweenLooks, [this] {
      RunStepHook(stop);
      return !stop.load();
    });
    // Withdrawn before the connection closes, so that a stop never
    // interrupts a closed connection.
    struct Exposed {
      State& state;
      Exposed(State& s, Connection& c) : state(s) {
        std::lock_guard lock(state.mutex);
        state.connection = &c;
      }
      ~Exposed() {
        std::lock_guard lock(state.mutex);
        state.connection = nullptr;
      }
    } exposed(*this, c);
    if (!stop.load()) {
      // One finding is enough to tell; the check ends at the first.
      Statement s(c, "PRAGMA quick_check(1)");
      const std::string first = s.step() ? s.text(0) : std::string("ok");
      if (first == "ok") {
        result = Outcome::Sound;
      } else {
        result = Outcome::Damaged;
        found = OneLine(first);
      }
    }
  } catch (const Error& e) {
    // Damage that keeps SQLite from reading on: its own words come after
    // the engine's "The database file is damaged: ".
    if (e.damaged()) {
      result = Outcome::Damaged;
      const std::string what = e.what();
      const size_t colon = what.find(": ");
      found = OneLine(colon == std::string::npos ? what : what.substr(colon + 2));
    }
  } catch (...) {
  }
  const bool stopped = stop.load();
  {
    std::lock_guard lock(mutex);
    outcome = stopped ? Outcome::NotDone : result;
    finding = stopped ? std::string() : found;
  }
  ended = true;
  if (!stopped && finished) finished();
}

FileCheck::FileCheck(const std::filesystem::path& file, std::function<void()> finished)
    : state_(std::make_unique<State>()) {
  State* st = state_.get();
  st->thread = std::thread([st, file, finished = std::move(finished)] { st->run(file, finished); });
}

FileCheck::~FileCheck() {
  State& st = *state_;
  {
    std::lock_guard lock(st.mutex);
    st.stop = true;
  }
  st.stopped.notify_all();
  while (!st.ended.load()) {
    {
      std::lock_guard lock(st.mutex);
      if (st.connection) st.connection->interrupt();
    }
    std::this_thread::sleep_for(InterruptRepeat);
  }
  st.thread.join();
}

FileCheck::Outcome FileCheck::outcome() const {
  std::lock_guard lock(state_->mutex);
  return state_->outcome;
}

std::string FileCheck::finding() const {
  std::lock_guard lock(state_->mutex);
  return state_->finding;
}

void SetFileCheckStepForTests(FileCheckStepHook step) {
  std::lock_guard lock(StepHookMutex);
  StepHook = std::move(step);
}

}  // namespace zt1::store
