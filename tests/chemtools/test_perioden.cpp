// The periodic table: placement of the elements, fitting the window, the
// element line and the isotope list against the engine's element data,
// selection by mouse, and the hand-over record of an element drag.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chemtools/perioden.h"
#include "core/command_channel.h"
#include "core/hand_over.h"
#include "core/info_form.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

using chemtools::Perioden;

namespace {

// Records each drag instead of running one.
class TestPerioden : public Perioden {
 public:
  // A copy of the shared record as it stood when the drag began; the next drag overwrites the
  // record itself.
  struct Drag {
    int16_t kind;
    QString text;
  };
  std::vector<Drag> drags;

 protected:
  // A real drag would run its own event loop until the mouse button is released. Copying the
  // record here also shows that it must be filled before BeginDrag is called.
  void BeginDrag() override { drags.push_back({core::HandOver.Kind, core::HandOver.Text}); }
};

// Connects to the real engine for each test and compares what the window shows with what the
// engine returns. Mouse input goes straight to the form's handlers, at points worked out from the
// form's own grid and offsets, so the tests do not depend on a fixed cell size.
class PeriodenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    core::ResetInfoState();
    core::ClearHandOverRecord();
    int32_t version = 0;
    // A fatal check: without a client the calls that follow mean nothing.
    ASSERT_EQ(CONNECTCLIENT(EngineInterfaceVersion, version, 0, client), EngineOk)
        << "ZT1_X000.BIN must lie next to the test program";
    core::MainClient = client;
    // As the main window fills them at start-up.
    for (int16_t n = 1; n <= 136; ++n) {
      std::string symbol;
      double mass = 0;
      int16_t kind = 0;
      GETELEMENTINFO(n, symbol, mass, kind);
      // The symbols are stored without padding, because window texts such as "13C" are built from
      // them and compared exactly.
      core::ElementSymbols[n] = platform::fromEngine(symbol).trimmed();
      core::ElementKinds[n] = kind;
    }
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages << text;
      return platform::IdOk;
    });
    // Only the second callback, which receives the hint codes, is recorded; the first is given an
    // empty body.
    core::RegisterStatusLine({[](int16_t) {}, [this](int16_t code) { hints.push_back(code); }, {}});
  }

  // The windows are closed and deleted before the client is released, so none of them outlives the
  // engine connection. The hooks go too, since they write into this fixture.
  void TearDown() override {
    core::RegisterStatusLine({});
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::SetMessageBoxHook({});
    FREECLIENT(client);
    core::ClearHandOverRecord();
    core::ResetInfoState();
    core::ResetSharedState();
  }

  TestPerioden* open(int width = 1200, int height = 600) {
    auto* form = new TestPerioden;
    form->resize(width, height);
    form->Show();
    // Lets the resize events arrive, so that the form has fitted itself to the grid before a test
    // reads its sizes.
    QCoreApplication::processEvents();
    return form;
  }

  // The centre of the cell that shows element n.
  static QPoint centreOf(const Perioden* p, int16_t n) {
    // The grid is indexed by column, then row, both from 1. Iron, for example, stands in column 22
    // of row 4, so its centre is at OffsetX + 21 cells + half a cell. As OffsetX takes part, the
    // point stays right after scrolling.
    for (int j = 1; j <= chemtools::TableColumns; ++j)
      for (int i = 1; i <= chemtools::TableRows; ++i)
        if (p->ElementPosition[static_cast<size_t>(j)][static_cast<size_t>(i)] == n)
          return {p->OffsetX + (j - 1) * p->CellSize + p->CellSize / 2,
                  p->OffsetY + (i - 1) * p->CellSize + p->CellSize / 2};
    // This check does not stop the test; the point (0, 0) returned next lies outside the cells as
    // long as the element line is above the grid.
    ADD_FAILURE() << "element " << n << " not placed";
    return {};
  }

  // Moves the pointer without a button by default; passing the left button turns the move into a
  // drag.
  static void hover(Perioden* p, int16_t n, Qt::MouseButtons held = Qt::NoButton) {
    const QPoint c = centreOf(p, n);
    p->Form_MouseMove(held, Qt::NoModifier, c.x(), c.y());
  }

  static void click(Perioden* p, int16_t n, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    Qt::MouseButton button = Qt::LeftButton) {
    // A real press follows a move to the same place, so the hovered element is brought up to date
    // first.
    hover(p, n);
    const QPoint c = centreOf(p, n);
    p->Form_MouseDown(button, modifiers, c.x(), c.y());
  }

  // The flags are indexed by atomic number and slot 0 is skipped, so the result is in ascending
  // order whatever the order of the clicks.
  static std::vector<int16_t> selected(const Perioden* p) {
    std::vector<int16_t> out;
    for (int16_t n = 1; n <= chemtools::TableElements; ++n)
      if (p->ElementSelected[static_cast<size_t>(n)]) out.push_back(n);
    return out;
  }

  int32_t client = 0;
  QStringList messages;
  std::vector<int16_t> hints;
};

