// The search windows on a real database: the 200 compounds of the NCI
// sample file and three named ones, with what RDKit says about the sample's
// molecules as the reference for the formula and mass searches.
#include <GraphMol/Descriptors/MolDescriptors.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/GraphMol.h>

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QCheckBox>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "search/s_comp.h"
#include "search/s_reg.h"
#include "search_fixture.h"
#include "common/sample_database.h"

using namespace searchtest;

namespace {

const char* const SampleFile = "/usr/share/RDKit/Data/NCI/first_200.props.sdf";
constexpr int32_t SampleSize = 200;
// The numbers follow from the import order: the 200 sample compounds come first, then the named
// ones in the order of the text below. Changing that order or the sample means changing these.
constexpr int32_t Ethanol = 201, Formaldehyde = 202, Brine = 203;

// Brine has a name but no atoms, no CAS number and no REGNO, so it can be found by name while
// formula and registry searches pass it by. The counts in the fourth line of each record must
// match the atom and bond lines that follow.
const char* const NamedCompounds =
    "ethanol\n  test\n\n"
    "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n"
    ">  <NAME>\nEthanol\n\n>  <SYNONYM>\nEthyl alcohol\n\n>  <CAS>\n64-17-5\n\n"
    ">  <REGNO>\n17\n\n$$$$\n"
    "formaldehyde\n  test\n\n"
    "  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2990    0.7500    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  2  0\nM  END\n"
    ">  <NAME>\nFormaldehyde\n\n>  <CAS>\n50-00-0\n\n>  <REGNO>\n18\n\n$$$$\n"
    "brine\n  test\n\n"
    "  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n"
    ">  <NAME>\nSodium chloride solution\n\n$$$$\n";

// What RDKit says about a sample molecule.
struct Reference {
  std::map<int, int> elements;   // atomic number -> count, hydrogens included
  double mass = 0;               // average molecular weight
  std::string formula;
};

int Count(const Reference& r, int z) {
  // Uses find because an index access would insert the missing element, which the constant
  // reference does not allow.
  const auto it = r.elements.find(z);
  return it == r.elements.end() ? 0 : it->second;
}

// The compound window whose k-th search is stopped by the user.
class StoppedComp : public search::S_Comp {
 public:
  // Counts from 1. The value 0 stops nothing, because made has at least one entry when the two are
  // compared.
  size_t stopDuring = 0;
  std::vector<int16_t> made;
  void MakeEngineSearch() override {
    // The type is noted before the base class searches, so a search that is stopped still appears
    // in made. The list grows over several Starts until a test clears it.
    made.push_back(SearchType);
    if (made.size() == stopDuring) PressStop();
    S_Comp::MakeEngineSearch();
  }
};

}  // namespace

