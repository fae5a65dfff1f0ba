// The choice dialog, the pop-up menu, centring and the standard boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/messages.h"
#include "core/shared_state.h"
#include "platform/message_box.h"

using namespace core;

namespace {

// Acts on the choice dialog once it is up.
void onDialog(std::function<void(QDialog*)> act) {
  // Must be called before the dialog is opened, since opening it blocks; the timer then fires in
  // the dialog's own event loop. act is copied because the parameter is gone by that time. A
  // failed ASSERT_NE leaves just this lambda, not the test.
  QTimer::singleShot(0, [act] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    act(d);
  });
}

const QStringList three{"Keep", "Replace", "Append"};

// Options are counted from 1, leaving 0 for every way of dismissing the dialog. OK without a click
// gives 1, so the first option is preselected.
TEST(ChooseOption, AnswersByOptionOkCancelEscAndClose) {
  struct Case {
    const char* what;
    std::function<void(QDialog*)> act;
    int16_t expected;
  } cases[] = {
      {"option 2", [](QDialog* d) {
         // Buttons are found by object name, so renaming Option1_n, CommandOK or CommandCancel in
         // the dialog breaks these cases.
         d->findChild<QRadioButton*>("Option1_2")->click();
         d->findChild<QPushButton*>("CommandOK")->click();
       }, 2},
      {"option 3", [](QDialog* d) {
         d->findChild<QRadioButton*>("Option1_3")->click();
         d->findChild<QPushButton*>("CommandOK")->click();
       }, 3},
      {"OK untouched", [](QDialog* d) { d->findChild<QPushButton*>("CommandOK")->click(); }, 1},
      {"Cancel after a choice", [](QDialog* d) {
         // A choice is made first to show that Cancel discards it: the answer is 0, not 3.
         d->findChild<QRadioButton*>("Option1_3")->click();
         d->findChild<QPushButton*>("CommandCancel")->click();
       }, 0},
      {"Esc", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, 0},
      {"title bar", [](QDialog* d) { d->close(); }, 0},
  };
  for (const auto& c : cases) {
    onDialog(c.act);
    EXPECT_EQ(ChooseOption("Title", "Which one?", three), c.expected) << c.what;
  }
}

TEST(ChooseOption, GrowsByAStepPerOptionAndOffersAtMostSixFromAList) {
  int h1 = 0, h3 = 0, step = 0, offered = 0;
  onDialog([&](QDialog* d) {
    h1 = d->height();
    d->reject();
  });
  ChooseOption("T", "i", {"one"});
  onDialog([&](QDialog* d) {
    h3 = d->height();
    auto* o1 = d->findChild<QRadioButton*>("Option1_1");
    auto* o2 = d->findChild<QRadioButton*>("Option1_2");
    step = o2->y() - o1->y();
    // Positions are whole pixels, so the spacing of 1.8 button heights may be off by one.
    EXPECT_NEAR(step, 1.8 * o1->height(), 1.0);
    EXPECT_EQ(d->windowTitle(), "T");
    d->reject();
  });
  ChooseOption("T", "i", three);
  // Three options against one make two extra rows, and the dialog must grow by exactly their
  // spacing.
  EXPECT_EQ(h3 - h1, 2 * step);

  onDialog([&](QDialog* d) {
    offered = static_cast<int>(d->findChildren<QRadioButton*>().size()) - 1;   // without option 0
    d->reject();
  });
  ChooseOptionFromList("T", "i", {"1", "2", "3", "4", "5", "6", "7", "8"});
  EXPECT_EQ(offered, 6);
}

