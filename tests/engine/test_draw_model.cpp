// The drawing model: MOL text in and out, untrusted input, the sketch text
// round trip and the stored bond types.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/draw/drawing.h"
#include "test_draw_recorder.h"

using zt1::draw::DepictData;
using zt1::draw::Drawing;
using zt1::draw::ObjectKind;
using ztest::MolBlock;

namespace {

// A failed read is recorded with EXPECT, which does not stop the test, and null is returned.
// Callers must therefore check the pointer before they use it.
std::shared_ptr<Drawing> FromMol(const std::string& mol) {
  std::string reason;
  auto d = zt1::draw::DrawingFromMolBlock(mol, &reason);
  EXPECT_TRUE(d) << reason;
  return d;
}

// Glycine zwitterion with a 13C, a wedge and a few drawing attributes.
std::shared_ptr<Drawing> RichDrawing() {
  // The five atom values are symbol, x, y, charge and isotope, so the N carries +1, the first C is
  // mass 13 and the first O carries -1. Bond rows count atoms from 1, while the setters below
  // count atoms and bonds from 0.
  auto d = FromMol(MolBlock({{"N", 0, 0, 1},
                             {"C", 1.299, 0.75, 0, 13},
                             {"C", 2.598, 0},
                             {"O", 2.598, -1.5, -1},
                             {"O", 3.897, 0.75},
                             {"C", 1.299, 2.25},
                             {"C", 0.5, 3.5}},
                            {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {3, 5, 2}, {2, 6, 1, 1}, {6, 7, 1}}));
  if (!d) return d;
  // Bond 5 is the last row, 6-7. Bond 4 keeps the wedge that its MOL stereo 1 gives it, so the
  // drawing holds wedges of both directions.
  d->setBondType(5, 7);     // wedge narrow at its second atom
  d->setBondType(0, 9);
  d->setBondType(2, 11);
  d->setAttribute(ObjectKind::Molecule, 0, "ST", "Racemate");
  // The value holds a backslash and a CR LF, which a text made of CR LF lines can keep only by
  // escaping them.
  d->setAttribute(ObjectKind::Molecule, 0, "INFO", "two words, a \\ and\r\na break");
  d->setAttribute(ObjectKind::Atom, 0, "CL", "Dark Blue");
  d->setAttribute(ObjectKind::Atom, 6, "LB", "R1");
  d->setAttribute(ObjectKind::Atom, 4, "d", "7.26");
  d->setAttribute(ObjectKind::Bond, 3, "J", "7.5");
  d->setQuerySymbol(6, "N,O,S");
  // Atom 1 here is the "MARK 2" of the sketch text, which counts from 1; the test of damaged
  // sketches relies on that line.
  d->setMarked(1, true);
  d->setMarked(4, true);
  // These are exact binary fractions (400.0625 is 400 + 1/16), so the round trip can compare them
  // with EXPECT_EQ instead of a tolerance.
  d->placement = {31.25, -12.5, 400.0625};
  d->hasPlacement = true;
  d->orientation = {1, 0, 270};
  return d;
}

TEST(DrawModelTest, SketchTextKeepsTheWholeDrawing) {
  auto d = RichDrawing();
  ASSERT_TRUE(d);
  const std::string text = zt1::draw::SketchFromDrawing(*d);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(text.rfind("#ZT1-SKETCH 1\r\n", 0), 0u);
  ASSERT_NE(text.find("\r\nEND\r\n"), std::string::npos);
  std::string reason;
  auto back = zt1::draw::DrawingFromSketch(text, &reason);
  ASSERT_TRUE(back) << reason;

  // Both counts must agree before the loops, which index the second drawing with the limits of the
  // first.
  ASSERT_EQ(back->atomCount(), d->atomCount());
  ASSERT_EQ(back->bondCount(), d->bondCount());
  const DepictData a = d->depiction(0), b = back->depiction(0);
  for (int i = 0; i < d->atomCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.atoms[i].symbol, a.atoms[i].symbol);
    EXPECT_EQ(b.atoms[i].charge, a.atoms[i].charge);
    EXPECT_EQ(b.atoms[i].isotope, a.atoms[i].isotope);
    // Coordinates pass through decimal text, so a small rounding difference is allowed.
    EXPECT_NEAR(b.atoms[i].x, a.atoms[i].x, 1e-5);
    EXPECT_NEAR(b.atoms[i].y, a.atoms[i].y, 1e-5);
    EXPECT_EQ(back->marked(i), d->marked(i));
    EXPECT_EQ(back->querySymbol(i), d->querySymbol(i));
    EXPECT_EQ(back->attributes(ObjectKind::Atom, i), d->attributes(ObjectKind::Atom, i));
  }
  for (int j = 0; j < d->bondCount(); ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(b.bonds[j].a1, a.bonds[j].a1);
    EXPECT_EQ(b.bonds[j].a2, a.bonds[j].a2);
    // Together with the atom checks above, this requires type 7 to come back as 7 with its atoms
    // in the same order, not as a type 6 with its atoms swapped.
    EXPECT_EQ(back->bondType(j), d->bondType(j));
    EXPECT_EQ(back->attributes(ObjectKind::Bond, j), d->attributes(ObjectKind::Bond, j));
  }
  EXPECT_EQ(back->attributes(ObjectKind::Molecule, 0), d->attributes(ObjectKind::Molecule, 0));
  // The literal is checked as well, because the comparison above would also hold if both drawings
  // had lost the attribute.
  EXPECT_EQ(back->attribute(ObjectKind::Molecule, 0, "INFO"), "two words, a \\ and\r\na break");
  EXPECT_TRUE(back->hasPlacement);
  EXPECT_EQ(back->placement.scale, 31.25);
  EXPECT_EQ(back->placement.offsetX, -12.5);
  EXPECT_EQ(back->placement.offsetY, 400.0625);
  EXPECT_EQ(back->orientation.flipX, 1);
  EXPECT_EQ(back->orientation.angle, 270);
  // Writing the read drawing again gives the same text.
  EXPECT_EQ(zt1::draw::SketchFromDrawing(*back), text);
}