// The sample is read twice, once by RDKit for the expected values and once by the engine for the
// database. Both are linked by the position in the file, which is also the compound number.
class EngineSearchTest : public SearchFixture {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(SampleFile)) {
      failure = std::string("the sample file ") + SampleFile + " is missing";
      return;
    }
    RDKit::SDMolSupplier supplier(SampleFile);
    // The number goes up for a molecule that RDKit cannot read as well. Otherwise the references
    // behind it would be shifted against the compound numbers of the database.
    for (int32_t n = 1; !supplier.atEnd(); ++n) {
      std::unique_ptr<RDKit::ROMol> mol;
      try {
        mol.reset(supplier.next());
      } catch (...) {
      }
      // An exception and a null result both end here, and the compound simply has no reference.
      // The tests leave such compounds out on both sides of the comparison.
      if (!mol) continue;
      Reference r;
      for (const RDKit::Atom* atom : mol->atoms()) {
        ++r.elements[atom->getAtomicNum()];
        // Hydrogens that are not atoms of the graph are added to those that are. The condition
        // avoids an entry with count 0, which would raise elements.size() and spoil the exact
        // cases that rely on that size.
        if (const int hs = static_cast<int>(atom->getTotalNumHs())) r.elements[1] += hs;
      }
      r.mass = RDKit::Descriptors::calcAMW(*mol);
      r.formula = RDKit::Descriptors::calcMolFormula(*mol);
      references[n] = r;
    }

    dir = new QTemporaryDir;
    path = dir->filePath(QStringLiteral("search.0zt"));
    const QString named = dir->filePath(QStringLiteral("named.sdf"));
    QFile f(named);
    if (f.open(QIODevice::WriteOnly)) f.write(NamedCompounds);
    f.close();
    // The order of the two files fixes the compound numbers, so the sample must stay in front.
    failure = testdb::BuildAlone(platform::toPath(path), {SampleFile, platform::toPath(named)},
                                 platform::toPath(dir->filePath(QStringLiteral("import.txt"))));
  }

  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
    references.clear();
  }

  void SetUp() override {
    SearchFixture::SetUp();
    ASSERT_EQ(failure, "") << "the sample database could not be made";
    core::OpenDatabase(path, core::OpenMain);
    ASSERT_GE(core::Slots[core::SlotMain].SlotLevel, core::LevelRead);
    // Checks that the import has lost no compound; with a gap, the fixed numbers 201 to 203 would
    // point at the wrong ones.
    ASSERT_EQ(core::Slots[core::SlotMain].CompoundCount, SampleSize + 3);
  }

  void TearDown() override {
    if (failure.empty()) core::CloseSlot(core::SlotMain);
    SearchFixture::TearDown();
  }

  // The sample compounds that RDKit reads and that meet the condition.
  static std::vector<int32_t> Expected(const std::function<bool(const Reference&)>& meets) {
    std::vector<int32_t> out;
    // The map runs in ascending order of compound number, so the result can be compared directly
    // with a hit list in the same order.
    for (const auto& [n, r] : references)
      if (meets(r)) out.push_back(n);
    return out;
  }

  // The hits of the last list among the sample compounds that RDKit reads.
  std::vector<int32_t> SampleHits() const {
    std::vector<int32_t> out;
    if (lists.empty()) return out;
    // References exist only for sample compounds, so this drops the three named ones along with
    // those RDKit could not read.
    for (int32_t n : lists.back().records)
      if (references.count(n)) out.push_back(n);
    return out;
  }

  // Sets all the fields on each call, so nothing is left over from the call before. The return
  // value is empty when no list was shown; messages then tells why. The fields made and stopDuring
  // are left alone and are the test's business.
  std::vector<int32_t> Run(const char* names, const char* formula, const char* mass,
                           bool exactFormula = false, bool exactName = false) {
    lists.clear();
    messages.clear();
    // The window is kept for the whole test, so later calls also show that a Start does not depend
    // on the one before. The QPointer turns null if the window is destroyed, and then a new one is
    // made.
    if (!compound) {
      compound = new StoppedComp;
      compound->Show();
    }
    compound->NameParts->setPlainText(QString::fromUtf8(names));
    compound->TextFormula->setText(QString::fromUtf8(formula));
    compound->Text2->setText(QString::fromUtf8(mass));
    compound->CheckExact->setChecked(exactFormula);
    compound->OptionExact->setChecked(exactName);
    compound->CommandStart_Click();
    return lists.empty() ? std::vector<int32_t>{} : lists.back().records;
  }

  static inline QTemporaryDir* dir = nullptr;
  static inline QString path;
  static inline std::string failure = "the suite's set-up did not run";
  static inline std::map<int32_t, Reference> references;
  QPointer<StoppedComp> compound;
};

