// Structure files: MOL, sketch and plot files written from and read into the
// current drawing, SVG pictures, and the refusal of files that cannot be
// used.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <tuple>

#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "engine/text/lines.h"
#include "test_broken_bonds.h"
#include "test_draw_recorder.h"
#include "test_draw_samples.h"

namespace fs = std::filesystem;
using zt1::draw::Drawing;
using zt1::draw::ObjectKind;
using ztest::MolBlock;

namespace {

using ztest::Formats;
using ztest::Format;
using ztest::ReadBytes;
using ztest::ReadCall;
using ztest::SdRecords;
using ztest::WriteBytes;

// Returns null when the text cannot be parsed: EXPECT only records the failure, and a fatal ASSERT
// would not compile here because it returns without a value. Callers that go on to use the drawing
// assert the pointer first.
std::shared_ptr<Drawing> FromMol(const std::string& mol) {
  std::string reason;
  auto d = zt1::draw::DrawingFromMolBlock(mol, &reason);
  EXPECT_TRUE(d) << reason;
  return d;
}

// Same atoms (element, charge, mass number, x and y), same bonds (atoms
// and stored type).
void ExpectSameStructure(const Drawing& got, const Drawing& want) {
  // The counts are fatal checks because the loops below index both drawings by the same number. A
  // fatal failure leaves only this helper; the calling test carries on.
  ASSERT_EQ(got.atomCount(), want.atomCount());
  ASSERT_EQ(got.bondCount(), want.bondCount());
  const auto g = got.depiction(0), w = want.depiction(0);
  for (int i = 0; i < want.atomCount(); ++i) {
    SCOPED_TRACE("atom " + std::to_string(i + 1));
    EXPECT_EQ(got.elementNumber(i), want.elementNumber(i));
    EXPECT_EQ(g.atoms[i].charge, w.atoms[i].charge);
    EXPECT_EQ(g.atoms[i].isotope, w.atoms[i].isotope);
    // The tolerance matches the four decimals of a V2000 coordinate field, so the rounding of one
    // save is accepted and a larger shift is not.
    EXPECT_NEAR(got.position(i).first, want.position(i).first, 1e-4);
    EXPECT_NEAR(got.position(i).second, want.position(i).second, 1e-4);
  }
  // Bonds are sorted before they are compared, so a file may list them in another order. The two
  // atoms of a bond are not swapped into a fixed order: a bond 1-2 that comes back as 2-1 is a
  // difference, which matters for wedges because they start at the first atom.
  auto bonds = [](const zt1::draw::DepictData& d, const Drawing& dr) {
    std::vector<std::tuple<int, int, int>> b;
    for (size_t j = 0; j < d.bonds.size(); ++j)
      b.emplace_back(d.bonds[j].a1, d.bonds[j].a2, dr.bondType(static_cast<int>(j)));
    std::sort(b.begin(), b.end());
    return b;
  };
  EXPECT_EQ(bonds(g, got), bonds(w, want));
}

// A zwitterion with a 13C and the stereo bond types a MOL file keeps:
// wedge, hashed wedge and wavy single bonds, an either double bond.
std::string Stereo() {
  // Atoms give symbol, x, y, then charge and mass number, so the 13C needs an explicit charge of 0
  // before its 13. Bonds give two atom numbers counted from 1, the order and the stereo code. The
  // steps of 1.299 and 0.75 make bonds 1.5 long: the square root of 1.687 + 0.5625.
  return MolBlock({{"N", 0, 0, 1},
                   {"C", 1.299, 0.75, 0, 13},
                   {"C", 2.598, 0},
                   {"O", 2.598, -1.5, -1},
                   {"O", 3.897, 0.75},
                   {"C", 1.299, 2.25},
                   {"C", 0.0, 3.0},
                   {"C", 2.598, 3.0},
                   {"C", 2.598, 4.5},
                   {"Cl", -1.299, 2.25}},
                  {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {3, 5, 2}, {2, 6, 1, 1}, {6, 7, 1, 6},
                   {6, 8, 1, 4}, {8, 9, 2, 3}, {7, 10, 1}});
}

std::string Propane() {
  return MolBlock({{"C", 0, 0}, {"C", 1.299, 0.75}, {"C", 2.598, 0}}, {{1, 2, 1}, {2, 3, 1}});
}

// Gives each test a connected client, whose number is in main_, and an empty folder of its own.
// Tests put a drawing in place, save or read through the engine calls with main_, and then look at
// the current drawing, the message and the folder.
class StructureFileTest : public ::testing::Test {
 protected:
  // Sessions and drawings are cleared before connecting as well as in TearDown, so a test does not
  // depend on what ran earlier in the same process. When an ASSERT fails here the test body is
  // skipped, but TearDown still runs.
  void SetUp() override {
    zt1::session::ResetForTests();
    zt1::session::ResetDrawingsForTests();
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, main_), EngineOk);
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override {
    zt1::session::ResetDrawingsForTests();
    zt1::session::ResetForTests();
  }
  // Only builds the path; nothing is created, so a test can also name a file that must not exist.
  fs::path file(const std::string& name) const { return fs::path(dir_.path().toStdString()) / name; }
  // The session works on the very drawing that is current: changing the object returned by
  // current() changes what the next save writes. Tests that need an untouched original therefore
  // pass a copy.
  void setCurrent(std::shared_ptr<Drawing> d) { zt1::session::SetCurrentDrawing(main_, std::move(d)); }
  void setCurrent(const std::string& mol) { setCurrent(FromMol(mol)); }
  // Needed beside setCurrent because setCurrent(nullptr) would be ambiguous: a null pointer
  // converts to a shared_ptr and to a std::string alike.
  void clearCurrent() { zt1::session::SetCurrentDrawing(main_, nullptr); }
  std::shared_ptr<Drawing> current() const { return zt1::session::CurrentDrawing(main_); }
  std::string engineMessage() const {
    std::string m;
    GETENGINEMESSAGE(m, main_);
    return m;
  }
  // The file names left in the folder.
  std::vector<std::string> folderContents() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path().toStdString()))
      names.push_back(e.path().filename().string());
    // A directory iterator gives names in no particular order, so they are sorted to be compared
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  int32_t main_ = 0;
  // The destructor deletes the folder with everything in it, after TearDown. The fixture is built
  // anew for each test, so no files pass from one test to the next.
  QTemporaryDir dir_;
};

