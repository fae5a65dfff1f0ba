// The data panels under the mouse: hit tests, presses with each button and
// modifier, double-clicks, drops, rotation and the binary panel, on a small
// database with references and binary items (panel_fixture.h).
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/hand_over.h"
#include "core/status.h"
#include "display_fixture.h"
#include "engine/session/slots.h"
#include "panel_fixture.h"
#include "platform/message_box.h"
#include "results/page_strip.h"
#include "results/panel_mouse.h"
#include "results/picture_box.h"

using results::Display;
using namespace results;

namespace {

// The marked-up texts use a character 1 before a carriage return for a new line and before a tab
// for the value column. Expected texts are built from these two.
const QString NL = QString(QChar(1)) + QChar(13), Tab = QString(QChar(1)) + QChar(9);

// PanelPress is filled by position: x, y, right button, shift, ctrl. The last three are all bool,
// so reordering those members would still compile and silently swap their meanings.
PanelPress Left(int x, int y, bool shift = false, bool ctrl = false) { return {x, y, false, shift, ctrl}; }
PanelPress Right(int x, int y, bool shift = false, bool ctrl = false) { return {x, y, true, shift, ctrl}; }

// An empty clipboard and a clipboard without this format both give an empty array, so callers
// cannot tell them apart.
QByteArray Clip(const char* mime) {
  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  return d ? d->data(QString::fromLatin1(mime)) : QByteArray();
}
// The marked-up text of the last text copy.
QString ClipText() { return platform::fromEngine(Clip("application/x-zt1-text").toStdString()); }
// Both formats are required, so a copy that supplies only the vector or only the pixel picture
// counts as no picture.
bool ClipHasPicture() { return !Clip("image/svg+xml").isEmpty() && !Clip("image/png").isEmpty(); }

// Records status messages and message boxes.
struct Recorder {
  std::vector<int16_t> statuses;
  QStringList messages;
  // The status and message hooks keep a pointer to this object. It has to stay in place until
  // uninstall() has run, or a later message would write into a destroyed recorder. Answering IdOk
  // at once lets the tested code go on without a box waiting for a click.
  void install() {
    core::RegisterStatusLine({[this](int16_t c) { statuses.push_back(c); }, [](int16_t) {}, {}});
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages << text;
      return platform::IdOk;
    });
  }
  // The hooks are global, so no object is needed to clear them.
  static void uninstall() {
    core::RegisterStatusLine({});
    platform::SetMessageBoxHook({});
  }
  // -1 stands for no status since the last clearing; the case tables use it for presses that must
  // stay silent.
  int16_t last() const { return statuses.empty() ? int16_t{-1} : statuses.back(); }
};

}  // namespace

// --- Hit tests ----------------------------------------------------------------------------

TEST(PanelHitTest, CompoundRowsAndLines) {
  // Rows of 50 pixels (4 property lines of 10, the label line), 3 rows on the page.
  struct Case { int y, rowsOnPage, row; } rows[] = {
      {-1, 3, 0}, {0, 3, 1}, {49, 3, 1}, {50, 3, 2}, {149, 3, 3}, {150, 3, 0}, {150, 4, 4},
      {10000, 20, 0}, {0, 0, 0},
  };
  // Rows count from 1 and 0 means none. With rows of 50 pixels, y = 150 works out as 150 / 50 + 1
  // = 4, which is refused with three rows on the page and accepted with four.
  for (const Case& c : rows) EXPECT_EQ(CompoundRowAt(c.y, 50, c.rowsOnPage), c.row) << c.y;
  struct Line { int y, rowTop, dataRows, line; } lines[] = {
      {50, 50, 4, 0}, {59, 50, 4, 0}, {60, 50, 4, 1}, {99, 50, 4, 4}, {100, 50, 4, -1},
      {49, 50, 4, -1}, {50 + 10 * 31, 50, 40, -1},   // never beyond the 30 lines a row keeps
  };
  for (const Line& c : lines) EXPECT_EQ(CompoundLineAt(c.y, c.rowTop, 10, c.dataRows), c.line) << c.y;
  // A row height of 0 must be answered with no row, not divided by.
  EXPECT_EQ(CompoundRowAt(10, 0, 3), 0);
}

TEST(PanelHitTest, TableAndPanelLines) {
  struct Case { int y, table, panel, reference; } cases[] = {
      // y: property table line (header 0), property panel line, reference row
      {-5, -1, 0, 0}, {0, 0, 1, 1}, {11, 0, 1, 1}, {12, 1, 1, 1}, {13, 1, 1, 1}, {14, 1, 2, 1},
      {24, 2, 2, 2}, {2 + 30 * 12, 30, 0, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PropertyTableLineAt(c.y, 12), c.table) << c.y;
    EXPECT_EQ(PropertyPanelLineAt(c.y, 12), c.panel) << c.y;
    EXPECT_EQ(ReferenceRowAt(c.y, 12), c.reference) << c.y;
  }
  EXPECT_EQ(PropertyPanelLineAt(5, 0), 0);
}

TEST(PanelHitTest, IdentificationLines) {
  struct Case { int y, scroll, count, line; } cases[] = {
      {0, 0, 5, 1}, {2, 0, 5, 1}, {13, 0, 5, 2}, {2 + 4 * 11, 0, 5, 5},
      {900, 0, 5, 5},    // below the last line: the last line
      {2, 2, 5, 3}, {-20, 2, 5, 3}, {900, 2, 5, 5}, {10, 0, 0, 0},
  };
  // The first line starts at y = 2 and scrolled lines are added: y = 13 gives (13 - 2) / 11 + 1 =
  // 2, and y = 2 with two lines scrolled away gives 3. Positions above the block count as the
  // first visible line. Without lines the answer is 0.
  for (const Case& c : cases) EXPECT_EQ(IdLineAt(c.y, 11, c.scroll, c.count), c.line) << c.y;
}

TEST(PanelHitTest, RankAmongHits) {
  // Ten words of 16 bits hold records 0 to 159. Records 15 and 16 sit on either side of a word
  // boundary, and 5000 lies outside the bitmap, where the rank must be 0 without reading past its
  // end.
  HitBitmap hits(10, 0);
  for (int32_t r : {3, 15, 16, 17, 100}) setBit(hits, r, true);
  struct Case { int32_t record; int64_t rank; } cases[] = {
      {3, 1}, {15, 2}, {16, 3}, {17, 4}, {100, 5}, {4, 0}, {0, 0}, {-1, 0}, {5000, 0}};
  for (const Case& c : cases) EXPECT_EQ(RankOf(hits, c.record), c.rank) << c.record;
}

