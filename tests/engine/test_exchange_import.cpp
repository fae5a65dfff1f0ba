// Import of RD, reaction, MOL, PDB, sketch and plot files: what each format
// gives against RDKit's own reading, and bad input of every format reported
// with its file and record while the good records are stored.
#include <GraphMol/ChemReactions/Reaction.h>
#include <GraphMol/ChemReactions/ReactionParser.h>
#include <GraphMol/Depictor/RDDepictor.h>
#include <GraphMol/Descriptors/MolDescriptors.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/FileParsers/SequenceParsers.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/Substruct/SubstructMatch.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/chem/ctab_check.h"
#include "engine/exchange/rd_import.h"
#include "test_broken_bonds.h"
#include "test_records_fixture.h"

namespace {

const fs::path DataDir = fs::path(__FILE__).parent_path().parent_path() / "data";
const char* const BzrMol = "/usr/share/RDKit/Projects/DbCLI/testData/bzr_q1.mol";
const fs::path LigandDir = "/usr/share/RDKit/Contrib/CalcLigRMSD/data";
const fs::path LigandPdb = LigandDir / "1d4i_BEG.pdb";
// The ligand as its aromatic rings give it: two benzyl ethers, two
// aminoindanols.
const char* const LigandSmiles =
    "OC1Cc2ccccc2C1NC(=O)C(OCc1ccccc1)C(O)CC(OCc1ccccc1)C(=O)NC1c2ccccc2CC1O";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Expected {
  std::string formula;
  int32_t mass = 0;
};

Expected FromRdkit(const RDKit::ROMol& m) {
  RDKit::RWMol copy(m);
  RDKit::MolOps::sanitizeMol(copy);
  return {RDKit::Descriptors::calcMolFormula(copy),
          static_cast<int32_t>(std::nearbyint(RDKit::Descriptors::calcAMW(copy) * 1000))};
}

Expected FromSmiles(const std::string& smiles) {
  std::unique_ptr<RDKit::RWMol> m(RDKit::SmilesToMol(smiles));
  return m ? FromRdkit(*m) : Expected{"bad SMILES " + smiles};
}

// PATH as a test sets it, put back afterwards.
class PathSetting {
 public:
  explicit PathSetting(const char* value) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    setenv("PATH", value, 1);
  }
  ~PathSetting() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

class ExchangeImport : public RecordsFixture {
 protected:
  // A structure file of the kind written from the MOL file through the
  // current drawing.
  fs::path Saved(const std::string& name,
                 const std::function<int32_t(const fs::path&, std::string&, int32_t)>& save) {
    std::string message;
    EXPECT_EQ(READDISKMOLFILE(BzrMol, message, mainClient), 1) << message;
    const fs::path p = Path(name);
    EXPECT_EQ(save(p, message, mainClient), 1) << message;
    return p;
  }
};

TEST_F(ExchangeImport, EveryFormatAgreesWithRdkit) {
  std::unique_ptr<RDKit::RWMol> bzr(RDKit::MolFileToMol(BzrMol));
  ASSERT_TRUE(bzr);
  const Expected b = FromRdkit(*bzr), l = FromSmiles(LigandSmiles);
  std::unique_ptr<RDKit::ChemicalReaction> rxn(
      RDKit::RxnFileToChemicalReaction((DataDir / "esterification.rxn").string()));
  ASSERT_TRUE(rxn);
  const Expected ester = FromRdkit(*rxn->getProducts()[0]);
  const std::string bzrName = bzr->getProp<std::string>("_Name");

  struct Case {
    const char* what;
    std::function<int32_t(const fs::path&)> import;
    fs::path file;
    int32_t added;
    std::vector<std::string> names;   // of the new compounds, in order
    Expected first;
  };
  const fs::path skc = Saved("bzr.skc", SAVESKCFILE), plt = Saved("bzr.plt", SAVEPLTFILE);
  const int32_t session = mainClient;
  auto call4 = [session](auto fn) {
    return [fn, session](const fs::path& f) { return fn(f, {}, 0, session); };
  };
  const std::vector<Case> cases = {
      {"mol", call4(UPDATEMOLFILE), BzrMol, 1, {bzrName}, b},
      {"pdb", call4(UPDATEPDBFILE), LigandPdb, 1, {""}, l},
      {"skc", call4(UPDATESKCFILE), skc, 1, {bzrName}, b},
      {"plt", call4(UPDATEPLTFILE), plt, 1, {bzrName}, b},
      // Two reactants and two products; the data would go to the ester.
      {"rxn", call4(UPDATERXNFILE), DataDir / "esterification.rxn", 4,
       {"Ethanol", "Acetic acid", "Ethyl acetate", "Water"}, FromRdkit(*rxn->getReactants()[0])},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Create(Path(std::string(c.what) + ".0zt")), EngineOk);
    ASSERT_EQ(Open(Path(std::string(c.what) + ".0zt"), "(default)", "").level, 4);
    EXPECT_EQ(c.import(c.file), c.added) << Message(mainClient);
    EXPECT_EQ(Counts(mainClient)[1], static_cast<int32_t>(c.names.size()));
    for (size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(Compound(static_cast<int32_t>(i + 1)).names, c.names[i]);
    const CompoundRead first = Compound(1);
    EXPECT_EQ(first.structureKind, 2);
    EXPECT_EQ(Plain(first.formula), c.first.formula);
    EXPECT_EQ(first.mass, c.first.mass);
    if (std::string(c.what) == "rxn") {
      EXPECT_EQ(Plain(Compound(3).formula), ester.formula);
      EXPECT_EQ(Compound(3).mass, ester.mass);
    }
    // The same file again: nothing new.
    EXPECT_EQ(c.import(c.file), 0);
    EXPECT_EQ(Counts(mainClient)[1], static_cast<int32_t>(c.names.size())) << "not added twice";
  }
}

TEST_F(ExchangeImport, StoredStructuresAreNamedNotAddedAgain) {
  const fs::path report = Path("again.txt");
  EXPECT_EQ(UPDATEMOLFILE(BzrMol, report, 0, mainClient), 1);
  EXPECT_EQ(UPDATEMOLFILE(BzrMol, report, 0, mainClient), 0);
  EXPECT_EQ(Counts(mainClient)[1], 1);
  const std::string text = ReadBytes(report);
  EXPECT_TRUE(Contains(text, "Import of " + std::string(BzrMol) + ":")) << text;
  EXPECT_TRUE(Contains(text, "the structure is stored already as compound #1; not added again"))
      << text;
}

// A large set of neutral compounds as the toolkit reads them, written with
// and without their H atoms: each record is stored with the toolkit's
// formula and gets no report line, so that what the import takes or names
// for a drawing without charges (a centre taken as an ion, its partner, a
// hydrogen the drawing does not show) leaves the compounds drawn as they
// are alone.  The lines there are, without the H atoms: the H of a P of a
// double bond and three single ones (an H-phosphonate), given at its
// valence of five, and a P of four aryl groups taken as P+.
TEST_F(ExchangeImport, NeutralCompoundsWithAndWithoutHAtomsAreStoredAsTheToolkitReadsThem) {
  std::ifstream in("/usr/share/RDKit/Data/NCI/first_5K.smi");
  std::vector<std::string> formulas;
  std::string without, with;
  for (std::string line; std::getline(in, line);) {
    std::unique_ptr<RDKit::RWMol> m;
    try {
      m.reset(RDKit::SmilesToMol(line.substr(0, line.find('\t'))));
    } catch (...) {
    }
    if (!m) continue;
    int charge = 0;
    bool radical = false;
    for (const RDKit::Atom* a : m->atoms()) {
      charge += a->getFormalCharge();
      radical = radical || a->getNumRadicalElectrons() != 0;
    }
    if (charge != 0 || radical) continue;
    formulas.push_back(RDKit::Descriptors::calcMolFormula(*m));
    without += RDKit::MolToMolBlock(*m) + "$$$$\n";
    RDKit::RWMol h(*m);
    RDKit::MolOps::addHs(h);
    with += RDKit::MolToMolBlock(h) + "$$$$\n";
  }
  ASSERT_EQ(formulas.size(), 4766u);
  const std::map<int32_t, std::string> noted = {
      {2529, "atom 10 (P) is given 1 H atom the drawing does not show; stored as C16H35O3P"},
      {2530, "atom 4 (P) is given 1 H atom the drawing does not show; stored as C4H11O3P"},
      {2533, "atom 6 (P) is given 1 H atom the drawing does not show; stored as C8H19O3P"},
      {2535, "atom 2 (P) is given 1 H atom the drawing does not show; stored as C6H7O2P"},
      {4484, "atom 9 (P) has 4 bonds and no charge: taken as P+; the record's formula C24H20O2P+ is charged"}};
  for (const bool hydrogens : {false, true}) {
    const std::string name = hydrogens ? "with" : "without";
    SCOPED_TRACE(name + " their H atoms");
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    const fs::path file = Path("neutral_" + name + ".0zt"), report = Path("neutral_" + name + ".txt");
    ASSERT_EQ(Create(file), EngineOk);
    ASSERT_EQ(Open(file, "(default)", "").level, zt1::session::LevelMaster);
    ASSERT_EQ(Import(SdFile("neutral_" + name + ".sdf", hydrogens ? with : without), 17, report),
              static_cast<int32_t>(formulas.size()))
        << Message(mainClient);
    std::map<int32_t, std::string> lines;
    std::istringstream text(ReadBytes(report));
    for (std::string l; std::getline(text, l);)
      if (const size_t at = l.find(": "); l.rfind("Record ", 0) == 0 && at != std::string::npos)
        lines[std::atoi(l.c_str() + 7)] = l.substr(at + 2);
    EXPECT_EQ(lines, (hydrogens ? std::map<int32_t, std::string>{} : noted));
    size_t changed = 0;
    for (size_t k = 0; k < formulas.size(); ++k) {
      const auto n = static_cast<int32_t>(k + 1);
      const std::string stored = Plain(Compound(n).formula);
      if (ElementsOf(stored) != ElementsOf(formulas[k]) && !lines.count(n) && ++changed <= 5)
        ADD_FAILURE() << "record " << n << ": " << stored << " for " << formulas[k];
    }
    EXPECT_EQ(changed, 0u) << "of " << formulas.size();
  }
}

TEST_F(ExchangeImport, RdFileRecordsWithDataAndReactions) {
  const fs::path report = Path("rd.txt");
  // Benzene with 3 data items (1 property), the reaction's 4 molecules, the
  // yield as a property of the first product.
  EXPECT_EQ(UPDATERDFFILE(DataDir / "sample.rdf", report, mainClient), 7) << Message(mainClient);
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 5, 2, 0}));
  const CompoundRead benzene = Compound(1);
  EXPECT_EQ(benzene.names, "Benzene");
  EXPECT_EQ(benzene.cas, 71432);
  EXPECT_EQ(Plain(benzene.formula), "C6H6");
  const std::string data = Property(benzene.firstProperty, 1).text;
  EXPECT_TRUE(Contains(data, "MP 5.5")) << data;
  EXPECT_TRUE(Contains(data, "an aromatic solvent")) << data;
  EXPECT_EQ(Compound(4).names, "Ethyl acetate");
  EXPECT_TRUE(Contains(Property(Compound(4).firstProperty, 1).text, "YIELD 67"));
  EXPECT_EQ(Compound(2).firstProperty, 0) << "reactants get no data";
  EXPECT_EQ(ReadBytes(report), "") << "nothing to report";
}