TEST(PeriodenPlacement, ElementsStandInTheirCells) {
  const chemtools::ElementGrid grid = chemtools::PlaceElements();
  struct Cell {
    int16_t n;
    int column, row;
  };
  // The table is 32 columns wide because the fourteen elements after 57 and after 89 stand in
  // their rows and not below them. So 57 is in column 3, 71 in column 17 and 72 in column 18. Rows
  // 4 and 5 leave those columns empty, and 22 jumps from column 3 to column 18.
  const Cell cells[] = {
      {1, 1, 1},   {2, 32, 1},  {3, 1, 2},   {4, 2, 2},   {5, 27, 2},  {10, 32, 2},
      {11, 1, 3},  {13, 27, 3}, {18, 32, 3}, {19, 1, 4},  {21, 3, 4},  {22, 18, 4},
      {36, 32, 4}, {37, 1, 5},  {39, 3, 5},  {40, 18, 5}, {54, 32, 5}, {55, 1, 6},
      {57, 3, 6},  {71, 17, 6}, {72, 18, 6}, {86, 32, 6}, {87, 1, 7},  {89, 3, 7},
      {103, 17, 7}, {109, 23, 7},
  };
  for (const Cell& c : cells)
    EXPECT_EQ(grid[static_cast<size_t>(c.column)][static_cast<size_t>(c.row)], c.n)
        << "column " << c.column << " row " << c.row;

  // Counts how often each number occurs, so that a missing element shows as 0 and a doubled one as
  // 2.
  std::vector<int> seen(chemtools::TableElements + 1, 0);
  for (int j = 0; j <= chemtools::TableColumns; ++j)
    for (int i = 0; i <= chemtools::TableRows; ++i) {
      const int16_t n = grid[static_cast<size_t>(j)][static_cast<size_t>(i)];
      if (j == 0 || i == 0) {
        EXPECT_EQ(n, 0) << "column 0 and row 0 stay empty";
      }
      if (n > 0) ++seen[static_cast<size_t>(n)];
    }
  for (int n = 1; n <= chemtools::TableElements; ++n) EXPECT_EQ(seen[static_cast<size_t>(n)], 1) << n;
  for (int j = 24; j <= 32; ++j) EXPECT_EQ(grid[static_cast<size_t>(j)][7], 0) << "row 7 ends at 109";
  for (int j = 3; j <= 26; ++j) EXPECT_EQ(grid[static_cast<size_t>(j)][2], 0);
  for (int j = 4; j <= 17; ++j) EXPECT_EQ(grid[static_cast<size_t>(j)][4], 0);
}

