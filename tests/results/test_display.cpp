// The data display window's life cycle, paging, keys, page strip, page entry
// and commands, on windows opened through the registry.
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "core/command_channel.h"
#include "core/status.h"
#include "display_fixture.h"
#include "results/page_strip.h"
#include "results/picture_box.h"

using namespace results;

// The caption is a pure function of its arguments, so this needs no window. Each row of the table
// turns on a different rule: singular or plural, the title after a colon, the saved file at the
// end, and the template prefix.
TEST(WindowCaption, BuiltFromKindTitleCountFileAndDatabase) {
  struct Case {
    const char* kind;
    int16_t k;
    const char* title;
    int32_t hits;
    const char* file;
    bool onTemplate;
    const char* caption;
  };
  // Only a count of 1 takes the singular, so 0 reads "0 hits". Pair lists count pages instead of
  // hits. The template row passes 55 hits and expects none of it in the caption, because a single
  // window shows no count.
  const Case cases[] = {
      {"List of Compounds A", core::WinCompoundList, "Aldehydes", 12, "/data/ald.zlc", false,
       "List of Compounds A: Aldehydes (12 hits), saved /data/ald.zlc"},
      {"List of Compounds A", core::WinCompoundList, "", 1, "", false, "List of Compounds A (1 hit)"},
      {"List of References C", core::WinReferenceList, "", 0, "", false, "List of References C (0 hits)"},
      {"List of Pairs B", core::WinPairList, "", 1, "", false, "List of Pairs B (1 page)"},
      {"List of Pairs B", core::WinPairList, "", 7, "", false, "List of Pairs B (7 pages)"},
      {"Single Compound", core::WinSingleCompound, "", 55, "", true, "Template: Single Compound"},
      {"List of Compounds A", core::WinCompoundList, "Substructure (incomplete)", 40, "", false,
       "List of Compounds A: Substructure (incomplete) (40 hits)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakeWindowCaption(QLatin1String(c.kind), c.k, QLatin1String(c.title), c.hits,
                                QLatin1String(c.file), c.onTemplate),
              QLatin1String(c.caption));
  // Slots count from 1, so slot 1 is A and slot 5 is E.
  EXPECT_EQ(SlotLetter(1), QStringLiteral("A"));
  EXPECT_EQ(SlotLetter(5), QStringLiteral("E"));
  EXPECT_EQ(KindCaptionOf(core::WinPropertyList), QStringLiteral("List of Properties"));
  EXPECT_EQ(HelpContextOf(core::WinPairList), 207);
}

