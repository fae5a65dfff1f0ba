// The data display window on a real database: 200 compounds of the NCI
// sample file imported into a new database.
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cstdint>
#include <filesystem>

#include <sqlite3.h>

#include "core/command_channel.h"
#include "core/editor_types.h"
#include "common/sample_database.h"
#include "display_fixture.h"
#include "engine/engine.h"
#include "platform/text_codec.h"
#include "results/picture_box.h"
#include "results/single_views.h"

using namespace results;

namespace {

// The build takes this file before the named compounds, so its records become compounds 1 to 200
// and the three below become 201 to 203. The tests use these numbers directly.
const char* const SampleFile = "/usr/share/RDKit/Data/NCI/first_200.props.sdf";

// Three more compounds with names and CAS numbers, the last without a
// structure.
const char* const NamedCompounds =
    "ethanol\n  test\n\n"
    "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n"
    ">  <NAME>\nEthanol\n\n>  <SYNONYM>\nEthyl alcohol\n\n>  <CAS>\n64-17-5\n\n$$$$\n"
    "formaldehyde\n  test\n\n"
    "  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2990    0.7500    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  2  0\nM  END\n"
    ">  <NAME>\nFormaldehyde\n\n>  <CAS>\n50-00-0\n\n$$$$\n"
    "brine\n  test\n\n"
    "  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n"
    ">  <NAME>\nSodium chloride solution\n\n$$$$\n";

// Whether an image holds anything but the white background.
int InkedPixels(const QImage& image) {
  // Each pixel that differs at all from pure white counts, pale edge pixels of drawn text
  // included, so the tests compare against a lower bound rather than an exact number. An empty
  // image gives 0, since neither loop runs.
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != QColor(255, 255, 255)) ++n;
  return n;
}

}  // namespace

// The database is built once for the suite and shared through the static members. Each test then
// opens it in the main slot and closes it again, so a test must not change the file itself; the
// one that needs a broken database works on a copy. A failed build is kept as text in failure and
// reported by every test's SetUp.
class EngineDisplayTest : public DisplayTest {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    path = dir->filePath(QStringLiteral("sample.0zt"));
    const QString named = dir->filePath(QStringLiteral("named.sdf"));
    QFile f(named);
    if (f.open(QIODevice::WriteOnly)) f.write(NamedCompounds);
    // Closing writes out what QFile still buffers, so the import below reads the complete text.
    f.close();
    failure = testdb::Connect(client);
    // The build runs only with a connected client, and failure keeps the text of whichever step
    // went wrong first. Empty means that both succeeded.
    if (failure.empty())
      failure = testdb::Build(client, platform::toPath(path), {SampleFile, platform::toPath(named)},
                              platform::toPath(dir->filePath(QStringLiteral("import.txt"))));
  }

  static void TearDownTestSuite() {
    // The client goes before the directory, because deleting the QTemporaryDir removes the
    // database file the client has worked on. A client of 0 means that there is nothing to free.
    if (client) FREECLIENT(client);
    client = 0;
    delete dir;
    dir = nullptr;
  }

  void SetUp() override {
    DisplayTest::SetUp();
    ASSERT_EQ(failure, "") << "the sample database could not be made";
    core::MainClient = client;
    core::OpenDatabase(path, core::OpenMain);
    ASSERT_GE(core::Slots[1].SlotLevel, core::LevelRead);
    // 200 records from the sample file plus the 3 named ones. A single record dropped by the
    // import would shift the numbers the tests rely on.
    ASSERT_EQ(core::Slots[1].CompoundCount, 203);
  }

  void TearDown() override {
    DisplayTest::TearDown();
    // This runs even when an assertion ended SetUp early. With a failure text SetUp stopped before
    // opening anything, so there is no slot to close.
    if (failure.empty()) core::CloseSlot(core::SlotMain);
  }

  // Marks compounds 1 to 200 as hits and leaves out the named ones, 201 to 203. The bitmap and
  // HitCount are separate state and have to be set together. The bitmap is cleared first, so that
  // no hit of an earlier test remains.
  static void AllCompounds() {
    std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
    for (int32_t r = 1; r <= 200; ++r) setBit(core::HitBitmap, r, true);
    core::HitCount = 200;
  }

  static inline QTemporaryDir* dir = nullptr;
  static inline int32_t client = 0;
  // Starts out non-empty, so SetUp also fails if the suite's set-up never got as far as
  // connecting.
  static inline std::string failure = "the suite's set-up did not run";
  static inline QString path;
};

