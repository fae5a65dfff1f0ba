// Lists made from the stored structures: duplicate structures, enantiomers
// and racemates, stereoisomer groups, and the comparison with a template.
#include <GraphMol/Depictor/RDDepictor.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/SmilesParse/SmilesParse.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "test_records_fixture.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// An SD file of the SMILES with 2D coordinates and wedges.
std::string SdOf(const std::vector<std::pair<std::string, std::string>>& named) {
  std::string out;
  for (const auto& [name, smiles] : named) {
    std::unique_ptr<RDKit::RWMol> m(RDKit::SmilesToMol(smiles));
    RDDepict::compute2DCoords(*m);
    m->setProp("_Name", name);
    out += RDKit::MolToMolBlock(*m) + "$$$$\n";
  }
  return out;
}

class StructureLists : public RecordsFixture {
 protected:
  // Imports the named structures, closes the database and copies it as
  // the template to be; the copy's path.
  fs::path ImportAndCopy(const std::vector<std::pair<std::string, std::string>>& named) {
    EXPECT_EQ(Import(SdFile("five.sdf", SdOf(named)), 16), static_cast<int32_t>(named.size())) << Message(mainClient);
    EXPECT_EQ(FLUSHDATABASEZT(mainClient), 1);
    EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    const fs::path copy = Path("template.0zt");
    fs::copy_file(db, copy);
    return copy;
  }
};

TEST_F(StructureLists, DuplicatesPairTheFirstOfEachGroupWithTheOthers) {
  const fs::path sdf = SdFile("small.sdf", SmallSdf);
  ASSERT_GT(Import(sdf), 0);
  // The same records again, every one a new compound.
  ASSERT_GT(Import(sdf, 16), 0);
  PairList pairs;
  const fs::path report = Path("dups.txt");
  const int32_t rows = UNIQUESTRUCTURE(report, pairs, 20000, mainClient);
  ASSERT_EQ(rows, 4) << ReadBytes(report) << Message(mainClient);
  std::vector<std::pair<int32_t, int32_t>> got;
  for (const CompoundPair& p : pairs) got.emplace_back(p.first, p.second);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{1, 6}, {2, 7}, {3, 8}, {5, 10}}));
  EXPECT_TRUE(Contains(ReadBytes(report), "canonical SMILES with stereo")) << ReadBytes(report);
  // The list stops where the caller's room ends, and says so.
  EXPECT_EQ(UNIQUESTRUCTURE(report, pairs, 2, mainClient), 2);
  EXPECT_EQ(pairs.size(), 2u);
  EXPECT_TRUE(Contains(ReadBytes(report), "stops at 2 pairs"));
  // A deleted compound leaves its group; a group of one is none.
  RawDb(db, true).exec("UPDATE compound SET deleted = 1 WHERE id = 1");
  ASSERT_EQ(UNIQUESTRUCTURE(report, pairs, 20000, mainClient), 3) << ReadBytes(report);
  got.clear();
  for (const CompoundPair& p : pairs) got.emplace_back(p.first, p.second);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{2, 7}, {3, 8}, {5, 10}}));
  EXPECT_FALSE(Contains(ReadBytes(report), "#6")) << ReadBytes(report);
}

TEST_F(StructureLists, EnantiomersRacematesAndIsomerGroups) {
  ASSERT_EQ(Import(SdFile("ala.sdf", SdOf({{"L-alanine", "C[C@@H](C(=O)O)N"},
                                           {"D-alanine", "C[C@H](C(=O)O)N"},
                                           {"alanine", "CC(C(=O)O)N"},
                                           {"ethanol", "CCO"}})),
                   16),
            4)
      << Message(mainClient);
  HitBitmap bits(2, 0);
  setBit(bits, 1);
  setBit(bits, 4);
  PairList triples;
  ASSERT_EQ(MAKESTEREOLIST(bits, triples, 20000, mainClient), 1) << Message(mainClient);
  EXPECT_EQ(triples[0].first, 1);
  EXPECT_EQ(triples[0].second, 2);
  EXPECT_EQ(triples[0].third, 3);
  const fs::path report = Path("isomers.txt");
  ASSERT_EQ(LISTISOMERS(report, mainClient), 1) << Message(mainClient);
  const std::string text = ReadBytes(report);
  EXPECT_TRUE(Contains(text, "#1\tL-alanine\t2 S")) << text;
  EXPECT_TRUE(Contains(text, "#2\tD-alanine\t2 R")) << text;
  EXPECT_TRUE(Contains(text, "#3\talanine\tno defined stereo")) << text;
  EXPECT_FALSE(Contains(text, "ethanol")) << text;
  // A deleted isomer is no member.
  RawDb(db, true).exec("UPDATE compound SET deleted = 1 WHERE id = 2");
  ASSERT_EQ(LISTISOMERS(report, mainClient), 1) << Message(mainClient);
  EXPECT_FALSE(Contains(ReadBytes(report), "D-alanine")) << ReadBytes(report);
  EXPECT_TRUE(Contains(ReadBytes(report), "#3\talanine")) << ReadBytes(report);
}

