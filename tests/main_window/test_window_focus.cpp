// Focus and the active window, with the main window shown and its child
// windows inside its MDI area as the user sees them: a new search window,
// unit converter or single window takes typing in its first box, F1 opens
// every window's help page, a field picked in the property editor leaves the
// caret in the text, a refresh sent by another window's save leaves the
// window in use in front, and the modify-properties dialog opens with no
// action chosen.  The underlined letters of the window in front, and windows
// that open wholly on the screen.  Also the Analyse menu's opener.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <vector>

#include "admin/make_reg.h"
#include "chemtools/convert.h"
#include "chemtools/perioden.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/main_loop.h"
#include "core/mdi.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/structure_editor_open.h"
#include "editors/compound_editor.h"
#include "editors/mixture_editor.h"
#include "editors/prop_redefine.h"
#include "editors/property_editor.h"
#include "editors/property_editor_logic.h"
#include "editors/reference_editor.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "main_window/status_bar.h"
#include "main_window/tool_bar.h"
#include "main_window/zethra.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/placement.h"
#include "results/display.h"
#include "database_fixture.h"
#include "search/c_ele.h"
#include "search/c_name.h"
#include "search/s_comp.h"
#include "search/s_draw.h"
#include "search/s_prop.h"
#include "search/s_ref.h"
#include "search/s_reg.h"

using namespace mainwin;

namespace {

class WindowFocusTest : public MainWindowShown {
 protected:
  // Lets the queued activation and focus events through.
  static void Settle() {
    for (int n = 0; n < 5; ++n) QTest::qWait(10);
  }
  // A property of compound 1 and reference 1, so that there is a single
  // property window to open.
  void AddProperty() {
    int32_t property = 0, flags = 0;
    std::string answer;
    ASSERT_EQ(REGISTERPROPERTYMANUAL(property, 1, 1, "NMR.shift 3\r\n", answer, flags, 0, 0, 0,
                                     core::MainClient),
              -1)
        << answer;
    core::RefreshDatabaseCounts(main);
  }
};

TEST_F(WindowFocusTest, NewSearchWindowsTakeTypingInTheirFirstBox) {
  // Each window opened anew, the others still open behind it.
  const struct {
    const char* name;
    std::function<search::SearchFrame*()> open;
    std::function<QWidget*(search::SearchFrame*)> first;
  } cases[] = {
      {"compounds", [] { return search::ShowCompoundSearch(); },
       [](search::SearchFrame* w) -> QWidget* { return static_cast<search::S_Comp*>(w)->NameParts; }},
      {"properties", [] { return search::ShowPropertySearch(); },
       [](search::SearchFrame* w) -> QWidget* { return static_cast<search::S_Prop*>(w)->ListProperties; }},
      {"references", [] { return search::ShowReferenceSearch(); },
       [](search::SearchFrame* w) -> QWidget* { return static_cast<search::S_Ref*>(w)->TextAuthors; }},
      {"registration", [] { return search::ShowRegistrySearch(); },
       [](search::SearchFrame* w) -> QWidget* { return static_cast<search::S_Reg*>(w)->TextReg; }},
      {"names", [] { return search::ShowCompareByNames(); },
       [](search::SearchFrame* w) -> QWidget* { return static_cast<search::C_Name*>(w)->SText; }},
      {"elements", [] { return search::ShowCompareByElements(); },
       [](search::SearchFrame* w) -> QWidget* { return static_cast<search::C_Ele*>(w)->ComboEle[0]; }},
  };
  for (const auto& c : cases) {
    search::SearchFrame* w = c.open();
    ASSERT_NE(w, nullptr) << c.name;
    Settle();
    EXPECT_EQ(activeChild(), w) << c.name;
    EXPECT_EQ(QApplication::focusWidget(), c.first(w)) << c.name;
  }
}

// The unit converter and the single windows the same: the converter's first
// box and the single windows' page box take the keys the user types.
TEST_F(WindowFocusTest, NewConverterAndSingleWindowsTakeTypingInTheirFirstBox) {
  AddProperty();
  if (HasFatalFailure()) return;
  const struct {
    const char* name;
    std::function<platform::Form*()> open;
    std::function<QLineEdit*(platform::Form*)> first;
  } cases[] = {
      {"unit converter",
       [this] {
         main->Item(QStringLiteral("mnuUnitConv"))->trigger();
         return qobject_cast<platform::Form*>(activeChild());
       },
       [](platform::Form* w) { return static_cast<chemtools::Convert*>(w)->Text1; }},
      {"single compound",
       [this] {
         main->MnuWNewComp_Click();
         return qobject_cast<platform::Form*>(activeChild());
       },
       [](platform::Form* w) { return static_cast<results::Display*>(w)->TextPage; }},
      {"single property",
       [this] {
         main->MnuWNewProp_Click();
         return qobject_cast<platform::Form*>(activeChild());
       },
       [](platform::Form* w) { return static_cast<results::Display*>(w)->TextPage; }},
      {"single reference",
       [this] {
         main->MnuWNewRef_Click();
         return qobject_cast<platform::Form*>(activeChild());
       },
       [](platform::Form* w) { return static_cast<results::Display*>(w)->TextPage; }},
  };
  for (const auto& c : cases) {
    platform::Form* w = c.open();
    ASSERT_NE(w, nullptr) << c.name;
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), c.first(w)) << c.name;
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2"));
    EXPECT_TRUE(c.first(w)->text().endsWith(QLatin1Char('2'))) << c.name;
  }
  // The converter brought back keeps the caret where the user left it.
  chemtools::Convert* converter = chemtools::ShowUnitConverter();
  Settle();
  QTest::mouseClick(converter->Text5, Qt::LeftButton);
  Settle();
  main->MnuWNewComp_Click();
  Settle();
  ASSERT_NE(activeChild(), converter);
  EXPECT_EQ(chemtools::ShowUnitConverter(), converter);
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), converter->Text5);
}