// Opens in slot 2, so the caption carries the letter B and the registry entries are looked up at
// index 2.
TEST_F(DisplayTest, ListCopiesItsCellsWhenItLoads) {
  core::PropertyRows = 10;
  core::NewWindowFile = QStringLiteral("/data/props.zlp");
  core::NewWindowTitle = QStringLiteral("Melting points");
  results::Display* d = OpenList(core::WinPropertyList, 25, 2);
  ASSERT_NE(d, nullptr);
  // Later changes of the shared cells do not reach the window.
  HitsOneTo(3);
  // File and title are handed over once: after the load the shared cells are empty, while the
  // window's caption still has both. A window opened next therefore does not inherit them.
  EXPECT_TRUE(core::NewWindowFile.isEmpty());
  EXPECT_TRUE(core::NewWindowTitle.isEmpty());
  EXPECT_EQ(d->HitTotal, 25);
  // 25 hits at 10 rows a page round up to 3 pages, and the first page is full.
  EXPECT_EQ(d->PageCount, 3);
  EXPECT_EQ(d->RowsOnPage, 10);
  EXPECT_EQ(Rows(d), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(d->windowTitle(), QStringLiteral("List of Properties B: Melting points (25 hits), saved /data/props.zlp"));
  core::WindowRegistry& r = core::RegistryOf(core::WinPropertyList);
  EXPECT_EQ(r.Windows[2].data(), d);
  EXPECT_EQ(r.Titles[2], d->windowTitle());
  EXPECT_EQ(d->LabelPageMax->text(), QStringLiteral("of 3"));
  EXPECT_EQ(d->DisplaySession, core::MainClient);
}

// FillPage takes the page from CurrentPage, so a caller sets that field first. Page 3 of 25 hits
// in tens starts at hit 21 and has 5 rows left.
TEST_F(DisplayTest, FillPageAtTheEndOfTheList) {
  core::PropertyRows = 10;
  results::Display* d = OpenList(core::WinPropertyList, 25);
  ASSERT_NE(d, nullptr);
  d->CurrentPage = 3;
  d->FillPage(1);
  EXPECT_EQ(d->RowsOnPage, 5);
  EXPECT_EQ(Rows(d), (std::vector<int32_t>{21, 22, 23, 24, 25}));
  // Page 1 had filled rows 6 to 10 with ids. A short page must clear them, or a key or click on an
  // unused row would act on a hit of the page before.
  for (int r = 6; r <= MaxRows; ++r) EXPECT_EQ(d->RowIds[static_cast<size_t>(r)], 0) << r;
  EXPECT_EQ(d->TextPage->text(), QStringLiteral("3"));
  // A page beyond the last shows the last.
  d->CurrentPage = 7;
  d->FillPage(1);
  // The corrected number is written back to CurrentPage, so 7 becomes 3 in the field itself and
  // later steps start from a real page.
  EXPECT_EQ(d->CurrentPage, 3);
  EXPECT_EQ(d->RowsOnPage, 5);
  // Page 0 means page 1.
  d->CurrentPage = 0;
  d->FillPage(1);
  EXPECT_EQ(d->CurrentPage, 1);
  EXPECT_EQ(d->RowIds[1], 1);
}

// The number of rows follows the hit count, the ids follow the bits. With 12 counted and 8 a page,
// page 2 has 12 - 8 = 4 rows, but only bits 9 and 10 are left to fill them.
TEST_F(DisplayTest, ListWithMoreHitsCountedThanBitsSetShowsEmptyRows) {
  core::ReferenceRows = 8;
  HitsOneTo(10);
  // Set after the helper has run, so that 12 is the count the window loads.
  core::HitCount = 12;
  results::Display* d = Open(core::WinReferenceList);
  ASSERT_NE(d, nullptr);
  d->CurrentPage = 2;
  d->FillPage(1);
  EXPECT_EQ(d->RowsOnPage, 4);
  EXPECT_EQ(Rows(d), (std::vector<int32_t>{9, 10}));
}

TEST_F(DisplayTest, EmptyListHasOnePageWithoutRows) {
  results::Display* d = OpenList(core::WinCompoundList, 0);
  ASSERT_NE(d, nullptr);
  // An empty list still counts one page, which keeps CurrentPage = 1 within 1 to PageCount and
  // spares the paging code a special case.
  EXPECT_EQ(d->PageCount, 1);
  EXPECT_EQ(d->RowsOnPage, 0);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("List of Compounds A (0 hits)"));
  // Keys that act on the current row do nothing on an empty page.
  QTest::keyClick(d->TextPage, Qt::Key_Space);
  EXPECT_EQ(d->SelectedCount, 0);
  QTest::keyClick(d->TextPage, Qt::Key_Down);
  EXPECT_EQ(d->CurrentPage, 1);
  EXPECT_EQ(d->CurrentRow, 1);
}

// A hit of a pair list is a whole page, and its rows are the compounds of that pair. The fixture
// numbers them n, 100 + n and 200 + n, so page 7 shows 7, 107 and 207.
TEST_F(DisplayTest, PairListShowsOnePairPerPage) {
  results::Display* d = OpenPairs(7, 3);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->RowsPerPage, 3);
  EXPECT_EQ(d->PageCount, 7);
  EXPECT_EQ(Rows(d), (std::vector<int32_t>{1, 101, 201}));
  EXPECT_EQ(d->windowTitle(), QStringLiteral("List of Pairs A (7 pages)"));
  // The column count is also kept in the registry under the window's slot, here slot 1.
  EXPECT_EQ(core::RegistryOf(core::WinPairList).PairWindowColumns[1], 3);
  d->CurrentPage = 9;
  d->FillPage(1);
  EXPECT_EQ(d->CurrentPage, 7);
  EXPECT_EQ(Rows(d), (std::vector<int32_t>{7, 107, 207}));
}

