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
    {"1,4-dihydropyridine", "C1=CNC=CC1"},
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
  // The neutral ring of a drawn ion finds the ion, but a saturated ring
  // atom next to a heteroatom does not make the ring aromatic.
  ASSERT_TRUE(takeStored(13));
  redrawAsSketch(false);
  EXPECT_EQ(run(0), (Ids{9, 13})) << "cycloheptatriene finds tropylium";
  ASSERT_TRUE(takeStored(14));
  redrawAsSketch(false);
  EXPECT_EQ(run(0), Ids{14}) << "1,4-dihydropyridine finds no pyridine";
}

// Queries drawn with charges, as SMARTS of the same atoms and bonds: a
// bond of the sketch inside a ring the query perceives as aromatic also
// matches the aromatic bond; an atom without a charge matches any.
TEST_F(StructureSelfSearch, DrawnChargesSelectWhatTheToolkitSelects) {
  std::vector<std::string> smiles;
  for (const auto& c : Charged) smiles.push_back(c.second);
  ASSERT_GT(Import(SdFile("charged.sdf", SdfOf(smiles))), 0) << Message(mainClient);
  struct Drawn {
    const char* name;
    std::vector<std::string> symbols;
    std::vector<std::tuple<int, int, int>> bonds;   // atoms from 1
    std::map<int, int> charges;
    const char* smarts;
  };
  auto ring = [](int size, std::vector<int> orders) {
    std::vector<std::tuple<int, int, int>> b;
    for (int i = 0; i < size; ++i) b.emplace_back(i + 1, (i + 1) % size + 1, orders[static_cast<size_t>(i)]);
    return b;
  };
  auto with = [](std::vector<std::tuple<int, int, int>> b, std::tuple<int, int, int> more) {
    b.push_back(more);
    return b;
  };
  const std::vector<Drawn> cases = {
      {"a ring N+", {"N", "C", "C", "C", "C", "C"}, ring(6, {1, 2, 1, 2, 1, 2}), {{1, 1}},
       "[#7+]1:[#6]:[#6]:[#6]:[#6]:[#6]:1"},
      {"a ring N+ with O-", {"N", "C", "C", "C", "C", "C", "O"}, with(ring(6, {1, 2, 1, 2, 1, 2}), {1, 7, 1}),
       {{1, 1}, {7, -1}}, "[#8-]-[#7+]1:[#6]:[#6]:[#6]:[#6]:[#6]:1"},
      {"a ring N+ with C", {"N", "C", "C", "C", "C", "C", "C"}, with(ring(6, {1, 2, 1, 2, 1, 2}), {1, 7, 1}),
       {{1, 1}}, "[#6]-[#7+]1:[#6]:[#6]:[#6]:[#6]:[#6]:1"},
      {"a furoxan ring", {"N", "O", "N", "C", "C", "O"}, with(ring(5, {1, 1, 2, 1, 2}), {3, 6, 1}),
       {{3, 1}, {6, -1}}, "[#8-]-[#7+]1:[#8]:[#7]:[#6]:[#6]:1"},
      {"a ring C+", {"C", "C", "C", "C", "C", "C", "C"}, ring(7, {1, 1, 2, 1, 2, 1, 2}), {{2, 1}},
       "[#6+]1:[#6]:[#6]:[#6]:[#6]:[#6]:[#6]:1"},
      {"nitro with charges", {"N", "O", "O", "C"}, {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}}, {{1, 1}, {3, -1}},
       "[#6]-[#7+](=[#8])-[#8-]"},
      {"a carboxylate", {"C", "O", "O"}, {{1, 2, 2}, {1, 3, 1}}, {{3, -1}}, "[#6](=[#8])-[#8-]"},
      {"an ammonium N", {"N", "C", "C", "C", "C"}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}, {{1, 1}},
       "[#7+](-[#6])(-[#6])(-[#6])-[#6]"},
      {"a ring N-", {"N", "C", "C", "C", "C", "C"}, ring(6, {1, 2, 1, 2, 1, 2}), {{1, -1}},
       "[#7-]1:[#6]:[#6]:[#6]:[#6]:[#6]:1"},
  };
  std::vector<std::unique_ptr<RDKit::ROMol>> mols;
  for (const std::string& s : smiles) mols.emplace_back(RDKit::SmilesToMol(s));
  for (const Drawn& c : cases) {
    std::vector<DrawingAtom> atoms;
    for (size_t i = 0; i < c.symbols.size(); ++i)
      atoms.push_back({6, static_cast<int32_t>(100 + 40 * i), static_cast<int32_t>(100 + 30 * (i % 2))});
    std::vector<DrawingBond> bonds;
    for (auto [a, b, o] : c.bonds) bonds.push_back({a, b, static_cast<int16_t>(o)});
    ASSERT_EQ(SETCONNE(atoms, bonds, mainClient), EngineOk);
    std::string text;
    for (size_t i = 0; i < c.symbols.size(); ++i) {
      text += "object atom\r\nNO " + std::to_string(i + 1) + "\r\nSY " + c.symbols[i] + "\r\n";
      if (auto it = c.charges.find(static_cast<int>(i + 1)); it != c.charges.end())
        text += "CHG " + std::to_string(it->second) + "\r\n";
    }
    std::string answer;
    PUTSTRUCTUREOBJECT(text, answer, mainClient);
    std::unique_ptr<RDKit::RWMol> pattern(RDKit::SmartsToMol(c.smarts));
    ASSERT_TRUE(pattern) << c.smarts;
    Ids want;
    for (size_t n = 0; n < mols.size(); ++n)
      if (!RDKit::SubstructMatch(*mols[n], *pattern).empty()) want.push_back(static_cast<int32_t>(n + 1));
    EXPECT_EQ(run(0), want) << c.name;
  }
}

// Every record of the sample files finds itself, exact and as a
// substructure, taken as the structure editor and as the query sketcher
// take it.  One database per file serves all of its records.
TEST_F(StructureSelfSearch, EverySampleRecordFindsItself) {
  for (const char* file : {NciSample, PubchemSample, "/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf"}) {
    zt1::search::DropScreens();
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    const fs::path dbFile = Path(fs::path(file).stem().string() + ".0zt");
    ASSERT_EQ(Create(dbFile), EngineOk);
    ASSERT_EQ(Open(dbFile, "(default)", "").level, zt1::session::LevelMaster);
    ASSERT_GT(Import(file), 0) << Message(mainClient);
    const std::vector<int32_t> stored = withStructure();
    ASSERT_GT(stored.size(), 100u) << file;
    int missed = 0;
    for (int32_t n : stored) {
      for (bool sketched : {false, true}) {
        ASSERT_TRUE(takeStored(n)) << file << " " << n;
        if (sketched) redrawAsSketch(false);
        for (int32_t flags : {0, int32_t{ConnExact}}) {
          const Ids hits = run(flags);
          if (!std::binary_search(hits.begin(), hits.end(), n)) {
            ADD_FAILURE() << file << ": record " << n << (sketched ? " sketched" : " as stored")
                          << (flags ? ", exact" : ", substructure") << " is not found";
            ++missed;
          }
        }
      }
      ASSERT_LT(missed, 10) << "and more";
    }
  }
}

}  // namespace
