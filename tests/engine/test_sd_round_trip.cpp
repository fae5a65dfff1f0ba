// SD files through an import and an export: the data fields keep their
// names, however long, and come back into the definitions they came from;
// the name stays with its definition through the definitions editor and
// the copies of the file; a file of the older layout opens.
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/GraphMol.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "engine/store/schema.h"
#include "test_records_fixture.h"

namespace {

using Fields = std::map<std::string, std::string>;

// The data fields of every record, as RDKit reads them.
std::vector<Fields> FieldsOf(const fs::path& file) {
  std::vector<Fields> out;
  RDKit::SDMolSupplier supplier(file.string(), false, false);
  while (!supplier.atEnd()) {
    std::unique_ptr<RDKit::ROMol> m(supplier.next());
    EXPECT_TRUE(m) << file;
    if (!m) continue;
    Fields f;
    for (const std::string& k : m->getPropList(false, false)) m->getPropIfPresent(k, f[k]);
    out.push_back(std::move(f));
  }
  return out;
}

const std::set<std::string> OwnFields{"NAME", "SYNONYM", "CAS_RN", "REGNO", "FORMULA", "MASS"};

// Names that a definition cannot hold: longer than its 20 bytes, two that
// agree in their first 40, punctuation, a short lower-case one.
const std::string LongNames =
    "first\n  test\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n"
    ">  <id>\n7\n\n"
    ">  <r_mmffld_Potential_Energy-OPLS_2005>\n-12.5\n\n"
    ">  <Measured solubility in water at 25 degrees, batch A>\n0.5 g/l\n\n"
    ">  <Measured solubility in water at 25 degrees, batch B>\n0.7 g/l\n\n"
    "$$$$\n"
    "second\n  test\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n"
    ">  <id>\n8\n\n"
    ">  <r_mmffld_Potential_Energy-OPLS_2005>\n-3.25\n\n"
    "$$$$\n";

class SdRoundTrip : public RecordsFixture {
 protected:
  // id -> source name of every definition that has one.
  std::map<int16_t, std::string> SourceNames(const fs::path& file) {
    std::map<int16_t, std::string> out;
    RawDb raw(file);
    for (const std::string& row :
         raw.column("SELECT id || '|' || source_name FROM definition WHERE source_name IS NOT NULL")) {
      const size_t bar = row.find('|');
      out[static_cast<int16_t>(std::stoi(row.substr(0, bar)))] = row.substr(bar + 1);
    }
    return out;
  }
  // "name|source" of every definition in use, in table order.
  static std::vector<std::string> NamesAndSources(const fs::path& file) {
    return RawDb(file).column(
        "SELECT rtrim(CAST(substr(record, 19, 20) AS TEXT)) || '|' || coalesce(source_name, '') "
        "FROM definition WHERE id IS NOT NULL AND id <> 15 ORDER BY position");
  }
  std::vector<ImportFieldEntry> Proposals(const fs::path& file) {
    std::string report;
    int16_t percent = 0;
    EXPECT_EQ(ANALYSESDF(file, report, percent, mainClient), EngineOk) << Message(mainClient);
    std::vector<ImportFieldEntry> sdFields, databaseFields;
    EXPECT_EQ(GETIMPORTFIELDS(sdFields, databaseFields, mainClient), EngineOk) << Message(mainClient);
    return sdFields;
  }
  // Imports the database `from` into `target` as the import job does (the
  // source in an import session, read-only); the result of UPDATE0ZTFILE.
  int32_t CopyInto(const fs::path& target, const fs::path& from) {
    EXPECT_EQ(Open(target, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
    const int32_t src = GETSECONDARYUSERID(mainClient);
    EXPECT_EQ(Open(from, "(default)", "", zt1::session::OpenImport, src).level, zt1::session::LevelMaster)
        << Message(src);
    const int32_t rc = UPDATE0ZTFILE(Path("copy.txt"), 0, src, mainClient);
    EXPECT_EQ(CLOSEDATABASEZT(src), EngineOk);
    EXPECT_EQ(RELEASESECONDARYUSER(src, mainClient), EngineOk);
    return rc;
  }
};

std::string FieldName(const ImportFieldEntry& e) { return e.text.substr(0, e.text.find('\t')); }

bool Has(const std::vector<std::string>& rows, const std::string& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

TEST_F(SdRoundTrip, ExportedFieldsKeepTheirNamesAndValuesAndComeBackIntoTheirDefinitions) {
  const fs::path crafted = SdFile("long names.sdf", LongNames);
  std::vector<Fields> originals;
  for (const fs::path& sample : {fs::path(NciSample), fs::path(PubchemSample), crafted}) {
    ASSERT_GT(Import(sample), 0) << sample << Message(mainClient);
    for (Fields& f : FieldsOf(sample)) originals.push_back(std::move(f));
  }
  ASSERT_EQ(originals.size(), 402u);
  const fs::path out = Path("round trip.sdf");
  ASSERT_EQ(EXPORTSDF(out, ExportSelection{}, mainClient), 402) << Message(mainClient);
  const std::vector<Fields> exported = FieldsOf(out);
  ASSERT_EQ(exported.size(), originals.size());
  std::set<std::string> names;
  for (size_t i = 0; i < originals.size(); ++i) {
    for (const auto& [name, value] : originals[i]) {
      names.insert(name);
      const auto it = exported[i].find(name);
      ASSERT_NE(it, exported[i].end()) << "record " << i + 1 << ": no field " << name;
      EXPECT_EQ(it->second, value) << "record " << i + 1 << ", field " << name;
    }
    for (const auto& [name, value] : exported[i])
      EXPECT_TRUE(originals[i].count(name) || OwnFields.count(name)) << "record " << i + 1 << ": " << name;
  }
  // The definitions keep their short names; each field has one of its own.
  const std::map<int16_t, std::string> sources = SourceNames(db);
  std::map<std::string, int16_t> byField;
  for (const auto& [id, source] : sources) EXPECT_TRUE(byField.emplace(source, id).second) << source;
  EXPECT_EQ(byField.size(), names.size());
  EXPECT_EQ(RawDb(db).column("SELECT rtrim(CAST(substr(record, 19, 20) AS TEXT)) FROM definition "
                             "WHERE source_name = 'PUBCHEM_COMPOUND_CID'"),
            std::vector<std::string>{"SD.PUBCHE_COMPOU_CID"});

  // Read in again, every field is proposed for its definition: the data
  // fields by their names, the compound's own fields for the compound.
  const std::vector<ImportFieldEntry> proposed = Proposals(out);
  std::set<std::string> seen;
  for (const ImportFieldEntry& e : proposed) {
    const std::string name = FieldName(e);
    seen.insert(name);
    if (name == "NAME") EXPECT_EQ(e.id, -2);
    else if (name == "FORMULA") EXPECT_EQ(e.id, -6);
    else if (byField.count(name)) EXPECT_EQ(e.id, byField[name]) << e.text;
    else EXPECT_EQ(name, "MASS") << "the mass is the structure's, kept in no field";
  }
  for (const std::string& name : names) EXPECT_TRUE(seen.count(name)) << name;

  // A field put to a new field goes to the one made from it before.
  std::vector<ImportFieldEntry> put;
  for (const ImportFieldEntry& e : proposed) {
    const std::string name = FieldName(e);
    const int16_t own = name == "NAME" ? -2 : name == "FORMULA" ? -6 : name == "MASS" ? -1 : 0;
    put.push_back({name, own ? own : int16_t{-8}});
  }
  ASSERT_EQ(PUTIMPORTFIELDS(put, mainClient), EngineOk) << Message(mainClient);
  int32_t hits = 0;
  ASSERT_GT(UPDATESDFFILE(out, {}, 16, hits, problems, mainClient), 0) << Message(mainClient);
  EXPECT_EQ(SourceNames(db), sources) << "no new definition";
}

TEST_F(SdRoundTrip, TheSourceNameStaysWithItsDefinitionAndGoesWithIt) {
  ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf)), 7) << Message(mainClient);
  // Renamed, a definition still names the field it came from.
  std::vector<PropertyDefinition> table;
  ASSERT_EQ(GETPROPERTYDEFINITIONS(table, mainClient), EngineOk);
  auto named = [&](const std::string& name) -> PropertyDefinition* {
    for (PropertyDefinition& d : table) {
      std::string n(d.Name.begin(), d.Name.end());
      while (!n.empty() && n.back() == ' ') n.pop_back();
      if (d.Id != 15 && n == name) return &d;
    }
    return nullptr;
  };
  auto rename = [](PropertyDefinition& d, const std::string& name) {
    for (size_t i = 0; i < d.Name.size(); ++i) d.Name[i] = i < name.size() ? name[i] : ' ';
  };
  ASSERT_TRUE(named("SD.MP") && named("SD.Comment_text"));
  rename(*named("SD.MP"), "SD.Melting");
  ASSERT_EQ(SETPROPERTYDEFINITIONS(table, mainClient), EngineOk) << Message(mainClient);
  const std::vector<std::string> renamed = NamesAndSources(db);
  EXPECT_TRUE(Has(renamed, "SD.Melting|MP"));
  const fs::path out = Path("renamed.sdf");
  ASSERT_EQ(EXPORTSDF(out, ExportSelection{}, mainClient), 5);
  EXPECT_EQ(FieldsOf(out)[0]["MP"], "-114 \xC2\xB0" "C");