// The information line of a row is taken apart again: what follows the CAS-RN label up to the
// slash is the number and the rest is the formula. Without that label the whole text is the
// formula. The number's line ends in a line break, the formula's does not.
TEST(PanelHitTest, IdentificationTextOfACompoundRow) {
  const QString head = QStringLiteral("Comp. ID:") + Tab + "#4" + NL;
  struct Case { const char* info; QString text; } cases[] = {
      {"CAS-RN: 64-17-5 / C2H6O", head + "CAS-RN:" + Tab + "64-17-5" + NL + "Formula:" + Tab + "C2H6O"},
      {"CAS-RN: 64-17-5", head + "CAS-RN:" + Tab + "64-17-5" + NL},
      {"C2H6O", head + "Formula:" + Tab + "C2H6O"},
      {"", head},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompoundIdentificationText(QStringLiteral("#4"), QString::fromLatin1(c.info)), c.text)
        << c.info;
}

// --- Drops without a database ----------------------------------------------------------------

class PanelDropTest : public DisplayTest {
 protected:
  // 77 is a made-up session number, enough for drops that compare sessions without reading a
  // database. Three rows per page fix the page numbers that the tests expect.
  void SetUp() override {
    DisplayTest::SetUp();
    core::MainClient = 77;
    core::NewWindowSession = 77;
    core::CompoundRows = 3;
    rec.install();
  }
  // The recorder is a member of the fixture, so its hooks must be gone before the fixture is
  // destroyed.
  void TearDown() override {
    Recorder::uninstall();
    DisplayTest::TearDown();
  }
  // The record is cleared first so that no id from an earlier drop remains. Tests then fill in
  // just the ids their drop carries.
  static void Item(int32_t session) {
    core::ClearHandOverRecord();
    core::HandOver.Kind = core::HandOverItem;
    core::HandOver.Session = session;
  }
  Recorder rec;
};

TEST_F(PanelDropTest, DroppedCompoundJoinsTheListAtItsRank) {
  core::HitBitmap.assign(101, 0);
  for (int32_t r : {10, 20, 30, 40, 50, 60, 70}) setBit(core::HitBitmap, r, true);
  // The count is kept apart from the bitmap and has to equal the number of bits set above.
  core::HitCount = 7;
  results::Display* d = Open(core::WinCompoundList);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->RowsPerPage, 3);
  d->ListFile = QStringLiteral("old.zl1");

  // A new record: counted, the list no longer the saved one, its page shown.
  AddDroppedRecord(*d, 45);   // rank 5 of 8: page 2
  EXPECT_EQ(d->HitTotal, 8);
  EXPECT_TRUE(d->ListFile.isEmpty());
  EXPECT_EQ(d->CurrentPage, 2);
  EXPECT_EQ(Rows(d), (std::vector<int32_t>{40, 45, 50}));

  // Listed on another page: only the page changes.
  d->ListFile = QStringLiteral("again.zl1");
  // 70 is now the eighth hit, on page (8 - 1) / 3 + 1 = 3. The list itself is unchanged, so the
  // name of its saved file must stay.
  AddDroppedRecord(*d, 70);
  EXPECT_EQ(d->HitTotal, 8);
  EXPECT_EQ(d->ListFile, QStringLiteral("again.zl1"));
  EXPECT_EQ(d->CurrentPage, 3);

  // On its own page: nothing is reloaded (the current row stays).
  d->CurrentRow = 2;
  // 60 is rank 7 and so the first row of page 3. Row 2 staying current shows that the drop neither
  // reloads the page nor moves to the dropped record.
  AddDroppedRecord(*d, 60);
  EXPECT_EQ(d->CurrentPage, 3);
  EXPECT_EQ(d->CurrentRow, 2);
}

// A page of a pair list holds one pair, with a row for each member, so the page number is also the
// number of the pair.
TEST_F(PanelDropTest, PairsFoundAppendedOrRefused) {
  for (int16_t columns : {2, 3}) {
    SCOPED_TRACE(columns);
    results::Display* d = OpenPairs(5, columns);   // pairs (i, 100 + i, 200 + i)
    ASSERT_NE(d, nullptr);
    d->ListFile = QStringLiteral("pairs.zl2");
    Item(77);
    core::HandOver.PairMember1 = 4;
    core::HandOver.PairMember2 = 104;
    core::HandOver.PairMember3 = columns == 3 ? 204 : 0;
    PellinDraw_DragDrop(*d);
    EXPECT_EQ(d->CurrentPage, 4);
    EXPECT_EQ(d->HitTotal, 5);
    EXPECT_EQ(d->ListFile, QStringLiteral("pairs.zl2"));

    // Not held (with three columns the third member counts too): appended.
    core::HandOver.PairMember2 = columns == 3 ? 104 : 999;
    core::HandOver.PairMember3 = columns == 3 ? 999 : 0;
    PellinDraw_DragDrop(*d);
    EXPECT_EQ(d->HitTotal, 6);
    EXPECT_EQ(d->PageCount, 6);
    EXPECT_EQ(d->CurrentPage, 6);
    EXPECT_TRUE(d->ListFile.isEmpty());
    EXPECT_EQ(d->RowIds[1], 4);
    // The row of the last member is the column count: row 2 or row 3.
    EXPECT_EQ(d->RowIds[columns], 999);
    // The window is unloaded so that the next column count starts with a newly opened one.
    platform::Form::UnloadAll();
  }
}

// OpenPairs fills pairs (i, 100 + i), so (1, 5) is not among them and would have to be appended.
// At the limit the drop shows a message and leaves both the list and the page as they were.
TEST_F(PanelDropTest, TheTwentyThousandAndFirstPairIsRefused) {
  results::Display* d = OpenPairs(core::MaxPairs, 2);
  ASSERT_NE(d, nullptr);
  Item(77);
  core::HandOver.PairMember1 = 1;
  core::HandOver.PairMember2 = 5;
  PellinDraw_DragDrop(*d);
  EXPECT_EQ(rec.messages, QStringList{QStringLiteral("List is too long")});
  EXPECT_EQ(d->HitTotal, core::MaxPairs);
  EXPECT_EQ(d->CurrentPage, 1);
}

