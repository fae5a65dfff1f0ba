// The compound index and the single-property report: columns, order, lines
// per entry, the deleted CAS numbers joined in, and the results the dialogs
// rely on.
#include <QCoreApplication>
#include <QStandardPaths>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <cstring>

#include "engine/engine.h"
#include "engine/services/cas_services.h"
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
  EXPECT_EQ(Message(mainClient), "No compounds");
  EXPECT_FALSE(fs::exists(Path("none.txt")));

  // Compounds without a value in the first column: the reason instead of a
  // file with nothing but its header.
  ASSERT_EQ(Import(SdFile("plain.sdf", "Water\n  test\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                                       "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                       "M  END\n$$$$\n")),
            1)
      << Message(mainClient);
  const struct {
    int column1;
    const char* reason;
  } cases[] = {{2, "No compound has a CAS-RN; choose another first column"},
               {3, "No compound has a CAS-RN; choose another first column"},
               {1, "No compound has a registry number; choose another first column"}};
  for (const auto& c : cases) {
    EXPECT_EQ(REPORTCOMPLIST(Path("none.txt"), c.column1, 0, mainClient), -1) << c.column1;
    EXPECT_EQ(Message(mainClient), c.reason);
    EXPECT_FALSE(fs::exists(Path("none.txt")));
  }
  EXPECT_EQ(REPORTCOMPLIST(Path("some.txt"), 4, 2, mainClient), 1) << Message(mainClient);
  EXPECT_EQ(Lines(ReadBytes(Path("some.txt"))), (std::vector<std::string>{"name (1st name)\tCAS-RN", "Water\t"}));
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

// Every line of a few indexes: order by the first column, one line per entry
// of either column, empty second cells, numbers and masses as shown.
TEST_F(Reports, CompoundIndexLinesAsWritten) {
  const fs::path file = Path("index.txt");
  struct Case {
    int c1, c2;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {5, 0,
       {"names (all)\trunning number", "Acetate\t2", "Aceton \xC2\xB0\t5", "Alcohol\t1", "Calcium ion\t3",
        "Ethanol\t1", "Ethyl alcohol\t1", "Water\t4"}},
      {0, 5,
       {"running number\tnames (all)", "1\tEthanol", "1\tEthyl alcohol", "1\tAlcohol", "2\tAcetate",
        "3\tCalcium ion", "4\tWater", "5\tAceton \xC2\xB0"}},
      {1, 2, {"reg. number\tCAS-RN", "4711\t"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(REPORTCOMPLIST(file, c.c1, c.c2, mainClient), static_cast<int32_t>(c.lines.size() - 1))
        << c.c1 << " " << c.c2;
    EXPECT_EQ(Lines(ReadBytes(file)), c.lines) << c.c1 << " " << c.c2;
  }
  // Masses with three decimals, sorted as numbers.
  ASSERT_GT(REPORTCOMPLIST(file, 7, 0, mainClient), 2);
  const auto masses = Lines(ReadBytes(file));
  std::vector<double> values;
  for (size_t i = 1; i < masses.size(); ++i) {
    const std::string m = masses[i].substr(0, masses[i].find('\t'));
    EXPECT_EQ(m.size() - m.find('.'), 4u) << m;
    values.push_back(std::stod(m));
  }
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

// A report that cannot be written whole (here the process may write 20
// bytes, as on a full disk) is a failure, not a count of lines, and leaves
// no file that could pass for the report: neither one it made nor the empty
// one a window handed over.
TEST_F(Reports, AReportThatCannotBeWrittenFailsAndLeavesNoFile) {
  const struct {
    const char* name;
    bool handedOver;
    std::function<int32_t(const fs::path&)> write;
  } cases[] = {
      {"REPORTCOMPLIST", false, [&](const fs::path& p) { return REPORTCOMPLIST(p, 5, 0, mainClient); }},
      {"REPORTCOMPLIST", true, [&](const fs::path& p) { return REPORTCOMPLIST(p, 5, 0, mainClient); }},
      {"VERIFYDATASTRUCTURE", false, [&](const fs::path& p) { return VERIFYDATASTRUCTURE(p, 0, mainClient); }},
      {"VERIFYDATASTRUCTURE", true, [&](const fs::path& p) { return VERIFYDATASTRUCTURE(p, 0, mainClient); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.handedOver ? " into a handed-over file" : " into a new file"));
    const fs::path file = Path("short" + std::to_string(++n) + ".txt");
    if (c.handedOver) WriteBytes(file, "");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t rc = c.write(file);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    EXPECT_LT(rc, -1);
    EXPECT_NE(Message(mainClient).find("Cannot write to"), std::string::npos) << Message(mainClient);
    EXPECT_FALSE(fs::exists(file));
  }
}

// Code 3 joins the deleted numbers the CAS-DR data map to each compound's
// number: a line each, sorted among the others, or one line each in the
// second column after the current number.
class CompoundIndexCasDr : public Reports {
 protected:
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true);
    // A data folder of this process's own (the test programs run in
    // parallel).
    savedName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("report-test-%1").arg(::getpid()));
    folder = zt1::services::CasDrFolder();
    fs::remove(folder / zt1::services::CasDrFileName);
    Reports::SetUp();
    // Two more compounds with numbers: formaldehyde #6, methanol #7.
    ASSERT_EQ(Import(SdFile("more.sdf", Record("Formaldehyde", "C", 2, "50-00-0") +
                                            Record("Methanol", "C", 1, "67-56-1"))),
              2)
        << Message(mainClient);
  }
  void TearDown() override {
    fs::remove(folder / zt1::services::CasDrFileName);
    std::error_code ec;
    fs::remove(folder, ec);
    QCoreApplication::setApplicationName(savedName);
    Reports::TearDown();
  }
  static std::string Record(const std::string& name, const char* atom, int order, const char* cas) {
    return name +
           "\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
           "    0.0000    0.0000    0.0000 " +
           atom +
           "   0  0  0  0  0  0  0  0  0  0  0  0\n"
           "    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
           "  1  2  " +
           std::to_string(order) + "  0\nM  END\n>  <CAS>\n" + cas + "\n\n$$$$\n";
  }
  void Compile(const std::string& source) {
    WriteBytes(Path("dr-rn.txt"), source);
    ASSERT_GE(MODULECREATECASDR(Path("dr-rn.txt"), Path("compile.txt"), folder, mainClient), 0)
        << ReadBytes(Path("compile.txt"));
  }
  std::vector<std::string> Index(int c1, int c2, int32_t expected) {
    const fs::path file = Path("index.txt");
    EXPECT_EQ(REPORTCOMPLIST(file, c1, c2, mainClient), expected) << c1 << " " << c2;
    return Lines(ReadBytes(file));
  }
  fs::path folder;
  QString savedName;
};