// A column count of 5 falls back to 2, and the rows per page follow the corrected value: pair 1
// shows 1 and 101 and no third compound.
TEST_F(DisplayTest, PairListWithAnUnknownColumnCountShowsTwoCompounds) {
  results::Display* d = OpenPairs(2, 5);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->PairColumnCount, 2);
  EXPECT_EQ(d->RowsPerPage, 2);
  EXPECT_EQ(Rows(d), (std::vector<int32_t>{1, 101}));
}

// A record number beyond the count that the window is opened on shows the
// last record, not an empty window (docs/decisions.md).
TEST_F(DisplayTest, SingleWindowsClampARecordBeyondTheCountToTheLast) {
  // These counts are the upper limits for the record shown. The zero for references tests that the
  // limit itself does not pull the record below 1.
  core::Slots[1].CompoundCount = 5;
  core::Slots[1].ReferenceCount = 0;
  struct Case { int16_t kind; int32_t cell; int32_t shown; };
  const Case cases[] = {
      {core::WinSingleCompound, 0, 1},   // the cell at 0 shows record 1
      {core::WinSingleCompound, 3, 3},
      {core::WinSingleCompound, 9, 5},   // beyond the count: the last record
      {core::WinSingleReference, 4, 1},  // no records: record 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " on " << c.cell);
    // Both cells get the value, so the loop need not ask which of them the window kind reads.
    core::CurrentCompoundId = core::CurrentReferenceId = c.cell;
    results::Display* d = Open(c.kind);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->CurrentPage, c.shown);
    EXPECT_EQ(d->TextPage->text(), QString::number(c.shown));
    EXPECT_TRUE(d->IsSingle);
    // A single window on the main database has the bare kind as its title, with no slot letter and
    // no count.
    EXPECT_EQ(d->windowTitle(), KindCaptionOf(c.kind));
  }
}

TEST_F(DisplayTest, WindowOnTheTemplateDatabase) {
  core::TemplateSession = 77;
  // The two databases differ in size on purpose. Record 4 exists only in the template; if the
  // window took its limit from slot 1, the record would be clamped to 1.
  core::Slots[2].CompoundCount = 4;
  core::Slots[1].CompoundCount = 1;
  // The session has to be in its cell before the window opens, because the window takes it over
  // while loading.
  core::NewWindowSession = core::TemplateSession;
  core::CurrentCompoundId = 4;
  results::Display* d = Open(core::WinSingleCompound, 6);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->DisplaySession, 77);
  EXPECT_EQ(d->SourceSlot, core::SlotTemplate);
  EXPECT_EQ(d->DatabaseRecordCount, 4);
  EXPECT_EQ(d->CurrentPage, 4);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Template: Single Compound"));
  // A template window offers neither the button nor the label that replaces it on a kept window.
  EXPECT_FALSE(d->CommandKeep->isVisible());
  EXPECT_FALSE(d->LabelKeep->isVisible());
  // It is not closed with the main database.
  EXPECT_FALSE(core::QueryCommand(d, core::CmdDatabaseClosing));
  EXPECT_FALSE(core::QueryCommand(d, core::CmdShowsMainDatabase));
}

// Follows one slot through its states: in use, kept, and free again after the unload.
TEST_F(DisplayTest, KeepButtonAndUnload) {
  results::Display* d = OpenList(core::WinCompoundList, 4);
  ASSERT_NE(d, nullptr);
  core::WindowRegistry& r = core::RegistryOf(core::WinCompoundList);
  EXPECT_TRUE(d->CommandKeep->isVisible());
  d->CommandKeep->click();
  // The registry stores the kept mark as -1 for yes and 0 for no, so compare with these values and
  // not with true.
  EXPECT_EQ(r.Kept[1], -1);
  EXPECT_FALSE(d->CommandKeep->isVisible());
  EXPECT_TRUE(d->LabelKeep->isVisible());
  // The next list goes into slot 2.
  EXPECT_EQ(core::ReserveWindowSlot(core::WinCompoundList), 2);
  // Unloading clears the mark and the title together. If the mark stayed, slot 1 would remain
  // reserved for a window that is gone, and the last line would get 2 again.
  d->Unload();
  EXPECT_EQ(r.Kept[1], 0);
  EXPECT_TRUE(r.Titles[1].isEmpty());
  EXPECT_EQ(core::ReserveWindowSlot(core::WinCompoundList), 1);
}