TEST(PeriodenTexts, AbundanceSpinAndMass) {
  // At most four decimals are kept and at least one, so 0.00004 comes out as 0.0. Each digit
  // missing before the point is replaced by two blanks: four for 1.07, two for 98.93 and none for
  // 100.0.
  const std::pair<float, const char*> abundances[] = {
      {1.07f, "    1.07 %"},     {98.93f, "  98.93 %"}, {100.0f, "100.0 %"},
      {0.0f, "    0.0 %"},       {0.0115f, "    0.0115 %"}, {99.9885f, "  99.9885 %"},
      {12.5f, "  12.5 %"},       {0.00004f, "    0.0 %"},
  };
  for (const auto& [percent, text] : abundances)
    EXPECT_EQ(chemtools::AbundanceText(percent), text) << percent;

  struct Spin {
    float spin, radioactive;
    const char* text;
  };
  // A half-integer spin is written as a fraction over 2, so 4.5 becomes 9/2, and a negative one
  // stands for unknown. The radioactive mark sits behind a tab, which makes it a fourth column of
  // the isotope list.
  const Spin spins[] = {
      {0.5f, 0, "Spin 1/2"}, {1.5f, 0, "Spin 3/2"}, {2.0f, 0, "Spin 2"},
      {0.0f, 0, "Spin 0"},   {-1.0f, 0, "Spin unknown"},  {4.5f, 1, "Spin 9/2\t*"},
      {0.0f, 1, "Spin 0\t*"}, {-1.0f, 1, "Spin unknown\t*"},
  };
  for (const Spin& s : spins) EXPECT_EQ(chemtools::SpinText(s.spin, s.radioactive), s.text) << s.spin;

  // Rounded to three decimals with trailing zeros dropped: 4.002602 gives 4.003, and 98.0 loses
  // its point as well.
  const std::pair<double, const char*> masses[] = {
      {12.011, "12.011"}, {4.002602, "4.003"}, {98.0, "98"}, {10.81, "10.81"}, {1.0079, "1.008"},
  };
  for (const auto& [mass, text] : masses) EXPECT_EQ(chemtools::MassText(mass), text) << mass;
}

