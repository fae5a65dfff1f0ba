// Exports to SD files, rich text and databases (a Stop among them), the
// MOL texts of the interprogram transfer and the start-up image.
#include <gtest/gtest.h>

#include <GraphMol/Descriptors/MolDescriptors.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>

#include <QBuffer>
#include <QImage>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "engine/draw/chemistry.h"
#include "engine/engine.h"
#include "engine/exchange/export_files.h"
#include "engine/session/long_call.h"
#include "test_records_fixture.h"

namespace {

// Reads in binary so that line ends reach the tests unchanged, which the checks for "\r\n" and
// "$$$$\n" rely on. A file that cannot be opened gives an empty string rather than an exception,
// so a missing export shows up as a failed comparison.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One record of an exported SD file as the toolkit sees it. smiles and formula come from a
// sanitised copy and stay empty when sanitising fails; atoms counts the atoms of the MOL block
// itself, so a record without a structure has 0.
struct SdMol {
  std::string name, smiles, formula, molblock;
  std::map<std::string, std::string> fields;
  unsigned atoms = 0;
};

// Parses an exported file with sanitising and hydrogen removal switched off, so a record of
// doubtful valence still loads and drawn H atoms are still counted. A record the toolkit cannot
// parse fails the test and is left out, which makes the result shorter; callers therefore assert
// the size before they index it.
std::vector<SdMol> ReadBack(const fs::path& file) {
  std::vector<SdMol> out;
  RDKit::SDMolSupplier supplier(file.string(), false, false);
  while (!supplier.atEnd()) {
    std::unique_ptr<RDKit::ROMol> m(supplier.next());
    EXPECT_TRUE(m);
    if (!m) continue;
    SdMol r;
    m->getPropIfPresent(RDKit::common_properties::_Name, r.name);
    // Private and computed properties are excluded, which leaves the data fields of the SD record;
    // the title line is a private property and is fetched by its own key above.
    for (const std::string& k : m->getPropList(false, false)) {
      std::string v;
      if (m->getPropIfPresent(k, v)) r.fields[k] = v;
    }
    r.atoms = m->getNumAtoms();
    // sanitizeMol throws on a valence it cannot accept. The exception is swallowed so that the
    // record still comes back with its name and fields, and the empty smiles or formula then fails
    // the comparison in the test that cares about it.
    try {
      RDKit::RWMol copy(*m);
      RDKit::MolOps::sanitizeMol(copy);
      r.smiles = RDKit::MolToSmiles(copy);
      r.formula = RDKit::Descriptors::calcMolFormula(copy);
    } catch (...) {
    }
    out.push_back(r);
  }
  return out;
}

// Brings an expected SMILES string to the toolkit's canonical form, the same form ReadBack
// produces, so the comparison does not depend on the order in which the atoms are written.
std::string SmilesOf(const std::string& smilesIn) {
  std::unique_ptr<RDKit::ROMol> m(RDKit::SmilesToMol(smilesIn));
  return m ? RDKit::MolToSmiles(*m) : std::string();
}

// A MOL block without the valence fields of its atoms ("vvv" of a V2000
// atom line, VAL= in V3000).
std::string WithoutValences(const std::string& block) {
  std::istringstream in(block);
  std::string out;
  int line = 0, atoms = 0;
  for (std::string l; std::getline(in, l); ++line) {
    // The fourth line is the counts line, with the number of atoms in its first three columns. A
    // V3000 block has 0 there, so the fixed-column edit below leaves its lines alone.
    if (line == 3) atoms = std::atoi(l.substr(0, 3).c_str());
    // Atom lines run from index 4 to 3 + atoms: with 7 atoms, indexes 4 to 10. The valence field
    // takes the three columns from offset 48, hence the minimum length of 51; it is overwritten
    // with "  0" instead of cut out, because the fields behind it are found by column.
    if (line > 3 && line <= 3 + atoms && l.size() >= 51) l.replace(48, 3, "  0");
    // Here the entry is removed together with the blank before it, up to the next blank or the end
    // of the line: "M  V30 2 N 0 0 0 0 VAL=4" becomes "M  V30 2 N 0 0 0 0".
    if (const size_t v = l.find(" VAL="); l.rfind("M  V30 ", 0) == 0 && v != std::string::npos)
      l.erase(v, l.find(' ', v + 1) == std::string::npos ? std::string::npos : l.find(' ', v + 1) - v);
    out += l + "\n";
  }
  return out;
}

class ExportTest : public RecordsFixture {
 protected:
  void SetUp() override {
    RecordsFixture::SetUp();
    // The fatal assertion in SetUp keeps the test body from running on a failed import. The import
    // answers 7, yet the database then holds five compounds: the exports below write 5 records and
    // the next compound imported gets number 6.
    ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf)), 7) << Message(mainClient);
  }
};

TEST_F(ExportTest, SdFileReadsBackWithNamesNumbersStructuresAndPropertyFields) {
  const fs::path out = Path("out.sdf");
  ExportSelection all;
  ASSERT_EQ(EXPORTSDF(out, all, mainClient), 5) << Message(mainClient);
  std::vector<SdMol> mols = ReadBack(out);
  ASSERT_EQ(mols.size(), 5u);
  EXPECT_EQ(mols[0].name, "Ethanol");
  EXPECT_EQ(mols[0].fields["NAME"], "Ethanol");
  EXPECT_EQ(mols[0].fields["CAS_RN"], "64-17-5");
  // Several synonyms share one SD field, one to a line, so the value holds a line break.
  EXPECT_EQ(mols[0].fields["SYNONYM"], "Ethyl alcohol\nAlcohol");
  EXPECT_EQ(mols[0].smiles, SmilesOf("CCO"));
  EXPECT_EQ(mols[1].fields["REGNO"], "4711");
  EXPECT_EQ(mols[1].smiles, SmilesOf("CC(=O)[O-]"));
  EXPECT_EQ(mols[2].smiles, SmilesOf("[Ca+2]"));
  // A compound without a structure is still exported as a record: its MOL block has no atoms and
  // the formula travels in the FORMULA field.
  EXPECT_EQ(mols[3].atoms, 0u);
  EXPECT_EQ(mols[3].fields["FORMULA"], "H2O");
  EXPECT_EQ(mols[4].name, "Aceton \xC2\xB0");
  // Every property value is in a field named by its definition.
  bool sawMelting = false, sawComment = false;
  for (const auto& [k, v] : mols[0].fields) {
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, the C would become part of \xB0 instead of the unit's letter. The property fields
    // are searched by value, so the test does not depend on the names of their definitions.
    if (v == "-114 \xC2\xB0" "C") sawMelting = true;
    if (v == "a clear liquid") sawComment = true;
  }
  EXPECT_TRUE(sawMelting);
  EXPECT_TRUE(sawComment);
  // No properties: only the compound's own fields.
  ExportSelection none;
  none.propertyMode = -1;
  // The second export goes to the same path and has to replace the first file; a property field
  // left from the earlier run would fail the key check below.
  ASSERT_EQ(EXPORTSDF(out, none, mainClient), 5);
  for (const SdMol& m : ReadBack(out))
    for (const auto& [k, v] : m.fields)
      EXPECT_TRUE(k == "NAME" || k == "SYNONYM" || k == "CAS_RN" || k == "REGNO" || k == "FORMULA" ||
                  k == "MASS")
          << k;
}

