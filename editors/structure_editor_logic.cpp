/*
 * Turns mouse positions, menu state and texts into plain results: command texts, the object under
 * the cursor, selections, function lists and edited attribute texts. StructureMirror is the common
 * input: Resize sizes its arrays before they are filled, and ComputeMidpoints has to follow once
 * atoms and bond ends are in, because FindHover finds bonds by their midpoints. The Hover it
 * returns goes on to DrawModeLeftPress, which builds a command from it. Commands are only returned
 * as text and do not alter the mirror; the selection functions do change it. Atom and bond numbers
 * start at 1 throughout.
 */
#include "editors/structure_editor_logic.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/shared_state.h"
#include "core/text_helpers.h"

namespace editors {

using core::CrLf;
using core::SignedNumber;

// Negative counts become 0, and the extra element lets atom and bond numbers serve directly as
// indexes. The other arrays are wiped, but the selection is resized so that it outlives a refill;
// it is kept by atom number, and added atoms start unselected.
void StructureMirror::Resize(int atoms, int bonds) {
  AtomCount = std::max(0, atoms);
  BondCount = std::max(0, bonds);
  const size_t na = static_cast<size_t>(AtomCount) + 1, nb = static_cast<size_t>(BondCount) + 1;
  for (auto* v : {&AtomX, &AtomY, &AtomElement}) v->assign(na, 0);
  AtomSelected.resize(na, 0);
  AtomText.assign(na, QString());
  for (auto* v : {&BondAtom1, &BondAtom2, &BondOrder, &BondMidX, &BondMidY}) v->assign(nb, 0);
  BondText.assign(nb, QString());
}

void StructureMirror::ComputeMidpoints() {
  for (int i = 1; i <= BondCount; ++i) {
    const int a = BondAtom1[i], b = BondAtom2[i];
    // A bond with an end outside the atom range keeps the midpoint it had, which is 0, 0 after
    // Resize.
    if (a < 1 || a > AtomCount || b < 1 || b > AtomCount) continue;
    // The two axes differ: ends at 3 and 4 give 4 for x but 3 for y.
    BondMidX[i] = static_cast<int>(std::lround((AtomX[a] + AtomX[b]) / 2.0));
    BondMidY[i] = (AtomY[a] + AtomY[b]) / 2;
  }
}

int StructureMirror::SelectedCount() const {
  int n = 0;
  // Any non-zero mark counts, so atoms marked 2 are included with those marked -1.
  for (int i = 1; i <= AtomCount; ++i) n += AtomSelected[i] != 0;
  return n;
}

std::array<QPoint, 5> ProposedBondEnds(int a, int b, int x, int y, int bondLength) {
  // The signs pick the quarter; y grows downwards, so v = 1 means below the atom. A cursor exactly
  // on the atom counts as right and below.
  const double u = x >= a ? 1 : -1, v = y >= b ? 1 : -1, L = bondLength;
  const double r3 = std::sqrt(3.0), r2 = std::sqrt(2.0);
  auto at = [&](double px, double py) {
    return QPoint(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)));
  };
  // With the atom at (100, 100), the cursor to the lower right and length 30, the ends are (130,
  // 100), (126, 115), (121, 121), (115, 126) and (100, 130). The order matters, since FindHover
  // reports the place in this array plus 1 as the object number.
  return {at(a + u * L, b), at(a + r3 * u * L / 2, b + v * L / 2),
          at(a + r2 * u * L / 2, b + r2 * v * L / 2), at(a + u * L / 2, b + r3 * v * L / 2),
          at(a, b + v * L)};
}