TEST_F(PeriodenTest, WindowFitsItselfToTheGrid) {
  TestPerioden* p = open(1200, 600);
  ASSERT_GT(p->CellSize, 5);
  // Seven rows of cells below the element line; the scroll bar adds its own height only when it is
  // shown.
  const int gridHeight = 7 * p->CellSize + p->InfoLine->height();
  EXPECT_EQ(p->width(), 32 * p->CellSize) << "a wider window shrinks to 32 cells";
  EXPECT_EQ(p->height(), gridHeight);
  EXPECT_TRUE(p->HScroll1->isHidden());
  EXPECT_EQ(p->OffsetX, 0);
  EXPECT_EQ(p->OffsetY, p->InfoLine->height());

  // Narrower: the width stays and the scroll bar runs from 0 down to the
  // negative difference.
  p->resize(300, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(p->width(), 300);
  ASSERT_FALSE(p->HScroll1->isHidden());
  EXPECT_EQ(p->HScroll1->maximum(), 0);
  // The scroll value is the grid's x offset itself, so the range is zero or negative. With cells
  // of 20 pixels, for example, the grid is 640 wide and the minimum would be 300 - 640 = -340.
  EXPECT_EQ(p->HScroll1->minimum(), 300 - 32 * p->CellSize);
  EXPECT_EQ(p->HScroll1->value(), 0);
  EXPECT_EQ(p->HScroll1->singleStep(), p->CellSize);
  EXPECT_EQ(p->HScroll1->pageStep(), 3 * p->CellSize);
  EXPECT_EQ(p->height(), gridHeight + p->HScroll1->height());
  EXPECT_EQ(p->HScroll1->y(), gridHeight);

  // Thumb to the right: the grid moves left and helium comes into view.
  p->HScroll1->setValue(p->HScroll1->minimum());
  EXPECT_EQ(p->OffsetX, p->HScroll1->minimum());
  // At the far end of the scroll range the right edge of column 32 meets the window edge at x =
  // 300, so helium's centre is half a cell to the left of it.
  p->Form_MouseMove(Qt::NoButton, Qt::NoModifier, 300 - p->CellSize / 2,
                    p->OffsetY + p->CellSize / 2);
  EXPECT_EQ(p->HoveredElement, 2);
}

TEST_F(PeriodenTest, ElementLineShowsTheEngineData) {
  TestPerioden* p = open();
  // Fixed masses, so that this part does not merely compare the engine with itself.
  const std::pair<int16_t, const char*> known[] = {
      {1, "1.008"}, {6, "12.011"}, {26, "55.845"}, {43, "98"}, {92, "238.029"},
  };
  for (const auto& [n, mass] : known) {
    hover(p, n);
    // A fatal check, because the next line reads the third field.
    ASSERT_EQ(p->InfoLine->Fields().size(), 3);
    EXPECT_EQ(p->InfoLine->Fields()[2], QString("Mass: ") + mass);
  }
  for (int16_t n : {1, 2, 5, 6, 26, 43, 57, 71, 72, 89, 92, 104, 109}) {
    hover(p, n);
    EXPECT_EQ(p->HoveredElement, n);
    std::string symbol;
    double mass = 0;
    int16_t kind = 0;
    ASSERT_EQ(GETELEMENTINFO(n, symbol, mass, kind), EngineOk) << n;
    const QStringList fields = p->InfoLine->Fields();
    ASSERT_EQ(fields.size(), 3) << n;
    EXPECT_EQ(fields[0], "Element: " + QString::fromStdString(symbol));
    EXPECT_EQ(fields[1], QString("No: %1 ").arg(n));
    ASSERT_TRUE(fields[2].startsWith("Mass: "));
    // Skips the six characters of "Mass: ".
    const QString massText = fields[2].mid(6);
    // Rounding to three decimals moves a value by 0.0005 at most.
    EXPECT_NEAR(massText.toDouble(), mass, 0.0005) << n;
    // A whole mass such as 98 has no point, and indexOf then gives -1.
    const qsizetype point = massText.indexOf('.');
    EXPECT_TRUE(point < 0 || massText.size() - point - 1 <= 3) << qPrintable(massText);
  }
}

TEST_F(PeriodenTest, PositionsOutsideTheGridHoverNothing) {
  TestPerioden* p = open();
  const int c = p->CellSize, top = p->OffsetY;
  // Positions just outside the edges matter because integer division in C++ rounds towards zero:
  // -3 / CellSize is 0 and not -1, so a bare division would put x = -3 into the first column.
  const QPoint outside[] = {
      {4 * c + c / 2, top + c / 2},       // an empty cell of row 1
      {-3, top + c / 2},                  // left of the grid (button held)
      {c / 2, top - 3},                   // above it, over the element line
      {32 * c + 3, top + c / 2},          // right of it
      {c / 2, top + 7 * c + 3},           // below it
      {-5 * c, -5 * c},
  };
  for (const QPoint& at : outside) {
    // Starts from iron each time, so that the change to 0 must come from the move under test.
    hover(p, 26);
    ASSERT_EQ(p->HoveredElement, 26);
    // The right button is held, not the left, which would start a drag.
    p->Form_MouseMove(Qt::RightButton, Qt::NoModifier, at.x(), at.y());
    EXPECT_EQ(p->HoveredElement, 0) << at.x() << "," << at.y();
    EXPECT_TRUE(p->InfoLine->Fields().isEmpty());
    p->Form_MouseDown(Qt::LeftButton, Qt::NoModifier, at.x(), at.y());
    EXPECT_TRUE(selected(p).empty()) << "a press there does nothing";
  }
}

TEST_F(PeriodenTest, IsotopeListsMatchTheEngine) {
  TestPerioden* p = open();
  for (int16_t n : {1, 6, 8, 26, 43, 61, 92, 104}) {
    click(p, n, Qt::NoModifier, Qt::RightButton);
    core::InfoForm* info = core::InfoWindow();
    ASSERT_NE(info, nullptr);
    const QString symbol = core::ElementSymbols[n];
    EXPECT_EQ(core::InfoTitles[static_cast<size_t>(core::NewestInfoEntry)],
              "Information: Isotopes of " + symbol);
    // Since the text ends with CR LF, split() yields an empty last entry, which the next line
    // takes off before the rows are counted.
    QStringList lines = info->ShownText().split(core::CrLf);
    ASSERT_EQ(lines.takeLast(), "") << "every line ends with CR LF";
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), "Nucleus\tAbund.\tSpin\tRadioactive");
    // Keyed by mass number, so that a row can be looked up from the number in its first column.
    std::map<int, NucleonInfo> byMass;
    int16_t index = 1;
    // The comma operator fetches the record first and then tests whether it is present. The index
    // starts at 1 and is declared outside the loop, because the check at the end needs the
    // position where it stopped.
    for (NucleonInfo iso; GETNUCLEONINFO(1, n, index, iso), iso.present == 1; ++index)
      byMass[iso.massNumber] = iso;
    // Equal counts are only half of the proof. Together with the lookup of every row's mass and
    // the strictly rising order below, they rule out missing and repeated isotopes.
    EXPECT_EQ(lines.size(), static_cast<qsizetype>(byMass.size())) << "every isotope once";
    bool artificialSeen = false;
    int lastMass = 0;
    for (const QString& line : lines) {
      const QStringList cols = line.split('\t');
      ASSERT_GE(cols.size(), 3) << qPrintable(line);
      ASSERT_TRUE(cols[0].endsWith(symbol)) << qPrintable(line);
      // Cuts the symbol off the end: "13C" leaves "13".
      const int mass = cols[0].chopped(symbol.size()).toInt();
      ASSERT_TRUE(byMass.count(mass)) << n << " line " << qPrintable(line);
      const NucleonInfo& iso = byMass[mass];
      // The natural isotopes come first, each group in the order of mass.
      const bool natural = iso.abundancePercent > 0;
      EXPECT_FALSE(natural && artificialSeen) << n << ": a natural one after an artificial one";
      // The first artificial isotope starts a new group, so the comparison begins again at 0.
      // Carbon needs this: 12C and 13C come first and the lighter 11C follows them.
      if (!natural && !artificialSeen) {
        artificialSeen = true;
        lastMass = 0;
      }
      EXPECT_GT(mass, lastMass) << qPrintable(line);
      lastMass = mass;
      EXPECT_TRUE(cols[1].endsWith(" %"));
      // The text carries four decimals, so it may differ from the engine's value by half a unit of
      // the last one.
      EXPECT_NEAR(cols[1].chopped(2).trimmed().toDouble(), iso.abundancePercent, 0.00005);
      if (iso.spin < 0) {
        EXPECT_EQ(cols[2], "Spin unknown");
      } else if (cols[2].endsWith("/2")) {
        // For "Spin 3/2", mid(5) gives "3/2" and chopped(2) leaves "3", which is twice the spin of
        // 1.5.
        EXPECT_EQ(cols[2].mid(5).chopped(2).toDouble(), 2 * iso.spin);
      } else {
        EXPECT_EQ(cols[2].mid(5).toDouble(), iso.spin);
      }
      // Checked in both directions: the star must be there for a radioactive isotope and must be
      // absent for a stable one.
      EXPECT_EQ(cols.size() == 4 && cols[3] == "*", iso.radioactive > 0) << qPrintable(line);
    }
    NucleonInfo after;
    // Asks again at the index where the loop stopped, this time into a fresh record, so no earlier
    // content can pass for the answer.
    GETNUCLEONINFO(1, n, index, after);
    EXPECT_EQ(after.present, 0) << "the list ends at the first absent index, element " << n;
  }
}