TEST(DrawModelTest, SketchTextsOfOthersAndDamagedOnesAreRefused) {
  const std::string good = zt1::draw::SketchFromDrawing(*RichDrawing());
  // Changes the first occurrence of a piece of the good text. If the piece is absent, find gives
  // npos and replace throws, so a changed sketch format cannot leave a case undamaged unnoticed.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case { const char* name; std::string text; std::string reasonPart; };
  // Each case breaks one thing and names a part of the reason it must give. The drawing has 7
  // atoms, so MARK 99 points nowhere. The cut before END uses rfind because the embedded MOL block
  // has END lines of its own.
  const std::vector<Case> cases = {
      {"empty", "", "not written by this program"},
      {"another program's sketch", "SKETCH\r\nwhatever\r\n", "not written by this program"},
      {"a newer version", replaced("#ZT1-SKETCH 1", "#ZT1-SKETCH 2.1"), "2.1"},
      {"cut in the MOL block", good.substr(0, good.find("M  V30 END BOND")), "incomplete"},
      {"no END", good.substr(0, good.rfind("END")), "incomplete"},
      {"an atom it lacks", replaced("MARK 2", "MARK 99"), "99"},
      {"a bad bond type", replaced("BO 7", "BO 12"), "BO 12"},
      {"a bad placement", replaced("PLACE 31.25", "PLACE -1"), "placement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_FALSE(zt1::draw::DrawingFromSketch(c.text, &reason));
    EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
  }
  // An empty drawing round-trips too.
  Drawing empty;
  std::string reason;
  auto back = zt1::draw::DrawingFromSketch(zt1::draw::SketchFromDrawing(empty), &reason);
  ASSERT_TRUE(back) << reason;
  EXPECT_TRUE(back->empty());
}

TEST(DrawModelTest, MalformedMolTextGivesAReasonNeverACrash) {
  const std::string good = MolBlock({{"C", 0, 0}, {"O", 1.5, 0}}, {{1, 2, 1}});
  struct Case { const char* name; std::string text; };
  // In the three-character columns of V2000, "99999 1" reads as 999 atoms and 99 bonds, with no
  // such lines following. The binary case gives its length of 11 because it contains a zero byte,
  // where a plain C string would end.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"header only", "\n\n\n"},
      {"huge counts", "\n\n\n99999 1  0  0  0  0  0  0  0  0999 V2000\nM  END\n"},
      {"counts beyond the lines", "\n\n\n  5  4  0  0  0  0  0  0  0  0999 V2000\n    0.0000"},
      {"letters in the counts", "\n\n\n  a  b  0  0  0  0  0  0  0  0999 V2000\nM  END\n"},
      {"bond to a missing atom",
       "\n\n\n  1  1  0  0  0  0  0  0  0  0999 V2000\n    0.0000    0.0000    0.0000 C   0  0\n"
       "  1  9  1  0\nM  END\n"},
      {"garbage atom line", "\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\nxyz\nM  END\n"},
      {"V3000 without counts", "\n\n\n  0  0  0  0  0  0  0  0  0  0999 V3000\nM  V30 BEGIN CTAB\nM  END\n"},
      {"V3000 huge counts",
       "\n\n\n  0  0  0  0  0  0  0  0  0  0999 V3000\nM  V30 BEGIN CTAB\nM  V30 COUNTS 20000 0 0 0 0\nM  END\n"},
      {"binary", std::string("\x01\xff\x00\x10garbage", 11)},
      {"truncated good", good.substr(0, good.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_FALSE(zt1::draw::DrawingFromMolBlock(c.text, &reason));
    EXPECT_FALSE(reason.empty());
  }
}

TEST(DrawModelTest, MolTextVariantsThatAreRead) {
  const std::string good = MolBlock({{"C", 0, 0}, {"O", 1.5, 0}}, {{1, 2, 1}});
  // CR LF and CR line ends, decimal commas in coordinates, an SD record.
  std::string crlf, cr, comma = good;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (char c : good) cr += c == '\n' ? '\r' : c;
  // The coordinate field is 10 characters wide, and the replacement has the same width, so the
  // columns after it stay in place.
  comma.replace(comma.find("    1.5000"), 10, "    1,5000");
  // Two records follow each other here, and the expected count of 2 atoms means that they must not
  // be merged into 4.
  const std::string sd = good + "> <NAME>\nmethanol\n\n$$$$\n" + good;
  for (const std::string& text : {crlf, cr, comma, sd}) {
    auto d = FromMol(text);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->atomCount(), 2);
    // Reading "1,5000" only up to its comma would give 1 and fail here.
    EXPECT_NEAR(d->position(1).first, 1.5, 1e-9);
  }
}

// The first three lines of a MOL text are free header text, here made to look like V3000 lines. A
// reader that searched for COUNTS from the top would find 99 instead of the 2 in the real block.
TEST(DrawModelTest, AV3000HeaderThatLooksLikeItsBlockIsTakenAsText) {
  const std::string block =
      "M  V30 COUNTS 99 x\nM  V30 BEGIN ATOM\nM  V30 1 N 0 0 0 0\n"
      "  0  0  0     0  0            999 V3000\n"
      "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0\nM  V30 BEGIN ATOM\n"
      "M  V30 1 C 0 0 0 0\nM  V30 2 O 1.5 0 0 0\nM  V30 END ATOM\n"
      "M  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  V30 END BOND\nM  V30 END CTAB\nM  END\n";
  auto d = FromMol(block);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->atomCount(), 2);
  auto back = FromMol(d->molBlock(true));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->atomCount(), 2);
}