TEST_F(ExchangeImport, MultiLineDataAreStoredAsTheSdImportStoresThem) {
  std::unique_ptr<RDKit::RWMol> m(RDKit::SmilesToMol("CCN"));
  m->setProp("_Name", "ethylamine");
  const std::string mol = RDKit::MolToMolBlock(*m);
  const fs::path sd = Path("lines.sdf"), rd = Path("lines.rdf");
  WriteBytes(sd, mol + ">  <SYNONYMS>\nAminoethane\nMonoethylamine\n\n>  <NOTE>\nline one\n  line two\n\n$$$$\n");
  WriteBytes(rd, "$RDFILE 1\n$DATM 12/15/26\n$MFMT\n" + mol +
                     "$DTYPE SYNONYMS\n$DATUM Aminoethane\nMonoethylamine\n$DTYPE NOTE\n$DATUM line one\n"
                     "  line two\n");
  struct Stored {
    std::string names, property;
  };
  auto stored = [&] {
    const CompoundRead c = Compound(1);
    return Stored{c.names, Property(c.firstProperty, 2).text};
  };
  std::string analysis;
  int16_t percent = 0;
  int32_t hits = 0;
  ASSERT_EQ(ANALYSESDF(sd, analysis, percent, mainClient), EngineOk);
  ASSERT_EQ(UPDATESDFFILE(sd, {}, 3, hits, problems, mainClient), 2) << Message(mainClient);
  const Stored fromSd = stored();
  ASSERT_EQ(Create(Path("rd.0zt")), EngineOk);
  ASSERT_EQ(Open(Path("rd.0zt"), "(default)", "").level, 4);
  ASSERT_EQ(UPDATERDFFILE(rd, {}, mainClient), 2) << Message(mainClient);
  const Stored fromRd = stored();
  // Each line of a name field is a name of its own; a property value is
  // one line.
  EXPECT_EQ(fromRd.names, fromSd.names);
  EXPECT_NE(fromSd.names.find("Monoethylamine"), std::string::npos) << fromSd.names;
  EXPECT_EQ(fromRd.property, fromSd.property);
  EXPECT_NE(fromSd.property.find("line one   line two"), std::string::npos) << fromSd.property;
}

