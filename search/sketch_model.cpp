/*
 * Keeps the query sketch and the rules for changing it, apart from windows and controls. Atoms and
 * bonds lie in parallel arrays numbered from 1, while slot 0 holds the loose end of the rubber
 * line. Mouse, key and tool input goes to SketchEditor, which changes the sketch and returns a
 * SketchAction telling the caller to redraw, open a dialog or show a message. A drawing from
 * elsewhere replaces the sketch or is appended behind it, and that tail can be moved or deleted on
 * its own until the next mouse press. The dialog functions translate one atom or bond to control
 * values and back, and the last functions write the atoms as query text.
 */
#include "search/sketch_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/settings.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"

namespace search {

const QString MsgNoElementToModify = QStringLiteral("no element to modify");
const QString MsgWindowTooSmall = QStringLiteral("window is too small");
const QString MsgDrawingTooLarge = QStringLiteral("Drawing is too large");
const QString MsgNoElementInList = QStringLiteral("No element in the list");

namespace {

int Round(double v) { return core::RoundHalfEven(v); }

bool InLimit(double v) { return std::abs(v) <= CoordinateLimit; }

// Rounds first and then pulls the value back to the limit, whereas Shift, Scale and Rotate refuse
// a change that would pass it.
int16_t Clamp16(double v) {
  return static_cast<int16_t>(std::clamp(Round(v), -CoordinateLimit, CoordinateLimit));
}

// The least and greatest coordinates of atoms 1 to n.
struct Extent {
  int minX, maxX, minY, maxY;
};
// Needs at least one atom, as the search starts from atom 1; ViewTool returns early for an empty
// sketch.
Extent ExtentOf(const QuerySketch& s) {
  Extent e{s.AtomX[1], s.AtomX[1], s.AtomY[1], s.AtomY[1]};
  for (int i = 2; i <= s.AtomCount; ++i) {
    e.minX = std::min<int>(e.minX, s.AtomX[i]);
    e.maxX = std::max<int>(e.maxX, s.AtomX[i]);
    e.minY = std::min<int>(e.minY, s.AtomY[i]);
    e.maxY = std::max<int>(e.maxY, s.AtomY[i]);
  }
  return e;
}

// Moves the atoms from firstAtom and the midpoints from firstBond by (dx,
// dy); false, with nothing moved, when a coordinate would pass the limit.
bool Shift(QuerySketch& s, int firstAtom, int firstBond, int dx, int dy) {
  for (int i = firstAtom; i <= s.AtomCount; ++i)
    if (!InLimit(s.AtomX[i] + dx) || !InLimit(s.AtomY[i] + dy)) return false;
  // FirstMergedBond is 0 after Erase, and slot 0 belongs to the rubber line, so the bonds start at
  // 1 at the least.
  for (int b = std::max(firstBond, 1); b <= s.BondCount; ++b)
    if (!InLimit(s.BondMidX[b] + dx) || !InLimit(s.BondMidY[b] + dy)) return false;
  for (int i = firstAtom; i <= s.AtomCount; ++i) {
    s.AtomX[i] = static_cast<int16_t>(s.AtomX[i] + dx);
    s.AtomY[i] = static_cast<int16_t>(s.AtomY[i] + dy);
  }
  for (int b = std::max(firstBond, 1); b <= s.BondCount; ++b) {
    s.BondMidX[b] = static_cast<int16_t>(s.BondMidX[b] + dx);
    s.BondMidY[b] = static_cast<int16_t>(s.BondMidY[b] + dy);
  }
  return true;
}

bool Scale(QuerySketch& s, float f) {
  const Extent e = ExtentOf(s);
  const int cx = Round((e.minX + e.maxX) / 2.0);
  const int cy = Round((e.minY + e.maxY) / 2.0);
  if (f < 1.0f && cx < 5 && cy < 5) return false;
  // Scales the distance from the centre of the drawing: with centre 100 and factor 0.8, an atom at
  // 150 goes to 50 * 0.8 + 100 = 140.
  auto scaled = [f](int v, int c) {
    return static_cast<double>(static_cast<float>(v - c) * f + static_cast<float>(c));
  };
  // All atoms are tested before the first is written, so a refused scaling leaves the drawing
  // undistorted.
  for (int i = 1; i <= s.AtomCount; ++i)
    if (!InLimit(scaled(s.AtomX[i], cx)) || !InLimit(scaled(s.AtomY[i], cy))) return false;
  for (int i = 1; i <= s.AtomCount; ++i) {
    s.AtomX[i] = static_cast<int16_t>(Round(scaled(s.AtomX[i], cx)));
    s.AtomY[i] = static_cast<int16_t>(Round(scaled(s.AtomY[i], cy)));
  }
  // Midpoints need no limit test of their own, since they lie between two ends that passed it.
  for (int b = 1; b <= s.BondCount; ++b) s.SetBondMidpoint(b);
  return true;
}

bool Rotate(QuerySketch& s, double angle, const SketchGeometry& g) {
  const float sn = static_cast<float>(std::sin(angle));
  const float cs = static_cast<float>(std::cos(angle));
  // The turn is about the centre of the drawing area, not of the drawing, so an off-centre drawing
  // also changes its place.
  const int cx = Round(g.innerWidth / 2.0);
  const int cy = Round(g.steuerfeldTop / 2.0);
  auto turn = [&](int16_t& x, int16_t& y, bool apply) {
    const float rx = static_cast<float>(x - cx), ry = static_cast<float>(y - cy);
    const double nx = static_cast<double>(static_cast<float>(cx) + rx * cs + ry * sn);
    const double ny = static_cast<double>(static_cast<float>(cy) - rx * sn + ry * cs);
    if (!InLimit(nx) || !InLimit(ny)) return false;
    if (apply) {
      x = static_cast<int16_t>(Round(nx));
      y = static_cast<int16_t>(Round(ny));
    }
    return true;
  };
  // The first pass only tests and the second writes; with a single pass a failure halfway would
  // leave some atoms turned and others not.
  for (int pass = 0; pass < 2; ++pass) {
    const bool apply = pass == 1;
    for (int i = 1; i <= s.AtomCount; ++i)
      if (!turn(s.AtomX[i], s.AtomY[i], apply)) return false;
    for (int b = 1; b <= s.BondCount; ++b)
      if (!turn(s.BondMidX[b], s.BondMidY[b], apply)) return false;
  }
  return true;
}

double MeanBondLength(const std::vector<std::pair<QPointF, QPointF>>& bonds) {
  // 0 stands for no bonds, and MergeScale then keeps the scale at 1.
  if (bonds.empty()) return 0;
  double sum = 0;
  for (const auto& [a, b] : bonds) sum += std::hypot(a.x() - b.x(), a.y() - b.y());
  return sum / static_cast<double>(bonds.size());
}

}  // namespace

QString BondOrderCaption(int order) {
  switch (order) {
    case BondAny: return QStringLiteral("?");
    case BondSingle: return QStringLiteral("-");
    case BondDouble: return QStringLiteral("=");
    case BondTriple: return QString(QChar(0x2261));
    default: return QString();
  }
}

// When several H bits are set the lowest count wins; -1 means that no count is asked for.
int HCountOf(int16_t attributes) {
  if (attributes & QueryH0) return 0;
  if (attributes & QueryH1) return 1;
  if (attributes & QueryH2) return 2;
  if (attributes & QueryH3) return 3;
  return -1;
}

// The reverse of HCountOf. The shift relies on QueryH0 to QueryH3 being consecutive bits; a count
// outside 0 to 3, such as the -1 for no count, gives no bit.
int16_t HCountBit(int hCount) {
  return hCount >= 0 && hCount <= 3 ? static_cast<int16_t>(QueryH0 << hCount) : 0;
}

// --- The model --------------------------------------------------------------------------

int QuerySketch::AddAtom(int x, int y, const QString& symbol, int16_t attributes) {
  // 0 can report a full sketch because real atoms are numbered from 1.
  if (AtomCount >= SketchCapacity) return 0;
  const int i = ++AtomCount;
  AtomX[i] = Clamp16(x);
  AtomY[i] = Clamp16(y);
  AtomSymbol[i] = symbol;
  AtomAttributes[i] = attributes;
  AtomLabelWidth[i] = 0;
  return i;
}

// Both atoms must already be in the sketch, since the midpoint is taken from their coordinates;
// the numbers are not tested here. A full sketch gives 0.
int QuerySketch::AddBond(int atom1, int atom2, int16_t order) {
  if (BondCount >= SketchCapacity) return 0;
  const int b = ++BondCount;
  BondAtom1[b] = static_cast<int16_t>(atom1);
  BondAtom2[b] = static_cast<int16_t>(atom2);
  BondOrder[b] = order;
  SetBondMidpoint(b);
  return b;
}

// The direction in which a bond was drawn does not matter; 0 means that the two atoms are not
// joined.
int QuerySketch::FindBond(int atom1, int atom2) const {
  for (int b = 1; b <= BondCount; ++b)
    if ((BondAtom1[b] == atom1 && BondAtom2[b] == atom2) ||
        (BondAtom1[b] == atom2 && BondAtom2[b] == atom1))
      return b;
  return 0;
}

void QuerySketch::SetBondMidpoint(int b) {
  const int a1 = BondAtom1[b], a2 = BondAtom2[b];
  BondMidX[b] = static_cast<int16_t>(Round((AtomX[a1] + AtomX[a2]) / 2.0));
  BondMidY[b] = static_cast<int16_t>(Round((AtomY[a1] + AtomY[a2]) / 2.0));
}

// The last bond fills the gap, so bond numbers do not survive a deletion: after deleting bond 2 of
// 5, the former bond 5 is bond 2.
void QuerySketch::DeleteBond(int b) {
  if (b < 1 || b > BondCount) return;
  const int last = BondCount;
  BondAtom1[b] = BondAtom1[last];
  BondAtom2[b] = BondAtom2[last];
  BondOrder[b] = BondOrder[last];
  BondMidX[b] = BondMidX[last];
  BondMidY[b] = BondMidY[last];
  --BondCount;
}

void QuerySketch::DeleteAtom(int a) {
  if (a < 1 || a > AtomCount) return;
  const int last = AtomCount;
  // Runs downwards because DeleteBond moves the last bond into b: that bond has been looked at
  // already, so none is skipped.
  for (int b = BondCount; b >= 1; --b) {
    if (BondAtom1[b] == a || BondAtom2[b] == a) {
      DeleteBond(b);
      continue;
    }
    // The last atom is about to take the number a, and its bonds must follow. Deleting atom 2 of 5
    // turns a bond 5-3 into 2-3.
    if (BondAtom1[b] == last) BondAtom1[b] = static_cast<int16_t>(a);
    if (BondAtom2[b] == last) BondAtom2[b] = static_cast<int16_t>(a);
  }
  AtomX[a] = AtomX[last];
  AtomY[a] = AtomY[last];
  AtomAttributes[a] = AtomAttributes[last];
  AtomSymbol[a] = AtomSymbol[last];
  --AtomCount;
}

// Returns a positive atom number, a negative bond number or 0. An item must lie within HitBox in
// both directions and its squared distance must be below bound: offsets of 3 and 4 count as 25.
// Atoms are tested first and only a smaller distance replaces a hit, so an atom wins a tie with a
// midpoint.
int HitTest(const QuerySketch& s, int x, int y, bool withBonds, int bound) {
  int best = bound, hit = 0;
  auto test = [&](int px, int py, int item) {
    const int dx = x - px, dy = y - py;
    if (std::abs(dx) > HitBox || std::abs(dy) > HitBox) return;
    const int d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
      hit = item;
    }
  };
  for (int i = 1; i <= s.AtomCount; ++i) test(s.AtomX[i], s.AtomY[i], i);
  if (withBonds)
    for (int b = 1; b <= s.BondCount; ++b) test(s.BondMidX[b], s.BondMidY[b], -b);
  return hit;
}

