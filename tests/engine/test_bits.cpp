// The hit bitmap helpers the windows and the engine share: combining two
// lists, inverting one, single bits.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"

namespace {

HitBitmap Of(std::vector<uint16_t> words) { return words; }

TEST(Bits, CombineByEveryOperationAndSize) {
  struct Case {
    const char* what;
    HitBitmap target, source;
    int16_t op;
    HitBitmap result;
  };
  const std::vector<Case> cases{
      {"copy", Of({0x00F0, 0x0001}), Of({0x0F0F, 0x8000}), 0, Of({0x0F0F, 0x8000})},
      {"intersect", Of({0x00FF, 0xFFFF}), Of({0x0F0F, 0x8001}), 1, Of({0x000F, 0x8001})},
      {"add all", Of({0x00F0, 0x0001}), Of({0x0F0F, 0x8000}), 2, Of({0x0FFF, 0x8001})},
      {"subtract", Of({0x00FF, 0xFFFF}), Of({0x0F0F, 0x8001}), 3, Of({0x00F0, 0x7FFE})},
      // Any other operation changes nothing, also not the size.
      {"op 4", Of({0x00F0}), Of({0x0F0F, 0x8000}), 4, Of({0x00F0})},
      {"op -1", Of({0x00F0}), Of({0x0F0F, 0x8000}), -1, Of({0x00F0})},
      {"op 50", Of({0x00F0}), Of({0x0F0F}), 50, Of({0x00F0})},
      // A shorter target grows to the source's size first.
      {"copy into shorter", Of({0x0001}), Of({0x0002, 0x0000, 0x0004}), 0, Of({0x0002, 0, 0x0004})},
      {"intersect into shorter", Of({0x0003}), Of({0x0002, 0x0008}), 1, Of({0x0002, 0})},
      {"add all into shorter", Of({0x0001}), Of({0x0002, 0x0000, 0x0004}), 2, Of({0x0003, 0, 0x0004})},
      {"subtract into shorter", Of({0x0003}), Of({0x0002, 0x0008}), 3, Of({0x0001, 0})},
      {"add all into empty", Of({}), Of({0x0006}), 2, Of({0x0006})},
      // Words beyond a shorter source count as empty and the size is kept.
      {"copy from shorter", Of({0x0001, 0xFFFF}), Of({0x0002}), 0, Of({0x0002, 0})},
      {"intersect with shorter", Of({0x0003, 0xFFFF}), Of({0x0002}), 1, Of({0x0002, 0})},
      {"add all from shorter", Of({0x0001, 0xFFFF}), Of({0x0002}), 2, Of({0x0003, 0xFFFF})},
      {"subtract shorter", Of({0x0003, 0xFFFF}), Of({0x0002}), 3, Of({0x0001, 0xFFFF})},
      {"subtract empty", Of({0x0003}), Of({}), 3, Of({0x0003})},
  };
  for (const Case& c : cases) {
    HitBitmap t = c.target;
    combineBits(t, c.source, c.op);
    EXPECT_EQ(t, c.result) << c.what;
  }
  // A list combined with itself.
  HitBitmap self = Of({0x0F0F, 0x0001});
  combineBits(self, self, 3);
  EXPECT_EQ(self, Of({0, 0}));
}

TEST(Bits, InvertTurnsOverRecordsOneToCount) {
  struct Case {
    HitBitmap bits;
    int32_t count;
    HitBitmap result;
  };
  const std::vector<Case> cases{
      // Compounds 1 and 3 of 5 give 2, 4 and 5.
      {Of({0x000A}), 5, Of({0x0034})},
      // Bit 0 and the bits above the count keep theirs.
      {Of({0x0001}), 3, Of({0x000F})},
      {Of({0xFFC0}), 5, Of({0xFFFE})},
      {Of({0x0000, 0xFFFF}), 15, Of({0xFFFE, 0xFFFF})},
      {Of({0x0000, 0xFFFF}), 16, Of({0xFFFE, 0xFFFE})},
      {Of({0x0000, 0x0000, 0x0000}), 31, Of({0xFFFE, 0xFFFF, 0x0000})},
      {Of({0x0000, 0x0000, 0x0000}), 32, Of({0xFFFE, 0xFFFF, 0x0001})},
      // Nothing to invert.
      {Of({0x0006}), 0, Of({0x0006})},
      {Of({0x0006}), -4, Of({0x0006})},
      // A count beyond the vector grows it.
      {Of({0x0002}), 17, Of({0xFFFC, 0x0003})},
      {Of({}), 2, Of({0x0006})},
  };
  for (const Case& c : cases) {
    HitBitmap b = c.bits;
    invertBits(b, c.count);
    EXPECT_EQ(b, c.result) << c.count;
    invertBits(b, c.count);
    if (c.count > 0 && static_cast<size_t>(c.count) / 16 < c.bits.size()) {
      EXPECT_EQ(b, c.bits) << "twice " << c.count;
    }
  }
}

TEST(Bits, SingleBitsAndCounting) {
  HitBitmap b(2, 0);
  setBit(b, 17);
  setBit(b, 0);
  EXPECT_TRUE(bitIsSet(b, 17));
  EXPECT_TRUE(bitIsSet(b, 0));
  EXPECT_FALSE(bitIsSet(b, 16));
  EXPECT_FALSE(bitIsSet(b, 1000));   // beyond the vector
  // Setting grows the vector; clearing beyond it changes nothing.
  setBit(b, 100);
  EXPECT_EQ(b.size(), 7u);
  setBit(b, 5000, false);
  EXPECT_EQ(b.size(), 7u);
  setBit(b, 17, false);
  EXPECT_FALSE(bitIsSet(b, 17));
  EXPECT_EQ(COUNTBITS(b), 2);
  EXPECT_EQ(COUNTBITS(HitBitmap(100000, 0xFFFF)), 1600000);
}

}  // namespace
