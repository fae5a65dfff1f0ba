// The query sketcher's model and editing rules, without the window.
#include <gtest/gtest.h>

#include <cmath>

#include "search/search_fixture.h"
#include "search/sketch_model.h"

using namespace search;

namespace {

// Clicks with the left button (press and release) at each point.
void Click(SketchEditor& e, std::initializer_list<QPoint> points,
           Qt::MouseButton button = Qt::LeftButton) {
  // Press and release share one point, so each pair is a click and not a drag. The actions
  // returned by MouseRelease are dropped; tests that need one call the two methods themselves.
  for (const QPoint& p : points) {
    e.MousePress(button, p.x(), p.y());
    e.MouseRelease(button, p.x(), p.y());
  }
}

// Atoms and bonds count from 1. Bond b joins atoms b and b + 1, so n atoms give n - 1 single
// bonds, and a lone atom gives none. The tests below rely on this numbering.
QuerySketch Chain(std::initializer_list<QPoint> atoms) {
  QuerySketch s;
  for (const QPoint& p : atoms) s.AddAtom(p.x(), p.y(), QStringLiteral("C"));
  for (int i = 2; i <= s.AtomCount; ++i) s.AddBond(i - 1, i, BondSingle);
  return s;
}

// Serves the tests where the window's exact middle plays no part; rotating and centring pass sizes
// of their own.
const SketchGeometry Window{400, 330, 17, 268, 285};

}  // namespace

TEST(SketchModel, DeletionKeepsNumbersDense) {
  // Atom 2 of the chain 1-2-3: both its bonds go, atom 3 becomes atom 2.
  QuerySketch s = Chain({{100, 100}, {150, 100}, {200, 120}});
  // The symbol and the H condition mark atom 3, so the checks can tell that its position, symbol
  // and attributes all move together into place 2.
  s.AtomSymbol[3] = QStringLiteral("N");
  s.AtomAttributes[3] = QueryH1;
  s.DeleteAtom(2);
  ASSERT_EQ(s.AtomCount, 2);
  EXPECT_EQ(s.BondCount, 0);
  EXPECT_EQ(QPoint(s.AtomX[2], s.AtomY[2]), QPoint(200, 120));
  EXPECT_EQ(s.AtomSymbol[2], "N");
  EXPECT_EQ(s.AtomAttributes[2], QueryH1);

  // The last atom: its bond goes, no other number changes.
  s = Chain({{0, 0}, {30, 0}, {60, 0}});
  s.DeleteAtom(3);
  EXPECT_EQ(s.AtomCount, 2);
  ASSERT_EQ(s.BondCount, 1);
  EXPECT_EQ(s.BondAtom1[1], 1);
  EXPECT_EQ(s.BondAtom2[1], 2);

  // Deleting atom 1 renumbers the bonds of the last atom.
  s = Chain({{0, 0}, {30, 0}, {60, 0}, {90, 0}});
  s.DeleteAtom(1);
  // Bond 1-2 goes with atom 1. Bonds 2-3 and 3-4 remain, and the second must now name atom 1 where
  // it named atom 4, since only numbers 1 to 3 are left.
  ASSERT_EQ(s.BondCount, 2);
  for (int b = 1; b <= s.BondCount; ++b) {
    EXPECT_GE(s.BondAtom1[b], 1);
    EXPECT_LE(s.BondAtom2[b], 3);
  }
  EXPECT_NE(s.FindBond(1, 3), 0) << "old atoms 4 (now 1) and 3 stay bonded";

  // Bond 1 of three: bond 3 moves into place 1.
  s = Chain({{0, 0}, {30, 0}, {60, 0}, {90, 0}});
  s.DeleteBond(1);
  EXPECT_EQ(s.BondCount, 2);
  // Only the bond arrays close the gap: the bond now in place 1 still joins atoms 3 and 4, as
  // deleting a bond renumbers no atoms.
  EXPECT_EQ(s.BondAtom1[1], 3);
  EXPECT_EQ(s.BondAtom2[1], 4);
}

