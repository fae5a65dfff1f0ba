// The long-call protocol: the queued start, the progress and pump cadence on
// a test clock, cancel with a partial result and " (stopped)", and ErrBusy
// for nested long calls and writing calls.
#include <QCoreApplication>

#include "engine/session/long_call.h"
#include "test_records_fixture.h"

namespace {

using namespace zt1::session;
using Clock = LongCallClock;

// A clock that moves on by `step` every time it is read.
class SteppingClock {
 public:
  explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {
    SetLongCallClockForTests([this] { return now_ += step_; });
  }
  ~SteppingClock() { SetLongCallClockForTests({}); }
  void setStep(std::chrono::milliseconds s) { step_ = s; }

 private:
  Clock::time_point now_{};
  std::chrono::milliseconds step_;
};

// The small file's first record under n titles "Ethanol 0", "Ethanol 1", ...
std::string ManyEthanols(int n) {
  const size_t body = SmallSdf.find('\n');
  const std::string record = SmallSdf.substr(body, SmallSdf.find("$$$$") - body + 5);
  std::string sdf;
  for (int i = 0; i < n; ++i) sdf += "Ethanol " + std::to_string(i) + record;
  return sdf;
}

// The count of an import's status "<n> records"; 0 before its first record.
int32_t RecordsShown(const std::string& status) {
  return status.find(" records") == std::string::npos ? 0 : std::atoi(status.c_str());
}

class LongCalls : public RecordsFixture {
 protected:
  std::string Status(int32_t* percent = nullptr) {
    std::string text;
    int32_t p = 0;
    EXPECT_EQ(GETSEARCHINGSTATUS(text, p, mainClient), EngineOk);
    if (percent) *percent = p;
    return text;
  }
};

TEST_F(LongCalls, JobStartIsQueuedOnceForTheTarget) {
  int starts = 0;
  ProgressTarget t;
  t.jobStart = [&] { ++starts; };
  ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
  EXPECT_EQ(starts, 0) << "queued, not called";
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(starts, 1);
}

TEST_F(LongCalls, ProgressAndPumpFollowTheirIntervals) {
  SteppingClock clock(std::chrono::milliseconds(10));
  int progress = 0, pump = 0;
  ProgressTarget t;
  t.progress = [&] { ++progress; };
  t.pump = [&] { ++pump; };
  ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
  {
    LongCall call(mainClient);
    ASSERT_EQ(call.begun(), EngineOk);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(call.tick());   // 1 s on the test clock
  }
  EXPECT_EQ(progress, 10) << "every 100 ms";
  EXPECT_EQ(pump, 20) << "every 50 ms";

  // Without a target nothing is called, however long the call runs.
  ASSERT_EQ(CANCELSEARCHADDRESS({}, mainClient), EngineOk);
  progress = pump = 0;
  {
    LongCall call(mainClient);
    for (int i = 0; i < 100; ++i) call.tick();
  }
  EXPECT_EQ(progress + pump, 0);
}

TEST_F(LongCalls, CancelStopsTheCallWhichEndsStopped) {
  SteppingClock clock(std::chrono::milliseconds(110));
  std::string seen;
  ProgressTarget t;
  t.progress = [&] { seen = Status(); };
  t.pump = [&] { CANCELSEARCH(mainClient); };
  ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
  {
    LongCall call(mainClient);
    call.setStatus("12", 40);
    EXPECT_FALSE(call.tick()) << "the pump's Stop ends the next step";
    EXPECT_EQ(seen, "12") << "the status is readable inside progress()";
  }
  int32_t percent = 0;
  EXPECT_EQ(Status(&percent), "12 (stopped)");
  EXPECT_EQ(percent, 40);
  {
    LongCall next(mainClient);
    ASSERT_EQ(CANCELSEARCHADDRESS({}, mainClient), EngineOk);
    EXPECT_FALSE(next.cancelRequested()) << "the request ended with its call";
  }

  // A long status is cut, and the suffix still fits.
  {
    LongCall call(mainClient);
    call.setStatus(std::string(150, 'x'));
    EXPECT_EQ(Status().size(), 100u);
    CANCELSEARCH(mainClient);
  }
  EXPECT_EQ(Status(), std::string(90, 'x') + " (stopped)");
}

TEST_F(LongCalls, StaleStopsNeverStopALaterJob) {
  CANCELSEARCH(mainClient);
  ProgressTarget t;
  t.jobStart = [] {};
  ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
  {
    LongCall call(mainClient);
    EXPECT_FALSE(call.cancelRequested()) << "a new target cleared the old Stop";
    CANCELSEARCH(mainClient);
    // The progress window activated again during the call: the Stop stays.
    ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
    EXPECT_TRUE(call.cancelRequested());
  }
  LongCall later(mainClient);
  EXPECT_FALSE(later.cancelRequested());
}

TEST_F(LongCalls, NestedLongCallsAndWritesAreBusy) {
  ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf)), 7);
  const int32_t other = GETSECONDARYUSERID(mainClient);
  int32_t version = 0, stranger = 0;
  ASSERT_EQ(CONNECTCLIENT(100, version, 0, stranger), EngineOk);
  LongCall call(mainClient);
  ASSERT_EQ(call.begun(), EngineOk);

  LongCall second(mainClient);
  EXPECT_EQ(second.begun(), ErrBusy);
  LongCall sameClient(other);
  EXPECT_EQ(sameClient.begun(), ErrBusy) << "the long call belongs to the client";
  LongCall otherClient(stranger);
  EXPECT_EQ(otherClient.begun(), EngineOk);

  int32_t hits = 0;
  std::string report;
  int16_t percent = 0;
  const fs::path file = Path("small.sdf");
  EXPECT_EQ(UPDATESDFFILE(file, {}, 3, hits, problems, mainClient), ErrBusy);
  EXPECT_EQ(ANALYSESDF(file, report, percent, mainClient), -2);
  HitBitmap result;
  EXPECT_EQ(EXTRACTCOMPFROMPROP(hits, result, {0xFFFF}, mainClient), ErrBusy);
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), ErrBusy);
  // Reads are served from the state as it stands.
  EXPECT_EQ(Compound(1).rc, EngineOk);
  EXPECT_EQ(Property(1, 1).rc, EngineOk);
}

