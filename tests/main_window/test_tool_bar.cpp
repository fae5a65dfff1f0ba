// The tool bar: buttons, hints, the commands they send, help topics, the
// graph question and the transfer chooser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <optional>
#include <vector>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/main_loop.h"
#include "core/mdi.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "database_fixture.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "main_window/tool_bar.h"
#include "main_window/zethra.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"

using namespace mainwin;

namespace {

// A child window that records the codes it receives and answers queries
// from a table.
class Recorder : public platform::Form {
 public:
  std::vector<std::pair<int16_t, int16_t>> seen;  // code, CommandReply when it came
  // May be empty, in which case a query goes unanswered. It runs inside the send, so a test
  // answers by changing core::CommandReply or core::XYDataRequest before control returns to the
  // tool bar.
  std::function<void(int16_t code)> answer;

 protected:
  // Zero stands for no command. The handler writes zero back itself at the end, and the early
  // return keeps that write from being recorded as a code should it bring the handler round again.
  void Funktionen_Change() override {
    const int16_t code = Funktionen();
    if (code == 0) return;
    // Recorded before answer runs, because answer may overwrite CommandReply and the tests want
    // the value the sender had set.
    seen.emplace_back(code, core::CommandReply);
    if (answer) answer(code);
    setFunktionen(0);
  }
};

class ToolBarTest : public MainWindowLoaded {
 protected:
  // Makes a Recorder the active child, as the buttons send to the active window. subWindowList()
  // is in creation order by default, so last() is the window just added.
  Recorder* child() {
    auto* r = new Recorder;
    r->Load();
    core::AddChildWindow(r);
    r->show();
    main->MDIArea()->setActiveSubWindow(main->MDIArea()->subWindowList().last());
    return r;
  }
  QToolButton* button(int16_t index) { return main->TaskBarArea()->TaskBar(index); }
};

// Runs act on the next modal dialog (a QDialog that is not the main window).
void onNextDialog(std::function<void(QDialog*)> act) {
  // Must be called before the click that opens the dialog. A modal dialog blocks that click, and
  // the zero timer then fires from the dialog's own event loop. There is one attempt only: if no
  // dialog is visible at that moment, act is never run. It is captured by value because this
  // function has returned by then.
  QTimer::singleShot(0, [act] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
        act(d);
        return;
      }
  });
}

TEST_F(ToolBarTest, TwelveButtonsWithHintsAndTenOffAfterAnUpdate) {
  int shown = 0;
  for (int16_t index : TaskBarIndexes) {
    QToolButton* b = button(index);
    ASSERT_NE(b, nullptr) << index;
    // isVisibleTo asks whether the button would show once main does, so the check holds without
    // the main window being on the screen.
    EXPECT_TRUE(b->isVisibleTo(main)) << index;
    EXPECT_EQ(b->toolTip(), TaskBarHint(index)) << index;
    EXPECT_EQ(b->toolTip().isEmpty(), index == 777) << index;
    ++shown;
  }
  EXPECT_EQ(shown, 12);
  // The groups: 5 stands apart from 4 and 6, 777 far to the right.
  EXPECT_GT(button(5)->x() - button(4)->x(), button(1)->x() - button(0)->x());
  EXPECT_GT(button(777)->x(), button(10)->x() + 3 * button(10)->width());
  for (int16_t index = 0; index <= 9; ++index) EXPECT_TRUE(button(index)->isEnabled()) << index;
  EXPECT_FALSE(button(10)->isEnabled());

  // The hover hint goes to the status line; 777 shows none.
  core::InfoTipText.clear();
  main->TaskBar_MouseMove(3, QPoint(4, 5));
  EXPECT_EQ(core::InfoTipText, "Copy the text of the current window to the clipboard.");
  const QPoint origin = button(3)->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(core::InfoTipRegion.Left, origin.x());
  // The right edge is left plus width, one more than QRect::right() would give.
  EXPECT_EQ(core::InfoTipRegion.Right, origin.x() + button(3)->width());
  // Emptied by hand, so the next check shows that 777 writes no hint, not that it removes an older
  // one.
  core::InfoTipText.clear();
  main->TaskBar_MouseMove(777, QPoint(1, 1));
  EXPECT_TRUE(core::InfoTipText.isEmpty());

  // The drag cursors other windows borrow are pictures, not the arrow.
  for (int16_t index : {7, 8, 9, 10, 777})
    EXPECT_FALSE(TaskBarDragCursor(index).pixmap().isNull()) << index;
}