TEST(SketchModel, BondLinesLabelsAndCountLine) {
  QuerySketch s = Chain({{100, 100}, {140, 100}});
  s.BondOrder[1] = BondDouble;
  // The bond runs level at y 100, so the offsets show directly in y: 2 pixels to each side for a
  // double bond, and 3 for a triple bond, which also has the axis itself. The vectors are compared
  // in order, so the sequence of the lines counts too.
  EXPECT_EQ(BondLines(s, 1), (std::vector<QLine>{QLine(100, 102, 140, 102), QLine(100, 98, 140, 98)}));
  s.BondOrder[1] = BondTriple;
  EXPECT_EQ(BondLines(s, 1), (std::vector<QLine>{QLine(100, 103, 140, 103), QLine(100, 97, 140, 97),
                                                 QLine(100, 100, 140, 100)}));
  s.BondOrder[1] = BondAny;
  EXPECT_EQ(BondLines(s, 1).size(), 1u);
  // A bond of length 0 does not fail: its lines lie on the axis's point.
  s.AtomX[2] = 100;
  // Both atoms are now at (100, 100), so the axis has no direction from which to derive the
  // sideways offset. Two lines must still come back.
  s.BondOrder[1] = BondDouble;
  EXPECT_EQ(BondLines(s, 1).size(), 2u);

  s.AtomSymbol[1] = QStringLiteral("N");
  s.AtomAttributes[1] = QueryH0;
  s.AtomSymbol[2] = QStringLiteral("not F,Cl");
  // The H condition is added in brackets only where one is set; atom 2 has none and shows its bare
  // symbol.
  EXPECT_EQ(AtomLabel(s, 1), "N(H0)");
  EXPECT_EQ(AtomLabel(s, 2), "not F,Cl");
  EXPECT_EQ(CountLine(s), "atoms 2 bonds 1");
  EXPECT_EQ(CountLine(QuerySketch{}), "atoms 0 bonds 0");
}

TEST(SketchModel, HitTestPrefersAtomsAndLowerNumbersOnTies) {
  QuerySketch s = Chain({{100, 100}, {116, 100}});   // bond midpoint at (108, 100)
  // The result is positive for an atom, negative for a bond and 0 for a miss. On equal distance
  // the atom wins over the bond.
  EXPECT_EQ(HitTest(s, 104, 100, true), 1) << "atom 1 and the midpoint are both 4 away";
  // The midpoint is 1 pixel away and atom 1 is 7, so the nearer bond wins although the atom is
  // within reach too.
  EXPECT_EQ(HitTest(s, 107, 100, true), -1);
  EXPECT_EQ(HitTest(s, 108, 100, false), 1) << "atoms only: the lower number of a tie";
  EXPECT_EQ(HitTest(s, 100, 110, true), 0) << "10 pixels off is outside the box";
  // Atom 1 is off by (7, 7) and the midpoint by (1, 7). Both are inside the box, and their larger
  // offsets are equal, which would be a tie won by the atom. Bond 1 wins because the distance
  // takes both axes into account.
  EXPECT_EQ(HitTest(s, 107, 107, true), -1);
}

TEST(SketchEditorClicks, ChainsRingsAndOrderSteps) {
  SketchEditor e;
  Click(e, {{100, 100}, {150, 100}});
  // The first click sets atom 1 and starts the chain; the second sets atom 2, bonds it to atom 1
  // and makes it the new anchor. The counts are asserted because later checks index these entries.
  ASSERT_EQ(e.Sketch.AtomCount, 2);
  ASSERT_EQ(e.Sketch.BondCount, 1);
  EXPECT_EQ(QPoint(e.Sketch.BondMidX[1], e.Sketch.BondMidY[1]), QPoint(125, 100));
  EXPECT_EQ(e.Sketch.AtomSymbol[2], "C");
  EXPECT_TRUE(e.ChainActive);
  EXPECT_EQ(e.ChainAnchor, 2);

  // A click on the anchor does nothing; one on atom 1 steps bond 1-2.
  Click(e, {{152, 101}});
  EXPECT_EQ(e.Sketch.AtomCount, 2);
  Click(e, {{101, 99}});
  // The click is a pixel off atom 1 and still hits it. Atoms 1 and 2 are already bonded, so the
  // order goes from single to double and no second bond is added.
  EXPECT_EQ(e.Sketch.BondCount, 1);
  EXPECT_EQ(e.Sketch.BondOrder[1], BondDouble);

  // From atom 1: a third atom, then back onto atom 2 closes a ring.
  Click(e, {{150, 150}, {148, 102}});
  // The click at (150, 150) adds atom 3 and bond 1-3. The one at (148, 102) hits atom 2, so it
  // adds only the closing bond 3-2: three atoms, three bonds.
  EXPECT_EQ(e.Sketch.AtomCount, 3);
  EXPECT_EQ(e.Sketch.BondCount, 3);
  EXPECT_NE(e.Sketch.FindBond(3, 2), 0);

  // A right click ends the chain; a left click on a midpoint then steps
  // the bond: double, triple, any, single.
  Click(e, {{0, 0}}, Qt::RightButton);
  EXPECT_FALSE(e.ChainActive);
  const int expected[] = {BondTriple, BondAny, BondSingle};
  for (int order : expected) {
    // (125, 100) is the midpoint of bond 1-2. With no chain active, the click changes the order
    // and must not start a chain.
    Click(e, {{125, 100}});
    EXPECT_EQ(e.Sketch.BondOrder[1], order);
    EXPECT_FALSE(e.ChainActive);
  }
}

