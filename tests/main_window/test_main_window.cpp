// The main window frame: load, menus, status line, engine signals, shutdown.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "core/about.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/program_icon.h"
#include "core/main_loop.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "database_fixture.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "core/settings.h"
#include "main_window/status_bar.h"
#include "main_window/zethra.h"

using namespace mainwin;

namespace {

// Adds to the loaded main window what the tests below share: the main loop is marked as started
// before each test, and bar() reaches the status bar whose label, progress values and drawn hint
// they read.
class MainWindowTest : public MainWindowLoaded {
 protected:
  void SetUp() override {
    MainWindowLoaded::SetUp();
    // A fatal failure in the base SetUp() returns from that function alone, so it is checked here
    // before anything builds on a window that may not have loaded.
    if (HasFatalFailure()) return;
    MarkMainLoopStarted();
  }
  StatusBar* bar() { return main->Picture2(); }
};

TEST_F(MainWindowTest, LoadFillsTheSharedTablesAndShowsTheWindow) {
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(main->windowTitle(), "Zethra");
  EXPECT_EQ(main->LoadComplete, -1);
  EXPECT_EQ(core::MainForm.data(), main.data());
  EXPECT_EQ(core::ElementSymbols[1], "H");
  EXPECT_EQ(core::ElementSymbols[6], "C");
  EXPECT_EQ(core::ElementSymbols[118], "Og");
  // The table goes on past the last element, 118: entry 119 is "A" with kind 1, entry 128 is "*",
  // and 129 is empty. Entry 0 is empty too, so atomic numbers index the table directly.
  EXPECT_EQ(core::ElementSymbols[119], "A");
  EXPECT_EQ(core::ElementKinds[119], 1);
  EXPECT_EQ(core::ElementSymbols[128], "*");
  EXPECT_EQ(core::ElementSymbols[129], "");
  EXPECT_EQ(core::ElementSymbols[0], "");
  // Entry n is 1 << n as a signed number: entry 3 is 8, but 1 << 15 = 32768 does not fit 16 signed
  // bits and reads as -32768. Entry 31 of the 32-bit table is INT32_MIN for the same reason.
  EXPECT_EQ(core::BitMask16[15], -32768);
  EXPECT_EQ(core::BitMask16[3], 8);
  EXPECT_EQ(core::BitMask32[31], INT32_MIN);
  EXPECT_EQ(core::ImportOptions, 3);
  EXPECT_EQ(core::DebugMode, 0);
  EXPECT_EQ(zt1::session::FindSession(core::MainClient)->graphics.maxBondScreenMm, 10);
}

// The icon's 16-pixel picture, to compare icons by what they show.
QImage iconPicture(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

TEST_F(MainWindowTest, EveryWindowShowsTheProgramsIcon) {
  const QImage program = iconPicture(core::ProgramIcon());
  // Two null images compare equal, so without this check the comparisons below would pass with no
  // icon at all.
  ASSERT_FALSE(program.isNull());
  EXPECT_EQ(iconPicture(main->windowIcon()), program);
  core::Slots[core::SlotMain].SlotLevel = core::LevelRead;
  core::Slots[core::SlotMain].CompoundCount = 3;
  // Called after the slot has its level and count, so that the menus reflect them; trigger() does
  // nothing on a disabled action.
  main->UpdateMenus();
  const char* const items[] = {"MnuSComp", "MnuSReg", "MnuHPerioden", "mnuUnitConv", "mnuWInfo"};
  for (const char* item : items) {
    main->Item(item)->trigger();
    QMdiSubWindow* sub = main->MDIArea()->activeSubWindow();
    ASSERT_NE(sub, nullptr) << item;
    EXPECT_EQ(iconPicture(sub->windowIcon()), program) << item << ": " << sub->windowTitle().toStdString();
  }
  // An item that opened nothing would leave the previous window active and still pass the icon
  // check; the count of five windows for five items catches it.
  EXPECT_EQ(main->MDIArea()->subWindowList().size(), std::size(items));
}

TEST_F(MainWindowTest, AboutWrapsLongDataTextsAndGrowsToShowThem) {
  // 54 characters nine times, 486 in all, so that the label has to wrap the text over several
  // lines.
  const QString longInfo = QString("A collection of measured spectra and their compounds. ").repeated(9);
  const QString copyright = "(c) The laboratory";
  auto* about = new core::About(false);
  about->Load();
  const int plainHeight = about->height();
  about->SetDataTexts("short", copyright);
  EXPECT_EQ(about->height(), plainHeight) << "short texts keep the window's size";
  about->SetDataTexts(longInfo, copyright);
  for (QLabel* l : {about->Label1, about->Label2}) {
    EXPECT_TRUE(l->wordWrap());
    EXPECT_GE(l->height(), l->heightForWidth(l->width())) << "nothing of the text is cut";
    EXPECT_LE(l->geometry().right(), about->width());
  }
  EXPECT_GT(about->Label1->height(), 3 * about->Label1->fontMetrics().height());
  // QRect::bottom() is y + height - 1: a label at 10 that is 20 high ends at 29, and the next may
  // start at 29 or further down.
  EXPECT_LE(about->Label1->geometry().bottom(), about->Label2->y());
  EXPECT_LE(about->Label2->geometry().bottom(), about->Label3->y());
  EXPECT_LE(about->Label5->geometry().bottom(), about->Command1->y());
  EXPECT_GT(about->height(), plainHeight);
  about->Unload();
}

TEST_F(MainWindowTest, MenuBarOrderWithGraphMenusHidden) {
  QStringList shown;
  for (QAction* a : main->menuBar()->actions())
    if (a->isVisible()) shown << a->text();
  // Comparing whole lists checks the order and also that no further menu is visible.
  EXPECT_EQ(shown, (QStringList{"&File", "&Edit", "&Search", "&Analyse", "&Window", "&Help"}));

  // The engine's codes show and hide the graph menus.
  main->setFunktionen(core::CmdShowGraphMenus);
  EXPECT_TRUE(main->Menu("mnuGraph")->menuAction()->isVisible());
  EXPECT_TRUE(main->Menu("mnuMathematics")->menuAction()->isVisible());
  // The code reads 0 again once the window has acted on it, so the property carries a command and
  // not a lasting state.
  EXPECT_EQ(main->Funktionen(), 0);
  main->setFunktionen(core::CmdHideGraphMenus);
  EXPECT_FALSE(main->Menu("mnuGraph")->menuAction()->isVisible());
}

TEST_F(MainWindowTest, StatusMessagesFitAtTheRightEdge) {
  QLabel* label = bar()->ShortMessage;
  core::SetStatusMessage(core::MsgCopied);
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text().trimmed(), "Data is copied to clipboard");
  // QRect::right() is x + width - 1, so in a bar 600 wide a label that touches the edge ends at
  // 599.
  EXPECT_EQ(label->geometry().right(), bar()->width() - 1);
  const int shortWidth = label->width();
  const int32_t deadline = core::LoopState().MessageDeadline;
  EXPECT_TRUE(core::LoopState().MessageActive);

  core::SetStatusMessage(core::MsgNoData);   // another code replaces the text
  EXPECT_EQ(label->text().trimmed(), "No data for the requested function available.");
  EXPECT_GT(label->width(), shortWidth);
  EXPECT_EQ(label->geometry().right(), bar()->width() - 1);
  // This test sets no tick source, so both messages may fall on the same tick and the deadlines
  // may be equal.
  EXPECT_GE(core::LoopState().MessageDeadline, deadline);

  core::SetStatusMessage(core::MsgDone);
  EXPECT_LT(label->width(), shortWidth) << "a shorter text leaves no wider box";

  for (int16_t code : {int16_t(core::MsgNoRecords), int16_t(42)}) {
    // A visible message comes first in each round, so that there is something for the next code to
    // remove.
    core::SetStatusMessage(core::MsgSaved);
    core::SetStatusMessage(code);
    EXPECT_FALSE(label->isVisible()) << code;
    EXPECT_EQ(bar()->ShortMessageBar.value(), 0);
  }
}

TEST_F(MainWindowTest, StatusTextsStandWhereTheCodedMessagesDo) {
  int32_t now = 1000;
  core::SetTickSource([&] { return now; });
  QLabel* label = bar()->ShortMessage;
  core::ShowStatusText(QStringLiteral("Enter a number"));
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text().trimmed(), "Enter a number");
  EXPECT_EQ(label->geometry().right(), bar()->width() - 1);
  // A second text replaces the first and has its own time.
  now = 2000;
  core::ShowStatusText(QStringLiteral("Records 1\u20132"));
  EXPECT_EQ(label->text().trimmed(), QStringLiteral("Records 1\u20132"));
  // Counted from the second text at 2000, not from the first at 1000.
  EXPECT_EQ(core::LoopState().MessageDeadline, 2000 + core::StatusTextMs);
  // A coded message takes its place, and a text comes back after it.
  core::SetStatusMessage(core::MsgSaved);
  EXPECT_EQ(label->text().trimmed(), "Data have been saved");
  core::ShowStatusText(QStringLiteral("Enter a number"));
  EXPECT_EQ(label->text().trimmed(), "Enter a number");
  // The last text was shown at 2000, so its time ends at 2000 + StatusTextMs and this pass comes
  // one full period later.
  core::MainLoopPass(2000 + 2 * core::StatusTextMs, {});
  EXPECT_FALSE(label->isVisible()) << "the main loop removes it";
  core::ShowStatusText(QStringLiteral("Enter a number"));
  core::ShowStatusText(QString());
  EXPECT_FALSE(label->isVisible()) << "an empty text removes it";
  // The tick source refers to the local variable now, so it has to be taken out before the test
  // returns.
  core::SetTickSource({});
}