// An atom "N" with two hydrogens asked for gives "N(H2)"; without an H count the bare symbol is
// shown.
QString AtomLabel(const QuerySketch& s, int atom) {
  const int h = HCountOf(s.AtomAttributes[atom]);
  QString text = s.AtomSymbol[atom];
  if (h >= 0) text += QStringLiteral("(H%1)").arg(h);
  return text;
}

QString CountLine(const QuerySketch& s) {
  return QStringLiteral("atoms %1 bonds %2").arg(s.AtomCount).arg(s.BondCount);
}

std::vector<QLine> BondLines(const QuerySketch& s, int b) {
  const int x1 = s.AtomX[s.BondAtom1[b]], y1 = s.AtomY[s.BondAtom1[b]];
  const int x2 = s.AtomX[s.BondAtom2[b]], y2 = s.AtomY[s.BondAtom2[b]];
  const int order = s.BondOrder[b];
  std::vector<QLine> lines;
  if (order > 1) {
    const double dx = x1 - x2, dy = y1 - y2;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Two atoms on the same spot would otherwise cause a division by zero.
    const double c = length == 0 ? 1.0 : order / length;
    const int d = Round(dx * c), e = Round(dy * c);
    lines.emplace_back(x1 + e, y1 - d, x2 + e, y2 - d);
    lines.emplace_back(x1 - e, y1 + d, x2 - e, y2 + d);
  }
  if (order != 2) lines.emplace_back(x1, y1, x2, y2);
  return lines;
}

