// The compound window's criteria: how a typed formula, mass and name parts
// become what the engine receives, and which inputs are refused.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "search/s_comp.h"
#include "search_fixture.h"

using search::FormulaCheck;
using search::MassCheck;
using search::NameCheck;

namespace {

// The element tables come from the engine's data file.
class CriteriaTest : public ::testing::Test {
 protected:
  // The formula reader looks symbols up in shared element tables, which are empty until they are
  // filled through a connected client. Once per suite is enough, as the tests only read them.
  static void SetUpTestSuite() {
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(EngineInterfaceVersion, version, 0, client), EngineOk);
    searchtest::FillElementTables();
  }
  static void TearDownTestSuite() {
    FREECLIENT(client);
    // The filled tables are shared state of the process; the reset keeps them from reaching suites
    // that run later.
    core::ResetSharedState();
  }
  static inline int32_t client = 0;
};

// The comparison operator is needed because the tests compare whole maps of bounds with EXPECT_EQ.
struct Bounds {
  int16_t min, max;
  bool operator==(const Bounds&) const = default;
};

// The element conditions that are set, by atomic number.
std::map<int, Bounds> SetBounds(const FormulaCheck& f) {
  std::map<int, Bounds> out;
  // Index 0 carries flags instead of an element, so the loop starts at 1. Two zeros mean that the
  // element is free. An element that must be absent therefore needs another form: "N0" is passed
  // as minimum -1 and maximum 0.
  for (size_t z = 1; z < f.min.size(); ++z)
    if (f.min[z] != 0 || f.max[z] != 0) out[static_cast<int>(z)] = {f.min[z], f.max[z]};
  return out;
}

constexpr int H = 1, C = 6, N = 7, O = 8, Cl = 17, Br = 35;

struct FormulaCase {
  const char* typed;
  bool exact;
  const char* rewritten;          // as the box shows it afterwards
  std::map<int, Bounds> bounds;   // what the engine receives
  // In an exact search this is 2 for each different element written, including one that is
  // excluded: "C2 N0" gives 4. An entry that sets no bound does not count, so "C>=0" gives 0.
  int16_t flags = 0;              // FormulaMax(0)
  // False for the crossed bounds of "C<=3 C>=5". They are shown as "C 5-3", and a typed range with
  // the larger number first is turned round, as the row "O5-2" shows, so a second reading would
  // give 3 to 5.
  bool stable = true;             // reading the rewritten text gives the same
};

// The rewritten text puts carbon first and hydrogen second, whatever the typed order: "H2 C"
// becomes "C >=1 H 2 ". An open upper end is passed as 256. A limit from above still asks for at
// least one atom, so "C<3" means 1 to 2, while "C<1" means none.
const FormulaCase FormulaCases[] = {
    {"C6H12O6", false, "C 6 H 12 O 6 ", {{C, {6, 6}}, {H, {12, 12}}, {O, {6, 6}}}},
    {"C H", false, "C >=1 H >=1 ", {{C, {1, 256}}, {H, {1, 256}}}},
    {"H2 C", false, "C >=1 H 2 ", {{C, {1, 256}}, {H, {2, 2}}}},
    {"C 6 H >=6", false, "C 6 H >=6 ", {{C, {6, 6}}, {H, {6, 256}}}},
    {"  C6 H>=10 O  ", false, "C 6 H >=10 O >=1 ", {{C, {6, 6}}, {H, {10, 256}}, {O, {1, 256}}}},
    {"N0 C<3", false, "C 1-2 N 0 ", {{C, {1, 2}}, {N, {-1, 0}}}},
    {"C<1", false, "C 0 ", {{C, {-1, 0}}}},
    {"O5-2", false, "O 2-5 ", {{O, {2, 5}}}},
    {"H1-3", false, "H 1-3 ", {{H, {1, 3}}}},
    {"O0-2", false, "O 0-2 ", {{O, {0, 2}}}},
    {"C<=4", false, "C 1-4 ", {{C, {1, 4}}}},
    {"C>4", false, "C >=5 ", {{C, {5, 256}}}},
    {"C-4", false, "C 1-4 ", {{C, {1, 4}}}},
    {"C4-", false, "C >=4 ", {{C, {4, 256}}}},
    {"C255", false, "C 255 ", {{C, {255, 255}}}},
    // Letters in a row form one symbol, in any case; separators are ignored.
    {"cl2 bR", false, "Cl 2 Br >=1 ", {{Cl, {2, 2}}, {Br, {1, 256}}}},
    {"C2,H6;O", false, "C 2 H 6 O >=1 ", {{C, {2, 2}}, {H, {6, 6}}, {O, {1, 256}}}},
    // Counts that set no bound leave the element unconstrained.
    {"C>=0", false, "", {}},
    {"C<=0", false, "", {}},
    {"C0- H2", false, "H 2 ", {{H, {2, 2}}}},
    // A later entry overwrites only the bounds it sets.
    {"C2 C3", false, "C 3 ", {{C, {3, 3}}}},
    {"C<=3 C>=5", false, "C 5-3 ", {{C, {5, 3}}}, 0, false},
    // "exact": twice the number of elements written.
    {"C2H6O1", true, "C 2 H 6 O 1 ", {{C, {2, 2}}, {H, {6, 6}}, {O, {1, 1}}}, 6},
    {"C2H6O", true, "C 2 H 6 O >=1 ", {{C, {2, 2}}, {H, {6, 6}}, {O, {1, 256}}}, 6},
    {"C2 N0", true, "C 2 N 0 ", {{C, {2, 2}}, {N, {-1, 0}}}, 4},
    {"C>=0", true, "", {}, 0},
};

}  // namespace