// A search window loads its font and texts after its frame is measured: the
// frame is measured again, so that nothing of the window is cut off.
TEST_F(WindowFocusTest, SearchWindowsAreWholeInTheirFrames) {
  const std::function<search::SearchFrame*()> openers[] = {
      [] { return search::ShowRegistrySearch(); }, [] { return search::ShowCompoundSearch(); },
      [] { return search::ShowPropertySearch(); }, [] { return search::ShowCompareByElements(); },
  };
  for (const auto& open : openers) {
    search::SearchFrame* w = open();
    ASSERT_NE(w, nullptr);
    Settle();
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->contentsRect().contains(w->geometry()))
        << w->objectName().toStdString() << ": " << w->geometry().height() << " in "
        << sub->contentsRect().height();
    EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
  }
}

// The search windows opened one after the other from the Search menu by its
// letters, the others staying open: every child window lies wholly inside
// the area each time, also once a window's load has made it larger than the
// area placed it for (one larger than the area starts at its top left).
// Also run on an X server under a window manager, at two screen sizes.
TEST_F(WindowFocusTest, ChildWindowsOpenWhollyInsideTheArea) {
  AddProperty();
  if (HasFatalFailure()) return;
  QWindow* window = main->windowHandle();
  ASSERT_NE(window, nullptr);
  const auto inside = [](int from, int size, int areaFrom, int areaSize) {
    return size > areaSize ? from == areaFrom : from >= areaFrom && from + size <= areaFrom + areaSize;
  };
  for (const char letter : {'c', 'p', 'r', 'n', 's'}) {
    SCOPED_TRACE(letter);
    QTest::keyClick(window, Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
    QTest::keyClick(window, letter);
    Settle();
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    const QRect area = main->MDIArea()->viewport()->rect();
    for (const QMdiSubWindow* sub : main->MDIArea()->subWindowList()) {
      const QRect g = sub->geometry();
      EXPECT_TRUE(inside(g.x(), g.width(), area.x(), area.width()) &&
                  inside(g.y(), g.height(), area.y(), area.height()))
          << sub->windowTitle().toStdString() << " at " << g.x() << "," << g.y() << " " << g.width() << "x"
          << g.height() << " in " << area.width() << "x" << area.height();
    }
  }
  EXPECT_GE(main->MDIArea()->subWindowList().size(), 5);
}

// Enter in any box of a search window runs one search: Start, the default
// button, is clicked once, whichever box has the caret.  Left out are the
// boxes that take Enter for a new line and the buttons, which click
// themselves.  The search runs on the window's database as it stands.
TEST_F(WindowFocusTest, EnterInAnyBoxOfASearchWindowRunsOneSearch) {
  const std::pair<const char*, std::function<search::SearchFrame*()>> windows[] = {
      {"compounds", [] { return search::ShowCompoundSearch(); }},
      {"properties", [] { return search::ShowPropertySearch(); }},
      {"references", [] { return search::ShowReferenceSearch(); }},
      {"registration", [] { return search::ShowRegistrySearch(); }},
      {"structure drawing", [] { return search::ShowStructureDrawing(); }},
      {"names", [] { return search::ShowCompareByNames(); }},
      {"elements", [] { return search::ShowCompareByElements(); }},
  };
  for (const auto& [name, open] : windows) {
    search::SearchFrame* w = open();
    ASSERT_NE(w, nullptr) << name;
    Settle();
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(sub, nullptr) << name;
    int tried = 0;
    for (QWidget* box : w->findChildren<QWidget*>()) {
      if (!box->isVisible() || !box->isEnabled() || !(box->focusPolicy() & Qt::TabFocus) ||
          box->focusProxy() || qobject_cast<QPushButton*>(box) || qobject_cast<QPlainTextEdit*>(box))
        continue;
      main->activateWindow();   // back from the progress window and the boxes of a search
      ASSERT_TRUE(QTest::qWaitForWindowActive(main));
      main->MDIArea()->setActiveSubWindow(sub);
      box->setFocus(Qt::TabFocusReason);
      Settle();
      ASSERT_EQ(QApplication::focusWidget(), box) << name << ": " << box->objectName().toStdString();
      QSignalSpy starts(w->CommandStart, &QPushButton::clicked);
      QTest::keyClick(box, Qt::Key_Return);
      Settle();
      // Enter in the reference window's pick list picks the entry instead.
      const bool picks = box->objectName() == QLatin1String("ListSelect");
      EXPECT_EQ(starts.count(), picks ? 0 : 1) << name << ": " << box->metaObject()->className() << " "
                                   << box->objectName().toStdString();
      ++tried;
    }
    EXPECT_GT(tried, 0) << name;
  }
}

// The caption's letter and then Enter, pressed on the window as the user
// presses them, search once with what the box shows.  An editable box whose
// list holds the text: the letter selects the text, and the box's completion
// must not take the Enter for itself; a typed start that the list completes
// searches the text as shown.
TEST_F(WindowFocusTest, EnterAfterACaptionLetterSearchesOnceWithTheTextShown) {
  int32_t reference = 0, flags = 0;
  std::string answer;
  ASSERT_EQ(REGISTERREFERENCEMANUAL(reference, "AU Doe, J.\r\nSO Nature\r\nVO 12\r\n", answer, flags, 0,
                                    core::MainClient),
            -1)
      << answer;
  core::RefreshDatabaseCounts(main);

  // A step: the keys, then Enter; the text the box shows at Enter and after.
  struct Step {
    const char* keys;   // "^x": Alt+x, any other character: typed
    const char* before;
    const char* after;
  };
  const struct {
    const char* name;
    std::function<search::SearchFrame*()> open;
    std::function<QComboBox*(search::SearchFrame*)> box;
    std::vector<Step> steps;
  } cases[] = {
      {"properties", [] { return search::ShowPropertySearch(); },
       [](search::SearchFrame* w) { return static_cast<search::S_Prop*>(w)->ComboQuery; },
       {{"^qzzqx99AB^c", "zzqx99AB", "zzqx99AB"},   // ticks "Show as Compound List"; the text goes into the list
        {"^c^q", "zzqx99AB", "zzqx99AB"},           // unticks it; the letter selects the text
        {"^m^qzz", "zzqx99AB", "zzqx99AB"},         // typed over it, the list completes the start
        {"^m^qZZQX99AB", "ZZQX99AB", "ZZQX99AB"}}}, // in another case, a query of its own
      {"references", [] { return search::ShowReferenceSearch(); },
       [](search::SearchFrame* w) { return static_cast<search::S_Ref*>(w)->Source; },
       {{"^v999^uNatu", "Nature [1]", "nature"},    // volume 999: nothing found; the index's entry, its count cut
        {"^v^u", "nature", "nature"}}},
  };
  QWindow* window = main->windowHandle();
  ASSERT_NE(window, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    search::SearchFrame* w = c.open();
    ASSERT_NE(w, nullptr);
    Settle();
    ASSERT_EQ(activeChild(), w);
    QComboBox* box = c.box(w);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.keys);
      for (const char* k = step.keys; *k; ++k) {
        if (*k != '^') {
          QTest::keyClick(window, *k);
          continue;
        }
        const char letter = *++k;
        QAbstractButton* button = nullptr;
        for (auto* b : w->findChildren<QAbstractButton*>())
          if (b->isVisible() && b->text().contains(QStringLiteral("&") + QLatin1Char(letter), Qt::CaseInsensitive))
            button = b;
        const bool wasChecked = button && button->isChecked();
        QTest::keyClick(window, static_cast<Qt::Key>(Qt::Key_A + (letter - 'a')), Qt::AltModifier);
        // A box's letter moves the caret; a tick box's letter ticks it,
        // once its press has shown.
        if (button && button->isCheckable()) {
          ASSERT_TRUE(QTest::qWaitFor([&] { return button->isChecked() != wasChecked; }, 3000));
        }
        Settle();
      }
      ASSERT_EQ(activeChild(), w);
      EXPECT_EQ(box->currentText(), QLatin1String(step.before));
      QSignalSpy starts(w->CommandStart, &QPushButton::clicked);
      shown.clear();
      QTest::keyClick(window, Qt::Key_Return);
      Settle();
      // Back from the progress window, as the window manager brings the
      // main window back.
      main->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(main));
      Settle();
      EXPECT_EQ(starts.count(), 1);
      EXPECT_EQ(shown, QStringList{"nothing found"});
      EXPECT_EQ(box->currentText(), QLatin1String(step.after));
    }
  }
}