// --- Mouse and keys ----------------------------------------------------------------------

bool SketchEditor::IsMergedBond(int bond) const {
  // One end is enough to test, because TakeOverDrawing joins the atoms of the added drawing only
  // with one another.
  return MergePending() && Sketch.BondAtom1[bond] >= FirstMergedAtom;
}

// The position snaps to the atom or midpoint under the pointer, and the snapped point is returned.
// While a chain is being drawn it also becomes atom 0, with bond 0 running to it from the anchor,
// which makes up the rubber line.
QPoint SketchEditor::MouseMove(int x, int y) {
  HoverItem = HitTest(Sketch, x, y, true);
  if (HoverItem > 0) {
    x = Sketch.AtomX[HoverItem];
    y = Sketch.AtomY[HoverItem];
  } else if (HoverItem < 0) {
    x = Sketch.BondMidX[-HoverItem];
    y = Sketch.BondMidY[-HoverItem];
  }
  if (SketchMode == ModeDraw && ChainActive) {
    Sketch.AtomX[0] = Clamp16(x);
    Sketch.AtomY[0] = Clamp16(y);
    Sketch.BondAtom1[0] = static_cast<int16_t>(ChainAnchor);
    Sketch.BondAtom2[0] = 0;
    Sketch.BondOrder[0] = NewBondOrder;
    RubberShown = true;
  }
  return QPoint(x, y);
}

