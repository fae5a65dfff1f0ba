// The engine's conversion between its UTF-8 store and Latin-1 boundary texts.
#include <gtest/gtest.h>

#include "engine/text/latin1.h"

using zt1::text::FromBoundary;
using zt1::text::ToBoundary;

TEST(Latin1Boundary, ConvertsBothWays) {
  struct Case {
    std::string utf8, boundary;
  } cases[] = {
      {"Benzene", "Benzene"},
      {"\xC3\xA4thanol", "\xE4thanol"},                  // Latin-1 letter as one byte
      {"\xCE\xB1-Pinene", "&#945;-Pinene"},             // Greek alpha as a reference
      {"A&#B", "A&#38;#B"},                               // a literal "&#" is escaped
      {"A&B", "A&B"},
      {"\xF0\x9F\x98\x80", "&#128512;"},                  // outside the BMP
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToBoundary(c.utf8), c.boundary) << c.utf8;
    EXPECT_EQ(FromBoundary(c.boundary), c.utf8) << c.boundary;
  }
}

TEST(Latin1Boundary, MarkupBytesPassUnchanged) {
  const std::string markup("\x01\x84" "Bold" "\x01\x88" "suba" "\x7F", 13);
  EXPECT_EQ(ToBoundary(FromBoundary(markup)), markup);
}

TEST(Latin1Boundary, MalformedInputIsTakenAsBytes) {
  EXPECT_EQ(ToBoundary("\xFF" "x"), "\xFF" "x");                 // not UTF-8
  EXPECT_EQ(FromBoundary("&#;"), "&#;");
  EXPECT_EQ(FromBoundary("&#99999999999;"), "&#99999999999;");   // no such character
  EXPECT_EQ(FromBoundary("&#55296;"), "&#55296;");               // a surrogate
  EXPECT_EQ(FromBoundary(std::string("ab\0cd", 5)), "ab");       // NUL ends a text
}