// A structure taken as an onium or ate ion (an N of four bonds, its drawn
// H atoms and H count among them, a P of four neighbours, an O of three
// bonds, an S, Se or Te of three single bonds, a sulfoxonium S, the ring S
// of a thiopyrylium, an I of two C, a B or Al of four bonds, the I of a
// trihalide: each without its charge) is stored with that charge, and a
// record drawn without charges with the partner that keeps it neutral (a
// lone halide or alkali metal, the carboxylate O of a zwitterion drawn
// with its H atoms, the end atom of a 1,3-dipole): its exported MOL block
// reads with the valence checks, has the formula of its FORMULA field,
// names each charged atom once and gives a SMILES string in the drawing;
// the import says what it took and the formula stored, or that the
// formula is charged.  A P of four bonds with a double one, an S drawn as
// a sulfoxide keep the hydrogens and valences the valence model gives
// them, the P's hydrogen named.  Made here: MOL blocks of SMILES read
// without the checks, some in V3000, one with its other charge only in the
// atom block, two with a zero charge given for the atom taken as charged,
// and drawings without the valence fields that the toolkit writes for an
// atom of an unusual valence, as an editor writes them.
TEST_F(ExportTest, StructuresTakenAsOniumKeepTheirChargeInTheExport) {
  // How a case's MOL block is written before the import. The two Drawn kinds pass through
  // WithoutValences, the two ZeroCharge kinds get an explicit charge of 0 on the atom named by
  // zeroed, and AtomBlockCharge moves the charge out of the "M  CHG" line.
  enum Block { V2000, V3000, AtomBlockCharge, ZeroCharge, V3000ZeroCharge, Drawn, V3000Drawn };
  // Atom numbers in the notes count from 1 through the SMILES string, across its fragments: in
  // "[K].I[I]I" the K is atom 1 and the middle I, the one with two bonds, is atom 3. The formula
  // is the stored one, a net charge at its end: choline has 9 H on three methyls, 4 on two CH2 and
  // 1 on O, hence C5H14NO+. The rows' order matters, since the records are later matched to them
  // by index.
  const struct {
    const char* name;
    const char* smiles;
    Block block;
    const char* formula;
    const char* note;   // empty: none
    unsigned zeroed = 0;   // ZeroCharge: the atom given the charge 0, from 1
  } cases[] = {
      {"choline", "CN(C)(C)CCO", V2000, "C5H14NO+", "atom 2 (N) has 4 bonds and no charge: taken as N+"},
      {"choline chloride", "CN(C)(C)CCO.[Cl-]", V2000, "C5H14ClNO", "taken as N+"},
      {"choline bromide, atom block", "CN(C)(C)CCO.[Br-]", AtomBlockCharge, "C5H14BrNO", "taken as N+"},
      {"pyrrolidinium", "C1CCN(C)(C)C1", V3000, "C6H14N+", "atom 4 (N) has 4 bonds and no charge: taken as N+"},
      {"trimethylanilinium", "c1ccccc1N(C)(C)C", V2000, "C9H14N+", "atom 7 (N) has 4 bonds and no charge: taken as N+"},
      {"tetramethylphosphonium", "CP(C)(C)C", V2000, "C4H12P+", "atom 2 (P) has 4 bonds and no charge: taken as P+"},
      {"benzyltriphenylphosphonium", "C(c1ccccc1)P(c1ccccc1)(c1ccccc1)c1ccccc1", V3000, "C25H22P+",
       "atom 8 (P) has 4 bonds and no charge: taken as P+"},
      {"dimethylphosphine oxide", "CP(C)=O", V2000, "C2H7OP",
       "atom 2 (P) is given 1 H atom the drawing does not show; stored as C2H7OP"},
      {"ethyltrimethylphosphonium with its charge", "C[P+](C)(C)CC", V2000, "C5H14P+", ""},
      {"anilinium chloride, its H atoms drawn", "c1ccccc1N([H])([H])[H].[Cl-]", V2000, "C6H8ClN",
       "atom 7 (N) has 4 bonds and no charge: taken as N+"},
      {"ammonium chloride, its H atoms drawn", "N([H])([H])([H])[H].[Cl-]", V2000, "ClH4N",
       "atom 1 (N) has 4 bonds and no charge: taken as N+"},
      {"dimethylammonium chloride, two H atoms drawn", "CN([H])([H])C.[Cl-]", V3000, "C2H8ClN", "taken as N+"},
      {"anilinium bromide, [NH3]", "[NH3]c1ccccc1.[Br-]", V2000, "C6H8BrN",
       "atom 1 (N) has 4 bonds and no charge: taken as N+"},
      {"tetraethylammonium, a zero charge given", "CCN(CC)(CC)CC", ZeroCharge, "C8H20N+", "taken as N+", 3},
      {"trimethylsulfonium iodide", "CS(C)C.[I-]", V2000, "C3H9IS",
       "atom 2 (S) has 3 bonds and no charge: taken as S+"},
      {"DMSP", "CS(C)CCC(=O)[O-]", V3000, "C5H10O2S", "taken as S+"},
      {"trimethylsulfonium, a zero charge given", "CS(C)C", V3000ZeroCharge, "C3H9S+", "taken as S+", 2},
      {"trimethyloxonium tetrafluoroborate", "CO(C)C.F[B-](F)(F)F", V2000, "C3H9BF4O",
       "atom 2 (O) has 3 bonds and no charge: taken as O+"},
      {"sodium tetraphenylborate", "[Na+].c1ccccc1B(c1ccccc1)(c1ccccc1)c1ccccc1", V2000, "C24H20BNa",
       "atom 8 (B) has 4 bonds and no charge: taken as B-"},
      {"diphenyliodonium triflate", "c1ccccc1Ic1ccccc1.[O-]S(=O)(=O)C(F)(F)F", V3000, "C13H10F3IO3S",
       "atom 7 (I) has 2 bonds and no charge: taken as I+"},
      {"diphenyliodonium chloride, [I]", "c1ccccc1[I]c1ccccc1.[Cl-]", V2000, "C12H10ClI", "taken as I+"},
      {"ethyldimethylsulfonium with its charge", "C[S+](C)CC", V2000, "C4H11S+", ""},
      {"DMSO", "CS(C)=O", V2000, "C2H6OS", ""},
      {"dimethyl sulfone", "CS(C)(=O)=O", V3000, "C2H6O2S", ""},
      {"IBX", "O=C1OI(=O)(O)c2ccccc21", V2000, "C7H5IO4", ""},
      {"ammonium chloride, its H atoms drawn, a lone Cl", "N([H])([H])([H])[H].Cl", Drawn, "ClH4N",
       "atom 1 (N) has 4 bonds and no charge: taken as N+; atom 6 (Cl) has no charge drawn: taken as Cl-, the "
       "partner of atom 1; stored as ClH4N"},
      {"anilinium chloride, its H atoms drawn, a lone Cl", "c1ccccc1N([H])([H])[H].Cl", V3000Drawn, "C6H8ClN",
       "atom 7 (N) has 4 bonds and no charge: taken as N+; atom 11 (Cl) has no charge drawn: taken as Cl-, the "
       "partner of atom 7; stored as C6H8ClN"},
      {"alanine, a zwitterion drawn with its H atoms", "[H]N([H])([H])C([H])(C([H])([H])[H])C(=O)O", Drawn,
       "C3H7NO2",
       "atom 2 (N) has 4 bonds and no charge: taken as N+; atom 13 (O) has no charge drawn: taken as O-, the "
       "partner of atom 2; stored as C3H7NO2"},
      {"serine, a zwitterion drawn with its H atoms", "[H]OC([H])([H])C([H])(N([H])([H])[H])C(=O)O", V3000Drawn,
       "C3H7NO3",
       "atom 8 (N) has 4 bonds and no charge: taken as N+; atom 14 (O) has no charge drawn: taken as O-, the "
       "partner of atom 8; stored as C3H7NO3"},
      {"methyl azide", "CN=N=N", Drawn, "CH3N3",
       "atom 3 (N) has 4 bonds and no charge: taken as N+; atom 4 (N) has no charge drawn: taken as N-, the "
       "partner of atom 3; stored as CH3N3"},
      {"diazomethane", "C=N=N", V3000Drawn, "CH2N2",
       "atom 2 (N) has 4 bonds and no charge: taken as N+; atom 3 (N) has no charge drawn: taken as N-, the "
       "partner of atom 2; stored as CH2N2"},
      {"methyl isocyanide", "CN#C", Drawn, "C2H3N",
       "atom 2 (N) has 4 bonds and no charge: taken as N+; atom 3 (C) has no charge drawn: taken as C-, the "
       "partner of atom 2; stored as C2H3N"},
      {"trimethylsulfoxonium iodide", "CS(C)(C)=O.I", Drawn, "C3H9IOS",
       "atom 2 (S) has 5 bonds and no charge: taken as S+; atom 6 (I) has no charge drawn: taken as I-, the "
       "partner of atom 2; stored as C3H9IOS"},
      {"thiopyrylium, no partner drawn", "C1=CC=CS=C1", Drawn, "C5H5S+",
       "atom 5 (S) has 3 bonds and no charge: taken as S+; the record's formula C5H5S+ is charged"},
      {"trimethylselenonium iodide", "C[Se](C)C.I", Drawn, "C3H9ISe",
       "atom 2 (Se) has 3 bonds and no charge: taken as Se+; atom 5 (I) has no charge drawn: taken as I-, the "
       "partner of atom 2; stored as C3H9ISe"},
      {"triphenyltelluronium chloride", "c1ccccc1[Te](c1ccccc1)c1ccccc1.Cl", V3000Drawn, "C18H15ClTe",
       "atom 7 (Te) has 3 bonds and no charge: taken as Te+; atom 20 (Cl) has no charge drawn: taken as Cl-, "
       "the partner of atom 7; stored as C18H15ClTe"},
      {"potassium triiodide", "[K].I[I]I", Drawn, "I3K",
       "atom 3 (I) has 2 bonds and no charge: taken as I-; atom 1 (K) has no charge drawn: taken as K+, the "
       "partner of atom 3; stored as I3K"},
      {"caesium dichloroiodate", "[Cs].ClICl", V3000Drawn, "Cl2CsI",
       "atom 3 (I) has 2 bonds and no charge: taken as I-; atom 1 (Cs) has no charge drawn: taken as Cs+, the "
       "partner of atom 3; stored as Cl2CsI"},
      {"aluminium chloride etherate", "Cl[Al](Cl)(Cl)O(CC)CC", Drawn, "C4H10AlCl3O",
       "atom 2 (Al) has 4 bonds and no charge: taken as Al-; atom 5 (O) has 3 bonds and no charge: taken as O+; "
       "stored as C4H10AlCl3O"},
      {"lithium aluminium hydride, its H atoms drawn", "[Li].[H][Al]([H])([H])[H]", V3000Drawn, "AlH4Li",
       "atom 3 (Al) has 4 bonds and no charge: taken as Al-; atom 1 (Li) has no charge drawn: taken as Li+, the "
       "partner of atom 3; stored as AlH4Li"},
      {"ethanol, its H atoms drawn but that of its O", "[H]C([H])([H])C([H])([H])O", Drawn, "C2H6O",
       "atom 8 (O) is given 1 H atom the drawing does not show; stored as C2H6O"},
  };
  std::string sd;
  for (const auto& c : cases) {
    // Sanitising is off because it would reject the four-bonded N without a charge that these
    // cases are about. For the same reason the property cache is updated in its non-strict mode,
    // which works out valences without throwing.
    std::unique_ptr<RDKit::RWMol> m(RDKit::SmilesToMol(c.smiles, 0, false));
    ASSERT_TRUE(m) << c.name;
    m->updatePropertyCache(false);
    m->setProp(RDKit::common_properties::_Name, std::string(c.name));
    // The fourth argument turns off the conversion to Kekulé form, as the molecule was never
    // sanitised; the last one forces V3000, which these small molecules would not get by
    // themselves.
    std::string block = RDKit::MolToMolBlock(*m, true, -1, false,
                                             c.block == V3000 || c.block == V3000ZeroCharge || c.block == V3000Drawn);
    if (c.block == Drawn || c.block == V3000Drawn) block = WithoutValences(block);
    if (c.block == AtomBlockCharge) {
      // The bromide's charge in its atom line's charge field instead.
      const size_t chg = block.find("M  CHG");
      ASSERT_NE(chg, std::string::npos);
      // Removes the whole "M  CHG" line with its line break. It has to go, because the format lets
      // such a line override the charges in the atom lines.
      block.erase(chg, block.find('\n', chg) + 1 - chg);
      const size_t cl = block.find(" Br  0");
      ASSERT_NE(cl, std::string::npos);
      // The pattern " Br  0" covers the blank before the symbol, the three-column symbol and the
      // two-column mass difference, so the charge field starts 6 characters on. The field holds a
      // code, not a charge: 5 stands for 4 - 5 = -1.
      block.replace(cl + 6, 3, "  5");
    }
    // The entry must stand before "M  END" to be read. The blanks in front of the atom number suit
    // a number of one digit, since the fields have four columns; the case that uses this gives
    // atom 3.
    if (c.block == ZeroCharge) block.insert(block.find("M  END"), "M  CHG  1   " + std::to_string(c.zeroed) + "   0\n");
    if (c.block == V3000ZeroCharge) {
      // Starting at the BEGIN ATOM line, each turn moves to the start of the next line, so after
      // two turns the position is at atom 2. The entry then goes in just before that line's end.
      size_t line = block.find("M  V30 BEGIN ATOM");
      for (unsigned k = 0; k < c.zeroed; ++k) line = block.find('\n', line) + 1;
      block.insert(block.find('\n', line), " CHG=0");
    }
    sd += block + "$$$$\n";
  }
  const fs::path report = Path("onium.txt");
  // The number of compounds before the import. New compounds are numbered on from it in file
  // order, so with the fixture's five the first case becomes compound 6.
  const int32_t before = Counts(mainClient)[1];
  ASSERT_EQ(Import(SdFile("onium.sdf", sd), 17, report), static_cast<int32_t>(std::size(cases))) << Message(mainClient);
  const std::string text = ReadAll(report);
  ExportSelection ours;
  // Listing the new compounds in case order makes the exported record k belong to cases[k], and
  // keeps the fixture's own compounds out of the file.
  for (size_t k = 0; k < std::size(cases); ++k) ours.explicitCompounds.push_back(before + 1 + static_cast<int32_t>(k));
  const fs::path out = Path("onium_out.sdf");
  ASSERT_EQ(EXPORTSDF(out, ours, mainClient), static_cast<int32_t>(std::size(cases))) << Message(mainClient);
  const std::vector<SdMol> mols = ReadBack(out);
  ASSERT_EQ(mols.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mols[k].fields.at("FORMULA"), c.formula);
    EXPECT_EQ(ElementsOf(mols[k].formula), ElementsOf(c.formula)) << "the exported MOL block: " << mols[k].formula;
    // The MOL block as the drawing reads it, for "Get SMILES string".
    const std::string written = ReadAll(out);
    // Finds the text of record k by stepping past k delimiters of five characters each, then cuts
    // it 7 characters after the start of "M  END", which takes in the line break but leaves out
    // the data fields.
    size_t at = 0;
    for (size_t skip = 0; skip < k; ++skip) at = written.find("$$$$\n", at) + 5;
    const std::string mol = written.substr(at, written.find("M  END", at) + 7 - at);
    std::string why;
    auto drawing = zt1::draw::DrawingFromMolBlock(mol, &why);
    ASSERT_TRUE(drawing) << why;
    const std::string smiles = zt1::draw::SmilesReport(*drawing);
    EXPECT_EQ(smiles.rfind("SMILES: ", 0), 0u) << smiles;
    // Drops the 8 characters of "SMILES: " and parses the rest with sanitising on, so a charge
    // missing from the drawing's SMILES string fails here as a null result or an exception.
    std::unique_ptr<RDKit::ROMol> expected(RDKit::SmilesToMol(smiles.substr(8)));
    ASSERT_TRUE(expected) << smiles;
    EXPECT_EQ(ElementsOf(RDKit::Descriptors::calcMolFormula(*expected)), ElementsOf(c.formula)) << smiles;
    // One charge entry for each atom, in the "M  CHG" lines or the V3000
    // atom lines.
    std::map<std::string, int> entries;
    std::istringstream lines(mol);
    for (std::string l; std::getline(lines, l);) {
      // After "M  CHG" and the three-column count come pairs of four-column fields, atom then
      // charge. Offset 10 skips the first blank of the atom field, so the key is the atom number
      // and the blank that follows it: "  3 " in "M  CHG  1   3   1". Steps of 8 go from pair to
      // pair.
      if (l.rfind("M  CHG", 0) == 0)
        for (size_t f = 10; f + 4 <= l.size(); f += 8) ++entries[l.substr(f, 4)];
      // The key is the text right after "M  V30 ", which begins with the atom's number and so
      // differs between atoms. Searching on from f + 1 also counts a second CHG= in the same line.
      if (l.rfind("M  V30 ", 0) == 0)
        for (size_t f = l.find("CHG="); f != std::string::npos; f = l.find("CHG=", f + 1)) ++entries[l.substr(7, 6)];
    }
    // This catches an export that adds the new charge but keeps the entry of 0 given in the input:
    // that atom would be counted twice.
    for (const auto& [atom, n] : entries) EXPECT_EQ(n, 1) << "charge entries of atom " << atom << "\n" << mol;
  }
  // Counts the occurrences of a phrase in the import report.
  auto times = [&text](const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  for (const auto& c : cases)
    if (*c.note) {
      EXPECT_NE(text.find(c.note), std::string::npos) << c.name << ": " << text;
    }
  // The totals catch notes the per-case search cannot, such as one for a DMSO or for a phosphonium
  // already drawn with its charge. They sum over the table: "taken as I-" is 4 from two iodide
  // partners and the central atoms of two trihalides. A case added to the table has to be added
  // here too.
  for (const auto& [part, n] : std::vector<std::pair<const char*, int>>{
           {"taken as N+", 17}, {"taken as P+", 2}, {"taken as S+", 5}, {"taken as O+", 2}, {"taken as B-", 1},
           {"taken as I+", 2}, {"taken as Se+", 1}, {"taken as Te+", 1}, {"taken as Al-", 2}, {"taken as I-", 4},
           {"the drawing does not show", 2}})
    EXPECT_EQ(times(part), n) << part << "\n" << text;
}