SketchAction SketchEditor::MousePress(Qt::MouseButton button, int x, int y) {
  SketchAction action;
  // Any press settles an added drawing where it stands; afterwards the arrow keys move the whole
  // sketch again.
  if (MergePending()) {
    FirstMergedAtom = 1;
    action.kind = SketchAction::Redraw;
  }
  // The right button takes hold of an atom here, and the release decides whether it was a move or
  // a click. Left clicks act on release alone.
  if (button == Qt::RightButton && Pointer == SketchPointer::Crosshair && !ChainActive) {
    const int atom = HitTest(Sketch, x, y, false, 10000);
    if (atom > 0) {
      MovingAtom = atom;
      PressX = x;
      PressY = y;
      Pointer = SketchPointer::Size;
    }
  }
  return action;
}

// The order of the cases matters: a finished atom move comes first, then the end of a chain, the
// dialogs, deletion, stepping a bond and finally drawing. A right click that moved nothing passes
// through the first case and reaches the dialogs.
SketchAction SketchEditor::MouseRelease(Qt::MouseButton button, int x, int y) {
  SketchAction redraw{SketchAction::Redraw, 0, {}};
  if (Pointer == SketchPointer::Size) {
    Pointer = SketchPointer::Crosshair;
    const int atom = MovingAtom;
    MovingAtom = 0;
    if (x != PressX && y != PressY && atom >= 1 && atom <= Sketch.AtomCount) {
      Sketch.AtomX[atom] = Clamp16(x);
      Sketch.AtomY[atom] = Clamp16(y);
      for (int b = 1; b <= Sketch.BondCount; ++b)
        if (Sketch.BondAtom1[b] == atom || Sketch.BondAtom2[b] == atom) Sketch.SetBondMidpoint(b);
      return redraw;
    }
  }
  if (button == Qt::RightButton && ChainActive) {
    EndChain();
    return redraw;
  }
  // Two tests are made because nearest becomes a bond when a midpoint is closer than any atom,
  // while atom still names the closest atom. Drawing needs the latter to attach a rubber line near
  // a midpoint.
  const int atom = HitTest(Sketch, x, y, false);
  const int nearest = HitTest(Sketch, x, y, true);
  const int bond = nearest < 0 ? -nearest : 0;
  HoverItem = atom;

  if (button == Qt::RightButton) {
    if (bond) return {SketchAction::BondDialog, bond, {}};
    if (atom) return {SketchAction::AtomDialog, atom, {}};
    return {SketchAction::Message, 0, MsgNoElementToModify};
  }

  if (SketchMode == ModeDelete) {
    if (bond)
      Sketch.DeleteBond(bond);
    else if (atom)
      Sketch.DeleteAtom(atom);
    return redraw;
  }

  if (!RubberShown && bond) {
    // The order steps round the four values, so 3 is followed by 0.
    Sketch.BondOrder[bond] = static_cast<int16_t>((Sketch.BondOrder[bond] + 1) % 4);
    return redraw;
  }
  RemoveRubberLine();
  // A click on the anchor itself would bond the atom to itself, so it changes nothing and the
  // chain goes on.
  if (ChainActive && atom == ChainAnchor && atom) return redraw;
  const int existing = ChainActive && atom ? Sketch.FindBond(ChainAnchor, atom) : 0;
  // A 501st atom or bond is refused before anything changes.
  if ((!atom && Sketch.AtomCount >= SketchCapacity) ||
      (ChainActive && !existing && Sketch.BondCount >= SketchCapacity))
    return {SketchAction::Message, 0, MsgDrawingTooLarge};
  const int target = atom ? atom : Sketch.AddAtom(x, y, NextElement);
  // Clicking an atom already joined to the anchor steps the order of that bond instead of adding a
  // second one.
  if (ChainActive) {
    if (!existing)
      Sketch.AddBond(ChainAnchor, target, NewBondOrder);
    else
      Sketch.BondOrder[existing] = static_cast<int16_t>((Sketch.BondOrder[existing] + 1) % 4);
  }
  // The target becomes the next anchor, so three clicks on empty places give three atoms joined by
  // two bonds.
  ChainActive = true;
  ChainAnchor = target;
  Sketch.BondAtom1[0] = static_cast<int16_t>(target);
  return redraw;
}