TEST_F(PanelDropTest, CompoundOnAPairListIsSoughtFromTheCurrentPairOn) {
  core::PairCount = 5;
  core::PairColumns = 2;
  // The pair arrays count from 1, so the leading 0 is padding. Compound 7 stands in pairs 2 and 4
  // as first member and in pair 3 as second.
  const int32_t first[] = {0, 1, 7, 3, 7, 5}, second[] = {0, 11, 12, 7, 14, 15};
  for (int i = 1; i <= 5; ++i) {
    core::PairFirst[static_cast<size_t>(i)] = first[i];
    core::PairSecond[static_cast<size_t>(i)] = second[i];
  }
  results::Display* d = Open(core::WinPairList);
  ASSERT_NE(d, nullptr);
  struct Case { int32_t compound, from, page; int16_t status; } cases[] = {
      {7, 1, 2, -1}, {7, 2, 2, -1}, {7, 3, 3, -1}, {7, 5, 2, -1},   // wraps round
      {15, 1, 5, -1}, {99, 2, 2, core::MsgNotFound},
  };
  // The search includes the current pair, so 7 from page 3 stays on 3. From page 5 it tries 5,
  // then 1, and stops at 2. A compound in no pair leaves the page alone and reports MsgNotFound.
  for (const Case& c : cases) {
    d->CurrentPage = c.from;
    d->FillPage(1);
    rec.statuses.clear();
    Item(77);
    core::HandOver.CompoundId = c.compound;
    PellinDraw_DragDrop(*d);
    EXPECT_EQ(d->CurrentPage, c.page) << c.compound << " from " << c.from;
    EXPECT_EQ(rec.last(), c.status) << c.compound;
  }
}

TEST_F(PanelDropTest, RefusedDrops) {
  HitsOneTo(5);
  results::Display* compounds = Open(core::WinCompoundList, 1);
  results::Display* properties = Open(core::WinPropertyList, 1);
  results::Display* references = Open(core::WinReferenceList, 1);
  ASSERT_TRUE(compounds && properties && references);

  // Another database: status 9 on the compound table, silence on the others.
  Item(78);
  // 9 is not among the five hits, so a drop taken by mistake would show up as a total of six.
  core::HandOver.CompoundId = core::HandOver.PropertyId = core::HandOver.ReferenceId = 9;
  PellinDraw_DragDrop(*compounds);
  EXPECT_EQ(rec.last(), core::MsgOtherDatabase);
  rec.statuses.clear();
  PicturePropList_DragDrop(*properties);
  PictureRefList_DragDrop(*references);
  EXPECT_TRUE(rec.statuses.empty());
  for (results::Display* d : {compounds, properties, references}) EXPECT_EQ(d->HitTotal, 5);

  // Only items of this program's own drags are taken.
  struct Case { int16_t kind; bool own, taken; } cases[] = {
      {core::HandOverItem, true, true}, {core::HandOverElement, true, false},
      {core::HandOverItem, false, false}, {core::HandOverNone, true, false}};
  // Both conditions must hold: the record describes an item, and the drag comes from this program.
  for (const Case& c : cases) {
    Item(77);
    core::HandOver.Kind = c.kind;
    EXPECT_EQ(TakesDrag(*compounds, compounds->PellinDraw, c.own), c.taken) << c.kind << c.own;
    EXPECT_EQ(TakesDrag(*properties, properties->PicturePropList, c.own), c.taken);
    EXPECT_EQ(TakesDrag(*references, references->PictureRefList, c.own), c.taken);
  }
  Item(77);
  // The panel counts as well as the window: a panel that does not carry the window's list refuses
  // the same item.
  EXPECT_FALSE(TakesDrag(*compounds, compounds->PicturePropList, true));
  EXPECT_FALSE(TakesDrag(*properties, properties->PellinDraw, true));

  // Drag data that another program made, even with the right format.
  Item(77);
  core::HandOver.CompoundId = 9;
  QMimeData* data = core::NewHandOverMimeData();
  // An event made by hand, with no drag running, has no source widget, just as Qt reports a drag
  // from another program. The event does not own the data, so the test deletes it after sending.
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(compounds->PellinDraw, &drop);
  delete data;
  EXPECT_EQ(compounds->HitTotal, 5);
  EXPECT_FALSE(drop.isAccepted());
}

// --- On the fixture database ------------------------------------------------------------------

class PanelMouseTest : public DisplayTest {
 protected:
  // The session and the database file are made once and shared by the tests of this suite. If the
  // engine gives no session, written stays false and SetUp fails the test with a plain assertion.
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    int32_t version = 0;
    if (CONNECTCLIENT(EngineInterfaceVersion, version, 0, client) != EngineOk || client == 0) return;
    path = dir->filePath(QStringLiteral("panels.0zt"));
    written = WritePanelFixture(path, client);
    // For trying the panels by hand: ZT1_PANEL_FIXTURE names where a copy goes.
    const QString keep = qEnvironmentVariable("ZT1_PANEL_FIXTURE");
    if (written && !keep.isEmpty()) {
      // QFile::copy does not overwrite, so an older copy has to go first.
      QFile::remove(keep);
      QFile::copy(path, keep);
    }
  }
  static void TearDownTestSuite() {
    // The session is freed before the temporary directory is deleted together with the database
    // file in it.
    if (client) FREECLIENT(client);
    client = 0;
    delete dir;
    dir = nullptr;
  }
  // The row settings are in place before a window is opened, since the number of rows on a page
  // depends on them. Googletest skips the test body when an assertion here fails, but still runs
  // TearDown.
  void SetUp() override {
    DisplayTest::SetUp();
    ASSERT_TRUE(written);
    core::MainClient = client;
    core::NewWindowSession = client;
    core::CompoundRows = 3;
    core::CompoundDataRows = 4;
    core::OpenDatabase(path, core::OpenMain);
    ASSERT_GE(core::Slots[1].SlotLevel, core::LevelRead);
    ASSERT_GE(core::Slots[1].PropertyCount, 5);
    rec.install();
  }
  void TearDown() override {
    Recorder::uninstall();
    DisplayTest::TearDown();
    core::CloseSlot(core::SlotMain);
  }

  // The tests work out mouse positions from the laid-out window, so it gets a fixed width, is
  // shown, and has its pending events handled first. Null passes through, leaving the caller's
  // assertion to report a window that did not open.
  static results::Display* Shown(results::Display* d) {
    if (d) {
      d->resize(900, d->height());
      d->show();
      QApplication::processEvents();
    }
    return d;
  }
  static results::Display* ListOf(int16_t kind, int32_t n, int16_t slot = 1) {
    HitsOneTo(n);
    return Shown(Open(kind, slot));
  }
  static results::Display* Single(int16_t kind, int32_t record, int16_t slot = 1) {
    // All three ids are set, so the caller need not know which one the given kind reads.
    core::CurrentCompoundId = core::CurrentPropertyId = core::CurrentReferenceId = record;
    return Shown(Open(kind, slot));
  }
  // The window open in a slot of a kind, if any.
  static results::Display* InSlot(int16_t kind, int16_t slot) {
    // The cast lets null through, so a null result means that the slot holds no window of this
    // kind.
    return qobject_cast<results::Display*>(core::RegistryOf(kind).Windows[static_cast<size_t>(slot)].data());
  }
  // Removes the traces of earlier presses: the hand-over record, the clipboard, the recorded
  // statuses and the enlarged view. Selection and current row are not reset, so a case that
  // selects a record has to clear it itself.
  void Fresh(results::Display* d) {
    core::ClearHandOverRecord();
    QGuiApplication::clipboard()->clear();
    rec.statuses.clear();
    HideEnlargedView(*d);
  }
  // The middle of line k of row r of the compound table.
  static int LineY(const results::Display* d, int r, int k) {
    return d->RowTop[static_cast<size_t>(r)] + k * d->DataLineHeight + d->DataLineHeight / 2;
  }
  // Reads the property straight from the engine, giving an expected text that does not pass
  // through the window under test.
  static int32_t ShortText(int32_t property, QString& out) {
    int32_t c = 0, r = 0, n = 0, v = 0;
    int16_t k = 0;
    std::string cl, rl, t;
    const int32_t rc = GETSINGLEPROPERTY(property, c, r, cl, rl, t, n, 1, k, v, client);
    out = TrimEngineText(platform::fromEngine(t));
    return rc;
  }

  static inline QTemporaryDir* dir = nullptr;
  static inline int32_t client = 0;
  static inline QString path;
  static inline bool written = false;
  Recorder rec;
};