// Change Database Descriptions from the File menu by its letters, a new
// Master password typed after its caption's letter and Enter in both
// dialogs: the dialog names what it does to the database that exists, and
// once the password is confirmed a box says that it is set.
TEST_F(WindowFocusTest, ChangeDatabaseDescriptionsNamesItselfAndSaysWhatItSet) {
  core::Slots[core::SlotMain].Name = dir.filePath("n");   // as the open names it, without ".0zt"
  const auto type = [](QWindow* w, const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(w, *c);
  };
  // The dialog that comes up over the main window or the one given, once
  // it is active.
  const auto nextDialog = [this](QWidget* other) -> QWidget* {
    QWidget* d = nullptr;
    const bool up = QTest::qWaitFor([&] {
      d = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != main && w != other && w->windowType() == Qt::Dialog) d = w;
      return d != nullptr;
    }, 3000);
    if (!up) return nullptr;
    d->activateWindow();
    return QTest::qWaitForWindowActive(d) ? d : nullptr;
  };
  shown.clear();
  QWindow* window = main->windowHandle();
  QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
  QTest::keyClick(window, Qt::Key_M);   // Database Ad&ministration
  // The dialogs, once the next key has put up the first.
  QStringList titles;
  QTimer::singleShot(0, [&] {
    QWidget* first = nextDialog(nullptr);
    if (!first) {
      ADD_FAILURE() << "no dialog";
      if (QWidget* d = QApplication::activeModalWidget()) d->close();
      return;
    }
    titles << first->windowTitle();
    QTest::keyClick(first->windowHandle(), Qt::Key_M, Qt::AltModifier);
    type(first->windowHandle(), "m1");
    // The confirmation, once Enter has put it up.
    QTimer::singleShot(0, [&, first] {
      QWidget* again = nextDialog(first);
      if (!again) {
        ADD_FAILURE() << "no confirmation";
        first->close();
        return;
      }
      titles << again->windowTitle();
      QTest::keyClick(again->windowHandle(), Qt::Key_M, Qt::AltModifier);
      type(again->windowHandle(), "m1");
      QTest::keyClick(again->windowHandle(), Qt::Key_Return);
      // Should the confirmation not end the first dialog, Cancel does.
      QTimer::singleShot(0, [first = QPointer<QWidget>(first)] {
        if (first && first->isVisible()) first->close();
      });
    });
    QTest::keyClick(first->windowHandle(), Qt::Key_Return);
  });
  QTest::keyClick(window, Qt::Key_A);   // Ch&ange Database Descriptions
  EXPECT_EQ(titles, (QStringList{"Change Database Descriptions", "Confirm Passwords"}));
  EXPECT_EQ(shown, QStringList{"Master Password set"});
  EXPECT_TRUE(core::Slots[core::SlotMain].Attributes & core::AttrPasswords);
}