void SketchEditor::SetNewBondOrder(int16_t order) {
  NewBondOrder = order;
  // The rubber line in slot 0 takes the new order too, without waiting for the next mouse move.
  Sketch.BondOrder[0] = order;
}

void SketchEditor::StepNewBondOrder() {
  SetNewBondOrder(static_cast<int16_t>(NewBondOrder >= BondTriple ? BondAny : NewBondOrder + 1));
}

SketchAction SketchEditor::KeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::AltModifier) return {};
  // Digits on the numeric keypad are left out; only the main row sets the bond order.
  if (key >= Qt::Key_0 && key <= Qt::Key_3 && !(modifiers & Qt::KeypadModifier)) {
    SetNewBondOrder(static_cast<int16_t>(key - Qt::Key_0));
    return {SketchAction::Redraw, 0, {}};
  }
  switch (key) {
    case Qt::Key_A: case Qt::Key_B: case Qt::Key_C: case Qt::Key_E: case Qt::Key_F:
    case Qt::Key_M: case Qt::Key_N: case Qt::Key_O: case Qt::Key_P: case Qt::Key_Q:
    case Qt::Key_S: case Qt::Key_X:
      // Qt's letter key codes equal the capital letters, so the symbol is a capital with or
      // without Shift.
      NextElement = QString(QChar(key));
      return {SketchAction::Redraw, 0, {}};
    // The tool is returned rather than run, because this method has no geometry; 1 to 4 are the
    // shift directions of ViewTool.
    case Qt::Key_Left: return {SketchAction::ViewTool, 1, {}};
    case Qt::Key_Right: return {SketchAction::ViewTool, 2, {}};
    case Qt::Key_Up: return {SketchAction::ViewTool, 3, {}};
    case Qt::Key_Down: return {SketchAction::ViewTool, 4, {}};
    case Qt::Key_Delete:
      return DeleteMergedPart() ? SketchAction{SketchAction::Redraw, 0, {}} : SketchAction{};
    case Qt::Key_V:
      if (modifiers & Qt::ControlModifier) return {SketchAction::Paste, 0, {}};
      break;
    case Qt::Key_Insert:
      if (modifiers & Qt::ShiftModifier) return {SketchAction::Paste, 0, {}};
      break;
    default:
      break;
  }
  return {};
}

bool SketchEditor::DeleteMergedPart() {
  if (!MergePending()) return false;
  // Cutting the counts is enough, as added atoms and bonds lie at the end of the arrays: with
  // FirstMergedAtom 11, atoms 1 to 10 remain.
  Sketch.AtomCount = static_cast<int16_t>(FirstMergedAtom - 1);
  Sketch.BondCount = static_cast<int16_t>(std::max(FirstMergedBond - 1, 0));
  FirstMergedAtom = 1;
  return true;
}

void SketchEditor::Erase() {
  Sketch.Clear();
  ChainActive = false;
  RubberShown = false;
  FirstMergedAtom = 0;
  FirstMergedBond = 0;
}