TEST_F(ExportTest, SelectionOfCompoundsAndProperties) {
  // Compound 4 is marked as deleted directly in the database file, so its row stays and the export
  // has to leave it out by the flag.
  RawDb(db, true).exec("UPDATE compound SET deleted = 1 WHERE id = 4");
  HitBitmap bits(2, 0);
  // Bit n stands for record n, in words of 16 bits. Bits 2, 4 and 5 are set, and as compound 4 is
  // deleted, compounds 2 and 5 are expected.
  bits[0] = (1u << 2) | (1u << 4) | (1u << 5);
  // The selections are aggregates, filled in the order of ExportSelection's members. In the
  // explicit list 3, 1, 3, 4, 99, 1 the repeats are dropped, 4 is deleted and 99 does not exist,
  // which leaves 3 and 1 in that order, not sorted by number.
  struct Case {
    const char* what;
    ExportSelection sel;
    std::vector<std::string> names;
  } cases[] = {
      {"all live", {}, {"Ethanol", "Acetate", "Calcium ion", "Aceton \xC2\xB0"}},
      {"explicit, once each, first order, live only", {{3, 1, 3, 4, 99, 1}, false, {}, 0, {}},
       {"Calcium ion", "Ethanol"}},
      {"bits", {{}, true, bits, 0, {}}, {"Acetate", "Aceton \xC2\xB0"}},
      {"explicit wins over bits", {{1}, true, bits, 0, {}}, {"Ethanol"}},
  };
  for (const Case& c : cases) {
    const fs::path out = Path("sel.sdf");
    ASSERT_EQ(EXPORTSDF(out, c.sel, mainClient), static_cast<int32_t>(c.names.size())) << c.what;
    std::vector<std::string> names;
    for (const SdMol& m : ReadBack(out)) names.push_back(m.name);
    EXPECT_EQ(names, c.names) << c.what;
  }
  // Properties by bits: only those whose bits are set (ethanol owns #1).
  for (const auto& [bit, fields] : std::vector<std::pair<int, size_t>>{{1, 7u}, {2, 5u}}) {
    ExportSelection one;
    one.explicitCompounds = {1};
    one.propertyMode = 1;
    one.propertyBits.assign(2, 0);
    // With bit 1 set, ethanol's own property adds two fields to the five of the compound. Bit 2
    // names a property that is not ethanol's, so the same five fields remain; a set bit does not
    // pull in another compound's property.
    one.propertyBits[0] = static_cast<uint16_t>(1u << bit);
    ASSERT_EQ(EXPORTSDF(Path("p.sdf"), one, mainClient), 1);
    const auto mols = ReadBack(Path("p.sdf"));
    ASSERT_EQ(mols.size(), 1u);
    EXPECT_EQ(mols[0].fields.size(), fields) << "bit " << bit;
  }
}

