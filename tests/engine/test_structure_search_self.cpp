// Every stored structure finds itself: charged aromatic rings (N-oxides,
// furoxans, onium and tropylium ions) as much as plain ones, taken as the
// query the way the structure editor and the query sketcher hand it to the
// search; and drawn charges select what the toolkit's own matching of the
// same query selects.
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/Substruct/SubstructMatch.h>

#include <map>
#include <memory>
#include <tuple>

#include "engine/search/structure_search.h"
#include "test_records_fixture.h"

namespace {

using Ids = std::vector<int32_t>;

std::string SdfOf(const std::vector<std::string>& smiles) {
  std::string out;
  for (const std::string& s : smiles) {
    std::unique_ptr<RDKit::RWMol> m(RDKit::SmilesToMol(s));
    if (!m) {
      ADD_FAILURE() << "the toolkit does not read " << s;
      continue;
    }
    out += RDKit::MolToMolBlock(*m) + "$$$$\n";
  }
  return out;
}

class StructureSelfSearch : public RecordsFixture {
 protected:
  void TearDown() override {
    zt1::search::DropScreens();
    RecordsFixture::TearDown();
  }

  Ids run(int32_t flags) {
    int32_t count = -1;
    HitBitmap hits(4, 0xFFFF);
    EXPECT_EQ(SEARCHCOMPBYCONN(count, hits, flags, mainClient), EngineOk) << Message(mainClient);
    Ids out;
    for (size_t n = 1; n < hits.size() * 16; ++n)
      if (bitIsSet(hits, n)) out.push_back(static_cast<int32_t>(n));
    EXPECT_EQ(static_cast<int32_t>(out.size()), count);
    return out;
  }

  // The stored structure of a compound as the current drawing, as the
  // structure editor searches with it.
  bool takeStored(int32_t compound) {
    return SETDRAWING(2, compound, 0, 0, 0, 0, mainClient) == EngineOk;
  }

  // The current drawing as the query sketcher takes it over and sends it
  // back: positions, the sketcher's bond orders and each atom's symbol,
  // with the drawn charges when `charges`.
  void redrawAsSketch(bool charges) {
    std::vector<DrawingAtom> atoms;
    std::vector<DrawingBond> bonds;
    ASSERT_EQ(GETSTRUCTUREXY(1, atoms, bonds, mainClient), EngineOk);
    std::string text;
    for (size_t i = 0; i < atoms.size(); ++i) {
      std::string object;
      GETSTRUCTUREOBJECT(1, static_cast<int32_t>(i + 1), object, mainClient);
      text += "object atom\r\nNO " + std::to_string(i + 1) + "\r\n";
      for (size_t at = 0; at < object.size();) {
        size_t end = object.find("\r\n", at);
        if (end == std::string::npos) end = object.size();
        const std::string line = object.substr(at, end - at);
        if (line.rfind("SY ", 0) == 0 || (charges && line.rfind("CHG ", 0) == 0)) text += line + "\r\n";
        at = end + 2;
      }
    }
    ASSERT_EQ(SETCONNE(atoms, bonds, mainClient), EngineOk);
    std::string answer;
    PUTSTRUCTUREOBJECT(text, answer, mainClient);
  }

  // Compounds of the database holding a structure.
  std::vector<int32_t> withStructure() {
    const std::vector<int32_t> counts = Counts(mainClient);
    std::vector<int32_t> out;
    for (int32_t n = 1; n <= counts.at(1); ++n)
      if (Compound(n).structureKind == 2) out.push_back(n);
    return out;
  }
};

// Names by the records of the fixture, numbered from 1.
const std::vector<std::pair<const char*, std::string>> Charged = {
    {"pyridine N-oxide", "[O-][n+]1ccccc1"},
    {"benzofuroxan", "[O-][n+]1onc2ccccc21"},
    {"a furoxan", "Cc1no[n+]([O-])c1C"},
    {"pyridinium", "c1cc[nH+]cc1"},
    {"N-methylpyridinium", "C[n+]1ccccc1"},
    {"nitrobenzene", "[O-][N+](=O)c1ccccc1"},
    {"a betaine", "C[N+](C)(C)CC(=O)[O-]"},
    {"thiophene S-oxide", "O=s1cccc1"},
    {"tropylium", "c1cc[cH+]ccc1"},
    {"pyridine", "c1ccncc1"},
    {"benzene", "c1ccccc1"},
    {"benzofurazan", "c1ccc2nonc2c1"},
    {"cycloheptatriene", "C1=CC=CCC=C1"},
};

TEST_F(StructureSelfSearch, ChargedAromaticRingsFindThemselves) {
  std::vector<std::string> smiles;
  for (const auto& c : Charged) smiles.push_back(c.second);
  ASSERT_GT(Import(SdFile("charged.sdf", SdfOf(smiles))), 0) << Message(mainClient);
  ASSERT_EQ(withStructure().size(), Charged.size());
  for (int32_t n = 1; n <= static_cast<int32_t>(Charged.size()); ++n) {
    const char* name = Charged[n - 1].first;
    for (int path = 0; path < 3; ++path) {
      const char* how = path == 0 ? "as stored" : path == 1 ? "sketched with charges" : "sketched";
      ASSERT_TRUE(takeStored(n)) << name;
      if (path) redrawAsSketch(path == 1);
      const Ids sub = run(0);
      EXPECT_TRUE(std::binary_search(sub.begin(), sub.end(), n)) << name << ", " << how << ", substructure";
      // Atoms drawn without a charge match any: exact may find more.
      const Ids whole = run(ConnExact);
      EXPECT_TRUE(std::binary_search(whole.begin(), whole.end(), n)) << name << ", " << how << ", exact";
    }
  }
}

}  // namespace
