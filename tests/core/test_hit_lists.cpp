// The window registry, ShowHitList and the progress window's protocol.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/progress.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "platform/message_box.h"

using namespace core;

namespace {

// A stand-in data display window: registers what it read from the cells.
class FakeDisplay : public platform::Form {
 public:
  // Copies taken at load time, so a test can still check them after the shared cells have been
  // changed for the next window.
  int16_t kind = 0, slot = 0;
  int32_t hits = 0;
  QString title;

 protected:
  void Form_Load() override {
    kind = NewWindowKind;
    slot = NewWindowSlot;
    hits = HitCount;
    title = NewWindowTitle;
    // The title is handed over once: emptying the cell keeps it from reaching the next window that
    // is opened.
    NewWindowTitle.clear();
  }
  // Kind and slot come from the load, so the flag that is cleared belongs to this window and not
  // to the one opened last.
  void Form_Unload() override { RegistryOf(kind).Kept[static_cast<size_t>(slot)] = 0; }
};

class HitListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    ResetDatabaseSlots();
    ResetHitLists();
    // Windows made through this factory are FakeDisplay objects, and the unchecked cast in
    // windowIn relies on that.
    CreateDisplayWindow = [] { return new FakeDisplay; };
    // The hook records the text and answers OK, so no modal box blocks the run. It captures this
    // and has to be taken out in TearDown.
    platform::SetMessageBoxHook([this](const QString& t, const QString&, int16_t) {
      shown << t;
      return platform::IdOk;
    });
    core::HitBitmap.assign(100, 0);
  }
  void TearDown() override {
    platform::SetMessageBoxHook({});
    // Unloading and the queued deletes come before the registries are reset, because Form_Unload
    // still writes to the registry of its window.
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ResetHitLists();
    ResetDatabaseSlots();
  }
  // Gives null for a slot without a window, so tests check the pointer before they read from it.
  FakeDisplay* windowIn(int16_t kind, int slot) {
    return static_cast<FakeDisplay*>(RegistryOf(kind).Windows[static_cast<size_t>(slot)].data());
  }
  QStringList shown;
};

TEST_F(HitListTest, NewListsReplaceTheFirstUnkeptSlot) {
  HitCount = 3;
  ShowHitList(WinCompoundList, "", "");
  ASSERT_NE(windowIn(WinCompoundList, 1), nullptr);
  QPointer<FakeDisplay> first = windowIn(WinCompoundList, 1);
  ShowHitList(WinCompoundList, "", "");
  // The replaced window is only queued for deletion; delivering that event here lets the QPointer
  // turn null without an event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull()) << "slot 1 is replaced while it is not kept";
  EXPECT_EQ(windowIn(WinCompoundList, 1)->slot, 1);
  // -1 is the kept mark. With slot 1 kept, the next list has to pass it over and open in slot 2.
  RegistryOf(WinCompoundList).Kept[1] = -1;
  ShowHitList(WinCompoundList, "", "");
  ASSERT_NE(windowIn(WinCompoundList, 2), nullptr);
  EXPECT_EQ(windowIn(WinCompoundList, 2)->slot, 2);
}