TEST_F(ExportTest, LargeStructuresAreWrittenAsV3000) {
  // A chain of 1200 carbons, imported from a V3000 file.
  RDKit::RWMol chain;
  // The conformer is allocated here but belongs to the molecule once addConformer has taken it, so
  // there is no delete. Its zigzag coordinates give each atom a place of its own.
  auto* conf = new RDKit::Conformer(1200);
  for (unsigned i = 0; i < 1200; ++i) {
    // The last argument hands the new atom over to the molecule.
    chain.addAtom(new RDKit::Atom(6), false, true);
    if (i > 0) chain.addBond(i - 1, i, RDKit::Bond::SINGLE);
    conf->setAtomPos(i, RDGeom::Point3D(1.3 * i, (i % 2) * 0.75, 0));
  }
  chain.addConformer(conf, true);
  chain.setProp(RDKit::common_properties::_Name, std::string("long chain"));
  ASSERT_GT(Import(SdFile("long.sdf", RDKit::MolToV3KMolBlock(chain) + "$$$$\n")), 0) << Message(mainClient);
  ExportSelection sel;
  // The chain is compound 6, after the fixture's five. It is listed before ethanol, and the
  // records are expected in the order of the list.
  sel.explicitCompounds = {6, 1};
  const fs::path out = Path("long_out.sdf");
  ASSERT_EQ(EXPORTSDF(out, sel, mainClient), 2);
  // The format is chosen for each record, so both kinds stand in one file: 1200 atoms do not fit
  // the three-digit atom count of V2000, ethanol's do.
  const std::string text = ReadAll(out);
  EXPECT_NE(text.find("V3000"), std::string::npos);
  EXPECT_NE(text.find("V2000"), std::string::npos);   // ethanol still fits
  const auto mols = ReadBack(out);
  ASSERT_EQ(mols.size(), 2u);
  EXPECT_EQ(mols[0].atoms, 1200u);
  EXPECT_EQ(mols[0].name, "long chain");
}