SketchAction SketchEditor::ViewTool(int index, const SketchGeometry& g) {
  EndChain();
  const SketchAction redraw{SketchAction::Redraw, 0, {}};
  // An empty sketch accepts no tool but 9 in delete mode, so that the user can still get back to
  // drawing.
  if (Sketch.AtomCount == 0 && !(index == 9 && SketchMode == ModeDelete)) return {};
  if (4 * g.bild1Height > g.innerHeight || 4 * g.bild1Height > g.innerWidth)
    return {SketchAction::Message, 0, MsgWindowTooSmall};
  QuerySketch& s = Sketch;
  switch (index) {
    case 0: {
      const Extent e = ExtentOf(s);
      // Half the difference of the sums is the distance between the centres. Atoms from 100 to 300
      // in a width of 600 give (400 - 600) / 2 = -100, and so move right by 100 to 200 to 400.
      const int dx = Round((e.minX + e.maxX - g.innerWidth) / 2.0);
      const int dy = Round((e.minY + e.maxY - g.steuerfeldTop) / 2.0);
      Shift(s, 1, 1, -dx, -dy);
      return redraw;
    }
    case 1: case 2: case 3: case 4: {
      static constexpr int offsets[5][2] = {{0, 0}, {-30, 0}, {30, 0}, {0, -30}, {0, 30}};
      // While an added drawing is pending the shift moves that part alone; centring, scaling and
      // turning act on the whole sketch.
      const bool merged = MergePending();
      Shift(s, merged ? FirstMergedAtom : 1, merged ? FirstMergedBond : 1, offsets[index][0],
            offsets[index][1]);
      return redraw;
    }
    case 5: case 6:
      Scale(s, index == 5 ? 0.8f : 1.0f / 0.8f);
      return redraw;
    case 7: case 8: {
      // atan(1) is 45 degrees, so a step is 15. Tool 7 turns anticlockwise on the screen, where y
      // grows downwards: a point 100 right of the centre goes to 97 right and 26 up.
      const double a = std::atan(1.0) / 3.0;
      Rotate(s, index == 7 ? a : -a, g);
      return redraw;
    }
    case 9:
      if (SketchMode == ModeDelete) {
        SketchMode = ModeDraw;
        Pointer = SketchPointer::Crosshair;
      } else {
        SketchMode = ModeDelete;
        Pointer = SketchPointer::Icon;
      }
      return redraw;
    default:
      return {};
  }
}

// --- Take-over ------------------------------------------------------------------------------

double MergeScale(const QuerySketch& s, const std::vector<TakenAtom>& atoms,
                  const std::vector<TakenBond>& bonds) {
  std::vector<std::pair<QPointF, QPointF>> old, added;
  for (int b = 1; b <= s.BondCount; ++b)
    old.emplace_back(QPointF(s.AtomX[s.BondAtom1[b]], s.AtomY[s.BondAtom1[b]]),
                     QPointF(s.AtomX[s.BondAtom2[b]], s.AtomY[s.BondAtom2[b]]));
  const int n = static_cast<int>(atoms.size());
  // Bond ends count from 1 and the vector from 0; bonds naming an unknown atom are skipped, as in
  // the take-over itself.
  for (const TakenBond& b : bonds)
    if (b.atom1 >= 1 && b.atom1 <= n && b.atom2 >= 1 && b.atom2 <= n)
      added.emplace_back(QPointF(atoms[b.atom1 - 1].x, atoms[b.atom1 - 1].y),
                         QPointF(atoms[b.atom2 - 1].x, atoms[b.atom2 - 1].y));
  const double lold = MeanBondLength(old), lnew = MeanBondLength(added);
  // Without a usable length on either side there is nothing to match, and the negated tests also
  // catch a NaN. Otherwise mean lengths of 40 and 20 give factor 2.
  if (!(lold > 0) || !(lnew > 0)) return 1.0;
  return lold / lnew;
}

