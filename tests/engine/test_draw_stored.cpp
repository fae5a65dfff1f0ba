// SETDRAWING of stored structures (kind 2) from an imported database.
#include <gtest/gtest.h>

#include "engine/draw/drawing.h"
#include "engine/session/slots.h"
#include "test_records_fixture.h"

namespace {

class DrawStoredTest : public RecordsFixture {
 protected:
  std::pair<int32_t, int32_t> counts(int32_t session) {
    int32_t atoms = -1, bonds = -1;
    EXPECT_EQ(GETSTRUCTURECOUNTS(atoms, bonds, session), EngineOk);
    return {atoms, bonds};
  }
};

TEST_F(DrawStoredTest, StoredStructuresBecomeTheCurrentDrawing) {
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
  // Acetate, with its charge, into the main session and into another one.
  const int32_t other = GETSECONDARYUSERID(mainClient);
  ASSERT_EQ(SETDRAWING(2, 2, 0, 0, 0, 0, mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(counts(mainClient), std::make_pair(4, 3));
  const auto d = zt1::session::CurrentDrawing(mainClient)->depiction(0);
  EXPECT_EQ(d.atoms[3].charge, -1);
  ASSERT_EQ(SETDRAWING(2, 1, 0, 0, 0, 0, mainClient, other), EngineOk);
  EXPECT_EQ(counts(other), std::make_pair(3, 2));
  // Water has no structure, compound 99 does not exist: refused, and the
  // target is left empty.
  for (int32_t n : {4, 99, 0}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(SETDRAWING(2, n, 0, 0, 0, 0, mainClient), ErrNotFound);
    EXPECT_EQ(counts(mainClient), std::make_pair(0, 0));
    EXPECT_FALSE(Message(mainClient).empty());
  }
  // The copy is independent of later edits; a closed database gives none.
  ASSERT_EQ(SETDRAWING(2, 1, 0, 0, 0, 0, mainClient), EngineOk);
  zt1::session::CurrentDrawing(mainClient)->setPosition(0, 50, 50);
  ASSERT_EQ(SETDRAWING(2, 1, 0, 0, 0, 0, mainClient), EngineOk);
  EXPECT_LT(zt1::session::CurrentDrawing(mainClient)->position(0).first, 10);
  const int32_t slot = SAVEDRAWING(0, mainClient);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(SETDRAWING(2, 1, 0, 0, 0, 0, mainClient), ErrNoDatabase);
  // The slot made from it outlives the database.
  EXPECT_EQ(CALLDRAWING(slot, 0, 0, 0, mainClient), EngineOk);
  EXPECT_EQ(counts(mainClient), std::make_pair(3, 2));
}

}  // namespace