TEST_F(ExportTest, RefusalsLeaveNoFile) {
  ExportSelection all;
  EXPECT_EQ(EXPORTSDF(Path("missing/x.sdf"), all, mainClient), ErrFile);
  EXPECT_NE(Message(mainClient).find("Cannot write to"), std::string::npos);
  // From here the client has no database, and both kinds of export must answer with that reason
  // before a file appears at the target.
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(EXPORTSDF(Path("closed.sdf"), all, mainClient), ErrNoDatabase);
  EXPECT_EQ(EXPORTRTF(Path("closed.rtf"), 10, all, 0, mainClient), ErrNoDatabase);
  // Below Master.
  const fs::path guarded = Path("guarded.0zt");
  ASSERT_EQ(Create(guarded, "r-pass", "e-pass", "m-pass"), EngineOk);
  // The second password opens the new database at the Edit level, one at which the export is
  // refused even though the database is open and the target could be written.
  ASSERT_EQ(Open(guarded, "", "e-pass").level, zt1::session::LevelEdit) << Message(mainClient);
  EXPECT_EQ(EXPORTSDF(Path("edit.sdf"), all, mainClient), ErrNotAllowed);
  for (const char* f : {"x.sdf", "closed.sdf", "closed.rtf", "edit.sdf"}) EXPECT_FALSE(fs::exists(Path(f))) << f;
}