bool TakeOverDrawing(SketchEditor& e, const std::vector<TakenAtom>& atoms,
                     const std::vector<TakenBond>& bonds, bool merge, double offsetX,
                     double offsetY, const SketchGeometry& g, QString* message) {
  QuerySketch& s = e.Sketch;
  const int n = static_cast<int>(atoms.size());
  const int m = static_cast<int>(bonds.size());
  const int baseAtoms = merge ? s.AtomCount : 0;
  const int baseBonds = merge ? s.BondCount : 0;
  // Tested before anything changes, so a refused drawing leaves the sketch and its merge marks as
  // they were.
  if (baseAtoms + n > TakeOverCapacity || baseBonds + m > TakeOverCapacity) {
    if (message) *message = MsgDrawingTooLarge;
    return false;
  }
  const double f = merge ? MergeScale(s, atoms, bonds) : 1.0;
  if (merge) {
    e.FirstMergedAtom = baseAtoms + 1;
    e.FirstMergedBond = baseBonds + 1;
  } else {
    e.FirstMergedAtom = 1;
  }
  // Without a merge both counts fall to 0 and the new atoms overwrite the old; with one they
  // continue behind them.
  s.AtomCount = static_cast<int16_t>(baseAtoms);
  s.BondCount = static_cast<int16_t>(baseBonds);
  for (const TakenAtom& a : atoms)
    s.AddAtom(Round(a.x * f + (merge ? offsetX : 0)), Round(a.y * f + (merge ? offsetY : 0)),
              a.symbol, a.attributes);
  for (const TakenBond& b : bonds) {
    // A bond that names no atom of the drawing is left out.
    if (b.atom1 < 1 || b.atom1 > n || b.atom2 < 1 || b.atom2 > n) continue;
    // The drawing's own numbers are moved past the existing atoms: with 10 atoms present, its atom
    // 1 is atom 11.
    s.AddBond(b.atom1 + baseAtoms, b.atom2 + baseAtoms, b.order);
  }
  // Sets all midpoints again, those of older bonds included. The integer division drops the half,
  // so ends at 13 and 14 give 13.
  for (int b = 1; b <= s.BondCount; ++b) {
    s.BondMidX[b] =
        static_cast<int16_t>((s.AtomX[s.BondAtom1[b]] + s.AtomX[s.BondAtom2[b]]) / 2);
    s.BondMidY[b] =
        static_cast<int16_t>((s.AtomY[s.BondAtom1[b]] + s.AtomY[s.BondAtom2[b]]) / 2);
  }
  // Centring also ends a running chain. Its message may say that the window is too small, but the
  // drawing has been taken over and the result stays true.
  const SketchAction centred = e.ViewTool(0, g);
  if (message) *message = centred.kind == SketchAction::Message ? centred.text : QString();
  return true;
}

// --- The atom and bond dialogs -----------------------------------------------------

SymbolTable CoreSymbolTable() {
  return [](int n) { return n >= 1 && n < 256 ? core::ElementSymbols[n] : QString(); };
}

// Tries the whole text as one symbol first, then as a comma list with an optional "not ". The
// result has the table's spelling and order, so repeated entries merge and unknown ones drop out;
// it is empty when nothing matches.
QString ListSymbol(const QString& text, const SymbolTable& table) {
  QString t = core::RightTrimmed(text);
  while (t.startsWith(QLatin1Char(' '))) t.remove(0, 1);
  t = t.toLower();
  for (int j = 1; j <= 136; ++j) {
    const QString symbol = table(j);
    if (!symbol.isEmpty() && t == symbol.toLower()) return symbol;
  }
  QString prefix;
  if (t.startsWith(QLatin1String("not "))) {
    prefix = QStringLiteral("not ");
    t = t.mid(4);
  }
  t.remove(QLatin1Char(' '));
  // The commas at both ends make each comparison cover a full entry, so "c" is not found inside
  // "cl".
  const QString list = QLatin1Char(',') + t + QLatin1Char(',');
  QStringList members;
  for (int j = 1; j <= 136; ++j) {
    const QString symbol = table(j);
    if (!symbol.isEmpty() && list.contains(QLatin1Char(',') + symbol.toLower() + QLatin1Char(',')))
      members << symbol;
  }
  return members.isEmpty() ? QString() : prefix + members.join(QLatin1Char(','));
}

// The index is the option number in the atom dialog, and the caption is also stored as the atom's
// symbol, so changing one changes the query text.
QString AtomOptionCaption(int index) {
  static const char* const captions[15] = {"List", "O", "N", "F", "Cl", "A", "Q", "X",
                                           "M", "S", "C", "M1", "M2", "Sn", "Si"};
  return index >= 0 && index <= 14 ? QString::fromLatin1(captions[index]) : QString();
}