TEST_F(StructureFileTest, EveryFormatGivesBackTheSameStructure) {
  std::vector<std::pair<std::string, std::string>> structures = {{"stereo", Stereo()},
                                                                 {"propane", Propane()}};
  const auto sd = SdRecords("/usr/share/RDKit/Data/NCI/first_200.props.sdf", 10);
  ASSERT_GE(sd.size(), 10u);
  // The 10 passed above takes every tenth record, so entry k is record k * 10 + 1 of the file: k =
  // 3 is named "NCI record 31".
  for (size_t k = 0; k < sd.size(); ++k) structures.emplace_back("NCI record " + std::to_string(k * 10 + 1), sd[k]);
  // A MOL file with 3D coordinates: x and y are kept.
  structures.emplace_back("bzr_q1.mol", ReadBytes("/usr/share/RDKit/Projects/DbCLI/testData/bzr_q1.mol"));

  for (const auto& [name, mol] : structures) {
    auto original = FromMol(mol);
    ASSERT_TRUE(original) << name;
    for (const Format& f : Formats) {
      SCOPED_TRACE(name + " as " + f.extension);
      const fs::path path = file("s" + std::string(f.extension));
      // A copy is saved, so whatever saving or reading does to the current drawing, the comparison
      // below still has the structure as it was parsed.
      setCurrent(std::make_shared<Drawing>(*original));
      // The old text must be gone after a successful save, which shows that success clears the
      // message and does not merely leave it alone.
      std::string message = "stale";
      ASSERT_EQ(f.save(path, message, main_), 1) << message;
      EXPECT_EQ(message, "");
      // With no current drawing left, the structure compared below can only have come from the
      // file.
      clearCurrent();
      ASSERT_EQ(f.read(path, message, main_), 1) << message;
      EXPECT_EQ(message, "");
      ExpectSameStructure(*current(), *original);
    }
  }
  // Nothing but the written files is left in the folder.
  EXPECT_EQ(folderContents(), (std::vector<std::string>{"s.mol", "s.plt", "s.skc"}));
}

TEST_F(StructureFileTest, SketchFilesKeepWhatMolFilesCannotAndAreUtf8) {
  auto d = FromMol(Stereo());
  ASSERT_TRUE(d);
  // Engine texts are Latin-1: "\xe9" is an e with an acute accent.
  d->setAttribute(ObjectKind::Molecule, 0, "INFO", "Caf\xe9 &#945; line\r\nbreak");
  d->setAttribute(ObjectKind::Atom, 0, "CL", "Dark Blue");
  d->setAttribute(ObjectKind::Atom, 6, "LB", "R1");
  d->setAttribute(ObjectKind::Bond, 3, "J", "7.5");
  d->setQuerySymbol(9, "X");
  d->setBondType(2, 11);
  d->setMarked(4, true);
  // The values are the scale and the two offsets. Both numbers checked after reading, 31.25 and
  // 400.0625, are exact in binary, so the test can ask for equality without a tolerance.
  d->placement = {31.25, -12.5, 400.0625};
  d->hasPlacement = true;
  d->orientation = {1, 0, 90};
  setCurrent(d);
  std::string message;
  ASSERT_EQ(SAVESKCFILE(file("a.skc"), message, main_), 1) << message;
  const std::string bytes = ReadBytes(file("a.skc"));
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix. The carriage return belongs to the header line.
  EXPECT_EQ(bytes.rfind("#ZT1-SKETCH 1\r\n", 0), 0u);
  EXPECT_NE(bytes.find("Caf\xc3\xa9 \xce\xb1 line"), std::string::npos) << "UTF-8 on disk";

  // The same file in Latin-1 (as another editor may save it), which cannot
  // hold the alpha, reads the same.
  std::string latin1 = bytes;
  // The nine bytes replaced are "Caf", two for the accented e, a space, two for the alpha and a
  // space. The lone 0xe9 followed by a space is not valid UTF-8, so the result can only be read as
  // a single-byte text.
  latin1.replace(latin1.find("Caf\xc3\xa9 \xce\xb1 "), 9, "Caf\xe9 a ");
  WriteBytes(file("latin1.skc"), latin1);

  // Characters that Latin-1 lacks are held in the engine as numeric entities: &#945; is written as
  // a real alpha and comes back as &#945;. The second file lost its alpha before it was read, so a
  // plain "a" is expected there. The line break inside the text must survive in both.
  for (const auto& [name, info] : {std::pair<std::string, std::string>{"a.skc", "Caf\xe9 &#945; line\r\nbreak"},
                                   {"latin1.skc", "Caf\xe9 a line\r\nbreak"}}) {
    SCOPED_TRACE(name);
    clearCurrent();
    ASSERT_EQ(READDISKSKCFILE(file(name), message, main_), 1) << message;
    auto back = current();
    ExpectSameStructure(*back, *d);
    EXPECT_EQ(back->attribute(ObjectKind::Molecule, 0, "INFO"), info);
    EXPECT_EQ(back->attribute(ObjectKind::Atom, 0, "CL"), "Dark Blue");
    EXPECT_EQ(back->attribute(ObjectKind::Atom, 6, "LB"), "R1");
    EXPECT_EQ(back->attribute(ObjectKind::Bond, 3, "J"), "7.5");
    EXPECT_EQ(back->querySymbol(9), "X");
    EXPECT_EQ(back->bondType(2), 11);
    EXPECT_TRUE(back->marked(4));
    // The neighbouring atom is checked too, so that a reader marking every atom would not pass.
    EXPECT_FALSE(back->marked(3));
    EXPECT_EQ(back->placement.scale, 31.25);
    EXPECT_EQ(back->placement.offsetY, 400.0625);
    EXPECT_EQ(back->orientation.angle, 90);
  }
}