TEST_F(HitListTest, AllFiveKeptAsksWhichToGiveUp) {
  WindowRegistry& r = RegistryOf(WinReferenceList);
  // Slots count from 1 to 5. The titles take their letter from the slot, so slot 3 gives 'A' + 3 -
  // 1 = 'C', which is expected below as options[3].
  for (size_t s = 1; s <= 5; ++s) {
    r.Kept[s] = -1;
    r.Titles[s] = QStringLiteral("List of References %1").arg(QChar('A' + int(s) - 1));
  }
  struct Case {
    const char* press;   // option to click, or "" for OK untouched, "cancel"
    // Option1_n answers n - 1: Option1_3 gives up slot 2 and Option1_6 slot 5. Option1_1 is the
    // new list itself and answers 0; Cancel answers -1.
    int16_t expected;
  } cases[] = {{"", 0}, {"Option1_3", 2}, {"cancel", -1}, {"Option1_6", 5}};
  for (const auto& c : cases) {
    QString info;
    QStringList options;
    bool firstChosen = false;
    // The dialog blocks inside ReserveWindowSlot, so the click is queued beforehand and runs in
    // the dialog's own event loop. The captured locals stay alive because the call returns only
    // after the dialog has closed.
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      info = d->findChild<QLabel*>("LabelInfo")->text();
      firstChosen = d->findChild<QRadioButton*>("Option1_1")->isChecked();
      for (auto* b : d->findChildren<QRadioButton*>())
        if (b->objectName() != "Option1_0") options << b->text();
      if (QString(c.press) == "cancel")
        d->findChild<QPushButton*>("CommandCancel")->click();
      else {
        // An empty press leaves the selection as the dialog opened it, which tests the default
        // answer.
        if (*c.press) d->findChild<QRadioButton*>(c.press)->click();
        d->findChild<QPushButton*>("CommandOK")->click();
      }
    });
    EXPECT_EQ(ReserveWindowSlot(WinReferenceList), c.expected) << c.press;
    EXPECT_EQ(info, "Too many lists are active. Please, remove one from the following list.");
    ASSERT_EQ(options.size(), 6);
    EXPECT_EQ(options[0], "New list from searching");
    EXPECT_EQ(options[3], "List of References C");
    EXPECT_TRUE(firstChosen) << "the new list, which OK answers, opens selected";
  }
  RegistryOf(WinSingleProperty).Kept.fill(-1);
  QString info;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    info = d->findChild<QLabel*>("LabelInfo")->text();
    // Closing the dialog without using a button counts as Cancel and gives the same -1.
    d->reject();
  });
  EXPECT_EQ(ReserveWindowSlot(WinSingleProperty), -1);
  EXPECT_EQ(info, "Too many 'Single Property' windows are active. Please, remove one from the following list.");
  // Kind 99 gets 0 without a question; no timer is queued here that could close a dialog.
  EXPECT_EQ(ReserveWindowSlot(99), 0);
}

TEST_F(HitListTest, CountMessagesAndKinds) {
  struct Case {
    int16_t kind;
    int32_t hits, pairs;
    const char* title;
    // Compared exactly, including the leading blank in the plural messages for properties and
    // pairs.
    const char* message;
    int16_t shownKind;
  } cases[] = {
      {WinCompoundList, 1, 0, "", "1 compound found", WinCompoundList},
      {WinCompoundList, 12, 0, "", "12 compounds found", WinCompoundList},
      {WinCompoundList, 3, 0, "Compounds with Problems during Import", "3 compounds with possible problems found", WinCompoundList},
      {WinPropertyList, 1, 0, "", "1 property found", WinPropertyList},
      {WinPropertyList, 7, 0, "", " 7 properties found", WinPropertyList},
      {WinReferenceList, 2, 0, "", "2 references found", WinReferenceList},
      {WinPairList, 99, 4, "", " 4 pairs found", WinPairList},          // the pair count wins
      {WinPairList, 5, 1, "", "1 pair found", WinPairList},
  };
  for (const auto& c : cases) {
    shown.clear();
    // Both counts are set in each round, since the cells keep their values: with 99 hits and 4
    // pairs, a pair list must report 4.
    HitCount = c.hits;
    PairCount = c.pairs;
    ShowHitList(c.kind, "", c.title);
    ASSERT_EQ(shown.size(), 1) << c.message;
    EXPECT_EQ(shown[0], c.message);
    // Slot 1 is expected each time, because the window of an earlier round is not kept and gives
    // way.
    EXPECT_EQ(windowIn(c.shownKind, 1)->kind, c.shownKind);
  }
  shown.clear();
  HitCount = 0;
  ShowHitList(WinCompoundList, "", "");
  EXPECT_EQ(shown, QStringList{"nothing found"});
  shown.clear();
  HitCount = 4;
  // Four hits rule out the "nothing found" branch, so this message comes from the kind, for which
  // no list is loaded.
  ShowHitList(2, "", "");
  EXPECT_EQ(shown, QStringList{"Error: no list loaded"});
}

TEST_F(HitListTest, StoppedListsKeepTheirIncompleteTitle) {
  HitCount = 2;
  ShowHitList(WinCompoundList, "", "(incomplete)");
  EXPECT_EQ(windowIn(WinCompoundList, 1)->title, "(incomplete)");
  EXPECT_TRUE(NewWindowTitle.isEmpty()) << "the window copies and empties the cell";
  // A pair list keeps that title, and no other.
  PairCount = 3;
  ShowHitList(WinPairList, "", "(incomplete)");
  EXPECT_EQ(windowIn(WinPairList, 1)->title, "(incomplete)");
  // The title "other" is dropped for a pair list, so the window that replaces the first one starts
  // with an empty title.
  ShowHitList(WinPairList, "file", "other");
  EXPECT_EQ(windowIn(WinPairList, 1)->title, "");
}