TEST_F(ExchangeImport, BadInputIsReportedWithFileAndRecordWhileGoodRecordsAreStored) {
  // A good record of its own for each case (a stored one would not count).
  int chain = 0;
  auto goodMol = [&chain] {
    std::unique_ptr<RDKit::RWMol> m(RDKit::SmilesToMol(std::string(static_cast<size_t>(++chain), 'C') + "O"));
    m->setProp("_Name", "good");
    return RDKit::MolToMolBlock(*m);
  };
  const std::string good = goodMol();
  struct Case {
    const char* name;
    std::string content;
    std::function<int32_t(const fs::path&, const fs::path&)> import;
    int32_t compounds;        // stored from the file
    std::vector<std::string> lines;   // in the report
  };
  const int32_t s = mainClient;
  auto rd = [s](const fs::path& f, const fs::path& r) { return UPDATERDFFILE(f, r, s); };
  auto mol = [s](const fs::path& f, const fs::path& r) { return UPDATEMOLFILE(f, r, 0, s); };
  auto rxn = [s](const fs::path& f, const fs::path& r) { return UPDATERXNFILE(f, r, 0, s); };
  auto pdb = [s](const fs::path& f, const fs::path& r) { return UPDATEPDBFILE(f, r, 0, s); };
  auto skc = [s](const fs::path& f, const fs::path& r) { return UPDATESKCFILE(f, r, 0, s); };
  auto plt = [s](const fs::path& f, const fs::path& r) { return UPDATEPLTFILE(f, r, 0, s); };
  const std::string cutBlock = good.substr(0, good.find("M  END"));
  const std::vector<Case> cases = {
      {"cut.rdf", "$RDFILE 1\n$MFMT\n" + good + "$MFMT\n" + cutBlock, rd, 1,
       {"Record 2 (line ", "the file ends inside a MOL block; skipped"}},
      {"stray.rdf",
       "$RDFILE 1\n$MFMT\n" + goodMol() + "$DATUM lonely\n$DTYPE NOTE\n$DATUM kept\n", rd, 1,
       {"Record 1 (line ", "a $DATUM without its $DTYPE was left out"}},
      {"badmol.rdf",
       "$RDFILE 1\n$MFMT\nbad\n\n\n  x  y  0  0  0  0  0  0  0  0999 V2000\nM  END\n$MFMT\n" + goodMol(),
       rd, 1, {"Record 1 (line ", "counts line of the MOL block cannot be read; skipped"}},
      {"badrxn.rdf", "$RDFILE 1\n$RFMT\n$RXN\n\n\n\n  1  0\n$MOL\nbroken\n$MFMT\n" + goodMol(), rd, 1,
       {"Record 1 (line ", "the reaction cannot be read"}},
      {"outside.rdf", "$RDFILE 1\nstray words\n$MFMT\n" + goodMol(), rd, 1,
       {"Record 1 (line 2)", "stand outside any record"}},
      {"foreign.rdf", "hello\n$MFMT\n" + good, rd, 0, {"not an RD file"}},
      {"empty.rdf", "", rd, 0, {"Record 1 (line 1): The file " + Path("empty.rdf").string() + " is empty; skipped"}},
      {"blank.rdf", "\n \n", rd, 0, {"Record 1 (line 1): The file " + Path("blank.rdf").string() + " is empty; skipped"}},
      {"empty.mol", "", mol, 0, {"Record 1 (line 1): The file " + Path("empty.mol").string() + " is empty; skipped"}},
      {"noend.mol", cutBlock, mol, 0, {"Record 1 (line 1)", "the file ends inside a MOL block"}},
      {"bad.rxn", "$RXN\n\n\n\n  1  1\n$MOL\n" + cutBlock, rxn, 0, {"the reaction cannot be read"}},
      // The parser would read the second molecule into the first.
      {"noend.rxn", "$RXN\n\n\n\n  1  1\n$MOL\n" + cutBlock + "M# END\n$MOL\n" + good, rxn, 0,
       {"the reaction cannot be read: molecule 1 of the reaction: the MOL block has no \"M  END\" line"}},
      {"bad.pdb", "HEADER nothing here\nEND\n", pdb, 0, {"no molecule that can be read"}},
      {"other.skc", "\x03\x04 another program's sketch", skc, 0,
       {"This .skc file was not written by this program"}},
      {"other.plt", "IN;SP1;PU0,0;PD100,100;", plt, 0,
       {"This plot file holds no structure that can be read back"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Path(c.name), report = Path(std::string(c.name) + ".txt");
    WriteBytes(file, c.content);
    const int32_t before = Counts(mainClient)[1];
    EXPECT_GE(c.import(file, report), 0) << Message(mainClient);
    EXPECT_EQ(Counts(mainClient)[1] - before, c.compounds);
    const std::string text = ReadBytes(report);
    EXPECT_TRUE(Contains(text, "Import of " + file.string() + ":")) << text;
    for (const std::string& line : c.lines) EXPECT_TRUE(Contains(text, line)) << text;
  }
  // A file that is not there is named in the report too.
  const fs::path report = Path("missing.txt");
  EXPECT_EQ(UPDATEMOLFILE(Path("missing.mol"), report, 0, mainClient), 0);
  EXPECT_TRUE(Contains(ReadBytes(report), "missing.mol"));
}

// Bonds to atoms that are not there, in every kind of file: the record is
// kept without its structure (a reaction is refused), with the reason.
TEST_F(ExchangeImport, BondsToAtomsThatAreNotThereAreRefusedWithTheReason) {
  const std::vector<zt1::test::BrokenBlock> blocks = zt1::test::BrokenBlocks();
  const std::string good = zt1::test::V2000Block("good", "  3  2", "  1  2  1  0\n  2  3  1  0\n");
  std::string sd;
  for (const auto& b : blocks) sd += b.molblock + ">  <NOTE>\n" + b.name + "\n\n$$$$\n";
  const fs::path sdReport = Path("broken.txt");
  ASSERT_EQ(Import(SdFile("broken.sdf", sd), 3, sdReport), static_cast<int32_t>(2 * blocks.size()))
      << Message(mainClient);
  const std::string sdText = ReadBytes(sdReport);
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(blocks[i].name);
    const int32_t n = static_cast<int32_t>(i + 1);
    EXPECT_TRUE(Contains(sdText, "compound #" + std::to_string(n) + ": unreadable structure: ")) << sdText;
    EXPECT_EQ(Compound(n).structureKind, 0) << "imported without its structure";
    EXPECT_EQ(Compound(n).names, std::string(blocks[i].molblock, 0, blocks[i].molblock.find('\n')));
  }
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.name);
    EXPECT_TRUE(Contains(sdText, b.reasonPart)) << sdText;
    const fs::path mol = Path("broken.mol"), report = Path("broken-mol.txt"), rxn = Path("broken.rxn"),
                   rxnReport = Path("broken-rxn.txt");
    WriteBytes(mol, b.molblock);
    const int32_t before = Counts(mainClient)[1];
    EXPECT_EQ(UPDATEMOLFILE(mol, report, 0, mainClient), 1) << Message(mainClient);
    EXPECT_EQ(Counts(mainClient)[1] - before, 1);
    EXPECT_TRUE(Contains(ReadBytes(report), b.reasonPart)) << ReadBytes(report);
    WriteBytes(rxn, "$RXN\n\n\n\n  1  1\n$MOL\n" + good + "$MOL\n" + b.molblock);
    EXPECT_EQ(UPDATERXNFILE(rxn, rxnReport, 0, mainClient), 0) << Message(mainClient);
    const std::string rxnText = ReadBytes(rxnReport);
    EXPECT_TRUE(Contains(rxnText, "the reaction cannot be read: molecule 2 of the reaction: ")) << rxnText;
    EXPECT_TRUE(Contains(rxnText, b.reasonPart)) << rxnText;
  }
}