Hover FindHover(const StructureMirror& m, int mode, int currentType, int currentNo, int x, int y,
                int shift, int bondLength) {
  Hover h;
  h.x = x;
  h.y = y;
  const int t = shift == ShiftKey ? 1 : 9;
  // The limit shrinks to the distance of each hit, so one pass over all kinds of candidates finds
  // the nearest. The comparison is strict: a candidate at exactly 9 pixels (81) is out, and with
  // Shift alone only the very pixel counts.
  long best = static_cast<long>(t) * t;
  // The bounding test comes before the squared distance.
  auto test = [&](int px, int py) -> long {
    const int dx = x - px, dy = y - py;
    // Points outside the square cannot be inside the circle, so this changes no result; it keeps
    // the squares below small.
    if (std::abs(dx) > t || std::abs(dy) > t) return -1;
    const long d = static_cast<long>(dx) * dx + static_cast<long>(dy) * dy;
    return d < best ? d : -1;
  };
  for (int i = 1; i <= m.AtomCount; ++i) {
    const long d = test(m.AtomX[i], m.AtomY[i]);
    if (d < 0) continue;
    // The atom's own position replaces the cursor's.
    h = {ObjAtom, i, m.AtomX[i], m.AtomY[i]};
    best = d;
  }
  if (mode != ModeDraw) {
    for (int i = 1; i <= m.BondCount; ++i) {
      const long d = test(m.BondMidX[i], m.BondMidY[i]);
      if (d < 0) continue;
      // Only type and number are set: x and y stay at the cursor, or at an atom that matched
      // earlier, not at the bond's midpoint.
      h.type = ObjBond;
      h.no = i;
      best = d;
    }
  } else if (currentType == ObjAtom && currentNo > 0 && currentNo <= m.AtomCount) {
    const auto ends = ProposedBondEnds(m.AtomX[currentNo], m.AtomY[currentNo], x, y, bondLength);
    for (int k = 0; k < 5; ++k) {
      const long d = test(ends[k].x(), ends[k].y());
      if (d < 0) continue;
      // Taking the end's coordinates makes a new atom land at the proposed place instead of under
      // the cursor.
      h = {ObjBondEnd, k + 1, ends[k].x(), ends[k].y()};
      best = d;
    }
  }
  return h;
}

QString ObjectHeader(int type) {
  switch (type) {
    case ObjAtom: return QStringLiteral("object atom");
    case ObjBond: return QStringLiteral("object bond");
    default: return QStringLiteral("object molecule");
  }
}

// SignedNumber supplies the blank before a positive number, so atom 7 gives "NO 7".
QString BlockHeader(const QString& header, int number) {
  return header + CrLf + QStringLiteral("NO") + SignedNumber(number) + CrLf;
}

QString NewAtomCommand(int number, int x, int y) {
  // Pixels become hundredths and y changes sign, as screen y grows downwards: pixel (250, 130)
  // gives X 2.5 and Y -1.3. The closing CRLF lets another command follow directly.
  return BlockHeader(ObjectHeader(ObjAtom), number) + QStringLiteral("SY C") + CrLf +
         QStringLiteral("X ") + SignedNumber(static_cast<float>(x) / 100.0f) + CrLf +
         QStringLiteral("Y ") + SignedNumber(static_cast<float>(-y) / 100.0f) + CrLf;
}

QString NewBondCommand(int atom1, int atom2) {
  // Has no closing CRLF, so it has to be the last block of a joined command.
  return QStringLiteral("object bond") + CrLf + QStringLiteral("NO -1") + CrLf +
         QStringLiteral("BA") + SignedNumber(atom1) + CrLf + QStringLiteral("BB") +
         SignedNumber(atom2) + CrLf + QStringLiteral("BO 1");
}

QString RaiseBondCommand(int bond, int type) {
  return BlockHeader(ObjectHeader(ObjBond), bond) + QStringLiteral("BO") + SignedNumber(type);
}

QString SetCurrentBondCommand(int bond, int type) {
  return QStringLiteral("Object bond") + CrLf + QStringLiteral("NO ") + SignedNumber(bond) + CrLf +
         QStringLiteral("BO") + SignedNumber(type);
}

QString DeleteObjectCommand(int type, int number) {
  return BlockHeader(ObjectHeader(type), number) + QStringLiteral("delete");
}

QString DeleteMoleculeCommand(bool selectedOnly) {
  return QStringLiteral("Object Molecule") + CrLf +
         (selectedOnly ? QStringLiteral("Delete selected") : QStringLiteral("Delete"));
}