TEST_F(EngineSearchTest, FormulaSearchFindsWhatRdkitCounts) {
  ASSERT_GT(references.size(), 150u);
  const Reference& first = references.begin()->second;
  const struct {
    std::string typed;
    bool exact;
    std::function<bool(const Reference&)> meets;
  } cases[] = {
      // The formula of the first compound, and every other with it.
      {first.formula, false, [&](const Reference& r) { return r.formula == first.formula; }},
      {"C>=20", false, [](const Reference& r) { return Count(r, 6) >= 20; }},
      {"C10-12 N0", false,
       [](const Reference& r) { return Count(r, 6) >= 10 && Count(r, 6) <= 12 && Count(r, 7) == 0; }},
      {"Cl", false, [](const Reference& r) { return Count(r, 17) >= 1; }},
      {"S<3 C<8", false,
       [](const Reference& r) {
         // A limit from above implies at least one atom, so "S<3" means 1 to 2 sulfur atoms and
         // "C<8" means 1 to 7 carbons.
         return Count(r, 16) >= 1 && Count(r, 16) <= 2 && Count(r, 6) >= 1 && Count(r, 6) <= 7;
       }},
      // Exact: only the elements named.
      {"C H", true, [](const Reference& r) { return r.elements.size() == 2 && Count(r, 6) && Count(r, 1); }},
      {"C H O", true,
       [](const Reference& r) {
         // The size check rules out further elements, and the three counts make sure that the
         // three present are the right ones.
         return r.elements.size() == 3 && Count(r, 6) && Count(r, 1) && Count(r, 8);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::vector<int32_t> expected = Expected(c.meets);
    ASSERT_FALSE(expected.empty()) << "a query that shows nothing";
    Run("", c.typed.c_str(), "", c.exact);
    EXPECT_EQ(SampleHits(), expected);
    // With the names and the mass left empty, the formula search must be the only one made. The
    // list is cleared afterwards because the window is used again for the next case.
    EXPECT_EQ(compound->made, std::vector<int16_t>{search::SearchByFormula});
    compound->made.clear();
  }
  // The named compounds meet formulas too; a compound without a structure
  // has no formula.
  // A last element without a count means at least one, and the other
  // elements are free unless "exact" is ticked.
  std::vector<int32_t> c2h6o = Expected(
      [](const Reference& r) { return Count(r, 6) == 2 && Count(r, 1) == 6 && Count(r, 8) >= 1; });
  // Compound 201 comes after the sample's numbers, so adding it at the end keeps the ascending
  // order.
  c2h6o.push_back(Ethanol);
  EXPECT_EQ(Run("", "C2H6O", ""), c2h6o);
  // Proves that the sample has such compounds too; without them, the exact search in the next line
  // would show no difference.
  EXPECT_GT(c2h6o.size(), 1u);
  EXPECT_EQ(Run("", "C2H6O1", "", true), std::vector<int32_t>{Ethanol});
  EXPECT_EQ(Run("", "C1 H2 O1", "", true), std::vector<int32_t>{Formaldehyde});
  EXPECT_TRUE(Run("", "Na", "").empty());
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("nothing found")});
}

TEST_F(EngineSearchTest, MassSearchFindsTheRange) {
  Run("", "", "150-200");
  const std::vector<int32_t> hits = SampleHits();
  // Away from the bounds RDKit's weights decide; at them rounding may.
  for (const auto& [n, r] : references) {
    const bool found = std::find(hits.begin(), hits.end(), n) != hits.end();
    // A margin of 0.01 on both sides of each bound is left undecided. A compound of mass 150.005
    // may be found or not, one of 150.02 must be found.
    if (r.mass > 150.01 && r.mass < 199.99) {
      EXPECT_TRUE(found) << n << " " << r.mass;
    } else if (r.mass < 149.99 || r.mass > 200.01) {
      EXPECT_FALSE(found) << n << " " << r.mass;
    }
  }
  EXPECT_FALSE(hits.empty());
  // A single value searches half a unit of its last place around it.
  EXPECT_EQ(Run("", "", "46.07"), std::vector<int32_t>{Ethanol});
  EXPECT_EQ(compound->Text2->text(), QStringLiteral("46.065 - 46.075"));
}

TEST_F(EngineSearchTest, NameSearchAndTheCombination) {
  // The two lines become the query "eth?alc", which fits the synonym "Ethyl alcohol".
  EXPECT_EQ(Run("eth\nalc", "", ""), std::vector<int32_t>{Ethanol});
  EXPECT_EQ(Run("ALDEHYDE", "", ""), std::vector<int32_t>{Formaldehyde});
  EXPECT_EQ(Run("sodium chloride", "", ""), std::vector<int32_t>{Brine});
  EXPECT_EQ(Run("ethanol", "", "", false, true), std::vector<int32_t>{Ethanol});
  EXPECT_TRUE(Run("ethan", "", "", false, true).empty()) << "exact asks for the whole name";
  // Names and formula: only what meets both.
  EXPECT_EQ(Run("e", "C2H6O", ""), std::vector<int32_t>{Ethanol});
  EXPECT_TRUE(Run("formaldehyde", "C2H6O", "").empty());
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("nothing found")});
}