// A requester that makes a long engine call when told to run.
class Requester : public platform::Form {
 public:
  int runs = 0;
  std::function<void()> work;

 protected:
  // The work runs while the command is still set, and only then is the cell put back to 0. The
  // test for a non-zero value stops the handler from resetting again if that reset raises another
  // change.
  void Funktionen_Change() override {
    if (Funktionen() == CmdRun) {
      ++runs;
      if (work) work();
    }
    if (Funktionen() != 0) setFunktionen(0);
  }
};

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    zt1::session::ResetForTests();
    int32_t version = 0;
    // The tests look up MainClient in the session registry, so the client has to be connected
    // after the registry is reset.
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, MainClient), EngineOk);
  }
  void TearDown() override {
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The client is freed last, after the windows that may still refer to it are gone.
    FREECLIENT(MainClient);
  }
};

TEST_F(ProgressTest, EngineStartRunsTheRequesterOnceAndClosesTheWindow) {
  Requester r;
  r.Load();
  bool sawWindow = false;
  // Looks at the active modal widget from inside the job, the only moment at which the progress
  // window can be seen from here.
  r.work = [&] { sawWindow = qobject_cast<SuchStatus*>(QApplication::activeModalWidget()) != nullptr; };
  RunLongJob(&r);
  EXPECT_EQ(r.runs, 1);
  EXPECT_TRUE(sawWindow) << "the call runs while the progress window is up";
  EXPECT_EQ(CancelFlag, CancelNone);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  r.Unload();
}

TEST_F(ProgressTest, StopBeforeTheStartClosesTheWindowWithTheStopMark) {
  Requester r;
  r.Load();
  JobCaller = &r;
  // Created on the heap and watched by a QPointer, so the test can tell that the window is still
  // there after the events have run.
  auto* w = new SuchStatus;
  QPointer<SuchStatus> p(w);
  w->Load();
  w->show();                        // registers the target; the start is queued
  CANCELSEARCHADDRESS({}, MainClient);   // ... and dropped: it never arrives
  QCoreApplication::processEvents();
  ASSERT_TRUE(p);
  EXPECT_FALSE(w->JobStarted);
  // With no job running there is no call whose return could close the window, so Stop has to close
  // it itself.
  w->Ende_Click();
  EXPECT_EQ(CancelFlag, CancelStopped);
  EXPECT_FALSE(w->IsLoaded()) << "the window closes although no job started";
  EXPECT_EQ(r.runs, 0);
  r.Unload();
}

TEST_F(ProgressTest, ProgressShowsTextAndBar) {
  SuchStatus w;
  w.Load();
  const int full = w.BarFullWidth;
  EXPECT_GT(full, 0);
  w.Prozent.setValue(50);
  // Integer arithmetic: a full width of 301 would give 50 * 301 / 100 = 150.
  EXPECT_EQ(w.Shape1->width(), 50 * full / 100);
  w.Prozent.setValue(-1);
  EXPECT_EQ(w.Shape1->width(), full) << "an unknown percentage fills the bar";
  // The trailing blanks must be gone from the label, and 150 is out of range on purpose, to show
  // that such a value does not move the bar.
  zt1::session::FindClient(MainClient)->status = "123 hits so far   ";
  zt1::session::FindClient(MainClient)->percent = 150;
  w.Prozent.setValue(20);
  // The move to (2, 0) is a signal, not a mouse position: it makes the window fetch the client's
  // text and percentage.
  w.MessagePic_MouseMove(2, 0);
  EXPECT_EQ(w.Label2->text(), "123 hits so far");
  EXPECT_EQ(w.Shape1->width(), 20 * full / 100) << "150 per cent leaves the bar";
  zt1::session::FindClient(MainClient)->status = "changed";
  w.MessagePic_MouseMove(3, 0);
  EXPECT_EQ(w.Label2->text(), "123 hits so far") << "only a move to (2, 0) counts";
  // Set by hand to act as if a call were running. The second click on Stop must change nothing
  // more.
  w.JobStarted = true;
  w.Ende_Click();
  w.Ende_Click();
  EXPECT_EQ(CancelFlag, CancelStopped);
  EXPECT_TRUE(zt1::session::FindClient(MainClient)->cancelRequested);
  EXPECT_TRUE(w.IsLoaded()) << "Stop during the call leaves the window until the call returns";
  w.Unload();
}

}  // namespace