TEST_F(LongCalls, CancelledImportKeepsTheRecordsWrittenSoFar) {
  const fs::path file = SdFile("many.sdf", ManyEthanols(3000));
  std::string analysis;
  int16_t percent = 0;
  ASSERT_EQ(ANALYSESDF(file, analysis, percent, mainClient), EngineOk);

  // Stop once progress() has shown written records: the window's turns
  // come between the import's transactions, so the count it shows is
  // committed.  Turns that come before, while the first records are still
  // being read, press nothing.
  SteppingClock clock(std::chrono::milliseconds(1));
  int32_t shown = 0, nestedImport = 0, nestedRead = -1;
  std::string statusInside;
  ProgressTarget t;
  t.progress = [&] { statusInside = Status(); };
  t.pump = [&] {
    if (shown > 0 || RecordsShown(statusInside) == 0) return;
    shown = RecordsShown(Status());
    int32_t h = 0;
    HitBitmap b;
    nestedImport = UPDATESDFFILE(file, {}, 16, h, b, mainClient);
    nestedRead = Compound(1).rc;
    CANCELSEARCH(mainClient);
  };
  ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
  int32_t hits = 0;
  const int32_t added = UPDATESDFFILE(file, {}, 16, hits, problems, mainClient);
  ASSERT_GT(shown, 0) << "the import gave the window no turn after its first records";
  EXPECT_EQ(nestedImport, ErrBusy);
  EXPECT_EQ(nestedRead, EngineOk);
  const std::vector<int32_t> counts = Counts(mainClient);
  EXPECT_EQ(counts[1], shown) << "nothing written after the Stop";
  EXPECT_LT(counts[1], 3000) << "stopped early";
  EXPECT_EQ(added, counts[1] + counts[2]) << "the partial result is the usual result";
  EXPECT_EQ(counts[1], counts[2]) << "whole records only: every compound has its property";
  EXPECT_EQ(Status(), std::to_string(counts[1]) + " records (stopped)");
  EXPECT_EQ(Compound(counts[1]).names.substr(0, 8), "Ethanol ");

  // The next import is not stopped by the old request.
  ASSERT_EQ(CANCELSEARCHADDRESS({}, mainClient), EngineOk);
  EXPECT_EQ(Import(SdFile("small.sdf", SmallSdf), 16), 7);
  EXPECT_EQ(Status(), "5 records");
}

TEST_F(LongCalls, AClientFreedDuringTheImportLeavesAWholeDatabase) {
  const fs::path file = SdFile("many.sdf", ManyEthanols(3000));
  // Freed at the first turn of the window after the import says it has
  // written records; the turns before, while the first records are being
  // read, leave it be.
  SteppingClock clock(std::chrono::milliseconds(1));
  int32_t shown = 0;
  ProgressTarget t;
  t.pump = [&] {
    if (shown > 0) return;
    shown = RecordsShown(Status());
    if (shown > 0) FREECLIENT(mainClient);
  };
  ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
  int32_t hits = 0;
  EXPECT_EQ(UPDATESDFFILE(file, {}, 16, hits, problems, mainClient), ErrNoSession);
  ASSERT_GT(shown, 0) << "the import gave the window no turn after its first records";

  // What was written is whole: the index triggers are in place and every
  // name and value written is in the trigram indexes.
  RawDb raw(db);
  EXPECT_EQ(raw.integer("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name IN "
                        "('compound_name_ai', 'property_entry_ai')"),
            2);
  EXPECT_EQ(raw.integer("SELECT count(*) FROM compound"), shown) << "what the import said it had written";
  EXPECT_EQ(raw.integer("SELECT count(*) FROM compound_name"), 3 * shown) << "every compound has three names";
  EXPECT_EQ(raw.integer("SELECT count(*) FROM compound_name_fts WHERE compound_name_fts MATCH 'thanol'"), shown)
      << "one name of each holds 'thanol'";
  EXPECT_EQ(raw.integer("SELECT count(*) FROM property_text_fts WHERE property_text_fts MATCH 'liquid'"), shown);
  EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

}  // namespace