TEST_F(PanelMouseTest, CompoundTablePresses) {
  results::Display* d = ListOf(core::WinCompoundList, core::Slots[1].CompoundCount);
  ASSERT_NE(d, nullptr);
  // The search runs from the last row upwards and leaves out row 1, because the cases start with
  // row 1 current and must be seen to move away from it.
  int r = 0;   // a row with a property line
  for (int i = d->RowsOnPage; i >= 1 && r == 0; --i)
    if (d->RowPropertyIds[static_cast<size_t>(i)][1] > 0 && i > 1) r = i;
  ASSERT_GT(r, 1);
  const auto ri = static_cast<size_t>(r);
  const int32_t compound = d->RowIds[ri], property = d->RowPropertyIds[ri][1];
  QString shortText;
  ShortText(property, shortText);
  // One position in each half of the data panel: inside the label column, and 20 pixels past its
  // edge.
  const int label = d->LabelColumnWidth / 2, info = d->LabelColumnWidth + 20;

  enum Panel { Draw, Data };
  enum Copy { None, Picture, Text };
  struct Case {
    const char* name;
    Panel panel;
    int x, line;
    PanelPress press;
    bool selected, view;
    int32_t handCompound, handProperty;
    Copy clip;
    QString text;
    int16_t status;
  } cases[] = {
      {"structure, left", Draw, 40, 0, Left(0, 0), false, false, compound, 0, None, {}, -1},
      {"structure, shift left", Draw, 40, 0, Left(0, 0, true), false, false, compound, 0, None, {}, -1},
      {"structure, right", Draw, 40, 0, Right(0, 0), false, true, 0, 0, None, {}, -1},
      {"structure, ctrl right", Draw, 40, 0, Right(0, 0, false, true), false, true, 0, 0, Picture, {}, -1},
      {"label, left", Data, label, 0, Left(0, 0), true, false, 0, 0, None, {}, -1},
      {"information, left", Data, info, 0, Left(0, 0), false, false, 0, 0, None, {}, -1},
      {"information, right", Data, info, 0, Right(0, 0), false, true, 0, 0, None, {}, -1},
      {"label, ctrl right", Data, label, 0, Right(0, 0, false, true), false, false, 0, 0, Text,
       d->RowLabel[ri] + Tab + d->RowInfo[ri], core::MsgCopied},
      {"property, left", Data, info, 1, Left(0, 0), false, false, 0, property, None, {}, -1},
      {"property, right", Data, info, 1, Right(0, 0), false, true, 0, 0, None, {}, -1},
      {"property, ctrl right", Data, info, 1, Right(0, 0, false, true), false, false, 0, 0, Text,
       shortText, core::MsgCopied},
  };
  // Each case is copied because its press coordinates are filled in from the laid-out window just
  // before use.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(d);
    d->CurrentRow = 1;
    d->SelectCompoundRow();
    c.press.x = c.x;
    c.press.y = LineY(d, r, c.line);
    if (c.panel == Draw) PellinDraw_MouseDown(*d, c.press);
    else PellinData_MouseDown(*d, c.press);
    EXPECT_EQ(d->CurrentRow, r);
    EXPECT_EQ(d->IsSelected(compound), c.selected);
    EXPECT_EQ(d->Lupe->isVisible(), c.view);
    EXPECT_EQ(core::HandOver.CompoundId, c.handCompound);
    EXPECT_EQ(core::HandOver.PropertyId, c.handProperty);
    // A left press on a structure or a property line already fills the hand-over record and notes
    // the panel as the start of a possible drag. The other presses must leave the record empty, or
    // a later drop could carry a stale item.
    const bool drags = c.handCompound || c.handProperty;
    EXPECT_EQ(core::HandOver.Kind, drags ? core::HandOverItem : core::HandOverNone);
    if (drags) {
      EXPECT_EQ(core::HandOver.Session, client);
      EXPECT_EQ(PendingDragOf(*d).panel, c.panel == Draw ? d->PellinDraw : d->PellinData);
    }
    if (c.handCompound) {
      // A structure also hands over its drawing, by number and kind, and not just the compound's
      // id.
      EXPECT_EQ(core::HandOver.Drawing, d->RowStructureNumber[ri]);
      EXPECT_EQ(core::HandOver.DrawingKind, d->RowStructureKind[ri]);
    }
    EXPECT_EQ(ClipHasPicture(), c.clip == Picture);
    // A copied structure must offer the molfile beside the pictures, so that it can be pasted as a
    // structure too.
    if (c.clip == Picture) {
      EXPECT_FALSE(Clip("chemical/x-mdl-molfile").isEmpty());
    }
    EXPECT_EQ(ClipText(), c.text);
    EXPECT_EQ(rec.last(), c.status);
    // A left press leaves a nonzero press position and a right press leaves 0.
    EXPECT_EQ(d->PressX != 0, !c.press.right);
    // Selecting is a toggle, and the later cases expect the compound to be unselected, so the case
    // undoes its own click.
    if (c.selected) {   // a second click clears it
      PellinData_MouseDown(*d, c.press);
      EXPECT_FALSE(d->IsSelected(compound));
    }
  }
  // A release anywhere hides the view.
  PellinData_MouseDown(*d, Right(info, LineY(d, r, 0)));
  ASSERT_TRUE(d->Lupe->isVisible());
  // The release lies outside the panel, as when the pointer is moved away with the button held
  // down.
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(-50, -50), QPointF(-50, -50), Qt::RightButton,
                 Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(d->PellinData, &up);
  EXPECT_FALSE(d->Lupe->isVisible());
  // Presses that hit no row change nothing.
  d->CurrentRow = 1;
  PellinDraw_MouseDown(*d, Left(20, -3));
  PellinData_MouseDown(*d, Left(label, d->RowBottom[static_cast<size_t>(d->RowsOnPage)] + 5));
  EXPECT_EQ(d->CurrentRow, 1);
}

