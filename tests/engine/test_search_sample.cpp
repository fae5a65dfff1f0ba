// The formula and mass searches on the imported NCI sample, against what
// RDKit says about the same molecules.
#include <GraphMol/Descriptors/MolDescriptors.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/GraphMol.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "test_records_fixture.h"

namespace {

using Ids = std::vector<int32_t>;

// One record as RDKit sees it, reduced to what the predicates of the tests look at. An element has
// an entry only when its count is above zero, so elements.size() is the number of different
// elements.
struct Molecule {
  std::map<int, int> elements;   // atomic number -> count, hydrogens included
  std::string formula;
  int32_t massMilli = 0;
  int count(int z) const {
    const auto it = elements.find(z);
    return it == elements.end() ? 0 : it->second;
  }
};

// The molecules RDKit reads from an SD file, numbered from first on.
void ReadMolecules(const char* file, int32_t first, std::map<int32_t, Molecule>& out) {
  RDKit::SDMolSupplier supplier(file);
  // The number advances on unreadable records too, so it stays the position in the file: if the
  // second of three can't be read, the map holds first and first + 2.
  for (int32_t n = first; !supplier.atEnd(); ++n) {
    std::unique_ptr<RDKit::ROMol> mol;
    try {
      // A record RDKit can't read gives either a null pointer or an exception; after an exception
      // mol is still null, so both reach the same skip below.
      mol.reset(supplier.next());
    } catch (...) {
    }
    if (!mol) continue;
    Molecule m;
    for (const RDKit::Atom* atom : mol->atoms()) {
      ++m.elements[atom->getAtomicNum()];
      // getTotalNumHs leaves out hydrogens that are atoms of the graph, which the line above has
      // counted. The test for zero keeps CCl4 from getting an empty hydrogen entry and so three
      // elements instead of two.
      if (const int hs = static_cast<int>(atom->getTotalNumHs())) m.elements[1] += hs;
    }
    m.formula = RDKit::Descriptors::calcMolFormula(*mol);
    // Held in thousandths, the unit of the mass search's bounds. It is rounded, as a plain cast
    // would cut 122122.9999 down to 122122 and miss an exact bound.
    m.massMilli = static_cast<int32_t>(std::nearbyint(RDKit::Descriptors::calcAMW(*mol) * 1000));
    out[n] = m;
  }
}

int32_t RecordsIn(const char* file) {
  RDKit::SDMolSupplier supplier(file);
  return static_cast<int32_t>(supplier.length());
}

// RDKit reads the sample once for the suite, while each test imports it again through the engine.
// Both sides number compounds by record position, so Expected and Known can be compared as plain
// ascending lists; records RDKit can't read are left out of both.
class SearchSample : public RecordsFixture {
 protected:
  static void SetUpTestSuite() { ReadMolecules(NciSample, 1, molecules); }
  static void TearDownTestSuite() { molecules.clear(); }

  void SetUp() override {
    RecordsFixture::SetUp();
    ASSERT_GT(molecules.size(), 150u);
    ASSERT_EQ(Import(NciSample), 400) << Message(mainClient);
  }

  static Ids Expected(const std::function<bool(const Molecule&)>& meets) {
    Ids out;
    for (const auto& [n, m] : molecules)
      if (meets(m)) out.push_back(n);
    return out;
  }

  // The hits among the compounds RDKit reads.
  static Ids Known(const HitBitmap& bits, int32_t& count) {
    Ids out;
    int32_t all = 0;
    // Compound n is bit n % 16 of word n / 16, so 35 is bit 3 of word 2. Bit 0 is passed over
    // because numbering starts at 1.
    for (size_t n = 1; n < bits.size() * 16; ++n)
      if (bits[n / 16] & (1u << (n % 16))) {
        ++all;
        if (molecules.count(static_cast<int32_t>(n))) out.push_back(static_cast<int32_t>(n));
      }
    EXPECT_EQ(all, count) << "the count is the bits set";
    return out;
  }

