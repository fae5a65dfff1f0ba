// SQLite's quick check of a whole database file on a thread of its own, with
// a read-only connection of its own and at low priority, while the file is
// in use.  It reads every page (seconds for a file of gigabytes), so it never
// runs on the window thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zt1::store {

class FileCheck {
 public:
  enum class Outcome { Running, Sound, Damaged, NotDone };

  // Starts the check of `file`.  `finished` runs on the check's thread once
  // the check has ended by itself; a stopped check calls nothing.
  FileCheck(const std::filesystem::path& file, std::function<void()> finished);
  // Stops the check where it stands and waits for its thread, which takes
  // at most a few pages more, never the rest of the file.
  ~FileCheck();
  FileCheck(const FileCheck&) = delete;
  FileCheck& operator=(const FileCheck&) = delete;

  // NotDone: the file could not be read to the end for another reason than
  // damage (it could not be opened, a lock, a stop).
  Outcome outcome() const;
  // SQLite's first finding when Damaged, one line.
  std::string finding() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Test hook: runs on the check's thread between steps of the check, given
// the check's stop request, so that a test can hold a check while it runs
// until it is stopped; empty removes it.
using FileCheckStepHook = std::function<void(const std::atomic<bool>& stop)>;
void SetFileCheckStepForTests(FileCheckStepHook step);

}  // namespace zt1::store