TEST_F(WindowFocusTest, SearchCompoundsTypesIntoNamePartsAndGetsItsCaretBack) {
  search::S_Comp* w = search::ShowCompoundSearch();
  ASSERT_NE(w, nullptr);
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), w->NameParts);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("benz"));
  EXPECT_EQ(w->NameParts->toPlainText(), QStringLiteral("benz"));

  // The user moves on to the formula, works in another window and comes
  // back: the caret is where it was, not in the first box.
  QTest::mouseClick(w->TextFormula, Qt::LeftButton);
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), w->TextFormula);
  ASSERT_NE(search::ShowCompareByNames(), nullptr);
  Settle();
  ASSERT_NE(activeChild(), w);
  EXPECT_EQ(search::ShowCompoundSearch(), w);
  Settle();
  EXPECT_EQ(activeChild(), w);
  EXPECT_EQ(QApplication::focusWidget(), w->TextFormula);
}

// Alt and the underlined letter of a caption in the window in front, pressed
// where the caret is: the caret goes to the caption's box and the keys typed
// next land there.  The window's letters win over the menu bar's (Alt+F is
// the formula, not the File menu); a letter of a hidden menu (Alt+M) holds
// none of the keys that follow.  A button's letter presses the button.
TEST_F(WindowFocusTest, UnderlinedLettersOfSearchCompoundsMoveTheCaret) {
  search::S_Comp* w = search::ShowCompoundSearch();
  ASSERT_NE(w, nullptr);
  Settle();
  ASSERT_EQ(activeChild(), w);
  const struct {
    Qt::Key key;
    QWidget* box;
    const char* typed;
  } cases[] = {
      {Qt::Key_F, w->TextFormula, "C6H6"},
      {Qt::Key_M, w->Text2, "78"},
      {Qt::Key_N, w->NameParts, "benz"},
      {Qt::Key_F, w->TextFormula, "C7H8"},   // back again: the new formula replaces the old
  };
  for (const auto& c : cases) {
    QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.typed;
    EXPECT_EQ(QApplication::focusWidget(), c.box) << c.typed;
    QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
  }
  EXPECT_EQ(w->TextFormula->text(), "C7H8");
  EXPECT_EQ(w->Text2->text(), "78");
  EXPECT_EQ(w->NameParts->toPlainText(), "benz");

  // Pressed on the main window: "&exact" is ticked, the Edit menu stays shut.
  ASSERT_FALSE(w->CheckExact->isChecked());
  QTest::keyClick(main, Qt::Key_E, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([w] { return w->CheckExact->isChecked(); }, 3000));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(activeChild(), w);
}