  static inline std::map<int32_t, Molecule> molecules;
};

TEST_F(SearchSample, FormulaSearchesFindWhatRdkitCounts) {
  constexpr int C = 6, H = 1, N = 7, O = 8, S = 16, Cl = 17, Open = 256;
  const struct {
    const char* what;
    // A minimum of -1 goes with predicates that accept a molecule without the element: {O, -1, 1}
    // stands for count(O) <= 1, {N, -1, 0} for none at all.
    std::vector<std::array<int, 3>> conditions;   // z, minimum, maximum
    bool exact;
    std::function<bool(const Molecule&)> meets;
  } cases[] = {
      {"C7H6O2 exact", {{C, 7, 7}, {H, 6, 6}, {O, 2, 2}}, true,
       [](const Molecule& m) { return m.formula == "C7H6O2"; }},
      {"C7H6O2 and maybe more", {{C, 7, 7}, {H, 6, 6}, {O, 2, 2}}, false,
       [](const Molecule& m) { return m.count(C) == 7 && m.count(H) == 6 && m.count(O) == 2; }},
      {"C at least 20", {{C, 20, Open}}, false, [](const Molecule& m) { return m.count(C) >= 20; }},
      {"C10-12 without N", {{C, 10, 12}, {N, -1, 0}}, false,
       [](const Molecule& m) { return m.count(C) >= 10 && m.count(C) <= 12 && m.count(N) == 0; }},
      {"Cl", {{Cl, 1, Open}}, false, [](const Molecule& m) { return m.count(Cl) >= 1; }},
      {"S 1-2, C 1-7", {{S, 1, 2}, {C, 1, 7}}, false,
       [](const Molecule& m) {
         return m.count(S) >= 1 && m.count(S) <= 2 && m.count(C) >= 1 && m.count(C) <= 7;
       }},
      {"at most 1 O", {{O, -1, 1}}, false, [](const Molecule& m) { return m.count(O) <= 1; }},
      {"C H O exact", {{C, 1, Open}, {H, 1, Open}, {O, 1, Open}}, true,
       [](const Molecule& m) {
         return m.elements.size() == 3 && m.count(C) && m.count(H) && m.count(O);
       }},
      {"C H N O, N optional, exact", {{C, 1, Open}, {H, 1, Open}, {N, 0, Open}, {O, 1, Open}}, true,
       [](const Molecule& m) {
         for (const auto& [z, n] : m.elements)
           if (z != C && z != H && z != N && z != O) return false;
         return m.count(C) && m.count(H) && m.count(O);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormulaBounds low{}, high{};
    low[0] = -1;
    for (const auto& [z, mn, mx] : c.conditions) {
      low[static_cast<size_t>(z)] = static_cast<int16_t>(mn);
      high[static_cast<size_t>(z)] = static_cast<int16_t>(mx);
    }
    // Slot 0 belongs to no element; here it carries the exact request as twice the number of
    // conditions, 6 for C7H6O2, and stays 0 otherwise.
    if (c.exact) high[0] = static_cast<int16_t>(2 * c.conditions.size());
    const Ids expected = Expected(c.meets);
    ASSERT_FALSE(expected.empty()) << "a case that shows nothing";
    // A count the engine left alone would stay -1, which no number of set bits equals.
    int32_t count = -1;
    HitBitmap bits;
    ASSERT_EQ(SEARCHCOMPBYFORMULA(count, bits, low, high, mainClient), EngineOk);
    EXPECT_EQ(Known(bits, count), expected);
  }
}

TEST_F(SearchSample, MassRangesFindWhatRdkitWeighs) {
  for (const auto& [low, high] : {std::pair{150000, 200000}, {122123, 122123}, {0, 100000}}) {
    SCOPED_TRACE(std::to_string(low) + "-" + std::to_string(high));
    const Ids expected =
        Expected([&](const Molecule& m) { return m.massMilli >= low && m.massMilli <= high; });
    ASSERT_FALSE(expected.empty());
    int32_t count = -1;
    HitBitmap bits;
    std::string report;
    ASSERT_EQ(SEARCHCOMPBYID(count, bits, low, high, 0, "", "", 0, report, mainClient), EngineOk);
    EXPECT_EQ(Known(bits, count), expected);
    EXPECT_EQ(report, "");
  }
}

// Both sample files in one database: the lists of a mass and a formula
// search combined by every operation give the records RDKit's own figures
// give.
TEST_F(SearchSample, CombinedListsAgreeWithRdkitOnBothSamples) {
  const int32_t nci = RecordsIn(NciSample);
  // The second sample goes on where the first ends: with nci at 400 its first record is 401.
  ReadMolecules(PubchemSample, nci + 1, molecules);
  Import(PubchemSample);
  int32_t compounds = 0, properties = 0, references = 0;
  ASSERT_EQ(GETDATABASECOUNTS(compounds, properties, references, mainClient), EngineOk);
  // A record merged or dropped by the import would shift later numbers away from RDKit's, so the
  // lists are compared only if the totals agree.
  ASSERT_EQ(compounds, nci + RecordsIn(PubchemSample)) << "one compound per record, in order";

  constexpr int N = 7;
  int32_t massCount = -1, formulaCount = -1;
  HitBitmap mass, formula;
  std::string report;
  ASSERT_EQ(SEARCHCOMPBYID(massCount, mass, 100000, 200000, 0, "", "", 0, report, mainClient), EngineOk);
  FormulaBounds low{}, high{};
  low[0] = -1;
  low[N] = 1;
  high[N] = 256;
  ASSERT_EQ(SEARCHCOMPBYFORMULA(formulaCount, formula, low, high, mainClient), EngineOk);

  auto inMass = [](const Molecule& m) { return m.massMilli >= 100000 && m.massMilli <= 200000; };
  auto withN = [](const Molecule& m) { return m.count(N) >= 1; };
  const struct {
    const char* what;
    int16_t op;   // combineBits; -1 invert
    std::function<bool(const Molecule&)> meets;
  } cases[] = {
      {"intersection", 1, [&](const Molecule& m) { return inMass(m) && withN(m); }},
      {"add all", 2, [&](const Molecule& m) { return inMass(m) || withN(m); }},
      {"subtract", 3, [&](const Molecule& m) { return inMass(m) && !withN(m); }},
      {"invert", -1, [&](const Molecule& m) { return !inMass(m); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, since the operations change the list in place and the next case needs the mass hits
    // again.
    HitBitmap bits = mass;
    if (c.op < 0)
      invertBits(bits, compounds);
    else
      combineBits(bits, formula, c.op);
    int32_t count = COUNTBITS(bits);
    const Ids expected = Expected(c.meets);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Known(bits, count), expected);
  }
  // The map is shared by the suite and the other tests import only the NCI sample, so the PubChem
  // entries must go or they would be expected there as well.
  molecules.clear();
  ReadMolecules(NciSample, 1, molecules);
}

}  // namespace