TEST_F(StructureFileTest, QueryAtomsHCountsAndAnyBondsGoIntoMolFiles) {
  // A, Q, an atom list, a NOT list, an H-count condition and an any bond.
  const std::string query =
      "query\n  test\n\n  6  5  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 A   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.5000    0.0000    0.0000 Q   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    3.0000    0.0000    0.0000 L   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    4.5000    0.0000    0.0000 L   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    6.0000    0.0000    0.0000 N   0  0  0  2  0  0  0  0  0  0  0  0\n"
      "    7.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "  1  2  8  0\n  2  3  1  0\n  3  4  1  0\n  4  5  1  0\n  5  6  1  0\n"
      "M  ALS   3  3 F N   O   S   \nM  ALS   4  2 T F   Cl  \nM  END\n";
  WriteBytes(file("q.mol"), query);
  std::string message;
  ASSERT_EQ(READDISKMOLFILE(file("q.mol"), message, main_), 1) << message;
  auto read = current();
  EXPECT_EQ(read->querySymbol(0), "A");
  EXPECT_EQ(read->querySymbol(1), "Q");
  // The list on the atom comes from the M  ALS line, not from the L in the atom line. F in that
  // line means one of these elements, T means none of them, which is why atom 4 reads as "not
  // F,Cl".
  EXPECT_EQ(read->querySymbol(2), "N,O,S");
  EXPECT_EQ(read->querySymbol(3), "not F,Cl");
  // The H-count column holds the count plus one, so that 0 can mean no condition: the 2 in the
  // file is one hydrogen here, and the "0" set below is written as 1.
  EXPECT_EQ(read->attribute(ObjectKind::Atom, 4, "HCO"), "1");
  EXPECT_EQ(read->sketchOrders()[0], 0) << "any bond";

  // Query symbols and conditions set in the drawing are written as well.
  auto d = std::make_shared<Drawing>(*read);
  d->setQuerySymbol(5, "M2");
  d->setAttribute(ObjectKind::Atom, 0, "HCO", "0");
  setCurrent(d);
  ASSERT_EQ(SAVEMOLFILE(file("out.mol"), message, main_), 1) << message;
  const std::string out = ReadBytes(file("out.mol"));
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GT(lines.size(), 10u);
  struct Expected { int atom; const char* symbol; const char* hCount; };
  for (const Expected& e : {Expected{1, "A  ", "  1"}, Expected{2, "Q  ", "  0"},
                            Expected{3, "L  ", "  0"}, Expected{4, "L  ", "  0"},
                            Expected{5, "N  ", "  2"}, Expected{6, "L  ", "  0"}}) {
    SCOPED_TRACE(e.atom);
    // Three header lines and the counts line come first, so atom n stands at index 3 + n: atom 1
    // is lines[4].
    const std::string& l = lines[3 + e.atom];
    ASSERT_GE(l.size(), 45u);
    // Three coordinates of ten characters and a space fill positions 0 to 30, so the symbol takes
    // 31 to 33. The mass difference, charge and stereo fields follow, and the H count takes 42 to
    // 44, hence the length of at least 45.
    EXPECT_EQ(l.substr(31, 3), e.symbol);
    EXPECT_EQ(l.substr(42, 3), e.hCount);
  }
  EXPECT_NE(out.find("M  ALS   3  3 F N   O   S   \n"), std::string::npos) << out;
  EXPECT_NE(out.find("M  ALS   4  2 T F   Cl  \n"), std::string::npos) << out;
  // M2 has no place of its own in the file; it is written as the list of the nine elements it
  // stands for. Each symbol is padded to four characters, the last one too. Reading therefore
  // gives back the list below and not the name M2.
  EXPECT_NE(out.find("M  ALS   6  9 F Li  Na  K   Rb  Cs  Mg  Ca  Sr  Ba  \n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  1  2  8  0"), std::string::npos) << out;

  clearCurrent();
  ASSERT_EQ(READDISKMOLFILE(file("out.mol"), message, main_), 1) << message;
  auto back = current();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(back->querySymbol(i), read->querySymbol(i)) << i;
  EXPECT_EQ(back->querySymbol(5), "Li,Na,K,Rb,Cs,Mg,Ca,Sr,Ba");
  EXPECT_EQ(back->attribute(ObjectKind::Atom, 0, "HCO"), "0");
  EXPECT_EQ(back->attribute(ObjectKind::Atom, 4, "HCO"), "1");
  EXPECT_EQ(back->sketchOrders()[0], 0);

  // Lists with members that are no elements (query symbols, unknown texts)
  // still give a file that reads back: such members are left out.
  for (const char* list : {"N,Xx,*", "not F,Som", "not Som", "A,Q"}) {
    SCOPED_TRACE(list);
    auto q = std::make_shared<Drawing>(*read);
    q->setQuerySymbol(2, list);
    setCurrent(q);
    ASSERT_EQ(SAVEMOLFILE(file("lists.mol"), message, main_), 1) << message;
    clearCurrent();
    // Only a successful read is asked for. "not Som" and "A,Q" name no element at all, so these
    // cases also cover a list from which nothing remains.
    EXPECT_EQ(READDISKMOLFILE(file("lists.mol"), message, main_), 1)
        << message << "\n" << ReadBytes(file("lists.mol"));
  }
}

TEST_F(StructureFileTest, V3000IsReadAndLargeDrawingsAreWrittenAsV3000) {
  const std::string v3000 =
      "ammonium acetate\n  test\n\n  0  0  0     0  0            999 V3000\n"
      "M  V30 BEGIN CTAB\nM  V30 COUNTS 5 3 0 0 0\nM  V30 BEGIN ATOM\n"
      "M  V30 1 N 0 0 0 0 CHG=1\nM  V30 2 C 3 0 0 0\nM  V30 3 C 4,299 0,75 0 0\n"
      "M  V30 4 O 5.598 0 0 0 CHG=-1\nM  V30 5 O 4.299 2.25 0 0 MASS=18\n"
      "M  V30 END ATOM\nM  V30 BEGIN BOND\nM  V30 1 1 2 3\nM  V30 2 1 3 4\nM  V30 3 2 3 5\n"
      "M  V30 END BOND\nM  V30 END CTAB\nM  END\n";
  WriteBytes(file("v3.mol"), v3000);
  std::string message;
  ASSERT_EQ(READDISKMOLFILE(file("v3.mol"), message, main_), 1) << message;
  auto d = current();
  ASSERT_EQ(d->atomCount(), 5);
  const auto dd = d->depiction(0);
  EXPECT_EQ(dd.atoms[0].charge, 1);
  EXPECT_EQ(dd.atoms[3].charge, -1);
  EXPECT_EQ(dd.atoms[4].isotope, 18);
  // Index 2 is the third atom, whose line has "4,299 0,75" where the others use points. The comma
  // must be taken as a decimal separator, not as the end of the number.
  EXPECT_NEAR(d->position(2).first, 4.299, 1e-9) << "a decimal comma";

  // A chain of 1200 atoms does not fit V2000.
  std::string chain = "chain\n  test\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\n"
                      "M  V30 COUNTS 1200 1199 0 0 0\nM  V30 BEGIN ATOM\n";
  // The counts fields of V2000 have three digits, so 999 is the largest number of atoms they can
  // hold. Odd atoms lie at y = 0 and even ones at 0.75, which gives the chain real coordinates and
  // keeps the layout for drawings without any out of this test.
  for (int i = 1; i <= 1200; ++i)
    chain += "M  V30 " + std::to_string(i) + " C " + std::to_string(1.299 * i) + " " +
             (i % 2 ? "0" : "0.75") + " 0 0\n";
  chain += "M  V30 END ATOM\nM  V30 BEGIN BOND\n";
  for (int i = 1; i < 1200; ++i)
    chain += "M  V30 " + std::to_string(i) + " 1 " + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
  chain += "M  V30 END BOND\nM  V30 END CTAB\nM  END\n";
  setCurrent(chain);
  // Index 7 is atom 8 of the file. V3000 writes the list in the atom line itself, as [N,O], where
  // V2000 uses an M  ALS line.
  current()->setQuerySymbol(7, "N,O");
  ASSERT_EQ(SAVEMOLFILE(file("chain.mol"), message, main_), 1) << message;
  const std::string out = ReadBytes(file("chain.mol"));
  EXPECT_NE(out.find("V3000"), std::string::npos);
  EXPECT_NE(out.find("M  V30 8 [N,O] "), std::string::npos);
  clearCurrent();
  ASSERT_EQ(READDISKMOLFILE(file("chain.mol"), message, main_), 1) << message;
  EXPECT_EQ(current()->atomCount(), 1200);
  EXPECT_EQ(current()->bondCount(), 1199);
  EXPECT_EQ(current()->querySymbol(7), "N,O");
}