TEST_F(MainWindowTest, SameMessageAgainDoesNotRestartItsTime) {
  int32_t now = 1000;
  core::SetTickSource([&] { return now; });
  core::SetStatusMessage(core::MsgSaved);
  now = 2000;
  core::SetStatusMessage(core::MsgSaved);
  // 1000 + 3000: the deadline of the first call stands. A restart at 2000 would give 5000, which
  // is what the different code below gets.
  EXPECT_EQ(core::LoopState().MessageDeadline, 4000);
  core::SetStatusMessage(core::MsgDone);
  EXPECT_EQ(core::LoopState().MessageDeadline, 5000);
  core::MainLoopPass(5001, {});
  EXPECT_FALSE(bar()->ShortMessage->isVisible()) << "the main loop removes it";
  core::SetTickSource({});
}

TEST_F(MainWindowTest, HintsAreDrawnAndCleared) {
  core::ShowHint("Copy the list", {0, 10, 0, 10});
  EXPECT_EQ(bar()->drawnHint(), " Copy the list");
  EXPECT_EQ(bar()->ShortInfoBar.value(), core::HintShown);
  EXPECT_TRUE(core::LoopState().HintActive);
  core::ShowHint("Print it", {0, 10, 0, 10});   // shown again: drawn again
  EXPECT_EQ(bar()->drawnHint(), " Print it");
  core::SetStatusMessage(core::MsgCopied);
  // The message is set before the hint is cleared, so that both are present and the clearing can
  // be seen to touch one of them.
  core::SetStatusHint(core::HintClear);
  EXPECT_EQ(bar()->drawnHint(), "");
  EXPECT_TRUE(bar()->ShortMessage->isVisible()) << "erasing the hint leaves the message";
}