TEST_F(DisplayTest, CommandsAnsweredNow) {
  results::Display* d = OpenList(core::WinCompoundList, 4);
  ASSERT_NE(d, nullptr);
  // The same two queries are answered with false by a window on the template database.
  EXPECT_TRUE(core::QueryCommand(d, core::CmdDatabaseClosing));
  EXPECT_TRUE(core::QueryCommand(d, core::CmdShowsMainDatabase));
  EXPECT_TRUE(core::QueryCommand(d, core::CmdSave));
  EXPECT_EQ(d->Funktionen(), 0);

  // 67: the bitmaps grow and keep what they hold.
  setBit(d->Selection, 3, true);
  core::HitCapacity = 5000;
  core::SendCommand(d, core::CmdResizeHitLists);
  // Bit n stands for id n and ids start at 1, so a capacity of 5000 needs 5001 places. Bit 4 is
  // the last hit of this list and bit 3 the selection set above; both must survive the growth.
  EXPECT_EQ(d->Hits.size(), 5001u);
  EXPECT_EQ(d->Selection.size(), 5001u);
  EXPECT_TRUE(bitIsSet(d->Hits, 4));
  EXPECT_TRUE(bitIsSet(d->Selection, 3));

  // 26: the settings are read again and the page refilled.
  core::CompoundRows = 2;
  // The refresh keeps the current page and recomputes the rest: 4 hits at 2 rows make 2 pages, and
  // page 2 holds hits 3 and 4.
  d->CurrentPage = 2;
  core::SendCommand(d, core::CmdRefresh);
  EXPECT_EQ(d->RowsPerPage, 2);
  EXPECT_EQ(d->PageCount, 2);
  EXPECT_EQ(Rows(d), (std::vector<int32_t>{3, 4}));
}

// The selection of a pair list is sized by MaxPairs and not by HitCapacity. Raising the capacity
// to 9000 therefore leaves its size at MaxPairs + 1, and the mark on pair 3 must not move or
// vanish.
TEST_F(DisplayTest, PairListSelectionSurvivesGrowingBitmaps) {
  results::Display* d = OpenPairs(3, 2);
  ASSERT_NE(d, nullptr);
  d->CurrentPage = 3;
  d->FillPage(1);
  QTest::keyClick(d->TextPage, Qt::Key_Space);
  EXPECT_EQ(d->SelectedCount, 1);
  EXPECT_TRUE(d->IsSelected(3));
  core::HitCapacity = 9000;
  core::SendCommand(d, core::CmdResizeHitLists);
  EXPECT_EQ(d->Selection.size(), static_cast<size_t>(core::MaxPairs) + 1);
  EXPECT_TRUE(d->IsSelected(3));
  EXPECT_FALSE(d->IsSelected(2));
}

TEST_F(DisplayTest, ArrowKeysMoveTheRowAndPage) {
  // 7 hits at 3 rows give pages of 3, 3 and 1 rows, so the walk below meets full pages as well as
  // a last page with a single row.
  core::CompoundRows = 3;
  results::Display* d = OpenList(core::WinCompoundList, 7);
  ASSERT_NE(d, nullptr);
  auto key = [d](Qt::Key k) { QTest::keyClick(d->TextPage, k); };
  // The position as page and row. The cast gives both halves the type that P compares with.
  auto at = [d] { return std::make_pair(d->CurrentPage, static_cast<int32_t>(d->CurrentRow)); };
  using P = std::pair<int32_t, int32_t>;
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  EXPECT_EQ(at(), P(1, 3));
  EXPECT_EQ(d->SelectionMark->y(), d->RowTop[3] + 1);   // the mark follows the row
  key(Qt::Key_Down);                 // from the last row: the next page, row 1
  EXPECT_EQ(at(), P(2, 1));
  key(Qt::Key_Up);                   // from row 1: the previous page, its last row
  EXPECT_EQ(at(), P(1, 3));
  key(Qt::Key_Up);
  key(Qt::Key_Up);
  key(Qt::Key_Up);                   // row 1 of page 1: nothing
  EXPECT_EQ(at(), P(1, 1));
  // End goes to row 1 of page 3. That page has 7 - 6 = 1 row, so row 1 is its last row too and the
  // Down that follows has nowhere to go.
  key(Qt::Key_End);
  EXPECT_EQ(at(), P(3, 1));
  EXPECT_EQ(d->RowsOnPage, 1);
  key(Qt::Key_Down);                 // last row of the last page: nothing
  EXPECT_EQ(at(), P(3, 1));
  // Paging keys land on row 1 of the new page, unlike Up, which enters the previous page at its
  // last row.
  key(Qt::Key_PageUp);
  EXPECT_EQ(at(), P(2, 1));
  key(Qt::Key_Home);
  key(Qt::Key_PageUp);               // first page: nothing
  EXPECT_EQ(at(), P(1, 1));
  key(Qt::Key_PageDown);
  EXPECT_EQ(at(), P(2, 1));
  EXPECT_FALSE(d->Timer1->isActive());   // every release stopped the repeat
}

