// Current drawings and drawing slots: ownership, numbering, lifetime, the
// copies SETDRAWING and CALLDRAWING make, and metafile handles.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include "engine/device_context.h"
#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "test_draw_recorder.h"

using ztest::MolBlock;

namespace {

std::string Propanol() {
  return MolBlock({{"C", 0, 0}, {"C", 1.299, 0.75}, {"C", 2.598, 0}, {"O", 3.897, 0.75}},
                  {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}});
}

class DrawSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zt1::session::ResetForTests();
    zt1::session::ResetDrawingsForTests();
    main_ = connect();
  }
  void TearDown() override {
    zt1::session::ResetDrawingsForTests();
    zt1::session::ResetForTests();
  }
  static int32_t connect() {
    int32_t version = 0, client = 0;
    EXPECT_EQ(CONNECTCLIENT(100, version, 0, client), EngineOk);
    return client;
  }
  // A slot of `session` holding a MOL text.
  static int32_t slotWith(int32_t session, const std::string& mol) {
    std::string reason;
    auto d = zt1::draw::DrawingFromMolBlock(mol, &reason);
    EXPECT_TRUE(d) << reason;
    return zt1::session::NewSlot(session, d);
  }
  static std::pair<int32_t, int32_t> counts(int32_t session) {
    int32_t atoms = -1, bonds = -1;
    EXPECT_EQ(GETSTRUCTURECOUNTS(atoms, bonds, session), EngineOk);
    return {atoms, bonds};
  }
  int32_t main_ = 0;
};

TEST_F(DrawSlotTest, SlotsOfAnotherSessionAreRefused) {
  const int32_t other = GETSECONDARYUSERID(main_);
  const int32_t slot = slotWith(main_, Propanol());
  ASSERT_GT(slot, 0);
  EXPECT_EQ(CALLDRAWING(slot, 0, 0, 0, other), ErrForeignSlot);
  EXPECT_EQ(SETDRAWING(1, slot, 0, 0, 0, 0, other), ErrForeignSlot);
  EXPECT_EQ(SAVEDRAWING(slot, other), ErrForeignSlot);
  EXPECT_EQ(FREEDRAWING(slot, other), ErrForeignSlot);
  std::string message;
  GETENGINEMESSAGE(message, other);
  EXPECT_FALSE(message.empty());
  // The refused calls freed and changed nothing.
  EXPECT_EQ(CALLDRAWING(slot, 0, 0, 0, main_), EngineOk);
  EXPECT_EQ(counts(main_), std::make_pair(4, 3));
  // The failed load left the other session with an empty drawing.
  EXPECT_EQ(counts(other), std::make_pair(0, 0));
}

TEST_F(DrawSlotTest, FreeingZeroUnknownOrFreedSlotsIsHarmless) {
  const int32_t slot = slotWith(main_, Propanol());
  EXPECT_EQ(FREEDRAWING(0, main_), EngineOk);
  EXPECT_EQ(FREEDRAWING(4711, main_), EngineOk);
  EXPECT_EQ(FREEDRAWING(slot, main_), EngineOk);
  EXPECT_EQ(FREEDRAWING(slot, main_), EngineOk);
  EXPECT_EQ(CALLDRAWING(slot, 0, 0, 0, main_), ErrNotFound);
  EXPECT_EQ(SETDRAWING(1, slot, 0, 0, 0, 0, main_), ErrNotFound);
  // Slot 0 is the empty drawing.
  EXPECT_EQ(CALLDRAWING(0, 0, 0, 0, main_), EngineOk);
  EXPECT_EQ(counts(main_), std::make_pair(0, 0));
  EXPECT_EQ(SETDRAWING(1, 0, 0, 0, 0, 0, main_), EngineOk);
  EXPECT_EQ(counts(main_), std::make_pair(0, 0));
}

TEST_F(DrawSlotTest, NumbersComeFromOneCounterPerClient) {
  const int32_t second = GETSECONDARYUSERID(main_);
  const int32_t a = SAVEDRAWING(0, main_);
  const int32_t b = SAVEDRAWING(0, second);
  const int32_t c = SAVEDRAWING(0, main_);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  // A freed number is not handed out again before the counter wraps.
  EXPECT_EQ(FREEDRAWING(b, second), EngineOk);
  EXPECT_EQ(SAVEDRAWING(0, main_), 4);
  // Another client counts on its own.
  const int32_t other = connect();
  EXPECT_EQ(SAVEDRAWING(0, other), 1);
  FREECLIENT(other);
}

TEST_F(DrawSlotTest, TheCounterWrapsPastTheLastNumberAndSkipsHeldSlots) {
  // 32767 slots held: the client has no number left.
  for (int i = 1; i <= 32767; ++i) ASSERT_EQ(SAVEDRAWING(0, main_), i);
  EXPECT_LT(SAVEDRAWING(0, main_), 0);
  // Freeing two numbers: the counter wraps to the lowest free one.
  FREEDRAWING(5, main_);
  FREEDRAWING(3, main_);
  EXPECT_EQ(SAVEDRAWING(0, main_), 3);
  EXPECT_EQ(SAVEDRAWING(0, main_), 5);
}

