// The shared text helpers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/text_helpers.h"

using namespace core;

// The last digit stands alone, the two before it form the middle and the rest goes in front:
// 7732185 gives 7732-18-5. The front has at least one digit, so 999 gives 0-99-9. Zero and
// negative numbers give an empty text.
TEST(TextHelpers, FormatCASNumber) {
  struct Case {
    int32_t n;
    const char* text;
  } cases[] = {
      {50000, "50-00-0"}, {1000, "1-00-0"}, {7732185, "7732-18-5"}, {64175, "64-17-5"},
      {0, ""}, {-5, ""}, {999, "0-99-9"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCASNumber(c.n), c.text) << c.n;
}

// A space takes the place of a plus sign, a zero before the point is dropped and fractions keep
// seven significant digits: 1/3 gives " .3333333" and -0.25 gives "-.25". Negative zero counts as
// zero.
TEST(TextHelpers, SignedNumber) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {5, " 5"},       {0, " 0"},          {-0.0, " 0"},      {-1.5, "-1.5"},   {2, " 2"},
      {0.25, " .25"},  {-0.25, "-.25"},    {1.35, " 1.35"},   {-1.2, "-1.2"},   {1234567, " 1234567"},
      {135.0 / 100, " 1.35"},  {-150.0 / 100, "-1.5"},  {1.0 / 3, " .3333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(SignedNumber(c.value), c.text) << c.value;
  // Whole numbers keep every digit (compound numbers beyond seven digits).
  struct WholeCase {
    int value;
    // The smallest int is written as a difference because 2147483648 does not fit an int before
    // the minus is applied.
    const char* text;
  } whole[] = {{0, " 0"}, {-3, "-3"}, {12345678, " 12345678"}, {-2147483647 - 1, "-2147483648"}};
  for (const auto& c : whole) EXPECT_EQ(SignedNumber(c.value), c.text) << c.value;
}

// The closing separator stays, so a file name can be appended directly. Both kinds of slash count,
// and a bare name gives an empty text.
TEST(TextHelpers, DirectoryOf) {
  EXPECT_EQ(DirectoryOf("c:\\data\\x.0zt"), "c:\\data\\");
  EXPECT_EQ(DirectoryOf("/home/u/db/x.0zt"), "/home/u/db/");
  EXPECT_EQ(DirectoryOf("x.0zt"), "");
  EXPECT_EQ(DirectoryOf(""), "");
}

TEST(TextHelpers, RemoveAll) {
  // Taking "ab" out of the middle of "aabb" leaves "ab", which goes too; a single pass would stop
  // there.
  EXPECT_EQ(RemoveAll("aabb", "ab"), "");          // removals form new occurrences
  EXPECT_EQ(RemoveAll("a-b-c", "-"), "abc");
  EXPECT_EQ(RemoveAll("abc", ""), "abc");
}

// In "a   b" the first two spaces become one, which pairs with the third and is replaced again. In
// "x  /  y" the scan resumes at the slash, so the space left before it is not seen and one stays.
TEST(TextHelpers, ReplaceAll) {
  struct Case {
    const char *text, *find, *replacement, *expected;
  } cases[] = {
      {"a   b", "  ", " ", "a b"},            // runs collapse: the scan restarts at the replacement
      {"x  /  y", " /", "/", "x /  y"},     // the scan goes on from the replacement only
      {"x/  y", "/ ", "/", "x/y"},
      {"abc", "", "z", "abc"},               // empty find: unchanged
      {"a.b.c", ".", "..", "a..b..c"},       // replacement holds find: no endless loop
      {"aaa", "a", "ba", "bababa"},
      {"abc", "b", "", "ac"},
      {"abc", "x", "y", "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.find, c.replacement), c.expected) << c.text << " / " << c.find;
}

TEST(TextHelpers, FixedFields) {
  // The length is passed in because some texts hold a zero byte, where a string copy would stop.
  // Bytes not copied stay zero.
  auto field = [](const char* bytes, size_t n) {
    std::array<char, 20> f{};
    std::memcpy(f.data(), bytes, n);
    return f;
  };
  struct Case {
    std::array<char, 20> f;
    const char* text;
  } cases[] = {
      {field("Melting point       ", 20), "Melting point"},
      {field("fifteen chars!!     ", 20), "fifteen chars!!"},
      {field("ab\0cd               ", 20), "ab"},
      {field("\0bc", 3), ""},
      {field("                    ", 20), " "},
      {field("  x                 ", 20), "  x"},
  };
  // Reading stops at the first zero byte and drops trailing spaces but keeps leading ones. A field
  // of nothing but spaces gives one space, not an empty text.
  for (const auto& c : cases) EXPECT_EQ(FixedToString(c.f), c.text);

  std::array<char, 20> f{};
  StringToFixed(f, "abcdefghijklmnopqrstuvwxy");   // 25 characters: the first 20 kept
  EXPECT_EQ(std::string(f.data(), f.size()), "abcdefghijklmnopqrst");
  // The same array is used again, so the 13 spaces after the 7 letters must overwrite what the
  // longer name left.
  StringToFixed(f, "Boiling");
  EXPECT_EQ(std::string(f.data(), f.size()), "Boiling             ");
  EXPECT_EQ(FixedToString(f), "Boiling");
  StringToFixed(f, QString(QChar(0xE9)));          // Latin-1 byte
  // Where char is signed, this byte reads as -23, so it is compared as unsigned.
  EXPECT_EQ(static_cast<unsigned char>(f[0]), 0xE9);
}

TEST(TextHelpers, SwapVariants) {
  QString a = "x", b = "y";
  SwapVariants(a, b);
  EXPECT_EQ(a, "y");
  EXPECT_EQ(b, "x");
}
