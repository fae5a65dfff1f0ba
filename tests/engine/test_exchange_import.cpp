// Import of RD, reaction, MOL, PDB, sketch and plot files: what each format
// gives against RDKit's own reading, and bad input of every format reported
// with its file and record while the good records are stored.
#include <GraphMol/ChemReactions/Reaction.h>
#include <GraphMol/ChemReactions/ReactionParser.h>
#include <GraphMol/Descriptors/MolDescriptors.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "test_records_fixture.h"

namespace {

const fs::path DataDir = fs::path(__FILE__).parent_path().parent_path() / "data";
const char* const BzrMol = "/usr/share/RDKit/Projects/DbCLI/testData/bzr_q1.mol";
const char* const LigandPdb = "/usr/share/RDKit/Contrib/CalcLigRMSD/data/1d4i_BEG.pdb";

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
  std::unique_ptr<RDKit::RWMol> ligand(RDKit::PDBFileToMol(LigandPdb, true, false));
  ASSERT_TRUE(bzr && ligand);
  const Expected b = FromRdkit(*bzr), l = FromRdkit(*ligand);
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