TEST_F(StructureFileTest, PlotFilesCarryTheMolFileInCommentsThenThePicture) {
  setCurrent(Propane());
  std::string message;
  ASSERT_EQ(SAVEPLTFILE(file("p.plt"), message, main_), 1) << message;
  const std::string plot = ReadBytes(file("p.plt"));
  EXPECT_EQ(plot.rfind("IN;", 0), 0u);
  const size_t firstChunk = plot.find("CO\"ZT1-MOL 1 ");
  const size_t pen = plot.find("SP1;");
  ASSERT_NE(firstChunk, std::string::npos);
  ASSERT_NE(pen, std::string::npos);
  // The structure stands before the pen is selected, so a plotter passes over the comments before
  // it draws anything. SP0 after that puts the pen away.
  EXPECT_LT(firstChunk, pen);
  EXPECT_NE(plot.find("SP0;", pen), std::string::npos);

  // Each comment stays within 200 characters; the chunks join to the MOL file.
  std::string base64;
  for (size_t at = plot.find("CO\""); at != std::string::npos; at = plot.find("CO\"", at + 1)) {
    const size_t end = plot.find("\";", at);
    ASSERT_NE(end, std::string::npos);
    // From the C of CO to the semicolon after the closing quote; the 2 counts those last two
    // characters.
    EXPECT_LE(end + 2 - at, 200u);
    // The 13 characters skipped are CO and the quote (3) and the tag "ZT1-MOL 1 " with its
    // trailing space (10). The chunks are joined before decoding, as they are pieces of one base64
    // text.
    base64 += plot.substr(at + 13, end - at - 13);
  }
  const QByteArray mol = QByteArray::fromBase64(QByteArray::fromStdString(base64));
  EXPECT_NE(mol.indexOf("V2000"), -1);
  EXPECT_NE(mol.indexOf("M  END"), -1);

  // Pen-down moves in plotter units of 0.025 mm: the bonds are the
  // printer bond limit (10 mm, 400 units) long.
  double longest = 0;
  const QRegularExpression move(QStringLiteral("PU(-?\\d+),(-?\\d+);PD(-?\\d+),(-?\\d+)"));
  auto it = move.globalMatch(QString::fromStdString(plot));
  int moves = 0;
  while (it.hasNext()) {
    const auto m = it.next();
    ++moves;
    // Captures 1 and 2 are where the pen goes while up, 3 and 4 where it draws to, so the distance
    // between them is the length of one stroke.
    longest = std::max(longest, std::hypot(m.captured(3).toDouble() - m.captured(1).toDouble(),
                                           m.captured(4).toDouble() - m.captured(2).toDouble()));
  }
  // Propane has two single bonds and no labels, so it gives exactly two strokes. The tolerance
  // below allows for end points rounded to whole plotter units.
  EXPECT_EQ(moves, 2);
  EXPECT_NEAR(longest, 400, 2);

  // Labels end with the label terminator.
  setCurrent(Stereo());
  ASSERT_EQ(SAVEPLTFILE(file("s.plt"), message, main_), 1) << message;
  const std::string labelled = ReadBytes(file("s.plt"));
  // A label runs until the ETX character, 0x03, which is the usual terminator in HP-GL. Without it
  // the plotter would go on to print the commands that follow as text.
  EXPECT_NE(labelled.find("LBCl\x03;"), std::string::npos);
  EXPECT_NE(labelled.find("LB-\x03;"), std::string::npos) << "the minus of the charge";
  EXPECT_NE(labelled.find("SI"), std::string::npos);
}

TEST_F(StructureFileTest, SvgPicturesAreSizedToTheDrawingInMillimetres) {
  auto widthMm = [&](const fs::path& path) {
    const QByteArray svg = QByteArray::fromStdString(ReadBytes(path));
    EXPECT_TRUE(QSvgRenderer(svg).isValid());
    EXPECT_NE(svg.indexOf("version=\"1.1\""), -1);
    // The width must be stated in millimetres in the svg element itself. Without a match the
    // capture is empty and converts to 0, so the size checks fail as well.
    const auto m = QRegularExpression(QStringLiteral("<svg[^>]*width=\"([0-9.]+)mm\"")).match(QString::fromUtf8(svg));
    EXPECT_TRUE(m.hasMatch()) << svg.left(400).toStdString();
    return m.captured(1).toDouble();
  };
  setCurrent(Propane());
  std::string message;
  ASSERT_EQ(SAVEWMFFILE(file("p.svg"), 0x10 | 0x1000, message, main_), 1) << message;
  const double at10 = widthMm(file("p.svg"));
  // The first value is the bond length in millimetres, and it is now set to 20. The save above was
  // made before any option was set, so it also shows that the default is 10 mm.
  ASSERT_EQ(SETGRAPHICOPTIONS(10, 20, 0, main_), EngineOk);
  ASSERT_EQ(SAVEWMFFILE(file("p.svg"), 0, message, main_), 1) << message;
  const double at20 = widthMm(file("p.svg"));
  // The propane zigzag is 2 * 0.866 bonds wide (plus the line width, which
  // grows with the bond), with two 2 mm margins.
  EXPECT_GT(at10 - 4, 17.32);
  EXPECT_LT(at10 - 4, 18.5);
  EXPECT_NEAR((at20 - 4) / (at10 - 4), 2.0, 0.02);

  // An empty drawing gives the margins only.
  clearCurrent();
  ASSERT_EQ(SAVEWMFFILE(file("empty.svg"), 0, message, main_), 1) << message;
  EXPECT_NEAR(widthMm(file("empty.svg")), 4, 0.2);

  setCurrent(Propane());
  // The extension is in capitals, so the refusal must not depend on the case of the letters. The
  // drawing itself can be saved, which leaves the extension as the only reason.
  EXPECT_EQ(SAVEWMFFILE(file("p.WMF"), 0, message, main_), 0);
  EXPECT_EQ(message, "WMF pictures are not written - save as .svg");
  EXPECT_EQ(engineMessage(), message);
  EXPECT_FALSE(fs::exists(file("p.WMF")));
}

