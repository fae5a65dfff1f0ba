// Editing the current drawing by command texts, attribute texts read back,
// the sketcher's query drawing, moves in the pixel frame and adding one
// drawing to another.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"

namespace {

// Runs each test as one connected client on an empty session. Session and drawings are state
// outside the fixture, so they are reset before and after each test. The handle that CONNECTCLIENT
// stores in main_ goes into each engine call.
class StructureEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    zt1::session::ResetForTests();
    zt1::session::ResetDrawingsForTests();
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, main_), EngineOk);
  }
  void TearDown() override {
    zt1::session::ResetDrawingsForTests();
    zt1::session::ResetForTests();
  }
  // Sends one command text, checks the return code and hands back the answer. Refused keys or
  // values can come with EngineOk, so a test that cares about them has to look at the answer as
  // well.
  std::string put(const std::string& text, int32_t expect = EngineOk) {
    std::string answer;
    EXPECT_EQ(PUTSTRUCTUREOBJECT(text, answer, main_), expect) << text;
    return answer;
  }
  // Kind 0 is the molecule, 1 an atom, 2 a bond; n counts from 1 within its kind.
  std::string get(int32_t kind, int32_t n) {
    std::string text;
    EXPECT_EQ(GETSTRUCTUREOBJECT(kind, n, text, main_), EngineOk);
    return text;
  }
  std::pair<int32_t, int32_t> counts() {
    // The return code is not looked at; the start value -1 shows up in the comparison if the call
    // fills in nothing.
    int32_t a = -1, b = -1;
    GETSTRUCTURECOUNTS(a, b, main_);
    return {a, b};
  }
  // Atoms at the pixels, bonded in a row.
  static std::string atoms(int n) {
    // The text holds atom blocks only, numbered from 1 and all carbon, at X 1, 2, 3 and so on with
    // the same Y. Bonds come from bond().
    std::string t;
    for (int i = 1; i <= n; ++i)
      t += "object atom\r\nNO " + std::to_string(i) + "\r\nSY C\r\nX " + std::to_string(i) +
           "\r\nY -1\r\n";
    return t;
  }
  // NO -1 asks for a new bond instead of naming one; BA and BB are atom numbers counted from 1.
  static std::string bond(int a, int b, int type = 1) {
    return "object bond\r\nNO -1\r\nBA " + std::to_string(a) + "\r\nBB " + std::to_string(b) +
           "\r\nBO " + std::to_string(type) + "\r\n";
  }
  int32_t main_ = 0;
};

TEST_F(StructureEdit, BlocksCreateChangeAndReport) {
  struct Case {
    const char* name;
    std::string text;
    std::pair<int, int> counts;   // after the case, from three bonded atoms
    const char* reported;         // a part of the answer, "" for none
    int32_t rc = EngineOk;        // ErrBadArgument: no block applied
  };
  // Each text is applied to three atoms with two bonds. Deleting the middle atom therefore takes
  // both bonds, giving {2, 0}. An unknown key or refused value is reported with EngineOk, while a
  // text whose sole block fails returns ErrBadArgument. The mixed case in the delete rows shows
  // that keywords are matched without regard to case.
  const std::vector<Case> cases = {
      {"an attribute", "object atom\r\nNO  2\r\nSY N\r\nCHG 1", {3, 2}, ""},
      {"a new atom needs X and Y", "object atom\r\nNO 4\r\nSY O", {3, 2}, "No atom 4", ErrBadArgument},
      {"a new atom and its bond", "object atom\r\nNO 4\r\nX 5\r\nY -1\r\nobject bond\r\nNO -1\r\nBA 3\r\nBB 4",
       {4, 3}, ""},
      {"a bond joining bonded atoms", bond(1, 2), {3, 2}, "already bonded", ErrBadArgument},
      {"a bond naming one atom twice", bond(2, 2), {3, 2}, "twice", ErrBadArgument},
      {"a bond to an atom outside", bond(1, 9), {3, 2}, "outside", ErrBadArgument},
      {"an unknown key", "object atom\r\nNO 1\r\nZZ 5\r\nCHG -1", {3, 2}, "Unknown key: ZZ 5"},
      {"a refused value", "object bond\r\nNO 1\r\nBO 12", {3, 2}, "Value not accepted: BO 12"},
      {"an unknown symbol is kept and reported", "object atom\r\nNO 1\r\nSY E", {3, 2}, "Unknown atom symbol"},
      {"deleting an atom takes its bonds", "object atom\r\nNO 2\r\ndelete", {2, 0}, ""},
      {"deleting a bond", "object bond\r\nno 1\r\nDelete", {3, 1}, ""},
      {"delete the molecule", "OBJECT MOLECULE\r\nNO 1\r\nDelete", {0, 0}, ""},
  };
  for (const Case& c : cases) {
    // Two empty lists clear the drawing, so no case sees the atoms of the one before.
    SETCONNE({}, {}, main_);
    put(atoms(3) + bond(1, 2) + bond(2, 3));
    const std::string answer = put(c.text, c.rc);
    EXPECT_EQ(counts(), c.counts) << c.name;
    // An empty expectation is strict: the answer must then be empty, not merely free of a given
    // text.
    if (*c.reported) EXPECT_NE(answer.find(c.reported), std::string::npos) << c.name << ": " << answer;
    else EXPECT_EQ(answer, "") << c.name;
  }
}