TEST_F(ToolBarTest, EachButtonSendsItsCommandToTheActiveWindow) {
  // The counts are set straight in the slot, with no records behind them. The zero for properties
  // is what makes button 8 send nothing in the table below.
  core::Slots[core::SlotMain].CompoundCount = 3;
  core::Slots[core::SlotMain].PropertyCount = 0;
  core::Slots[core::SlotMain].ReferenceCount = 2;
  struct Case {
    int16_t index;
    std::vector<int16_t> codes;
  } cases[] = {
      {1, {core::CmdSave}},           {2, {core::CmdPrint}},
      {3, {core::CmdCopyText}},       {4, {core::CmdCopyImage}},
      {6, {core::CmdExtractSelected}}, {7, {core::CmdExtractCompounds}},
      {8, {}},  // no properties in the database
      {9, {core::CmdExtractReferences}},
  };
  Recorder* r = child();
  for (const Case& c : cases) {
    r->seen.clear();
    main->TaskBar_Click(c.index);
    std::vector<int16_t> codes;
    for (const auto& [code, reply] : r->seen) {
      codes.push_back(code);
      // Each code has to arrive as an order to perform, not as a query.
      EXPECT_EQ(reply, core::ReplyPerform) << c.index;
    }
    EXPECT_EQ(codes, c.codes) << "button " << c.index;
  }
  // Without a child window nothing is sent anywhere, and nothing breaks.
  r->Unload();
  // Deletions still queued are carried out now, so that the clicks below really meet a main window
  // without a child.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (int16_t index : {1, 2, 3, 4, 6, 7, 9}) main->TaskBar_Click(index);
}

TEST_F(ToolBarTest, OpenButtonByTheMainDatabaseLevel) {
  std::vector<QString> titles;
  platform::SetFileDialogHook([&titles](const platform::FileDialogRequest& r) {
    titles.push_back(r.title);
    // An empty list means that no file was picked. Nothing is opened, and the second click differs
    // from the first only by the slot level set in between.
    return QStringList{};
  });
  main->TaskBar_Click(0);
  core::Slots[core::SlotMain].SlotLevel = core::LevelProtected;
  main->TaskBar_Click(0);
  EXPECT_EQ(titles, (std::vector<QString>{"Open Database", "Open File"}));
}

// The expected pairs trace the exchange. CmdGraph goes out first as a query; if the child replies
// ReplyApplies, the same code follows as an order. Otherwise CmdGraphData is sent with
// XYDataRequest at -1, and only a child that changes it to 1 gets the code a second time, now with
// -2.
TEST_F(ToolBarTest, GraphButtonAsksThenPerformsAndLeavesPlainSendsPerforming) {
  struct Case {
    const char* what;
    bool graph, data;
    std::vector<std::pair<int16_t, int16_t>> expected;
  } cases[] = {
      {"graph itself", true, false,
       {{core::CmdGraph, core::ReplyAsk}, {core::CmdGraph, core::ReplyPerform}}},
      {"graph data", false, true,
       {{core::CmdGraph, core::ReplyAsk}, {core::CmdGraphData, core::ReplyPerform},
        {core::CmdGraphData, core::ReplyPerform}}},
      {"neither", false, false, {{core::CmdGraph, core::ReplyAsk}, {core::CmdGraphData, core::ReplyPerform}}},
  };
  Recorder* r = child();
  for (const Case& c : cases) {
    std::vector<int16_t> requests;
    r->seen.clear();
    r->answer = [&](int16_t code) {
      // Only the query is answered. The CmdGraph that follows as an order must leave the reply
      // alone, or the check for ReplyPerform after the click would fail.
      if (code == core::CmdGraph && c.graph && core::CommandReply == core::ReplyAsk)
        core::CommandReply = core::ReplyApplies;
      if (code == core::CmdGraphData) {
        // Noted before the next line overwrites it, so the list holds what the tool bar asked.
        requests.push_back(core::XYDataRequest);
        if (c.data && core::XYDataRequest == -1) core::XYDataRequest = 1;
      }
    };
    main->TaskBar_Click(10);
    EXPECT_EQ(r->seen, c.expected) << c.what;
    if (c.data) { EXPECT_EQ(requests, (std::vector<int16_t>{-1, -2})) << c.what; }
    EXPECT_EQ(core::CommandReply, core::ReplyPerform) << c.what;
    // The next button performs.
    r->seen.clear();
    // CommandReply is shared by all sends. Were the query value left in it, this plain copy
    // command would reach the child as a question.
    main->TaskBar_Click(3);
    ASSERT_EQ(r->seen.size(), 1u);
    EXPECT_EQ(r->seen[0].second, core::ReplyPerform) << c.what;
  }
}