// A single & marks the shortcut letter and is dropped, while && stands for a real one. A trailing
// key in brackets goes together with the blanks before it: "Data &Table   [F2]" gives "Data
// Table". For a sub-menu entry the title loses its " ..." and is joined to the item by one blank.
TEST(PopupChoice, ResultTexts) {
  EXPECT_EQ(PopupEntryResult("&Chiral"), "Chiral");
  EXPECT_EQ(PopupEntryResult("&Racemate"), "Racemate");
  EXPECT_EQ(PopupEntryResult("Data &Table   [F2]"), "Data Table");
  EXPECT_EQ(PopupEntryResult("A&&B"), "A&B");
  EXPECT_EQ(PopupSubEntryResult("Sub ...", "y"), "Sub y");
  EXPECT_EQ(PopupSubEntryResult("&Graph ...", "&Line [x]"), "Graph Line");
  EXPECT_EQ(PopupSubEntryResult("Spectra ...", "&IR [3]"), "Spectra IR");
  EXPECT_EQ(PopupEntryResult("&Boiling point [12]"), "Boiling point");
  EXPECT_EQ(PopupEntryResult("plain caption"), "plain caption");
}

TEST(PopupChoice, BuildsEntriesAndASubMenu) {
  QWidget w;
  w.show();
  QStringList firstLevel, subTitles, subItems;
  // The menu blocks while it is open, so the inspection is scheduled beforehand, with 50 ms for it
  // to appear.
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) {
      if (a->menu()) {
        subTitles << a->text();
        for (QAction* s : a->menu()->actions()) subItems << s->text();
      } else {
        firstLevel << a->text();
      }
    }
    // Triggering the action chooses "y" but does not take the pop-up down, so the menu is closed
    // separately.
    menu->actions().last()->menu()->actions().last()->trigger();
    menu->close();
  });
  // "--" is no entry itself: it makes the next text a sub-menu title and the texts after it that
  // menu's items.
  EXPECT_EQ(PopupChoice(&w, {"A", "--", "Sub", "x", "y"}), "Sub y");
  EXPECT_EQ(firstLevel, QStringList{"A"});
  EXPECT_EQ(subTitles, QStringList{"Sub ..."});
  EXPECT_EQ(subItems, (QStringList{"x", "y"}));

  QTimer::singleShot(50, [] {
    if (auto* menu = QApplication::activePopupWidget()) QTest::keyClick(menu, Qt::Key_Escape);
  });
  EXPECT_EQ(PopupChoice(&w, {"A", "B"}), "") << "dismissed";
}

TEST(CenterForm, CentresAndKeepsOnScreen) {
  const QSize screen(1000, 800);
  struct Case {
    QRect main;
    QSize dialog;
    QPoint expected;
  } cases[] = {
      {{0, 0, 1000, 800}, {200, 100}, {400, 350}},
      {{-300, -300, 400, 400}, {200, 100}, {0, 0}},           // off the top left: clamped to 0
      {{700, 600, 600, 400}, {300, 300}, {700, 500}},         // off the bottom right
      {{500, 0, 1000, 800}, {1200, 100}, {-200, 350}},        // wider than the screen
  };
  // The third case centres at 700 + 300 - 150 = 850 and is pulled back to 1000 - 300 = 700. In the
  // last, the right edge wins over the left: 1000 - 1200 = -200 stays negative, so the clamp to 0
  // must come before the one at the right.
  for (const auto& c : cases) EXPECT_EQ(CenteredPosition(c.main, c.dialog, screen), c.expected);
}

TEST(Messages, CaptionedWithTheProductName) {
  QString caption, text;
  // No style the test expects, so a hook that was not called shows up in the check.
  int16_t style = -1;
  // Stands in for the box, so nothing waits for a user; its IdNo must come back through AskMessage
  // unchanged.
  platform::SetMessageBoxHook([&](const QString& t, const QString& c, int16_t s) {
    text = t;
    caption = c;
    style = s;
    return platform::IdNo;
  });
  ShowMessage("hello");
  EXPECT_EQ(caption, "Zethra");
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(style, platform::MbOk);
  EXPECT_EQ(AskMessage("sure?", platform::MbYesNo), platform::IdNo);
  // The hook refers to local variables and has to go before they do.
  platform::SetMessageBoxHook({});
}

}  // namespace
