// The query sketcher's own model of a query structure and the editing rules
// that act on it, without a widget: the parallel atom and bond arrays with
// their scratch entry 0, the hit test, deletion, the mouse and key handling
// of the drawing area, the view tools, the taking over of an engine drawing,
// the symbol lists of the atom dialog and the query text handed to the
// engine.  The window (s_draw.h) draws the model and turns what these
// functions ask for into dialogs and messages.
#pragma once

#include <QLine>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace search {

inline constexpr int SketchCapacity = 500;      // atoms and bonds drawn by hand
inline constexpr int TakeOverCapacity = 498;    // atoms and bonds after a take-over
inline constexpr int CoordinateLimit = 15000;   // no tool step goes beyond it
inline constexpr int HitBox = 9;

enum QueryAtomAttribute : int16_t {
  QueryH0 = 8, QueryH1 = 16, QueryH2 = 32, QueryH3 = 64, HCountMask = 120,
};
enum QueryBondOrder : int16_t { BondAny = 0, BondSingle = 1, BondDouble = 2, BondTriple = 3 };
enum SketchModeValue : int16_t { ModeDraw = 1, ModeDelete = 3 };
enum class SketchPointer { Crosshair, Icon, Size };

// "?", "-", "=", "≡" for the orders 0 to 3.
QString BondOrderCaption(int order);

extern const QString MsgNoElementToModify;   // "no element to modify"
extern const QString MsgWindowTooSmall;      // "window is too small"
extern const QString MsgDrawingTooLarge;     // "Drawing is too large"
extern const QString MsgNoElementInList;     // "No element in the list"

// The H condition of attribute bits: 0 to 3, or -1 for any number.
int HCountOf(int16_t attributes);
int16_t HCountBit(int hCount);   // 0 for -1

struct QuerySketch {
  static constexpr int Size = SketchCapacity + 1;
  std::array<int16_t, Size> AtomX{}, AtomY{}, AtomAttributes{}, AtomLabelWidth{};
  std::array<QString, Size> AtomSymbol;
  std::array<int16_t, Size> BondAtom1{}, BondAtom2{}, BondOrder{}, BondMidX{}, BondMidY{};
  int16_t AtomCount = 0;
  int16_t BondCount = 0;

  // New atom or bond at the end; 0 when the sketch already holds 500.
  int AddAtom(int x, int y, const QString& symbol, int16_t attributes = 0);
  int AddBond(int atom1, int atom2, int16_t order);
  // The bond between the two atoms in either direction, 0 when none.
  int FindBond(int atom1, int atom2) const;
  // The midpoint of the bond: the rounded means of its atoms' coordinates.
  void SetBondMidpoint(int bond);
  void DeleteBond(int bond);
  void DeleteAtom(int atom);
  void Clear() { AtomCount = BondCount = 0; }
};

// The hit test at (x, y): an atom number, minus a bond number, or 0.
// Atoms first, in number order, then bonds; a later hit wins only when
// strictly nearer, starting below `bound`.
int HitTest(const QuerySketch& s, int x, int y, bool withBonds, int bound = 1000);

// The label of an atom: its symbol and "(H0)" to "(H3)".
QString AtomLabel(const QuerySketch& s, int atom);
// "atoms 3 bonds 2".
QString CountLine(const QuerySketch& s);

// The lines a bond is drawn with (the axis is left out for a double bond).
std::vector<QLine> BondLines(const QuerySketch& s, int bond);

// The place of the drawing area's parts, in its pixels.
struct SketchGeometry {
  int innerWidth = 553, innerHeight = 410;
  int bild1Height = 17, bild2Top = 348, steuerfeldTop = 365;
};

// What the window must do after an event.
struct SketchAction {
  enum Kind { None, Redraw, AtomDialog, BondDialog, Message, ViewTool, Paste } kind = None;
  int item = 0;        // the atom, bond or tool
  QString text;        // the message
};

// The sketcher's state besides the model, and its event rules.
class SketchEditor {
 public:
  QuerySketch Sketch;
  int16_t SketchMode = ModeDraw;
  bool ChainActive = false;
  int ChainAnchor = 0;
  int HoverItem = 0;
  bool RubberShown = false;
  int16_t NewBondOrder = BondSingle;
  QString NextElement = QStringLiteral("C");
  int MovingAtom = 0, PressX = 0, PressY = 0;
  SketchPointer Pointer = SketchPointer::Crosshair;
  int FirstMergedAtom = 1, FirstMergedBond = 0;

