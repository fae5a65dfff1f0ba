// The background check of a whole database file: a page of garbage in the
// middle of a file that opens and browses is found and told once through
// the command sink, a sound file is told sound, only a main database is
// checked, and a close stops a check that runs.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "engine/store/file_check.h"
#include "test_records_fixture.h"

namespace {

using zt1::session::LevelMaster;

class FileCheckTest : public RecordsFixture {
 protected:
  void SetUp() override {
    RecordsFixture::SetUp();
    ASSERT_GT(Import(NciSample), 0) << Message(mainClient);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    ASSERT_EQ(SETMESSAGEADDRESS([this](int16_t code) { told.push_back(code); }, mainClient),
              EngineOk);
  }
  void TearDown() override {
    zt1::store::SetFileCheckStepForTests({});
    RecordsFixture::TearDown();
  }

  // A copy of the database with 4 KB of garbage in the middle of the file.
  fs::path DamagedCopy() {
    const fs::path copy = Path("damaged.0zt");
    std::string bytes = ReadBytes(db);
    const size_t page = 4096, middle = bytes.size() / 2 / page * page;
    EXPECT_GT(bytes.size(), 16 * page) << "too few pages to damage one in the middle";
    std::mt19937 garbage(7);
    for (size_t i = middle; i < middle + page; ++i) bytes[i] = static_cast<char>(garbage());
    WriteBytes(copy, bytes);
    return copy;
  }

  // The window thread's turn until a signal has come or the time is up.
  void Pump(std::chrono::milliseconds atMost, bool untilSignal = true) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < atMost.count() && !(untilSignal && !told.empty()))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  std::vector<int16_t> told;
};

TEST_F(FileCheckTest, DamageIsToldOnceAndASoundFileIsToldSound) {
  const fs::path damaged = DamagedCopy();
  struct Case {
    fs::path file;
    int16_t signal;
  } cases[] = {{db, SignalFileSound}, {damaged, SignalFileDamaged}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    told.clear();
    // The damage is not where the open looks.
    ASSERT_EQ(Open(c.file, "(default)", "").level, LevelMaster);
    ASSERT_EQ(CHECKDATABASEZT(mainClient), EngineOk) << Message(mainClient);
    Pump(std::chrono::seconds(20));
    Pump(std::chrono::milliseconds(300), false);   // nothing comes a second time
    EXPECT_EQ(told, std::vector<int16_t>{c.signal});
    const std::string message = Message(mainClient);
    if (c.signal == SignalFileDamaged) {
      const std::string head = "The database file " + c.file.string() + " is damaged (";
      const std::string tail =
          "). Use Verify and Rebuild under Database Administration; make a copy first.";
      EXPECT_EQ(message.rfind(head, 0), 0u) << message;
      ASSERT_GT(message.size(), head.size() + tail.size()) << message;   // SQLite's finding
      EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, "");
    }
    EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
}

TEST_F(FileCheckTest, OnlyAMainDatabaseWithRightsIsChecked) {
  const fs::path locked = Path("locked.0zt");
  ASSERT_EQ(Create(locked, "r", "e", "m"), EngineOk);
  struct Case {
    const char* what;
    fs::path file;
    int16_t kind;
    int32_t result;
  } cases[] = {
      {"template", db, 2, ErrNotAllowed},
      {"import source", db, 3, ErrNotAllowed},
      {"export target", db, 4, ErrNotAllowed},
      {"protected", locked, 0, ErrNotAllowed},
      {"nothing open", {}, 0, ErrNoDatabase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t session = GETSECONDARYUSERID(mainClient);
    if (!c.file.empty()) Open(c.file, "(default)", "", c.kind, session);
    EXPECT_EQ(CHECKDATABASEZT(session), c.result);
    Pump(std::chrono::milliseconds(200), false);
    EXPECT_TRUE(told.empty());
    RELEASESECONDARYUSER(session, mainClient);
  }
  EXPECT_EQ(CHECKDATABASEZT(987654), ErrNoSession);
}

TEST_F(FileCheckTest, ACloseStopsARunningCheckAndNothingIsTold) {
  // The check held at its first step until it is stopped: only a stop lets
  // it go on, and then it must end there.
  std::atomic<int> steps{0};
  std::atomic<bool> stopSeen{false};
  zt1::store::SetFileCheckStepForTests([&](const std::atomic<bool>& stop) {
    ++steps;
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopSeen = true;
  });
  ASSERT_EQ(Open(db, "(default)", "").level, LevelMaster);
  ASSERT_EQ(CHECKDATABASEZT(mainClient), EngineOk);
  QElapsedTimer t;
  t.start();
  while (steps == 0 && t.elapsed() < 60000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(steps.load(), 0) << "the check did not start";
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_TRUE(stopSeen.load());
  const int afterClose = steps;
  EXPECT_EQ(afterClose, 1) << "the stopped check read on";
  Pump(std::chrono::milliseconds(300), false);
  EXPECT_EQ(steps.load(), afterClose);   // its thread has ended
  EXPECT_TRUE(told.empty());
}

}  // namespace
