// The row chooser of pair lists: the rows it offers, and what each way of
// leaving it answers.
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>

#include "admin/admin_fixture.h"
#include "display_fixture.h"
#include "results/sel_row.h"

using namespace results;
using admintest::Script;

namespace {

bool IsChooser(QWidget* w) { return qobject_cast<Sel_Row*>(w) != nullptr; }

enum Leave { ByOk, ByEnter, ByCancel, ByEscape, ByCloseBox };

// The event goes straight to the given widget and is handled before sendEvent returns, so it does
// not matter which control has the focus.
void Press(QWidget* w, int key) {
  QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void LeaveChooser(Sel_Row* s, Leave how) {
  switch (how) {
    case ByOk: s->CommandOK->click(); break;
    case ByEnter: Press(s, Qt::Key_Return); break;
    case ByCancel: s->CommandCancel->click(); break;
    case ByEscape: Press(s, Qt::Key_Escape); break;
    case ByCloseBox: s->close(); break;
  }
}

}  // namespace

using SelRowTest = DisplayTest;

TEST_F(SelRowTest, TheChoiceGivesTheColumnsInOrder) {
  struct Case {
    const char* name;
    bool thirdRow;
    std::vector<int> unchecked;
    Leave leave;
    std::vector<int> columns;
    bool cancelled;
  };
  // OK with no row checked and a real cancel both give no columns, but only the latter sets
  // cancelled. In the Esc case row 1 is still checked and yet is not returned.
  const Case cases[] = {
      {"two columns, both rows", false, {}, ByOk, {1, 2}, false},
      {"three columns, every row", true, {}, ByEnter, {1, 2, 3}, false},
      {"the first row left out", true, {1}, ByOk, {2, 3}, false},
      {"only the second row", true, {1, 3}, ByOk, {2}, false},
      {"no row left is a cancel", false, {1, 2}, ByOk, {}, false},
      {"Cancel", true, {}, ByCancel, {}, true},
      {"Esc", false, {2}, ByEscape, {}, true},
      {"the close box", true, {}, ByCloseBox, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.then(IsChooser, [&](QWidget* w) {
      auto* s = static_cast<Sel_Row*>(w);
      EXPECT_EQ(s->windowTitle(), QStringLiteral("Select compounds"));
      // Every offered row starts checked; the result box starts clear.
      EXPECT_EQ(s->CheckRow[3]->isHidden(), !c.thirdRow);
      // Row 3 is checked only when it is offered; otherwise a hidden box would add column 3 to the
      // answer.
      for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(s->CheckRow[static_cast<size_t>(row)]->isChecked(), row < 3 || c.thirdRow) << row;
      EXPECT_TRUE(s->CheckRow[0]->isHidden());
      EXPECT_FALSE(s->CheckRow[0]->isChecked());
      for (int row : c.unchecked) s->CheckRow[static_cast<size_t>(row)]->setChecked(false);
      LeaveChooser(s, c.leave);
    });
    // The script has to be set up before this call, which returns only once the chooser has been
    // left.
    const RowChoice choice = ChoosePairRows(c.thirdRow);
    // The checks inside the step count for nothing if it never ran, so this makes sure that it
    // did.
    EXPECT_TRUE(script.done());
    EXPECT_EQ(choice.cancelled, c.cancelled);
    EXPECT_EQ(ChosenColumns(choice), c.columns);
  }
  EXPECT_TRUE(platform::Form::OpenForms().empty()) << "every chooser was unloaded";
}

TEST_F(SelRowTest, AChooserKeptLoadedChecksEveryRowEachTimeItIsShown) {
  auto* chooser = new Sel_Row;   // Unload deletes it
  chooser->Load();
  // The first round leaves row 2 unchecked, so the second finds it checked only if showing the
  // form sets the boxes anew.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Script script;
    script.then(IsChooser, [](QWidget* w) {
      auto* s = static_cast<Sel_Row*>(w);
      EXPECT_TRUE(s->CheckRow[2]->isChecked());
      s->CheckRow[2]->setChecked(false);
      s->CommandOK->click();
    });
    chooser->ShowModal(nullptr);
    EXPECT_TRUE(script.done());
    // The form outlives ShowModal here, so its boxes can still be read after OK.
    EXPECT_FALSE(chooser->CheckRow[2]->isChecked()) << "OK keeps what the user left";
  }
  chooser->Unload();
}
