// The structure editor's decisions without its widgets: mouse actions to
// command texts, the bond-type cycle, selections, panel text edits,
// function lists, the palette and the engine's answers.
#include <gtest/gtest.h>

#include "core/shared_state.h"
#include "editors/structure_editor_logic.h"

using namespace editors;

namespace {

// Checks the editor's decisions as plain function calls: a small StructureMirror and a mouse
// position or text go in, and a command text, a hover, a bond type or a list comes out. Mirror()
// builds the drawings. The functions that choose a command or a bond type leave the drawing as it
// is, so tests that follow several clicks write each result back into the mirror themselves. The
// selection functions, in contrast, change the mirror's AtomSelected directly.
const QString CRLF = QStringLiteral("\r\n");

// Atoms at the given pixels, bonds as (atom1, atom2, type).
StructureMirror Mirror(std::vector<QPoint> atoms, std::vector<std::array<int, 3>> bonds = {}) {
  StructureMirror m;
  // Sizes the arrays, so it comes before the filling. Atoms and bonds count from 1 and element 0
  // stays unused, hence the i + 1 below.
  m.Resize(static_cast<int>(atoms.size()), static_cast<int>(bonds.size()));
  for (size_t i = 0; i < atoms.size(); ++i) {
    m.AtomX[i + 1] = atoms[i].x();
    m.AtomY[i + 1] = atoms[i].y();
  }
  for (size_t i = 0; i < bonds.size(); ++i) {
    m.BondAtom1[i + 1] = bonds[i][0];
    m.BondAtom2[i + 1] = bonds[i][1];
    m.BondOrder[i + 1] = bonds[i][2];
  }
  // Needs both the atom pixels and the bond ends, so it runs last. FindHover relies on the
  // midpoints to find bonds.
  m.ComputeMidpoints();
  return m;
}

TEST(StructureEditorLogic, DrawModePressesToCommandTexts) {
  // Pixels become drawing units by dividing by 100 with y turned upwards: (200, 150) gives X 2 and
  // Y -1.5.
  const QString newAtom1 =
      "object atom" + CRLF + "NO 1" + CRLF + "SY C" + CRLF + "X  2" + CRLF + "Y -1.5" + CRLF;
  const StructureMirror empty = Mirror({});
  const StructureMirror one = Mirror({{100, 100}});
  const StructureMirror pair = Mirror({{100, 100}, {140, 100}}, {{1, 2, 1}});
  struct Case {
    const char* what;
    // A row may pass a temporary mirror: brace initialisation of the aggregate keeps it alive as
    // long as the array.
    const StructureMirror& m;
    int currentType, currentNo;
    // Type, number, x and y. Type 0 is nothing, 1 an atom, 2 a bond, and 10 a proposed bond end.
    Hover hover;
    QString command;
    // The atom that becomes current after the press; 0 means the press selects none, as when the
    // current atom itself is clicked.
    int select;
  } cases[] = {
      {"empty drawing, click at (200, 150)", empty, 0, 0, {0, 0, 200, 150}, newAtom1, 1},
      {"a new atom bonded to the current one", one, 1, 1, {10, 2, 135, 120},
       "object atom" + CRLF + "NO 2" + CRLF + "SY C" + CRLF + "X  1.35" + CRLF + "Y -1.2" + CRLF +
           "object bond" + CRLF + "NO -1" + CRLF + "BA 1" + CRLF + "BB 2" + CRLF + "BO 1",
       2},
      {"on the current atom itself", one, 1, 1, {1, 1, 100, 100}, "", 0},
      {"no atom current, on an atom", one, 0, 0, {1, 1, 100, 100}, "", 1},
      {"two unbonded atoms get a bond", Mirror({{0, 0}, {50, 0}}), 1, 1, {1, 2, 50, 0},
       "object bond" + CRLF + "NO -1" + CRLF + "BA 1" + CRLF + "BB 2" + CRLF + "BO 1", 2},
      {"the joining bond is raised", pair, 1, 2, {1, 1, 100, 100},
       "object bond" + CRLF + "NO 1" + CRLF + "BO 2", 1},
  };
  for (const Case& c : cases) {
    const DrawPress p = DrawModeLeftPress(c.m, c.currentType, c.currentNo, c.hover);
    EXPECT_EQ(p.command, c.command) << c.what;
    EXPECT_EQ(p.selectAtom, c.select) << c.what;
  }
}

TEST(StructureEditorLogic, RaisingABondStopsAtFour) {
  // Atom 1 current, clicking atom 2, then 1, then 2, ...: 2, 3, 4, then nothing.
  StructureMirror m = Mirror({{100, 100}, {140, 100}}, {{1, 2, 1}});
  int current = 1;
  const int expected[] = {2, 3, 4, 0};
  for (int want : expected) {
    const int other = current == 1 ? 2 : 1;
    // The press yields only a command text. The engine is not involved here, so the new order is
    // stored in the mirror below, or the next round would ask for 2 again.
    const DrawPress p = DrawModeLeftPress(m, 1, current, {1, other, m.AtomX[other], m.AtomY[other]});
    // The clicked atom becomes current even when the bond is already at 4 and no command is sent.
    EXPECT_EQ(p.selectAtom, other);
    if (want == 0) {
      EXPECT_TRUE(p.command.isEmpty());
    } else {
      EXPECT_EQ(p.command, "object bond" + CRLF + "NO 1" + CRLF + "BO " + QString::number(want));
      m.BondOrder[1] = want;
    }
    // The next press therefore comes from the other end of the same bond, which must raise it just
    // the same.
    current = other;
  }
}

TEST(StructureEditorLogic, HoverSnapsToTheNearestCandidate) {
  // The bond's midpoint lies at (200, 200), the spot used by the two bond rows.
  const StructureMirror m = Mirror({{100, 100}, {300, 300}}, {{1, 2, 1}});
  struct Case {
    const char* what;
    int mode, currentType, currentNo, x, y, shift;
    // For an atom or a proposed end the wanted x and y are the snapped point, for a bond they stay
    // at the cursor: (203, 198) is not moved to (200, 200). The distance must be below 9 pixels,
    // so a cursor at (109, 100) misses the atom at (100, 100).
    Hover want;
  } cases[] = {
      {"proposed end k = 2 within 9 pixels", ModeDraw, 1, 1, 132, 120, 0, {10, 2, 135, 120}},
      {"Shift: 1 pixel, the cursor 3 off", ModeDraw, 1, 1, 132, 120, ShiftKey, {0, 0, 132, 120}},
      {"Shift: right on the end", ModeDraw, 1, 1, 135, 120, ShiftKey, {10, 2, 135, 120}},
      {"Ctrl keeps 9 pixels", ModeDraw, 1, 1, 132, 120, CtrlKey, {10, 2, 135, 120}},
      {"an atom beats a farther end", ModeDraw, 1, 1, 104, 104, 0, {1, 1, 100, 100}},
      {"no ends without a current atom", ModeDraw, 0, 0, 132, 120, 0, {0, 0, 132, 120}},
      {"bonds only outside Draw mode", ModeDraw, 0, 0, 200, 200, 0, {0, 0, 200, 200}},
      {"the bond midpoint in Edit mode", ModeEdit, 0, 0, 203, 198, 0, {2, 1, 203, 198}},
      {"exactly 9 pixels away is outside", ModeEdit, 0, 0, 109, 100, 0, {0, 0, 109, 100}},
      {"up-left quarter", ModeDraw, 1, 1, 60, 100, 0, {10, 1, 60, 100}},
  };
  for (const Case& c : cases) {
    const Hover h = FindHover(m, c.mode, c.currentType, c.currentNo, c.x, c.y, c.shift, 40);
    EXPECT_EQ(h.type, c.want.type) << c.what;
    EXPECT_EQ(h.no, c.want.no) << c.what;
    EXPECT_EQ(h.x, c.want.x) << c.what;
    EXPECT_EQ(h.y, c.want.y) << c.what;
  }
  // Five ends at 0, 30, 45, 60 and 90 degrees, in the quarter where the cursor lies. With length
  // 40, the second is 40 * cos 30 = 34.6 across and 20 down, rounded to (135, 120). Hover numbers
  // count these from 1.
  const auto ends = ProposedBondEnds(100, 100, 132, 120, 40);
  const QPoint want[] = {{140, 100}, {135, 120}, {128, 128}, {120, 135}, {100, 140}};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(ends[k], want[k]) << k + 1;
}

TEST(StructureEditorLogic, EditModeBondCycle) {
  StructureMirror m = Mirror({{0, 0}, {40, 0}}, {{1, 2, 1}});
  BondCycleMemory memory;
  // Clicks the bond step by step and stores each new type, so a run starts where the previous one
  // ended. The plain cycle has to end at 1, because the stereo cycle begins there with a Ctrl
  // click.
  auto run = [&](std::vector<std::pair<bool, int>> steps, const char* what) {
    for (const auto& [ctrl, want] : steps) {
      const int next = NextBondType(m, 1, ctrl, memory);
      ASSERT_EQ(next, want) << what << " from " << m.BondOrder[1];
      // A result of 0 means the type stays as it is.
      if (next) m.BondOrder[1] = next;
    }
  };
  run({{false, 2}, {false, 3}, {false, 10}, {false, 1}}, "plain cycle");
  run({{true, 5}, {false, 6}, {false, 7}, {false, 8}, {false, 9}, {false, 5}}, "stereo cycle");
  for (int t : {5, 6, 7, 8, 9}) {
    m.BondOrder[1] = t;
    // Ctrl on a stereo type leads back to a single bond and clears the memory, so the next stereo
    // cycle starts afresh.
    EXPECT_EQ(NextBondType(m, 1, true, memory), 1) << t;
    EXPECT_EQ(memory.bond, 0);
  }
  // Types outside both cycles are left alone by a plain click.
  for (int t : {4, 11}) {
    m.BondOrder[1] = t;
    EXPECT_EQ(NextBondType(m, 1, false, memory), 0) << t;
  }
  // Ends reversed since the last change: 6 becomes 7 and 8 becomes 9.
  for (auto [from, want] : {std::pair{5, 7}, std::pair{7, 9}}) {
    m.BondAtom1[1] = 1;
    m.BondAtom2[1] = 2;
    // Sets the type that comes before from in the stereo cycle, wrapping round: 9 for 5, and 6 for
    // 7.
    m.BondOrder[1] = from - 1 < 5 ? 9 : from - 1;
    memory = {};
    // The returned type is dropped because from, set below, is the same value. Only the remembered
    // ends matter.
    NextBondType(m, 1, false, memory);   // remembers the ends
    std::swap(m.BondAtom1[1], m.BondAtom2[1]);
    m.BondOrder[1] = from;
    // With the ends swapped, one type is skipped: 5 goes to 7 instead of 6, and 7 to 9 instead of
    // 8.
    EXPECT_EQ(NextBondType(m, 1, false, memory), want) << from;
    EXPECT_EQ(memory.bond, 0);
  }
}

TEST(StructureEditorLogic, Selections) {
  StructureMirror m = Mirror({{10, 10}, {20, 10}, {30, 10}, {100, 100}, {0, 0}, {0, 0}, {200, 200}},
                             {{1, 2, 1}, {2, 4, 1}});
  m.AtomSelected[7] = -1;
  ApplySelectionRectangle(m, 5, 5, 30, 10, true);   // Shift held: atom 7 stays
  // Selected atoms hold -1, others 0, and element 0 is unused. The rectangle spans x 5 to 34 and y
  // 5 to 14, which takes in atoms 1 to 3.
  EXPECT_EQ(m.AtomSelected, (std::vector<int>{0, -1, -1, -1, 0, 0, 0, -1}));
  ApplySelectionRectangle(m, 5, 5, 30, 10, false);
  EXPECT_EQ(m.AtomSelected[7], 0);
  // The rectangle's right edge is left + width - 1.
  ApplySelectionRectangle(m, 5, 5, 25, 10, false);
  // With width 25 the last column is 29, so atom 3 at x 30 falls outside while atom 2 stays in.
  EXPECT_EQ(m.AtomSelected[3], 0);
  EXPECT_EQ(m.AtomSelected[2], -1);

  ToggleBondSelection(m, 1);   // both ends selected: both flip
  EXPECT_EQ(m.AtomSelected[1], 0);
  EXPECT_EQ(m.AtomSelected[2], 0);
  m.AtomSelected[2] = -1;
  // Bond 2 joins atoms 2 and 4, of which only atom 2 is selected at this point.
  ToggleBondSelection(m, 2);   // ends differ: both selected
  EXPECT_EQ(m.AtomSelected[2], -1);
  EXPECT_EQ(m.AtomSelected[4], -1);
  ToggleAtomSelection(m, 4);
  EXPECT_EQ(m.AtomSelected[4], 0);

  const Manipulation sel = ManipulationSelection(m, true, {500, 500});
  // The selection's own centre wins over the point passed in, which serves only when nothing is
  // selected, as below.
  EXPECT_EQ(sel.centre, QPoint(20, 10));   // atom 2 alone
  EXPECT_EQ(sel.selection[2], -1);
  for (int j = 1; j <= m.AtomCount; ++j) m.AtomSelected[j] = 0;
  const Manipulation all = ManipulationSelection(m, true, {500, 500});
  EXPECT_EQ(all.centre, QPoint(500, 500));
  // With nothing selected, each atom is marked 2 instead of -1, so the whole drawing is
  // manipulated. Counting starts after the unused element 0.
  EXPECT_EQ(std::count(all.selection.begin() + 1, all.selection.end(), 2), m.AtomCount);
  const Manipulation none = ManipulationSelection(m, false, {500, 500});
  // With false as second argument nothing is marked; the extra one counted is element 0.
  EXPECT_EQ(std::count(none.selection.begin(), none.selection.end(), 0), m.AtomCount + 1);
}

// A leading character 5 announces a compound number, read up to the line break; text that is no
// number, or one too large for 32 bits, gives 0. Otherwise the first character 4 splits the report
// from the preset text, and a later one stays part of that text.
TEST(StructureEditorLogic, EngineAnswers) {
  struct Case {
    QString answer;
    EngineAnswer::Kind kind;
    int32_t compound;
    QString report;
    // Kept apart from presetText because a lone character 4 announces a preset whose text is
    // empty.
    bool preset;
    QString presetText;
  } cases[] = {
      {"", EngineAnswer::Empty, 0, "", false, ""},
      {QChar(5) + QString("4711") + CRLF + "ignored", EngineAnswer::Registered, 4711, "", false, ""},
      {QChar(5) + QString("12"), EngineAnswer::Registered, 12, "", false, ""},
      {QChar(5) + QString("x"), EngineAnswer::Registered, 0, "", false, ""},
      {QChar(5) + QString("99999999999"), EngineAnswer::Registered, 0, "", false, ""},
      {"C 6 H 6" + QString(QChar(4)) + "NMRC 1" + CRLF + "X" + QChar(4) + "Y", EngineAnswer::Report,
       0, "C 6 H 6", true, "NMRC 1" + CRLF + "X" + QChar(4) + "Y"},
      {QString(QChar(4)), EngineAnswer::Report, 0, "", true, ""},
      {"Valence error on atom 3", EngineAnswer::Report, 0, "Valence error on atom 3", false, ""},
  };
  for (const Case& c : cases) {
    const EngineAnswer a = ReadAnswer(c.answer);
    EXPECT_EQ(a.kind, c.kind) << c.answer.toStdString();
    EXPECT_EQ(a.compound, c.compound) << c.answer.toStdString();
    EXPECT_EQ(a.report, c.report) << c.answer.toStdString();
    EXPECT_EQ(a.preset, c.preset) << c.answer.toStdString();
    EXPECT_EQ(a.presetText, c.presetText) << c.answer.toStdString();
  }
}

TEST(StructureEditorLogic, AttributeTextEdits) {
  EXPECT_EQ(CleanAttributeText("  SY N \n\n CHG 1\r\n  \r\n"), "SY N" + CRLF + "CHG 1" + CRLF);
  // The element panel: SY replaced in place; the blank label leaves the bare key.
  EXPECT_EQ(WithAttributeLine("SY C" + CRLF + "CHG 1", "SY", "N"), "SY N" + CRLF + "CHG 1");
  // The key matches without regard to case and keeps its spelling. The blank value leaves trailing
  // spaces, which the cleaning removes.
  EXPECT_EQ(CleanAttributeText(WithAttributeLine("sy C" + CRLF + "CHG 1", "SY", " ")),
            "sy" + CRLF + "CHG 1" + CRLF);
  // A missing key is appended as a new last line, and the value's own leading space is kept, hence
  // two spaces.
  EXPECT_EQ(WithAttributeLine("CHG 1", "BO", " 5"), "CHG 1" + CRLF + "BO  5" + CRLF);
  EXPECT_EQ(WithAttributeLine("", "SY", "N"), "SY N" + CRLF);

  struct Pick {
    QString text, key, choice, result;
    // Lands behind the new first line's value: "CL Dark Red" has 11 characters.
    int cursor;
  } picks[] = {
      // A last CL line without a line break goes; the new one comes first.
      {"SY C" + CRLF + "cl Blue", "CL ", "Red", "CL Red" + CRLF + "SY C", 6},
      {"CL Blue" + CRLF + "SY C" + CRLF + "CO x", "CL ", "Dark Red",
       "CL Dark Red" + CRLF + "SY C" + CRLF + "CO x", 11},
      {"SY C", "ST ", "Yes", "ST Yes" + CRLF + "SY C", 6},
      // ST compares with case as written: "st" is another line.
      {"SY C" + CRLF + "st No", "ST ", "Yes", "ST Yes" + CRLF + "SY C" + CRLF + "st No", 6},
  };
  for (const Pick& p : picks) {
    const KeyPick r = PickChoiceKey(p.text, p.key, p.choice);
    EXPECT_EQ(r.text, p.result) << p.text.toStdString();
    EXPECT_EQ(r.cursor, p.cursor) << p.text.toStdString();
  }
  KeyPick r = PickPlainKey("CHG 1" + CRLF + "SY C", "SY ");   // found: cursor behind the key
  EXPECT_EQ(r.text, "CHG 1" + CRLF + "SY C");
  // "CHG 1" and its line break take 7 characters, "SY " another 3.
  EXPECT_EQ(r.cursor, 10);
  r = PickPlainKey(" CHG 1 ", "ISO ");
  EXPECT_EQ(r.text, "CHG 1" + CRLF + "ISO ");
  EXPECT_EQ(r.cursor, r.text.size());
  EXPECT_EQ(EntryKey("d  NMR shift"), "d ");
  EXPECT_EQ(EntryKey("V1  value No 1"), "V1 ");
  // The key runs up to and including the first space; without one, a space is added.
  EXPECT_EQ(EntryKey("SY"), "SY ");
}

TEST(StructureEditorLogic, FunctionLists) {
  // An empty drawing offers nothing, whatever the other two arguments are.
  EXPECT_TRUE(MoleculeFunctions(0, 4, 5).isEmpty());
  const QStringList tail = {"CH_Analysis", "Rotate", "Enantiomer", "Tautomers", "Get SMILES string"};
  const QStringList head = {"Delete", "Remove colors", "Check drawing"};
  EXPECT_EQ(MoleculeFunctions(3, 0, 5), head + tail);
  const QStringList search = {"Search (EXA)", "Search (SSS)"};
  const QStringList update = {"Update Comp 5", "Register if new"};
  const QStringList registerOnly = {"Register if new"};
  // The second argument widens the list: 0 gives neither search nor registering, 2 adds the
  // searches, 3 also the registering. "Update Comp" further needs a compound number, so 0 in the
  // last case leaves "Register if new" alone.
  EXPECT_EQ(MoleculeFunctions(3, 2, 5), head + search + tail);
  EXPECT_EQ(MoleculeFunctions(3, 3, 5), head + update + search + tail);
  EXPECT_EQ(MoleculeFunctions(3, 4, 0), head + registerOnly + search + tail);

  const QStringList atom = {"Delete", "Show symmetry", "Remove colors"};
  const QStringList nmr = {"Prepare NMR"};
  // The rows below each change one thing and lose "Prepare NMR": the flag, the CL line, or the
  // line in front of "d ".
  EXPECT_EQ(AtomFunctions(true, "SY C" + CRLF + "d 7.2" + CRLF + "CL Red"), atom + nmr);
  EXPECT_EQ(AtomFunctions(false, "SY C" + CRLF + "d 7.2" + CRLF + "CL Red"), atom);
  EXPECT_EQ(AtomFunctions(true, "SY C" + CRLF + "d 7.2"), atom);
  EXPECT_EQ(AtomFunctions(true, "d 7.2" + CRLF + "CL Red"), atom);   // "d " must follow a line break
}

TEST(StructureEditorLogic, PaletteCells) {
  const int w = 40, h = 30;
  // Four columns and three rows, numbered row by row from 1, with 0 for outside. The expected
  // cells fit a margin of 2 pixels: x 161 gives (161 - 2) / 40 = 3, the fourth column, while 163
  // gives 4 and is outside.
  struct Case { int x, y, cell; } cases[] = {
      {3, 3, 1}, {43, 3, 2}, {163, 3, 0}, {161, 3, 4}, {3, 33, 5}, {130, 70, 12}, {90, 70, 11}, {1, 3, 0}, {3, 95, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PaletteCellAt(c.x, c.y, w, h), c.cell) << c.x << "," << c.y;
  EXPECT_EQ(PaletteFramePosition(1, w, h), QPoint(2, 2));
  // No cell, 0, puts the frame where cell 1 has it.
  EXPECT_EQ(PaletteFramePosition(0, w, h), QPoint(2, 2));
  EXPECT_EQ(PaletteFramePosition(7, w, h), QPoint(81, 32));
  EXPECT_EQ(CountLabel(6, 6), "atoms 6 bonds 6");
  EXPECT_EQ(CountLabel(0, 0), "atoms 0 bonds 0");
}

}  // namespace
