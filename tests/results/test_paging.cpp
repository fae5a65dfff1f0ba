// Page arithmetic, rows per page, bitmap ranks and the texts of a page load.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/hit_lists.h"
#include "results/display.h"
#include "results/list_views.h"
#include "results/paging.h"
#include "results/single_views.h"

using namespace results;

namespace {

HitBitmap BitmapOf(std::initializer_list<int32_t> records, size_t words = 8) {
  HitBitmap b(words, 0);
  for (int32_t r : records) setBit(b, r, true);
  return b;
}

}  // namespace

TEST(PageArithmetic, PagesAndRowsOnEachPage) {
  struct Case { int32_t total, rows, page, pages, rowsOnPage; };
  const Case cases[] = {
      {25, 10, 1, 3, 10}, {25, 10, 2, 3, 10}, {25, 10, 3, 3, 5},
      {0, 10, 1, 1, 0},                      // an empty list has one empty page
      {1, 10, 1, 1, 1}, {10, 10, 1, 1, 10}, {11, 10, 2, 2, 1},
      {30, 3, 10, 10, 3},
      {25, 10, 4, 3, 0},                      // beyond the last page
      {5, 0, 1, 5, 1},                        // rows below 1 count as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.total << " hits, " << c.rows << " rows, page " << c.page);
    EXPECT_EQ(PageCountOf(c.total, c.rows), c.pages);
    EXPECT_EQ(RowsOnPageOf(c.total, c.rows, c.page), c.rowsOnPage);
  }
}

TEST(PageArithmetic, RecordsFromRankWalksTheSetBitsInOrder) {
  // Records in several words, with empty words between them.
  const HitBitmap hits = BitmapOf({3, 15, 16, 17, 70, 100, 127}, 8);
  EXPECT_EQ(RecordsFromRank(hits, 1, 3), (std::vector<int32_t>{3, 15, 16}));
  EXPECT_EQ(RecordsFromRank(hits, 4, 3), (std::vector<int32_t>{17, 70, 100}));
  // The last page is short; asking past the end gives nothing.
  EXPECT_EQ(RecordsFromRank(hits, 7, 3), (std::vector<int32_t>{127}));
  EXPECT_TRUE(RecordsFromRank(hits, 8, 3).empty());
  EXPECT_TRUE(RecordsFromRank(hits, 1, 0).empty());
  EXPECT_TRUE(RecordsFromRank(HitBitmap{}, 1, 5).empty());
}

TEST(PageArithmetic, RecordsBeyondSixteenBitWordIndexes) {
  // Word indexes above 32767 (records above 524272) are reached.
  HitBitmap hits(40000, 0);
  setBit(hits, 600001, true);
  setBit(hits, 2, true);
  EXPECT_EQ(RecordsFromRank(hits, 2, 5), (std::vector<int32_t>{600001}));
}

TEST(Bitmaps, SetBitReportsTheOldStateAndGrows) {
  HitBitmap b(2, 0);
  EXPECT_FALSE(setBit(b, 17, true));
  EXPECT_TRUE(setBit(b, 17, true));
  EXPECT_TRUE(bitIsSet(b, 17));
  EXPECT_TRUE(setBit(b, 17, false));
  EXPECT_FALSE(bitIsSet(b, 17));
  // Beyond the vector: reading is false, clearing does not grow, setting does.
  EXPECT_FALSE(bitIsSet(b, 1000));
  EXPECT_FALSE(setBit(b, 1000, false));
  EXPECT_EQ(b.size(), 2u);
  EXPECT_FALSE(setBit(b, 1000, true));
  EXPECT_EQ(b.size(), 1000u / 16 + 1);
  EXPECT_EQ(countSetBits(b), 1);
  EXPECT_FALSE(bitIsSet(b, -1));
}