// Two windows that underline letters: only the one in front answers.  A
// letter that only the window behind underlines does nothing, and the keys
// typed next land where the caret is; a letter of the menu bar that the
// window in front lacks opens the menu; two captions sharing a letter take
// the caret in turn.
TEST_F(WindowFocusTest, UnderlinedLettersBelongToTheWindowInFront) {
  search::S_Comp* comp = search::ShowCompoundSearch();
  ASSERT_NE(comp, nullptr);
  Settle();
  search::S_Ref* ref = search::ShowReferenceSearch();
  ASSERT_NE(ref, nullptr);
  Settle();
  ASSERT_EQ(activeChild(), ref);
  auto alt = [](Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    Settle();
  };

  alt(Qt::Key_F);   // "Select &from", not the File menu, not the formula behind
  EXPECT_EQ(QApplication::focusWidget(), ref->ListSelect);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  alt(Qt::Key_Y);
  EXPECT_EQ(QApplication::focusWidget(), ref->TextYear);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2001"));
  alt(Qt::Key_M);   // only Search Compounds' "Molecular &Mass :"
  EXPECT_EQ(activeChild(), ref);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  ASSERT_EQ(QApplication::focusWidget(), ref->TextYear);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("-2010"));
  EXPECT_EQ(ref->TextYear->text(), "2001-2010");
  EXPECT_TRUE(comp->Text2->text().isEmpty());

  alt(Qt::Key_P);   // "&Page:" and "Ty&pe:"
  QWidget* first = QApplication::focusWidget();
  EXPECT_TRUE(first == ref->TextPage || first == ref->DataTypes);
  alt(Qt::Key_P);
  EXPECT_EQ(QApplication::focusWidget(), first == ref->TextPage ? static_cast<QWidget*>(ref->DataTypes)
                                                                : static_cast<QWidget*>(ref->TextPage));

  // Search Compounds behind underlines E ("&exact"); in front, E is the
  // Edit menu's.
  alt(Qt::Key_E);
  EXPECT_EQ(QApplication::activePopupWidget(), main->Menu(QStringLiteral("MnuE0")));
  EXPECT_FALSE(comp->CheckExact->isChecked());
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  Settle();

  // Search Compounds in front again: its letters.
  EXPECT_EQ(search::ShowCompoundSearch(), comp);
  Settle();
  ASSERT_EQ(activeChild(), comp);
  alt(Qt::Key_F);
  EXPECT_EQ(QApplication::focusWidget(), comp->TextFormula);
  alt(Qt::Key_Y);   // Search References' year
  EXPECT_EQ(activeChild(), comp);
  EXPECT_EQ(QApplication::focusWidget(), comp->TextFormula);
}

// A dialog over the main window is a window of its own: its letters move
// the caret in it, and the menu bar behind has none of them.
TEST_F(WindowFocusTest, UnderlinedLettersOfADialogMoveTheCaretInIt) {
  auto* dialog = new admin::MakeReg;
  dialog->Load();
  dialog->show();
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  QTest::keyClick(dialog, Qt::Key_W, Qt::AltModifier);   // "starting &with:"
  EXPECT_EQ(QApplication::focusWidget(), dialog->TextNum);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
  EXPECT_EQ(dialog->TextNum->text(), "7");
  QTest::keyClick(dialog, Qt::Key_D, Qt::AltModifier);   // "&Domain:"
  EXPECT_EQ(QApplication::focusWidget(), dialog->ComboCR);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  dialog->Unload();
}

// The help window opens wholly on the screen, also over a main window whose
// lower half lies below the screen's edge; so does a dialog opened there.
TEST_F(WindowFocusTest, HelpWindowAndDialogsOpenWhollyOnTheScreen) {
  QFile page(dir.filePath("index.html"));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write("<html><head><title>Contents</title></head><body>help</body></html>");
  page.close();
  const QRect area = main->screen()->availableGeometry();
  main->move(area.left(), area.top() + area.height() / 2);
  Settle();
  ASSERT_EQ(platform::ShowHelpPage(main, dir.path(), QStringLiteral("index.html")), 1);
  QWidget* help = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "HelpWindow" && w->isVisible()) help = w;
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
  EXPECT_TRUE(area.contains(help->frameGeometry())) << help->frameGeometry().top() << "+"
                                                     << help->frameGeometry().height();
  platform::CloseHelpWindow();

  auto* dialog = new admin::MakeReg;
  dialog->Load();
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_TRUE(area.contains(dialog->frameGeometry()));
  EXPECT_GE(dialog->width(), platform::TitleWidth(dialog->windowTitle(), QApplication::font()));
  dialog->Unload();
}

