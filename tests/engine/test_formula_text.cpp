// Plain formulas read from outside (an SD file's formula field): what is
// accepted must come back unchanged through the stored Hill form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/datafile/element_file.h"
#include "engine/chem/formula_text.h"

namespace {

using zt1::chem::ElementCount;

// The table is loaded on the first call and then shared by both tests. A failed load is recorded
// with ADD_FAILURE, because ASSERT cannot return from a lambda that gives back a value, and the
// table is handed out all the same.
const zt1::datafile::ElementTable& Elements() {
  static const std::unique_ptr<zt1::datafile::ElementTable> table = [] {
    auto t = std::make_unique<zt1::datafile::ElementTable>();
    std::string reason;
    if (!zt1::datafile::Load(zt1::datafile::Location(), *t, reason)) ADD_FAILURE() << reason;
    return t;
  }();
  return *table;
}

TEST(FormulaText, AcceptedFormulasReadBackFromTheirHillForm) {
  struct Case {
    const char* text;
    const char* hill;
  } cases[] = {
      {"CH3COOH", "C2H4O2"},
      {"C2H3O2-", "C2H3O2-"},
      {"Ca+2", "Ca+2"},
      {"CD4", "CH4"},                      // D is hydrogen
      {"Co", "Co"},                        // the longest known symbol
      {" H2O ", "H2O"},
      {"C1000000", "C1000000"},            // the largest count
      {"C500000C500000", "C1000000"},      // merged, still within it
  };
  // The way is text, counts, Hill form, counts again: CH3COOH adds up to C 1+1, H 3+1 and O 2,
  // written as C2H4O2. The second counts are compared with the first, not with the text, whose
  // order and repeats the Hill form does not keep.
  for (const Case& c : cases) {
    std::vector<ElementCount> counts, again;
    int32_t charge = 0, chargeAgain = 0;
    std::string reason;
    ASSERT_TRUE(zt1::chem::ParseFormula(c.text, Elements(), counts, charge, reason))
        << c.text << ": " << reason;
    const std::string hill = zt1::chem::HillFormula(counts, charge, Elements());
    EXPECT_EQ(hill, c.hill) << c.text;
    ASSERT_TRUE(zt1::chem::ParseFormula(hill, Elements(), again, chargeAgain, reason))
        << hill << ": " << reason;
    EXPECT_EQ(again, counts) << hill;
    EXPECT_EQ(chargeAgain, charge) << hill;
  }
}

TEST(FormulaText, RefusedFormulasSayWhyAndLeaveNothing) {
  struct Case {
    const char* text;
    const char* reason;   // a part of the reason
  } cases[] = {
      {"C0", "count of 0 after 'C'"},
      {"H2O0", "count of 0 after 'O'"},
      {"C00H4", "count of 0 after 'C'"},
      {"C999999C999999", "count of C adds up to more than 1000000"},
      {"H600000D600000", "count of H adds up to more than 1000000"},
      {"C1000001", "above 1000000"},
      {"", "empty"},
      {"Jj2", "unknown element 'Jj'"},
      {"c6h6", "not a formula"},
      {"C6H6*", "not a formula"},
  };
  // The counts start with one entry, so finding them empty proves that a refusal clears them. The
  // limit holds for the merged sum too: H600000D600000 has two counts within it, but D counts as H
  // and the sum is 1200000.
  for (const Case& c : cases) {
    std::vector<ElementCount> counts{{6, 1}};
    int32_t charge = 0;
    std::string reason;
    EXPECT_FALSE(zt1::chem::ParseFormula(c.text, Elements(), counts, charge, reason)) << c.text;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
    EXPECT_TRUE(counts.empty()) << c.text;
  }
}

}  // namespace
