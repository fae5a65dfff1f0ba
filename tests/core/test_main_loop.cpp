// The main loop's deadlines and watched regions.
#include <gtest/gtest.h>

#include <QDialog>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <vector>

#include "core/command_channel.h"
#include "core/main_loop.h"
#include "core/shared_state.h"
#include "core/status.h"

using namespace core;

namespace {

struct Recorder {
  std::vector<int16_t> messages, hints;
};

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    ResetMainLoop();
    // The lambda reads now at every call, so a test moves time by assigning to now; nothing
    // depends on the real clock until a test removes this source.
    SetTickSource([this] { return now; });
    RegisterStatusLine({[this](int16_t c) { rec.messages.push_back(c); },
                        [this](int16_t c) { rec.hints.push_back(c); }, {}});
  }
  // The callbacks hold this, so they are taken out before the fixture is destroyed.
  void TearDown() override {
    RegisterStatusLine({});
    SetTickSource({});
    ResetMainLoop();
    ResetSharedState();
  }
  // Marks the loop as started without running it.
  void startLoop() {
    // Posted first because MainLoop(LoopRun) does not return until the loop is stopped; the queued
    // stop ends it as soon as events are processed.
    QTimer::singleShot(0, [] { MainLoop(LoopStop); });
    MainLoop(LoopRun);
  }
  int32_t now = 1000;
  Recorder rec;
};

TEST_F(MainLoopTest, CodesBeforeTheLoopFirstRanAreIgnored) {
  MainLoop(LoopMessageShown);
  MainLoop(LoopHintShown);
  EXPECT_FALSE(LoopState().LoopStarted);
  EXPECT_FALSE(LoopState().MessageActive);
  EXPECT_FALSE(LoopState().HintActive);
  // Tick 100000 lies far beyond 1000 + 3000, so a deadline set by the early codes would certainly
  // have shown up here.
  MainLoopPass(100000, {0, 0});
  EXPECT_TRUE(rec.messages.empty()) << "a message shown during start-up is not cleared by time";
}

TEST_F(MainLoopTest, MessageDeadlines) {
  startLoop();
  ASSERT_TRUE(LoopState().LoopStarted);
  ASSERT_FALSE(LoopState().LoopRunning);
  struct Step {
    int32_t at;
    bool showAgain;
    bool cleared;
  } steps[] = {
      {1000, true, false},   // shown at 1000: deadline 4000
      {4000, false, false},  // exactly at the deadline: not past
      {2500, true, false},   // a second message restarts the 3000 ms: deadline 5500
      {5000, false, false},
      {5501, false, true},   // strictly later: cleared
      {9000, false, false},  // cleared once only
  };
  // The rows build on each other: the message shown at 1000 is still up at 4000, and showing
  // another at 2500 moves the deadline to 2500 + 3000 = 5500.
  for (const auto& s : steps) {
    // Showing a message takes its start time from the tick source, while the pass gets the time as
    // an argument, so both must be set to s.at.
    now = s.at;
    if (s.showAgain) MainLoop(LoopMessageShown);
    rec.messages.clear();
    MainLoopPass(s.at, {0, 0});
    EXPECT_EQ(!rec.messages.empty(), s.cleared) << "at " << s.at;
    if (s.cleared) {
      EXPECT_EQ(rec.messages, std::vector<int16_t>{MsgNone});
    }
  }
}

TEST_F(MainLoopTest, HintClearsOnTimeOrWhenTheCursorLeaves) {
  startLoop();
  // Regions list both x edges before both y edges, while the cursor is x, y: {15, 35} is inside
  // because 15 lies in 10..20 and 35 in 30..40.
  InfoTipRegion = {10, 20, 30, 40};   // Left, Right, Top, Bottom
  struct Case {
    QPoint cursor;
    int32_t after;
    bool cleared;
  } cases[] = {
      {{15, 35}, 100, false},
      {{10, 30}, 100, false},    // corner: edges count as inside
      {{20, 40}, 100, false},
      {{9, 35}, 100, true},      // left of Left
      {{21, 35}, 100, true},
      {{15, 29}, 100, true},     // above Top
      {{15, 41}, 100, true},
      {{15, 35}, 3000, false},   // not yet past
      {{15, 35}, 3001, true},    // time is up
  };
  for (const auto& c : cases) {
    // Each case shows the hint again at 1000, giving deadline 4000: a pass at 4000 keeps it, one
    // at 4001 clears it.
    now = 1000;
    MainLoop(LoopHintShown);
    // Emptied after showing, so that only codes sent by the pass are compared.
    rec.hints.clear();
    MainLoopPass(1000 + c.after, c.cursor);
    EXPECT_EQ(rec.hints == std::vector<int16_t>{HintClear}, c.cleared)
        << c.cursor.x() << "," << c.cursor.y() << " +" << c.after;
    EXPECT_EQ(LoopState().HintActive, !c.cleared);
  }
}