TEST_F(StructureEdit, RenumbersDenselyAndAppliesRepeatsOnce) {
  SETCONNE({}, {}, main_);
  // The last block addresses atom 4 again, so it changes the atom made earlier in the same text
  // and adds none.
  const std::string text = atoms(4) + bond(1, 2) + bond(2, 3) + bond(3, 4) +
                           "object atom\r\nNO 4\r\nSY Cl\r\nHCO 0\r\n";
  put(text);
  // The cumulative text again: the same state.
  put(text);
  EXPECT_EQ(counts(), std::make_pair(4, 3));
  EXPECT_EQ(get(1, 4), "SY Cl\r\nHCO 0");
  // Atom 2 takes the bonds 1-2 and 2-3 with it and leaves 3-4. The atoms behind it move up to
  // close the gap, so the old atom 4 answers as number 3.
  put("object atom\r\nNO 2\r\ndelete");
  EXPECT_EQ(counts(), std::make_pair(3, 1));
  EXPECT_EQ(get(1, 3), "SY Cl\r\nHCO 0") << "the later atom moved down";
  // "HCO 0" is a value that is held and read back; a key with nothing after it removes the
  // attribute altogether.
  put("object atom\r\nNO 3\r\nHCO");
  EXPECT_EQ(get(1, 3), "SY Cl") << "a bare key clears";
  std::string none;
  // Three atoms are left, so number 9 would be a new atom, which needs X and Y. The second text
  // holds no block at all. In both nothing is applied.
  EXPECT_EQ(PUTSTRUCTUREOBJECT("object atom\r\nNO 9\r\nSY C", none, main_), ErrBadArgument);
  EXPECT_EQ(PUTSTRUCTUREOBJECT("garbage", none, main_), ErrBadArgument);
}

TEST_F(StructureEdit, EveryAttributeTextIsAcceptedBackUnchanged) {
  SETCONNE({}, {}, main_);
  // Sets attributes on all three kinds of object. The texts read back below list them in the same
  // order, without the NO, X and Y lines.
  put(atoms(3) + bond(1, 2) + bond(2, 3, 7) +
      "object atom\r\nNO 1\r\nSY not F,Cl\r\nLB R1\r\nCL Dark Blue\r\nHCO 2\r\nCHG -1\r\nRAD 2\r\nISO 13\r\nd 7.26\r\nST Yes\r\nV1 x\r\n"
      "object atom\r\nNO 2\r\nSY D\r\n"
      "object bond\r\nNO 2\r\nCL Red\r\nJ 7.5\r\nST No\r\n"
      "object molecule\r\nNO 1\r\nST Racemate\r\nINFO note\r\nE -12.5\r\n");
  const std::string a1 = get(1, 1), a2 = get(1, 2), b2 = get(2, 2), m = get(0, 1);
  EXPECT_EQ(a1, "SY not F,Cl\r\nLB R1\r\nCL Dark Blue\r\nHCO 2\r\nCHG -1\r\nRAD 2\r\nISO 13\r\nd 7.26\r\nST Yes\r\nV1 x");
  EXPECT_EQ(a2, "SY D");
  EXPECT_EQ(b2, "BO 7\r\nCL Red\r\nJ 7.5\r\nST No");
  EXPECT_EQ(m, "ST Racemate\r\nINFO note\r\nE -12.5");
  // The text read back names no object, so the head and the number are put in front before it is
  // sent again. An empty answer means no line was refused, and the second read must give the same
  // text.
  for (auto [kind, n, text] : {std::tuple{1, 1, a1}, {1, 2, a2}, {2, 2, b2}, {0, 1, m}}) {
    const char* head = kind == 0 ? "object molecule" : kind == 1 ? "object atom" : "object bond";
    EXPECT_EQ(put(std::string(head) + "\r\nNO " + std::to_string(n) + "\r\n" + text), "") << text;
    EXPECT_EQ(get(kind, n), text);
  }
}

