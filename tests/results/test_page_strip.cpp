// The page strip's moves and the page entry's look-ups.
#include <gtest/gtest.h>

#include "core/hit_lists.h"
#include "results/display.h"
#include "results/page_strip.h"

using namespace results;

// A target of 0 means the button does not move, which cannot clash with a page because pages count
// from 1. Ten back is held at the first page: from 12 it gives 2, from 11 it gives 1, and from 10
// it gives 1 instead of 0.
TEST(PageStripRules, TargetOfEachButton) {
  struct Case { int16_t button; int32_t current, pages, target; };
  const Case cases[] = {
      {StripFirst, 5, 30, 1},      {StripFirst, 1, 30, 0},
      {StripBack10, 10, 30, 1},    {StripBack10, 11, 30, 1},   {StripBack10, 12, 30, 2},
      {StripBack10, 1, 30, 0},
      {StripPrevious, 2, 30, 1},   {StripPrevious, 1, 30, 0},
      {StripNext, 1, 30, 2},       {StripNext, 30, 30, 0},
      {StripNext, 31, 30, 0},      // beyond the last page: no further
      {StripForward10, 25, 30, 30}, {StripForward10, 5, 30, 15}, {StripForward10, 30, 30, 0},
      {StripForward10, 40, 30, 0},
      {StripLast, 1, 30, 30},      {StripLast, 30, 30, 0},
      {StripNone, 5, 30, 0},       {9, 5, 30, 0},
      // One page: nothing moves; no pages (an empty database) is one page.
      {StripNext, 1, 1, 0}, {StripLast, 1, 1, 0}, {StripLast, 1, 0, 0}, {StripForward10, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // The trace names the failing row, since the loop reports the same source position for all of
    // them.
    SCOPED_TRACE(testing::Message() << "button " << c.button << " on " << c.current << " of " << c.pages);
    EXPECT_EQ(StripTarget(c.button, c.current, c.pages), c.target);
  }
}

// Buttons lie side by side, each as wide as the second argument. With 23 pixels, 22 is still the
// first button, 23 starts the second, and 6 * 23 = 138 is the first position past the strip. A
// width of 0 must give StripNone instead of a division by zero.
TEST(PageStripRules, ButtonUnderThePointer) {
  EXPECT_EQ(StripButtonAt(0, 23), StripFirst);
  EXPECT_EQ(StripButtonAt(22, 23), StripFirst);
  EXPECT_EQ(StripButtonAt(23, 23), StripBack10);
  EXPECT_EQ(StripButtonAt(137, 23), StripLast);
  EXPECT_EQ(StripButtonAt(138, 23), StripNone);   // beyond the sixth button
  EXPECT_EQ(StripButtonAt(-1, 23), StripNone);
  EXPECT_EQ(StripButtonAt(10, 0), StripNone);
}

namespace {

struct Recorded {
  QStringList cas, references;
};

// Both callbacks capture seen by reference, so it must outlive the returned look-ups. Each knows a
// single text and answers 0, not found, for the rest.
PageEntryLookups Lookups(Recorded& seen) {
  PageEntryLookups l;
  l.casNumber = [&seen](const QString& t) {
    seen.cas << t;
    return t == QLatin1String("50-00-0") ? 7 : 0;
  };
  l.reference = [&seen](const QString& t) {
    seen.references << t;
    return t == QLatin1String("#4") ? 4 : 0;
  };
  return l;
}

}  // namespace

// Halves round to the even number, so 2.5 gives page 2 and 3.5 gives page 4. A number past the
// last page is rejected, not pulled back to it: 11 of 10 gives 0.
TEST(PageEntry, NumbersInAListWindow) {
  struct Case { const char* text; int32_t page; };
  const Case cases[] = {
      {"2", 2}, {" 3 ", 3}, {"2.5", 2}, {"3.5", 4}, {"10", 10},
      {"0", 0}, {"", 0}, {"abc", 0}, {"11", 0}, {"-2", 0},
      {"50-00-0", 0},   // 50 is beyond the pages; no look-up in a list
      {"7x", 7},        // the leading number counts
  };
  Recorded seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ResolvePageEntry(QLatin1String(c.text), core::WinCompoundList, 10, Lookups(seen)), c.page);
  }
  EXPECT_TRUE(seen.cas.isEmpty());
  EXPECT_TRUE(seen.references.isEmpty());
}

TEST(PageEntry, CasNumbersInASingleCompoundWindow) {
  Recorded seen;
  EXPECT_EQ(ResolvePageEntry(QStringLiteral("50-00-0"), core::WinSingleCompound, 100, Lookups(seen)), 7);
  // Not held by the database: rejected, not read as record 50.
  EXPECT_EQ(ResolvePageEntry(QStringLiteral("64-17-5"), core::WinSingleCompound, 100, Lookups(seen)), 0);
  // 64 lies within the 100 pages, so the 0 above shows that a failed look-up does not fall back on
  // the leading number.
  EXPECT_EQ(seen.cas, (QStringList{"50-00-0", "64-17-5"}));
  // One dash is a record number.
  EXPECT_EQ(ResolvePageEntry(QStringLiteral("12-3"), core::WinSingleCompound, 100, Lookups(seen)), 12);
  // The count is unchanged, so the text with one dash never reached the look-up.
  EXPECT_EQ(seen.cas.size(), 2);
  EXPECT_TRUE(LooksLikeCasNumber(QStringLiteral("50-00-0")));
  EXPECT_FALSE(LooksLikeCasNumber(QStringLiteral("1--2")));
  EXPECT_FALSE(LooksLikeCasNumber(QStringLiteral("0-00-0")));
  EXPECT_FALSE(LooksLikeCasNumber(QStringLiteral("abc-de-f")));
}

TEST(PageEntry, LabelsInASingleReferenceWindowOnly) {
  Recorded seen;
  EXPECT_EQ(ResolvePageEntry(QStringLiteral("#4"), core::WinSingleReference, 10, Lookups(seen)), 4);
  EXPECT_EQ(ResolvePageEntry(QStringLiteral("#9"), core::WinSingleReference, 10, Lookups(seen)), 0);
  EXPECT_EQ(ResolvePageEntry(QStringLiteral("3"), core::WinSingleReference, 10, Lookups(seen)), 3);
  EXPECT_EQ(seen.references, (QStringList{"#4", "#9"}));
  // Other kinds reject a label.
  EXPECT_EQ(ResolvePageEntry(QStringLiteral("#4"), core::WinReferenceList, 10, Lookups(seen)), 0);
  EXPECT_EQ(ResolvePageEntry(QStringLiteral("#4"), core::WinSingleCompound, 10, Lookups(seen)), 0);
  // The two rejected labels were not looked up, so the count stays at two.
  EXPECT_EQ(seen.references.size(), 2);
}