  // Removed, its record keeps nothing of it for the next definition there.
  ASSERT_EQ(DELETEPROPERTY(1, mainClient), EngineOk) << Message(mainClient);
  ASSERT_EQ(GETPROPERTYDEFINITIONS(table, mainClient), EngineOk);
  PropertyDefinition* comment = named("SD.Comment_text");
  ASSERT_TRUE(comment);
  const size_t place = static_cast<size_t>(comment - table.data());
  *comment = table.back();
  ASSERT_EQ(SETPROPERTYDEFINITIONS(table, mainClient), EngineOk) << Message(mainClient);
  ASSERT_EQ(GETPROPERTYDEFINITIONS(table, mainClient), EngineOk);
  ASSERT_EQ(table[place].Id, 15);
  table[place].Id = static_cast<int16_t>(10000 + place + 1);
  table[place].DataType = 2;
  rename(table[place], "Note");
  ASSERT_EQ(SETPROPERTYDEFINITIONS(table, mainClient), EngineOk) << Message(mainClient);
  const std::vector<std::string> edited = NamesAndSources(db);
  EXPECT_TRUE(Has(edited, "Note|"));
  EXPECT_EQ(SourceNames(db).size(), 1u) << "only SD.Melting's";

  // The sort, the packed copy and a database import carry it along.
  ASSERT_EQ(SORTCOMPS("N-", mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(NamesAndSources(db), edited);
  const fs::path packed = Path("packed.0zt");
  ASSERT_EQ(PACKDATABASEZT(packed, mainClient), -1) << Message(mainClient);
  EXPECT_EQ(NamesAndSources(packed), edited);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  const fs::path copy = Path("copy.0zt");
  ASSERT_EQ(Create(copy), EngineOk);
  ASSERT_GT(CopyInto(copy, db), 0) << Message(mainClient);
  std::vector<std::string> copied;
  for (const std::string& row : NamesAndSources(copy))
    if (row.back() != '|') copied.push_back(row);
  EXPECT_EQ(copied, std::vector<std::string>{"SD.Melting|MP"});
}

TEST_F(SdRoundTrip, AFileOfTheFirstLayoutIsReadAsItIsAndUpgradedByAWritingLogin) {
  const fs::path file = SdFile("small.sdf", SmallSdf);
  ASSERT_EQ(Import(file), 7) << Message(mainClient);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  // The first layout: no source names.
  RawDb(db, true).exec("ALTER TABLE definition DROP COLUMN source_name; PRAGMA user_version = 1");
  auto layout = [](const fs::path& f) {
    RawDb raw(f);
    return std::make_pair(raw.integer("PRAGMA user_version"),
                          raw.integer("SELECT count(*) FROM pragma_table_info('definition')"));
  };
  ASSERT_EQ(layout(db), std::make_pair(int64_t{1}, int64_t{3}));

  // Read-only, as the source of a database import: read, never changed.
  const fs::path target = Path("target.0zt");
  ASSERT_EQ(Create(target), EngineOk);
  ASSERT_GT(CopyInto(target, db), 0) << Message(mainClient);
  EXPECT_EQ(Counts(mainClient)[1], 5);
  EXPECT_EQ(layout(db), std::make_pair(int64_t{1}, int64_t{3}));
  const std::vector<std::string> copied = NamesAndSources(target);
  EXPECT_TRUE(Has(copied, "SD.MP|"));
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);

  // A login that may write upgrades it; the fields made before are found
  // again by the import, and new ones keep their names.
  ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
  EXPECT_EQ(layout(db), std::make_pair(int64_t{zt1::store::SchemaVersion}, int64_t{4}));
  const std::vector<std::string> before = NamesAndSources(db);
  ASSERT_EQ(Import(file, 16), 7) << Message(mainClient);
  EXPECT_EQ(NamesAndSources(db), before);
  ASSERT_EQ(Import(SdFile("bp.sdf", "x\n  test\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n"
                                    ">  <Boiling point>\n78\n\n$$$$\n")),
            2)
      << Message(mainClient);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
  const fs::path out = Path("upgraded.sdf");
  ASSERT_EQ(EXPORTSDF(out, ExportSelection{}, mainClient), 11) << Message(mainClient);
  const std::vector<Fields> back = FieldsOf(out);
  ASSERT_EQ(back.size(), 11u);
  EXPECT_EQ(back[0].count("SD.MP"), 1u) << "made before: its definition's name";
  EXPECT_EQ(back[10].count("Boiling point"), 1u);
}

}  // namespace