TEST_F(DisplayTest, HeldPagingKeyRepeatsThroughTheStripTimer) {
  core::CompoundRows = 1;
  results::Display* d = OpenList(core::WinCompoundList, 4);
  ASSERT_NE(d, nullptr);
  // A press pages at once, from 1 to 2, and starts the timer with the longer first delay. Without
  // a release the key counts as held.
  QTest::keyPress(d->TextPage, Qt::Key_PageDown);
  EXPECT_EQ(d->CurrentPage, 2);
  EXPECT_TRUE(d->Timer1->isActive());
  EXPECT_EQ(d->Timer1->interval(), StripFirstDelay);
  // The keyboard's own repeats add nothing while the timer runs.
  QTest::keyPress(d->TextPage, Qt::Key_PageDown, Qt::NoModifier);
  EXPECT_EQ(d->CurrentPage, 2);
  // The ticks are called by hand, so the result does not depend on real time. The first one also
  // switches the timer from the first delay to the step interval.
  d->Timer1_Timer();   // the first tick
  EXPECT_EQ(d->CurrentPage, 3);
  EXPECT_EQ(d->Timer1->interval(), StripStepInterval);
  d->Timer1_Timer();
  d->Timer1_Timer();   // the last page: the timer goes on without effect
  EXPECT_EQ(d->CurrentPage, 4);
  EXPECT_TRUE(d->Timer1->isActive());
  QTest::keyRelease(d->TextPage, Qt::Key_PageDown);
  EXPECT_FALSE(d->Timer1->isActive());
  // The release also resets the state that tells a tick what to do; 0 means that nothing is held.
  EXPECT_EQ(d->StripState, 0);
}

TEST_F(DisplayTest, SpaceTogglesTheSelectionOfTheCurrentRow) {
  core::CompoundRows = 3;
  results::Display* d = OpenList(core::WinCompoundList, 5);
  ASSERT_NE(d, nullptr);
  // A known text in the page box, so that a space typed into it would show up in the check below.
  d->TextPage->setText(QStringLiteral("1"));
  QTest::keyClick(d->TextPage, Qt::Key_Down);
  // A point at the left edge of row 2, two pixels below its top, where the row's label background
  // is drawn.
  const QPoint labelCell(1, d->RowTop[2] + 2);
  // Reads the canvas anew at each call, since the drawing changes between the checks.
  auto labelColour = [d, labelCell] { return d->PellinData->canvas().toImage().pixelColor(labelCell); };
  EXPECT_EQ(labelColour(), PanelBackground);
  QTest::keyClick(d->TextPage, Qt::Key_Space);
  EXPECT_EQ(d->SelectedCount, 1);
  // The selection is kept by id and not by row; on page 1 the two happen to agree, so row 2 is id
  // 2.
  EXPECT_TRUE(d->IsSelected(2));
  EXPECT_EQ(labelColour(), SelectedColour);
  EXPECT_EQ(d->TextPage->text(), QStringLiteral("1"));   // the space is not typed
  QTest::keyClick(d->TextPage, Qt::Key_Space);
  EXPECT_EQ(d->SelectedCount, 0);
  EXPECT_FALSE(d->IsSelected(2));
  EXPECT_EQ(labelColour(), PanelBackground);
}