TEST_F(StructureEdit, FunctionsAnswerFromTheToolkit) {
  SETCONNE({}, {}, main_);
  // Ethanol with a five-valent carbon added by a charge-free extra bond set.
  put(atoms(3) + bond(1, 2) + bond(2, 3) + "object atom\r\nNO 3\r\nSY O\r\n");
  // The carbon, carbon, oxygen row has its hydrogens implied, which makes it ethanol.
  EXPECT_EQ(put("object molecule\r\nNO 1\r\nGet SMILES string"), "SMILES: CCO");
  EXPECT_NE(put("object molecule\r\nNO 1\r\nCheck drawing").find("no valence"), std::string::npos);
  EXPECT_EQ(put("object atom\r\nNO 1\r\nShow symmetry"), "Atom 1 has no equivalent atom");
  // Atom 2 now has two triple bonds, 3 + 3 = 6, more than carbon allows. The check and the C/H
  // analysis both have to notice it.
  put("object atom\r\nNO 3\r\nSY C\r\nobject bond\r\nNO 1\r\nBO 3\r\nobject bond\r\nNO 2\r\nBO 3");
  EXPECT_NE(put("object molecule\r\nNO 1\r\nCheck drawing").find("Atom 2 (C): valence"), std::string::npos);
  const std::string ch = put("object molecule\r\nNO 1\r\nCH_Analysis");
  EXPECT_NE(ch.find("No C/H analysis"), std::string::npos) << "no preset for a drawing that does not sanitise";
  // Back to single bonds with three carbons, which is propane. The analysis can run again, and the
  // two end atoms, 1 and 3, become equivalent.
  put("object bond\r\nNO 1\r\nBO 1\r\nobject bond\r\nNO 2\r\nBO 1");
  const std::string ok = put("object molecule\r\nNO 1\r\nCH_Analysis");
  // An analysis that worked is recognised by the byte \x04 in its answer. The assertion stops the
  // test here and prints the text if it is missing.
  ASSERT_NE(ok.find('\x04'), std::string::npos) << ok;
  EXPECT_NE(put("object atom\r\nNO 1\r\nShow symmetry").find("atom 1: 1, 3"), std::string::npos);
  // Wedges turn into hashed wedges and back.
  put("object bond\r\nNO 1\r\nBO 6\r\nobject bond\r\nNO 2\r\nBO 9\r\nobject molecule\r\nNO 1\r\nEnantiomer");
  // The first bond went from type 6 to 8 and the second from 9 to 7, so both directions of the
  // exchange are covered.
  EXPECT_EQ(get(2, 1), "BO 8");
  EXPECT_EQ(get(2, 2), "BO 7");
  // No database was opened in the fixture. The refusal comes as answer text, with EngineOk as the
  // return code.
  EXPECT_EQ(put("object molecule\r\nNO 1\r\nRegister if new"), "No database is open");
}