// F1 in every kind of window, pressed where the caret is, opens the page
// that the tool bar's help button opens for it; a window without a page of
// its own (the information window) opens the contents.
TEST_F(WindowFocusTest, F1OpensTheHelpPageOfEveryWindow) {
  core::ProgramDir = QCoreApplication::applicationDirPath() + "/";
  core::HelpFile = QStringLiteral("zethra.help");
  const QString folder = core::ProgramDir + core::HelpFile;
  AddProperty();
  if (HasFatalFailure()) return;
  platform::Form::UnloadAll(main);
  auto list = [](int16_t kind) {
    return [kind] {
      std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
      core::HitBitmap[0] = 0x0006;   // records 1 and 2
      core::HitCount = kind == core::WinPropertyList || kind == core::WinReferenceList ? 1 : 2;
      core::PairCount = 1;
      core::PairFirst[1] = 1;
      core::PairSecond[1] = 2;
      core::ShowHitList(kind, QString(), QString());
    };
  };
  auto menu = [this](void (Zethra::*click)()) { return [this, click] { (main.data()->*click)(); }; };
  const struct {
    const char* name;
    std::function<void()> open;
    int32_t topic;        // 0: the contents
    bool helpButtonToo;   // also compared with the tool bar's help button
  } cases[] = {
      {"list of compounds", list(core::WinCompoundList), core::HelpCompoundList, true},
      {"list of properties", list(core::WinPropertyList), core::HelpPropertyList, true},
      {"list of references", list(core::WinReferenceList), core::HelpReferenceList, true},
      {"list of pairs", list(core::WinPairList), core::HelpPairList, true},
      {"single compound", menu(&Zethra::MnuWNewComp_Click), core::HelpSingleCompound, true},
      {"single property", menu(&Zethra::MnuWNewProp_Click), core::HelpSingleProperty, true},
      {"single reference", menu(&Zethra::MnuWNewRef_Click), core::HelpSingleReference, true},
      {"information", [] { core::ShowInfoText(QStringLiteral("Notes"), QStringLiteral("a text")); }, 0, true},
      {"unit converter", [] { chemtools::ShowUnitConverter(); }, core::HelpUnitConverter, true},
      {"periodic table", [] { chemtools::ShowPeriodicTable(); }, core::HelpPeriodicTable, true},
      {"compound search", [] { search::ShowCompoundSearch(); }, core::HelpCompoundSearch, true},
      {"property search", [] { search::ShowPropertySearch(); }, core::HelpPropertySearch, true},
      {"reference search", [] { search::ShowReferenceSearch(); }, core::HelpReferenceSearch, true},
      {"registration search", [] { search::ShowRegistrySearch(); }, core::HelpRegistrySearch, true},
      {"structure drawing", [] { search::ShowStructureDrawing(); }, core::HelpStructureDrawing, true},
      {"compare by names", [] { search::ShowCompareByNames(); }, core::HelpCompareNames, true},
      {"compare by elements", [] { search::ShowCompareByElements(); }, core::HelpCompareElements, true},
      {"structure editor", [] { core::OpenStructureEditor(); }, core::HelpStructureEditor, true},
      {"compound editor", [] { editors::OpenCompoundEditorWindow(); }, core::HelpCompoundEditor, false},
      {"reference editor", [] { editors::OpenReferenceEditorWindow(); }, core::HelpReferenceEditor, false},
      {"property editor", [] { editors::OpenPropertyEditorWindow(); }, core::HelpPropertyEditor, false},
      {"mixture editor", [] { editors::ShowMixtureEditor(); }, core::HelpMixtureEditor, false},
  };
  auto backToTheMainWindow = [this] {
    platform::CloseHelpWindow();
    main->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(main));
    Settle();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    Settle();
    auto* w = qobject_cast<platform::Form*>(activeChild());
    ASSERT_NE(w, nullptr);
    const QString page = platform::HelpPageFor(folder, c.topic);
    ASSERT_FALSE(page.isEmpty());
    QWidget* caret = QApplication::focusWidget();
    ASSERT_NE(caret, nullptr);
    EXPECT_TRUE(caret == w || w->isAncestorOf(caret)) << "the keys go to the window";
    QTest::keyClick(caret, Qt::Key_F1);
    EXPECT_EQ(platform::ShownHelpPage().toStdString(), page.toStdString());
    backToTheMainWindow();
    if (c.helpButtonToo) {
      ASSERT_EQ(activeChild(), w);
      main->TaskBar_Click(5);
      EXPECT_EQ(platform::ShownHelpPage().toStdString(), page.toStdString()) << "the help button";
      backToTheMainWindow();
    }
    w->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Without a child window: the contents.
  ASSERT_EQ(activeChild(), nullptr);
  QTest::keyClick(main, Qt::Key_F1);
  EXPECT_EQ(platform::ShownHelpPage().toStdString(), platform::HelpPageFor(folder, 0).toStdString());
  platform::CloseHelpWindow();
}

// Compare Compounds by Names, left and shown again by its menu item or by a
// click on its frame: the caret stands where it was, nothing selected, so
// that the next key goes on with the text.
TEST_F(WindowFocusTest, CompareByNamesGetsItsCaretBackWithNothingSelected) {
  search::C_Name* w = search::ShowCompareByNames();
  ASSERT_NE(w, nullptr);
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), w->SText);
  QTest::keyClicks(w->SText, QStringLiteral("chloro"));
  QTest::keyClick(w->SText, Qt::Key_Left);
  QTest::keyClick(w->SText, Qt::Key_Left);
  auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
  ASSERT_NE(sub, nullptr);
  const std::function<void()> comeBack[] = {
      [] { search::ShowCompareByNames(); },
      [this, sub] { main->MDIArea()->setActiveSubWindow(sub); },
      [sub] { QTest::mouseClick(sub, Qt::LeftButton, {}, QPoint(sub->width() / 2, 8)); },
  };
  QString expected = QStringLiteral("chloro");
  int caret = 4;
  for (const auto& back : comeBack) {
    ASSERT_NE(search::ShowCompoundSearch(), nullptr);
    Settle();
    ASSERT_NE(activeChild(), w);
    back();
    Settle();
    ASSERT_EQ(activeChild(), w);
    EXPECT_EQ(QApplication::focusWidget(), w->SText);
    EXPECT_EQ(w->SText->cursorPosition(), caret);
    EXPECT_FALSE(w->SText->hasSelectedText()) << w->SText->selectedText().toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
    expected.insert(caret++, QLatin1Char('x'));
    EXPECT_EQ(w->SText->text(), expected);
  }
  // Tab still selects what the box holds.
  QTest::keyClick(w->SText, Qt::Key_Tab);
  QTest::keyClicks(w->CText, QStringLiteral("bromo"));
  QTest::keyClick(w->CText, Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), w->SText);
  EXPECT_EQ(w->SText->selectedText(), expected);
}