TEST_F(EngineSearchTest, StopDuringTheSecondOfThreeSearchesEndsTheStart) {
  // Formula and mass meet ethanol; the name search finds the three named
  // compounds ("o" in each name).
  const std::vector<int32_t> complete = Run("o", "C2H6O", "40-50");
  EXPECT_EQ(complete, std::vector<int32_t>{Ethanol});
  EXPECT_EQ(compound->made, (std::vector<int16_t>{search::SearchByNames, search::SearchByMass,
                                                  search::SearchByFormula}));
  compound->made.clear();
  // The list made was just cleared, so the second entry is the mass search of the next Start. The
  // Stop is pressed just before that search runs.
  compound->stopDuring = 2;
  Run("o", "C2H6O", "40-50");
  EXPECT_EQ(compound->made, (std::vector<int16_t>{search::SearchByNames, search::SearchByMass}))
      << "the formula is not searched after the Stop";
  if (!lists.empty()) {
    EXPECT_EQ(lists.back().title, search::IncompleteTitle);
    // Whatever is shown after the Stop can be no more than the name search had found, so the
    // sample's compounds must not appear.
    for (int32_t n : lists.back().records)
      EXPECT_TRUE(n == Ethanol || n == Formaldehyde || n == Brine) << n;
  } else {
    EXPECT_EQ(messages, std::vector<QString>{search::NothingFoundIncomplete});
  }
  // A later Start is complete again.
  compound->stopDuring = 0;
  // The list made is not cleared here and need not be: 0 can no longer match its size.
  EXPECT_EQ(Run("o", "C2H6O", "40-50"), std::vector<int32_t>{Ethanol});
  EXPECT_EQ(lists.back().title, QString());
}

TEST_F(EngineSearchTest, RegistryWindowOnRealNumbers) {
  auto* w = new search::S_Reg;
  w->Show();
  // Kind 13 takes the CAS number, 12 the REGNO and 11 the running number of the compound, as the
  // calls below show. The messages are cleared as well, so the checks after a call see only that
  // call.
  auto start = [&](int16_t kind, const char* query) {
    lists.clear();
    messages.clear();
    EXPECT_TRUE(w->SelectKind(kind)) << kind;
    w->TextReg->setText(QString::fromUtf8(query));
    w->CommandStart_Click();
    return lists.empty() ? std::vector<int32_t>{} : lists.back().records;
  };
  EXPECT_EQ(start(13, "64-17-5"), std::vector<int32_t>{Ethanol});
  EXPECT_EQ(start(13, "50-00-0"), std::vector<int32_t>{Formaldehyde});
  EXPECT_EQ(start(12, "17"), std::vector<int32_t>{Ethanol});
  // The star finds each compound that has a registry number; brine has none and is missing.
  EXPECT_EQ(start(12, "*"), (std::vector<int32_t>{Ethanol, Formaldehyde}));
  // A query that is no positive number: the engine's report instead of
  // "nothing found", and in the information window.
  EXPECT_TRUE(start(12, "ABC").empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0], search::MsgNothingFound);
  EXPECT_EQ(core::InfoTitles[static_cast<size_t>(core::NewestInfoEntry)], search::SearchReportTitle);
  EXPECT_EQ(core::InfoTexts[static_cast<size_t>(core::NewestInfoEntry)], messages[0]);
  // A running number needs no engine.
  EXPECT_EQ(start(11, "202"), std::vector<int32_t>{Formaldehyde});
  // The database ends at 203, so 204 is refused with a message of its own rather than "nothing
  // found".
  EXPECT_EQ(start(11, "204"), std::vector<int32_t>{});
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("Invalid value 204")});
}

TEST_F(EngineSearchTest, RegistrationDateAndClientAtMasterLevel) {
  auto* w = new search::S_Reg;
  w->Show();
  // A database without passwords opens at Master level, which the date
  // and client kinds need.
  ASSERT_EQ(core::Slots[core::SlotMain].SlotLevel, core::LevelMaster);
  // Returns the number of hits instead of the records, since these queries meet either the whole
  // database or nothing.
  auto start = [&](int16_t kind, const char* query) {
    lists.clear();
    messages.clear();
    EXPECT_TRUE(w->SelectKind(kind)) << kind;
    w->TextReg->setText(QString::fromUtf8(query));
    w->CommandStart_Click();
    return lists.empty() ? 0 : lists.back().hitCount;
  };
  // The date of the import is later than any day near 2000, so one direction of the comparison
  // must give all 203 compounds and the other none.
  EXPECT_EQ(start(14, ">2000/01/01"), SampleSize + 3) << "all were registered today";
  EXPECT_EQ(start(14, "<2000/01/01"), 0);
  EXPECT_EQ(messages, std::vector<QString>{search::MsgNothingFound});
  EXPECT_EQ(start(16, "1"), SampleSize + 3) << "registered by the default Master login";
  EXPECT_EQ(start(16, "2"), 0);
}