TEST_F(StructureLists, TheComparisonWithATemplateNamesWhatDiffers) {
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0);
  ASSERT_EQ(FLUSHDATABASEZT(mainClient), 1);
  const fs::path copy = Path("template.0zt");
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  fs::copy_file(db, copy);
  ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster);
  // The template knows ethanol by another name.
  const fs::path renamed = Path("renamed.0zt");
  fs::copy_file(db, renamed);
  {
    RawDb raw(renamed, true);
    raw.exec("UPDATE compound_name SET name = 'Spirit', name_fold = 'spirit' WHERE compound_id = 1 AND position = 0");
  }
  const int32_t t = GETSECONDARYUSERID(mainClient);
  ASSERT_EQ(Open(copy, "(default)", "", zt1::session::OpenTemplate, t).level, zt1::session::LevelMaster);
  const fs::path report = Path("compare.txt");
  EXPECT_EQ(COMPAREDATABASES(report, -1, t, mainClient), 0) << Message(mainClient);
  EXPECT_TRUE(Contains(ReadBytes(report), "no differences found")) << ReadBytes(report);
  // A new compound here, another name there.
  ASSERT_EQ(Import(SdFile("one.sdf", SdOf({{"Benzene", "c1ccccc1"}}))), 1);
  CLOSEDATABASEZT(t);
  ASSERT_EQ(Open(renamed, "(default)", "", zt1::session::OpenTemplate, t).level, zt1::session::LevelMaster);
  EXPECT_EQ(COMPAREDATABASES(report, -1, t, mainClient), 2) << ReadBytes(report);
  const std::string text = ReadBytes(report);
  EXPECT_TRUE(Contains(text, "1 compounds of the main database are not in the template")) << text;
  EXPECT_TRUE(Contains(text, "#6\tBenzene")) << text;
  EXPECT_TRUE(Contains(text, "name 'Ethanol' / 'Spirit'")) << text;
  // The summary names no compound; a template below Read is refused in the report.
  EXPECT_EQ(COMPAREDATABASES(report, 0, t, mainClient), 2);
  EXPECT_FALSE(Contains(ReadBytes(report), "#6\tBenzene"));
  // A deleted compound of the template matches nothing.
  RawDb(renamed, true).exec("UPDATE compound SET deleted = 1 WHERE id = 1");
  EXPECT_EQ(COMPAREDATABASES(report, -1, t, mainClient), 2) << ReadBytes(report);
  EXPECT_TRUE(Contains(ReadBytes(report), "2 compounds of the main database are not in the template"))
      << ReadBytes(report);
  EXPECT_TRUE(Contains(ReadBytes(report), "#1\tEthanol")) << ReadBytes(report);
  CLOSEDATABASEZT(t);
  EXPECT_EQ(COMPAREDATABASES(report, -1, t, mainClient), ErrNotAllowed);
  EXPECT_TRUE(Contains(ReadBytes(report), "Read rights are required for the template database"));
}

// The report's lines after the two files' headers.
std::vector<std::string> LinesAfterHeaders(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines.size() > 4 ? std::vector<std::string>(lines.begin() + 4, lines.end()) : lines;
}

