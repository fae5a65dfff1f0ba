// The pick lists of reference fields: index forms with their usage counts,
// the most used ones when there are more than asked for, deleted references
// left out, bad arguments refused.
#include "engine/engine.h"

#include "test_records_fixture.h"

namespace {

class RefListTest : public RecordsFixture {
 protected:
  int32_t Add(const std::string& text) {
    int32_t id = 0, flags = 0;
    std::string answer;
    int32_t rc = REGISTERREFERENCEMANUAL(id, text, answer, flags, 0, mainClient);
    for (int i = 0; i < 4 && rc == -2; ++i)
      rc = REGISTERREFERENCEMANUAL(id, text, answer, flags |= 1, 0, mainClient);
    EXPECT_EQ(rc, -1) << answer;
    return id;
  }
  std::vector<std::string> List(int32_t field, int32_t max = 500) {
    std::vector<std::string> out{"left over"};
    const int32_t n = REFLISTBOX(out, field, max, mainClient);
    EXPECT_EQ(n, static_cast<int32_t>(out.size())) << Message(mainClient);
    return out;
  }
};

using Entries = std::vector<std::string>;

TEST_F(RefListTest, EveryFieldGivesItsIndexFormsWithCounts) {
  EXPECT_EQ(List(0), Entries{});
  Add("AU Smith, J. A.; Jones, B.\r\nED Miller, K.\r\nSO J. Am. Chem. Soc.\r\nVO 101\r\nPA 34-38\r\n"
      "PY 1979\r\nKW Synthesis; NMR");
  Add("AU smith, j a\r\nSO j am chem soc\r\nVO 101\r\nPA 40\r\nPY 1980\r\nKW nmr");
  Add("AU M\xFCller, H.\r\nSO Angew. Chem.\r\nVO 12a\r\nPA 40\r\nPY 1981\r\nKW synthesis [new]");
  const struct {
    int32_t field;
    Entries expected;
  } cases[] = {
      {0, {"jones b [1]", "m\xFCller h [1]", "smith j a [2]"}},
      {1, {"angew chem [1]", "j am chem soc [2]"}},
      {2, {"101 [2]", "12a [1]"}},
      {3, {"34-38 [1]", "40 [2]"}},
      {4, {"nmr [2]", "synthesis [1]", "synthesis (new) [1]"}},
      {5, {"miller k [1]"}},
  };
  for (const auto& k : cases) EXPECT_EQ(List(k.field), k.expected) << "field " << k.field;
  // The annotation is the only "[" of an entry.
  for (int32_t f = 0; f <= 5; ++f)
    for (const std::string& e : List(f)) EXPECT_EQ(e.find('['), e.rfind('[')) << e;
}

TEST_F(RefListTest, MostUsedUpToTheLimitSortedAndDeletedLeftOut) {
  Add("AU Zeta, A.\r\nPY 2001");
  Add("AU Zeta, A.; Beta, B.\r\nPY 2002");
  Add("AU Zeta, A.; Beta, B.; Alpha, C.\r\nPY 2003");
  Add("AU Gamma, D.\r\nPY 2004");
  // Alpha and Gamma tie with one use each: the index form decides.
  EXPECT_EQ(List(0, 3), (Entries{"alpha c [1]", "beta b [2]", "zeta a [3]"}));
  EXPECT_EQ(List(0, 1), Entries{"zeta a [3]"});
  EXPECT_EQ(List(0, 0), Entries{});
  ASSERT_EQ(DELETEREFERENCE(3, mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(List(0), (Entries{"beta b [1]", "gamma d [1]", "zeta a [2]"}));
  // A changed reference counts with its new authors only.
  int32_t id = 2, flags = 0;
  std::string answer;
  ASSERT_EQ(REGISTERREFERENCEMANUAL(id, "AU Gamma, D.\r\nPY 2002", answer, flags, 0, mainClient), -1)
      << answer;
  EXPECT_EQ(List(0), (Entries{"gamma d [2]", "zeta a [1]"}));
}

TEST_F(RefListTest, BadArgumentsAndNoDatabaseAreRefused) {
  std::vector<std::string> out{"x"};
  EXPECT_EQ(REFLISTBOX(out, 6, 500, mainClient), ErrBadArgument);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(REFLISTBOX(out, -1, 500, mainClient), ErrBadArgument);
  EXPECT_EQ(REFLISTBOX(out, 0, -1, mainClient), ErrBadArgument);
  EXPECT_LT(REFLISTBOX(out, 0, 500, 12345), 0);
}

}  // namespace
