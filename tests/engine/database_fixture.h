// Shared set-up of the database file tests: a connected client, a scratch
// folder, a login clock the test moves and a plain SQLite look into the files.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/session/access.h"
#include "engine/session/registry.h"
#include "engine/store/sqlite.h"

namespace fs = std::filesystem;

// A direct SQLite connection of the test, independent of the engine's.
class RawDb {
 public:
  // Neither mode creates a missing file, so a wrong path shows up as a test failure instead of
  // leaving a new empty database behind.
  explicit RawDb(const fs::path& file, bool write = false) {
    const int flags = write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK)
      ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db_);
    // A statement that meets a lock of another connection, such as the engine's on the same file,
    // retries for about two seconds before it fails as busy.
    sqlite3_busy_timeout(db_, 2000);
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  // A copy would close the same handle a second time.
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Takes several statements separated by semicolons. Without a BEGIN in the text each one commits
  // by itself, so those ahead of a failing one stay in force.
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error ? error : "?");
      sqlite3_free(error);
    }
  }
  // First column of the first row. No row at all counts as a failure and gives -1, while a NULL
  // reads as 0.
  int64_t integer(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    int64_t v = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    else
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return v;
  }
  // First column of each row as raw bytes, so zero bytes inside a value survive; a number arrives
  // as its text, and NULL as an empty string.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      // The pointer is asked for before the length, because fetching it may convert the value and
      // the length must be that of the converted form. Both hold only until the next step, hence
      // the copy.
      const void* p = sqlite3_column_blob(st, 0);
      const int n = sqlite3_column_bytes(st, 0);
      out.emplace_back(p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : "");
    }
    sqlite3_finalize(st);
    return out;
  }
  // The handle stays owned by this object; callers must not close it.
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A file that cannot be opened gives the same empty string as an empty file.
inline std::string ReadBytes(const fs::path& file) {
  std::string bytes;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

inline void WriteBytes(const fs::path& file, const std::string& bytes) {
  FILE* f = std::fopen(file.c_str(), "wb");
  // A fatal assertion leaves only this function; the calling test runs on.
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

struct Opened {
  int32_t level = -100;
  std::string copyright, info, message;
  std::string notice;   // GETOPENNOTICE's
  int32_t databaseId = 0, attributes = 0;
};

class DatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    zt1::session::ResetForTests();
    // The lambda reads `clock` through `this` at each call, so a test moves the engine's login
    // time just by changing the member.
    zt1::session::SetLoginClockForTests([this] { return clock; });
    ASSERT_TRUE(scratch.isValid());
    mainClient = Connect();
  }
  void TearDown() override {
    // The lambda from SetUp points into this fixture, so it has to go before the fixture is
    // destroyed.
    zt1::session::SetLoginClockForTests({});
    // Takes back a limit the test may have set, so that it does not reach the next test.
    zt1::store::SetPageLimitForTests(0);
    zt1::session::ResetForTests();
  }

  static int32_t Connect() {
    int32_t version = 0, client = 0;
    EXPECT_EQ(CONNECTCLIENT(100, version, 0, client), EngineOk);
    EXPECT_GT(client, 0);
    return client;
  }

  fs::path Path(const std::string& name) const {
    return fs::path(scratch.path().toStdString()) / name;
  }

  int32_t Create(const fs::path& file, const std::string& read = "", const std::string& edit = "",
                 const std::string& master = "", const std::string& copyright = "",
                 const std::string& info = "", int32_t session = 0) {
    return CREATEDATABASEZT(file, copyright, info, read, edit, master, 0,
                            session ? session : mainClient);
  }

  // The level field takes the call's result as it is. Message and notice are fetched from the same
  // session right after, so they belong to this open.
  Opened Open(const fs::path& file, const std::string& login, const std::string& password,
              int16_t kind = 0, int32_t session = 0) {
    Opened o;
    const int32_t s = session ? session : mainClient;
    o.level = OPENDATABASEZT(file, o.copyright, o.info, login, password, kind, o.databaseId,
                             o.attributes, s);
    o.message = Message(s);
    GETOPENNOTICE(o.notice, s);
    return o;
  }

  static std::string Message(int32_t session) {
    std::string m;
    GETENGINEMESSAGE(m, session);
    return m;
  }

  // The return code comes first, so one comparison covers it and the three counts; a count the
  // call leaves alone stays -1.
  static std::vector<int32_t> Counts(int32_t session) {
    int32_t c = -1, p = -1, r = -1;
    const int32_t rc = GETDATABASECOUNTS(c, p, r, session);
    return {rc, c, p, r};
  }

  // Names of the files in the scratch folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(scratch.path().toStdString()))
      names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Deletes the folder with its contents when the fixture is destroyed, which is after TearDown.
  QTemporaryDir scratch;
  int32_t mainClient = 0;
  // The login clock; only the test moves it.
  std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
};