TEST(SketchEditorClicks, RightButtonMovesOrOpensDialogs) {
  struct Case {
    QPoint release;
    SketchAction::Kind action;
    QPoint atom1;   // where atom 1 ends up
  };
  const Case cases[] = {
      {{130, 100}, SketchAction::Message, {100, 100}},   // y kept: a right click there
      {{130, 110}, SketchAction::Redraw, {130, 110}},    // moved
      {{100, 140}, SketchAction::BondDialog, {100, 100}},   // x kept: onto the bond
      {{100, 100}, SketchAction::AtomDialog, {100, 100}},
  };
  // The press takes hold of atom 1 and the release decides. The atom moves only if both x and y
  // differ from the press; otherwise the release counts as a right click at its own point. The
  // bond's midpoint is (100, 140), which is why the third case opens the bond dialog.
  for (const Case& c : cases) {
    SketchEditor e;
    e.Sketch = Chain({{100, 100}, {100, 180}});
    e.MousePress(Qt::RightButton, 100, 100);
    EXPECT_EQ(e.Pointer, SketchPointer::Size);
    const SketchAction a = e.MouseRelease(Qt::RightButton, c.release.x(), c.release.y());
    EXPECT_EQ(a.kind, c.action) << c.release.x() << "," << c.release.y();
    EXPECT_EQ(e.Pointer, SketchPointer::Crosshair);
    EXPECT_EQ(QPoint(e.Sketch.AtomX[1], e.Sketch.AtomY[1]), c.atom1);
    if (a.kind == SketchAction::Message) { EXPECT_EQ(a.text, MsgNoElementToModify); }
    if (c.action == SketchAction::Redraw) {
      // The midpoint is stored, so a move has to renew it: (130 + 100) / 2 = 115 and (110 + 180) /
      // 2 = 145.
      EXPECT_EQ(QPoint(e.Sketch.BondMidX[1], e.Sketch.BondMidY[1]), QPoint(115, 145));
    }
  }
  SketchEditor e;
  e.Sketch = Chain({{100, 100}, {100, 180}});
  // A release without a press before it also counts as a right click. The item is the bond's plain
  // number, without the minus sign that HitTest gives bonds.
  const SketchAction bond = e.MouseRelease(Qt::RightButton, 100, 140);
  EXPECT_EQ(bond.kind, SketchAction::BondDialog);
  EXPECT_EQ(bond.item, 1);
}