TEST_F(CompoundIndexCasDr, DeletedNumbersJoinTheirCompounds) {
  const std::vector<std::string> alone = {"CAS-RN\trunning number", "50-00-0\t6", "64-17-5\t1", "67-56-1\t7"};
  // Without CAS-DR data the numbers stand alone.
  auto bare = Index(3, 0, 3);
  EXPECT_EQ(bare[0], "CAS-RN + CAS-DR\trunning number");
  EXPECT_EQ(std::vector<std::string>(bare.begin() + 1, bare.end()),
            std::vector<std::string>(alone.begin() + 1, alone.end()));

  // Two deleted numbers for ethanol's, one for formaldehyde's, one for a
  // number no compound carries.
  Compile("# deleted current\n1111-11-1 64-17-5\n3333-33-3\t64-17-5\n2222-22-2 50-00-0\n4444-44-4 7732-18-5\n");
  EXPECT_EQ(Index(3, 0, 6), (std::vector<std::string>{"CAS-RN + CAS-DR\trunning number", "50-00-0\t6",
                                                       "64-17-5\t1", "67-56-1\t7", "1111-11-1\t1", "2222-22-2\t6",
                                                       "3333-33-3\t1"}));
  EXPECT_EQ(Index(0, 3, 10),
            (std::vector<std::string>{"running number\tCAS-RN + CAS-DR", "1\t64-17-5", "1\t1111-11-1",
                                      "1\t3333-33-3", "2\t", "3\t", "4\t", "5\t", "6\t50-00-0", "6\t2222-22-2",
                                      "7\t67-56-1"}));
  // Each deleted number with every name of its compound, in name order.
  const auto names = Index(3, 5, 12);
  const auto at = std::find(names.begin(), names.end(), "1111-11-1\tEthanol");
  ASSERT_NE(at, names.end());
  ASSERT_LE(at + 3, names.end());
  EXPECT_EQ(*(at + 1), "1111-11-1\tEthyl alcohol");
  EXPECT_EQ(*(at + 2), "1111-11-1\tAlcohol");
  // Code 2 keeps the numbers alone.
  EXPECT_EQ(Index(2, 0, 3), alone);
}

}  // namespace