TEST(RowSettingsOfKinds, RowsPerPageAndRecordCounts) {
  const RowSettings s{5, 12, 8};
  struct Case { int16_t kind, pairColumns, rows; int32_t count; };
  const Case cases[] = {
      {core::WinCompoundList, 2, 5, 100},  {core::WinPropertyList, 2, 12, 200},
      {core::WinReferenceList, 2, 8, 300}, {core::WinPairList, 3, 3, 100},
      {core::WinPairList, 2, 2, 100},      {core::WinSingleCompound, 3, 1, 100},
      {core::WinSingleProperty, 2, 1, 200}, {core::WinSingleReference, 2, 1, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(RowsPerPageOf(c.kind, c.pairColumns, s), c.rows);
    EXPECT_EQ(RecordCountOf(c.kind, 100, 200, 300), c.count);
  }
  // Settings outside what a page holds are bounded.
  EXPECT_EQ(RowsPerPageOf(core::WinCompoundList, 2, RowSettings{0, 12, 8}), 1);
  EXPECT_EQ(RowsPerPageOf(core::WinPropertyList, 2, RowSettings{3, 40, 8}), MaxRows);
}

TEST(CompoundTexts, MassIsFormattedInGramsPerMole) {
  EXPECT_EQ(FormatMass(122123), QStringLiteral("122.123 g/mol"));
  EXPECT_EQ(FormatMass(18015), QStringLiteral("18.015 g/mol"));
  EXPECT_EQ(FormatMass(1000), QStringLiteral("1.000 g/mol"));
  EXPECT_EQ(FormatMass(5), QStringLiteral(".005 g/mol"));   // no integer part below 1
  EXPECT_EQ(FormatMass(12345678), QStringLiteral("12345.678 g/mol"));
}

TEST(CompoundTexts, RowInformationLine) {
  EXPECT_EQ(CompoundRowInfo(50000, QStringLiteral("CH2O"), false), QStringLiteral("CAS-RN: 50-00-0 / CH2O"));
  EXPECT_EQ(CompoundRowInfo(50000, QString(), false), QStringLiteral("CAS-RN: 50-00-0"));
  EXPECT_EQ(CompoundRowInfo(0, QStringLiteral("CH2O"), false), QStringLiteral("CH2O"));
  EXPECT_EQ(CompoundRowInfo(50000, QStringLiteral("CH2O"), true), QStringLiteral("CH2O"));
  EXPECT_EQ(CompoundRowInfo(-1, QString(), false), QString());
}

TEST(CompoundTexts, IdentificationBlockLines) {
  const QString sep(QChar(0x7F));
  // First name, an empty piece, a synonym: two name lines.
  IdBlock b = MakeIdBlock(7, 0, QStringLiteral("Water") + sep + sep + QStringLiteral("Oxidane"),
                          QStringLiteral("H2O"), 7732185, 18015, 7);
  EXPECT_EQ(b.labels, (QStringList{"Comp. ID:", "CAS-RN:", "Formula:", "Mass:", "Name:", "Name:"}));
  EXPECT_EQ(b.values, (QStringList{"#7", "7732-18-5", "H2O", "18.015 g/mol", "Water", "Oxidane"}));
  EXPECT_EQ(b.shownNames, QStringLiteral("Water"));

  // A registry number is shown in brackets instead of the number.
  b = MakeIdBlock(7, 17, QString(), QString(), 0, 0, 7);
  EXPECT_EQ(b.labels, QStringList{"Comp. ID:"});
  EXPECT_EQ(b.values, QStringList{"[17]"});
  EXPECT_EQ(b.shownNames, QString());   // it has a structure: nothing in place of a drawing

  b = MakeIdBlock(0, 0, QString(), QString(), 0, 0, 0);
  EXPECT_EQ(b.values, QStringList{"(none)"});
}

TEST(CompoundTexts, TextInPlaceOfAMissingStructureAndName) {
  struct Case { int32_t registry, cas; const char* shown; };
  const Case cases[] = {{17, 50000, "50-00-0"}, {17, 0, "Compound [17]"}, {0, 0, "(nothing defined)"}};
  for (const Case& c : cases)
    EXPECT_EQ(MakeIdBlock(3, c.registry, QString(), QString(), c.cas, 0, 0).shownNames,
              QLatin1String(c.shown));
  // A name without structure is shown as it is.
  EXPECT_EQ(MakeIdBlock(3, 17, QStringLiteral("Salt"), QString(), 0, 0, 0).shownNames,
            QStringLiteral("Salt"));
}

TEST(CompoundTexts, BlockHoldsAtMostAThousandLines) {
  QString names = QStringLiteral("first");
  for (int i = 0; i < 1200; ++i) names += QChar(0x7F) + QStringLiteral("s%1").arg(i);
  const IdBlock b = MakeIdBlock(1, 0, names, QString(), 0, 0, 1);
  EXPECT_EQ(b.labels.size(), MaxIdLines);
  EXPECT_EQ(b.values.size(), MaxIdLines);
}

TEST(CompoundTexts, NamesAndEngineTexts) {
  const QString sep(QChar(0x7F));
  EXPECT_EQ(FirstName(QStringLiteral("a") + sep + QStringLiteral("b")), QStringLiteral("a"));
  EXPECT_EQ(FirstName(QStringLiteral("a")), QStringLiteral("a"));
  EXPECT_EQ(Synonyms(sep + sep + QStringLiteral("b") + sep), QStringList{"b"});
  EXPECT_EQ(TrimEngineText(QStringLiteral("ab  ")), QStringLiteral("ab"));
  EXPECT_EQ(TrimEngineText(QStringLiteral("ab ") + QChar(0) + QStringLiteral("junk")), QStringLiteral("ab"));
  EXPECT_EQ(TrimEngineText(QStringLiteral("  ab")), QStringLiteral("  ab"));
}

TEST(TableGeometry, ColumnsGrowInWholeLineHeights) {
  // (widest \ lh + 1.5) x lh, rounded half to even.
  EXPECT_EQ(TextColumnWidth(10, 16), 24);    // (0 + 1.5) * 16
  EXPECT_EQ(TextColumnWidth(16, 16), 40);    // (1 + 1.5) * 16
  EXPECT_EQ(TextColumnWidth(31, 16), 40);
  EXPECT_EQ(TextColumnWidth(0, 13), 20);     // 19.5 rounds to 20
  EXPECT_EQ(TextColumnWidth(0, 15), 22);     // 22.5 rounds to 22
  EXPECT_EQ(TextColumnWidth(5, 0), 6);       // a line height of 0 counts as 1
  // 3 rows of 6 data rows at 17 pixels below a 22 pixel strip.
  EXPECT_EQ(CompoundTableHeight(22, 3, 6, 17), 22 + 3 * 7 * 17 + 1);
  EXPECT_EQ(PropertyTableHeight(22, 12, 16), 22 + 13 * 16 + 2);
}

TEST(SingleCompoundGeometry, IdentificationBlockAndPanels) {
  // Two lines of 15 pixels want 2 x 16 + 4 pixels; the rest is halved.
  SingleCompoundHeights h = SingleCompoundLayout(600, 2, 15);
  EXPECT_EQ(h.block, 36);
  EXPECT_EQ(h.properties, (600 - 36) / 2);
  EXPECT_EQ(h.block + h.properties + h.references, 600);
  // Seven lines want only four lines.
  h = SingleCompoundLayout(600, 7, 15);
  EXPECT_EQ(h.block, 4 * 16 + 4);
  EXPECT_EQ(IdLinesFitting(h.block, 15), 4);
  // A low window: the block and the properties get a third each.
  h = SingleCompoundLayout(150, 7, 15);
  EXPECT_EQ(h.block, 50);
  EXPECT_EQ(h.properties, 50);
  EXPECT_EQ(h.references, 50);
}

TEST(ReferenceText, LinesSplitIntoLabelsAndValues) {
  const QString nl = QChar(1) + QString(QChar(13));
  const QString tab = QChar(1) + QString(QChar(9));
  const auto lines = SplitFieldLines(QStringLiteral("Authors:") + tab + QStringLiteral("Smith, J.") + nl +
                                         QStringLiteral("Note") + nl + QStringLiteral("Year:") + tab +
                                         QStringLiteral("1979"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::make_pair(QStringLiteral("Authors:"), QStringLiteral("Smith, J.")));
  EXPECT_EQ(lines[1], std::make_pair(QStringLiteral("Note"), QString()));
  EXPECT_EQ(lines[2], std::make_pair(QStringLiteral("Year:"), QStringLiteral("1979")));
  EXPECT_TRUE(SplitFieldLines(QString()).empty());

  QString many;
  for (int i = 0; i < 50; ++i) many += QStringLiteral("L%1").arg(i) + tab + QStringLiteral("v") + nl;
  EXPECT_EQ(SplitFieldLines(many).size(), static_cast<size_t>(MaxReferenceLines));
  EXPECT_EQ(SplitFieldLines(many, SIZE_MAX).size(), 50u) << "a property's lines are all taken";
}

TEST(ReferenceText, ScrollRangeOfFieldLines) {
  // The lines hidden below a panel 100 high, in lines of 14: the last line
  // ends at bottom (2 under the panel's edge when it fits).
  const struct {
    int32_t bottom, range;
  } cases[] = {{50, 0}, {98, 0}, {99, 1}, {112, 1}, {113, 2}, {1500, 101}};
  for (const auto& c : cases) EXPECT_EQ(FieldLinesScrollRange(c.bottom, 100, 14), c.range) << c.bottom;
  EXPECT_EQ(FieldLinesScrollRange(200, 100, 0), 102) << "a line height of 0 counts as 1";
}

TEST(ReferenceText, PropertyLinesNameTheirReference) {
  EXPECT_EQ(PropertyLineWithReference(QStringLiteral("bp 100"), 3, QStringLiteral("#3")),
            QStringLiteral("bp 100, ref=#3"));
  EXPECT_EQ(PropertyLineWithReference(QStringLiteral("bp 100"), 3, QStringLiteral("Internal")),
            QStringLiteral("bp 100"));
  EXPECT_EQ(PropertyLineWithReference(QStringLiteral("bp 100"), 0, QString()), QStringLiteral("bp 100"));
}

TEST(ReadFailure, OnlyAFailedReadReplacesTheRecordsTexts) {
  const struct {
    int32_t result;
    const char* message;
    const char* shown;
  } cases[] = {
      {EngineOk, "anything", ""},
      {ErrNotFound, "No compound 9", ""},   // missing or deleted: the record's own texts
      {ErrFailed, "The database file is damaged: page 7", "The database file is damaged: page 7"},
      {ErrDiskFull, "  The disk is full  ", "The disk is full"},
      {ErrFailed, "", "The record cannot be read"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadFailureText(c.result, c.message), c.shown) << c.result << " " << c.message;
}

TEST(FieldLines, OneValueColumnAndOneWayOfShortening) {
  // Values start past the widest label in whole line heights, at most two
  // fifths into the panel.
  EXPECT_EQ(FieldValueColumn(50, 16, 1000), 66);
  EXPECT_EQ(FieldValueColumn(64, 16, 1000), 82);
  EXPECT_EQ(FieldValueColumn(0, 16, 1000), 18);
  EXPECT_EQ(FieldValueColumn(900, 16, 1000), 400);
  EXPECT_EQ(FieldValueColumn(900, 16, 20), 18) << "never left of the first line height";

  const auto oneEach = [](const QString& t) { return static_cast<int32_t>(t.size()); };
  const struct {
    const char* label;
    int32_t width;
    const char* shown;
  } cases[] = {
      {"AMW", 10, "AMW"},
      {"LIPINSKI_VIOLATIONS", 19, "LIPINSKI_VIOLATIONS"},
      {"LIPINSKI_VIOLATIONS", 12, "LIPINSKI_..."},
      {"LIPINSKI_VIOLATIONS", 2, "..."},
      {"\x01\x84SD\x01\x80 heading", 3, "\x01\x84SD\x01\x80 heading"},   // markup stays whole
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShortenedLabel(QString::fromLatin1(c.label), c.width, oneEach), QString::fromLatin1(c.shown))
        << c.label << " in " << c.width;
}