TEST(SketchEditorClicks, DeleteModeAndLimits) {
  SketchEditor e;
  e.Sketch = Chain({{100, 100}, {150, 100}, {200, 100}});
  e.ViewTool(9, Window);
  EXPECT_EQ(e.SketchMode, ModeDelete);
  EXPECT_EQ(e.Pointer, SketchPointer::Icon);
  Click(e, {{125, 100}});   // the midpoint of bond 1
  // Bond 2-3 is left and now has number 1. Deleting a bond keeps its atoms, while deleting atom 3
  // below takes this last bond along.
  EXPECT_EQ(e.Sketch.BondCount, 1);
  EXPECT_EQ(e.Sketch.AtomCount, 3);
  Click(e, {{200, 100}});
  EXPECT_EQ(e.Sketch.AtomCount, 2);
  EXPECT_EQ(e.Sketch.BondCount, 0);
  Click(e, {{300, 300}});   // empty space changes nothing
  EXPECT_EQ(e.Sketch.AtomCount, 2);

  // A 501st atom is refused with nothing changed; so is a 501st bond.
  SketchEditor full;
  for (int i = 0; i < SketchCapacity; ++i) full.Sketch.AddAtom(i * 20, 0, QStringLiteral("C"));
  // AddAtom reports a full sketch by returning 0, which is no valid atom number.
  EXPECT_EQ(full.Sketch.AddAtom(0, 100, QStringLiteral("C")), 0);
  // The point is far from the row of atoms at y 0, so the click hits nothing and has to try for a
  // new atom.
  full.MousePress(Qt::LeftButton, 5000, 300);
  const SketchAction a = full.MouseRelease(Qt::LeftButton, 5000, 300);
  EXPECT_EQ(a.text, MsgDrawingTooLarge);
  EXPECT_EQ(full.Sketch.AtomCount, SketchCapacity);
  EXPECT_FALSE(full.ChainActive);

  SketchEditor bonds;
  bonds.Sketch = Chain({{0, 0}, {20, 0}});
  // Only the count is raised; the entries after bond 1 are not filled in. That is enough to have
  // the next bond refused.
  bonds.Sketch.BondCount = SketchCapacity;
  Click(bonds, {{0, 0}});
  // The click on atom 1 only starts the chain there. The next click needs both an atom and a bond,
  // and as the bond has no room, the atom must not stay either.
  const int atoms = bonds.Sketch.AtomCount;
  bonds.MousePress(Qt::LeftButton, 300, 300);
  EXPECT_EQ(bonds.MouseRelease(Qt::LeftButton, 300, 300).text, MsgDrawingTooLarge);
  EXPECT_EQ(bonds.Sketch.AtomCount, atoms) << "no lone atom is left behind";
}

TEST(SketchEditorKeys, KeysWithModifiers) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    QString element;
    int order;
    SketchAction::Kind action;
  };
  const Case cases[] = {
      {Qt::Key_S, Qt::NoModifier, "S", 1, SketchAction::Redraw},
      {Qt::Key_S, Qt::ShiftModifier, "S", 1, SketchAction::Redraw},
      {Qt::Key_S, Qt::ControlModifier, "S", 1, SketchAction::Redraw},
      {Qt::Key_S, Qt::AltModifier, "C", 1, SketchAction::None},
      {Qt::Key_D, Qt::NoModifier, "C", 1, SketchAction::None},
      {Qt::Key_0, Qt::NoModifier, "C", 0, SketchAction::Redraw},
      {Qt::Key_3, Qt::NoModifier, "C", 3, SketchAction::Redraw},
      {Qt::Key_2, Qt::KeypadModifier, "C", 1, SketchAction::None},
      {Qt::Key_4, Qt::NoModifier, "C", 1, SketchAction::None},
      {Qt::Key_Left, Qt::NoModifier, "C", 1, SketchAction::ViewTool},
      {Qt::Key_V, Qt::ControlModifier, "C", 1, SketchAction::Paste},
      {Qt::Key_Insert, Qt::ShiftModifier, "C", 1, SketchAction::Paste},
      {Qt::Key_V, Qt::NoModifier, "C", 1, SketchAction::None},
  };
  // A new editor for each case starts with element C and order 1, so a key without effect shows as
  // these two values. Alt blocks the element key while Shift and Ctrl do not, and a digit from the
  // keypad is ignored.
  for (const Case& c : cases) {
    SketchEditor e;
    const SketchAction a = e.KeyDown(c.key, c.mods);
    EXPECT_EQ(a.kind, c.action) << c.key;
    EXPECT_EQ(e.NextElement, c.element) << c.key;
    EXPECT_EQ(e.NewBondOrder, c.order) << c.key;
  }
  SketchEditor e;
  EXPECT_EQ(e.KeyDown(Qt::Key_Down, Qt::NoModifier).item, 4);
  // 0 while the rubber line is shown turns it into an any bond.
  Click(e, {{50, 50}});
  // The click starts a chain and the move shows the rubber line. Its data is kept in entry 0 of
  // the bond arrays, which real bonds leave free as they count from 1.
  e.MouseMove(90, 90);
  e.KeyDown(Qt::Key_0, Qt::NoModifier);
  EXPECT_EQ(e.Sketch.BondOrder[0], BondAny);
  // The order label steps on from 0: 1, 2, 3, 0, 1.
  for (int order : {1, 2, 3, 0, 1}) {
    e.StepNewBondOrder();
    EXPECT_EQ(e.NewBondOrder, order);
  }
}