TEST_F(ToolBarTest, HelpTopicOfWindowOrFocusedControl) {
  struct Case {
    int32_t window, control, expected;
  } cases[] = {
      {204, 0, 204}, {204, 3001, 3001}, {0, 3001, 3001}, {-1, 3001, -1}, {0, 0, 0}, {201, -5, 201},
  };
  // The table shows the order of choice: a positive control topic wins over the window's, as 3001
  // over 204, a negative one is ignored, as -5 beside 201, and a window topic of -1 stands
  // whatever the control has.
  for (const Case& c : cases) EXPECT_EQ(ChooseHelpTopic(c.window, c.control), c.expected) << c.window << " " << c.control;
  QWidget w;
  EXPECT_EQ(HelpContextOf(&w), 0);
  w.setProperty("HelpContextID", 205);
  EXPECT_EQ(HelpContextOf(&w), 205);
  EXPECT_EQ(HelpContextOf(main), 0);   // the main window has none: contents
}

TEST_F(ToolBarTest, TransferChooserOffersSixOptionsOnlyForAStructure) {
  Recorder* r = child();
  for (bool structure : {false, true}) {
    r->answer = [structure](int16_t code) {
      if (code == core::CmdSelectStructure && structure) core::CommandReply = core::ReplyApplies;
    };
    // Stays -1 if the dialog never came up, which tells that case from a dialog offering no
    // options.
    int offered = -1;
    QString title;
    onNextDialog([&](QDialog* d) {
      title = d->windowTitle();
      offered = 0;
      // Counts only the buttons not hidden within the dialog, whether or not the dialog itself is
      // showing.
      for (QRadioButton* b : d->findChildren<QRadioButton*>()) offered += b->isVisibleTo(d) ? 1 : 0;
      // The dialog has to be closed here, since the click on button 777 does not return while it
      // is open.
      d->findChild<QPushButton*>("CommandCancel")->click();
    });
    main->TaskBar_Click(777);
    EXPECT_EQ(title, "Interprogram-Transfer");
    EXPECT_EQ(offered, structure ? 6 : 4);
    // The child may have left ReplyApplies behind; the chooser has to put the reply back even when
    // cancelled.
    EXPECT_EQ(core::CommandReply, core::ReplyPerform);
  }
  EXPECT_EQ(TransferChoices(true).last(), "Send MOLfile via DDE");
  EXPECT_EQ(TransferChoices(false).size(), 4);
}

TEST_F(ToolBarTest, NumberEntryThatIsNoNumberOrOutsideThirtyTwoBitsIsRefused) {
  struct Case {
    const char* entry;
    std::optional<int32_t> n;
  } cases[] = {
      {"42", 42},          {" -17 ", -17},     {"2.5", 2},    {"3.5", 4},
      {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"1e3", 1000},
      {"2147483648", {}},  {"-2147483649", {}}, {"1e30", {}},  {"", {}},
      {"abc", {}},         {"-17abc", {}},      {"1e3x", {}},
  };
  // An empty optional is the refusal. Halves go to the even neighbour, so 2.5 gives 2 and 3.5
  // gives 4; blanks around a number are accepted, letters after it are not. The limits are exact:
  // 2147483647 passes and 2147483648 does not.
  for (const Case& c : cases) EXPECT_EQ(TransferNumberEntry(QString::fromLatin1(c.entry)), c.n) << c.entry;
  // Through the chooser: the refusal is said and nothing is sent; Cancel
  // says nothing.
  std::vector<QString> boxes;
  platform::SetMessageBoxHook([&boxes](const QString& text, const QString&, int16_t) {
    boxes.push_back(text);
    return int16_t{1};
  });
  const char* const entries[] = {"99999999999", "abc", nullptr};   // null: Cancel
  for (const char* typed : entries) {
    onNextDialog([typed](QDialog* d) {
      d->findChild<QRadioButton*>("Option1_2")->click();
      d->findChild<QPushButton*>("CommandOK")->click();
      // Two dialogs follow each other, so a second timer is needed for the number entry. It is set
      // after the click on OK and relies on that click returning before the number is asked for.
      // typed is copied because the outer function has ended when the timer fires.
      QTimer::singleShot(0, [typed] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* in = qobject_cast<QInputDialog*>(w); in && in->isVisible()) {
            if (!typed) {
              in->reject();
              continue;
            }
            in->setTextValue(QString::fromLatin1(typed));
            in->accept();
          }
      });
    });
    main->TaskBar_Click(777);
  }
  // Three rounds give two boxes: 99999999999 is a number but too large, abc is none, and the
  // cancelled round adds nothing.
  EXPECT_EQ(boxes, (std::vector<QString>{"Number out of range", "Number to send: \"abc\" is not a number"}));
}

}  // namespace