// One rule for every writer of a file the user names: a pipe, a device and
// a write-protected file are refused with a reason that names them, and
// are left as they were, with no temporary file beside them.
TEST_F(ExportTest, EveryWriterRefusesTheSameOddTargets) {
  using Writer = std::function<bool(const fs::path&)>;   // true: refused
  // Each entry turns a writer's own way of reporting a refusal into a bool: ErrFile for most, 0
  // from SAVEMOLFILE, a negative number from REPORTCOMPLIST. A new writer of user-named files
  // belongs in this list, so that it is held to the same rule.
  const std::vector<std::pair<const char*, Writer>> writers = {
      {"EXPORTSDF", [&](const fs::path& p) { return EXPORTSDF(p, {}, mainClient) == ErrFile; }},
      {"EXPORTRTF", [&](const fs::path& p) { return EXPORTRTF(p, 1000, {}, 0, mainClient) == ErrFile; }},
      {"EXPORTREFERENCES", [&](const fs::path& p) { return EXPORTREFERENCES(p, mainClient) == ErrFile; }},
      {"SAVEMOLFILE",
       [&](const fs::path& p) {
         std::string message;
         // The drawing is filled first, so that a 0 from SAVEMOLFILE is due to the target and not
         // to an empty drawing. If filling it fails, the lambda gives false and the test reports
         // the target as not refused.
         return SETDRAWING(2, 1, 0, 0, 0, 0, mainClient) == EngineOk && SAVEMOLFILE(p, message, mainClient) == 0;
       }},
      {"PACKDATABASEZT", [&](const fs::path& p) { return PACKDATABASEZT(p, mainClient) == ErrFile; }},
      {"CREATEDATABASEZT", [&](const fs::path& p) { return Create(p) == ErrFile; }},
      // A report is written in place, by the same rule.
      {"REPORTCOMPLIST", [&](const fs::path& p) { return REPORTCOMPLIST(p, 0, 4, mainClient) < 0; }},
  };
  // Opening a pipe for writing normally blocks until a reader appears, so the refusal has to come
  // from a look at the target and not from trying to open it. /dev/full can be opened but fails
  // each write as if the disk were full; the expected reason shows that it is turned down for its
  // kind.
  const fs::path pipe = Path("pipe.out"), locked = Path("locked.out"), full = "/dev/full";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  WriteBytes(locked, "kept");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const struct {
    fs::path target;
    const char* reason;
  } targets[] = {{pipe, "not a regular file"}, {full, "not a regular file"}, {locked, "write-protected"}};
  for (const auto& [what, refused] : writers)
    for (const auto& t : targets) {
      SCOPED_TRACE(std::string(what) + " to " + t.target.string());
      EXPECT_TRUE(refused(t.target)) << Message(mainClient);
      // The reason must name the path the user gave. A message that mentions a .tmp name would
      // show a file the user never asked for.
      const std::string m = Message(mainClient);
      EXPECT_NE(m.find(t.target.string()), std::string::npos) << m;
      EXPECT_NE(m.find(t.reason), std::string::npos) << m;
      EXPECT_EQ(m.find(".tmp"), std::string::npos) << m;
    }
  // The targets are checked once all writers have tried them, so a single writer that replaced the
  // pipe or the locked file, for example by renaming a temporary file over it, is enough to fail.
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_character_file(full));
  EXPECT_EQ(ReadAll(locked), "kept");
  EXPECT_EQ(fs::status(locked).permissions(),
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const auto& e : fs::directory_iterator(Path(""))) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(ExportTest, RichTextSplitsIntoNumberedFilesWithPictures) {
  ExportSelection all;
  const fs::path out = Path("out.rtf");
  ASSERT_EQ(EXPORTRTF(out, 2, all, 0, mainClient), 5) << Message(mainClient);
  // Five compounds at two to a file give 2, 2 and 1. The first part keeps the name the user gave
  // and the numbering begins with _2. Each compound brings one \page, the last of a part included,
  // so counting them counts the compounds.
  const std::vector<std::pair<std::string, int>> parts = {{"out.rtf", 2}, {"out_2.rtf", 2}, {"out_3.rtf", 1}};
  for (const auto& [name, compounds] : parts) {
    const std::string text = ReadAll(Path(name));
    EXPECT_EQ(text.rfind("{\\rtf1", 0), 0u) << name;
    size_t pages = 0;
    for (size_t at = text.find("\\page"); at != std::string::npos; at = text.find("\\page", at + 1)) ++pages;
    EXPECT_EQ(pages, static_cast<size_t>(compounds)) << name;
  }
  EXPECT_FALSE(fs::exists(Path("out_4.rtf")));
  const std::string first = ReadAll(out);
  EXPECT_NE(first.find("\\pngblip"), std::string::npos);
  EXPECT_NE(first.find("Ethanol"), std::string::npos);
  EXPECT_NE(first.find("64-17-5"), std::string::npos);
  // The dot here belongs to the directory, not to an extension, so the number goes at the end of
  // the whole path.
  EXPECT_EQ(zt1::exchange::RtfPartName("/a.b/c", 3), "/a.b/c_3");
  EXPECT_EQ(zt1::exchange::RtfPartName("/a/c.rtf", 2), "/a/c_2.rtf");
}

TEST_F(ExportTest, MolTextsForThePartnerRoundTripAndRefuseWhatTheyCannotRead) {
  std::string text;
  EXPECT_EQ(COPYMOLCG(text, mainClient), ErrNotFound);   // an empty drawing
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(SETDRAWING(2, 1, 0, 0, 0, 0, mainClient), EngineOk);
  ASSERT_EQ(COPYMOLCG(text, mainClient), EngineOk);
  EXPECT_NE(text.find("\r\nMOLFILE"), std::string::npos);
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  // A successful paste returns a positive slot that holds the drawing, and 0 means failure.
  // SETDRAWING with 1 as its first argument then takes the slot's number as its second.
  const int32_t slot = PASTEMOLCG(text, mainClient);
  ASSERT_GT(slot, 0) << Message(mainClient);
  ASSERT_EQ(SETDRAWING(1, slot, 0, 0, 0, 0, mainClient), EngineOk);
  std::string again;
  ASSERT_EQ(COPYMOLCG(again, mainClient), EngineOk);
  // The text must come back character for character, so neither coordinates nor line ends may
  // drift on the way through the slot.
  EXPECT_EQ(again, text);
  EXPECT_EQ(FREEDRAWING(slot, mainClient), 0);

  // Decimal commas in the coordinates only; a comma in the name line stays.
  const std::string commas =
      "2,4-dinitrophenol\n  partner\nMOLFILE\n"
      "  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      "    0,0000    0,0000    0,0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1,5000    0,0000    0,0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "  1  2  1  0\n"
      "M  END\n";
  // This text differs from the one COPYMOLCG writes in having plain "\n" line ends and commas in
  // its numbers, and it must be accepted all the same. Its counts line promises two atoms, the
  // number checked below.
  const int32_t pasted = PASTEMOLCG(commas, mainClient);
  ASSERT_GT(pasted, 0) << Message(mainClient);
  ASSERT_EQ(SETDRAWING(1, pasted, 0, 0, 0, 0, mainClient), EngineOk);
  std::vector<DrawingAtom> atoms;
  std::vector<DrawingBond> bonds;
  ASSERT_GE(GETSTRUCTUREXY(1, atoms, bonds, mainClient), 0);
  ASSERT_EQ(atoms.size(), 2u);

  // Texts that must be refused with 0 and a message. The second is 1,048,577 characters long, one
  // more than 1 MiB; the third claims 10001 atoms in its counts line; the last promises 3 atoms
  // and ends before the first of them.
  struct Bad {
    const char* what;
    std::string text;
  } bad[] = {
      {"garbage", "not a molfile at all"},
      {"too large", std::string((1u << 20) + 1, 'x')},
      {"too many atoms", "x\n\n\n10001  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n"},
      {"ends early", "x\n\n\n  3  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n"},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(PASTEMOLCG(b.text, mainClient), 0) << b.what;
    EXPECT_FALSE(Message(mainClient).empty()) << b.what;
  }
}

