// What the structure editor decides without its widgets: the mirror of the
// engine's drawing, the object under the mouse and the proposed bond ends,
// the command texts of the mouse modes, the bond-type cycle, the selection
// rules, the attribute-text edits of the object panels, the function lists,
// the bond palette's cells and the reading of the engine's answers.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

namespace editors {

enum EditorMode : int16_t { ModeDraw = 0, ModeEdit = 1, ModeSelect = 2, ModeDelete = 3 };
enum ObjectType : int16_t { ObjNone = 0, ObjAtom = 1, ObjBond = 2, ObjBondEnd = 10 };
enum PanelKind : int16_t { PanelMolecule = 0, PanelAtom = 1, PanelBond = 2 };

// Shift bits of the mouse handlers.
inline constexpr int ShiftKey = 1;
inline constexpr int CtrlKey = 2;
inline constexpr int AltKey = 4;

// The editor's copy of the drawing as last drawn: arrays run from 0 to
// their count, element 0 unused.  AtomSelected: 0 not selected, -1
// selected, 2 moved by a drag step.
struct StructureMirror {
  int AtomCount = 0;
  int BondCount = 0;
  std::vector<int> AtomX{0}, AtomY{0}, AtomElement{0};
  std::vector<int> BondAtom1{0}, BondAtom2{0}, BondOrder{0}, BondMidX{0}, BondMidY{0};
  std::vector<int> AtomSelected{0};
  QString MoleculeText;
  std::vector<QString> AtomText{QString()}, BondText{QString()};

  // New counts: every array sized count + 1, AtomSelected keeping its
  // entries.
  void Resize(int atoms, int bonds);
  // Sets the bond midpoints from the atom positions: x rounded to the
  // nearest pixel, y with the remainder dropped.
  void ComputeMidpoints();
  int SelectedCount() const;
};

// The object under the mouse and where a new atom would go.
struct Hover {
  int type = ObjNone;
  int no = 0;
  int x = 0, y = 0;
};

// The five proposed ends of a new bond from the atom at (a, b) towards the
// cursor's quarter: 0, 30, 45, 60 and 90 degrees, bondLength pixels away.
std::array<QPoint, 5> ProposedBondEnds(int a, int b, int x, int y, int bondLength);

// The object under the cursor: atoms, then bonds (not in Draw mode), then
// the proposed ends (Draw mode with an atom current); the nearest within 9
// pixels, or 1 pixel with Shift alone; ties keep the earlier candidate.
Hover FindHover(const StructureMirror& m, int mode, int currentType, int currentNo, int x, int y,
                int shift, int bondLength);

// Command texts.
QString ObjectHeader(int type);   // "object molecule", "object atom", "object bond"
QString NewAtomCommand(int number, int x, int y);
QString NewBondCommand(int atom1, int atom2);
QString RaiseBondCommand(int bond, int type);
QString SetCurrentBondCommand(int bond, int type);
QString DeleteObjectCommand(int type, int number);
QString DeleteMoleculeCommand(bool selectedOnly);
// The header of an attribute block: header, CRLF, "NO" number, CRLF.
QString BlockHeader(const QString& header, int number);

// A left press in Draw mode: the command to send (empty for none) and the
// atom to make current afterwards (0: leave the current object).
struct DrawPress {
  QString command;
  int selectAtom = 0;
};
DrawPress DrawModeLeftPress(const StructureMirror& m, int currentType, int currentNo,
                            const Hover& hover);

// The bond-type memory of the Edit-mode cycle.
struct BondCycleMemory {
  int bond = 0, atom1 = 0, atom2 = 0;
};
// The next type of the current bond in Edit mode (0: no change), keeping
// the memory that turns 6 into 7 and 8 into 9 when the ends were reversed.
int NextBondType(const StructureMirror& m, int bond, bool ctrl, BondCycleMemory& memory);

// Select mode: a click on an atom flips it; on a bond both ends flip when
// they agree, else both become selected.
void ToggleAtomSelection(StructureMirror& m, int atom);
void ToggleBondSelection(StructureMirror& m, int bond);
// The selection rectangle (left, top, width, height): atoms inside become
// selected, the others are cleared unless keepOthers.
void ApplySelectionRectangle(StructureMirror& m, int left, int top, int width, int height,
                             bool keepOthers);
// The selection array of a manipulation: the non-zero AtomSelected entries,
// or every atom as 2 when none is selected and allWhenNone; the centre is
// the mean of the affected atoms, or fallback.
struct Manipulation {
  std::vector<int16_t> selection;
  QPoint centre;
};
Manipulation ManipulationSelection(const StructureMirror& m, bool allWhenNone, QPoint fallback);

// The engine's answer to a command.
struct EngineAnswer {
  enum Kind { Empty, Registered, Report } kind = Empty;
  int32_t compound = 0;        // Registered
  QString report;              // Report: the text before a Chr(4)
  bool preset = false;         // a Chr(4) was present
  QString presetText;          // the text after the first Chr(4)
};
EngineAnswer ReadAnswer(const QString& answer);
// The leading number of a text as the general number parser reads it
// (blanks skipped, a sign, digits; 0 for none).
int32_t LeadingNumber(const QString& text);

// Attribute texts (lines of "KEY value").
QStringList AttributeLines(const QString& text);
// The lines trimmed, empty lines dropped, each followed by CRLF.
QString CleanAttributeText(const QString& text);
// The text with the first line of key (ignoring case) set to key's own
// spelling, a blank and value, or with that line appended.
QString WithAttributeLine(const QString& text, const QString& key, const QString& value);
// A key picked from the key list: the new text and the cursor position.
struct KeyPick {
  QString text;
  int cursor = 0;
};
// The key of a key-list entry: up to and including its first blank.
QString EntryKey(const QString& entry);
// "ST " and "CL " with a chosen value: the line becomes the first line and
// an older line of the key goes (CL ignoring case).
KeyPick PickChoiceKey(const QString& text, const QString& key, const QString& choice);
// Any other key: appended when the text has no line of it, else the cursor
// stands behind the key of its first line.
KeyPick PickPlainKey(const QString& text, const QString& key);

// The key lists of the three panels.
const QStringList& KeyList(int panel);
// The choices of ST (molecule or other panel) and CL.
QStringList StereoChoices(int panel);
QStringList ColourChoices();

// Function lists.  level: the main database's access level (0 closed).
QStringList MoleculeFunctions(int atomCount, int level, int32_t editorCompoundId);
QStringList AtomFunctions(bool mainOpen, const QString& atomText);
QStringList BondFunctions();

// The bond palette: 3 rows of 4 cells of w by h pixels.
int PaletteCellAt(int x, int y, int w, int h);   // 1..12, 0 outside
QPoint PaletteFramePosition(int type, int w, int h);

// The count label: "atoms 6 bonds 6" in the signed-number form.
QString CountLabel(int atoms, int bonds);

}  // namespace editors