TEST_F(MainWindowTest, OpeningTheFileMenuRemovesTheMessage) {
  core::SetStatusMessage(core::MsgCopied);
  // Emitting the signal runs the connected handlers without opening a menu on the screen.
  emit main->Menu("MnuS0")->aboutToShow();
  EXPECT_TRUE(bar()->ShortMessage->isVisible()) << "the Search menu leaves it";
  emit main->Menu("MnuF0")->aboutToShow();
  EXPECT_FALSE(bar()->ShortMessage->isVisible());
}

class Child : public platform::Form {
 public:
  int32_t session = 0;
  int32_t releasedOk = 1;

 protected:
  // A child frees its engine resources on unload; the session is still live.
  void Form_Unload() override { releasedOk = RELEASESECONDARYUSER(session, core::MainClient); }
};

TEST_F(MainWindowTest, ShutdownUnloadsChildrenBeforeFreeingTheClient) {
  auto* child = new Child;
  // The session is taken from the live client and handed to the child before the shutdown, which
  // has to give it back through Form_Unload().
  child->session = GETSECONDARYUSERID(core::MainClient);
  child->Load();
  // A copy, so that the lookup after the shutdown does not depend on what is then left in
  // core::MainClient.
  const int32_t client = core::MainClient;
  QPointer<Child> c(child);
  main->MnuFEnd_Click();
  EXPECT_TRUE(platform::Form::OpenForms().empty());
  // EngineOk shows that the client still existed when the child released its session. Reading it
  // needs the form object to outlive its own unload.
  EXPECT_EQ(c->releasedOk, EngineOk);
  EXPECT_EQ(zt1::session::FindClient(client), nullptr) << "the client is freed";
  EXPECT_TRUE(core::LoopState().StopRequested);
  EXPECT_TRUE(core::MainForm.isNull());
}

}  // namespace