TEST_F(PanelMouseTest, PairRowsDragTheWholePairAndSelectTogether) {
  for (int16_t columns : {2, 3}) {
    SCOPED_TRACE(columns);
    core::PairCount = 2;
    core::PairColumns = columns;
    for (int i = 1; i <= 2; ++i) {
      // The pairs are (1, 3) and (1, 4), with 2 as the third member when there are three columns.
      // Page 1 shows the first pair, so its second row is compound 3.
      core::PairFirst[static_cast<size_t>(i)] = 1;
      core::PairSecond[static_cast<size_t>(i)] = 2 + i;
      core::PairThird[static_cast<size_t>(i)] = 2;
    }
    results::Display* d = Shown(Open(core::WinPairList));
    ASSERT_NE(d, nullptr);
    Fresh(d);
    PellinDraw_MouseDown(*d, Left(30, LineY(d, 2, 1)));
    EXPECT_EQ(core::HandOver.CompoundId, 3);
    EXPECT_EQ(core::HandOver.PairMember1, 1);
    EXPECT_EQ(core::HandOver.PairMember2, 3);
    EXPECT_EQ(core::HandOver.PairMember3, columns == 3 ? 2 : 0);

    // Samples the background of a row's label cell, 2 pixels across and 3 down from its corner.
    auto labelColour = [d](int r) {
      return d->PellinData->canvas().toImage().pixelColor(2, d->RowTop[static_cast<size_t>(r)] + 3);
    };
    // The first pass selects and the second clears, by a click on the pair's last row. The rows
    // change colour together, yet the pair counts as one selection.
    for (bool selected : {true, false}) {
      PellinData_MouseDown(*d, Left(d->LabelColumnWidth / 2, LineY(d, columns, 0)));
      EXPECT_EQ(d->IsSelected(1), selected);
      EXPECT_EQ(d->SelectedCount, selected ? 1 : 0);
      for (int r = 1; r <= columns; ++r)
        EXPECT_EQ(labelColour(r), selected ? SelectedColour : PanelBackground) << r;
    }
    platform::Form::UnloadAll();
    // Runs the postponed deletions now. No event loop regains control between the passes, so
    // unloaded windows would otherwise linger.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(PanelMouseTest, DoubleClicksOnTheCompoundTable) {
  results::Display* d = ListOf(core::WinCompoundList, 3, 2);
  ASSERT_NE(d, nullptr);
  const int32_t second = d->RowIds[2];
  // A label cell toggles once, then the compound opens.
  PellinData_MouseDown(*d, Left(d->LabelColumnWidth / 2, LineY(d, 2, 0)));
  PellinData_DblClick(*d);
  // Still selected: the press toggled the compound and the double-click did not toggle it back.
  EXPECT_TRUE(d->IsSelected(second));
  results::Display* single = InSlot(core::WinSingleCompound, 1);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->CurrentPage, second);
  // The window is closed so that the checks for an empty slot 1 below are not met by this one.
  single->Unload();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // After a right press nothing opens, on either half.
  PellinDraw_MouseDown(*d, Right(30, LineY(d, 1, 1)));
  PellinDraw_DblClick(*d);
  PellinData_MouseDown(*d, Right(d->LabelColumnWidth + 5, LineY(d, 1, 0)));
  PellinData_DblClick(*d);
  EXPECT_EQ(InSlot(core::WinSingleCompound, 1), nullptr);
  EXPECT_EQ(InSlot(core::WinSingleProperty, 1), nullptr);

  // A property line opens the property; the structure its compound.
  int r = 1;
  while (r < d->RowsOnPage && d->RowPropertyIds[static_cast<size_t>(r)][1] == 0) ++r;
  const int32_t property = d->RowPropertyIds[static_cast<size_t>(r)][1];
  // The search above also stops at the last row when no row has a property, so the id has to be
  // checked.
  ASSERT_GT(property, 0);
  PellinData_MouseDown(*d, Left(d->LabelColumnWidth + 5, LineY(d, r, 1)));
  PellinData_DblClick(*d);
  ASSERT_NE(InSlot(core::WinSingleProperty, 1), nullptr);
  // In a window for a single record the current page is the record's number.
  EXPECT_EQ(InSlot(core::WinSingleProperty, 1)->CurrentPage, property);
  PellinDraw_MouseDown(*d, Left(30, LineY(d, 1, 1)));
  PellinDraw_DblClick(*d);
  ASSERT_NE(InSlot(core::WinSingleCompound, 1), nullptr);
  EXPECT_EQ(InSlot(core::WinSingleCompound, 1)->CurrentPage, d->RowIds[1]);
}