TEST_F(EngineDisplayTest, CompoundListShowsAndPagesTheRecords) {
  // The row count is set before the window is opened, since the page numbers below follow from it.
  core::CompoundRows = 3;
  AllCompounds();
  results::Display* d = Open(core::WinCompoundList);
  ASSERT_NE(d, nullptr);
  d->show();
  QApplication::processEvents();
  // 200 hits at 3 rows a page fill 66 pages, and the last 2 hits need a 67th.
  EXPECT_EQ(d->PageCount, 67);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("List of Compounds A (200 hits)"));
  for (int r = 1; r <= 3; ++r) {
    // The row arrays are indexed from 1, matching the row numbers on the page.
    const auto ri = static_cast<size_t>(r);
    SCOPED_TRACE(r);
    EXPECT_EQ(d->RowLabel[ri], QStringLiteral("#%1").arg(r));
    EXPECT_EQ(d->RowStructureNumber[ri], r);
    EXPECT_FALSE(d->RowInfo[ri].isEmpty());   // the formula
  }
  // Structures and texts were drawn into both halves of the table.
  EXPECT_GT(InkedPixels(d->PellinDraw->canvas().toImage()), 500);
  EXPECT_GT(InkedPixels(d->PellinData->canvas().toImage()), 200);

  QTest::keyClick(d->TextPage, Qt::Key_End);
  EXPECT_EQ(d->CurrentPage, 67);
  // The 66 full pages hold hits 1 to 198, which leaves #199 and #200 for the last page.
  EXPECT_EQ(d->RowsOnPage, 2);
  EXPECT_EQ(d->RowLabel[1], QStringLiteral("#199"));
  EXPECT_EQ(d->RowLabel[2], QStringLiteral("#200"));
  d->TextPage->setText(QStringLiteral("2"));
  QTest::keyClick(d->TextPage, Qt::Key_Return);
  // Page 2 begins after the first 3 hits, so its first row is record 4.
  EXPECT_EQ(d->RowIds[1], 4);
  EXPECT_EQ(d->RowLabel[1], QStringLiteral("#4"));
}

TEST_F(EngineDisplayTest, PropertiesOfTheRowsAreCountedAndListed) {
  core::CompoundRows = 2;
  core::CompoundDataRows = 4;
  AllCompounds();
  results::Display* d = Open(core::WinCompoundList);
  ASSERT_NE(d, nullptr);
  d->show();
  QApplication::processEvents();
  // Without a property on the first row the checks below would have nothing to look at, so the
  // test stops here.
  ASSERT_NE(d->RowFirstPropertyId[1], 0) << "the import mapped no property";
  EXPECT_GT(d->RowLineCount[1], 0);
  // Only as many lines as the row has room for carry a property number. A compound with 6 lines
  // fills entries 1 to 4, one with 2 lines fills entries 1 and 2, and the entries after that up to
  // MaxPropertyLines must be 0.
  const int32_t shown = std::min<int32_t>(d->RowLineCount[1], 4);
  for (int k = 1; k <= shown; ++k) EXPECT_GT(d->RowPropertyIds[1][static_cast<size_t>(k)], 0) << k;
  for (int k = shown + 1; k <= MaxPropertyLines; ++k)
    EXPECT_EQ(d->RowPropertyIds[1][static_cast<size_t>(k)], 0) << k;
}