TEST_F(MainLoopTest, TickCounterWrapsAround) {
  // INT32_MIN + 5 comes 11 ticks after INT32_MAX - 5 on a wrapping counter, so it counts as later
  // although it is the smaller number.
  EXPECT_TRUE(TickPast(INT32_MIN + 5, INT32_MAX - 5));
  EXPECT_FALSE(TickPast(INT32_MAX - 5, INT32_MIN + 5));
  EXPECT_FALSE(TickPast(7, 7));
}

class Tracker : public platform::Form {
 public:
  int left = 0;

 protected:
  // The value goes back to 0 so that the same command can arrive as a change again; the zero check
  // ends the call should that reset itself be reported as a change.
  void Funktionen_Change() override {
    if (Funktionen() == 0) return;
    if (Funktionen() == CmdMouseLeft) ++left;
    setFunktionen(0);
  }
};

TEST_F(MainLoopTest, MouseLeftIsSentOncePerArming) {
  Tracker t;
  t.Load();
  ArmTracking(&t, {0, 100, 0, 100});
  MainLoopPass(now, {50, 50});
  EXPECT_EQ(t.left, 0);
  MainLoopPass(now, {101, 50});
  // Still outside, but the pass before has already used up the arming, so the count stays at 1.
  MainLoopPass(now, {150, 50});
  EXPECT_EQ(t.left, 1);
  EXPECT_FALSE(TrackingActive);
  ArmTracking(&t, {0, 100, 0, 100});
  MainLoopPass(now, {-1, 50});
  EXPECT_EQ(t.left, 2);
  t.Unload();
}

TEST_F(MainLoopTest, TrackedWindowThatWentAwayHearsNothing) {
  auto* t = new Tracker;
  t->Load();
  ArmTracking(t, {0, 10, 0, 10});
  // Deleted while still armed. The cursor at 50, 50 is outside 0..10, so the next pass has a
  // reason to send and must find the window gone.
  delete t;
  MainLoopPass(now, {50, 50});
  EXPECT_FALSE(TrackingActive);
}

TEST_F(MainLoopTest, TimerRunsOnlyWhileArmedAndTheLoopRuns) {
  // With now fixed at 1000 the deadline at 4000 would never pass.
  SetTickSource({});   // real time for the real loop
  bool armedSeen = false, cleared = false;
  QTimer::singleShot(0, [&] {
    EXPECT_FALSE(MainLoopTimerRunning()) << "nothing armed: no timer";
    MainLoop(LoopMessageShown);
    armedSeen = MainLoopTimerRunning();
  });
  // The real timer clears the message after 3 s and then stops.
  RegisterStatusLine({[&](int16_t c) {
                        if (c == MsgNone) {
                          cleared = true;
                          // The stop is queued, so this callback returns to the pass that called
                          // it before the loop ends.
                          QTimer::singleShot(0, [] { MainLoop(LoopStop); });
                        }
                      },
                      {}, {}});
  // Ends the loop if the message is not cleared, so that a failure is reported instead of a hang.
  QTimer::singleShot(6000, [] { MainLoop(LoopStop); });
  MainLoop(LoopRun);
  EXPECT_TRUE(armedSeen);
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(MainLoopTimerRunning());
  EXPECT_FALSE(LoopState().LoopRunning);
}

// While a modal dialog runs the timer rests, and it runs again once the
// dialog is gone, each time the dialog is shown; Qt has nothing to warn
// about on the way.
TEST_F(MainLoopTest, ModalDialogsPauseTheTimerWithoutAWarning) {
  // Static because a Qt message handler is a plain function pointer and its lambda cannot capture;
  // hence also the clearing at the start.
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler before = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg) warnings << text;
      });
  QDialog dialog;
  std::vector<bool> duringDialog, afterDialog;
  QTimer::singleShot(0, [&] {
    // Gives the timer a reason to run throughout: now stays at 1000, so the message never reaches
    // its deadline.
    MainLoop(LoopMessageShown);
    for (int shown = 0; shown < 2; ++shown) {
      // Fires inside the nested event loop of exec(), the one place where the paused state can be
      // seen, and then closes the dialog.
      QTimer::singleShot(300, &dialog, [&] {
        duringDialog.push_back(MainLoopTimerRunning());
        dialog.accept();
      });
      dialog.exec();
      // Lets events run after the dialog has closed, giving the timer time to start again before
      // it is sampled.
      QTest::qWait(150);
      afterDialog.push_back(MainLoopTimerRunning());
    }
    MainLoop(LoopStop);
  });
  MainLoop(LoopRun);
  // The previous handler returns before the checks.
  qInstallMessageHandler(before);
  EXPECT_EQ(duringDialog, (std::vector<bool>{false, false}));
  EXPECT_EQ(afterDialog, (std::vector<bool>{true, true}));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

}  // namespace
