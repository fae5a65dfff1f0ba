// The compound index and the single-property report: columns, order, lines
// per entry, and the results the dialogs rely on.
#include <cstring>

#include "engine/engine.h"
#include "test_records_fixture.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      out.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

class Reports : public RecordsFixture {
 protected:
  void SetUp() override {
    RecordsFixture::SetUp();
    ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
  }
  int DefinitionIndex(const std::string& name) {
    std::vector<PropertyDefinition> t;
    EXPECT_EQ(GETPROPERTYDEFINITIONS(t, mainClient), EngineOk);
    for (size_t i = 0; i < t.size(); ++i) {
      std::string n(t[i].Name.begin(), t[i].Name.end());
      n.erase(n.find_last_not_of(' ') + 1);
      if (t[i].Id != 15 && n == name) return static_cast<int>(i);
    }
    return -1;
  }
};

TEST_F(Reports, CompoundIndexColumnsSortedByTheFirst) {
  const fs::path file = Path("index.txt");
  ASSERT_EQ(REPORTCOMPLIST(file, 2, 0, mainClient), 1) << Message(mainClient);
  EXPECT_EQ(Lines(ReadBytes(file)), (std::vector<std::string>{"CAS-RN\trunning number", "64-17-5\t1"}));

  // Names (all) give one line per name, case-blind order; formula x names the reverse.
  const int32_t n = REPORTCOMPLIST(file, 5, 6, mainClient);
  const auto lines = Lines(ReadBytes(file));
  ASSERT_EQ(static_cast<size_t>(n) + 1, lines.size());
  EXPECT_EQ(lines[0], "names (all)\tformula");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Ethyl alcohol\tC2H6O"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Alcohol\tC2H6O"), lines.end());
  EXPECT_EQ(lines[1].rfind("Acetate\t", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("Aceton", 0), 0u) << lines[2];

  ASSERT_GT(REPORTCOMPLIST(file, 6, 7, mainClient), 0);
  const auto byFormula = Lines(ReadBytes(file));
  EXPECT_EQ(byFormula[1].substr(0, byFormula[1].find('\t')).rfind("C2H3O2", 0), 0u) << byFormula[1];
  EXPECT_EQ(byFormula.back().rfind("H2O\t18.0", 0), 0u) << byFormula.back();

  const std::string before = ReadBytes(file);
  for (const auto& [c1, c2] : {std::pair{9, 0}, std::pair{0, -1}}) {
    EXPECT_LT(REPORTCOMPLIST(file, c1, c2, mainClient), -1) << c1 << " " << c2;
    EXPECT_EQ(ReadBytes(file), before);
  }
}

TEST_F(Reports, AnEmptyDatabaseHasNothingToShow) {
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  const fs::path empty = Path("empty.0zt");
  ASSERT_EQ(Create(empty), EngineOk);
  ASSERT_EQ(Open(empty, "(default)", "").level, zt1::session::LevelMaster);
  EXPECT_EQ(REPORTCOMPLIST(Path("none.txt"), 2, 0, mainClient), -1);
  EXPECT_FALSE(fs::exists(Path("none.txt")));
}

TEST_F(Reports, SinglePropertyReportListsEveryUse) {
  const fs::path file = Path("prop.txt");
  const int mp = DefinitionIndex("SD.MP");
  ASSERT_GE(mp, 0);
  const int32_t n = REPORTPROPSINGLE(file, mp, mainClient);
  const auto lines = Lines(ReadBytes(file));
  ASSERT_EQ(static_cast<size_t>(n), lines.size());
  EXPECT_EQ(lines[0], "Property: SD.MP");
  size_t uses = 0;
  for (const std::string& l : lines)
    if (l.rfind("#", 0) == 0) ++uses;
  EXPECT_EQ(uses, 2u);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           return l.find("\tEthanol\t") != std::string::npos &&
                                  l.find("-114 \xC2\xB0" "C") != std::string::npos;
                         }),
            lines.end());
  // The group lists its properties with their one-line forms.
  const int group = DefinitionIndex("SD");
  ASSERT_GE(group, 0);
  ASSERT_GT(REPORTPROPSINGLE(file, group, mainClient), 6);
  EXPECT_NE(ReadBytes(file).find("Comment_text"), std::string::npos);

  EXPECT_LT(REPORTPROPSINGLE(file, 5000, mainClient), 0);
  EXPECT_NE(Message(mainClient).find("5000"), std::string::npos);
}

}  // namespace