TEST_F(EngineDisplayTest, SingleCompoundShowsItsIdentificationBlock) {
  core::CurrentCompoundId = 1;
  results::Display* d = Open(core::WinSingleCompound);
  ASSERT_NE(d, nullptr);
  d->show();
  QApplication::processEvents();
  // The single window pages through the whole database, not through a hit list, so its last page
  // is 203.
  EXPECT_EQ(d->DatabaseRecordCount, 203);
  EXPECT_EQ(d->StructureNumber, 1);
  ASSERT_GE(d->IdLineCount, 3);
  EXPECT_EQ(d->IdLabels[1], QStringLiteral("Comp. ID:"));
  EXPECT_EQ(d->IdValues[1], QStringLiteral("#1"));
  // Both labels are searched for by text, so the test does not fix their place in the block.
  EXPECT_TRUE(d->IdLabels.end() != std::find(d->IdLabels.begin(), d->IdLabels.end(), QStringLiteral("Formula:")));
  EXPECT_TRUE(d->IdLabels.end() != std::find(d->IdLabels.begin(), d->IdLabels.end(), QStringLiteral("Mass:")));
  EXPECT_GT(InkedPixels(d->PictureSingleComp->canvas().toImage()), 500);
  EXPECT_GT(InkedPixels(d->PictureCompID->canvas().toImage()), 100);
  // Paging steps through the records; the last one stops the strip.
  QTest::keyClick(d->TextPage, Qt::Key_PageDown);
  EXPECT_EQ(d->CurrentPage, 2);
  EXPECT_EQ(d->IdValues[1], QStringLiteral("#2"));
  QTest::keyClick(d->TextPage, Qt::Key_End);
  QTest::keyClick(d->TextPage, Qt::Key_PageDown);
  EXPECT_EQ(d->CurrentPage, 203);
}

TEST_F(EngineDisplayTest, PageEntryFindsCasNumbers) {
  core::CurrentCompoundId = 1;
  results::Display* d = Open(core::WinSingleCompound);
  ASSERT_NE(d, nullptr);
  // The same field that takes a page number also takes a CAS number. This one belongs to the first
  // named compound, which follows the 200 sample records and is therefore 201.
  d->TextPage->setText(QStringLiteral("64-17-5"));
  QTest::keyClick(d->TextPage, Qt::Key_Return);
  EXPECT_EQ(d->CurrentPage, 201);
  EXPECT_EQ(d->CompoundNames, QStringLiteral("Ethanol"));
  EXPECT_EQ(d->IdValues[2], QStringLiteral("64-17-5"));
  // One the database does not hold puts the record number back.
  d->TextPage->setText(QStringLiteral("7732-18-5"));
  QTest::keyClick(d->TextPage, Qt::Key_Return);
  EXPECT_EQ(d->CurrentPage, 201);
  EXPECT_EQ(d->TextPage->text(), QStringLiteral("201"));
}