DrawPress DrawModeLeftPress(const StructureMirror& m, int currentType, int currentNo,
                            const Hover& hover) {
  DrawPress p;
  // A press on the object that is already current does nothing. ObjNone is exempt: with nothing
  // current and nothing under the mouse both sides are equal, yet the press must still place an
  // atom.
  if (hover.type == currentType && hover.no == currentNo && currentType != ObjNone) return p;
  const bool atomCurrent = currentType == ObjAtom && currentNo >= 1 && currentNo <= m.AtomCount;
  const bool onAtom = hover.type == ObjAtom && hover.no >= 1 && hover.no <= m.AtomCount;
  // The number the next atom is expected to take, one past the mirror's count; the mirror
  // therefore has to match the engine's drawing.
  const int n = m.AtomCount + 1;
  if (atomCurrent && !onAtom) {
    // The atom's block comes first because the bond's block refers to it by number n. The position
    // is the proposed end if the mouse was on one, else the cursor.
    p.command = NewAtomCommand(n, hover.x, hover.y) + NewBondCommand(currentNo, n);
    p.selectAtom = n;
  } else if (atomCurrent) {
    const int h = hover.no;
    int bond = 0;
    // The ends may be stored in either order, so both are compared.
    for (int i = 1; i <= m.BondCount && bond == 0; ++i)
      if ((m.BondAtom1[i] == currentNo && m.BondAtom2[i] == h) ||
          (m.BondAtom1[i] == h && m.BondAtom2[i] == currentNo))
        bond = i;
    // Atoms without a bond get one of order 1; an existing bond goes up one step, 3 becoming 4.
    // Types above 3 send no command, but the pressed atom still becomes current.
    if (bond == 0)
      p.command = NewBondCommand(currentNo, h);
    else if (m.BondOrder[bond] <= 3)
      p.command = RaiseBondCommand(bond, m.BondOrder[bond] + 1);
    p.selectAtom = h;
  } else if (!onAtom) {
    p.command = NewAtomCommand(n, hover.x, hover.y);
    p.selectAtom = n;
  } else {
    p.selectAtom = hover.no;
  }
  return p;
}

// Plain presses run 1, 2, 3, 10 and back to 1. Ctrl leads from 1 to 5 and from any of 5 to 9 back
// to 1; without Ctrl those five go round among themselves. Type 4 and others not listed give 0.
int NextBondType(const StructureMirror& m, int bond, bool ctrl, BondCycleMemory& memory) {
  if (bond < 1 || bond > m.BondCount) return 0;
  const int t = m.BondOrder[bond];
  int next = 0;
  if (t == 1) {
    next = ctrl ? 5 : 2;
  } else if (t == 2) {
    next = 3;
  } else if (t == 3) {
    next = 10;
  } else if (t == 10) {
    next = 1;
  } else if (t >= 5 && t <= 9) {
    if (ctrl) {
      next = 1;
    } else {
      next = t == 9 ? 5 : t + 1;
      // Compares the ends with those stored at an earlier press. Example: a bond of type 9 with
      // ends 3 and 4 returns 5 and is remembered; if it comes back as type 5 with ends 4 and 3,
      // the step to 6 becomes 7.
      if (memory.bond == bond && m.BondAtom1[bond] == memory.atom2 &&
          m.BondAtom2[bond] == memory.atom1) {
        if (next == 6) next = 7;
        else if (next == 8) next = 9;
        // 0 matches no bond, so the swap is used up once and the next press stores the ends
        // afresh.
        memory.bond = 0;
      } else {
        memory = {bond, m.BondAtom1[bond], m.BondAtom2[bond]};
      }
    }
  }
  // Covers the plain orders and also 0, so a press that changes nothing forgets the stored ends
  // too.
  if (next < 5) memory.bond = 0;
  return next;
}

void ToggleAtomSelection(StructureMirror& m, int atom) {
  if (atom < 1 || atom > m.AtomCount) return;
  m.AtomSelected[atom] = m.AtomSelected[atom] == 0 ? -1 : 0;
}