// Thirty pages of one row leave room for the whole path: 1 to 2 on the press, 3 on the first tick,
// a pause, then ten forward to 13.
TEST_F(DisplayTest, PageStripStepsWhileHeld) {
  core::CompoundRows = 1;
  results::Display* d = OpenList(core::WinCompoundList, 30);
  ASSERT_NE(d, nullptr);
  const int w = d->StripButtonWidth;
  // The division drops the remainder, so a few pixels at the right end of the strip may belong to
  // no button. Button n starts at n * w, which is how the x values below are built.
  EXPECT_EQ(w, d->PageScroll->width() / 6);
  d->PageScroll_MouseDown(StripNext * w + 2, 3);   // at once: page 2
  EXPECT_EQ(d->CurrentPage, 2);
  EXPECT_EQ(d->Timer1->interval(), StripFirstDelay);
  EXPECT_TRUE(d->PageScroll->IsInverted(StripNext));
  d->Timer1_Timer();
  EXPECT_EQ(d->CurrentPage, 3);
  EXPECT_EQ(d->Timer1->interval(), StripStepInterval);
  // Off the strip the stepping pauses; the highlight stays.
  d->PageScroll_MouseMove(-5, 3, true);
  d->Timer1_Timer();
  EXPECT_EQ(d->CurrentPage, 3);
  EXPECT_TRUE(d->PageScroll->IsInverted(StripNext));
  // Back over another button: it takes the highlight and acts.
  d->PageScroll_MouseMove(StripForward10 * w + 1, 3, true);
  d->Timer1_Timer();
  EXPECT_EQ(d->CurrentPage, 13);
  EXPECT_FALSE(d->PageScroll->IsInverted(StripNext));
  EXPECT_TRUE(d->PageScroll->IsInverted(StripForward10));
  // The release ends both parts of a press, the timer and the highlight, whichever button holds
  // the highlight by then.
  d->PageScroll_MouseUp();
  EXPECT_FALSE(d->Timer1->isActive());
  EXPECT_FALSE(d->PageScroll->IsInverted(StripForward10));
  // A press beyond the sixth button does nothing.
  d->PageScroll_MouseDown(6 * w + 1, 3);
  EXPECT_EQ(d->CurrentPage, 13);
  d->PageScroll_MouseUp();
}