// A symbol that is no option's caption goes into the list box as option 0; otherwise listText
// keeps what it held. The H option is the count plus 1, so no count is 0 and two hydrogens are 3.
// The returned H bits are meant for ReadAtomDialog as rememberedH.
int16_t FillAtomDialog(const QuerySketch& s, int atom, AtomDialogState& d) {
  d.element = 0;
  for (int i = 1; i <= 14; ++i)
    if (AtomOptionCaption(i) == s.AtomSymbol[atom]) d.element = i;
  if (d.element == 0) d.listText = s.AtomSymbol[atom];
  d.hOption = HCountOf(s.AtomAttributes[atom]) + 1;
  return static_cast<int16_t>(s.AtomAttributes[atom] & HCountMask);
}

AtomDialogOutcome ReadAtomDialog(QuerySketch& s, int atom, const AtomDialogState& d,
                                 int16_t rememberedH, DialogButton button,
                                 const SymbolTable& table) {
  AtomDialogOutcome out;
  if (button == DialogButton::Cancel || atom < 1 || atom > s.AtomCount) return out;
  if (button == DialogButton::Erase) {
    s.DeleteAtom(atom);
    out.redraw = true;
    return out;
  }
  const QString symbol = d.element == 0 ? ListSymbol(d.listText, table) : AtomOptionCaption(d.element);
  // An unusable list stops here, before either the symbol or the H bits are touched.
  if (symbol.isEmpty()) {
    out.message = MsgNoElementInList;
    return out;
  }
  const int16_t h = HCountBit(d.hOption - 1);
  // Only the H bits are exchanged; the other attributes of the atom stay.
  s.AtomAttributes[atom] = static_cast<int16_t>((s.AtomAttributes[atom] & ~HCountMask) | h);
  if (symbol != s.AtomSymbol[atom] || h != rememberedH) {
    s.AtomSymbol[atom] = symbol;
    out.redraw = true;
  }
  return out;
}

// An order without an option gives -1, which leaves the dialog with nothing checked; if it is then
// closed by OK, ReadBondDialog rejects the -1 and the order stays.
int BondDialogOption(const QuerySketch& s, int bond) {
  const int order = s.BondOrder[bond];
  return order >= BondAny && order <= BondTriple ? order : -1;
}

bool ReadBondDialog(QuerySketch& s, int bond, int option, DialogButton button) {
  if (button == DialogButton::Cancel || bond < 1 || bond > s.BondCount) return false;
  if (button == DialogButton::Erase) {
    s.DeleteBond(bond);
    return true;
  }
  if (option < BondAny || option > BondTriple || option == s.BondOrder[bond]) return false;
  s.BondOrder[bond] = static_cast<int16_t>(option);
  return true;
}

QPoint DialogPosition(QPoint global, QSize dialog, QRect screen) {
  // Opens a little right of and below the point, then is pulled back at the right and bottom
  // edges: on a screen 1000 wide, a dialog 150 wide asked for at 900 would reach 1070, so it
  // starts at 850.
  int left = global.x() + 20, top = global.y() + 40;
  if (left + dialog.width() > screen.x() + screen.width())
    left = screen.x() + screen.width() - dialog.width();
  if (top + dialog.height() > screen.y() + screen.height())
    top = screen.y() + screen.height() - dialog.height();
  return QPoint(left, top);
}

// --- The query text ---------------------------------------------------------------------

QString AtomQueryLines(const QuerySketch& s, int atom) {
  const QString& crlf = core::CrLf;
  QString text = QStringLiteral("OBJECT atom") + crlf + QStringLiteral("NO ") +
                 QString::number(atom) + crlf + QStringLiteral("SY ") + s.AtomSymbol[atom] +
                 crlf;
  // The HCO line appears only when a count is asked for; a count of 0 is written, as it differs
  // from none.
  const int h = HCountOf(s.AtomAttributes[atom]);
  if (h >= 0) text += QStringLiteral("HCO ") + QString::number(h) + crlf;
  return text;
}

QStringList QueryTextCalls(const QuerySketch& s) {
  QStringList calls;
  QString text;
  for (int i = 1; i <= s.AtomCount; ++i) {
    // The text is never reset, so entry k holds atoms 1 to k and the last entry holds them all. An
    // empty sketch gives an empty list.
    text += AtomQueryLines(s, i);
    calls << text;
  }
  return calls;
}

int16_t SearchFlagsOf(bool exact, bool chainIsChain) {
  // Two independent bits: exact alone is 1, chainIsChain alone is 2, both together are 3.
  return static_cast<int16_t>((exact ? 1 : 0) + (chainIsChain ? 2 : 0));
}

}  // namespace search