TEST_F(PanelMouseTest, PropertyTableColumnsOpenTheirRecords) {
  results::Display* d = ListOf(core::WinPropertyList, core::Slots[1].PropertyCount, 2);
  ASSERT_NE(d, nullptr);
  int j = 1;   // a row that cites a reference
  while (j < d->RowsOnPage && d->RowReferenceIds[static_cast<size_t>(j)] == 0) ++j;
  const auto ji = static_cast<size_t>(j);
  ASSERT_GT(d->RowReferenceIds[ji], 0);
  const int y = d->RowTop[ji] + d->PropertyLineHeight / 2;
  // One position in each column. Kind 0 marks the selecting column, from which a double-click must
  // open nothing.
  struct Case { int x; int16_t kind; int32_t record; bool selects; } cases[] = {
      {2, 0, 0, true},
      {d->PropCompoundX + 1, core::WinSingleCompound, d->RowCompoundIds[ji], false},
      {d->PropReferenceX + 1, core::WinSingleReference, d->RowReferenceIds[ji], false},
      {d->PropTextX + 3, core::WinSingleProperty, d->RowIds[ji], false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Fresh(d);
    PicturePropList_MouseDown(*d, Left(c.x, y));
    EXPECT_EQ(d->CurrentRow, j);
    EXPECT_EQ(d->IsSelected(d->RowIds[ji]), c.selects);
    // Only the text column drags.
    EXPECT_EQ(core::HandOver.PropertyId, c.kind == core::WinSingleProperty ? d->RowIds[ji] : 0);
    PicturePropList_DblClick(*d);
    // The three kinds are checked after each double-click, so a wrong or an additional window is
    // noticed as well as a missing one.
    for (int16_t kind : {core::WinSingleCompound, core::WinSingleProperty, core::WinSingleReference}) {
      results::Display* opened = InSlot(kind, 1);
      EXPECT_EQ(opened != nullptr, kind == c.kind) << kind;
      if (opened) {
        EXPECT_EQ(opened->CurrentPage, c.record);
        opened->Unload();
      }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A further press clears the selection, leaving the row as the next case expects it.
    if (c.selects) PicturePropList_MouseDown(*d, Left(c.x, y));
  }
  // The header and the rows below the page act on nothing.
  Fresh(d);
  d->CurrentRow = 1;
  PicturePropList_MouseDown(*d, Left(d->PropTextX + 3, 1));
  PicturePropList_MouseDown(*d, Right(d->PropTextX + 3, 1));
  EXPECT_EQ(d->CurrentRow, 1);
  EXPECT_EQ(core::HandOver.Kind, core::HandOverNone);
  EXPECT_FALSE(d->Lupe->isVisible());
}

TEST_F(PanelMouseTest, ReferenceTablePresses) {
  results::Display* d = ListOf(core::WinReferenceList, core::Slots[1].ReferenceCount, 2);
  ASSERT_NE(d, nullptr);
  ASSERT_GE(d->RowsOnPage, 2);
  // A reference row is two text lines high, so row 2 starts at twice the line height; 3 more
  // pixels lie inside it.
  const int y = 2 * d->ReferenceLineHeight + 3;   // row 2
  const int32_t reference = d->RowIds[2];
  std::string label, text;
  GETSINGLEREFERENCE(reference, label, text, 1, client);
  QString shortText = TrimEngineText(platform::fromEngine(text));
  const QString l = platform::fromEngine(label).trimmed();
  // Character 0x7F divides the text into a first part and the rest. In the copy the rest moves to
  // a second line whose label column is empty. A text without the divider stays on the label's
  // line.
  const QString copied = shortText.contains(QChar(0x7F))
                             ? l + Tab + shortText.section(QChar(0x7F), 0, 0) + NL + Tab +
                                   shortText.section(QChar(0x7F), 1)
                             : l + Tab + shortText;
  struct Case { PanelPress press; bool selected, view; int32_t hand; QString clip; int16_t status; } cases[] = {
      {Left(2, y), true, false, 0, {}, -1},
      {Left(d->RefLabelX + 4, y), false, false, reference, {}, -1},
      {Right(d->RefLabelX + 4, y), false, true, 0, {}, -1},
      {Right(2, y, false, true), false, false, 0, copied, core::MsgCopied},
  };
  for (const Case& c : cases) {
    Fresh(d);
    PictureRefList_MouseDown(*d, c.press);
    EXPECT_EQ(d->IsSelected(reference), c.selected);
    EXPECT_EQ(d->Lupe->isVisible(), c.view);
    EXPECT_EQ(core::HandOver.ReferenceId, c.hand);
    EXPECT_EQ(ClipText(), c.clip);
    EXPECT_EQ(rec.last(), c.status);
    // The same press again clears the selection before the next case.
    if (c.selected) PictureRefList_MouseDown(*d, c.press);
  }
  PictureRefList_MouseDown(*d, Left(d->RefLabelX + 4, y));
  PictureRefList_DblClick(*d);
  ASSERT_NE(InSlot(core::WinSingleReference, 1), nullptr);
  EXPECT_EQ(InSlot(core::WinSingleReference, 1)->CurrentPage, reference);
}

TEST_F(PanelMouseTest, EnlargedViewsAndCopiesLeaveNoSlotOrHandleBehind) {
  results::Display* list = ListOf(core::WinPropertyList, 2, 2);   // the drawing and the picture
  results::Display* single = Single(core::WinSingleProperty, FixtureDrawingProperty);
  ASSERT_TRUE(list && single);
  ASSERT_EQ(single->BinKind, core::BinStructure);
  const int32_t slot = single->BinValue;
  ASSERT_GE(slot, 1);
  // The counts are taken after both windows are open, so what they hold themselves is not mistaken
  // for something left behind.
  const int slotsBefore = zt1::session::SlotCount(client), handles = zt1::session::MetafileCount();
  // A plain right press shows the enlarged view and one with ctrl copies. Both go through the
  // drawing and the picture in the list and the structure in the single window, and each must
  // release what it borrowed from the engine.
  for (bool ctrl : {false, true}) {
    for (int r = 1; r <= 2; ++r)
      PicturePropList_MouseDown(*list, Right(list->PropTextX + 3,
                                             list->RowTop[static_cast<size_t>(r)] + 2, false, ctrl));
    PictureSingleProp_MouseDown(*single, Right(10, 10, false, ctrl));
  }
  EXPECT_EQ(zt1::session::SlotCount(client), slotsBefore);
  EXPECT_EQ(zt1::session::MetafileCount(), handles);
  // The window's own structure slot has to survive as well: a clean-up that freed it would leave
  // the panel with a dead number.
  EXPECT_EQ(single->BinKind, core::BinStructure);
  EXPECT_EQ(single->BinValue, slot);
}

TEST_F(PanelMouseTest, ShiftTurnsTheStructureUntilAKeyIsReleased) {
  results::Display* d = Single(core::WinSingleCompound, 1);
  ASSERT_NE(d, nullptr);
  ASSERT_GT(d->StructureNumber, 0);
  // The left button turns by -2 degrees a tick and the right by +2. The timer's interval differs
  // with the direction.
  struct Case { bool right; int interval, step; } cases[] = {
      {false, RotateClockwise, -2}, {true, RotateCounterclockwise, 2}};
  for (const Case& c : cases) {
    d->RowAngle[1] = 0;
    PictureSingleComp_MouseDown(*d, PanelPress{20, 20, c.right, true, false});
    EXPECT_TRUE(d->Timer2->isActive());
    EXPECT_EQ(d->Timer2->interval(), c.interval);
    // The ticks are called directly instead of waited for. No event loop runs here, so the timer
    // adds none of its own, and three ticks give exactly 3 * step.
    for (int i = 0; i < 3; ++i) Timer2_Timer(*d);
    EXPECT_EQ(d->RowAngle[1], 3 * c.step);
    // Releasing the button does not stop it.
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(20, 20), QPointF(20, 20),
                   c.right ? Qt::RightButton : Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    QApplication::sendEvent(d->PictureSingleComp, &up);
    EXPECT_TRUE(d->Timer2->isActive());
    // Each direction is ended another way: the right one by loss of focus, the left one by release
    // of the shift key. Without the first, a turn would go on if the key were released over
    // another window.
    if (c.right) {
      QFocusEvent out(QEvent::FocusOut);
      QApplication::sendEvent(d->PictureSingleComp, &out);
    } else {
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
      QApplication::sendEvent(d->PictureSingleComp, &release);
    }
    EXPECT_FALSE(d->Timer2->isActive());
    Timer2_Timer(*d);   // a stopped timer turns nothing
    EXPECT_EQ(d->RowAngle[1], 3 * c.step);
  }
  // An angle that reaches a full turn goes back to 0 on either side: 358 + 2 and -358 - 2 both
  // give 0.
  struct Range { int16_t from; int interval; int16_t to; } ranges[] = {
      {358, RotateCounterclockwise, 0}, {-358, RotateClockwise, 0}, {100, RotateClockwise, 98}};
  for (const Range& c : ranges) {
    d->RowAngle[1] = c.from;
    // The interval is set but the timer is not started, and a turn is still expected. The handler
    // takes the direction from the interval, so the two rotation intervals must stay different.
    d->Timer2->setInterval(c.interval);
    Timer2_Timer(*d);
    EXPECT_EQ(d->RowAngle[1], c.to) << c.from;
  }
  // Unloading has to stop a running turn, or ticks could still reach a window that is being
  // closed.
  d->Timer2->start(RotateClockwise);
  d->Unload();
  EXPECT_FALSE(d->Timer2->isActive());
}

TEST_F(PanelMouseTest, IdentificationBlockShowsAndCopiesItsLines) {
  results::Display* d = Single(core::WinSingleCompound, 1);
  ASSERT_NE(d, nullptr);
  ASSERT_GE(d->IdLineCount, 2);
  const auto last = static_cast<size_t>(d->IdLineCount);
  // The lines start 2 pixels down, and a position far below the block counts as its last line.
  struct Case { int y; QString value; } cases[] = {
      {2, d->IdValues[1]}, {2 + d->IdLineHeight, d->IdValues[2]}, {5000, d->IdValues[last]}};
  for (const Case& c : cases) {
    Fresh(d);
    PictureCompID_MouseDown(*d, Right(10, c.y, false, true));
    EXPECT_EQ(ClipText(), c.value) << c.y;   // the value alone
    EXPECT_EQ(rec.last(), core::MsgCopied);
    EXPECT_FALSE(d->Lupe->isVisible());
  }
  Fresh(d);
  PictureCompID_MouseDown(*d, Left(10, 2));
  EXPECT_FALSE(d->Lupe->isVisible());
  PictureCompID_MouseDown(*d, Right(10, 5000));
  EXPECT_TRUE(d->Lupe->isVisible());
  // This view starts below the page strip, unlike the view of the binary panel, which covers the
  // whole window.
  EXPECT_EQ(d->Lupe->y(), d->PageScroll->height());

  // A block lower than one line still draws its first line.
  d->PictureCompID->resize(d->PictureCompID->width(), d->IdLineHeight / 2 + 2);
  d->IDScroll_Change();
  const QImage block = d->PictureCompID->canvas().toImage();
  // Counts the pixels that are not white in the left half, where the line begins.
  int ink = 0;
  for (int y = 0; y < block.height(); ++y)
    for (int x = 0; x < block.width() / 2; ++x) ink += block.pixelColor(x, y) != QColor(Qt::white);
  EXPECT_GT(ink, 0);
}

TEST_F(PanelMouseTest, ReferenceColumnsTakeFortyLinesPastTheWidestLabel) {
  results::Display* d = Single(core::WinSingleReference, 1);
  ASSERT_NE(d, nullptr);
  d->resize(900, 1400);
  QApplication::processEvents();
  QString text;
  const QString wide = QStringLiteral("A much wider label");
  for (int i = 1; i <= 45; ++i)
    text += (i == 3 ? wide : QStringLiteral("L%1").arg(i)) + Tab + QStringLiteral("value") + NL;
  PrepareEnlargedView(*d);
  const int x = DrawReferenceColumns(*d, text, 2);
  Measurer m(d->Lupe->font());
  const int h = m.LineHeight();
  // The value column starts past the widest label in steps of whole line heights, plus a margin of
  // 2. It therefore lies at most one line height beyond the label: a width of 50 with lines of 16
  // gives 4 * 16 + 2 = 66.
  EXPECT_GE(x, m.Measure(wide).width + 2);
  EXPECT_LE(x, m.Measure(wide).width + h + 2);
  const QImage view = d->Lupe->canvas().toImage();
  ASSERT_GT(view.height(), 2 + 42 * h);
  auto inked = [&view](int top, int bottom) {
    for (int y = top; y < bottom; ++y)
      for (int px = 0; px < view.width(); ++px)
        if (view.pixelColor(px, y) != QColor(Qt::white)) return true;
    return false;
  };
  EXPECT_TRUE(inked(2 + 39 * h, 2 + 40 * h));
  EXPECT_FALSE(inked(2 + 40 * h + 1, view.height()));
}

TEST_F(PanelMouseTest, BinaryPanelByKind) {
  // 0 and an unknown handle are both refused with 0.
  EXPECT_EQ(SETMETAFILETOCLIPBOARD(0), 0);
  EXPECT_EQ(SETMETAFILETOCLIPBOARD(987654), 0);
  enum Copy { None, Picture, Text };
  // The table gives, for each kind of binary item, what ctrl with a right press copies, the status
  // it reports, and which window a double-click opens. A compound link copies as a picture, a
  // reference link as text. An opens value of 0 means that no record window appears.
  struct Case { int32_t property; int16_t kind; Copy copy; int16_t status; int16_t opens; int32_t record; } cases[] = {
      {FixtureDrawingProperty, core::BinStructure, Picture, core::MsgCopied, 0, 0},
      {FixturePictureProperty, core::BinMetafile, Picture, core::MsgCopied, 0, 0},
      {FixtureCompoundLinkProperty, core::BinCompoundLink, Picture, core::MsgCopied,
       core::WinSingleCompound, FixtureLinkedCompound},
      {FixtureReferenceLinkProperty, core::BinReferenceLink, Text, core::MsgCopied,
       core::WinSingleReference, FixtureLinkedReference},
      {FixtureGraphProperty, core::BinGraph, None, core::MsgNoData, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    results::Display* d = Single(core::WinSingleProperty, c.property, 2);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->BinKind, c.kind);
    ASSERT_TRUE(d->CGraph->isVisible());
    // Kept to check later that viewing and copying leave the window's own item in place.
    const int32_t value = d->BinValue;
    Fresh(d);
    CGraph_MouseDown(*d, Right(10, 10));
    // Over the whole window, page strip included.
    EXPECT_TRUE(d->Lupe->isVisible());
    EXPECT_EQ(d->Lupe->geometry(), QRect(0, 0, d->width(), d->height()));
    Fresh(d);
    CGraph_MouseDown(*d, Right(10, 10, false, true));
    EXPECT_FALSE(d->Lupe->isVisible());
    EXPECT_EQ(rec.last(), c.status);
    EXPECT_EQ(ClipHasPicture(), c.copy == Picture);
    if (c.kind == core::BinMetafile) {
      // The stored picture reaches the clipboard byte for byte, not redrawn.
      EXPECT_EQ(Clip("image/svg+xml"), QByteArray(FixturePicture));
    }
    if (c.copy == Text) {
      EXPECT_TRUE(ClipText().startsWith(QStringLiteral("#1") + Tab)) << ClipText().toStdString();
    }
    EXPECT_EQ(d->BinValue, value);

    Fresh(d);
    CGraph_MouseDown(*d, Left(10, 10));
    CGraph_DblClick(*d);
    if (c.kind == core::BinStructure) {
      // Dragged and handed to the editor in the window's own session.
      EXPECT_EQ(core::HandOver.Session, d->DisplaySession);
      EXPECT_EQ(core::HandOver.DrawingKind, 1);
      EXPECT_EQ(core::HandOver.Drawing, value);
    }
    for (int16_t kind : {core::WinSingleCompound, core::WinSingleReference}) {
      results::Display* opened = InSlot(kind, 1);
      EXPECT_EQ(opened != nullptr, kind == c.opens) << kind;
      if (opened) {
        EXPECT_EQ(opened->CurrentPage, c.record);
        opened->Unload();
      }
    }
    // Unloading and deleting the window frees slot 2 for the next property.
    d->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(PanelMouseTest, TemplateWindowsOpenTheirWindowsInTheTemplateSlot) {
  // The template is a separate copy of the file, so the same records exist in two databases and
  // only the session tells their items apart.
  const QString copy = dir->filePath(QStringLiteral("template.0zt"));
  QFile::remove(copy);
  ASSERT_TRUE(QFile::copy(path, copy));
  core::OpenDatabase(copy, core::OpenTemplate);
  ASSERT_GT(core::TemplateSession, 0);
  ASSERT_GE(core::Slots[core::SlotTemplate].SlotLevel, core::LevelRead);
  // This setting decides which database the next window reads, as the check of DisplaySession
  // below confirms.
  core::NewWindowSession = core::TemplateSession;
  results::Display* d = Single(core::WinSingleCompound, 1, 6);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->DisplaySession, core::TemplateSession);
  const int32_t property = d->RowPropertyIds[1][1];
  ASSERT_GT(property, 0);
  // y = 3 hits the first line of the property panel, which belongs to the property read above.
  PicturePropList_MouseDown(*d, Left(10, 3));
  EXPECT_EQ(core::HandOver.Session, core::TemplateSession);
  PicturePropList_DblClick(*d);
  results::Display* opened = InSlot(core::WinSingleProperty, 6);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->DisplaySession, core::TemplateSession);
  // The property number exists in both databases, so the number alone proves little; the session
  // and the slot show that the right one was opened.
  EXPECT_EQ(opened->CurrentPage, property);
  EXPECT_EQ(InSlot(core::WinSingleProperty, 1), nullptr);
  // Its items are refused by the main database's lists.
  results::Display* list = ListOf(core::WinCompoundList, 3, 2);
  rec.statuses.clear();
  PictureSingleComp_MouseDown(*opened, Left(10, 10));
  // The dropped item carries the template's session, so it is refused even though the main
  // database has a record with the same number.
  PellinDraw_DragDrop(*list);
  EXPECT_EQ(rec.last(), core::MsgOtherDatabase);
  EXPECT_EQ(list->HitTotal, 3);
  // The windows go before the slot whose session they use. The template slot is closed here
  // because the fixture's TearDown closes just the main one.
  platform::Form::UnloadAll();
  core::CloseSlot(core::SlotTemplate);
}

TEST(EnlargedView, ItsBondCapLetsASmallMoleculeFillTheView) {
  const struct {
    int w, h;
    double dpi;
    int32_t screen, expected;
  } cases[] = {
      {600, 400, 96, 10, 35},    // a third of the shorter side
      {1200, 900, 192, 10, 39},  // the same in millimetres on a finer screen
      {60, 60, 96, 10, 10},      // a small view keeps the screen's cap
      {3000, 3000, 96, 10, 50},  // never beyond the engine's largest
      {600, 400, 96, 45, 45},    // a larger screen cap stays
      {600, 400, 0, 10, 10},     // no resolution known
  };
  // The cap is a third of the shorter side in millimetres, cut to a whole number. 400 pixels at 96
  // dpi are 105.8 mm and give 35; 900 at 192 dpi are 119.1 mm and give 39. The result stays at or
  // above the screen's cap, and 3000 pixels, which would give 264, stop at 50.
  for (const auto& c : cases)
    EXPECT_EQ(results::EnlargedViewBondMm(c.w, c.h, c.dpi, c.screen), c.expected)
        << c.w << "x" << c.h << " at " << c.dpi;
}