// "Check drawing" takes a drawing as the import does: nitro groups and
// perchlorates in their older forms are valid, an onium or borate centre
// drawn without its charge (an N with four C or four drawn H atoms, an S
// of three single bonds, an O of three bonds, an I of two, a B of four) is
// taken as the ion and says so, with the lone halide beside it as its
// partner, a sulfoxide stays as drawn, the H the valence model gives a P
// of a double bond and two single ones is named, a five-valent C is not
// valid.
TEST_F(StructureEdit, CheckDrawingAgreesWithTheImport) {
  // Gives the atoms their symbols in order, starting at atom 1. Atoms beyond the end of the list
  // stay the carbons that atoms() made, so {"N"} on five atoms is an N with four C.
  auto symbols = [](const std::vector<std::string>& sy) {
    std::string t;
    for (size_t i = 0; i < sy.size(); ++i) t += "object atom\r\nNO " + std::to_string(i + 1) + "\r\nSY " + sy[i] + "\r\n";
    return t;
  };
  // Each text in found must occur in the report and none in absent may. "Atom" under absent thus
  // rules out a line about any atom. In C-P(=O)-C the bonds add up to 1 + 2 + 1 = 4, and the next
  // valence of P is 5, hence the one H. In the case with the lone Cl, atom 6 is left without a
  // bond on purpose.
  const struct {
    const char* name;
    std::string drawing;
    std::vector<std::string> found, absent;
  } cases[] = {
      {"C-N(=O)=O", atoms(4) + bond(1, 2) + bond(2, 3, 2) + bond(2, 4, 2) + symbols({"C", "N", "O", "O"}),
       {"no valence or charge problem found"}, {"Atom"}},
      {"perchlorate Cl(=O)(=O)(=O)O", atoms(5) + bond(1, 2, 2) + bond(1, 3, 2) + bond(1, 4, 2) + bond(1, 5) +
           symbols({"Cl", "O", "O", "O", "O"}),
       {"no valence or charge problem found"}, {"Atom"}},
      {"N with four C", atoms(5) + bond(1, 2) + bond(1, 3) + bond(1, 4) + bond(1, 5) + symbols({"N"}),
       {"no valence or charge problem found", "\r\nAtom 1 (N) has 4 bonds and no charge: taken as N+"}, {"valence not"}},
      {"N with four H", atoms(5) + bond(1, 2) + bond(1, 3) + bond(1, 4) + bond(1, 5) + symbols({"N", "H", "H", "H", "H"}),
       {"no valence or charge problem found", "\r\nAtom 1 (N) has 4 bonds and no charge: taken as N+"}, {"valence not"}},
      {"S with three C", atoms(4) + bond(1, 2) + bond(1, 3) + bond(1, 4) + symbols({"S"}),
       {"no valence or charge problem found", "\r\nAtom 1 (S) has 3 bonds and no charge: taken as S+"}, {"valence not"}},
      {"O with three C", atoms(4) + bond(1, 2) + bond(1, 3) + bond(1, 4) + symbols({"O"}),
       {"no valence or charge problem found", "\r\nAtom 1 (O) has 3 bonds and no charge: taken as O+"}, {"valence not"}},
      {"I with two C", atoms(3) + bond(1, 2) + bond(1, 3) + symbols({"I"}),
       {"no valence or charge problem found", "\r\nAtom 1 (I) has 2 bonds and no charge: taken as I+"}, {"valence not"}},
      {"B with four C", atoms(5) + bond(1, 2) + bond(1, 3) + bond(1, 4) + bond(1, 5) + symbols({"B"}),
       {"no valence or charge problem found", "\r\nAtom 1 (B) has 4 bonds and no charge: taken as B-"}, {"valence not"}},
      {"C-S(=O)-C", atoms(4) + bond(1, 2) + bond(1, 3, 2) + bond(1, 4) + symbols({"S", "C", "O", "C"}),
       {"no valence or charge problem found"}, {"taken as", "does not show"}},
      {"N with four C beside a lone Cl", atoms(6) + bond(1, 2) + bond(1, 3) + bond(1, 4) + bond(1, 5) +
           symbols({"N", "C", "C", "C", "C", "Cl"}),
       {"no valence or charge problem found", "\r\nAtom 1 (N) has 4 bonds and no charge: taken as N+",
        "\r\nAtom 6 (Cl) has no charge drawn: taken as Cl-, the partner of atom 1"},
       {"valence not"}},
      {"C-P(=O)-C", atoms(4) + bond(1, 2) + bond(1, 3, 2) + bond(1, 4) + symbols({"P", "C", "O", "C"}),
       {"no valence or charge problem found", "\r\nAtom 1 (P) is given 1 H atom the drawing does not show"},
       {"taken as"}},
      {"C with five C", atoms(6) + bond(1, 2) + bond(1, 3) + bond(1, 4) + bond(1, 5) + bond(1, 6), {"Atom 1 (C): valence not allowed"},
       {"no valence"}},
  };
  for (const auto& c : cases) {
    // The drawing is cleared for each case, since put() would otherwise change the atoms left from
    // the last one.
    SETCONNE({}, {}, main_);
    put(c.drawing);
    const std::string report = put("object molecule\r\nNO 1\r\nCheck drawing");
    for (const std::string& f : c.found) EXPECT_NE(report.find(f), std::string::npos) << c.name << ": " << report;
    for (const std::string& a : c.absent) EXPECT_EQ(report.find(a), std::string::npos) << c.name << ": " << report;
  }
}