void ToggleBondSelection(StructureMirror& m, int bond) {
  if (bond < 1 || bond > m.BondCount) return;
  const int a = m.BondAtom1[bond], b = m.BondAtom2[bond];
  if (a < 1 || a > m.AtomCount || b < 1 || b > m.AtomCount) return;
  // The marks themselves are compared, so -1 and 2 count as different and both ends become -1.
  if (m.AtomSelected[a] == m.AtomSelected[b]) {
    ToggleAtomSelection(m, a);
    ToggleAtomSelection(m, b);
  } else {
    m.AtomSelected[a] = m.AtomSelected[b] = -1;
  }
}

void ApplySelectionRectangle(StructureMirror& m, int left, int top, int width, int height,
                             bool keepOthers) {
  // The last pixel inside: left 10 and width 5 cover 10 to 14. A width or height of 0 holds no
  // atom.
  const int right = left + width - 1, bottom = top + height - 1;
  for (int i = 1; i <= m.AtomCount; ++i) {
    const bool inside =
        m.AtomX[i] >= left && m.AtomX[i] <= right && m.AtomY[i] >= top && m.AtomY[i] <= bottom;
    if (inside) m.AtomSelected[i] = -1;
    else if (!keepOthers) m.AtomSelected[i] = 0;
  }
}

// Copies the marks rather than changing the mirror. With nothing selected and allWhenNone false,
// the selection is all zeros.
Manipulation ManipulationSelection(const StructureMirror& m, bool allWhenNone, QPoint fallback) {
  Manipulation r;
  r.selection.assign(static_cast<size_t>(m.AtomCount) + 1, 0);
  long sx = 0, sy = 0;
  int n = 0;
  for (int j = 1; j <= m.AtomCount; ++j) {
    if (m.AtomSelected[j] == 0) continue;
    r.selection[j] = static_cast<int16_t>(m.AtomSelected[j]);
    sx += m.AtomX[j];
    sy += m.AtomY[j];
    ++n;
  }
  if (n > 0) {
    r.centre = QPoint(static_cast<int>(std::lround(static_cast<double>(sx) / n)),
                      static_cast<int>(std::lround(static_cast<double>(sy) / n)));
  } else {
    if (allWhenNone)
      for (int j = 1; j <= m.AtomCount; ++j) r.selection[j] = 2;
    // Used whenever nothing is selected, even if every atom has just been marked 2; the mean is
    // taken of selected atoms only.
    r.centre = fallback;
  }
  return r;
}

int32_t LeadingNumber(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
    negative = text[i++] == QLatin1Char('-');
  int64_t v = 0;
  // isDigit also accepts digits of other scripts; the limit of 128 leaves 0 to 9, for which the
  // subtraction below holds. Reading stops at the first other character, so "12ab" gives 12.
  for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
    v = v * 10 + (text[i].unicode() - '0');
    // Checked after each digit, so v cannot outgrow 64 bits however long the text is, and the cast
    // at the end fits.
    if (v > core::MaxLong) return 0;   // no compound has such a number
  }
  return static_cast<int32_t>(negative ? -v : v);
}

EngineAnswer ReadAnswer(const QString& answer) {
  EngineAnswer a;
  if (answer.isEmpty()) return a;
  // A leading Chr(5) marks a registration; only the number on its first line is kept. This test
  // comes first, so a Chr(4) in such an answer is not looked at.
  if (answer[0] == QChar(5)) {
    a.kind = EngineAnswer::Registered;
    QString rest = answer.mid(1);
    const qsizetype lineEnd = rest.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0) rest.truncate(lineEnd);
    a.compound = LeadingNumber(rest);
    return a;
  }
  a.kind = EngineAnswer::Report;
  const qsizetype split = answer.indexOf(QChar(4));
  if (split >= 0) {
    // Set even when nothing follows the Chr(4), so an empty preset can be told from none. Any
    // later Chr(4) stays in presetText.
    a.preset = true;
    a.presetText = answer.mid(split + 1);
    a.report = answer.left(split);
  } else {
    a.report = answer;
  }
  return a;
}