TEST_F(PeriodenTest, IsotopeListTexts) {
  const QString hydrogen = chemtools::IsotopeList(1);
  EXPECT_TRUE(hydrogen.startsWith("Nucleus\tAbund.\tSpin\tRadioactive\r\n"
                                  "1H\t  99.9885 %\tSpin 1/2\r\n"
                                  "2H\t    0.0115 %\tSpin 1\r\n"
                                  "3H\t    0.0 %\tSpin 1/2\t*\r\n"))
      << qPrintable(hydrogen);
  const QString carbon = chemtools::IsotopeList(6);
  EXPECT_TRUE(carbon.contains("\r\n11C\t    0.0 %\tSpin 3/2\t*\r\n"));
  EXPECT_TRUE(carbon.contains("\r\n12C\t  98.93 %\tSpin 0\r\n13C\t    1.07 %\tSpin 1/2\r\n"));
  // Chlorine's two natural isotopes lead its two dozen lines.
  const QStringList chlorine = chemtools::IsotopeList(17).split("\r\n");
  ASSERT_GT(chlorine.size(), 20);
  // Entry 0 is the header, so the rows begin at 1. Only the first decimal of the abundance is
  // compared.
  EXPECT_TRUE(chlorine[1].startsWith("35Cl\t  75.7")) << qPrintable(chlorine[1]);
  EXPECT_TRUE(chlorine[2].startsWith("37Cl\t  24.2")) << qPrintable(chlorine[2]);
  EXPECT_TRUE(chlorine[3].contains("\t    0.0 %\t")) << qPrintable(chlorine[3]);

  // Meitnerium has no isotope data: only the header reaches the window.
  TestPerioden* p = open();
  click(p, 109, Qt::NoModifier, Qt::MiddleButton);
  ASSERT_NE(core::InfoWindow(), nullptr);
  EXPECT_EQ(core::InfoWindow()->ShownText(), "Nucleus\tAbund.\tSpin\tRadioactive\r\n");
  EXPECT_TRUE(selected(p).empty()) << "right and middle buttons select nothing";
}