TEST_F(CriteriaTest, FormulaIsRewrittenAndBoundForTheEngine) {
  for (const FormulaCase& c : FormulaCases) {
    SCOPED_TRACE(c.typed);
    const FormulaCheck f = search::ReadFormula(QString::fromUtf8(c.typed), c.exact);
    ASSERT_EQ(f.message, QString());
    EXPECT_EQ(f.rewritten, QString::fromUtf8(c.rewritten));
    EXPECT_EQ(SetBounds(f), c.bounds);
    // Element 0 of the minimum tells the engine whether a formula is given at all; this holds even
    // for "C>=0", which leaves every element free.
    EXPECT_EQ(f.min[0], -1) << "a formula was given";
    EXPECT_EQ(f.max[0], c.flags);
    if (!c.stable) continue;
    // The box keeps the rewritten text: the next Start must read the same.
    const FormulaCheck again = search::ReadFormula(f.rewritten, c.exact);
    EXPECT_EQ(again.message, QString());
    EXPECT_EQ(again.rewritten, f.rewritten);
    EXPECT_EQ(SetBounds(again), c.bounds);
  }
}

TEST_F(CriteriaTest, FormulaIsRefusedWithItsMessage) {
  QString twentyOne, twentyOneByCounts, twenty;
  for (int i = 0; i < 21; ++i) twentyOne += QStringLiteral("C ");
  // Alternating "C1" and "H1" without blanks gives 21 entries of only two elements. Together with
  // the 21 times repeated "C" it shows that the limit counts entries as typed, not different
  // elements.
  for (int i = 0; i < 21; ++i) twentyOneByCounts += i % 2 ? QStringLiteral("H1") : QStringLiteral("C1");
  for (int i = 0; i < 20; ++i) twenty += QStringLiteral("C ");
  const struct {
    QString typed;
    QString message;
  } cases[] = {
      {QStringLiteral("6C"), search::MsgFormulaStartsWithNumber},
      {QStringLiteral(">=2C"), search::MsgFormulaStartsWithNumber},
      {QStringLiteral(",6C"), search::MsgFormulaStartsWithNumber},
      {QStringLiteral("CH4"), QStringLiteral("element 'CH' not found")},
      {QStringLiteral("C6 Xy2"), QStringLiteral("element 'Xy' not found")},
      {QStringLiteral("C(2)"), QStringLiteral("element 'C(' not found")},
      // Pseudo elements of the element table are no chemical elements.
      {QStringLiteral("D2O"), QStringLiteral("element 'D' not found")},
      {QStringLiteral("C2 A"), QStringLiteral("element 'A' not found")},
      {QStringLiteral("C300"), search::MsgFormulaNumbersTooBig},
      {QStringLiteral("C1-300"), search::MsgFormulaNumbersTooBig},
      {QStringLiteral("C>256"), search::MsgFormulaNumbersTooBig},
      {QStringLiteral("C<=999"), search::MsgFormulaNumbersTooBig},
      {twentyOne, search::MsgTooManyFormulaEntries},
      {twentyOneByCounts, search::MsgTooManyFormulaEntries},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    EXPECT_EQ(search::ReadFormula(c.typed, false).message, c.message);
  }
  // Twenty entries are the most a formula holds.
  const FormulaCheck f = search::ReadFormula(twenty, false);
  EXPECT_EQ(f.message, QString());
  EXPECT_EQ(f.rewritten, QStringLiteral("C >=1 "));
}