// The check refuses only what RDKit's parser refuses: blocks near each of
// the refused ones, with property lines, queries, atom lists and stereo
// groups the parser takes, pass the check and are read.
TEST(CtabCheck, BlocksTheParserReadsPassTheCheck) {
  using zt1::test::Replaced;
  using zt1::test::V2000Block;
  const std::string twoBonds = "  1  2  1  0\n  2  3  1  0\n";
  const std::string v3 = zt1::test::V3000Block("v3", "1 2 3", "M  V30 1 1 1 2\nM  V30 2 1 2 3\n");
  const struct {
    const char* name;
    std::string molblock;
  } cases[] = {
      {"ring-bond counts of none and of four", V2000Block("rbc", "  3  2", twoBonds + "M  RBC  2   1  -1   2   4\n")},
      {"substitution count of none, then six", V2000Block("sub", "  3  2", twoBonds + "M  SUB  1   1   6\n")},
      {"unsaturation of atom 3", V2000Block("uns", "  3  2", twoBonds + "M  UNS  1   3   1\n")},
      {"isotope without its value", V2000Block("iso", "  3  2", twoBonds + "M  ISO  1   1\n")},
      {"charges of every atom", V2000Block("chg", "  3  2", twoBonds + "M  CHG  3   1   1   2  -1   3   0\n")},
      {"R group on the last atom", V2000Block("rgp", "  3  2", twoBonds + "M  RGP  1   3   1\n")},
      {"alias and value", V2000Block("alias", "  3  2", twoBonds + "A    3\nOMe\nV    1 note\n")},
      {"skipped lines", V2000Block("skp", "  3  2", twoBonds + "S  SKP  1\nanything\n")},
      {"atom list", V2000Block("als", "  3  2", twoBonds + "M  ALS   3  2 F O   S   \n")},
      {"old atom list", V2000Block("list", "  3  2", twoBonds + "  3 F    2   8  16\n")},
      {"superatom with its attachment and crossing bond, data group",
       V2000Block("groups", "  3  2", twoBonds + "M  STY  2   1 SUP   2 DAT\nM  SAP   1  1   2   3  1\nM  SBV   1   2"
                                       "    0.0000    0.0000\nM  SDT   2 MRV_COORDINATE_BOND_TYPE\nM  SED   2 1\n")},
      // The lenient reading passes over a display line's short counts.
      {"expanded group, one line short of its count",
       V2000Block("sds", "  3  2", twoBonds + "M  STY  1   1 SUP\nM  SDS EXP  1   1\nM  SDS EXP  2   1\n")},
      {"ring and chain bonds", V2000Block("topo", "  3  2", "  1  2  1  0  0  1\n  2  3  1  0  0  2\n")},
      {"V3000 queries and labels",
       Replaced(Replaced(Replaced(v3, "M  V30 1 C ", "M  V30 1 [C,N] "), "M  V30 2 C ", "M  V30 2 \"NOT [O,S]\" "),
                "M  V30 3 C 3.000000 0 0 0", "M  V30 3 R# 3.000000 0 0 0 RGROUPS=(1 1) CHG=-1 MASS=13")},
      {"V3000 pseudo atoms", Replaced(Replaced(v3, "M  V30 1 C ", "M  V30 1 Pol "), "M  V30 2 C ", "M  V30 2 D ")},
      {"V3000 bond properties", Replaced(v3, "M  V30 1 1 1 2", "M  V30 1 1 1 2 CFG=1 TOPO=1 RXCTR=0")},
      {"V3000 stereo group",
       Replaced(v3, "M  V30 END CTAB", "M  V30 BEGIN COLLECTION\nM  V30 MDLV30/STEABS ATOMS=(2 1 3)\n"
                                      "M  V30 END COLLECTION\nM  V30 END CTAB")},
      // The id may be empty, the closing parenthesis read as the fourth field.
      {"V3000 attachment points and crossing-bond state",
       zt1::test::V3000Superatom("SAP=(3 3 2 Al) SAP=(3 3 AIDX Br) SAP=(3 1 0 ) CSTATE=(4 2 0 0 0)")},
      {"V3000 group's own attachment point over a default one",
       zt1::test::V3000Superatom("SAP=(3 3 0 1)", "SAP=(3 9 0 1)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zt1::chem::CtabProblem(c.molblock), "");
    std::unique_ptr<RDKit::RWMol> mol;
    EXPECT_NO_THROW(mol.reset(RDKit::MolBlockToMol(c.molblock, false, false, false))) << c.molblock;
    ASSERT_TRUE(mol) << c.molblock;
    EXPECT_EQ(mol->getNumAtoms(), 3u);
  }
  // A ring-bond count "as drawn" needs the rings: read with sanitizing it
  // is a query; without, the parser throws once it has the whole molecule.
  const std::string asDrawn = V2000Block("as drawn", "  3  2", twoBonds + "M  RBC  1   2  -2\n");
  EXPECT_EQ(zt1::chem::CtabProblem(asDrawn, true), "");
  std::unique_ptr<RDKit::RWMol> sanitized(RDKit::MolBlockToMol(asDrawn, true, false, false));
  ASSERT_TRUE(sanitized);
  EXPECT_TRUE(sanitized->getAtomWithIdx(1)->hasQuery());
  EXPECT_TRUE(Contains(zt1::chem::CtabProblem(asDrawn), "ring-bond count \"as drawn\""));
  EXPECT_TRUE(Contains(zt1::chem::ReactionProblem("$RXN\n\n\n\n  1  0\n$MOL\n" + asDrawn), "as drawn"))
      << "a reaction's molecules are read without sanitizing";
  // A MOL block named like a reaction is still checked as a MOL block.
  const std::string named = "$RXN" + V2000Block("", "  3  2", "  1  2  1  0\n  2  4  1  0\n");
  EXPECT_TRUE(Contains(zt1::chem::CtabProblem(named), "bond 2 names atom 4, which is not there"));
}

// The version is the parser's: "V3000" just at its columns, whatever comes
// before it, and one column early is a V2000 block to it.  (The SD reader
// and the drawing read the version more loosely and keep such blocks from
// the parser themselves; a sketch hands its MOL text to the check as it is.)
TEST(CtabCheck, TheVersionIsReadWhereTheParserReadsIt) {
  using zt1::test::Replaced;
  const std::string strayV3000 = Replaced(
      zt1::test::V3000Block("stray", "1 2 3", "M  V30 1 1 1 2\nM  V30 2 1 2 4\n"), "999 V3000", "999xV3000");
  EXPECT_TRUE(Contains(zt1::chem::CtabProblem(strayV3000), "the V3000 block's bond 2 names atom 4"));
  const std::string earlyV3000 = Replaced(
      zt1::test::V2000Block("early", "  3  2", "  1  2  1  0\n  2  4  1  0\n"), "999 V2000", "999V3000 ");
  EXPECT_TRUE(Contains(zt1::chem::CtabProblem(earlyV3000), "the MOL block's bond 2 names atom 4"));
}

// The ligand files carry no hydrogens and no repeated CONECT entries; their
// formulas are those of the structures with aromatic rings.
TEST_F(ExchangeImport, PdbLigandsGetTheirBondOrders) {
  const struct {
    const char* file;
    const char* smiles;
    const char* residue;
  } cases[] = {
      // Furo[2,3-d]pyrimidine with two phenyls, an ethyl linker, a phenylurea.
      {"3m11_AKI.pdb", "O=C(Nc1ccccc1)Nc1ccc(CCNc2ncnc3oc(-c4ccccc4)c(-c4ccccc4)c23)cc1", "AKI 1"},
      {"1d4i_BEG.pdb", LigandSmiles, "BEG 501"},
      // A 4-aryl-4,7-dihydropyrazolo[3,4-b]pyridine: its middle ring is not
      // aromatic (a tetrahedral CH), the pyrazole and the fluorophenyl are.
      {"4uzh_JVE.pdb", "O=C1CNCC2=C1C(c1ccccc1F)c1c[nH]nc1N2", "JVE 1392"},
      // Benzimidazolyl-indazole with an N-alkylated pyrazole.
      {"3w2c_N15.pdb", "CC(C)CCNC(=O)Cn1cc(-c2ccc3c(-c4nc5ccccc5[nH]4)n[nH]c3c2)cn1", "N15 401"},
      // A 4-anilinoquinazoline.
      {"4i23_1C9.pdb", "COc1cc2ncnc(Nc3ccc(F)c(Cl)c3)c2cc1N", "1C9 9001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path report = Path(std::string(c.file) + ".txt");
    EXPECT_EQ(UPDATEPDBFILE(LigandDir / c.file, report, 0, mainClient), 1) << Message(mainClient);
    const Expected expected = FromSmiles(c.smiles);
    const CompoundRead stored = Compound(Counts(mainClient)[1]);
    EXPECT_EQ(Plain(stored.formula), expected.formula);
    EXPECT_EQ(stored.mass, expected.mass);
    // The orders are perceived, which the report says.
    EXPECT_TRUE(Contains(ReadBytes(report), std::string("bond orders perceived by obabel from the atoms' places (the file "
                                                        "gives none) in residue ") +
                                                c.residue + "; check the drawing"))
        << ReadBytes(report);
  }
}

TEST_F(ExchangeImport, PdbWithoutObabelIsStoredWithSingleBondsAndSaysSo) {
  const fs::path file = LigandDir / "3m11_AKI.pdb", report = Path("single.txt");
  {
    PathSetting hidden("");
    EXPECT_EQ(UPDATEPDBFILE(file, report, 0, mainClient), 1) << Message(mainClient);
  }
  std::unique_ptr<RDKit::RWMol> single(RDKit::PDBFileToMol(file.string(), true, false));
  ASSERT_TRUE(single);
  EXPECT_EQ(Plain(Compound(1).formula), FromRdkit(*single).formula);
  EXPECT_EQ(Plain(Compound(1).formula), "C33H61N5O2");
  EXPECT_TRUE(Contains(ReadBytes(report), "bond orders not perceived (obabel was not found on PATH)"))
      << ReadBytes(report);
}

// Repeated CONECT entries are the file's own bond orders: a quinone drawn
// flat stays a quinone, with or without obabel.
TEST_F(ExchangeImport, PdbBondOrdersOfTheFileAreKept) {
  std::unique_ptr<RDKit::RWMol> quinone(RDKit::SmilesToMol("O=C1C=CC(=O)C=C1"));
  ASSERT_TRUE(quinone);
  RDDepict::compute2DCoords(*quinone);
  const fs::path file = Path("quinone.pdb");
  WriteBytes(file, RDKit::MolToPDBBlock(*quinone));
  for (const char* path : {"/usr/bin:/bin", ""}) {
    SCOPED_TRACE(path);
    const fs::path target = Path(*path ? "quinone.0zt" : "quinone-single.0zt");
    ASSERT_EQ(Create(target), EngineOk);
    ASSERT_EQ(Open(target, "(default)", "").level, 4);
    const fs::path report = Path("quinone.txt");
    PathSetting setting(path);
    EXPECT_EQ(UPDATEPDBFILE(file, report, 0, mainClient), 1) << Message(mainClient);
    EXPECT_EQ(Plain(Compound(1).formula), "C6H4O2");
    EXPECT_EQ(ReadBytes(report), "");
  }
}

// A nitro group given as two N=O by repeated CONECT entries, with no
// charges in the charge columns, is stored as a MOL file's N(=O)=O is, as
// nitrobenzene: whether both atoms' lines repeat the entry, or the N's
// line alone (the toolkit's reader takes the count of the line that names
// the bond first, here an O's), and with the lines after the model.
TEST_F(ExchangeImport, PdbNitroGroupGivenByConectEntriesIsNitro) {
  std::unique_ptr<RDKit::RWMol> drawn(RDKit::SmilesToMol("O=N(=O)C1=CC=CC=C1", 0, false));
  ASSERT_TRUE(drawn);
  drawn->updatePropertyCache(false);
  RDKit::MolOps::findSSSR(*drawn);
  RDDepict::compute2DCoords(*drawn);
  // The atom lines alone: O1 N2 O3, the ring from C4 on N2, its double
  // bonds 4=5, 6=7, 8=9.
  std::string atoms;
  const std::string block = RDKit::MolToPDBBlock(*drawn);
  for (size_t at = 0; at < block.size(); at = block.find('\n', at) + 1) {
    const std::string l = block.substr(at, block.find('\n', at) - at);
    if (l.rfind("HETATM", 0) == 0) atoms += l + "\n";
  }
  const std::string ring = "CONECT    4    2    5    5    9\nCONECT    5    4    4    6\nCONECT    6    5    7    7\n"
                           "CONECT    7    6    6    8\nCONECT    8    7    9    9\nCONECT    9    8    8    4\n";
  const std::string both = "CONECT    1    2    2\nCONECT    2    1    1    3    3    4\nCONECT    3    2    2\n";
  const std::string nitrogenLine = "CONECT    1    2\nCONECT    2    1    1    3    3    4\nCONECT    3    2\n";
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"both atoms' lines", atoms + both + ring + "END\n"},
      {"the N's line alone", atoms + nitrogenLine + ring + "END\n"},
      {"after the model", "MODEL        1\n" + atoms + "ENDMDL\n" + both + ring + "END\n"},
  };
  const Expected nitrobenzene = FromSmiles("[O-][N+](=O)c1ccccc1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = Path("nitro.0zt"), file = Path("nitro.pdb"), report = Path("nitro.txt");
    fs::remove(target);
    fs::remove(report);
    ASSERT_EQ(Create(target), EngineOk);
    ASSERT_EQ(Open(target, "(default)", "").level, 4);
    WriteBytes(file, c.file);
    EXPECT_EQ(UPDATEPDBFILE(file, report, 0, mainClient), 1) << Message(mainClient);
    EXPECT_EQ(Plain(Compound(1).formula), "C6H5NO2");
    EXPECT_EQ(Compound(1).mass, nitrobenzene.mass);
    EXPECT_EQ(ReadBytes(report), "");
  }
}

// Standard residues take their bond orders from the residue templates of
// the toolkit's reader, not from perception.  A peptide without hydrogens
// (Arg, His, Trp, Tyr and Phe among its residues, no CONECT lines) is
// stored as its sequence means, its rings aromatic and its indole found by
// a search, with obabel and without it, and no report line; in a protein
// with two ligands every ring of its residues is aromatic, and the report
// says that the ligands' orders were perceived.
TEST_F(ExchangeImport, PdbStandardResiduesTakeTheirTemplatesBondOrders) {
  // The unique matches of a SMARTS in the stored structure of compound n.
  auto matches = [this](int32_t n, const char* smarts) {
    std::string message;
    EXPECT_EQ(SETDRAWING(2, n, 0, 0, 0, 0, mainClient), EngineOk);
    const fs::path mol = Path("stored.mol");
    EXPECT_EQ(SAVEMOLFILE(mol, message, mainClient), 1) << message;
    std::unique_ptr<RDKit::RWMol> stored(RDKit::MolFileToMol(mol.string()));
    std::unique_ptr<RDKit::RWMol> pattern(RDKit::SmartsToMol(smarts));
    if (!stored || !pattern) return -1;
    std::vector<RDKit::MatchVectType> found;
    return static_cast<int>(RDKit::SubstructMatch(*stored, *pattern, found));
  };
  // The compounds a search by the structure of `smiles` finds.
  auto found = [this](const std::string& smiles) {
    std::unique_ptr<RDKit::RWMol> query(RDKit::SmilesToMol(smiles));
    const fs::path mol = Path("query.mol");
    WriteBytes(mol, RDKit::MolToMolBlock(*query));
    std::string message;
    EXPECT_EQ(READDISKMOLFILE(mol, message, mainClient), 1) << message;
    int32_t count = -1;
    HitBitmap hits(4, 0);
    EXPECT_EQ(SEARCHCOMPBYCONN(count, hits, 0, mainClient), EngineOk) << Message(mainClient);
    return count;
  };
  const char* const indole = "c1ccc2[nH]ccc2c1";
  const char* const imidazole = "c1cnc[nH]1";
  const char* const benzene = "c1ccccc1";   // Phe, Tyr and the benzo ring of Trp
  const char* const phenol = "c1ccccc1[OX2H]";
  const char* const guanidine = "[NX3][CX3](=[NX2])[NX3]";
  std::unique_ptr<RDKit::RWMol> sequence(RDKit::SequenceToMol("RMHDEKVDLWSLGVLCYEF", true, false));
  ASSERT_TRUE(sequence);
  const Expected peptide = FromRdkit(*sequence);
  const fs::path peptideFile = DataDir / "peptide_without_hydrogens.pdb";
  for (const char* path : {"/usr/bin:/bin", ""}) {
    SCOPED_TRACE(std::string("PATH ") + path);
    const fs::path target = Path(*path ? "peptide.0zt" : "peptide-single.0zt"), report = Path("peptide.txt");
    ASSERT_EQ(Create(target), EngineOk);
    ASSERT_EQ(Open(target, "(default)", "").level, 4);
    {
      PathSetting setting(path);
      ASSERT_EQ(UPDATEPDBFILE(peptideFile, report, 0, mainClient), 1) << Message(mainClient);
    }
    EXPECT_EQ(Plain(Compound(1).formula), peptide.formula);
    EXPECT_EQ(Compound(1).mass, peptide.mass);
    EXPECT_EQ(ReadBytes(report), "");
    EXPECT_EQ(matches(1, indole), 1);
    EXPECT_EQ(matches(1, imidazole), 1);
    EXPECT_EQ(matches(1, benzene), 3);
    EXPECT_EQ(matches(1, phenol), 1);
    EXPECT_EQ(matches(1, guanidine), 1);
    EXPECT_EQ(found("c1ccc2[nH]ccc2c1"), 1);
    EXPECT_EQ(found("c1ccccc1O"), 1);
  }
  // The protein: as many indoles, imidazoles and benzene rings as the file
  // holds Trp, His and Phe, Tyr and Trp residues (their CA atoms; an
  // alternate location is one residue).
  const fs::path protein = LigandDir / "5dpv.pdb", report = Path("protein.txt");
  std::map<std::string, int> residues;
  const std::string text = ReadBytes(protein);
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    const std::string l = text.substr(at, text.find('\n', at) - at);
    if (l.rfind("ATOM  ", 0) == 0 && l.size() > 20 && l.substr(12, 4) == " CA " && (l[16] == ' ' || l[16] == 'A'))
      ++residues[l.substr(17, 3)];
  }
  ASSERT_GT(residues["TRP"], 0);
  ASSERT_GT(residues["HIS"], 0);
  ASSERT_EQ(UPDATEPDBFILE(protein, report, 0, mainClient), 1) << Message(mainClient);
  const int32_t n = Counts(mainClient)[1];
  EXPECT_EQ(matches(n, indole), residues["TRP"]);
  EXPECT_EQ(matches(n, imidazole), residues["HIS"]);
  // Beside those of the residues, the ligands' four: a phenyl and a
  // difluorophenyl, a bromophenyl and the benzo ring of a quinoline.
  EXPECT_EQ(matches(n, benzene), residues["PHE"] + residues["TYR"] + residues["TRP"] + 4);
  EXPECT_EQ(matches(n, guanidine), residues["ARG"]);
  EXPECT_TRUE(Contains(ReadBytes(report), "bond orders perceived by obabel from the atoms' places (the file gives "
                                          "none) in residues 5DN 401, SKE 402; check the drawing"))
      << ReadBytes(report);
}