TEST_F(StructureEdit, SketchRefusalsLeaveAnEmptyDrawing) {
  // An atom is given as atomic number and pixel position, here two carbons 30 pixels apart.
  const std::vector<DrawingAtom> two = {{6, 0, 0}, {6, 30, 0}};
  struct Case { std::vector<DrawingAtom> atoms; std::vector<DrawingBond> bonds; int32_t rc; };
  // The refused bonds name atom 3 of two, atom 0 where numbers start at 1, one atom twice, and the
  // same pair twice. The last is caught although the second bond runs the other way and has
  // another order.
  const std::vector<Case> cases = {
      {std::vector<DrawingAtom>(501), {}, ErrTooLarge},
      {two, {{1, 3, 1}}, ErrBadArgument},
      {two, {{0, 1, 1}}, ErrBadArgument},
      {two, {{1, 1, 1}}, ErrBadArgument},
      {two, {{1, 2, 1}, {2, 1, 2}}, ErrBadArgument},
  };
  for (const Case& c : cases) {
    // A valid drawing is set first, so the count of zero afterwards shows that the refused call
    // emptied it and did not just leave an empty one alone.
    ASSERT_EQ(SETCONNE(two, {{1, 2, 1}}, main_), EngineOk);
    EXPECT_EQ(SETCONNE(c.atoms, c.bonds, main_), c.rc);
    EXPECT_EQ(counts(), std::make_pair(0, 0));
  }
  // Orders: 0 any, 1 to 3 kept, others single; a 30-pixel bond is 1.5 units.
  ASSERT_EQ(SETCONNE({{6, 0, 0}, {6, 30, 0}, {6, 60, 0}, {6, 90, 0}, {6, 120, 0}},
                     {{1, 2, 0}, {2, 3, 2}, {3, 4, 8}, {4, 5, 3}}, main_), EngineOk);
  std::vector<DrawingAtom> a;
  std::vector<DrawingBond> b;
  ASSERT_EQ(GETSTRUCTUREXY(1, a, b, main_), EngineOk);
  ASSERT_EQ(b.size(), 4u);
  // The order 8 comes back as 1, while 0, 2 and 3 are kept.
  EXPECT_EQ(std::vector<int>({b[0].order, b[1].order, b[2].order, b[3].order}), std::vector<int>({0, 2, 1, 3}));
  auto d = zt1::session::CurrentDrawing(main_);
  // 30 pixels make 1.5 units, so one unit is 20 pixels here. Positions in the session's drawing
  // count from 0, unlike the atom numbers in the calls.
  EXPECT_NEAR(d->position(1).first - d->position(0).first, 1.5, 1e-9);
}

