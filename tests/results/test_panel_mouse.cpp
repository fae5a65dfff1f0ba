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

const QString NL = QString(QChar(1)) + QChar(13), Tab = QString(QChar(1)) + QChar(9);

PanelPress Left(int x, int y, bool shift = false, bool ctrl = false) { return {x, y, false, shift, ctrl}; }
PanelPress Right(int x, int y, bool shift = false, bool ctrl = false) { return {x, y, true, shift, ctrl}; }

QByteArray Clip(const char* mime) {
  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  return d ? d->data(QString::fromLatin1(mime)) : QByteArray();
}
// The marked-up text of the last text copy.
QString ClipText() { return platform::fromEngine(Clip("application/x-zt1-text").toStdString()); }
bool ClipHasPicture() { return !Clip("image/svg+xml").isEmpty() && !Clip("image/png").isEmpty(); }

// Records status messages and message boxes.
struct Recorder {
  std::vector<int16_t> statuses;
  QStringList messages;
  void install() {
    core::RegisterStatusLine({[this](int16_t c) { statuses.push_back(c); }, [](int16_t) {}});
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages << text;
      return platform::IdOk;
    });
  }
  static void uninstall() {
    core::RegisterStatusLine({});
    platform::SetMessageBoxHook({});
  }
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
  for (const Case& c : rows) EXPECT_EQ(CompoundRowAt(c.y, 50, c.rowsOnPage), c.row) << c.y;
  struct Line { int y, rowTop, dataRows, line; } lines[] = {
      {50, 50, 4, 0}, {59, 50, 4, 0}, {60, 50, 4, 1}, {99, 50, 4, 4}, {100, 50, 4, -1},
      {49, 50, 4, -1}, {50 + 10 * 31, 50, 40, -1},   // never beyond the 30 lines a row keeps
  };
  for (const Line& c : lines) EXPECT_EQ(CompoundLineAt(c.y, c.rowTop, 10, c.dataRows), c.line) << c.y;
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
  for (const Case& c : cases) EXPECT_EQ(IdLineAt(c.y, 11, c.scroll, c.count), c.line) << c.y;
}

TEST(PanelHitTest, RankAmongHits) {
  HitBitmap hits(10, 0);
  for (int32_t r : {3, 15, 16, 17, 100}) SetBit(hits, r, true);
  struct Case { int32_t record; int64_t rank; } cases[] = {
      {3, 1}, {15, 2}, {16, 3}, {17, 4}, {100, 5}, {4, 0}, {0, 0}, {-1, 0}, {5000, 0}};
  for (const Case& c : cases) EXPECT_EQ(RankOf(hits, c.record), c.rank) << c.record;
}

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
  void SetUp() override {
    DisplayTest::SetUp();
    core::MainClient = 77;
    core::NewWindowSession = 77;
    core::CompoundRows = 3;
    rec.install();
  }
  void TearDown() override {
    Recorder::uninstall();
    DisplayTest::TearDown();
  }
  static void Item(int32_t session) {
    core::ClearHandOverRecord();
    core::HandOver.Kind = core::HandOverItem;
    core::HandOver.Session = session;
  }
  Recorder rec;
};