// Input that binds atoms far beyond their valence is refused before ring
// perception, within a generous bound of time and memory.  Made here: atoms
// piled on one another under repeated serial numbers, and one CONECT line
// that binds one atom to all the others.
TEST_F(ExchangeImport, OverBondedPdbIsRefusedWithinBounds) {
  auto atom = [](int serial, const char* element, double x, double y, double z) {
    char line[100];
    std::snprintf(line, sizeof line, "HETATM%5d  %-3s LIG A   1    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n",
                  serial, element, x, y, z, element);
    return std::string(line);
  };
  std::string pile, star;
  const char* elements[] = {"C", "C", "N", "O", "C"};
  for (int i = 0; i < 30; ++i)
    pile += atom(1 + i % 3, elements[i % 5], (i * 37 % 29) / 8.0, (i * 53 % 31) / 9.0, (i * 71 % 23) / 7.0);
  std::string conect = "CONECT    1";
  for (int i = 1; i <= 60; ++i) {
    star += atom(i, "C", i * 3.0, (i % 7) * 3.0, (i % 5) * 3.0);
    if (i > 1) conect += std::to_string(i).insert(0, 5 - std::to_string(i).size(), ' ');
  }
  star += conect + "\n";
  // Through obabel and through RDKit's reading alone.
  for (const char* path : {"/usr/bin:/bin", ""})
  for (const auto& [name, content] : {std::pair{"pile.pdb", pile}, std::pair{"star.pdb", star}}) {
    SCOPED_TRACE(std::string(name) + " with PATH " + path);
    const fs::path file = Path(name), report = Path(std::string(name) + ".txt");
    WriteBytes(file, content + "END\n");
    PathSetting setting(path);
    // The peak of the call is at most the high-water mark afterwards; the
    // growth over what the process holds now bounds what it took.
    const long page = sysconf(_SC_PAGESIZE);
    long sizePages = 0, residentPages = 0;
    {
      std::FILE* statm = std::fopen("/proc/self/statm", "r");
      ASSERT_TRUE(statm);
      ASSERT_EQ(std::fscanf(statm, "%ld %ld", &sizePages, &residentPages), 2);
      std::fclose(statm);
    }
    // Unbounded, such input took tens of gigabytes: the address space is
    // capped for the call so that a relapse fails here instead of taking
    // the machine.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    rlimit capped = before;
    capped.rlim_cur = std::min<rlim_t>(before.rlim_max, static_cast<rlim_t>(sizePages) * page + (rlim_t{2} << 30));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(UPDATEPDBFILE(file, report, 0, mainClient), 0) << Message(mainClient);
    setrlimit(RLIMIT_AS, &before);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const double grownMb = (self.ru_maxrss * 1024.0 - residentPages * static_cast<double>(page)) / (1 << 20);
    EXPECT_LT(seconds, 5.0);
    EXPECT_LT(grownMb, 500.0);
    EXPECT_LT(children.ru_maxrss / 1024.0, 500.0) << "obabel";
    const std::string text = ReadBytes(report);
    EXPECT_TRUE(Contains(text, "more than C can have (4)")) << text;
  }
  EXPECT_EQ(Counts(mainClient)[1], 0);
}