TEST_F(PeriodenTest, ClicksSelectAndHintsFollowTheSelection) {
  TestPerioden* p = open();
  hover(p, 26);
  EXPECT_EQ(core::InfoTipText, "Left mouse: select | Right mouse: show isotopes");
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back(), core::HintShow);
  const QPoint origin = p->mapToGlobal(QPoint(0, 0));
  // The region is given in screen coordinates and begins below the element line, so it covers just
  // the part of the window that holds the cells.
  EXPECT_EQ(core::InfoTipRegion.Left, origin.x());
  EXPECT_EQ(core::InfoTipRegion.Right, origin.x() + p->width());
  EXPECT_EQ(core::InfoTipRegion.Top, origin.y() + p->InfoLine->height());
  EXPECT_EQ(core::InfoTipRegion.Bottom, origin.y() + p->height());

  click(p, 26);
  EXPECT_EQ(selected(p), std::vector<int16_t>{26});
  EXPECT_EQ(p->SelectedCount, 1);
  hover(p, 6);
  EXPECT_EQ(core::InfoTipText,
            "Shift left mouse: multiple selection | Alt left mouse: drag | Right mouse: show isotopes");

  click(p, 26);   // the only selected element
  EXPECT_TRUE(selected(p).empty());
  EXPECT_EQ(p->SelectedCount, 0);

  click(p, 1);
  click(p, 6, Qt::ShiftModifier);
  click(p, 8, Qt::ControlModifier);
  // The extra parentheses are needed because the preprocessor would split the macro's arguments at
  // the commas inside the braces.
  EXPECT_EQ(selected(p), (std::vector<int16_t>{1, 6, 8}));
  EXPECT_EQ(p->SelectedCount, 3);
  click(p, 6, Qt::ControlModifier);   // Ctrl toggles like Shift
  EXPECT_EQ(selected(p), (std::vector<int16_t>{1, 8}));
  EXPECT_EQ(p->SelectedCount, 2);

  click(p, 8);   // a plain click among several leaves just that one
  EXPECT_EQ(selected(p), std::vector<int16_t>{8});
  EXPECT_EQ(p->SelectedCount, 1);
  EXPECT_TRUE(p->drags.empty());
}