TEST_F(PanelDropTest, DroppedCompoundJoinsTheListAtItsRank) {
  core::HitBitmap.assign(101, 0);
  for (int32_t r : {10, 20, 30, 40, 50, 60, 70}) SetBit(core::HitBitmap, r, true);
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
  AddDroppedRecord(*d, 70);
  EXPECT_EQ(d->HitTotal, 8);
  EXPECT_EQ(d->ListFile, QStringLiteral("again.zl1"));
  EXPECT_EQ(d->CurrentPage, 3);

  // On its own page: nothing is reloaded (the current row stays).
  d->CurrentRow = 2;
  AddDroppedRecord(*d, 60);
  EXPECT_EQ(d->CurrentPage, 3);
  EXPECT_EQ(d->CurrentRow, 2);
}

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
    EXPECT_EQ(d->RowIds[columns], 999);
    platform::Form::UnloadAll();
  }
}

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
  for (const Case& c : cases) {
    Item(77);
    core::HandOver.Kind = c.kind;
    EXPECT_EQ(TakesDrag(*compounds, compounds->PellinDraw, c.own), c.taken) << c.kind << c.own;
    EXPECT_EQ(TakesDrag(*properties, properties->PicturePropList, c.own), c.taken);
    EXPECT_EQ(TakesDrag(*references, references->PictureRefList, c.own), c.taken);
  }
  Item(77);
  EXPECT_FALSE(TakesDrag(*compounds, compounds->PicturePropList, true));
  EXPECT_FALSE(TakesDrag(*properties, properties->PellinDraw, true));

  // Drag data that another program made, even with the right format.
  Item(77);
  core::HandOver.CompoundId = 9;
  QMimeData* data = core::NewHandOverMimeData();
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(compounds->PellinDraw, &drop);
  delete data;
  EXPECT_EQ(compounds->HitTotal, 5);
  EXPECT_FALSE(drop.isAccepted());
}

// --- On the fixture database ------------------------------------------------------------------

class PanelMouseTest : public DisplayTest {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    int32_t version = 0;
    if (CONNECTCLIENT(EngineInterfaceVersion, version, 0, client) != EngineOk || client == 0) return;
    path = dir->filePath(QStringLiteral("panels.0zt"));
    written = WritePanelFixture(path, client);
    // For trying the panels by hand: ZT1_PANEL_FIXTURE names where a copy goes.
    const QString keep = qEnvironmentVariable("ZT1_PANEL_FIXTURE");
    if (written && !keep.isEmpty()) {
      QFile::remove(keep);
      QFile::copy(path, keep);
    }
  }
  static void TearDownTestSuite() {
    if (client) FREECLIENT(client);
    client = 0;
    delete dir;
    dir = nullptr;
  }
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
    core::CurrentCompoundId = core::CurrentPropertyId = core::CurrentReferenceId = record;
    return Shown(Open(kind, slot));
  }
  // The window open in a slot of a kind, if any.
  static results::Display* InSlot(int16_t kind, int16_t slot) {
    return qobject_cast<results::Display*>(core::RegistryOf(kind).Windows[static_cast<size_t>(slot)].data());
  }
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
  int r = 0;   // a row with a property line
  for (int i = d->RowsOnPage; i >= 1 && r == 0; --i)
    if (d->RowPropertyIds[static_cast<size_t>(i)][1] > 0 && i > 1) r = i;
  ASSERT_GT(r, 1);
  const auto ri = static_cast<size_t>(r);
  const int32_t compound = d->RowIds[ri], property = d->RowPropertyIds[ri][1];
  QString shortText;
  ShortText(property, shortText);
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
    const bool drags = c.handCompound || c.handProperty;
    EXPECT_EQ(core::HandOver.Kind, drags ? core::HandOverItem : core::HandOverNone);
    if (drags) {
      EXPECT_EQ(core::HandOver.Session, client);
      EXPECT_EQ(PendingDragOf(*d).panel, c.panel == Draw ? d->PellinDraw : d->PellinData);
    }
    if (c.handCompound) {
      EXPECT_EQ(core::HandOver.Drawing, d->RowStructureNumber[ri]);
      EXPECT_EQ(core::HandOver.DrawingKind, d->RowStructureKind[ri]);
    }
    EXPECT_EQ(ClipHasPicture(), c.clip == Picture);
    if (c.clip == Picture) EXPECT_FALSE(Clip("chemical/x-mdl-molfile").isEmpty());
    EXPECT_EQ(ClipText(), c.text);
    EXPECT_EQ(rec.last(), c.status);
    EXPECT_EQ(d->PressX != 0, !c.press.right);
    if (c.selected) {   // a second click clears it
      PellinData_MouseDown(*d, c.press);
      EXPECT_FALSE(d->IsSelected(compound));
    }
  }
  // A release anywhere hides the view.
  PellinData_MouseDown(*d, Right(info, LineY(d, r, 0)));
  ASSERT_TRUE(d->Lupe->isVisible());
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