TEST(DrawModelTest, StoredBondTypesComeFromTheMolStereoAndGoBack) {
  // Wedge (1), hashed (6), wavy (4) single bonds and an either double (3).
  auto d = FromMol(MolBlock({{"C", 0, 0}, {"C", 1.5, 0}, {"O", 1.5, 1.5}, {"N", 3, 0}, {"C", 0, 1.5},
                             {"C", 4.5, 0}, {"C", 6, 0}},
                            {{2, 1, 1, 1}, {2, 3, 1, 6}, {2, 4, 1, 4}, {1, 5, 1, 0}, {4, 6, 2, 3},
                             {6, 7, 3, 0}}));
  ASSERT_TRUE(d);
  // In bond order: wedge 1 becomes 6, hashed 6 becomes 8, wavy 4 becomes 5, the plain single stays
  // 1, the either double becomes 10 and the triple is 3.
  const std::vector<int> expected{6, 8, 5, 1, 10, 3};
  for (int j = 0; j < 6; ++j) EXPECT_EQ(d->bondType(j), expected[j]) << j;
  // A wedge narrow at its second atom goes out with its atoms swapped.
  d->setBondType(3, 7);
  // Bond 3 joins atoms 0 and 4, and type 7 puts its narrow end at atom 4. A MOL wedge starts at
  // its first atom, so the bond is written as 5-1 and read back as type 6 from atom 4 to atom 0.
  auto back = FromMol(zt1::draw::MolBlockFromDrawing(*d));
  ASSERT_TRUE(back);
  const DepictData dd = back->depiction(0);
  bool swapped = false;
  // The loop variable must stay a reference: its address minus the start of the vector gives the
  // bond index.
  for (const auto& b : dd.bonds)
    if (b.a1 == 4 && b.a2 == 0) swapped = back->bondType(static_cast<int>(&b - dd.bonds.data())) == 6;
  EXPECT_TRUE(swapped);
  int wedges = 0;
  for (int j = 0; j < back->bondCount(); ++j) wedges += back->bondType(j) == 6;
  // One is the wedge of bond 0, the other the swapped bond.
  EXPECT_EQ(wedges, 2);
}