QStringList AttributeLines(const QString& text) {
  // CRLF stands first so that it counts as one break, not two. A text ending in a break yields a
  // last empty line, and an empty text yields one empty line.
  static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
  return text.split(breaks);
}

QString CleanAttributeText(const QString& text) {
  QString out;
  for (const QString& line : AttributeLines(text)) {
    const QString t = line.trimmed();
    if (!t.isEmpty()) out += t + CrLf;
  }
  return out;
}

namespace {
QString LineKey(const QString& line) {
  const qsizetype blank = line.indexOf(QLatin1Char(' '));
  return blank < 0 ? line : line.left(blank);
}
}  // namespace

QString WithAttributeLine(const QString& text, const QString& key, const QString& value) {
  // Splitting an empty text would give one empty line, which would then stand above the appended
  // one.
  QStringList lines = text.isEmpty() ? QStringList() : AttributeLines(text);
  for (QString& line : lines) {
    const QString own = LineKey(line);
    if (own.compare(key, Qt::CaseInsensitive) == 0) {
      // Later lines with the same key stay as they are. Joining turns every kind of break into
      // CRLF.
      line = own + QLatin1Char(' ') + value;
      return lines.join(CrLf);
    }
  }
  QString out;
  for (const QString& line : lines) out += line + CrLf;
  return out + key + QLatin1Char(' ') + value + CrLf;
}

// "V1  value No 1" gives "V1 ". The closing blank is added when missing, so a search for the key
// does not stop at a longer one that begins alike.
QString EntryKey(const QString& entry) {
  const qsizetype blank = entry.indexOf(QLatin1Char(' '));
  return blank < 0 ? entry + QLatin1Char(' ') : entry.left(blank + 1);
}

KeyPick PickChoiceKey(const QString& text, const QString& key, const QString& choice) {
  const QString line = key + choice;
  // The CRLF in front lets one search find the key at the start of any line, the first included,
  // but not inside a value.
  const QString u = CrLf + text;
  const Qt::CaseSensitivity cs =
      key.compare(QLatin1String("CL "), Qt::CaseInsensitive) == 0 ? Qt::CaseInsensitive
                                                                 : Qt::CaseSensitive;
  const qsizetype p = u.indexOf(CrLf + key, 0, cs);
  KeyPick r;
  if (p >= 0) {
    const qsizetype next = u.indexOf(CrLf, p + 2);
    // Example: "CO x", CRLF, "CL red" with key "CL " and choice "blue" becomes "CL blue", CRLF,
    // "CO x". The part before the old line brings its own leading CRLF, which separates it from
    // the new first line.
    r.text = line + u.left(p) + (next >= 0 ? u.mid(next) : QString());
  } else {
    r.text = line + u;
  }
  r.cursor = static_cast<int>(line.size());
  return r;
}

KeyPick PickPlainKey(const QString& text, const QString& key) {
  const QString u = CrLf + text;
  const qsizetype p = u.indexOf(CrLf + key);
  KeyPick r;
  if (p < 0) {
    // Trimming removes breaks at the end, so exactly one CRLF separates the old text from the key;
    // an empty text becomes the key alone.
    QString t = text.trimmed();
    if (!t.isEmpty() && !t.endsWith(CrLf)) t += CrLf;
    r.text = t + key;
    r.cursor = static_cast<int>(r.text.size());
  } else {
    r.text = text;
    // p is an index in u, whose added CRLF is as long as the break found, so it is also where the
    // line starts in text: a key "CL " at 6 puts the cursor at 9.
    r.cursor = static_cast<int>(p + key.size());
  }
  return r;
}