TEST_F(PeriodenTest, DragsFillTheHandOverRecord) {
  TestPerioden* p = open();
  // Stale values that the drag has to wipe out; without clearing, a receiver would find an old
  // compound id beside the element text.
  core::HandOver.CompoundId = 77;   // left over from an earlier drag
  core::HandOver.Session = 3;

  // Press on an unselected element, move with the button held.
  click(p, 26);
  // With at most one element selected it is the move with the left button held that starts the
  // drag, not the press before it.
  hover(p, 26, Qt::LeftButton);
  ASSERT_EQ(p->drags.size(), 1u);
  EXPECT_EQ(p->drags.back().kind, core::HandOverElement);
  // Every symbol is preceded by a blank, the first one too, so several simply join up as " H C
  // Fe".
  EXPECT_EQ(p->drags.back().text, " Fe");
  EXPECT_EQ(core::HandOver.CompoundId, 0) << "the record is cleared first";
  EXPECT_EQ(core::HandOver.Session, 0);
  EXPECT_EQ(p->Labeldrag->size(), QSize(p->CellSize, p->CellSize));
  // The centre less half a cell is the cell's top left corner, so the label lies exactly over the
  // dragged cell.
  EXPECT_EQ(p->Labeldrag->pos(), centreOf(p, 26) - QPoint(p->CellSize / 2, p->CellSize / 2));

  // Pressing the only selected element deselects it; moving on drags an
  // empty symbol text.
  click(p, 26);
  hover(p, 26, Qt::LeftButton);
  ASSERT_EQ(p->drags.size(), 2u);
  EXPECT_EQ(p->drags.back().kind, core::HandOverElement);
  EXPECT_EQ(p->drags.back().text, "");

  // With several selected only Alt starts a drag, with every symbol in
  // ascending atomic number.
  click(p, 26);
  click(p, 6, Qt::ShiftModifier);
  click(p, 1, Qt::ControlModifier);
  // Three elements are selected by now, and a move with just the left button held must leave the
  // count at two.
  hover(p, 1, Qt::LeftButton);
  EXPECT_EQ(p->drags.size(), 2u);
  // Here the press itself starts the drag, without a move. The pressed element 92 is not selected
  // and so does not appear in the text.
  click(p, 92, Qt::AltModifier);
  ASSERT_EQ(p->drags.size(), 3u);
  EXPECT_EQ(p->drags.back().text, " H C Fe");
  EXPECT_EQ(selected(p), (std::vector<int16_t>{1, 6, 26})) << "Alt changes no selection";

  // Alt with nothing selected drags nothing.
  click(p, 92);
  // The first click replaces the three selected elements with 92 alone, and this second one
  // deselects it.
  click(p, 92);
  ASSERT_TRUE(selected(p).empty());
  click(p, 8, Qt::AltModifier);
  EXPECT_EQ(p->drags.size(), 3u);
}

TEST_F(PeriodenTest, IgnoresEveryCommand) {
  TestPerioden* p = open();
  for (int16_t code : {core::CmdPrint, core::CmdSave, core::CmdDatabaseClosing, core::CmdRefresh}) {
    // Preset before each command, so that a reply written by the window would show as a change.
    core::CommandReply = core::ReplyAsk;
    core::SendCommand(p, code);
    EXPECT_EQ(core::CommandReply, core::ReplyAsk) << "answers no query, code " << code;
    EXPECT_EQ(p->Funktionen(), 0);
  }
  core::CommandReply = core::ReplyPerform;
  core::BroadcastDatabaseClosing();
  EXPECT_TRUE(platform::Form::IsOpen(p)) << "stays open when the database closes";
}