TEST_F(StructureLists, TheComparisonMatchesTheLowestLiveTemplateCompoundAndListsInNumberOrder) {
  const fs::path copy = ImportAndCopy(
      {{"Ethanol", "CCO"}, {"Methanol", "CO"}, {"Benzene", "c1ccccc1"}, {"Ethanol again", "CCO"}, {"Water", "O"}});
  ASSERT_FALSE(HasFailure());
  // The template: its first ethanol deleted, so the second stands for the
  // structure; methanol with a CAS-RN; no water.
  RawDb(copy, true).exec(
      "UPDATE compound SET deleted = 1 WHERE id = 1; UPDATE compound SET cas_no = 67561 WHERE id = 2;"
      "UPDATE structure SET canonical_smiles = 'OO' WHERE compound_id = 5");
  // Here: benzene without a name; water under a number far from the
  // others (as far as the open takes in a file this small); the first
  // ethanol's name stored again, so the names no longer lie in number
  // order.
  RawDb(db, true).exec(
      "PRAGMA foreign_keys = ON;"
      "DELETE FROM compound_name WHERE compound_id = 3;"
      "UPDATE compound SET id = 20000 WHERE id = 5;"
      "DELETE FROM compound_name WHERE compound_id = 1;"
      "INSERT INTO compound_name(compound_id, position, name, name_fold) VALUES (1, 0, 'Ethanol', 'ethanol')");
  ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster);
  const int32_t t = GETSECONDARYUSERID(mainClient);
  ASSERT_EQ(Open(copy, "(default)", "", zt1::session::OpenTemplate, t).level, zt1::session::LevelMaster);
  const fs::path report = Path("compare.txt");
  const std::vector<std::string> expected{"4 compounds of the main database are in the template (by structure)",
                                          "1 compounds of the main database are not in the template",
                                          "Not in the template:",
                                          "\t#20000\tWater",
                                          "3 matched compounds differ in names or CAS-RN",
                                          "Differences (main / template):",
                                          "\t#1 = template #4\tname 'Ethanol' / 'Ethanol again'",
                                          "\t#2 = template #2\tCAS-RN - / 67-56-1",
                                          "\t#3 = template #3\tname '' / 'Benzene'"};
  EXPECT_EQ(COMPAREDATABASES(report, -1, t, mainClient), 4) << ReadBytes(report);
  EXPECT_EQ(LinesAfterHeaders(ReadBytes(report)), expected);
  // Many more compounds in the template than it matched: its names are
  // looked up instead of read in one pass; the same report.
  RawDb(copy, true).exec(
      "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 139) "
      "INSERT INTO compound(id) SELECT i FROM n");
  EXPECT_EQ(COMPAREDATABASES(report, -1, t, mainClient), 4) << ReadBytes(report);
  EXPECT_EQ(LinesAfterHeaders(ReadBytes(report)), expected);
  EXPECT_EQ(COMPAREDATABASES(report, 0, t, mainClient), 4);
  EXPECT_EQ(LinesAfterHeaders(ReadBytes(report)),
            (std::vector<std::string>{"4 compounds of the main database are in the template (by structure)",
                                      "1 compounds of the main database are not in the template",
                                      "3 matched compounds differ in names or CAS-RN"}));
  // A damaged template: structures left without their compound rows.  The
  // first ethanol's is the lowest of its structure, so the next live one
  // stands for it; methanol has no other.
  RawDb(copy, true).exec("PRAGMA foreign_keys = OFF; DELETE FROM compound WHERE id IN (1, 2)");
  EXPECT_EQ(COMPAREDATABASES(report, -1, t, mainClient), 4) << ReadBytes(report);
  EXPECT_EQ(LinesAfterHeaders(ReadBytes(report)),
            (std::vector<std::string>{"3 compounds of the main database are in the template (by structure)",
                                      "2 compounds of the main database are not in the template",
                                      "Not in the template:", "\t#2\tMethanol", "\t#20000\tWater",
                                      "2 matched compounds differ in names or CAS-RN",
                                      "Differences (main / template):",
                                      "\t#1 = template #4\tname 'Ethanol' / 'Ethanol again'",
                                      "\t#3 = template #3\tname '' / 'Benzene'"}))
      << ReadBytes(report);
  CLOSEDATABASEZT(t);
  RELEASESECONDARYUSER(t, mainClient);
}

// A template with more structures than the main database has live
// compounds: its names are read only for the compounds matched.
TEST_F(StructureLists, TheComparisonWithALargerTemplateReadsTheNamesOfWhatItMatched) {
  const fs::path copy = ImportAndCopy(
      {{"Ethanol", "CCO"}, {"Methanol", "CO"}, {"Benzene", "c1ccccc1"}, {"Water", "O"}, {"Ammonia", "N"}});
  ASSERT_FALSE(HasFailure());
  RawDb(copy, true).exec("UPDATE compound_name SET name = 'Wood spirit' WHERE compound_id = 2 AND position = 0");
  RawDb(db, true).exec("UPDATE compound SET deleted = 1 WHERE id > 2");
  ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster);
  const int32_t t = GETSECONDARYUSERID(mainClient);
  ASSERT_EQ(Open(copy, "(default)", "", zt1::session::OpenTemplate, t).level, zt1::session::LevelMaster);
  const fs::path report = Path("compare.txt");
  EXPECT_EQ(COMPAREDATABASES(report, -1, t, mainClient), 1) << ReadBytes(report);
  EXPECT_EQ(LinesAfterHeaders(ReadBytes(report)),
            (std::vector<std::string>{"2 compounds of the main database are in the template (by structure)",
                                      "0 compounds of the main database are not in the template",
                                      "1 matched compounds differ in names or CAS-RN",
                                      "Differences (main / template):",
                                      "\t#2 = template #2\tname 'Methanol' / 'Wood spirit'"}));
  CLOSEDATABASEZT(t);
  RELEASESECONDARYUSER(t, mainClient);
}

TEST(ServerStatus, NamesEverySessionWithItsFile) {
  zt1::session::ResetForTests();
  int32_t version = 0, client = 0;
  ASSERT_EQ(CONNECTCLIENT(100, version, 0, client), EngineOk);
  std::string text;
  ASSERT_EQ(GETSERVERSTATUS(text, client), EngineOk);
  for (const char* part : {"Engine interface version 100", "Client mode 0", "no database", "Drawing slots held: 0",
                           "SQLite ", "RDKit "})
    EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
  FREECLIENT(client);
  zt1::session::ResetForTests();
}

}  // namespace