TEST_F(DrawSlotTest, SavingOverwritesAnOwnedSlotAndCopies) {
  const int32_t slot = slotWith(main_, Propanol());
  ASSERT_EQ(CALLDRAWING(slot, 0, 0, 0, main_), EngineOk);
  // A changed current drawing saved into the owned slot returns that slot.
  ASSERT_EQ(CALLDRAWING(0, 0, 0, 0, main_), EngineOk);
  EXPECT_EQ(SAVEDRAWING(slot, main_), slot);
  ASSERT_EQ(CALLDRAWING(slot, 0, 0, 0, main_), EngineOk);
  EXPECT_EQ(counts(main_), std::make_pair(0, 0));
  // A slot is a copy: later changes of the current drawing do not reach it.
  const int32_t full = slotWith(main_, Propanol());
  ASSERT_EQ(CALLDRAWING(full, 0, 0, 0, main_), EngineOk);
  zt1::session::CurrentDrawing(main_)->setPosition(0, 99, 99);
  ASSERT_EQ(CALLDRAWING(full, 0, 0, 0, main_), EngineOk);
  EXPECT_NE(zt1::session::CurrentDrawing(main_)->position(0).first, 99);
  // Saving into a slot number the session never had is refused.
  EXPECT_EQ(SAVEDRAWING(30000, main_), ErrNotFound);
}

TEST_F(DrawSlotTest, OrientationArgumentsDoNotAccumulate) {
  const int32_t slot = slotWith(main_, Propanol());
  std::vector<std::pair<double, double>> first;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(CALLDRAWING(slot, 1, 0, 30, main_), EngineOk);
    auto d = zt1::session::CurrentDrawing(main_);
    std::vector<std::pair<double, double>> now;
    for (int i = 0; i < d->atomCount(); ++i) now.push_back(d->position(i));
    if (round == 0) first = now;
    for (size_t i = 0; i < now.size(); ++i) {
      EXPECT_NEAR(now[i].first, first[i].first, 1e-9);
      EXPECT_NEAR(now[i].second, first[i].second, 1e-9);
    }
  }
}

TEST_F(DrawSlotTest, SetDrawingCopiesIntoATargetSessionOfTheSameClient) {
  const int32_t display = GETSECONDARYUSERID(main_);
  const int32_t slot = slotWith(display, Propanol());
  EXPECT_EQ(SETDRAWING(1, slot, 0, 0, 0, 0, display, main_), EngineOk);
  EXPECT_EQ(counts(main_), std::make_pair(4, 3));
  EXPECT_EQ(counts(display), std::make_pair(0, 0));
  // Another client's session is no target; kind 3 and others are refused
  // and leave the target empty.
  const int32_t other = connect();
  EXPECT_EQ(SETDRAWING(1, slot, 0, 0, 0, 0, display, other), ErrBadArgument);
  for (int16_t kind : {0, 3, 7}) {
    ASSERT_EQ(SETDRAWING(1, slot, 0, 0, 0, 0, display, main_), EngineOk);
    EXPECT_EQ(SETDRAWING(kind, slot, 0, 0, 0, 0, display, main_), ErrBadArgument) << kind;
    EXPECT_EQ(counts(main_), std::make_pair(0, 0)) << kind;
  }
  FREECLIENT(other);
}

TEST_F(DrawSlotTest, StoredStructuresNeedAnOpenDatabase) {
  // Kind 2 reads the session's database; without one it is refused.
  const int32_t slot = slotWith(main_, Propanol());
  ASSERT_EQ(CALLDRAWING(slot, 0, 0, 0, main_), EngineOk);
  EXPECT_LT(SETDRAWING(2, 1, 0, 0, 0, 0, main_), 0);
  EXPECT_EQ(counts(main_), std::make_pair(0, 0));
}