// A pick list of the reference editor takes the arrow keys and Enter; Esc
// closes the list alone, and typing goes on in the text where it stood.
TEST_F(WindowFocusTest, ReferencePickListKeysAndEsc) {
  core::CurrentReferenceId = 0;
  editors::ReferenceEditor* r = editors::OpenReferenceEditorWindow();
  ASSERT_NE(r, nullptr);
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), r->CData);
  QTest::keyClicks(r->CData, QStringLiteral("AU Doe, J."));
  int source = -1;
  for (int i = 0; i < r->CList->count(); ++i)
    if (r->CList->item(i)->text().startsWith(QLatin1String("SO"))) source = i;
  ASSERT_GE(source, 0);
  const auto openSources = [&] {
    QTest::mouseClick(r->CList->viewport(), Qt::LeftButton, {},
                      r->CList->visualItemRect(r->CList->item(source)).center());
    Settle();
    ASSERT_TRUE(r->SOList->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), r->SOList);
  };
  const struct {
    Qt::Key key;
    const char* text;      // the text afterwards
    bool listOpen;
  } keys[] = {
      {Qt::Key_Down, "AU Doe, J.", true},
      {Qt::Key_Escape, "AU Doe, J.", false},
      {Qt::Key_Semicolon, "AU Doe, J.;", false},
      {Qt::Key_Backspace, "AU Doe, J.", false},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    openSources();
    shown.clear();
    QTest::keyClick(QApplication::focusWidget(), k.key);
    Settle();
    EXPECT_EQ(r->SOList->isVisible(), k.listOpen);
    EXPECT_EQ(QApplication::focusWidget(), k.listOpen ? static_cast<QWidget*>(r->SOList) : r->CData);
    EXPECT_EQ(r->Text(), QLatin1String(k.text));
    EXPECT_TRUE(platform::Form::IsOpen(r));
    EXPECT_EQ(activeChild(), r);
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    if (k.listOpen) QTest::keyClick(r->SOList, Qt::Key_Escape);
  }
  // Enter picks the entry: the source line goes on top, the caret behind it.
  openSources();
  QTest::keyClick(r->SOList, Qt::Key_Return);
  Settle();
  EXPECT_EQ(r->Text(), QStringLiteral("SO \r\nAU Doe, J."));
  EXPECT_EQ(QApplication::focusWidget(), r->CData);
  QTest::keyClicks(r->CData, QStringLiteral("Nature"));
  EXPECT_EQ(r->Text(), QStringLiteral("SO Nature\r\nAU Doe, J."));
}

TEST_F(WindowFocusTest, PickedFieldLeavesTheCaretInTheTextForTheValue) {
  core::CurrentCompoundId = core::CurrentReferenceId = 1;
  editors::PropertyEditor* e = editors::OpenPropertyEditorWindow();
  ASSERT_NE(e, nullptr);
  Settle();
  ASSERT_EQ(activeChild(), e);
  int group = -1;
  for (int i = 0; i < e->CCombo->count(); ++i)
    if (e->CCombo->itemText(i).startsWith(QLatin1String("NMR"))) group = i;
  ASSERT_GE(group, 0);
  e->CCombo_Click(group);
  // A field without a quick-pick menu, other than the first, which the
  // group choice already put in.
  int row = -1;
  for (int i = 1; i < e->CList->count() && row < 0; ++i)
    if (editors::QuickPickItems(editors::FieldLineName(e->CList->item(i)->text())).isEmpty()) row = i;
  ASSERT_GE(row, 1);
  const QString field = editors::FieldLineName(e->CList->item(row)->text()).trimmed();

  QListWidget* list = e->CList;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), e->CData);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("42"));
  EXPECT_TRUE(e->Text().contains(field + QStringLiteral(" 42"))) << e->Text().toStdString();
  EXPECT_EQ(activeChild(), e);
}