TEST_F(StructureFileTest, FilesThatCannotBeUsedAreRefusedWithTheirReason) {
  const std::string good = Propane();
  std::string plotOfAnother = "IN;SP1;PU0,0;PD400,0;LBtext\x03;SP0;";
  WriteBytes(file("good.mol"), good);
  std::string message;
  setCurrent(good);
  ASSERT_EQ(SAVEPLTFILE(file("good.plt"), message, main_), 1);
  const std::string goodPlot = ReadBytes(file("good.plt"));
  auto replaced = [](std::string s, const std::string& from, const std::string& to) {
    // The text searched for must be present: replace throws out_of_range when find gives npos, so
    // a changed plot format stops the test and cannot go unnoticed.
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  fs::create_directory(file("folder.mol"));
  // Opening a named pipe for reading normally waits for a writer, and there is none here. The kind
  // of file has to be found out before such an open, or the test would hang.
  ASSERT_EQ(::mkfifo(file("pipe.mol").c_str(), 0600), 0);
  // Larger than the limit, without writing 16 MB.
  { std::ofstream(file("huge.mol")); }
  // Extending an empty file this way normally leaves a hole that takes up no disk space. The size
  // is 16,777,217 bytes, one more than 16 MB, so it is the smallest file that must be refused.
  fs::resize_file(file("huge.mol"), (16u << 20) + 1);

  // A content of "" still writes a file, an empty one; only nullopt leaves the disk alone. The two
  // cases must stay distinct, or "empty" would turn into "missing".
  struct Case {
    const char* name;
    ReadCall read;
    std::string file;
    std::optional<std::string> content;   // written first; none for the files made above
    std::string reasonPart;
  };
  // Byte strings containing zeros are given with their length, since a plain literal would end at
  // the first zero. An empty reasonPart is found in every message, so for "binary" any reason will
  // do, as long as there is one.
  std::vector<Case> cases = {
      {"missing", READDISKMOLFILE, "none.mol", std::nullopt, "does not exist"},
      {"a folder", READDISKMOLFILE, "folder.mol", std::nullopt, "is a folder"},
      {"a named pipe", READDISKMOLFILE, "pipe.mol", std::nullopt, "not a regular file"},
      {"oversized", READDISKMOLFILE, "huge.mol", std::nullopt, "larger than 16 MB"},
      {"empty", READDISKMOLFILE, "empty.mol", "", "is empty"},
      {"cut MOL file", READDISKMOLFILE, "cut.mol", good.substr(0, good.size() / 2), "ends inside"},
      {"binary", READDISKMOLFILE, "bin.mol", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), ""},
      {"sketch of another program", READDISKSKCFILE, "other.skc", std::string("\x03\x00SKETCH binary", 15),
       "This .skc file was not written by this program"},
      {"MOL text as a sketch", READDISKSKCFILE, "mol.skc", good, "This .skc file was not written by this program"},
      {"newer sketch", READDISKSKCFILE, "new.skc", "#ZT1-SKETCH 7\r\nEND\r\n", "version 7"},
      {"plot without chunks", READDISKPLTFILE, "other.plt", plotOfAnother,
       "This plot file holds no structure that can be read back"},
      {"plot with a damaged chunk", READDISKPLTFILE, "bad.plt",
       replaced(goodPlot, "CO\"ZT1-MOL 1 ", "CO\"ZT1-MOL 1 *!"), "damaged"},
      {"plot of a newer version", READDISKPLTFILE, "newer.plt",
       "IN;CO\"ZT1-MOL 2 AAAA\";SP1;", "version 2"},
      {"plot whose comment never ends", READDISKPLTFILE, "open.plt", "IN;CO\"ZT1-MOL 1 QUJD",
       "holds no structure"},
  };
  for (const zt1::test::BrokenBlock& b : zt1::test::BrokenBlocks())
    cases.push_back({b.name, READDISKMOLFILE, "broken.mol", b.molblock, b.reasonPart});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content) WriteBytes(file(c.file), *c.content);
    // A full drawing is put in place before each read. Without it, the check that a failed read
    // empties the drawing would succeed on what the previous case left behind.
    setCurrent(good);
    message.clear();
    EXPECT_EQ(c.read(file(c.file), message, main_), 0);
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.find(c.reasonPart), std::string::npos) << message;
    EXPECT_EQ(engineMessage(), message);
    EXPECT_TRUE(current()->empty()) << "a failed read empties the current drawing";
  }
  // The good files still read, and so do V3000 atoms numbered with gaps.
  EXPECT_EQ(READDISKMOLFILE(file("good.mol"), message, main_), 1) << message;
  WriteBytes(file("gaps.mol"), zt1::test::V3000Block("gaps", "1 2 10", "M  V30 1 1 1 2\nM  V30 2 1 2 10\n"));
  EXPECT_EQ(READDISKMOLFILE(file("gaps.mol"), message, main_), 1) << message;
  // The second bond refers to atom 10 although there are only three atoms, so the numbers in the
  // file must be mapped to positions and not used as positions.
  EXPECT_EQ(current()->atomCount(), 3);
  EXPECT_EQ(READDISKPLTFILE(file("good.plt"), message, main_), 1) << message;
  EXPECT_EQ(current()->atomCount(), 3);
}

