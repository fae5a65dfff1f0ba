// Registry numbers, user definitions and the access levels of the writing calls.
#include <climits>

#include "test_records_fixture.h"

namespace {

class Admin : public RecordsFixture {
 protected:
  std::vector<int32_t> Registry() {
    std::vector<int32_t> out;
    for (int32_t n = 1; n <= 5; ++n) out.push_back(Compound(n).registry);
    return out;
  }
  int32_t HighestCompound() {
    int32_t c = -1, r = -1;
    EXPECT_EQ(GETMAXREGNUMS(c, r, mainClient), EngineOk) << Message(mainClient);
    EXPECT_EQ(r, 0);
    return c;
  }
};

TEST_F(Admin, RegistryNumbersGoToLiveRecordsWithoutOneInOrder) {
  ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf)), 7) << Message(mainClient);
  ASSERT_EQ(Registry(), (std::vector<int32_t>{0, 4711, 0, 0, 0}));
  EXPECT_EQ(HighestCompound(), 4711);
  ASSERT_EQ(DELETECOMPOUND(3, mainClient), EngineOk);

  EXPECT_EQ(CREATECOMPREG(501, mainClient), 3);
  EXPECT_EQ(Registry(), (std::vector<int32_t>{501, 4711, 0, 502, 503})) << "a tombstone gets none";
  EXPECT_EQ(CREATECOMPREG(900, mainClient), 0) << "every live compound has one";
  EXPECT_EQ(REMOVECOMPREG(mainClient), 4);
  EXPECT_EQ(Registry(), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(HighestCompound(), 0);
  EXPECT_EQ(CREATEREFSREG(1, mainClient), 0) << "no references";
  EXPECT_EQ(REMOVEREFSREG(mainClient), 0);
}

TEST_F(Admin, RegistryRangesAtTheBoundsAndCollisions) {
  ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf)), 7) << Message(mainClient);
  struct Case {
    int32_t start, result;
    std::vector<int32_t> numbers;
  };
  const std::vector<Case> cases = {
      {0, 4, {1, 4711, 2, 3, 4}},
      {-1, ErrBadArgument, {0, 4711, 0, 0, 0}},
      {INT_MAX - 3, 4, {INT_MAX - 3, 4711, INT_MAX - 2, INT_MAX - 1, INT_MAX}},
      {INT_MAX - 2, ErrBadArgument, {0, 4711, 0, 0, 0}},
      {4708, ErrExists, {0, 4711, 0, 0, 0}},
      {4712, 4, {4712, 4711, 4713, 4714, 4715}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CREATECOMPREG(c.start, mainClient), c.result) << c.start;
    if (c.result < 0) EXPECT_FALSE(Message(mainClient).empty()) << c.start;
    EXPECT_EQ(Registry(), c.numbers) << c.start;
    // Back to the imported state: only the acetate's number.
    REMOVECOMPREG(mainClient);
    RawDb(db, true).exec("UPDATE compound SET registry_no = 4711 WHERE id = 2");
  }
}

}  // namespace