TEST_F(WindowFocusTest, RefreshSentByAnotherWindowLeavesTheWindowInUseInFront) {
  platform::Form* structure = core::OpenStructureEditor();
  ASSERT_NE(structure, nullptr);
  Settle();
  ASSERT_EQ(activeChild(), structure);

  core::CurrentReferenceId = 0;
  editors::ReferenceEditor* r = editors::OpenReferenceEditorWindow();
  ASSERT_NE(r, nullptr);
  Settle();
  ASSERT_EQ(activeChild(), r);
  ASSERT_EQ(QApplication::focusWidget(), r->CData);

  // The refresh that a save sends to every window.
  core::BroadcastRefresh(r);
  Settle();
  EXPECT_EQ(activeChild(), r) << "the structure editor's refill took the front";
  EXPECT_EQ(QApplication::focusWidget(), r->CData);

  // A real save: its report comes up in the information window, and the
  // structure editor stays behind both.
  r->SetText(QStringLiteral("AU Doe, A.\r\nPY 2002"));
  const int32_t before = core::Slots[core::SlotMain].ReferenceCount;
  QTest::mouseClick(r->CommandOK, Qt::LeftButton);
  Settle();
  ASSERT_EQ(core::Slots[core::SlotMain].ReferenceCount, before + 1) << shown.join(' ').toStdString();
  EXPECT_NE(activeChild(), structure);
  EXPECT_FALSE(structure->isAncestorOf(QApplication::focusWidget()));

  // The structure editor, once the user works in it again, still puts the
  // caret into its panel when a redraw shows another object.
  core::BringUp(structure);
  Settle();
  core::BroadcastRefresh(r);
  Settle();
  EXPECT_EQ(activeChild(), structure);
  EXPECT_TRUE(structure->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(WindowFocusTest, ModifyPropertiesOpensWithNoActionChosen) {
  // The dialog comes up over the main window with the focus in its list;
  // OK straight away, or after Enter, chooses nothing.
  for (const bool enterFirst : {false, true}) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<editors::PropRedefine*>(QApplication::activeModalWidget());
      if (!d) d = main->findChild<editors::PropRedefine*>();
      ASSERT_NE(d, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowActive(d));
      Settle();
      seen = true;
      EXPECT_EQ(QApplication::focusWidget(), d->ListAction);
      EXPECT_EQ(d->ChosenAction(), -1);
      EXPECT_TRUE(d->FrameComp->isHidden() && d->FrameRefs->isHidden() && d->FrameText->isHidden());
      if (enterFirst) QTest::keyClick(d->ListAction, Qt::Key_Return);
      if (d->isVisible()) QTest::mouseClick(d->CommandOK, Qt::LeftButton);
    });
    const core::PropRedefineAnswer a = editors::ShowPropRedefine(QStringLiteral("Properties 1"));
    EXPECT_TRUE(seen);
    EXPECT_EQ(a.Action, -1) << enterFirst;
    EXPECT_FALSE(a.CheckCancel) << enterFirst;
  }
}

// A child that answers the query for one code.
class Answering : public platform::Form {
 public:
  int16_t answers = 0;

 protected:
  void Funktionen_Change() override {
    const int16_t code = Funktionen();
    if (code == 0) return;
    if (code == answers && core::CommandReply == core::ReplyAsk) core::CommandReply = core::ReplyApplies;
    setFunktionen(0);
  }
};

TEST_F(WindowFocusTest, AnalyseMenuOpener) {
  const struct {
    int line;
    int32_t compounds;
    int16_t activeKind;   // ActiveWindowKind while the child is active
    int16_t childAnswers; // the code the child answers; -1: no child
    bool compare, enantiomers;
  } cases[] = {
      {__LINE__, 0, 0, -1, false, false},                                      // no database
      {__LINE__, 1, core::WinCompoundList, core::CmdContributeList, false, false},
      {__LINE__, 2, 0, -1, true, false},                                       // no child window
      {__LINE__, 2, core::WinCompoundList, core::CmdContributeList, true, true},
      {__LINE__, 2, core::WinSingleCompound, core::CmdContributeList, true, true},
      {__LINE__, 2, core::WinPropertyList, core::CmdContributeList, true, false},
      {__LINE__, 2, core::WinCompoundList, 0, true, false},                    // does not answer 50
  };
  for (const auto& c : cases) {
    platform::Form::UnloadAll(main);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (c.childAnswers >= 0) {
      auto* child = new Answering;
      child->answers = c.childAnswers;
      child->Load();
      core::AddChildWindow(child);
      child->show();
      main->MDIArea()->setActiveSubWindow(main->MDIArea()->subWindowList().last());
    }
    core::ActiveWindowKind = c.activeKind;
    core::Slots[core::SlotMain].CompoundCount = c.compounds;
    core::SetStatusMessage(core::MsgCopied);
    emit main->Menu(QStringLiteral("MnuA0"))->aboutToShow();
    for (const char* name : {"MnuACCNames", "MnuACCElements"})
      EXPECT_EQ(main->Item(QLatin1String(name))->isEnabled(), c.compare) << c.line << " " << name;
    EXPECT_EQ(main->Item(QStringLiteral("MnuALStereo"))->isEnabled(), c.enantiomers) << c.line;
    EXPECT_EQ(core::CommandReply, core::ReplyPerform) << c.line;
    EXPECT_FALSE(main->Picture2()->ShortMessage->isVisible()) << c.line;
  }
}

}  // namespace