TEST(SketchEditorTools, ToolCoordinates) {
  struct Case {
    int tool;
    QPoint before, after;   // atom 2 of atoms (100,100), (200,140)
  };
  // Tool 5 scales by 0.8 and tool 6 by 1.25 about the sketch's middle: 150 + 50 * 0.8 = 190 and
  // 120 + 20 * 0.8 = 136, or 150 + 50 * 1.25 = 212.5 and 120 + 20 * 1.25 = 145. Tools 2 and 3 move
  // by 30 pixels, right and up.
  const Case cases[] = {
      {5, {200, 140}, {190, 136}},   // shrink about (150, 120)
      {6, {200, 140}, {212, 145}},   // 212.5 rounds to the even 212
      {2, {200, 140}, {230, 140}},
      {3, {200, 140}, {200, 110}},
  };
  for (const Case& c : cases) {
    SketchEditor e;
    e.Sketch = Chain({{100, 100}, c.before});
    e.ViewTool(c.tool, Window);
    EXPECT_EQ(QPoint(e.Sketch.AtomX[2], e.Sketch.AtomY[2]), c.after) << c.tool;
    // The midpoints must follow from the atoms' rounded coordinates, with halves going to the even
    // number.
    EXPECT_EQ(QPoint(e.Sketch.BondMidX[1], e.Sketch.BondMidY[1]),
              QPoint(core::RoundHalfEven((e.Sketch.AtomX[1] + e.Sketch.AtomX[2]) / 2.0),
                     core::RoundHalfEven((e.Sketch.AtomY[1] + e.Sketch.AtomY[2]) / 2.0)))
        << c.tool;
  }

  // Rotate left about the window's middle (200, 150 for these sizes).
  SketchEditor r;
  r.Sketch = Chain({{250, 150}, {200, 150}});
  r.ViewTool(7, SketchGeometry{400, 330, 17, 283, 300});
  // One step turns by 15 degrees. Atom 1 lies 50 to the right of the middle: 200 + 50 * cos 15 =
  // 248.3 and 150 - 50 * sin 15 = 137.06. The y value falls because y grows downwards.
  EXPECT_EQ(QPoint(r.Sketch.AtomX[1], r.Sketch.AtomY[1]), QPoint(248, 137));

  // Centre: x 10 to 50 in a 400 wide window moves right by 170.
  SketchEditor c;
  c.Sketch = Chain({{10, 100}, {50, 100}});
  c.ViewTool(0, SketchGeometry{400, 330, 17, 183, 200});
  // The sketch's middle is x 30 and the window's is 200, hence the shift of 170 for atoms and
  // midpoint alike. The height of 200 already has its middle at y 100.
  EXPECT_EQ(c.Sketch.AtomX[1], 180);
  EXPECT_EQ(c.Sketch.AtomY[1], 100);
  EXPECT_EQ(c.Sketch.BondMidX[1], 200);

  // Enlarge until the limit: the refused step leaves the sketch as it was.
  SketchEditor big;
  big.Sketch = Chain({{100, 100}, {300, 100}});
  int16_t last = 0;
  // The loop ends at the first step that changes nothing; 60 is only a bound so that a missing
  // limit cannot make it run on.
  for (int i = 0; i < 60; ++i) {
    last = big.Sketch.AtomX[2];
    big.ViewTool(6, Window);
    if (big.Sketch.AtomX[2] == last) break;
  }
  EXPECT_EQ(big.Sketch.AtomX[2], last);
  EXPECT_LE(std::abs(big.Sketch.AtomX[2]), CoordinateLimit);
  // Checks that the steps did not stop too early, by working out the refused one: X * 1.25 - 200 *
  // 0.25 is X enlarged about the middle, 200. Atom 2 stops at about 13720, and the next step would
  // take it past 17000.
  EXPECT_GT(big.Sketch.AtomX[2] * 1.25 - 200 * 0.25, CoordinateLimit - 4000);

  // Moves stop at the limit as well, also held down.
  SketchEditor far;
  far.Sketch = Chain({{14990, 0}, {14900, 0}});
  far.ViewTool(2, Window);
  // A step of 30 would give 15020. The move is refused, not shortened to end at the limit.
  EXPECT_EQ(far.Sketch.AtomX[1], 14990);

  // Shrinking a sketch centred in the top left corner does nothing.
  SketchEditor corner;
  corner.Sketch = Chain({{0, 0}, {8, 8}});
  corner.ViewTool(5, Window);
  // Scaling by 0.8 about (4, 4) would have given 7.2, rounded to 7.
  EXPECT_EQ(corner.Sketch.AtomX[2], 8);
}