TEST_F(StructureFileTest, SavesReplaceFilesWholeOrGiveTheReason) {
  setCurrent(Propane());
  std::string message;
  const fs::path missing = file("missing") / "a.mol";
  EXPECT_EQ(SAVEMOLFILE(missing, message, main_), 0);
  // The whole text is compared here, not a part: the message names the folder that is missing, not
  // the file that was to be written.
  EXPECT_EQ(message, "The folder " + file("missing").string() + " does not exist");
  EXPECT_EQ(engineMessage(), message);

  fs::create_directory(file("taken.skc"));
  EXPECT_EQ(SAVESKCFILE(file("taken.skc"), message, main_), 0);
  EXPECT_NE(message.find("is a folder"), std::string::npos) << message;
  ASSERT_EQ(::mkfifo(file("pipe.plt").c_str(), 0600), 0);
  EXPECT_EQ(SAVEPLTFILE(file("pipe.plt"), message, main_), 0);
  EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;
  // A save that renames a new file over the old name would succeed on a pipe and quietly remove
  // it, so the pipe must still be one afterwards.
  EXPECT_TRUE(fs::is_fifo(file("pipe.plt")));

  // The number 4711 stands for a client that is not connected. The refused save must leave nothing
  // behind: p.plt does not appear in the folder listing further down.
  EXPECT_EQ(SAVEPLTFILE(file("p.plt"), message, 4711), 0);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(READDISKMOLFILE(file("p.plt"), message, 4711), 0);
  EXPECT_FALSE(message.empty());

  // A file is replaced by a new one renamed over it (a second link to the
  // old file still sees the old content), keeping its permissions; no
  // temporary file stays.
  WriteBytes(file("kept.mol"), "old");
  // Mode 0640 differs from the 0600 common for temporary files and from the 0644 that the usual
  // umask gives, so it can only be there if it was carried over from the old file.
  fs::permissions(file("kept.mol"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_hard_link(file("kept.mol"), file("link.mol"));
  ASSERT_EQ(SAVEMOLFILE(file("kept.mol"), message, main_), 1) << message;
  EXPECT_EQ(fs::status(file("kept.mol")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_NE(ReadBytes(file("kept.mol")).find("M  END"), std::string::npos);
  // Both names led to the same file before the save. Writing into it in place would have changed
  // this one too, so the old text shows that a new file took over the name.
  EXPECT_EQ(ReadBytes(file("link.mol")), "old");
  EXPECT_EQ(folderContents(), (std::vector<std::string>{"kept.mol", "link.mol", "pipe.plt", "taken.skc"}));

  // An empty drawing is saved and read back as one.
  clearCurrent();
  for (const Format& f : Formats) {
    SCOPED_TRACE(f.extension);
    const fs::path path = file(std::string("empty") + f.extension);
    ASSERT_EQ(f.save(path, message, main_), 1) << message;
    // The opposite of clearing before a read: propane is put in place so that an empty result must
    // come from the file.
    setCurrent(Propane());
    ASSERT_EQ(f.read(path, message, main_), 1) << message;
    EXPECT_TRUE(current()->empty());
  }
}

// A chain of n carbons in V3000 MOL text without coordinates.
std::string ChainWithoutCoordinates(int n) {
  // The zeros on the counts line are what V3000 expects there; the real numbers stand on the
  // COUNTS line, n atoms and n - 1 bonds. n must be at least 1, or the number of bonds would be
  // negative.
  std::string mol = "chain\n  test\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\n";
  mol += "M  V30 COUNTS " + std::to_string(n) + " " + std::to_string(n - 1) + " 0 0 0\nM  V30 BEGIN ATOM\n";
  for (int i = 1; i <= n; ++i) mol += "M  V30 " + std::to_string(i) + " C 0 0 0 0\n";
  mol += "M  V30 END ATOM\nM  V30 BEGIN BOND\n";
  for (int i = 1; i < n; ++i)
    mol += "M  V30 " + std::to_string(i) + " 1 " + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
  return mol + "M  V30 END BOND\nM  V30 END CTAB\nM  END\n";
}

TEST_F(StructureFileTest, StructuresWithoutCoordinatesAreLaidOutOnlyUpToTheDrawingLimit) {
  std::string message;
  // Laid out: the atoms no longer share one point.
  WriteBytes(file("small.mol"), ChainWithoutCoordinates(300));
  ASSERT_EQ(READDISKMOLFILE(file("small.mol"), message, main_), 1) << message;
  // The two ends of the chain started at the same point. Adding the x and y distances keeps the
  // check independent of the direction in which the layout runs.
  EXPECT_GT(std::abs(current()->position(299).first - current()->position(0).first) +
                std::abs(current()->position(299).second - current()->position(0).second),
            10);
  // Above the limit the read is refused at once with the reason (the
  // layout would take minutes); the V3000 reader keeps the same limit.
  for (int n : {401, 2000, 9999}) {
    // 401 is the first size above the limit of 400. The larger ones would show a layout that was
    // started before the size was checked, as the test would then run for a very long time.
    SCOPED_TRACE(n);
    WriteBytes(file("large.mol"), ChainWithoutCoordinates(n));
    EXPECT_EQ(READDISKMOLFILE(file("large.mol"), message, main_), 0) << message;
    EXPECT_NE(message.find("has " + std::to_string(n) + " atoms and no coordinates"), std::string::npos)
        << message;
    EXPECT_NE(message.find("more than 400 atoms"), std::string::npos) << message;
    EXPECT_EQ(engineMessage(), message);
    EXPECT_TRUE(current()->empty());
  }
}

TEST_F(StructureFileTest, AFailedWriteReturnsTheFailureAndKeepsTheOldFile) {
  // The toolkit's writer refuses an atom with an impossible valence field.
  std::string mol = Propane();
  const std::string plain = " C   0  0  0  0  0  0  0  0  0  0  0  0";
  // The valence field is three characters wide, so 209 touches the 0 before it. The replacement
  // has the length of the original, which keeps every later column in place. Only the first carbon
  // is changed.
  mol.replace(mol.find(plain), plain.size(), " C   0  0  0  0  0209  0  0  0  0  0  0");
  auto d = FromMol(mol);
  ASSERT_TRUE(d);
  for (const Format& f : Formats) {
    SCOPED_TRACE(f.extension);
    const fs::path path = file(std::string("old") + f.extension);
    WriteBytes(path, "old content");
    setCurrent(std::make_shared<Drawing>(*d));
    std::string message;
    // All three kinds fail for the same reason, since sketch and plot files carry the structure as
    // MOL text too.
    EXPECT_EQ(f.save(path, message, main_), 0);
    EXPECT_NE(message.find("cannot be written"), std::string::npos) << message;
    EXPECT_EQ(engineMessage(), message);
    // The text has to be complete before the old file is touched; a file opened for writing first
    // would be empty by now.
    EXPECT_EQ(ReadBytes(path), "old content");
  }
  EXPECT_EQ(folderContents(), (std::vector<std::string>{"old.mol", "old.plt", "old.skc"}));
}

TEST_F(StructureFileTest, SketchesKeepEveryTitleAndTheBondsAsHeld) {
  // Header lines that look like the end of a MOL block.
  std::string titled = Stereo();
  // Only the first line, the title, is replaced. It starts just as the closing line of a MOL block
  // does, so a sketch reader that looked for that prefix alone would cut the block off at its
  // first line.
  titled.replace(0, titled.find('\n'), "M  END of the title");
  std::string message;
  WriteBytes(file("titled.mol"), titled);
  ASSERT_EQ(READDISKMOLFILE(file("titled.mol"), message, main_), 1) << message;
  auto read = current();
  ASSERT_EQ(SAVESKCFILE(file("titled.skc"), message, main_), 1) << message;
  clearCurrent();
  ASSERT_EQ(READDISKSKCFILE(file("titled.skc"), message, main_), 1) << message;
  ExpectSameStructure(*current(), *read);

  // Every bond keeps its atoms in their order and its type, wedges at
  // stereo centres included, through the sketch text.
  int records = 0;
  for (const char* sample : {"/usr/share/RDKit/Projects/DbCLI/testData/pubchem.200.sdf",
                             "/usr/share/RDKit/Data/NCI/first_200.props.sdf"}) {
    for (const std::string& mol : SdRecords(sample, 1)) {
      auto d = FromMol(mol);
      ASSERT_TRUE(d);
      std::string why;
      // Goes through the sketch text in memory, without a file, to keep 400 round trips quick.
      auto back = zt1::draw::DrawingFromSketch(zt1::draw::SketchFromDrawing(*d), &why);
      ASSERT_TRUE(back) << why;
      ASSERT_EQ(back->bondCount(), d->bondCount());
      const auto g = back->depiction(0x800), w = d->depiction(0x800);
      for (int j = 0; j < d->bondCount(); ++j) {
        // Compared position by position and not sorted as in ExpectSameStructure, so the order of
        // the bonds counts here as well.
        ASSERT_EQ(std::make_tuple(g.bonds[j].a1, g.bonds[j].a2, back->bondType(j)),
                  std::make_tuple(w.bonds[j].a1, w.bonds[j].a2, d->bondType(j)))
            << sample << " record " << records + 1 << " bond " << j + 1;
      }
      ++records;
    }
  }
  // Guards against passing on nothing: with no records found, the loops above would not check a
  // single bond.
  EXPECT_EQ(records, 400);
}

TEST_F(StructureFileTest, CoordinatesBeyondTheV2000ColumnsAreWrittenAsV3000) {
  // A V2000 coordinate has ten characters, four of them decimals. 99999.9999 and -9999.9999 fill
  // them exactly; 100000.0000 and -10000.0000 need eleven. The limit is therefore ten times lower
  // on the negative side.
  struct Case { double x; bool v3000; };
  for (const Case& c : {Case{99999.9999, false}, Case{-9999.9999, false}, Case{-10000.0, true},
                        Case{100000.0, true}, Case{-123456.789, true}, Case{4.2e8, true}}) {
    SCOPED_TRACE(c.x);
    auto d = FromMol(MolBlock({{"C", 0, 0}, {"O", 1.5, 0}}, {{1, 2, 1}}));
    d->setPosition(0, c.x, 0);
    // The value goes into x of one atom and y of the other, so both columns are tried.
    d->setPosition(1, 1.5, c.x);
    setCurrent(d);
    std::string message;
    ASSERT_EQ(SAVEMOLFILE(file("wide.mol"), message, main_), 1) << message;
    EXPECT_EQ(ReadBytes(file("wide.mol")).find("V3000") != std::string::npos, c.v3000);
    clearCurrent();
    ASSERT_EQ(READDISKMOLFILE(file("wide.mol"), message, main_), 1) << message;
    ASSERT_EQ(current()->atomCount(), 2);
    EXPECT_NEAR(current()->position(0).first, c.x, 1e-3);
    EXPECT_NEAR(current()->position(1).second, c.x, 1e-3);
    // A coordinate running over its field would push the symbol out of its columns, so the element
    // is checked together with the numbers.
    EXPECT_EQ(current()->elementNumber(1), 8);
  }
}

TEST_F(StructureFileTest, SavesReplaceASymbolicLinkAndNeverWriteThroughIt) {
  QTemporaryDir elsewhere;
  const fs::path victim = fs::path(elsewhere.path().toStdString()) / "victim.txt";
  WriteBytes(victim, "not yours");
  setCurrent(Propane());
  for (const Format& f : Formats) {
    SCOPED_TRACE(f.extension);
    // One link leads to an existing file, the other to nothing. Writing through the first would
    // change the victim, and through the second would create a file where there was none.
    for (const fs::path& to : {victim, fs::path(elsewhere.path().toStdString()) / "missing"}) {
      const fs::path link = file(std::string("link") + f.extension);
      // Removes the link, or the file a previous round saved under its name, and never the target.
      // A symbolic link cannot be created while the name is taken.
      fs::remove(link);
      fs::create_symlink(to, link);
      std::string message;
      ASSERT_EQ(f.save(link, message, main_), 1) << message;
      // symlink_status looks at the name itself, whereas is_regular_file follows links. Both
      // checks are needed, as a link to the victim would satisfy the second one alone.
      EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
      EXPECT_TRUE(fs::is_regular_file(link));
      EXPECT_EQ(ReadBytes(victim), "not yours");
      EXPECT_FALSE(fs::exists(fs::path(elsewhere.path().toStdString()) / "missing"));
    }
  }
}

// The drawing as it is shown: per atom the element, charge, mass number,
// drawn position and R/S label; per bond its atoms, drawn type and E/Z label.
void ExpectShownAlike(const Drawing& got, const Drawing& want) {
  ASSERT_EQ(got.atomCount(), want.atomCount());
  ASSERT_EQ(got.bondCount(), want.bondCount());
  // Atoms and bonds are compared by index, so their order has to survive too. This is stricter
  // than ExpectSameStructure, which accepts bonds in any order, and it looks at the picture and
  // not at the stored coordinates.
  const auto g = got.depiction(0x10), w = want.depiction(0x10);
  for (int i = 0; i < want.atomCount(); ++i) {
    SCOPED_TRACE("atom " + std::to_string(i + 1));
    const auto &ga = g.atoms[i], &wa = w.atoms[i];
    EXPECT_EQ(std::tie(ga.symbol, ga.charge, ga.isotope, ga.cip),
              std::tie(wa.symbol, wa.charge, wa.isotope, wa.cip));
    EXPECT_NEAR(ga.x, wa.x, 1e-4);
    EXPECT_NEAR(ga.y, wa.y, 1e-4);
  }
  for (int j = 0; j < want.bondCount(); ++j) {
    const auto &gb = g.bonds[j], &wb = w.bonds[j];
    EXPECT_EQ(std::tie(gb.a1, gb.a2, gb.type, gb.cip), std::tie(wb.a1, wb.a2, wb.type, wb.cip))
        << "bond " << j + 1;
  }
}

// Stereo labels a structure shows, so that a case that should keep them
// cannot pass without any.
int StereoLabels(const Drawing& d) {
  const auto dd = d.depiction(0x10);
  int n = 0;
  // An atom or bond counts once when its label is not empty, because the comparison adds 0 or 1.
  for (const auto& a : dd.atoms) n += !a.cip.empty();
  for (const auto& b : dd.bonds) n += !b.cip.empty();
  return n;
}

const char* const Bzr = "/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf";
const char* const Egfr = "/usr/share/RDKit/Contrib/PBF/testData/egfr.sdf";
const char* const Nci = "/usr/share/RDKit/Data/NCI/first_200.props.sdf";

TEST_F(StructureFileTest, EveryFileHoldsTheDrawingAsItIsShown) {
  const auto bzr = SdRecords(Bzr), egfr = SdRecords(Egfr), nci = SdRecords(Nci);
  // Each limit is the highest record used below, so that indexes 17, 94 and 33 exist.
  ASSERT_GE(bzr.size(), 18u);
  ASSERT_GE(egfr.size(), 95u);
  ASSERT_GE(nci.size(), 34u);
  // Opens MOL text as the windows open a file.
  auto open = [&](const std::string& mol) {
    // An ASSERT in a lambda leaves only the lambda. The main loop therefore asks HasFatalFailure
    // after opening and changing a drawing, before it uses the result.
    WriteBytes(file("in.mol"), mol);
    std::string message;
    ASSERT_EQ(READDISKMOLFILE(file("in.mol"), message, main_), 1) << message;
  };
  // The structure editor's edits: an atom dragged 30 pixels right and 15
  // up, a charge and a mass number set (atom numbers from 1).
  auto edit = [&](int dragged, int charged, int charge, int labelled, int massNumber) {
    // The returned function runs long after edit has returned, so it holds the five numbers by
    // value; references to them would dangle by then.
    return [=, this] {
      const Drawing before = *current();
      // Atom numbers start at 1, so the list has one entry more than there are atoms and entry 0
      // stays unused. The value -1 selects an atom for the move.
      std::vector<int16_t> selection(static_cast<size_t>(before.atomCount()) + 1, 0);
      selection[static_cast<size_t>(dragged)] = -1;
      ASSERT_EQ(MANIPULATESTRUCTURE(30, -15, 0, 0, 0, 0, selection, main_), EngineOk);
      std::string answer;
      ASSERT_EQ(PUTSTRUCTUREOBJECT("object atom\r\nNO " + std::to_string(charged) + "\r\nCHG " +
                                       std::to_string(charge) + "\r\nobject atom\r\nNO " +
                                       std::to_string(labelled) + "\r\nISO " +
                                       std::to_string(massNumber),
                                   answer, main_),
                EngineOk)
          << answer;
      // Dragged from where it was drawn; the others stay.
      const double k = current()->placement.scale;
      const auto was = before.depiction(0), now = current()->depiction(0);
      for (int i = 0; i < before.atomCount(); ++i) {
        const bool moved = i == dragged - 1;
        EXPECT_NEAR(now.atoms[i].x, was.atoms[i].x + (moved ? 30 / k : 0), 1e-9) << "atom " << i + 1;
        EXPECT_NEAR(now.atoms[i].y, was.atoms[i].y + (moved ? 15 / k : 0), 1e-9) << "atom " << i + 1;
      }
      EXPECT_EQ(now.atoms[charged - 1].charge, charge);
      EXPECT_EQ(now.atoms[labelled - 1].isotope, massNumber);
    };
  };
  // Shown mirrored and turned, as the display window may show it.
  auto turn = [&] {
    // Slot numbers are positive, so 0 or less means that the drawing was not stored. Calling the
    // stored drawing back makes the mirrored and turned copy the current one.
    const int32_t slot = SAVEDRAWING(0, main_);
    ASSERT_GT(slot, 0);
    ASSERT_EQ(CALLDRAWING(slot, 1, 0, 30, main_), EngineOk);
  };
  struct Case {
    std::string name;
    std::string mol;
    std::function<void()> change;
    bool moreThanSketch = true;   // MOL and plot files as well
  };
  const std::vector<Case> cases = {
      {"2D, charges and E/Z (NCI record 34)", nci[33], nullptr},
      {"3D, charges and R/S (bzr record 18)", bzr[17], nullptr},
      {"3D, R/S and E/Z (egfr record 95)", egfr[94], nullptr},
      {"3D edited (egfr record 95)", egfr[94], edit(22, 2, 1, 1, 13)},
      {"2D edited (NCI record 34)", nci[33], edit(12, 1, -1, 11, 18)},
      // MOL and plot files hold the 3D coordinates, which are laid out anew
      // when they are read; only the sketch keeps a turned depiction.
      {"3D mirrored and turned (bzr record 18)", bzr[17], turn, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.mol);
    // Cases without a change pass nullptr, which makes an empty function; calling that would
    // throw.
    if (c.change) c.change();
    if (HasFatalFailure()) return;
    // A copy taken after the change and before the first save, as the loop below replaces the
    // current drawing for every format.
    const Drawing shown = *current();
    // Without a label in the structure, comparing labels would prove nothing.
    EXPECT_GT(StereoLabels(shown), 0);
    for (const Format& f : Formats) {
      if (!c.moreThanSketch && f.extension != std::string(".skc")) continue;
      SCOPED_TRACE(f.extension);
      const fs::path path = file("s" + std::string(f.extension));
      std::string message;
      ASSERT_EQ(f.save(path, message, main_), 1) << message;
      clearCurrent();
      ASSERT_EQ(f.read(path, message, main_), 1) << message;
      ExpectShownAlike(*current(), shown);
      // The sketch gives back what the drawing held beneath as well.
      if (f.extension == std::string(".skc")) { EXPECT_EQ(current()->molBlock(), shown.molBlock()); }
      // The next format has to start from the same drawing and not from what the last file gave
      // back, or the losses of one format would be blamed on another.
      setCurrent(std::make_shared<Drawing>(shown));
    }
  }
}

TEST_F(StructureFileTest, EverySketchOf3DRecordsReadsBackAsSaved) {
  int records = 0, asShown = 0, asHeld = 0;
  for (const char* sample : {Bzr, Egfr}) {
    for (const std::string& mol : SdRecords(sample)) {
      auto d = FromMol(mol);
      ASSERT_TRUE(d);
      // The depiction has to be made before the sketch, as these records hold 3D coordinates and
      // are drawn from a separate flat layout. The sketch must then carry both.
      d->ensureCoordinates();
      ASSERT_TRUE(d->hasDepiction()) << sample << " record " << records + 1;
      std::string why;
      auto back = zt1::draw::DrawingFromSketch(zt1::draw::SketchFromDrawing(*d), &why);
      ASSERT_TRUE(back) << why;
      ++records;
      // The held structure must come back as exactly the same text, while the drawn positions
      // below may differ by less than 1e-4.
      asHeld += back->molBlock() == d->molBlock();
      const auto g = back->depiction(0), w = d->depiction(0);
      // Sizes are compared first, and the loop stops at the first difference, so neither list is
      // read past its end.
      bool same = g.atoms.size() == w.atoms.size();
      for (size_t i = 0; same && i < w.atoms.size(); ++i)
        same = std::abs(g.atoms[i].x - w.atoms[i].x) < 1e-4 && std::abs(g.atoms[i].y - w.atoms[i].y) < 1e-4;
      asShown += same;
    }
  }
  // The two samples hold 163 and 365 records, 528 together. Counting successes and comparing at
  // the end gives one short failure in place of hundreds.
  EXPECT_EQ(records, 163 + 365);
  EXPECT_EQ(asShown, records);
  EXPECT_EQ(asHeld, records);
}

TEST_F(StructureFileTest, SketchesOfEarlierWritersAndDamagedHeldLinesStillRead) {
  // With a step of 1000 only the first record of the file is taken; at throws if there is none.
  auto d = FromMol(SdRecords(Bzr, 1000).at(0));
  ASSERT_TRUE(d);
  d->ensureCoordinates();
  const std::string held = d->molBlock();
  // What the earlier writer made of it: the 3D block itself.
  const std::string earlier = "#ZT1-SKETCH 1\r\n" + zt1::draw::SketchMolBlock(*d) +
                              zt1::draw::SketchExtrasFromDrawing(*d) + "END\r\n";
  std::string why;
  auto old = zt1::draw::DrawingFromSketch(earlier, &why);
  ASSERT_TRUE(old) << why;
  // An earlier sketch has the 3D coordinates in its block and no HELD lines, so the held structure
  // is there at once and only the depiction is absent until ensureCoordinates lays it out.
  EXPECT_EQ(old->molBlock(), held);
  EXPECT_FALSE(old->hasDepiction()) << "laid out when it is drawn, as before";
  old->ensureCoordinates();
  ExpectShownAlike(*old, *d);

  const std::string sketch = zt1::draw::SketchFromDrawing(*d);
  ASSERT_NE(sketch.find("\r\nHELD atom 1 "), std::string::npos);
  auto without = [&](const std::string& prefix) {
    std::string out;
    // The prefixes end in a space, so "HELD atom 2 " does not match the lines of atoms 20 to 29.
    // Lines are joined again with the line ends the sketch format uses.
    for (const std::string& line : zt1::text::Lines(sketch))
      if (line.rfind(prefix, 0) != 0) out += line + "\r\n";
    return out;
  };
  auto replaced = [&](const std::string& prefix, const std::string& by) {
    std::string out;
    for (const std::string& line : zt1::text::Lines(sketch))
      out += (line.rfind(prefix, 0) == 0 ? by : line) + "\r\n";
    return out;
  };
  // Held lines that do not give every atom once, or that would change a
  // bond's order, are passed over: the drawing reads as it was shown.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no held lines (an earlier reader's view)", without("HELD ")},
      {"an atom left out", without("HELD atom 2 ")},
      {"an atom twice", replaced("HELD atom 2 ", "HELD atom 1 0 0 0")},
      {"an atom it does not hold", replaced("HELD atom 2 ", "HELD atom 999 0 0 0")},
      {"a coordinate that is no number", replaced("HELD atom 2 ", "HELD atom 2 1 x 0")},
      {"a coordinate that is not finite", replaced("HELD atom 2 ", "HELD atom 2 1 inf 0")},
      {"a bond type changing the order", replaced("HELD atom 2 ", "HELD bond 1 3")},
      {"an unknown held object", replaced("HELD atom 2 ", "HELD ring 1 1")},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    auto back = zt1::draw::DrawingFromSketch(text, &why);
    ASSERT_TRUE(back) << why;
    // What remains is the sketch's own block, which holds the flat coordinates as they were drawn.
    // They become the structure itself, so no separate depiction is needed, the MOL text differs
    // from the 3D one, and yet the picture is the same.
    EXPECT_FALSE(back->hasDepiction());
    EXPECT_NE(back->molBlock(), held);
    ExpectShownAlike(*back, *d);
  }
}

}  // namespace