TEST_F(DisplayTest, PageEntryTakesEnter) {
  core::CompoundRows = 1;
  results::Display* d = OpenList(core::WinCompoundList, 10);
  ASSERT_NE(d, nullptr);
  struct Case { const char* typed; int32_t page; };
  // The cases build on each other, as a refused entry leaves the page of the case before. Halves
  // round to the even number, so 2.5 gives 2 and 3.5 gives 4. "abc" and 11 then keep page 2, 0
  // keeps page 4, and 10 is accepted as the last page.
  const Case cases[] = {{"2.5", 2}, {"abc", 2}, {"11", 2}, {"3.5", 4}, {"0", 4}, {"10", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    d->TextPage->setText(QLatin1String(c.typed));
    QTest::keyClick(d->TextPage, Qt::Key_Return);
    EXPECT_EQ(d->CurrentPage, c.page);
    EXPECT_EQ(d->TextPage->text(), QString::number(c.page));   // no character added
    // The whole number stays selected, so the next digits typed replace it.
    EXPECT_EQ(d->TextPage->selectedText(), d->TextPage->text());
  }
}

// A typed page that is not one of the window's is put back, and the status
// line shows the pages or records there are (docs/decisions.md); a CAS
// number that the database does not hold is not found.
TEST_F(DisplayTest, PageEntryPutsBackWhatIsNoPageAndShowsTheRange) {
  std::vector<int16_t> codes;
  QStringList texts;
  // Catches what the window writes to the status line: message codes go to the first callback,
  // free texts to the third. The second is left empty.
  core::RegisterStatusLine({[&codes](int16_t c) { codes.push_back(c); }, {},
                            [&texts](const QString& t) { texts << t; }});
  core::CompoundRows = 1;
  results::Display* list = OpenList(core::WinCompoundList, 10);
  core::Slots[1].CompoundCount = 610;
  // The single window starts on record 5 of 610, which is the record its refused entries have to
  // fall back to.
  core::CurrentCompoundId = 5;
  results::Display* single = Open(core::WinSingleCompound);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(single, nullptr);
  const struct {
    results::Display* w;
    const char* typed;
    int32_t shown;
    const char* said;   // the status text; null: none
    int16_t code;       // the status code written; -1: none
  } cases[] = {
      {list, "11", 1, "Pages 1\u201310", -1},
      {list, "abc", 1, "Pages 1\u201310", -1},
      {list, "10", 10, nullptr, -1},
      {single, "611", 5, "Records 1\u2013610", -1},
      {single, "0", 5, "Records 1\u2013610", -1},
      {single, "610", 610, nullptr, -1},
      {single, "50-00-0", 610, nullptr, core::MsgNotFound},
  };
  // Each window carries its page from one case to the next: 611 and 0 leave the single window on
  // 5, 610 moves it, and the CAS number that is not found leaves it on 610.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    codes.clear();
    texts.clear();
    c.w->TextPage->setText(QLatin1String(c.typed));
    QTest::keyClick(c.w->TextPage, Qt::Key_Return);
    EXPECT_EQ(c.w->CurrentPage, c.shown);
    EXPECT_EQ(c.w->TextPage->text(), QString::number(c.shown));
    // Compares the whole list, so a text written twice fails as well as a missing one.
    EXPECT_EQ(texts, c.said ? QStringList{QString::fromUtf8(c.said)} : QStringList{});
    // Counts only the not-found code; other codes written on the way do not matter here.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), core::MsgNotFound), c.code == core::MsgNotFound ? 1 : 0);
  }
  // The callbacks hold references to the local vectors, so they are taken out before the vectors
  // go out of scope.
  core::RegisterStatusLine({});
  // The wording depends on the count: one record is named alone, none has its own text, and
  // several give a range. Pair lists speak of pages instead of records.
  EXPECT_EQ(PageRangeText(core::WinSingleProperty, 1), QStringLiteral("Record 1 only"));
  EXPECT_EQ(PageRangeText(core::WinSingleReference, 0), QStringLiteral("No records"));
  EXPECT_EQ(PageRangeText(core::WinPairList, 7), QStringLiteral("Pages 1\u20137"));
}

TEST_F(DisplayTest, ActivationKeepsTheActiveKind) {
  std::vector<bool> button;
  EnableGraphButton = [&button](bool on) { button.push_back(on); };
  results::Display* list = OpenList(core::WinCompoundList, 3, 1);
  results::Display* refs = OpenList(core::WinReferenceList, 3, 1);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(refs, nullptr);
  // Drops the calls made while the two windows opened, so only those of the activations below are
  // compared.
  button.clear();
  list->Form_Activate();
  EXPECT_EQ(core::ActiveWindowKind, core::WinCompoundList);
  refs->Form_Activate();   // the list is deactivated first
  EXPECT_EQ(core::ActiveWindowKind, core::WinReferenceList);
  // The compound list switches the button on and the reference list switches it off. Exactly two
  // calls are expected, so deactivating the list must not add one of its own.
  EXPECT_EQ(button, (std::vector<bool>{true, false}));
  refs->Unload();
  // Unloading the active window resets the kind to 0, so that no command is meant for a window
  // that is gone.
  EXPECT_EQ(core::ActiveWindowKind, 0);
}

TEST_F(DisplayTest, OpenSingleWindowUsesTheFirstFreeSlot) {
  core::Slots[1].CompoundCount = 5;
  core::CurrentCompoundId = 3;
  // The opener returns a more general type, and the cast gives null if the window is not a
  // Display.
  auto* first = qobject_cast<results::Display*>(OpenSingleWindow(core::WinSingleCompound));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->WindowSlot, 1);
  EXPECT_EQ(first->CurrentPage, 3);
  // Marks slot 1 as kept, so the next single window has to go to slot 2 and leaves the first on
  // record 3.
  first->CommandKeep_Click();
  core::CurrentCompoundId = 5;
  auto* second = qobject_cast<results::Display*>(OpenSingleWindow(core::WinSingleCompound));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->WindowSlot, 2);
  EXPECT_EQ(second->CurrentPage, 5);
  EXPECT_EQ(core::NewWindowSession, core::MainClient);
  // A list kind is refused with null.
  EXPECT_EQ(OpenSingleWindow(core::WinCompoundList), nullptr);
}