TEST_F(DrawSlotTest, SlotsOutliveTheDatabaseAndGoWithTheirSession) {
  const int32_t second = GETSECONDARYUSERID(main_);
  const int32_t mine = slotWith(main_, Propanol());
  const int32_t theirs = slotWith(second, Propanol());
  ASSERT_EQ(CALLDRAWING(theirs, 0, 0, 0, second), EngineOk);
  CLOSEDATABASEZT(main_);
  CLOSEDATABASEZT(second);
  EXPECT_EQ(CALLDRAWING(mine, 0, 0, 0, main_), EngineOk);
  EXPECT_EQ(counts(second), std::make_pair(4, 3));
  // Releasing the secondary session frees its slots and current drawing,
  // not the main session's.
  EXPECT_EQ(RELEASESECONDARYUSER(second, main_), EngineOk);
  EXPECT_EQ(zt1::session::SlotCount(main_), 1);
  EXPECT_EQ(CALLDRAWING(theirs, 0, 0, 0, second), ErrNoSession);
  EXPECT_EQ(CALLDRAWING(mine, 0, 0, 0, main_), EngineOk);
  // FREECLIENT frees the rest; the windows' late frees stay harmless.
  EXPECT_EQ(FREECLIENT(main_), EngineOk);
  EXPECT_EQ(zt1::session::SlotCount(main_), 0);
  EXPECT_EQ(FREEDRAWING(mine, main_), EngineOk);
  EXPECT_EQ(FREEDRAWING(theirs, second), EngineOk);
  EXPECT_EQ(CALLDRAWING(mine, 0, 0, 0, main_), ErrNoSession);
  EXPECT_EQ(SAVEDRAWING(0, main_), ErrNoSession);
  int32_t a = 0, b = 0;
  EXPECT_EQ(GETSTRUCTURECOUNTS(a, b, main_), ErrNoSession);
}

TEST_F(DrawSlotTest, SketchCoordinatesAreScaledToThirtyPixelBonds) {
  const int32_t slot = slotWith(main_, Propanol());
  ASSERT_EQ(CALLDRAWING(slot, 0, 0, 0, main_), EngineOk);
  std::vector<DrawingAtom> atoms;
  std::vector<DrawingBond> bonds;
  ASSERT_EQ(GETSTRUCTUREXY(1, atoms, bonds, main_), EngineOk);
  ASSERT_EQ(atoms.size(), 4u);
  ASSERT_EQ(bonds.size(), 3u);
  EXPECT_EQ(atoms[0].element, 6);
  EXPECT_EQ(atoms[3].element, 8);
  int minX = 1 << 30, minY = 1 << 30;
  for (const auto& a : atoms) { minX = std::min(minX, a.x); minY = std::min(minY, a.y); }
  EXPECT_EQ(minX, 0);
  EXPECT_EQ(minY, 0);
  const double len = std::hypot(atoms[1].x - atoms[0].x, atoms[1].y - atoms[0].y);
  EXPECT_NEAR(len, 30, 1);
  EXPECT_LT(atoms[1].y, atoms[0].y);   // y points down: the upper atom has the smaller y
  EXPECT_EQ(bonds[2].atom1, 3);
  EXPECT_EQ(bonds[2].atom2, 4);
  EXPECT_EQ(bonds[2].order, 1);
}

TEST_F(DrawSlotTest, MetafileHandlesPlayAndRelease) {
  // An SVG picture of a red square.
  QByteArray svg;
  {
    QBuffer buf(&svg);
    buf.open(QIODevice::WriteOnly);
    QSvgGenerator gen;
    gen.setOutputDevice(&buf);
    gen.setSize(QSize(100, 50));
    gen.setViewBox(QRect(0, 0, 100, 50));
    QPainter p(&gen);
    p.fillRect(QRect(0, 0, 100, 50), Qt::red);
  }
  const int32_t h1 = zt1::session::NewMetafile(svg.toStdString());
  const int32_t h2 = zt1::session::NewMetafile(svg.toStdString());
  EXPECT_GE(h1, 1);
  EXPECT_EQ(h2, h1 + 1);
  QImage img(200, 200, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    DeviceContext dc(&p);
    EXPECT_EQ(PLAYMEMMETAFILE({0, 0, 200, 200}, dc, h1), EngineOk);
    EXPECT_EQ(PLAYMEMMETAFILE({0, 0, 200, 200}, dc, h1), EngineOk);   // the handle stays valid
    EXPECT_EQ(PLAYMEMMETAFILE({0, 0, 200, 200}, dc, 0), ErrNotFound);
  }
  // Centred with its aspect ratio: 200 x 100 in the middle of the square.
  EXPECT_EQ(img.pixelColor(100, 100), QColor(Qt::red));
  EXPECT_EQ(img.pixelColor(100, 40), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(100, 160), QColor(Qt::white));
  EXPECT_EQ(REMOVEMETAFILE(h1), EngineOk);
  EXPECT_EQ(REMOVEMETAFILE(h1), EngineOk);
  EXPECT_EQ(REMOVEMETAFILE(0), EngineOk);
  EXPECT_EQ(REMOVEMETAFILE(-5), EngineOk);
  {
    QPainter p(&img);
    DeviceContext dc(&p);
    EXPECT_EQ(PLAYMEMMETAFILE({0, 0, 200, 200}, dc, h1), ErrNotFound);
  }
  // Numbers are never reused.
  EXPECT_GT(zt1::session::NewMetafile(svg.toStdString()), h2);
  // A handle received by a client goes with FREECLIENT.
  const int32_t owned = zt1::session::NewMetafileFor(main_, svg.toStdString());
  FREECLIENT(main_);
  EXPECT_FALSE(zt1::session::Metafile(owned));
  EXPECT_TRUE(zt1::session::Metafile(h2));
}

}  // namespace