// Atoms at alternate locations keep one location: per residue the most
// occupied label, else the first, the kept atoms without their labels; the
// ANISOU line and the CONECT entries of a left-out atom go with it; a file
// without labels stays as it is.
TEST(PdbAlternateLocations, OneLocationIsKeptForEachResidue) {
  const std::string fixture = ReadBytes(DataDir / "alternate_locations.pdb");
  int leftOut = -1;
  const std::string kept = zt1::exchange::OneLocationPerAtom(fixture, leftOut);
  EXPECT_EQ(leftOut, 17);
  int atoms = 0;
  for (size_t at = 0; (at = kept.find("\nATOM  ", at)) != std::string::npos; ++at) {
    ++atoms;
    EXPECT_EQ(kept[at + 17], ' ') << kept.substr(at + 1, 30);
  }
  EXPECT_EQ(atoms, 22);
  EXPECT_TRUE(Contains(kept, " CG  ARG A 179     -10.954 -13.685")) << "the first of equal occupancies";
  EXPECT_TRUE(Contains(kept, " CG  ARG A 180     -17.436 -18.077")) << "the more occupied";
  EXPECT_FALSE(Contains(kept, "-17.606 -18.077"));
  EXPECT_TRUE(Contains(kept, "COMPND   2 MOLECULE: ARG-ARG WITH ALTERNATE LOCATIONS;\n"));

  const std::string ligand =
      "HETATM    1  C1 ALIG A   1       0.000   0.000   0.000  0.30  0.00           C\n"
      "ANISOU    1  C1 ALIG A   1      100    100    100      0      0      0       C\n"
      "HETATM    2  C1 BLIG A   1       0.300   0.000   0.000  0.70  0.00           C\n"
      "ANISOU    2  C1 BLIG A   1      200    200    200      0      0      0       C\n"
      "HETATM    3  O1  LIG A   1       1.400   0.000   0.000  1.00  0.00           O\n"
      "CONECT    1    3\n"
      "CONECT    2    3\n"
      "CONECT    3    1    2\n"
      "END\n";
  EXPECT_EQ(zt1::exchange::OneLocationPerAtom(ligand, leftOut),
            "HETATM    2  C1  LIG A   1       0.300   0.000   0.000  0.70  0.00           C\n"
            "ANISOU    2  C1  LIG A   1      200    200    200      0      0      0       C\n"
            "HETATM    3  O1  LIG A   1       1.400   0.000   0.000  1.00  0.00           O\n"
            "CONECT    2    3\n"
            "CONECT    3    2\n"
            "END\n");
  EXPECT_EQ(leftOut, 1);
  const std::string plain = ReadBytes(LigandPdb);
  EXPECT_EQ(zt1::exchange::OneLocationPerAtom(plain, leftOut), plain);
  EXPECT_EQ(leftOut, 0);
}