// A property of one SD record holds every data field of it: each can be
// brought into view with the scroll bar or the wheel, and a window made tall
// enough shows them all at once.
TEST_F(EngineDisplayTest, SinglePropertyScrollsToItsLastField) {
  ASSERT_GE(core::Slots[1].PropertyCount, 1) << "the import mapped no property";
  core::CurrentPropertyId = 1;
  results::Display* d = Open(core::WinSingleProperty);
  ASSERT_NE(d, nullptr);
  d->show();
  QApplication::processEvents();
  const auto fields = SplitFieldLines(d->PropertyText, SIZE_MAX);
  // A record with few fields could fit the panel and leave nothing to scroll.
  ASSERT_GE(fields.size(), 15u) << d->PropertyText.toStdString();
  QScrollBar* bar = d->PropTextScroll;
  ASSERT_TRUE(bar->isVisible()) << "the fields do not fit the panel";
  ASSERT_GT(bar->maximum(), 0);
  auto canvas = [d] { return d->PictureSingleProp->canvas().toImage(); };
  auto wheel = [d](int steps) {
    const QPointF at(20, 20);
    // One wheel step is 120 units in Qt, and a negative vertical value scrolls towards the end of
    // the text. sendEvent delivers the event before it returns, so the bar can be checked right
    // after.
    QWheelEvent e(at, d->PictureSingleProp->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(d->PictureSingleProp, &e);
  };
  // Kept to show that the text is redrawn, which a moved bar alone would not prove.
  const QImage first = canvas();
  wheel(1);
  EXPECT_GT(bar->value(), 0) << "the wheel over the text scrolls it";
  EXPECT_NE(canvas(), first);
  // The limit of 100 steps makes a bar that stops moving fail the next assertion instead of
  // looping forever.
  for (int i = 0; i < 100 && bar->value() < bar->maximum(); ++i) wheel(1);
  ASSERT_EQ(bar->value(), bar->maximum());
  // At the end the last line stands inside the panel, at its bottom.
  const QImage last = canvas();
  const int lh = d->PropertyLineHeight;
  // Looks at a strip two text lines high, 2 pixels above the lower edge and without the rightmost
  // 20 pixels. With a height of 400 and lines of 16 it covers rows 366 to 397.
  EXPECT_GT(InkedPixels(last.copy(0, last.height() - 2 * lh - 2, last.width() - 20, 2 * lh)), 20);
  // The next record starts at its top again.
  QTest::keyClick(d->TextPage, Qt::Key_PageDown);
  EXPECT_EQ(d->CurrentPage, 2);
  EXPECT_EQ(bar->value(), 0);
  // Tall enough for every field: no scroll bar.
  d->resize(d->width(), 3000);
  QApplication::processEvents();
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(bar->maximum(), 0);
}

TEST_F(EngineDisplayTest, CompoundWithoutStructureIsShownByName) {
  std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
  // With three rows a page, row 2 is formaldehyde (202) and row 3 is the record without atoms
  // (203).
  for (int32_t r : {201, 202, 203}) setBit(core::HitBitmap, r, true);
  core::HitCount = 3;
  core::CompoundRows = 3;
  results::Display* list = Open(core::WinCompoundList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->RowNames[3], QStringLiteral("Sodium chloride solution"));
  EXPECT_EQ(list->RowStructureNumber[3], 0);
  // Exactly 16 characters, including the space after the number, so whatever follows the CAS
  // number is left open.
  EXPECT_EQ(list->RowInfo[2].left(16), QStringLiteral("CAS-RN: 50-00-0 "));

  core::CurrentCompoundId = 203;
  results::Display* d = Open(core::WinSingleCompound);
  ASSERT_NE(d, nullptr);
  d->show();
  QApplication::processEvents();
  EXPECT_EQ(d->StructureNumber, 0);
  EXPECT_EQ(d->CompoundNames, QStringLiteral("Sodium chloride solution"));
  // The name stands in the middle of the panel, nothing in its top half.
  const QImage panel = d->PictureSingleComp->canvas().toImage();
  EXPECT_EQ(InkedPixels(panel.copy(0, 0, panel.width(), panel.height() / 2 - 2)), 0);
  // Without this check a panel on which nothing was drawn would also pass the one above.
  EXPECT_GT(InkedPixels(panel), 50);
}

TEST_F(EngineDisplayTest, BinaryItemIsFreedInTheWindowsOwnSession) {
  // A template window's drawing slot belongs to the template session.
  core::OpenDatabase(path, core::OpenTemplate);
  ASSERT_GT(core::TemplateSession, 0);
  ASSERT_GE(core::Slots[2].SlotLevel, core::LevelRead);
  ASSERT_EQ(SETDRAWING(2, 1, 0, 0, 0, 0, core::TemplateSession), 0);
  const int32_t slot = SAVEDRAWING(0, core::TemplateSession);
  ASSERT_GT(slot, 0);

  // The window opened next has to belong to the template session. Otherwise it would release the
  // item in another session and the slot would still be there at the end.
  core::NewWindowSession = core::TemplateSession;
  core::CurrentPropertyId = 1;
  results::Display* d = Open(core::WinSingleProperty, 6);
  ASSERT_NE(d, nullptr);
  d->FreeBinData();   // the window's own (empty) item first
  // From here the window owns the slot. Unload has to free it and set BinValue back to 0.
  d->BinKind = core::BinStructure;
  d->BinValue = slot;
  d->Unload();
  EXPECT_EQ(d->BinValue, 0);
  // The slot is gone: taking it as a drawing fails now.
  EXPECT_NE(SETDRAWING(1, slot, 0, 0, 0, 0, core::TemplateSession), 0);
  core::CloseSlot(core::SlotTemplate);
}

// A copy of the sample database whose first page of compound rows is
// overwritten: the records on it cannot be read, the others can.
TEST_F(EngineDisplayTest, RecordsOnADamagedPageShowTheReasonNotAnEmptyRecord) {
  core::CloseSlot(core::SlotMain);
  const QString damaged = dir->filePath(QStringLiteral("damaged.0zt"));
  // QFile::copy does not overwrite, so a file left by an earlier run in this directory would make
  // it fail.
  QFile::remove(damaged);
  ASSERT_TRUE(QFile::copy(path, damaged));
  int64_t page = 0, pageSize = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(damaged.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Finds the lowest-numbered leaf page of the compound table. Leaf pages hold the rows
    // themselves, so damaging one loses its records while the rest of the tree stays readable.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT page_size FROM pragma_page_size), min(pageno) FROM dbstat "
                                 "WHERE name = 'compound' AND pagetype = 'leaf'",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    pageSize = sqlite3_column_int64(st, 0);
    page = sqlite3_column_int64(st, 1);
    // SQLite does not close a connection that still has an open statement, so the statement goes
    // first.
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  // With no matching page min() gives NULL, which reads as 0. Page 1 holds the file header, and
  // overwriting it would spoil the whole database.
  ASSERT_GT(page, 1);
  {
    QFile f(damaged);
    // Opened for reading as well, because write-only mode in Qt would empty the file first.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Pages are numbered from 1, so page 5 of 4096 bytes begins at offset 16384.
    ASSERT_TRUE(f.seek((page - 1) * pageSize));
    f.write(QByteArray(static_cast<int>(pageSize), '\xff'));
  }
  core::OpenDatabase(damaged, core::OpenMain);
  ASSERT_GE(core::Slots[1].SlotLevel, core::LevelRead) << "the rest of the file is sound";

  core::CurrentCompoundId = 1;
  results::Display* d = Open(core::WinSingleCompound);
  ASSERT_NE(d, nullptr);
  std::string engine;
  // Fetched right after the failed read and kept, since the list further down has to show the same
  // text for this record.
  GETENGINEMESSAGE(engine, core::MainClient);
  EXPECT_FALSE(engine.empty());
  EXPECT_EQ(d->CompoundNames, platform::fromEngine(engine).trimmed());
  EXPECT_NE(d->CompoundNames, QStringLiteral("(nothing defined)"));
  QTest::keyClick(d->TextPage, Qt::Key_End);
  EXPECT_EQ(d->CompoundNames, QStringLiteral("Sodium chloride solution")) << "a sound page reads";

  std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
  // One hit on the damaged page and one off it, so a single list page shows the reason beside a
  // readable record.
  for (int32_t r : {1, 203}) setBit(core::HitBitmap, r, true);
  core::HitCount = 2;
  core::CompoundRows = 2;
  results::Display* list = Open(core::WinCompoundList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->RowNames[1], platform::fromEngine(engine).trimmed());
  EXPECT_EQ(list->RowNames[2], QStringLiteral("Sodium chloride solution"));
  core::CloseSlot(core::SlotMain);
}
