// SETDRAWING of stored structures (kind 2) from an imported database.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/draw/drawing.h"
#include "engine/session/registry.h"
#include "engine/store/records.h"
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

TEST_F(DrawStoredTest, Stored3DStructuresAreDrawnFromTheirDepictionAndSavedIn3D) {
  std::ifstream in("/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf", std::ios::binary);
  std::string sdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Record 7 has a stereo centre; the first two records suffice besides.
  size_t end = 0;
  for (int k = 0; k < 7; ++k) end = sdf.find("$$$$\n", end) + 5;
  ASSERT_GT(Import(SdFile("bzr.sdf", sdf.substr(0, end))), 0) << Message(mainClient);
  for (int32_t n : {1, 7}) {
    SCOPED_TRACE(n);
    std::string molblock, extras, reason, depiction;
    ASSERT_TRUE(zt1::store::ReadStructure(*zt1::session::FindSession(mainClient)->database, n, molblock, extras, reason, &depiction)) << reason;
    ASSERT_FALSE(depiction.empty()) << "the import stores a depiction of 3D structures";
    EXPECT_NE(depiction.find("2D"), std::string::npos);
    ASSERT_EQ(SETDRAWING(2, n, 0, 0, 0, 0x10 | 0x1000, mainClient), EngineOk) << Message(mainClient);
    auto d = zt1::session::CurrentDrawing(mainClient);
    ASSERT_TRUE(d->hasDepiction());
    // Drawn from the stored depiction, written with the 3D coordinates.
    auto flat = zt1::draw::DrawingFromMolBlock(depiction, &reason);
    ASSERT_TRUE(flat) << reason;
    const auto shown = d->depiction(0x10 | 0x1000);
    for (int i = 0; i < d->atomCount(); ++i) {
      EXPECT_EQ(shown.atoms[i].x, flat->position(i).first);
      EXPECT_EQ(shown.atoms[i].y, flat->position(i).second);
    }
    const fs::path out = Path("saved.mol");
    std::string message;
    ASSERT_EQ(SAVEMOLFILE(out, message, mainClient), 1) << message;
    std::ifstream saved(out, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    auto back = zt1::draw::DrawingFromMolBlock(text, &reason);
    auto original = zt1::draw::DrawingFromMolBlock(molblock, &reason);
    ASSERT_TRUE(back && original);
    EXPECT_EQ(text.substr(text.find('\n') + 21, 2), "3D");
    for (int i = 0; i < original->atomCount(); ++i)
      EXPECT_NEAR(back->position(i).second, original->position(i).second, 1e-4);
  }
  // A drawing whose depiction does not fit is drawn from one made anew.
  const auto ethanol = zt1::draw::DrawingFromMolBlock(SmallSdf, nullptr);
  ASSERT_TRUE(ethanol);
  ASSERT_EQ(SETDRAWING(2, 1, 0, 0, 0, 0, mainClient), EngineOk);
  auto d = std::make_shared<zt1::draw::Drawing>(*zt1::session::CurrentDrawing(mainClient));
  EXPECT_FALSE(d->adoptDepiction(*ethanol));
}

}  // namespace