TEST_F(DisplayTest, WindowFitsItsHeightToItsRows) {
  core::CompoundRows = 3;
  core::CompoundDataRows = 6;
  results::Display* d = OpenList(core::WinCompoundList, 9);
  ASSERT_NE(d, nullptr);
  d->show();
  QApplication::processEvents();
  // With a line height of zero the height formulas below would hold without testing anything.
  ASSERT_GT(d->DataLineHeight, 2);
  // Each row takes its 6 data lines and one more, so 3 rows make 3 * 7 lines, and one pixel is
  // added at the bottom. RowBottom counts from 0 and is inclusive, hence the - 1 there.
  const int fitted = d->PageScroll->height() + 3 * 7 * d->DataLineHeight + 1;
  EXPECT_EQ(d->height(), fitted);
  EXPECT_EQ(d->RowBottom[3], 3 * 7 * d->DataLineHeight - 1);
  // The user's size is kept ...
  d->resize(d->width(), fitted + 40);
  QApplication::processEvents();
  EXPECT_EQ(d->height(), fitted + 40);
  // ... until the rows change.
  core::CompoundDataRows = 4;
  core::SendCommand(d, core::CmdRefresh);
  EXPECT_EQ(d->height(), d->PageScroll->height() + 3 * 5 * d->DataLineHeight + 1);
  // Lower than six lines and the strip springs back.
  d->resize(d->width(), 10);
  QApplication::processEvents();
  Measurer m(d->WindowFont);
  // Only a lower bound is checked: the strip and six lines of the window font must fit, whatever
  // height the window springs back to.
  EXPECT_GE(d->height(), d->PageScroll->height() + 6 * m.LineHeight());
}

TEST_F(DisplayTest, PropertyListFitsOnceWhenCreated) {
  core::PropertyRows = 5;
  results::Display* d = OpenList(core::WinPropertyList, 9);
  ASSERT_NE(d, nullptr);
  d->show();
  QApplication::processEvents();
  Measurer m(d->PicturePropList->font());
  // The header and 5 rows make 6 lines. The panel's frame counts twice, for top and bottom.
  EXPECT_EQ(d->height(), d->PageScroll->height() + 6 * m.LineHeight() + 2 +
                             2 * d->PicturePropList->frameWidth());
  // Every row, the header and the last grid line fit the panel.
  EXPECT_LT(d->RowTop[5] + d->PropertyLineHeight, d->PicturePropList->innerHeight());
  EXPECT_TRUE(d->PicturePropList->isVisible());
  EXPECT_FALSE(d->PellinData->isVisible());
  EXPECT_EQ(d->PropCompoundX, d->PropertyLineHeight + 4);
}

TEST_F(DisplayTest, ScreenFontReachesEveryPanel) {
  core::CompoundRows = 2;
  results::Display* d = OpenList(core::WinCompoundList, 4);
  ASSERT_NE(d, nullptr);
  const int before = d->DataLineHeight;
  core::ScreenFontSize = 20;
  // As with the kept mark, -1 stands for yes.
  core::ScreenFontBold = -1;
  core::SendCommand(d, core::CmdRefresh);
  // The loop includes panels that a compound list does not show, so the font has to be set on all
  // of them and not just on the visible one.
  for (PictureBox* p : {d->Lupe, d->CGraph, d->PictureSingleComp, d->PictureSingleProp,
                        d->PictureSingleRef, d->PellinDraw, d->PellinData, d->PictureCompID,
                        d->PicturePropList, d->PictureRefList}) {
    SCOPED_TRACE(p->objectName().toStdString());
    EXPECT_EQ(p->font().pointSizeF(), 20.0);
    EXPECT_TRUE(p->font().bold());
  }
  // A larger font is not enough: the refresh must also measure the lines again, or the rows would
  // be laid out with the old height.
  EXPECT_GT(d->DataLineHeight, before);
}