  bool MergePending() const { return FirstMergedAtom > 1; }
  // True when bond b belongs to the pending merged part (drawn magenta).
  bool IsMergedBond(int bond) const;

  // The mouse over the drawing area; returns the point it snapped to.
  QPoint MouseMove(int x, int y);
  SketchAction MousePress(Qt::MouseButton button, int x, int y);
  SketchAction MouseRelease(Qt::MouseButton button, int x, int y);
  SketchAction KeyDown(int key, Qt::KeyboardModifiers modifiers);
  // A click on the order label: 1, 2, 3, 0, 1 ...
  void StepNewBondOrder();
  void SetNewBondOrder(int16_t order);
  // Takes the rubber line off (the chain stays).
  void RemoveRubberLine() { RubberShown = false; }
  void EndChain() { RubberShown = false; ChainActive = false; }

  // Tools 0 to 9 (view tools and the delete-mode switch); a message when
  // the window is too small.
  SketchAction ViewTool(int index, const SketchGeometry& g);

  // Erase's Yes: an empty sketch, no chain, no merged part.
  void Erase();
  // The Delete key: the merged part taken out again.
  bool DeleteMergedPart();
};

// --- Taking over an engine drawing --------------------------------------------

struct TakenAtom {
  int x = 0, y = 0;
  QString symbol;
  int16_t attributes = 0;
};
struct TakenBond {
  int atom1 = 0, atom2 = 0;
  int16_t order = 1;
};

// Replaces the sketch (merge false) or appends the drawing as the pending
// merged part, scaled to the sketch's mean bond length and shifted by the
// offset.  False, with the sketch unchanged, when the result would hold more
// than 498 atoms or bonds.  Midpoints become the truncated halves of the
// sums; the centre tool runs afterwards (its message, if any, in `message`).
bool TakeOverDrawing(SketchEditor& e, const std::vector<TakenAtom>& atoms,
                     const std::vector<TakenBond>& bonds, bool merge, double offsetX,
                     double offsetY, const SketchGeometry& g, QString* message = nullptr);
// The scale of a merged part: Lold / Lnew, 1 when either has no length.
double MergeScale(const QuerySketch& s, const std::vector<TakenAtom>& atoms,
                  const std::vector<TakenBond>& bonds);

// --- The atom dialog's symbol rules -----------------------------------------

// The element table (ElementSymbols 1 to 136) the rules read.
using SymbolTable = std::function<QString(int number)>;
SymbolTable CoreSymbolTable();

// The symbol made from a list text: one element in the table's spelling,
// or the elements of the list ("not " kept), ordered by number, each once.
// Empty when the text names no element.
QString ListSymbol(const QString& text, const SymbolTable& table);

// The fourteen named options of the atom dialog, by option index 1 to 14.
QString AtomOptionCaption(int index);

struct AtomDialogState {
  int element = 0;       // 0 "List", else 1 to 14
  QString listText;      // EleText, kept between uses
  int hOption = 0;       // 0 any H, 1 no H, 2 to 4 one to three H
};
// Fills the dialog for atom a; returns the remembered H bits.
int16_t FillAtomDialog(const QuerySketch& s, int atom, AtomDialogState& d);
enum class DialogButton { Cancel, OK, Erase };
struct AtomDialogOutcome {
  bool redraw = false;
  QString message;   // a refused list
};
AtomDialogOutcome ReadAtomDialog(QuerySketch& s, int atom, const AtomDialogState& d,
                                 int16_t rememberedH, DialogButton button,
                                 const SymbolTable& table);
// The bond dialog: the option shown (-1 none for an order outside 0 to 3)
// and the result of a close; true when the sketch must be redrawn.
int BondDialogOption(const QuerySketch& s, int bond);
bool ReadBondDialog(QuerySketch& s, int bond, int option, DialogButton button);

// Where a dialog opens for a release at `global` (screen pixels): 20 to
// the right, 40 below, kept inside the screen.
QPoint DialogPosition(QPoint global, QSize dialog, QRect screen);

// --- The query text -----------------------------------------------------------

// The lines of atom i (CR LF ended).
QString AtomQueryLines(const QuerySketch& s, int atom);
// The texts of the PUTSTRUCTUREOBJECT calls, one per atom, each holding the
// lines of atoms 1 to k.
QStringList QueryTextCalls(const QuerySketch& s);
// ConnSearchFlag bits of the two check boxes.
int16_t SearchFlagsOf(bool exact, bool chainIsChain);

}  // namespace search