TEST_F(StructureEdit, MovesWorkInThePixelFrame) {
  SETCONNE({}, {}, main_);
  // The click at (200, 150) of an empty drawing.
  put("object atom\r\nNO 1\r\nSY C\r\nX  2\r\nY -1.5\r\nobject atom\r\nNO 2\r\nX  2.48\r\nY -1.5\r\n" + bond(1, 2));
  // Turns a stored position back into pixels. The y term is subtracted because the drawing's y
  // runs up and the screen's runs down. The drawing is fetched anew in each call, so the result
  // reflects the latest move.
  auto pixel = [&](int i) {
    auto d = zt1::session::CurrentDrawing(main_);
    const auto p = d->position(i);
    return std::make_pair(d->placement.offsetX + d->placement.scale * p.first,
                          d->placement.offsetY - d->placement.scale * p.second);
  };
  EXPECT_NEAR(pixel(0).first, 200, 1e-9);
  EXPECT_NEAR(pixel(0).second, 150, 1e-9);
  // The list is indexed by atom number, so its first entry belongs to no atom: atom 1 has 0 and
  // stays, atom 2 has -1 and moves. X 2.48 was pixel 248, and the shift by 30 and -30 takes it
  // from (248, 150) to (278, 120). The zoom of 0 means no zoom.
  ASSERT_EQ(MANIPULATESTRUCTURE(30, -30, 0, 0, 0, 0, {0, 0, -1}, main_), EngineOk);
  EXPECT_NEAR(pixel(0).first, 200, 1e-9) << "atom 1 is not affected";
  EXPECT_NEAR(pixel(1).first, 278, 1e-9);
  EXPECT_NEAR(pixel(1).second, 120, 1e-9);
  auto d = zt1::session::CurrentDrawing(main_);
  EXPECT_FALSE(d->marked(0));
  EXPECT_TRUE(d->marked(1));
  // A zoom of 0.8 about atom 1 shrinks the bond by 0.8; a quarter turn
  // to the right puts atom 2 below atom 1 on the screen.
  const double before = std::hypot(pixel(1).first - 200, pixel(1).second - 150);
  // Atom 1 lies at the centre (200, 150), so it keeps its place and the bond length shrinks by
  // exactly the factor. Entries of 2 include an atom without marking it.
  ASSERT_EQ(MANIPULATESTRUCTURE(0, 0, 0.8, 200, 150, 0, {0, 2, 2}, main_), EngineOk);
  EXPECT_NEAR(std::hypot(pixel(1).first - 200, pixel(1).second - 150), 0.8 * before, 1e-9);
  EXPECT_FALSE(zt1::session::CurrentDrawing(main_)->marked(1)) << "an all-zero mark set";
  ASSERT_EQ(MANIPULATESTRUCTURE(0, 0, 0, 200, 150, 90, {0, 2, 2}, main_), EngineOk);
  // A new drawing gives round numbers: atom 2 starts at (300, 150), 100 pixels to the right of the
  // centre. A turn by 90 degrees must bring it to (200, 250), and the larger y is further down the
  // screen.
  SETCONNE({}, {}, main_);
  put("object atom\r\nNO 1\r\nX 2\r\nY -1.5\r\nobject atom\r\nNO 2\r\nX 3\r\nY -1.5\r\n");
  ASSERT_EQ(MANIPULATESTRUCTURE(0, 0, 0, 200, 150, 90, {0, 2, 2}, main_), EngineOk);
  EXPECT_NEAR(pixel(1).first, 200, 1e-9);
  EXPECT_NEAR(pixel(1).second, 250, 1e-9);
}

TEST_F(StructureEdit, AddedPartIsScaledPlacedRightAndMarked) {
  // Existing: one bond of 48 pixels; added: bonds of 60 pixels.
  SETCONNE({}, {}, main_);
  // One unit of X is 100 pixels in these texts, so .48 is 48 pixels. The colour on atom 1 is there
  // to show later that attributes survive the joining.
  put("object atom\r\nNO 1\r\nX 0\r\nY 0\r\nobject atom\r\nNO 2\r\nX .48\r\nY 0\r\n" + bond(1, 2) +
      "object atom\r\nNO 1\r\nCL Red\r\n");
  const int32_t base = SAVEDRAWING(0, main_);
  ASSERT_GT(base, 0);
  // This replaces the current drawing with the part to be added; the first one now lives in its
  // slot.
  SETCONNE({{6, 0, 0}, {6, 60, 0}, {8, 60, 60}}, {{1, 2, 1}, {2, 3, 1}}, main_);
  const int32_t slot = ADDDRAWING(base, 1, main_);
  EXPECT_EQ(slot, base);
  // Two atoms and one bond from the slot plus three atoms and two bonds from the current drawing.
  // The joined result is the current drawing and also goes back into the same slot.
  EXPECT_EQ(counts(), std::make_pair(5, 3));
  auto d = zt1::session::CurrentDrawing(main_);
  EXPECT_EQ(get(1, 1), "SY C\r\nCL Red") << "existing atoms keep what they hold";
  std::vector<bool> marks;
  for (int i = 0; i < 5; ++i) marks.push_back(d->marked(i));
  // The atoms from the slot come first and are unmarked; the added ones follow and are marked.
  EXPECT_EQ(marks, std::vector<bool>({false, false, true, true, true}));
  // The added bonds of 60 pixels have to shrink to the 48 of the existing one, a factor of 0.8.
  // Comparing the two lengths within the joined drawing avoids any need to know its unit.
  EXPECT_NEAR(std::hypot(d->position(3).first - d->position(2).first,
                         d->position(3).second - d->position(2).second),
              d->position(1).first - d->position(0).first, 1e-9);
  EXPECT_GT(d->position(2).first, d->position(1).first) << "to the right";
  // The slot holds the same.
  CALLDRAWING(slot, 0, 0, 0, main_);
  EXPECT_EQ(counts(), std::make_pair(5, 3));
}

}  // namespace