TEST(DrawModelTest, MirroringTurnsWedgesIntoHashes) {
  auto d = FromMol(MolBlock({{"C", 0, 0}, {"C", 1.5, 0}, {"O", 1.5, 1.5}}, {{2, 1, 1, 1}, {2, 3, 1, 6}}));
  ASSERT_TRUE(d);
  // One mirror exchanges the two kinds: 6 becomes 8 and 8 becomes 6.
  d->applyOrientation(1, 0, 0);
  EXPECT_EQ(d->bondType(0), 8);
  EXPECT_EQ(d->bondType(1), 6);
  // Two mirrors are a turn: the wedges stay.
  d->applyOrientation(1, 1, 0);
  // Orientations act on the drawing as it now stands, so the type stays at the 8 left by the first
  // mirror and does not return to 6.
  EXPECT_EQ(d->bondType(0), 8);
  d->applyOrientation(0, 0, 180);
  EXPECT_EQ(d->bondType(0), 8);
}

TEST(DrawModelTest, AbbreviationGroupsOfMolFilesCanBeExpanded) {
  // Toluene with its methyl as a superatom group "Me".
  std::string mol = MolBlock({{"C", 0, 1.5}, {"C", 1.299, 0.75}, {"C", 1.299, -0.75}, {"C", 0, -1.5},
                              {"C", -1.299, -0.75}, {"C", -1.299, 0.75}, {"C", 0, 3.0}},
                             {{1, 2, 2}, {2, 3, 1}, {3, 4, 2}, {4, 5, 1}, {5, 6, 2}, {6, 1, 1}, {1, 7, 1}});
  // The group lines go in before the end line: group 1 is a SUP with atom 7 as its member, bond 7
  // as the bond leading to it and Me as its label.
  mol.replace(mol.find("M  END"), 6,
              "M  STY  1   1 SUP\nM  SLB  1   1   1\nM  SAL   1  1   7\nM  SBL   1  1   7\n"
              "M  SMT   1 Me\nM  END");
  auto d = FromMol(mol);
  ASSERT_TRUE(d);
  const DepictData contracted = d->depiction(0);
  // The contracted group still has its one atom in the list, so the label is found at index 6,
  // which is atom 7 of the file.
  ASSERT_EQ(contracted.atoms.size(), 7u);
  EXPECT_EQ(contracted.atoms[6].label, "Me");
  d->expandAbbreviations();
  EXPECT_TRUE(d->depiction(0).atoms[6].label.empty());
}

}  // namespace