TEST_F(ExportTest, StartupImageComesBackAsAnImage) {
  // The image starts out valid, so that isNull below proves the failed call cleared it and did not
  // just leave it untouched.
  QImage image(5, 5, QImage::Format_RGB32);
  EXPECT_EQ(SHOWSPLASH(1, image, mainClient), ErrNotFound);
  EXPECT_TRUE(image.isNull());
  QImage stored(40, 30, QImage::Format_RGB32);
  stored.fill(Qt::red);
  QByteArray png;
  // The PNG is encoded into the byte array in memory, so no scratch image file is needed.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  stored.save(&buffer, "PNG");
  {
    // The connection lives in a block of its own and is gone before the engine reads the image.
    RawDb raw(db, true);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw.handle(), "INSERT OR REPLACE INTO meta(key, value) VALUES ('splash_png', ?1)", -1, &st,
                       nullptr);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the statement does not
    // depend on the array's lifetime.
    sqlite3_bind_blob(st, 1, png.constData(), static_cast<int>(png.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  ASSERT_EQ(SHOWSPLASH(1, image, mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(image.size(), QSize(40, 30));
  EXPECT_EQ(SHOWSPLASH(2, image, mainClient), ErrBadArgument);
}

}  // namespace

namespace {

class ReferenceExportTest : public ExportTest {
 protected:
  // Writes three references straight into the tables: one with its fields, persons and keywords
  // filled, one deleted, and one with little more than a year and a source, to take NULL columns
  // through the export. The rows go in beside the open session, and the test reopens the database
  // before it exports them.
  void AddReferences() {
    RawDb raw(db, true);
    raw.exec(
        "INSERT INTO reference(id, deleted, registry_no, cas_an, doc_type, year, volume, pages, "
        "source, created_at, created_by) VALUES "
        "(1, 0, 77, '101:34589a', 0, 1979, '101', '34-38', "
        "'Journal of the American Chemical Society', '2024-03-05 14:07:09', 1), "
        "(2, 1, NULL, NULL, 0, NULL, NULL, NULL, NULL, NULL, NULL), "
        "(3, 0, NULL, NULL, 0, 2001, NULL, NULL, 'Tetrahedron', NULL, NULL)");
    raw.exec(
        "INSERT INTO reference_person(reference_id, role, position, name, index_form) VALUES "
        "(1, 0, 0, 'Smith, J. A.', 'smith j a'), (1, 0, 1, 'M\xC3\xBCller, B.', 'muller b'), "
        "(1, 5, 0, 'Editor, E.', 'editor e')");
    raw.exec(
        "INSERT INTO reference_keyword(reference_id, position, keyword, index_form) VALUES "
        "(1, 0, 'NMR', 'nmr'), (1, 1, 'ethanol', 'ethanol')");
  }
  // The text of a reference in one fixed form, used to compare it before the export and after the
  // import. The label and the return value are not passed on.
  std::string EditForm(int32_t n, int32_t session) {
    std::string label, text;
    GETSINGLEREFERENCE(n, label, text, 6, session);
    return text;
  }
};

TEST_F(ReferenceExportTest, LiveReferencesReadBackByTheExchangeImport) {
  const fs::path out = Path("refs.azt");
  // With no references the call answers 0, which is a count and not a failure, and it still writes
  // a file with the format's first line.
  EXPECT_EQ(EXPORTREFERENCES(out, mainClient), 0);   // none yet: an empty file
  EXPECT_EQ(ReadAll(out).rfind("#AZT 1", 0), 0u);
  AddReferences();
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster);
  ASSERT_EQ(EXPORTREFERENCES(out, mainClient), 2) << Message(mainClient);
  const std::string text = ReadAll(out);
  EXPECT_NE(text.find("AU M\xC3\xBCller, B."), std::string::npos);
  // References are written under their own numbers: the two exported are 1 and 3, so a heading
  // with 2 could only come from the deleted one.
  EXPECT_EQ(text.find("*REFERENCE 2\n"), std::string::npos);   // the deleted one
  // Both forms have to be read now, as the source database is closed before the copy is filled.
  const std::string first = EditForm(1, mainClient), third = EditForm(3, mainClient);
  // Into a new database, through the import of exchange files.
  const fs::path copy = Path("copy.0zt");
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  ASSERT_EQ(Create(copy), EngineOk);
  ASSERT_EQ(Open(copy, "(default)", "").level, zt1::session::LevelMaster);
  ASSERT_EQ(UPDATEAZTFILE(out, Path("report.txt"), mainClient), 2) << Message(mainClient);
  EXPECT_EQ(EditForm(1, mainClient), first);
  // The import numbers the references anew, so what was number 3 in the source is number 2 in the
  // copy.
  EXPECT_EQ(EditForm(2, mainClient), third);
  // Below Master nothing is written.
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  const fs::path guarded = Path("guarded.0zt");
  ASSERT_EQ(Create(guarded, "r-pass", "e-pass", "m-pass"), EngineOk);
  ASSERT_EQ(Open(guarded, "", "e-pass").level, zt1::session::LevelEdit);
  EXPECT_EQ(EXPORTREFERENCES(Path("edit.azt"), mainClient), ErrNotAllowed);
  EXPECT_FALSE(fs::exists(Path("edit.azt")));
}

}  // namespace

namespace {

TEST_F(ExportTest, DatabaseTargetGetsTheSelectedRecordsWithTheirProperties) {
  const fs::path copy = Path("target.0zt");
  ASSERT_EQ(Create(copy), EngineOk);
  // The export needs a second session, with its own open database, as its target. The three
  // refusals below cover a session number of 0, a session without a database and the source
  // session itself.
  const int32_t target = GETSECONDARYUSERID(mainClient);
  ASSERT_GT(target, 0);
  ExportSelection sel;
  sel.explicitCompounds = {1, 3, 1};
  EXPECT_EQ(EXPORT0ZT(sel, 0, mainClient), ErrNoSession);
  EXPECT_EQ(EXPORT0ZT(sel, target, mainClient), ErrNoDatabase);
  EXPECT_EQ(EXPORT0ZT(sel, mainClient, mainClient), ErrNotAllowed);
  ASSERT_EQ(Open(copy, "(default)", "", 4, target).level, zt1::session::LevelMaster);
  const int32_t written = EXPORT0ZT(sel, target, mainClient);
  ASSERT_GT(written, 2) << Message(mainClient);
  const std::vector<int32_t> counts = Counts(target);
  EXPECT_EQ(counts[1], 2);
  // The answer counts the records of three kinds together, not the compounds alone. Compounds 1
  // and 3 are written once each although 1 is listed twice, so counts[1] is 2 and the total is
  // higher because of the records that go with them.
  EXPECT_EQ(written, counts[1] + counts[2] + counts[3]);
  const CompoundRead first = Compound(1, target), second = Compound(2, target);
  EXPECT_EQ(first.names, Compound(1).names);
  EXPECT_EQ(first.cas, Compound(1).cas);
  EXPECT_EQ(first.formula, Compound(1).formula);
  // Compounds are numbered afresh in the target: the source's 3 becomes 2.
  EXPECT_EQ(second.names, Compound(3).names);
  // Its property with the same text.
  ASSERT_GT(first.firstProperty, 0);
  // The property is followed through firstProperty on each side and not by a shared number, since
  // the target numbers its records itself. The texts are compared in plain form.
  EXPECT_EQ(Plain(Property(first.firstProperty, 2, target).text), Plain(Property(Compound(1).firstProperty, 2).text));
  ASSERT_EQ(CLOSEDATABASEZT(target), EngineOk);
}

}  // namespace

namespace {

// A Stop after the third record: each kind keeps what it wrote whole, under
// the target's own name and nowhere else, and its status says it stopped.
class StoppedExportTest : public ExportTest {
 protected:
  void SetUp() override {
    // The fixture's import runs before the clock and the progress target are set; otherwise it
    // would use up turns and could be stopped itself.
    ExportTest::SetUp();
    // Every step gives the window its turn; the third turn presses Stop.
    zt1::session::SetLongCallClockForTests([this] { return now += std::chrono::milliseconds(60); });
    ProgressTarget t;
    // The comparison with 3 holds for a single turn, so Stop is pressed once even if the call goes
    // on pumping while it finishes.
    t.pump = [this] {
      if (++turns == 3) CANCELSEARCH(mainClient);
    };
    ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
  }
  void TearDown() override {
    // The test clock is global and its lambda points into this fixture, so it has to be reset
    // before the fixture goes away; a later test would otherwise read a destroyed object.
    zt1::session::SetLongCallClockForTests({});
    ExportTest::TearDown();
  }
  // The scratch files an export to out.* left: no temporary ones beside.
  std::vector<std::string> Outputs() const {
    // Matching on the prefix alone also catches a leftover such as a temporary file named after
    // the target, which a search for the expected names would miss.
    std::vector<std::string> names;
    for (const std::string& f : Files())
      if (f.rfind("out", 0) == 0) names.push_back(f);
    return names;
  }
  std::string Status() {
    std::string text;
    int32_t percent = 0;
    GETSEARCHINGSTATUS(text, percent, mainClient);
    return text;
  }
  zt1::session::LongCallClock::time_point now{};
  int turns = 0;
};

TEST_F(StoppedExportTest, SdFileHoldsTheWholeRecordsWrittenBeforeTheStop) {
  const fs::path out = Path("out.sdf");
  {
    // An older file stands at the target. The stopped export must replace it with its own records,
    // not append to it or leave it as it was.
    std::ofstream old(out);
    old << "an older file\n";
  }
  ExportSelection all;
  ASSERT_EQ(EXPORTSDF(out, all, mainClient), 3) << Message(mainClient);
  EXPECT_EQ(Status(), "3 (stopped)");
  std::vector<std::string> names;
  for (const SdMol& m : ReadBack(out)) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Ethanol", "Acetate", "Calcium ion"}));
  const std::string text = ReadAll(out);
  // The last delimiter is five characters long, so a distance of 5 from the end means that nothing
  // follows it, such as the start of a fourth record.
  EXPECT_EQ(text.size() - text.rfind("$$$$\n"), 5u) << "ends with a whole record";
  EXPECT_EQ(Outputs(), std::vector<std::string>{"out.sdf"});
}

TEST_F(StoppedExportTest, RichTextClosesThePartItWasWriting) {
  const fs::path out = Path("out.rtf");
  ExportSelection all;
  ASSERT_EQ(EXPORTRTF(out, 2, all, 0, mainClient), 3) << Message(mainClient);
  EXPECT_EQ(Status(), "3 (stopped)");
  // Three compounds at two to a file: the first part is full and the second has one. The second
  // must still end with its closing brace, or it would not be a complete RTF document.
  for (const auto& [name, compounds] : std::vector<std::pair<std::string, size_t>>{{"out.rtf", 2}, {"out_2.rtf", 1}}) {
    const std::string text = ReadAll(Path(name));
    EXPECT_EQ(text.rfind("{\\rtf1", 0), 0u) << name;
    EXPECT_EQ(text.substr(text.size() - 2), "}\n") << name;
    size_t pages = 0;
    for (size_t at = text.find("\\page"); at != std::string::npos; at = text.find("\\page", at + 1)) ++pages;
    EXPECT_EQ(pages, compounds) << name;
  }
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"out.rtf", "out_2.rtf"}));
}