// Models repeat the serials of their atoms, and each keeps its own
// locations: CONECT entries after the models, which stand for every model,
// stay while a model keeps the serial; those within a model go with that
// model's left-out atoms alone.
TEST(PdbAlternateLocations, EachModelKeepsTheBondsOfItsAtoms) {
  // Model 1 has location A (serial 1) the more occupied, model 2 location B
  // (serial 2).
  auto model = [](int n, const std::string& conect) {
    const char* a = n == 1 ? "0.70" : "0.30";
    const char* b = n == 1 ? "0.30" : "0.70";
    return "MODEL        " + std::to_string(n) + "\n" +
           "HETATM    1  C1 ALIG A   1       0.000   0.000   0.000  " + a + "  0.00           C\n" +
           "HETATM    2  C1 BLIG A   1       0.300   0.000   0.000  " + b + "  0.00           C\n" +
           "HETATM    3  O1  LIG A   1       1.400   0.000   0.000  1.00  0.00           O\n" + conect + "ENDMDL\n";
  };
  auto kept = [](int n, const std::string& conect) {
    return "MODEL        " + std::to_string(n) + "\n" + "HETATM    " + std::to_string(n) + "  C1  LIG A   1       " +
           (n == 1 ? "0.000" : "0.300") + "   0.000   0.000  0.70  0.00           C\n" +
           "HETATM    3  O1  LIG A   1       1.400   0.000   0.000  1.00  0.00           O\n" + conect + "ENDMDL\n";
  };
  const std::string conect = "CONECT    1    3\nCONECT    2    3\nCONECT    3    1    2\n";
  const struct {
    const char* what;
    std::string file, expected;
  } cases[] = {
      {"CONECT after the models", model(1, "") + model(2, "") + conect + "END\n",
       kept(1, "") + kept(2, "") + conect + "END\n"},
      {"CONECT within each model", model(1, conect) + model(2, conect) + "END\n",
       kept(1, "CONECT    1    3\nCONECT    3    1\n") + kept(2, "CONECT    2    3\nCONECT    3    2\n") + "END\n"},
  };
  for (const auto& c : cases) {
    int leftOut = -1;
    EXPECT_EQ(zt1::exchange::OneLocationPerAtom(c.file, leftOut), c.expected) << c.what;
    EXPECT_EQ(leftOut, 2) << c.what;
  }
}

// A file of models is stored as its first model, with the bonds its CONECT
// lines give (the atoms too far apart to be bound by distance), within
// each model or after the last one, where they stand for every model, with
// alternate locations and without, through obabel and without it; a bond
// given twice there is a double bond, a bond once in each model is not.
TEST_F(ExchangeImport, PdbModelsKeepTheirConectBonds) {
  auto model = [](int n, const std::string& conect) {
    const char* a = n == 1 ? "0.70" : "0.30";
    const char* b = n == 1 ? "0.30" : "0.70";
    return "MODEL        " + std::to_string(n) + "\n" +
           "HETATM    1  C1 ALIG A   1       0.000   0.000   0.000  " + a + "  0.00           C\n" +
           "HETATM    2  C1 BLIG A   1       0.300   0.000   0.000  " + b + "  0.00           C\n" +
           "HETATM    3  O1  LIG A   1       2.600   0.000   0.000  1.00  0.00           O\n" + conect + "ENDMDL\n";
  };
  auto formaldehyde = [](int n, const std::string& conect = "") {
    return "MODEL        " + std::to_string(n) + "\n" +
           "HETATM    1 C1   FOR A   1       0.000   0.000   0.000  1.00 20.00           C\n"
           "HETATM    2 O1   FOR A   1       1.210   0.000   0.000  1.00 20.00           O\n" + conect + "ENDMDL\n";
  };
  const std::string conect = "CONECT    1    3\nCONECT    2    3\nCONECT    3    1    2\n";
  const std::string twice = "CONECT    1    2    2\nCONECT    2    1    1\n";
  const std::string once = "CONECT    1    2\nCONECT    2    1\n";
  const struct {
    const char* what;
    std::string file;
    const char* formula;
    const char* alone = nullptr;   // without obabel, when other
  } cases[] = {
      {"CONECT within each model, alternate locations", model(1, conect) + model(2, conect) + "END\n", "CH4O"},
      {"CONECT after the models, alternate locations", model(1, "") + model(2, "") + conect + "END\n", "CH4O"},
      {"CONECT within each model and after the models", model(1, conect) + model(2, conect) + conect + "END\n",
       "CH4O"},
      // The model's own CONECT lines stand: those after the models, which
      // would give the bond twice, are not added to them.
      {"CONECT within each model once and after", formaldehyde(1, once) + formaldehyde(2, once) + once + "END\n",
       "CH2O", "CH4O"},
      {"CONECT after the model, a double bond given twice", formaldehyde(1) + twice + "END\n", "CH2O"},
      {"CONECT after two models, a double bond given twice", formaldehyde(1) + formaldehyde(2) + twice + "END\n",
       "CH2O"},
      // Each model giving the bond once is no order given twice: obabel
      // perceives it.
      {"CONECT within each model, once in each", formaldehyde(1, once) + formaldehyde(2, once) + "END\n", "CH2O",
       "CH4O"},
  };
  for (const auto& c : cases) {
    const fs::path file = Path("models.pdb");
    WriteBytes(file, c.file);
    for (const char* path : {"/usr/bin:/bin", ""}) {
      SCOPED_TRACE(c.what + std::string(", PATH ") + path);
      const fs::path target = Path(*path ? "models.0zt" : "models-single.0zt");
      fs::remove(target);
      ASSERT_EQ(Create(target), EngineOk);
      ASSERT_EQ(Open(target, "(default)", "").level, 4);
      PathSetting setting(path);
      ASSERT_EQ(UPDATEPDBFILE(file, Path("models.txt"), 0, mainClient), 1) << Message(mainClient);
      EXPECT_EQ(Plain(Compound(1).formula), *path || !c.alone ? c.formula : c.alone);
    }
  }
}

