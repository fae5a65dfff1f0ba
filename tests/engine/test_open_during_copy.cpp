// This program's own copy of a log into its file, met by a second session
// of the same process: the second open succeeds, and once the copy is over
// the log's note tells the file as the copy left it, as the next open after
// a kill compares it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/store/database.h"
#include "engine/store/log_copier.h"
#include "engine/store/log_owner.h"
#include "engine/store/sqlite.h"

namespace {

using namespace zt1::store;
namespace fs = std::filesystem;

// Holds each write of another thread than the test's into a database file
// until the test lets it go on.
struct WriteHold {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread::id tester = std::this_thread::get_id();
  int arrived = 0, released = 0;   // writes held, and let go on
  bool done = false;

  static WriteHold* current;
  static void Hold() {
    WriteHold& h = *current;
    if (std::this_thread::get_id() == h.tester) return;
    std::unique_lock lock(h.mutex);
    const int mine = ++h.arrived;
    h.changed.notify_all();
    h.changed.wait(lock, [&] { return h.released >= mine; });
  }

  // Runs `work` on a thread of its own and `meet` on this one at each of
  // its writes into the file, the write held until `meet` is over; the
  // number of writes met.
  int meetEachWrite(const std::function<void()>& work, const std::function<void()>& meet) {
    current = this;
    SetBeforeWriteForTests(&Hold);
    std::thread worker([&] {
      try {
        work();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "The copy failed: " << e.what();
      }
      std::lock_guard lock(mutex);
      done = true;
      changed.notify_all();
    });
    int met = 0;
    for (std::unique_lock lock(mutex);;) {
      changed.wait(lock, [&] { return arrived > met || done; });
      if (arrived == met) break;
      lock.unlock();
      try {
        meet();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "At write " << met + 1 << " of the copy: " << e.what();
      }
      lock.lock();
      released = ++met;
      changed.notify_all();
    }
    worker.join();
    SetBeforeWriteForTests(nullptr);
    current = nullptr;
    return met;
  }
};
WriteHold* WriteHold::current = nullptr;

std::unique_ptr<Database> OpenWritable(const fs::path& file) {
  OpenResult result = OpenResult::Failed;
  std::string reason;
  std::unique_ptr<Database> db = Database::Open(file, false, result, reason);
  EXPECT_EQ(result, OpenResult::Ok) << reason;
  if (db) db->enableWrites();
  return db;
}

void Put(Database& db, const std::string& key, const char* value) {
  Connection& c = db.connection();
  c.exec("BEGIN IMMEDIATE");
  const std::string sql = "INSERT OR REPLACE INTO meta(key, value) VALUES (?1, " + std::string(value) + ")";
  Statement s(c, sql.c_str());
  s.bindText(1, key);
  s.run();
  c.exec("COMMIT");
}

// What the next open after a kill compares with the file: the note beside
// it says the size and time of change of the file as it is.
std::string NoteTail(const fs::path& file) {
  std::ifstream in(LogNoteName(fs::canonical(file).native()));
  std::string note;
  std::getline(in, note);
  const size_t at = note.find(" at ");
  return at == std::string::npos ? note : note.substr(at + 4);
}
std::string FileStamp(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

TEST(OpenDuringOwnCopy, TheOpenAndTheNoteOutlastEveryWriteOfTheCopy) {
  struct Case {
    const char* what;
    // The copy into the file, on a thread of its own.
    std::function<void(Database& first)> copy;
    // What another session does at each of its writes.
    std::function<void(const fs::path& file, int n)> meet;
  };
  const auto openAnother = [](const fs::path& file, int) {
    std::unique_ptr<Database> second = OpenWritable(file);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->connection().queryInt("SELECT length(value) FROM meta WHERE key = 'big'"), 400000);
    EXPECT_EQ(second->takeNotice(), "");
  };
  const auto commitInAnother = [](const fs::path& file, int n) {
    std::unique_ptr<Database> second = OpenWritable(file);
    ASSERT_TRUE(second);
    Put(*second, "met " + std::to_string(n), "1");
  };
  const auto copier = [](Database& first) {
    LogCopier copier(first.file());
    copier.committed();
    copier.waitForCopies();
  };
  // The commit's own checkpoint, as a long log has it.
  const auto checkpointAtCommit = [](Database& first) {
    first.connection().exec("PRAGMA wal_autocheckpoint = 1");
    Put(first, "last", "2");
  };
  const Case cases[] = {
      {"the copier, met by an open", copier, openAnother},
      {"the copier, met by a commit", copier, commitInAnother},
      {"a commit's checkpoint, met by an open", checkpointAtCommit, openAnother},
      {"a commit's checkpoint, met by a commit", checkpointAtCommit, commitInAnother},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path file = fs::path(dir.path().toStdString()) / "copied.0zt";
    Database::Create(file, {});
    std::unique_ptr<Database> first = OpenWritable(file);
    ASSERT_TRUE(first);
    // Pages past the file's end wait in the log: the copy's last write
    // makes the file longer.
    Put(*first, "big", "randomblob(400000)");
    WriteHold hold;
    const int met = hold.meetEachWrite([&] { c.copy(*first); }, [&, n = 0]() mutable { c.meet(file, n++); });
    EXPECT_GT(met, 1);
    EXPECT_EQ(NoteTail(file), FileStamp(file));
    const std::unique_ptr<Database> after = OpenWritable(file);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->takeNotice(), "");
    EXPECT_EQ(after->connection().queryInt("SELECT length(value) FROM meta WHERE key = 'big'"), 400000);
    for (const auto& entry : fs::directory_iterator(dir.path().toStdString()))
      EXPECT_EQ(entry.path().filename().string().find("set-aside"), std::string::npos) << entry.path();
  }
}

}  // namespace