TEST(SketchEditorTools, EmptySketchSmallWindowAndDeleteSwitch) {
  SketchEditor e;
  EXPECT_EQ(e.ViewTool(9, Window).kind, SketchAction::None);
  EXPECT_EQ(e.SketchMode, ModeDraw) << "tool 9 on an empty sketch in draw mode";
  e.SketchMode = ModeDelete;
  e.ViewTool(9, Window);
  EXPECT_EQ(e.SketchMode, ModeDraw) << "in delete mode it switches it off";

  e.Sketch = Chain({{100, 100}, {150, 100}});
  const SketchAction small = e.ViewTool(2, SketchGeometry{60, 300, 17, 200, 250});
  EXPECT_EQ(small.text, MsgWindowTooSmall);
  // The refusal comes before any change: a move by tool 2 would have put atom 1 at x 130.
  EXPECT_EQ(e.Sketch.AtomX[1], 100);

  // Every tool ends the chain.
  Click(e, {{300, 200}});
  EXPECT_TRUE(e.ChainActive);
  e.ViewTool(0, Window);
  EXPECT_FALSE(e.ChainActive);
  EXPECT_FALSE(e.RubberShown);
}

TEST(SketchTakeOver, MergeScaleLimitsAndDeleteKey) {
  const std::vector<TakenAtom> pair{{0, 0, "N", 0}, {2, 0, "O", 0}};
  const std::vector<TakenBond> bond{{1, 2, 1}};
  struct Case {
    std::vector<QPoint> sketch;
    std::vector<TakenAtom> atoms;
    double scale;
  };
  const Case cases[] = {
      {{{0, 0}, {40, 0}}, pair, 20.0},                                  // 40 / 2
      {{{0, 0}}, pair, 1.0},                                            // no bond in the sketch
      {{{0, 0}, {40, 0}}, {{5, 5, "N", 0}, {5, 5, "O", 0}}, 1.0},       // only zero lengths
  };
  for (const Case& c : cases) {
    QuerySketch s;
    for (const QPoint& p : c.sketch) s.AddAtom(p.x(), p.y(), "C");
    // The second case has a single atom and so no bond to measure, which leaves the scale at 1.
    if (s.AtomCount == 2) s.AddBond(1, 2, 1);
    EXPECT_DOUBLE_EQ(MergeScale(s, c.atoms, bond), c.scale);
  }

  SketchEditor e;
  e.Sketch = Chain({{100, 100}, {140, 100}});
  ASSERT_TRUE(TakeOverDrawing(e, pair, bond, true, 10, 20, Window));
  EXPECT_EQ(e.Sketch.AtomCount, 4);
  EXPECT_EQ(e.Sketch.BondCount, 2);
  EXPECT_EQ(e.FirstMergedAtom, 3);
  EXPECT_EQ(e.FirstMergedBond, 2);
  // The taken bond names atoms 1 and 2 of its own drawing. Merging adds the two atoms already in
  // the sketch to these numbers, giving 3 and 4.
  EXPECT_EQ(e.Sketch.BondAtom1[2], 3);
  EXPECT_TRUE(e.IsMergedBond(2));
  EXPECT_FALSE(e.IsMergedBond(1));
  // The sketch's bond is 40 long and the taken one 2, so the factor is 20.
  EXPECT_EQ(e.Sketch.AtomX[4] - e.Sketch.AtomX[3], 40) << "scaled to the sketch's bonds";
  EXPECT_EQ(e.Sketch.AtomSymbol[3], "N");

  // Moves shift only the merged part while it is pending.
  const QPoint old1(e.Sketch.AtomX[1], e.Sketch.AtomY[1]);
  const int merged = e.Sketch.AtomX[3], mid = e.Sketch.BondMidX[2];
  e.ViewTool(2, Window);
  EXPECT_EQ(QPoint(e.Sketch.AtomX[1], e.Sketch.AtomY[1]), old1);
  EXPECT_EQ(e.Sketch.AtomX[3], merged + 30);
  EXPECT_EQ(e.Sketch.BondMidX[2], mid + 30);

  // Delete takes the merged part out; after a press it does nothing.
  SketchEditor d = e;
  // The merged part sits at the end of the arrays, from FirstMergedAtom and FirstMergedBond on, so
  // removing it leaves the older numbers as they were.
  EXPECT_EQ(d.KeyDown(Qt::Key_Delete, Qt::NoModifier).kind, SketchAction::Redraw);
  EXPECT_EQ(d.Sketch.AtomCount, 2);
  EXPECT_EQ(d.Sketch.BondCount, 1);
  // The press settles the merge: from here on the added atoms are ordinary ones, and Delete no
  // longer removes them.
  e.MousePress(Qt::LeftButton, 0, 0);
  EXPECT_EQ(e.KeyDown(Qt::Key_Delete, Qt::NoModifier).kind, SketchAction::None);
  EXPECT_EQ(e.Sketch.AtomCount, 4);

  // Too large: the message, and the sketch as it was (merge and replacement).
  std::vector<TakenAtom> many(497, TakenAtom{0, 0, "C", 0});
  SketchEditor keep;
  keep.Sketch = Chain({{100, 100}, {140, 100}});
  QString message;
  // 2 + 497 = 499 atoms are refused, though SketchCapacity would hold them. A take-over stops at
  // 498, as the replacements below show: 499 fails and 498 passes, the old atoms not being counted
  // there.
  EXPECT_FALSE(TakeOverDrawing(keep, many, {}, true, 0, 0, Window, &message));
  EXPECT_EQ(message, MsgDrawingTooLarge);
  EXPECT_EQ(keep.Sketch.AtomCount, 2);
  EXPECT_FALSE(keep.MergePending());
  many.resize(499);
  EXPECT_FALSE(TakeOverDrawing(keep, many, {}, false, 0, 0, Window));
  EXPECT_EQ(keep.Sketch.AtomCount, 2);
  many.resize(498);
  EXPECT_TRUE(TakeOverDrawing(keep, many, {}, false, 0, 0, Window));
  EXPECT_EQ(keep.Sketch.AtomCount, 498);

  // A replacement keeps query symbols and H conditions and truncates the
  // midpoints' halves.
  SketchEditor r;
  ASSERT_TRUE(TakeOverDrawing(r, {{0, 0, "N,O,S", QueryH0}, {31, 11, "C", 0}}, bond, false, 0,
                              0, Window));
  EXPECT_EQ(r.Sketch.AtomSymbol[1], "N,O,S");
  EXPECT_EQ(r.Sketch.AtomAttributes[1], QueryH0);
  // A replacement keeps the drawing's own lengths; there is no scaling as in a merge.
  EXPECT_EQ(r.Sketch.AtomX[2] - r.Sketch.AtomX[1], 31);
  EXPECT_FALSE(r.MergePending());
}

