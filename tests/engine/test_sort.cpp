// The stored order: key letters through their tables, renumbering with every
// cross-reference, tombstones dropped, refusals that change nothing.
#include <functional>
#include <memory>

#include <GraphMol/GraphMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>

#include "engine/engine.h"
#include "engine/store/sort_records.h"
#include "test_records_fixture.h"

namespace {

using zt1::store::HillSortKey;

std::string FirstName(const std::string& names) { return names.substr(0, names.find_first_of("\x7F\r\n")); }

class Sorting : public RecordsFixture {
 protected:
  void SetUp() override {
    RecordsFixture::SetUp();
    ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
    GETDATABASECOUNTS(compounds, properties, references, mainClient);
    ASSERT_EQ(compounds, 5);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int32_t n = 1; n <= compounds; ++n) out.push_back(FirstName(Compound(n).names));
    return out;
  }
  // Each property with the first name of its compound and its own text.
  // Each first name with the SMILES and the MOL block of its compound's structure.
  std::vector<std::string> Structures() {
    std::vector<std::string> out = RawDb(db).column(
        "SELECT n.name || char(9) || COALESCE(s.canonical_smiles || s.molblock || hex(s.pickle), 'none') "
        "FROM compound c LEFT JOIN compound_name n ON n.compound_id = c.id AND n.position = 0 "
        "LEFT JOIN structure s ON s.compound_id = c.id WHERE c.deleted = 0");
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::pair<std::string, std::string>> Owners() {
    std::vector<std::pair<std::string, std::string>> out;
    for (int32_t p = 1; p <= properties; ++p) {
      const PropertyRead r = Property(p, 0);
      out.emplace_back(FirstName(Compound(r.compound).names), r.text);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  int32_t compounds = 0, properties = 0, references = 0;
};

TEST(SortKeys, HillOrderAndLetters) {
  std::vector<std::string> formulas = {"H2O", "Cl2", "C10H8", "CH4", "Br2", "C2H6", "C2H6O", "Ca"};
  std::sort(formulas.begin(), formulas.end(),
            [](const std::string& a, const std::string& b) { return HillSortKey(a) < HillSortKey(b); });
  EXPECT_EQ(formulas, (std::vector<std::string>{"Br2", "CH4", "C2H6", "C2H6O", "C10H8", "Ca", "Cl2", "H2O"}));

  using zt1::store::SortKind;
  const struct {
    SortKind kind;
    const char* keys;
    bool ok;
  } cases[] = {{SortKind::Compounds, "SRCFMN-", true}, {SortKind::Compounds, "-", true},
               {SortKind::Compounds, "SNRCFM-", true}, {SortKind::Properties, "CPR-", true},
               {SortKind::References, "SYRCND-", true}, {SortKind::Compounds, "SYR-", false},
               {SortKind::Properties, "CPX-", false},   {SortKind::References, "s-", false}};
  for (const auto& c : cases) {
    std::vector<int> columns;
    std::string reason;
    EXPECT_EQ(zt1::store::ParseSortKeys(c.kind, c.keys, columns, reason), c.ok) << c.keys;
    EXPECT_EQ(reason.empty(), c.ok) << c.keys;
  }
}

// The structures sort first by the heavy atoms their canonical SMILES
// writes: the count is RDKit's for every kind of atom a SMILES can hold,
// and the one stored with every structure of an imported sample.
TEST(SortKeys, HeavyAtomsOfASmilesAreRdkits) {
  for (const char* smiles : {"", "C", "[H][H]", "[2H]C([2H])([2H])[2H]", "ClCBr", "[Hg+2].[Cl-].[Cl-]",
                             "c1cc[nH]c1", "*C(=O)[*]", "[13CH4]", "C[C@H](N)C(=O)O", "[se]1cccc1",
                             "C1CC2CCC3CCC4CCC5CCC6CCC7CCC8CCC9CCC%10CCC1C2C3C4C5C6C7C8C9%10", "[He]",
                             "[H+]", "O=[N+]([O-])c1ccccc1/C=C/Br", "[Na+].[Cl-]"}) {
    std::unique_ptr<RDKit::ROMol> m(RDKit::SmilesToMol(smiles, 0, false));
    ASSERT_TRUE(m) << smiles;
    EXPECT_EQ(zt1::store::SmilesHeavyAtoms(smiles), static_cast<int64_t>(m->getNumHeavyAtoms())) << smiles;
  }
}

TEST_F(Sorting, TheStoredHeavyAtomsAreThoseOfTheSmiles) {
  ASSERT_GT(Import(NciSample), 0) << Message(mainClient);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  RawDb raw(db);
  const std::vector<std::string> rows =
      raw.column("SELECT canonical_smiles || ' ' || heavy_atoms FROM structure WHERE canonical_smiles <> ''");
  ASSERT_GT(rows.size(), 150u);
  for (const std::string& row : rows) {
    const size_t space = row.rfind(' ');
    EXPECT_EQ(zt1::store::SmilesHeavyAtoms(row.substr(0, space)), std::stoll(row.substr(space + 1))) << row;
  }
}

TEST_F(Sorting, FormulaFirstReordersAndEveryPropertyKeepsItsCompound) {
  const auto owners = Owners();
  const auto structures = Structures();
  ASSERT_EQ(SORTCOMPS("FMN-", mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Acetate", "Ethanol", "Aceton \xB0", "Calcium ion", "Water"}));
  EXPECT_EQ(Owners(), owners);
  // Every structure moves with its compound.
  EXPECT_EQ(Structures(), structures);
  // The log is copied into the file in the background; a flush waits for
  // it, so that the file alone holds the new order.
  ASSERT_EQ(FLUSHDATABASEZT(mainClient), 1);
  const fs::path alone = Path("alone.0zt");
  fs::copy_file(db, alone);
  const std::string byNumber = "SELECT name FROM compound_name WHERE position = 0 ORDER BY compound_id";
  EXPECT_EQ(RawDb(alone).column(byNumber), RawDb(db).column(byNumber));
  EXPECT_EQ(RawDb(alone).column(byNumber).front(), "Acetate");
  // Name first, case-blind.
  ASSERT_EQ(SORTCOMPS("N-", mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Acetate", "Aceton \xB0", "Calcium ion", "Ethanol", "Water"}));
  EXPECT_EQ(Owners(), owners);
  // Properties by compound order follow the compounds.
  ASSERT_EQ(SORTPROPS("CPR-", mainClient), EngineOk) << Message(mainClient);
  int32_t last = 0;
  for (int32_t p = 1; p <= properties; ++p) {
    EXPECT_GE(Property(p, 0).compound, last);
    last = Property(p, 0).compound;
  }
  EXPECT_EQ(Owners(), owners);
}

TEST_F(Sorting, TheEndMarkerAloneDropsTombstonesAndKeepsTheOrder) {
  const auto names = Names();
  ASSERT_EQ(DELETECOMPOUND(2, mainClient), EngineOk) << Message(mainClient);
  ASSERT_EQ(SORTCOMPS("-", mainClient), EngineOk) << Message(mainClient);
  int32_t c = 0, p = 0, r = 0;
  GETDATABASECOUNTS(c, p, r, mainClient);
  EXPECT_EQ(c, 4);
  compounds = c;
  std::vector<std::string> expected = names;
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(Names(), expected);
  // The tombstone's structure went with it.
  EXPECT_EQ(RawDb(db).integer("SELECT count(*) FROM structure WHERE compound_id NOT IN (SELECT id FROM compound)"), 0);
}

TEST_F(Sorting, EveryLinkFollowsItsCompound) {
  // A mixture partner, a tombstone with its names gone and a property
  // linking to another compound, besides the compounds' own rows.
  RawDb(db, true).exec("UPDATE compound SET mixture_of = 5 WHERE id = 1; UPDATE compound SET mixture_of = 2 WHERE id = 3");
  ASSERT_EQ(DELETECOMPOUND(2, mainClient), EngineOk) << Message(mainClient);
  RawDb(db, true).exec("UPDATE property SET binary_kind = 4, binary_value = 4 WHERE id = 1");
  const char* rows =
      "SELECT n.name || '|' || COALESCE((SELECT name FROM compound_name WHERE compound_id = c.mixture_of "
      "AND position = 0), '-') || '|' || COALESCE(c.cas_no, '') || COALESCE(c.formula, '') || '|' || "
      "COALESCE((SELECT group_concat(z || ':' || count) FROM compound_element WHERE compound_id = c.id), '') || '|' || "
      "(SELECT count(*) FROM compound_name WHERE compound_id = c.id) || '|' || "
      "COALESCE((SELECT group_concat(p.id || ':' || COALESCE((SELECT name FROM compound_name WHERE compound_id = "
      "p.binary_value AND position = 0 AND p.binary_kind = 4), '')) FROM property p WHERE p.compound_id = c.id), '') "
      "FROM compound c JOIN compound_name n ON n.compound_id = c.id AND n.position = 0 WHERE c.deleted = 0";
  std::vector<std::string> before = RawDb(db).column(rows);
  std::sort(before.begin(), before.end());
  const auto structures = Structures();
  ASSERT_EQ(SORTCOMPS("SRCFMN-", mainClient), EngineOk) << Message(mainClient);
  std::vector<std::string> after = RawDb(db).column(rows);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  EXPECT_EQ(Structures(), structures);
  RawDb raw(db);
  EXPECT_EQ(raw.integer("SELECT count(*) FROM compound"), 4);
  EXPECT_EQ(raw.integer("SELECT max(id) FROM compound"), 4);
  EXPECT_EQ(raw.column("PRAGMA foreign_key_check").size(), 0u);
  EXPECT_EQ(raw.integer("SELECT count(*) FROM compound WHERE mixture_of IS NOT NULL"), 1);
  // The name index still finds every name under its compound.
  EXPECT_EQ(raw.integer("SELECT count(*) FROM compound_name_fts f JOIN compound_name n ON n.name_id = f.rowid "
                        "WHERE compound_name_fts MATCH 'ethanol'"),
            1);
}

TEST_F(Sorting, SearchesAfterTheSortFindTheCompoundsUnderTheirNewNumbers) {
  // The formula search keeps the element counts in memory, the structure
  // search a screen of the structures; names are found through their word
  // index.
  const auto named = [&](const std::function<int32_t(int32_t&, HitBitmap&)>& search) {
    int32_t count = 0;
    HitBitmap bits;
    EXPECT_EQ(search(count, bits), EngineOk) << Message(mainClient);
    std::vector<std::string> out;
    for (int32_t n = 1; n <= compounds; ++n)
      if (bitIsSet(bits, static_cast<size_t>(n))) out.push_back(FirstName(Compound(n).names));
    std::sort(out.begin(), out.end());
    return out;
  };
  FormulaBounds low{}, high{};
  low[0] = -1;
  low[6] = 2;
  high[6] = 99;
  const auto twoCarbons = [&](int32_t& k, HitBitmap& h) { return SEARCHCOMPBYFORMULA(k, h, low, high, mainClient); };
  const auto ace = [&](int32_t& k, HitBitmap& h) { return SEARCHCOMPBYNAME(k, h, "ace", mainClient); };
  // C-O as the sketcher sends it; the structure search reads its screen of
  // the file in the background.
  const auto carbonOxygen = [&](int32_t& k, HitBitmap& h) {
    EXPECT_EQ(SETCONNE({{6, 100, 100}, {8, 140, 100}}, {{1, 2, 1}}, mainClient), EngineOk);
    std::string answer;
    PUTSTRUCTUREOBJECT("object atom\r\nNO 1\r\nSY C\r\nobject atom\r\nNO 2\r\nSY O\r\n", answer, mainClient);
    h.assign(4, 0xFFFF);
    return SEARCHCOMPBYCONN(k, h, 0, mainClient);
  };
  const std::vector<std::string> carbon = named(twoCarbons), names = named(ace), bonded = named(carbonOxygen);
  ASSERT_EQ(carbon, (std::vector<std::string>{"Acetate", "Aceton \xB0", "Ethanol"}));
  ASSERT_EQ(names.size(), 2u);
  ASSERT_FALSE(bonded.empty());
  ASSERT_EQ(RawDb(db).integer("SELECT count(*) FROM formula_counts"), 1) << "written by the import";
  for (const char* keys : {"N-", "FMN-"}) {
    SCOPED_TRACE(keys);
    ASSERT_EQ(SORTCOMPS(keys, mainClient), EngineOk) << Message(mainClient);
    // The counts kept in the file for the first formula search went with
    // the old numbers.
    EXPECT_EQ(RawDb(db).integer("SELECT count(*) FROM formula_counts"), 0);
    EXPECT_EQ(named(twoCarbons), carbon);
    EXPECT_EQ(named(ace), names);
    EXPECT_EQ(named(carbonOxygen), bonded);
  }
}

TEST_F(Sorting, NumbersByValueEmptyLast) {
  // CAS-RN first (7 for the third and the fifth), then the registry
  // numbers (10, none, 9 for the others): by value, 9 before 10, the empty
  // one last.
  const auto names = Names();
  RawDb(db, true).exec("UPDATE compound SET registry_no = CASE id WHEN 1 THEN 10 WHEN 2 THEN NULL WHEN 3 THEN 2 "
                       "WHEN 4 THEN 9 ELSE NULL END; UPDATE compound SET cas_no = NULL");
  RawDb(db, true).exec("UPDATE compound SET cas_no = 7 WHERE id IN (3, 5)");
  ASSERT_EQ(SORTCOMPS("CR-", mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(Names(), (std::vector<std::string>{names[2], names[4], names[3], names[0], names[1]}));
}

TEST_F(Sorting, UnknownLettersAndLowLevelsChangeNothing) {
  const auto names = Names();
  EXPECT_EQ(SORTCOMPS("FX-", mainClient), ErrBadArgument);
  EXPECT_NE(Message(mainClient).find("'X'"), std::string::npos);
  EXPECT_EQ(SORTREFS("Q-", mainClient), ErrBadArgument);
  EXPECT_EQ(Names(), names);
}

}  // namespace
