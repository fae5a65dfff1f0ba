// The sort order dialog: key strings, the rows below the marker, moves and
// drags, Cancel and the close box, and OK re-sorting the main database.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include "admin/sortcomp.h"
#include "admin_fixture.h"
#include "core/hand_over.h"
#include "core/progress.h"
#include "engine/engine.h"
#include "engine/store/sort_records.h"

using admin::Sortcomp;
using admintest::EngineFixture;

namespace {

// Drives the sort dialog through its handler methods and checks the key string, the row captions
// and colours, and finally the order of the stored records. The tests exchange state with the
// dialog through globals: core::ActiveWindowKind chooses the rows and core::CancelFlag tells how
// the dialog ended. Rows count from 0, and one of them is the end marker. A drag takes two calls,
// LabelSort_MouseDown with the source row and then LabelSort_DragDrop with the target row.
class SortcompTest : public EngineFixture {
 protected:
  // The kind is stored before Load(), because the dialog takes no argument for it.
  Sortcomp* open(int16_t kind) {
    core::ActiveWindowKind = kind;
    auto* d = new Sortcomp;
    d->Load();
    return d;
  }
  static QColor colourOf(QLabel* l) { return l->palette().color(QPalette::WindowText); }
};

TEST_F(SortcompTest, KeyStringsByKindAndMoves) {
  const struct {
    int16_t kind;
    const char* caption;
    const char* keys;
  } loads[] = {{1, "Sort compounds", "SRCFMN-"}, {2, "Sort properties", "CPR-"},
               {3, "Sort references", "SYRCND-"}, {0, "Sort compounds", "SRCFMN-"},
               {7, "Sort compounds", "SRCFMN-"}};
  for (const auto& l : loads) {
    Sortcomp* d = open(l.kind);
    EXPECT_EQ(d->windowTitle(), l.caption) << l.kind;
    EXPECT_EQ(d->SortKeyText(), l.keys) << l.kind;
    d->Unload();
  }

  Sortcomp* d = open(1);
  // Up on the top row and down on the bottom row change nothing.
  d->PictureUp_Click(0);
  // The keys fill rows 0 to KeyCount() - 1 and the marker adds one more row, so KeyCount() is the
  // index of the bottom row.
  d->PictureDown_Click(d->KeyCount());
  EXPECT_EQ(d->SortKeyText(), "SRCFMN-");
  // The marker up by one: "1st Mol Name" falls below it.
  d->PictureUp_Click(6);
  EXPECT_EQ(d->SortKeyText(), "SRCFM-");
  EXPECT_EQ(colourOf(d->LabelSort[6]), admin::SortRowBelowMarker);
  EXPECT_EQ(colourOf(d->LabelSort[4]), QColor(Qt::black));
  // The marker on top: "-" alone, every other row coloured.
  for (int i = 5; i >= 1; --i) d->PictureUp_Click(i);
  // The five clicks follow the marker from row 5 to row 0, and the key string stops at the marker.
  EXPECT_EQ(d->SortKeyText(), "-");
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(colourOf(d->LabelSort[static_cast<size_t>(i)]), QColor(144, 84, 12));
  EXPECT_EQ(QColor(144, 84, 12).rgb() & 0xFFFFFF, 0x90540Cu);
}

TEST_F(SortcompTest, DragsShiftTheRowsBetweenAndForeignDropsAreIgnored) {
  Sortcomp* d = open(1);
  // Row 5 goes to row 1, so rows 1 to 4 each move down by one.
  d->LabelSort_MouseDown(5);
  d->LabelSort_DragDrop(1);
  EXPECT_EQ(d->Captions(), QStringList({"Structure", "1st Mol Name", "Registry No", "CAS RN", "Formula",
                                        "Mass", "-- end of sort --"}));
  EXPECT_EQ(d->SortKeyText(), "SNRCFM-");
  d->LabelSort_MouseDown(1);
  d->LabelSort_DragDrop(5);
  EXPECT_EQ(d->SortKeyText(), "SRCFMN-");

  const QStringList before = d->Captions();
  d->LabelSort_MouseDown(2);
  d->LabelSort_DragDrop(2);                 // onto itself
  core::HandOver.Kind = core::HandOverItem;  // something dragged from another window
  // Row 2 is still the last row pressed, so only the changed kind tells this drop from one of the
  // dialog's own.
  d->LabelSort_DragDrop(4);
  EXPECT_EQ(d->Captions(), before);
}

TEST_F(SortcompTest, CancelAndTheCloseBoxCancel) {
  core::CancelFlag = 0;
  Sortcomp* d = open(2);
  d->CommandCancel_Click();
  EXPECT_EQ(core::CancelFlag, core::CancelStopped);
  // Cleared again so that the first cancel cannot satisfy the second check.
  core::CancelFlag = 0;
  d = open(3);
  d->show();
  d->close();
  EXPECT_EQ(core::CancelFlag, core::CancelStopped);
  EXPECT_FALSE(platform::Form::IsOpen(d));
}

TEST_F(SortcompTest, OkSortsTheMainDatabase) {
  const QString file = path("sort.0zt");
  makeDatabase(file, "", "", "");
  openMain(file, "");
  const QString sd = QFileInfo(QStringLiteral(__FILE__)).dir().filePath(
      QStringLiteral("../data/related_records.sdf"));
  std::string report;
  int16_t percent = 0;
  ASSERT_EQ(ANALYSESDF(platform::toPath(sd), report, percent, core::MainClient), EngineOk);
  int32_t hits = 0;
  HitBitmap problems;
  ASSERT_GT(UPDATESDFFILE(platform::toPath(sd), platform::toPath(path("import.txt")), 3, hits,
                          problems, core::MainClient), 0);
  int32_t compounds = 0, properties = 0, references = 0;
  GETDATABASECOUNTS(compounds, properties, references, core::MainClient);
  ASSERT_GT(compounds, 2);
  auto formulas = [&] {
    std::vector<std::string> out;
    for (int32_t n = 1; n <= compounds; ++n) {
      int32_t reg = 0, first = 0, cas = 0, mass = 0, number = 0;
      int16_t kind = 0;
      std::string label, names, formula, plain;
      GETSINGLECOMPOUND(n, reg, label, kind, number, first, names, formula, cas, mass, core::MainClient);
      // Drops each \x01 together with the character after it, so that only the plain formula text
      // reaches the sort key.
      for (size_t i = 0; i < formula.size(); ++i)
        if (formula[i] == '\x01') ++i;
        else plain += formula[i];
      out.push_back(zt1::store::HillSortKey(plain));
    }
    return out;
  };
  auto sorted = formulas();
  std::stable_sort(sorted.begin(), sorted.end());
  // If the records already stood in this order, the last check would pass without any sorting.
  ASSERT_NE(formulas(), sorted) << "the sample should not come in formula order";

  core::CancelFlag = 0;
  Sortcomp* d = open(1);
  // Row 3 moves to row 0 and pushes S, R and C down by one: SRCFMN becomes FSRCMN.
  d->LabelSort_MouseDown(3);   // Formula first
  d->LabelSort_DragDrop(0);
  EXPECT_EQ(d->SortKeyText(), "FSRCMN-");
  d->CommandOK_Click();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(core::CancelFlag, 0);
  EXPECT_FALSE(platform::Form::IsOpen(d));
  EXPECT_EQ(formulas(), sorted);
}

}  // namespace