TEST_F(PeriodenTest, MenuOpensOneChildWindowOfTheMainWindow) {
  platform::Form main;
  auto* area = new QMdiArea(&main);
  // The area reaches ShowPeriodicTable() only through its parent, core::MainForm, and this object
  // name; it is never passed directly.
  area->setObjectName("MDIArea");
  area->resize(1200, 800);
  main.resize(1200, 800);
  main.show();
  core::MainForm = &main;

  Perioden* p = chemtools::ShowPeriodicTable();
  QCoreApplication::processEvents();
  // QMdiArea wraps each child in a QMdiSubWindow, which becomes the parent of the form. The cast
  // gives null if the form was opened as a window of its own.
  auto* sub = qobject_cast<QMdiSubWindow*>(p->parentWidget());
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->mdiArea(), area);
  EXPECT_FALSE(sub->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(p->windowTitle(), "Periodic Table of Elements");
  EXPECT_EQ(p->width(), 32 * p->CellSize) << "the child window fits the grid too";
  EXPECT_EQ(chemtools::ShowPeriodicTable(), p);
  EXPECT_EQ(area->subWindowList().size(), 1);

  sub->showMinimized();
  EXPECT_EQ(chemtools::ShowPeriodicTable(), p);
  EXPECT_FALSE(sub->isMinimized()) << "the menu restores it";
  EXPECT_EQ(area->activeSubWindow(), sub);
  platform::Form::UnloadAll(&main);
  // Carries out the pending deletes while the local main form and its area still exist.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The global points to a local variable, so it has to be cleared before the test returns.
  core::MainForm = nullptr;
}

TEST(HandOverRecord, ClearEmptiesEveryField) {
  // Every field gets a value other than its cleared one, so that a field left out by the clearing
  // is noticed.
  core::HandOver = {core::HandOverItem, 1, 2, 3, 4, 1, 5, 6, 7, 8, 9, " C"};
  core::ClearHandOverRecord();
  const core::HandOverRecord& h = core::HandOver;
  EXPECT_EQ(h.Kind, core::HandOverNone);
  for (int32_t v : {h.CompoundId, h.PropertyId, h.ReferenceId, h.Drawing, h.PairMember1,
                    h.PairMember2, h.PairMember3, h.Session})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(h.DrawingKind, 0);
  EXPECT_EQ(h.GraphNumber, 0);
  EXPECT_TRUE(h.Text.isEmpty());
}

TEST(HandOverRecord, OnlyThisProgramsDragsAreTaken) {
  // The caller owns the new object, as no drag takes it over here.
  std::unique_ptr<QMimeData> own(core::NewHandOverMimeData());
  EXPECT_TRUE(core::IsOwnHandOver(own.get()));

  QMimeData foreign;   // the same type from another process
  // The type matches but the content does not, so a check of the MIME type alone would accept it.
  foreign.setData(core::HandOverMimeType, "4242:0c6f3b0e-0000-0000-0000-000000000000");
  EXPECT_FALSE(core::IsOwnHandOver(&foreign));
  QMimeData text;
  text.setText(" Fe");
  EXPECT_FALSE(core::IsOwnHandOver(&text));
  EXPECT_FALSE(core::IsOwnHandOver(nullptr));

  // A drop that no drag of this program started has no source.
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, own.get(), Qt::LeftButton, Qt::NoModifier);
  // The data is this program's own, yet the drop is refused, so matching data alone is not enough;
  // the event needs a source as well.
  EXPECT_FALSE(core::IsOwnDrop(&drop));
  EXPECT_FALSE(core::IsOwnDrop(nullptr));
}

}  // namespace