class SketchSymbols : public searchtest::SearchFixture {};

TEST_F(SketchSymbols, ListTexts) {
  const SymbolTable table = CoreSymbolTable();
  const std::pair<const char*, const char*> cases[] = {
      {"s, o,n", "N,O,S"},
      {"NOT cl,f", "not F,Cl"},
      {"br", "Br"},
      {"  n  ", "N"},
      {"a", "A"},
      {"m1", "M1"},
      {"c,c,o", "C,O"},
      {"n,xx,o", "N,O"},
      {"xyz", ""},
      {"not xx", ""},
      {"not", ""},
      {"", ""},
  };
  // Case, blanks and input order do not matter, repeats and unknown names are dropped, and a list
  // with no known element gives an empty text, with or without "not". The output order is not
  // alphabetical, as F comes before Cl.
  for (const auto& [text, symbol] : cases)
    EXPECT_EQ(ListSymbol(QString::fromLatin1(text), table), QString::fromLatin1(symbol)) << text;
}

TEST_F(SketchSymbols, AtomAndBondDialogs) {
  const SymbolTable table = CoreSymbolTable();
  QuerySketch s = Chain({{0, 0}, {30, 0}, {60, 0}});
  s.AtomAttributes[1] = QueryH2;

  AtomDialogState d;
  d.listText = QStringLiteral("kept");
  // The returned value goes back into ReadAtomDialog, so the dialog has to be filled for an atom
  // before it is read. For an element with its own option the list text stays untouched, and OK
  // without a change asks for no redraw.
  int16_t h = FillAtomDialog(s, 1, d);
  EXPECT_EQ(d.element, 10);   // "C"
  EXPECT_EQ(d.hOption, 3);    // "2 H"
  EXPECT_EQ(d.listText, "kept");
  EXPECT_FALSE(ReadAtomDialog(s, 1, d, h, DialogButton::OK, table).redraw);

  d.hOption = 1;   // "no H"
  EXPECT_TRUE(ReadAtomDialog(s, 1, d, h, DialogButton::OK, table).redraw);
  EXPECT_EQ(s.AtomAttributes[1], QueryH0);
  EXPECT_EQ(AtomLabel(s, 1), "C(H0)");

  s.AtomSymbol[2] = QStringLiteral("Br");
  h = FillAtomDialog(s, 2, d);
  // Br has no option of its own here: element 0 stands for the list, and the symbol goes into the
  // text field.
  EXPECT_EQ(d.element, 0);
  EXPECT_EQ(d.listText, "Br");

  // A list naming no element is refused; the atom keeps its symbol.
  d.listText = QStringLiteral("xyz");
  d.hOption = 2;
  const AtomDialogOutcome refused = ReadAtomDialog(s, 2, d, h, DialogButton::OK, table);
  EXPECT_EQ(refused.message, MsgNoElementInList);
  EXPECT_EQ(s.AtomSymbol[2], "Br");
  // The H option was changed as well, yet the attributes stay 0. The list must therefore be
  // checked before anything is written to the atom.
  EXPECT_EQ(s.AtomAttributes[2], 0);

  // Cancel (Esc or the frame) leaves the atom; Erase takes it with its bonds.
  d.listText = QStringLiteral("o");
  EXPECT_FALSE(ReadAtomDialog(s, 2, d, h, DialogButton::Cancel, table).redraw);
  EXPECT_EQ(s.AtomSymbol[2], "Br");
  EXPECT_TRUE(ReadAtomDialog(s, 2, d, h, DialogButton::Erase, table).redraw);
  EXPECT_EQ(s.AtomCount, 2);
  EXPECT_EQ(s.BondCount, 0);

  QuerySketch b = Chain({{0, 0}, {30, 0}, {60, 0}});
  EXPECT_EQ(BondDialogOption(b, 1), BondSingle);
  EXPECT_TRUE(ReadBondDialog(b, 1, BondDouble, DialogButton::OK));
  EXPECT_EQ(b.BondOrder[1], BondDouble);
  EXPECT_FALSE(ReadBondDialog(b, 1, BondAny, DialogButton::Cancel));
  b.BondOrder[2] = 7;   // an order a take-over may bring
  // Order 7 matches no option, so none is selected. OK with -1 must then leave the order alone, or
  // opening and closing the dialog would destroy it.
  EXPECT_EQ(BondDialogOption(b, 2), -1);
  EXPECT_FALSE(ReadBondDialog(b, 2, -1, DialogButton::OK));
  EXPECT_EQ(b.BondOrder[2], 7);
  EXPECT_TRUE(ReadBondDialog(b, 1, BondDouble, DialogButton::Erase));
  EXPECT_EQ(b.BondCount, 1);

  const QRect screen(0, 0, 1400, 1000);
  // The dialog goes 20 right of and 40 below the point. Near the corner that would be (1410,
  // 1030), so it is pushed back until its 229 by 194 pixels just fit on the screen.
  EXPECT_EQ(DialogPosition({100, 100}, {229, 194}, screen), QPoint(120, 140));
  EXPECT_EQ(DialogPosition({1390, 990}, {229, 194}, screen), QPoint(1400 - 229, 1000 - 194));
}

TEST(SketchQueryText, CallsAndFlags) {
  QuerySketch one;
  one.AddAtom(10, 10, "C");
  EXPECT_EQ(QueryTextCalls(one), QStringList{"OBJECT atom\r\nNO 1\r\nSY C\r\n"});

  QuerySketch two = Chain({{0, 0}, {30, 0}});
  two.AtomSymbol[1] = QStringLiteral("N");
  two.AtomAttributes[1] = QueryH0;
  two.AtomSymbol[2] = QStringLiteral("not F,Cl");
  const QStringList calls = QueryTextCalls(two);
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[0], "OBJECT atom\r\nNO 1\r\nSY N\r\nHCO 0\r\n");
  // Each call repeats the text of the atoms before it and adds one more, so the last call holds
  // all atoms. The HCO line appears only for an atom with an H condition.
  EXPECT_EQ(calls[1], calls[0] + "OBJECT atom\r\nNO 2\r\nSY not F,Cl\r\n");

  // The first argument counts 1 and the second 2, so both together give 3.
  EXPECT_EQ(SearchFlagsOf(false, true), 2);
  EXPECT_EQ(SearchFlagsOf(true, true), 3);
  EXPECT_EQ(SearchFlagsOf(false, false), 0);
}