// The import stores the atoms at one location, through obabel and without
// it, as it stores the file that holds only those, and says how many it
// left out.
TEST_F(ExchangeImport, PdbAlternateLocationsAreStoredOnceAndReported) {
  const fs::path file = DataDir / "alternate_locations.pdb";
  // The file as it would be with the kept locations alone: 179 A, 180 B.
  const std::string all = ReadBytes(file);
  std::string single;
  for (size_t at = 0, end = 0; at < all.size(); at = end + 1) {
    end = all.find('\n', at);
    const std::string l = all.substr(at, end - at + 1);
    const bool left = l.rfind("ATOM", 0) == 0 && ((l[16] == 'B' && l.substr(22, 4) == " 179") ||
                                                   (l[16] == 'A' && l.substr(22, 4) == " 180"));
    if (!left) single += l;
  }
  const fs::path singleFile = Path("single_location.pdb");
  WriteBytes(singleFile, single);
  for (const char* path : {"/usr/bin:/bin", ""}) {
    SCOPED_TRACE(std::string("PATH ") + path);
    const fs::path target = Path(*path ? "alternates.0zt" : "alternates-single.0zt");
    ASSERT_EQ(Create(target), EngineOk);
    ASSERT_EQ(Open(target, "(default)", "").level, 4);
    const fs::path report = Path("alternates.txt"), singleReport = Path("single.txt");
    PathSetting setting(path);
    ASSERT_EQ(UPDATEPDBFILE(file, report, 0, mainClient), 1) << Message(mainClient);
    const std::string formula = Plain(Compound(1).formula);
    EXPECT_TRUE(Contains(formula, "C12H")) << formula;
    EXPECT_TRUE(Contains(formula, "N8O2")) << formula;
    const std::string text = ReadBytes(report);
    EXPECT_TRUE(Contains(text, "17 atoms at alternate locations left out: one location is kept for each residue, "
                               "the most occupied, else the first"))
        << text;
    // The same structure: not added again.
    EXPECT_EQ(UPDATEPDBFILE(singleFile, singleReport, 0, mainClient), 0) << Message(mainClient);
    const std::string again = ReadBytes(singleReport);
    EXPECT_TRUE(Contains(again, "the structure is stored already as compound #1")) << again;
    EXPECT_FALSE(Contains(again, "alternate")) << again;
  }
}

// Where the file gives an atom hydrogens and the structure that obabel's
// bond orders make gives it another count, the report names the atom.
TEST_F(ExchangeImport, PdbHydrogensUnlikeThoseOfTheFileAreReported) {
  const fs::path file = DataDir / "partial_hydrogens.pdb", report = Path("hydrogens.txt");
  ASSERT_EQ(UPDATEPDBFILE(file, report, 0, mainClient), 1) << Message(mainClient);
  EXPECT_EQ(Plain(Compound(1).formula), "C3H7NO");
  const std::string text = ReadBytes(report);
  EXPECT_TRUE(Contains(text, "the perceived structure gives atoms other hydrogen counts than the file: "
                             "atom 5 (C3 UNL 1, serial 5) 2 in the file, 3 stored; check the drawing"))
      << text;
  EXPECT_FALSE(Contains(text, "atom 4")) << text;
  // With the methyl's third hydrogen the counts agree.
  std::string whole = ReadBytes(file);
  whole.insert(whole.find("END"), "HETATM   12  H7  UNL     1       2.577  -0.333   0.811  1.00  0.00           H  \n");
  const fs::path wholeFile = Path("whole_hydrogens.pdb"), wholeReport = Path("whole.txt");
  WriteBytes(wholeFile, whole);
  EXPECT_EQ(UPDATEPDBFILE(wholeFile, wholeReport, 0, mainClient), 0) << Message(mainClient);
  const std::string again = ReadBytes(wholeReport);
  EXPECT_TRUE(Contains(again, "the structure is stored already as compound #1")) << again;
  EXPECT_FALSE(Contains(again, "hydrogen counts")) << again;
}

// A file that gives the hydrogens of N and O alone (a docked ligand's
// polar hydrogens) says that an N or O without one has none: where the
// perceived structure gives one there (here the indazole's ring N), the
// report names the atom; the N and O whose hydrogens agree are not named.
TEST_F(ExchangeImport, PdbPolarHydrogensAreComparedOnEveryNAndO) {
  const fs::path file = DataDir / "polar_hydrogens.pdb", report = Path("polar.txt");
  ASSERT_EQ(UPDATEPDBFILE(file, report, 0, mainClient), 1) << Message(mainClient);
  const std::string text = ReadBytes(report);
  EXPECT_TRUE(Contains(text, "the perceived structure gives atoms other hydrogen counts than the file: "
                             "atom 23 (NAQ N15 401, serial 23) 0 in the file, 1 stored; check the drawing"))
      << text;
}

TEST_F(ExchangeImport, CallsNeedEditLevelOnAMainSession) {
  const int32_t other = GETSECONDARYUSERID(mainClient);
  ASSERT_GT(other, 0);
  ASSERT_GE(Open(db, "(default)", "", 2, other).level, 2);
  EXPECT_EQ(UPDATEMOLFILE(BzrMol, {}, 0, other), ErrNotAllowed);
  EXPECT_EQ(UPDATERDFFILE(DataDir / "sample.rdf", {}, other), ErrNotAllowed);
  EXPECT_EQ(STOREINDEX(other), 0);
  EXPECT_EQ(STOREINDEX(mainClient), 1);
  EXPECT_EQ(STOREINDEX(12345), 0);
}

}  // namespace