// A single value is widened by half a unit of its last typed place: "180" becomes 179.5 to 180.5,
// and "180.16" becomes 180.155 to 180.165. A typed range is taken as it is, with its ends swapped
// if needed, and an open end is filled with 0 or 10000. A comma counts as a decimal point.
TEST_F(CriteriaTest, MassRangesInThousandths) {
  const struct {
    const char* typed;
    const char* text;   // as the box shows it afterwards
    int32_t low, high;
  } cases[] = {
      {"180", "179.5 - 180.5", 179500, 180500},
      {"180.16", "180.155 - 180.165", 180155, 180165},
      {"1,5", "1.45 - 1.55", 1450, 1550},
      {"100-200", "100.0 - 200.0", 100000, 200000},
      {"100..200", "100.0 - 200.0", 100000, 200000},
      {"200-100", "100.0 - 200.0", 100000, 200000},
      {" 100 - 200 ", "100.0 - 200.0", 100000, 200000},
      {"<200", "0.0 - 200.0", 0, 200000},
      {"<=200", "0.0 - 200.0", 0, 200000},
      {">200", "200.0 - 10000.0", 200000, 10000000},
      {">= 200", "200.0 - 10000.0", 200000, 10000000},
      {"46,07-46,08", "46.07 - 46.08", 46070, 46080},
      {"0.3", "0.25 - 0.35", 250, 350},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const MassCheck m = search::ReadMass(QString::fromUtf8(c.typed));
    ASSERT_EQ(m.message, QString());
    EXPECT_TRUE(m.present);
    EXPECT_EQ(m.text, QString::fromUtf8(c.text));
    EXPECT_EQ(m.massLow, c.low);
    EXPECT_EQ(m.massHigh, c.high);
    // The box keeps the formatted range; reading it again searches the same.
    const MassCheck again = search::ReadMass(m.text);
    EXPECT_EQ(again.massLow, c.low);
    EXPECT_EQ(again.massHigh, c.high);
  }
}

TEST_F(CriteriaTest, MassIsRefusedOrAbsent) {
  // These are refused for a zero mass, for a text without a number, or for a bound above 10000.
  for (const char* typed : {"0", "10001", "abc", "100-20000", "<20000", "20000-"}) {
    SCOPED_TRACE(typed);
    const MassCheck m = search::ReadMass(QString::fromUtf8(typed));
    EXPECT_EQ(m.message, search::MsgWrongMass);
  }
  // Blank input is no error: it reports that no mass is given, with both bounds 0, so the caller
  // can leave out the mass search.
  for (const char* typed : {"", "   "}) {
    const MassCheck m = search::ReadMass(QString::fromUtf8(typed));
    EXPECT_FALSE(m.present);
    EXPECT_EQ(m.message, QString());
    EXPECT_EQ(m.massLow, 0);
    EXPECT_EQ(m.massHigh, 0);
  }
}

TEST_F(CriteriaTest, NamePartsBecomeOneQuery) {
  const QString sep = core::MarkupSeparator;
  QString many;
  // One part more than the limit of 20. The excess part is dropped with a warning, while the
  // message stays empty, so the search can still go on.
  for (int i = 1; i <= 21; ++i) many += QStringLiteral("p%1\n").arg(i);
  QString twentyAndBlanks;
  for (int i = 1; i <= 20; ++i) twentyAndBlanks += QStringLiteral("p%1\n").arg(i);
  // Blank lines are not parts. These twenty names with blanks behind them reach the limit without
  // passing it and bring no warning.
  twentyAndBlanks += QStringLiteral("   \n\n");
  QString first20;
  // Builds "p1?p2" and so on up to "p20", with a question mark before each part but the first.
  for (int i = 1; i <= 20; ++i) first20 += (i > 1 ? QStringLiteral("?") : QString()) + QStringLiteral("p%1").arg(i);

  const struct {
    QString text;
    bool exact;
    QString query;
    int16_t parts;
    QString warning;
  } cases[] = {
      {QStringLiteral("benz\nacid"), false, QStringLiteral("benz?acid"), 2, {}},
      {QStringLiteral("  benz  \n\n\t\n  acid \n   "), false, QStringLiteral("benz?acid"), 2, {}},
      {QStringLiteral("benz\r\nacid\r\n"), false, QStringLiteral("benz?acid"), 2, {}},
      {QString::fromUtf8("Straße"), false, QStringLiteral("Strabe"), 1, {}},
      {QStringLiteral(" ethanol "), true, sep + QStringLiteral("ethanol") + sep, 1, {}},
      {QStringLiteral("ethanol\n  \n"), true, sep + QStringLiteral("ethanol") + sep, 1, {}},
      {QStringLiteral(""), false, QString(), 0, {}},
      {QStringLiteral(" \n \n"), true, QString(), 0, {}},
      {many, false, first20, 20, search::MsgTooManyNameParts},
      {twentyAndBlanks, false, first20, 20, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // An exact name is enclosed in separators on both sides. With blank text the query stays empty
    // even then, so no pair of bare separators is sent.
    const NameCheck n = search::ReadNameParts(c.text, c.exact);
    EXPECT_EQ(n.message, QString());
    EXPECT_EQ(n.query, c.query);
    EXPECT_EQ(n.parts, c.parts);
    EXPECT_EQ(n.warning, c.warning);
  }
  // Checked outside the table because the loop expects an empty message. Two parts cannot be one
  // whole name, so this is a refusal and not a warning.
  const NameCheck refused = search::ReadNameParts(QStringLiteral("benz\nacid"), true);
  EXPECT_EQ(refused.message, search::MsgExactWithManyParts);
}