// Each entry has to begin with its key and a blank, as EntryKey cuts there. Any panel value other
// than atom or bond gets the molecule list.
const QStringList& KeyList(int panel) {
  static const QStringList molecule = {
      "ST Stereo (chir,rac)", "INFO info text", "CL color", "CO comment",
      "E energy of formation", "UQ unique ID", "V1  value No 1", "V2  value No 2",
      "V3  value No 3", "V4  value No 4"};
  static const QStringList atom = {
      "SY symbol", "LB label", "CL color", "CO comment", "UQ unique ID", "HCO H-count",
      "CHG charge", "RAD radical", "ISO isotope", "d  NMR shift", "ST R/S Stereo (yes/no)",
      "V1  value No 1", "V2  value No 2", "V3  value No 3", "V4  value No 4"};
  static const QStringList bond = {
      "BO bond order", "CL color", "CO comment", "J  NMR coupling", "ST E/Z Stereo (yes/no)",
      "V1  value No 1", "V2  value No 2", "V3  value No 3", "V4  value No 4"};
  return panel == PanelAtom ? atom : panel == PanelBond ? bond : molecule;
}

QStringList StereoChoices(int panel) {
  if (panel == PanelMolecule) return {QStringLiteral("&Chiral"), QStringLiteral("&Racemate")};
  return {QStringLiteral("&Yes"), QStringLiteral("&No")};
}

// The colours from Blue to Grey appear both before and after Dark with the same text, so a choice
// is told apart by its position, not its wording.
QStringList ColourChoices() {
  return {"Blac&k", "&Blue",  "&Green", "&Red",     "&Cyan",   "&Magenta", "&Yellow", "&Grey",
          "--",     "&Dark",  "&Blue",  "&Green",   "&Red",    "&Cyan",    "&Magenta", "&Yellow",
          "&Grey"};
}

QStringList MoleculeFunctions(int atomCount, int level, int32_t editorCompoundId) {
  QStringList f;
  if (atomCount <= 0) return f;
  f << QStringLiteral("Delete") << QStringLiteral("Remove colors") << QStringLiteral("Check drawing");
  // Levels 1 and 2 add only the searches; registering and updating need a level above 2. Level 0
  // leaves the functions that are listed regardless of level.
  if (level != 0) {
    if (level > 2) {
      if (editorCompoundId > 0) f << QStringLiteral("Update Comp") + SignedNumber(editorCompoundId);
      f << QStringLiteral("Register if new");
    }
    f << QStringLiteral("Search (EXA)") << QStringLiteral("Search (SSS)");
  }
  f << QStringLiteral("CH_Analysis") << QStringLiteral("Rotate") << QStringLiteral("Enantiomer")
    << QStringLiteral("Tautomers") << QStringLiteral("Get SMILES string");
  return f;
}

QStringList AtomFunctions(bool mainOpen, const QString& atomText) {
  QStringList f = {QStringLiteral("Delete"), QStringLiteral("Show symmetry"),
                   QStringLiteral("Remove colors")};
  // The break in front makes "d " count only at the start of a line, not at the end of a word in a
  // value.
  if (mainOpen && atomText.contains(CrLf + QStringLiteral("d ")) &&
      atomText.contains(QLatin1String("CL")))
    f << QStringLiteral("Prepare NMR");
  return f;
}

QStringList BondFunctions() { return {QStringLiteral("Delete")}; }

int PaletteCellAt(int x, int y, int w, int h) {
  // Cells start 2 pixels in. Division rounds towards zero, so without this test points just left
  // of or above the grid would fall into the first column or row.
  if (w <= 0 || h <= 0 || x < 2 || y < 2) return 0;
  const int column = (x - 2) / w, row = (y - 2) / h;
  if (column > 3 || row > 2) return 0;
  // With cells of 25 by 20, the point (60, 30) is in column 2, row 1, which is cell 7.
  return column + 4 * row + 1;
}

QPoint PaletteFramePosition(int type, int w, int h) {
  const int k = type < 1 ? 1 : type;
  const int column = (k - 1) % 4, row = (k - 1) / 4;
  // Columns after the first sit one pixel further left: type 6 with cells of 25 by 20 gives (26,
  // 22).
  const int sign = column > 0 ? 1 : 0;
  return QPoint(w * column - sign + 2, h * row + 2);
}

QString CountLabel(int atoms, int bonds) {
  return QStringLiteral("atoms") + SignedNumber(atoms) + QStringLiteral(" bonds") +
         SignedNumber(bonds);
}

}  // namespace editors