TEST_F(StoppedExportTest, DatabaseTargetKeepsWholeRecordsAndOpensAgain) {
  const fs::path copy = Path("target.0zt");
  ASSERT_EQ(Create(copy), EngineOk);
  const int32_t target = GETSECONDARYUSERID(mainClient);
  ASSERT_EQ(Open(copy, "(default)", "", 4, target).level, zt1::session::LevelMaster);
  ExportSelection all;
  const int32_t written = EXPORT0ZT(all, target, mainClient);
  ASSERT_GT(written, 0) << Message(mainClient);
  // The total counts properties and other records as well as compounds, so just the ending is
  // compared. " (stopped)" has 10 characters; the length test keeps the subtraction from wrapping
  // around and asks for something in front of it.
  EXPECT_TRUE(Status().size() > 10 && Status().substr(Status().size() - 10) == " (stopped)") << Status();
  ASSERT_EQ(CLOSEDATABASEZT(target), EngineOk);
  // Opened again as any database: the records the count says, readable.
  ASSERT_GE(Open(copy, "(default)", "", 0, target).level, zt1::session::LevelRead) << Message(target);
  const std::vector<int32_t> counts = Counts(target);
  EXPECT_EQ(counts[1] + counts[2] + counts[3], written);
  EXPECT_LT(counts[1], 5) << "stopped before the last compound";
  // The export runs from compound 1 upwards and none is deleted here, so what a stop leaves is a
  // leading part of the source, and compound n has the same number on both sides.
  for (int32_t n = 1; n <= counts[1]; ++n) EXPECT_EQ(Compound(n, target).names, Compound(n).names) << n;
  {
    RawDb raw(copy, false);
    // SQLite answers this check with a single row "ok" when the file's structure is sound, and
    // with a description of the problems otherwise.
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
  ASSERT_EQ(CLOSEDATABASEZT(target), EngineOk);
}

}  // namespace
