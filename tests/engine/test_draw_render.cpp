// The structure renderer through DRAWSTRUCTUREDC: labels, bond geometry,
// colours, scaling and the pixel frame; plus a sheet of PNGs under /tmp to
// look at.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "common/sheet_output.h"
#include "engine/device_context.h"
#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "test_draw_recorder.h"

using ztest::MolAtom;
using ztest::MolBlock;
using ztest::MolBond;

namespace {

// Regular ring of n atoms with bond length 1.5 around (cx, cy), first atom
// at the top.
std::vector<MolAtom> Ring(const std::vector<std::string>& symbols, double cx = 0, double cy = 0) {
  std::vector<MolAtom> atoms;
  const size_t n = symbols.size();
  const double r = 1.5 / (2 * std::sin(M_PI / n));
  for (size_t i = 0; i < n; ++i) {
    const double a = M_PI / 2 - 2 * M_PI * i / n;
    atoms.push_back({symbols[i], cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return atoms;
}

std::vector<MolBond> RingBonds(int n, const std::vector<int>& types) {
  std::vector<MolBond> bonds;
  for (int i = 0; i < n; ++i) bonds.push_back({i + 1, (i + 1) % n + 1, types[i % types.size()]});
  return bonds;
}

std::string Benzene() { return MolBlock(Ring({"C", "C", "C", "C", "C", "C"}), RingBonds(6, {2, 1})); }
std::string Pyridine() { return MolBlock(Ring({"N", "C", "C", "C", "C", "C"}), RingBonds(6, {2, 1})); }
std::string Ethanol() {
  return MolBlock({{"C", 0, 0}, {"C", 1.299, 0.75}, {"O", 2.598, 0}}, {{1, 2, 1}, {2, 3, 1}});
}
// Methylammonium, the ammonium to the right of its carbon.
std::string Methylammonium() {
  return MolBlock({{"C", 0, 0}, {"N", 1.5, 0, 1}}, {{1, 2, 1}});
}
// Aniline-like: the amino group at the top left or right of a ring atom.
std::string AmineTowards(double dx) {
  return MolBlock({{"C", 0, 0}, {"N", dx, 0.75}, {"C", 0, -1.5}}, {{1, 2, 1}, {1, 3, 1}});
}
// (R)-2-butanol with a wedge from C2 to its methyl.
std::string Butanol() {
  return MolBlock({{"C", 0, 0}, {"C", 1.299, 0.75}, {"C", 2.598, 0}, {"C", 3.897, 0.75},
                   {"O", 1.299, 2.25}},
                  {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {2, 5, 1, 1}});
}

class DrawRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zt1::session::ResetForTests();
    zt1::session::ResetDrawingsForTests();
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, client_), EngineOk);
  }
  void TearDown() override {
    FREECLIENT(client_);
    zt1::session::ResetDrawingsForTests();
    zt1::session::ResetForTests();
  }
  // Makes a MOL text the current drawing of the main session.
  void load(const std::string& mol, int16_t flipX = 0, int16_t flipY = 0, int16_t angle = 0) {
    std::string reason;
    auto d = zt1::draw::DrawingFromMolBlock(mol, &reason);
    ASSERT_TRUE(d) << reason;
    const int32_t slot = zt1::session::NewSlot(client_, d);
    ASSERT_GT(slot, 0);
    ASSERT_EQ(CALLDRAWING(slot, flipX, flipY, angle, client_), EngineOk);
    FREEDRAWING(slot, client_);
  }
  // Draws into a recording device; returns the result of DRAWSTRUCTUREDC.
  int32_t record(ztest::RecordingDevice& dev, const EngineRect& box, int32_t flags = 0,
                 bool printer = false) {
    QPainter p(&dev);
    DeviceContext dc(&p, printer);
    return DRAWSTRUCTUREDC(dc, box, flags, client_);
  }
  std::vector<QPoint> pixels() {
    std::vector<DrawingAtom> atoms;
    std::vector<DrawingBond> bonds;
    EXPECT_EQ(GETSTRUCTUREXY(2, atoms, bonds, client_), EngineOk);
    std::vector<QPoint> out;
    for (const auto& a : atoms) out.emplace_back(a.x, a.y);
    return out;
  }
  // The label drawn at an atom, read left to right: the text over the atom
  // and the texts that continue it without a gap on either side.
  static QString labelNear(const ztest::Recording& rec, QPointF at, double /*radius*/ = 0) {
    const ztest::RecordedText* seed = nullptr;
    for (const auto& t : rec.texts)
      if (t.at.x() - 1 <= at.x() && at.x() <= t.at.x() + t.width + 1 &&
          std::abs(t.at.y() - at.y()) < t.pixelSize)
        seed = &t;
    if (!seed) return {};
    std::vector<const ztest::RecordedText*> cluster{seed};
    double left = seed->at.x(), right = seed->at.x() + seed->width;
    const double gap = 0.25 * seed->pixelSize;
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& t : rec.texts) {
        if (std::find(cluster.begin(), cluster.end(), &t) != cluster.end()) continue;
        if (std::abs(t.at.y() - seed->at.y()) > seed->pixelSize) continue;
        if (std::abs(t.at.x() - right) < gap || std::abs(t.at.x() + t.width - left) < gap) {
          cluster.push_back(&t);
          left = std::min(left, t.at.x());
          right = std::max(right, t.at.x() + t.width);
          grew = true;
        }
      }
    }
    std::sort(cluster.begin(), cluster.end(), [](auto* a, auto* b) { return a->at.x() < b->at.x(); });
    QString s;
    for (auto* t : cluster) s += t->text;
    return s;
  }
  int32_t client_ = 0;
};

TEST_F(DrawRenderTest, CarbonsStayUnlabelledHeteroatomsCarryTheirHydrogens) {
  struct Case {
    const char* name;
    std::string mol;
    int atom;          // 0-based atom whose label is read
    QString label;     // as read left to right
  };
  const std::vector<Case> cases = {
      {"ethanol OH", Ethanol(), 2, "OH"},
      {"amine with its bond to the left", AmineTowards(1.3), 1, "NH2"},
      {"amine with its bond to the right", AmineTowards(-1.3), 1, "H2N"},
      {"ammonium", Methylammonium(), 1, "NH3+"},
      {"pyridine N", Pyridine(), 0, "N"},
      {"methane alone", MolBlock({{"C", 0, 0}}, {}), 0, "CH4"},
      {"water alone", MolBlock({{"O", 0, 0}}, {}), 0, "H2O"},
      {"carbanion", MolBlock({{"C", 0, 0}, {"C", 1.5, 0, -1}}, {{1, 2, 1}}), 1,
       QString("CH2") + QChar(0x2212)},
      {"carbanion to the left", MolBlock({{"C", 0, 0, -1}, {"C", 1.5, 0}}, {{1, 2, 1}}), 0,
       QString("H2C") + QChar(0x2212)},
      {"isotope", MolBlock({{"C", 0, 0}, {"C", 1.5, 0, 0, 13}}, {{1, 2, 1}}), 1, "13CH3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.mol);
    ztest::RecordingDevice dev(400, 300);
    record(dev, {0, 0, 400, 300});
    const auto px = pixels();
    ASSERT_LT(c.atom, static_cast<int>(px.size()));
    EXPECT_EQ(labelNear(dev.rec, px[c.atom]), c.label);
  }
  // No label at all on the carbons of benzene.
  load(Benzene());
  ztest::RecordingDevice dev(400, 300);
  record(dev, {0, 0, 400, 300});
  EXPECT_TRUE(dev.rec.texts.empty());
}

TEST_F(DrawRenderTest, CountsAndChargesAreSmallerAndShifted) {
  load(Methylammonium());
  ztest::RecordingDevice dev(400, 300);
  record(dev, {0, 0, 400, 300});
  std::map<QString, const ztest::RecordedText*> by;
  for (const auto& t : dev.rec.texts) by[t.text] = &t;
  ASSERT_TRUE(by.count("N") && by.count("H") && by.count("3") && by.count("+"));
  const auto& n = *by["N"];
  EXPECT_LT(by["3"]->pixelSize, n.pixelSize * 0.8);        // subscript
  EXPECT_GT(by["3"]->at.y(), n.at.y());                    // below the baseline
  EXPECT_LT(by["+"]->pixelSize, n.pixelSize * 0.8);        // superscript
  EXPECT_LT(by["+"]->at.y(), n.at.y());                    // above it
  EXPECT_DOUBLE_EQ(by["H"]->pixelSize, n.pixelSize);
}

TEST_F(DrawRenderTest, HeteroatomLabelsHaveTheirColours) {
  const std::vector<std::pair<std::string, QColor (*)()>> elements = {
      {"N", [] { return QColor(0, 0, 255); }}, {"O", [] { return QColor(255, 0, 0); }},
      {"Cl", [] { return QColor(0, 255, 0); }}, {"S", [] { return QColor(255, 255, 0); }},
      {"P", [] { return QColor(255, 128, 0); }}};
  for (const auto& [symbol, hue] : elements) {
    SCOPED_TRACE(symbol);
    load(MolBlock({{"C", 0, 0}, {symbol, 1.5, 0}}, {{1, 2, 1}}));
    ztest::RecordingDevice dev(400, 300);
    record(dev, {0, 0, 400, 300});
    const ztest::RecordedText* label = nullptr;
    for (const auto& t : dev.rec.texts)
      if (t.text == QString::fromStdString(symbol)) label = &t;
    ASSERT_TRUE(label);
    // The hue of the label is the element's (within 30 degrees), and it is
    // never the black of the bonds.
    EXPECT_NEAR(label->colour.hsvHueF() * 360, hue().hsvHueF() * 360, 30);
    EXPECT_GT(label->colour.saturationF(), 0.5);
    for (const auto& l : dev.rec.lines) EXPECT_EQ(l.colour, QColor(Qt::black));
  }
}

// Lines of the recording whose both ends lie within `tol` of two atoms.
int CountBondLines(const ztest::Recording& rec, QPointF a, QPointF b, double tol) {
  int n = 0;
  for (const auto& l : rec.lines) {
    const bool same = (QLineF(l.line.p1(), a).length() < tol && QLineF(l.line.p2(), b).length() < tol) ||
                      (QLineF(l.line.p1(), b).length() < tol && QLineF(l.line.p2(), a).length() < tol);
    if (same) ++n;
  }
  return n;
}

TEST_F(DrawRenderTest, RingDoubleBondsLieInsideTheRing) {
  for (const auto& mol : {Benzene(), Pyridine()}) {
    load(mol);
    ztest::RecordingDevice dev(500, 500);
    const int32_t bond = record(dev, {0, 0, 500, 500});
    const auto px = pixels();
    ASSERT_EQ(px.size(), 6u);
    QPointF centre;
    for (QPoint p : px) centre += p;
    centre /= 6;
    // Bonds 1-2, 3-4, 5-6 are double: each has one line more, shorter and
    // nearer the centre than the bond.
    int inner = 0;
    for (const auto& l : dev.rec.lines) {
      const QPointF mid = (l.line.p1() + l.line.p2()) / 2;
      const double toCentre = QLineF(mid, centre).length();
      if (toCentre < 0.85 * bond * std::cos(M_PI / 6)) {
        ++inner;
        EXPECT_LT(l.line.length(), 0.9 * bond);
        EXPECT_GT(l.line.length(), 0.4 * bond);
      }
    }
    EXPECT_EQ(inner, 3);
  }
}

TEST_F(DrawRenderTest, ChainDoubleBondsAreCentredAndTripleBondsHaveThreeLines) {
  // Acetone's C=O: two lines, one on each side of the atoms' axis.
  load(MolBlock({{"C", 0, 0}, {"C", 1.299, 0.75}, {"C", 2.598, 0}, {"O", 1.299, 2.25}},
                {{1, 2, 1}, {2, 3, 1}, {2, 4, 2}}));
  {
    ztest::RecordingDevice dev(400, 400);
    record(dev, {0, 0, 400, 400});
    const auto px = pixels();
    const QLineF axis(px[1], px[3]);
    const QPointF u = (axis.p2() - axis.p1()) / axis.length();
    std::vector<double> sides;
    for (const auto& l : dev.rec.lines) {
      const QPointF v = (l.line.p1() + l.line.p2()) / 2 - axis.p1();
      const double along = (v.x() * u.x() + v.y() * u.y()) / axis.length();
      const double across = u.x() * v.y() - u.y() * v.x();
      const double sine = std::sin(l.line.angleTo(axis) * M_PI / 180);
      if (along > 0.1 && along < 0.9 && std::abs(sine) < 1e-3) sides.push_back(across);
    }
    ASSERT_EQ(sides.size(), 2u);
    EXPECT_NEAR(sides[0], -sides[1], 0.5);
    EXPECT_GT(std::abs(sides[0]), 1.0);
  }
  // Acetonitrile's triple bond.
  load(MolBlock({{"C", 0, 0}, {"C", 1.5, 0}, {"N", 3.0, 0}}, {{1, 2, 1}, {2, 3, 3}}));
  ztest::RecordingDevice dev(400, 400);
  record(dev, {0, 0, 400, 400});
  const auto px = pixels();
  int parallel = 0;
  for (const auto& l : dev.rec.lines) {
    const double mx = (l.line.p1().x() + l.line.p2().x()) / 2;
    if (mx > px[1].x() && mx < px[2].x() && std::abs(l.line.dy()) < 1e-6) ++parallel;
  }
  EXPECT_EQ(parallel, 3);
}

TEST_F(DrawRenderTest, BondsStopShortOfLabels) {
  load(Ethanol());
  ztest::RecordingDevice dev(400, 300);
  record(dev, {0, 0, 400, 300});
  const auto px = pixels();
  ASSERT_EQ(CountBondLines(dev.rec, px[0], px[1], 1.5), 1);   // C-C meets both atoms
  // The C-O line ends before the O's centre, outside its letter.
  bool found = false;
  for (const auto& l : dev.rec.lines) {
    if (QLineF(l.line.p1(), px[1]).length() < 1.5 || QLineF(l.line.p2(), px[1]).length() < 1.5) {
      const QPointF far = QLineF(l.line.p1(), px[1]).length() < 1.5 ? l.line.p2() : l.line.p1();
      if (QLineF(far, px[0]).length() < 1.5) continue;
      found = true;
      EXPECT_GT(QLineF(far, px[2]).length(), 6.0);
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(DrawRenderTest, WedgesAreFilledAndHashedBondsAreStrokes) {
  load(Butanol());
  {
    ztest::RecordingDevice dev(400, 400);
    record(dev, {0, 0, 400, 400});
    const auto px = pixels();
    ASSERT_EQ(dev.rec.polygons.size(), 1u);
    const QPolygonF& w = dev.rec.polygons[0].points;
    ASSERT_EQ(w.size(), 4);
    // Narrow at C2 (atom 2), wide towards the O.
    const double narrow = QLineF(w[0], w[3]).length(), wide = QLineF(w[1], w[2]).length();
    EXPECT_LT(narrow, wide / 3);
    EXPECT_LT(QLineF((w[0] + w[3]) / 2, px[1]).length(), 2.0);
  }
  // The same bond as a hashed wedge: strokes across the bond, widening.
  std::string hashed = Butanol();
  hashed.replace(hashed.find("  2  5  1  1"), 12, "  2  5  1  6");
  load(hashed);
  ztest::RecordingDevice dev(400, 400);
  record(dev, {0, 0, 400, 400});
  const auto px = pixels();
  EXPECT_TRUE(dev.rec.polygons.empty());
  // Strokes across the vertical C2-O bond, from C2 upwards.
  std::vector<std::pair<double, double>> strokes;   // distance from C2, length
  for (const auto& l : dev.rec.lines) {
    const QPointF mid = (l.line.p1() + l.line.p2()) / 2;
    if (std::abs(mid.x() - px[1].x()) < 1.0 && std::abs(l.line.dy()) < 1e-6 &&
        mid.y() <= px[1].y() + 0.5 && mid.y() > px[4].y())
      strokes.emplace_back(px[1].y() - mid.y(), l.line.length());
  }
  std::sort(strokes.begin(), strokes.end());
  ASSERT_GE(strokes.size(), 4u);
  for (size_t i = 1; i < strokes.size(); ++i) EXPECT_GT(strokes[i].second, strokes[i - 1].second);
  EXPECT_GT(strokes.back().second, 2.5 * strokes.front().second);
}

TEST_F(DrawRenderTest, LongestBondFollowsTheLimitOfTheDeviceKind) {
  ASSERT_EQ(SETGRAPHICOPTIONS(10, 20, 0, client_), EngineOk);
  load(Benzene());
  struct Case { int dpi; bool printer; double mm; };
  for (const Case c : {Case{96, false, 10}, Case{600, true, 20}, Case{600, false, 10}}) {
    SCOPED_TRACE(c.dpi);
    ztest::RecordingDevice dev(20000, 20000, c.dpi);
    const int32_t bond = record(dev, {0, 0, 20000, 20000}, 0, c.printer);
    EXPECT_NEAR(bond, c.mm / 25.4 * c.dpi, 1.0);
  }
  // A small box shrinks it below the limit, and the drawing stays inside.
  ztest::RecordingDevice dev(100, 80);
  const int32_t bond = record(dev, {10, 10, 90, 70});
  EXPECT_LT(bond, 25);
  EXPECT_GT(bond, 10);
  for (const auto& l : dev.rec.lines)
    for (QPointF p : {l.line.p1(), l.line.p2()}) {
      EXPECT_GE(p.x(), 10);
      EXPECT_LE(p.x(), 90);
      EXPECT_GE(p.y(), 10);
      EXPECT_LE(p.y(), 70);
    }
}

TEST_F(DrawRenderTest, LabelsAndLinesGrowWithTheBondButNeverBelowOnePixel) {
  load(Ethanol());
  auto measure = [&](int w, int h) {
    ztest::RecordingDevice dev(w, h);
    const int32_t bond = record(dev, {0, 0, w, h});
    double font = 0, line = 1e9;
    for (const auto& t : dev.rec.texts) font = std::max(font, t.pixelSize);
    for (const auto& l : dev.rec.lines) line = std::min(line, l.width);
    return std::tuple{bond, font, line};
  };
  const auto [bigBond, bigFont, bigLine] = measure(400, 300);
  const auto [smallBond, smallFont, smallLine] = measure(40, 30);
  EXPECT_NEAR(bigFont / bigBond, smallFont / smallBond, 0.1);
  EXPECT_GT(bigLine, smallLine);
  EXPECT_GE(smallLine, 1.0);
}

TEST_F(DrawRenderTest, TheFittedDrawingIsCentredInItsBox) {
  load(Benzene());
  ztest::RecordingDevice dev(600, 400);
  record(dev, {100, 50, 500, 350});
  QRectF r;
  for (QPoint p : pixels()) r = r.isNull() ? QRectF(p, QSizeF(0.001, 0.001)) : r.united(QRectF(p, QSizeF(0.001, 0.001)));
  EXPECT_NEAR(r.center().x(), 300, 1.5);
  EXPECT_NEAR(r.center().y(), 200, 1.5);
}

TEST_F(DrawRenderTest, KeptPlacementDrawsAtTheSamePixels) {
  load(Benzene());
  ztest::RecordingDevice first(600, 400);
  record(first, {0, 0, 600, 400});
  const auto before = pixels();
  // With 0x400 a different box does not move the atoms.
  ztest::RecordingDevice second(600, 400);
  record(second, {0, 0, 200, 100}, 0x400);
  EXPECT_EQ(pixels(), before);
  // The placement survives SAVEDRAWING and CALLDRAWING.
  const int32_t slot = SAVEDRAWING(0, client_);
  ASSERT_GT(slot, 0);
  ASSERT_EQ(CALLDRAWING(slot, 0, 0, 0, client_), EngineOk);
  ztest::RecordingDevice third(600, 400);
  record(third, {0, 0, 50, 50}, 0x400);
  EXPECT_EQ(pixels(), before);
}

TEST_F(DrawRenderTest, MeasureAndPrintBoxModesAgree) {
  load(Butanol());
  ztest::RecordingDevice dev(2000, 2000);
  const int32_t height = record(dev, {0, 0, 300, 0}, 3);
  EXPECT_GT(height, 0);
  EXPECT_TRUE(dev.rec.lines.empty());
  // Mode 2 in a box of the measured height fills it, at the same scale as
  // in a taller box.
  ztest::RecordingDevice a(2000, 2000), b(2000, 2000);
  const int32_t bondA = record(a, {0, 100, 300, 100 + height}, 2);
  const auto pxA = pixels();
  const int32_t bondB = record(b, {0, 100, 300, 100 + 3 * height}, 2);
  EXPECT_EQ(bondA, bondB);
  EXPECT_EQ(pixels(), pxA);
  double top = 1e9, bottom = -1e9;
  for (QPoint p : pxA) { top = std::min(top, double(p.y())); bottom = std::max(bottom, double(p.y())); }
  EXPECT_GE(top, 100);
  EXPECT_LE(bottom, 100 + height);
  // A lower box: a smaller scale, still inside.
  ztest::RecordingDevice c(2000, 2000);
  const int32_t bondC = record(c, {0, 100, 300, 100 + height / 2}, 2);
  EXPECT_LT(bondC, bondA);
  for (QPoint p : pixels()) EXPECT_LE(p.y(), 100 + height / 2);
}

TEST_F(DrawRenderTest, EmptyDrawingsAndUnknownSessionsDrawNothing) {
  ztest::RecordingDevice dev(100, 100);
  EXPECT_EQ(record(dev, {0, 0, 100, 100}), 0);
  EXPECT_TRUE(dev.rec.lines.empty() && dev.rec.texts.empty());
  QPainter p(&dev);
  DeviceContext dc(&p);
  EXPECT_EQ(DRAWSTRUCTUREDC(dc, {0, 0, 100, 100}, 0, 987654), 0);
  // A lone atom has no bond length.
  load(MolBlock({{"Na", 0, 0, 1}}, {}));
  ztest::RecordingDevice one(100, 100);
  EXPECT_EQ(record(one, {0, 0, 100, 100}), 0);
  EXPECT_FALSE(one.rec.texts.empty());
}

TEST_F(DrawRenderTest, StructuresWithoutCoordinatesGetThem) {
  // Six atoms at the origin: the renderer lays them out before drawing.
  std::vector<MolAtom> atoms(6, MolAtom{"C", 0, 0});
  atoms[0].symbol = "N";
  load(MolBlock(atoms, RingBonds(6, {2, 1})));
  ztest::RecordingDevice dev(400, 400);
  const int32_t bond = record(dev, {0, 0, 400, 400});
  EXPECT_GT(bond, 10);
  const auto px = pixels();
  for (size_t i = 0; i < px.size(); ++i)
    for (size_t j = i + 1; j < px.size(); ++j) EXPECT_GT(QLineF(px[i], px[j]).length(), bond * 0.9);
}

TEST_F(DrawRenderTest, OrientationMirrorsAndTurns) {
  load(Ethanol());
  ztest::RecordingDevice a(400, 300);
  record(a, {0, 0, 400, 300});
  const auto plain = pixels();
  // Mirrored at the y axis the O moves from right to left.
  load(Ethanol(), 0, 1, 0);
  ztest::RecordingDevice b(400, 300);
  record(b, {0, 0, 400, 300});
  const auto mirrored = pixels();
  EXPECT_GT(plain[2].x(), plain[0].x());
  EXPECT_LT(mirrored[2].x(), mirrored[0].x());
  // Turned by 90 degrees counter-clockwise the C-C-O axis points up.
  load(Ethanol(), 0, 0, 90);
  ztest::RecordingDevice c(400, 300);
  record(c, {0, 0, 400, 300});
  const auto turned = pixels();
  EXPECT_LT(turned[2].y(), turned[0].y() - 20);
  EXPECT_NEAR(turned[2].x(), turned[0].x(), 30);
}

TEST_F(DrawRenderTest, BondPaletteCellsDrawEveryType) {
  for (int type = 1; type <= 11; ++type) {
    SCOPED_TRACE(type);
    ztest::RecordingDevice dev(60, 30);
    QPainter p(&dev);
    DeviceContext dc(&p);
    EXPECT_EQ(DRAWBONDDC(dc, type, {0, 0, 60, 30}, client_), EngineOk);
    p.end();
    EXPECT_FALSE(dev.rec.lines.empty() && dev.rec.polygons.empty() && dev.rec.paths.empty());
  }
  ztest::RecordingDevice dev(60, 30);
  QPainter p(&dev);
  DeviceContext dc(&p);
  EXPECT_EQ(DRAWBONDDC(dc, 12, {0, 0, 60, 30}, client_), ErrBadArgument);
  EXPECT_EQ(DRAWBONDDC(dc, 0, {0, 0, 60, 30}, client_), ErrBadArgument);
}

TEST_F(DrawRenderTest, OneRendererServesSvgPicturesAndPrinters) {
  ASSERT_EQ(SETGRAPHICOPTIONS(10, 15, 0, client_), EngineOk);
  load(Ethanol());
  // An SVG picture, held as a metafile and played into an image.
  QByteArray svg;
  {
    QBuffer buf(&svg);
    buf.open(QIODevice::WriteOnly);
    QSvgGenerator gen;
    gen.setOutputDevice(&buf);
    gen.setSize(QSize(300, 200));
    gen.setViewBox(QRect(0, 0, 300, 200));
    QPainter p(&gen);
    DeviceContext dc(&p);
    EXPECT_GT(DRAWSTRUCTUREDC(dc, {0, 0, 300, 200}, 0, client_), 0);
  }
  const int32_t handle = zt1::session::NewMetafile(svg.toStdString());
  QImage img(300, 200, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    DeviceContext dc(&p);
    ASSERT_EQ(PLAYMEMMETAFILE({0, 0, 300, 200}, dc, handle), EngineOk);
  }
  int red = 0, dark = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.red() > 150 && c.green() < 90 && c.blue() < 90) ++red;
      if (c.red() < 80 && c.green() < 80 && c.blue() < 80) ++dark;
    }
  EXPECT_GT(red, 20);    // the O of the OH
  EXPECT_GT(dark, 20);   // the bonds
  REMOVEMETAFILE(handle);

  // A printer context: begun later, drawn at the printer's bond limit.
  QTemporaryDir dir;
  QPdfWriter pdf(dir.filePath("print.pdf"));
  pdf.setResolution(600);
  {
    DeviceContext printer(&pdf);
    ASSERT_TRUE(printer.isPrinter());
    EXPECT_EQ(DRAWSTRUCTUREDC(printer, {0, 0, 4000, 4000}, 0, client_), 0);   // not begun yet
    EXPECT_GT(DRAWSTRUCTUREDC(printer, {0, 0, 4000, 0}, 3, client_), 0);      // measuring works
    ASSERT_TRUE(printer.begin());
    EXPECT_NEAR(DRAWSTRUCTUREDC(printer, {0, 0, 4000, 4000}, 0, client_), 15 / 25.4 * 600, 1.0);
  }
  EXPECT_GT(QFileInfo(dir.filePath("print.pdf")).size(), 500);
}

// Renders a sheet of structures into PNGs under /tmp for a look.
TEST_F(DrawRenderTest, WritesPngSheets) {
  struct Item { const char* name; std::string mol; int32_t flags; };
  std::vector<Item> items = {
      {"benzene", Benzene(), 0},
      {"pyridine", Pyridine(), 0},
      {"ethanol", Ethanol(), 0},
      {"methylammonium", Methylammonium(), 0},
      {"amine-left", AmineTowards(1.3), 0},
      {"butanol-wedge", Butanol(), 0x10 | 0x1000},
  };
  // The first molecules of the RDKit sample file, with their own coordinates.
  std::ifstream sdf("/usr/share/RDKit/Data/NCI/first_200.props.sdf");
  if (sdf) {
    std::string all((std::istreambuf_iterator<char>(sdf)), std::istreambuf_iterator<char>());
    size_t pos = 0;
    for (int k = 0; k < 30 && pos < all.size(); ++k) {
      const size_t end = all.find("$$$$", pos);
      if (end == std::string::npos) break;
      if (k % 5 == 1) items.push_back({"sample", all.substr(pos, end - pos), 0});
      pos = all.find('\n', end) + 1;
    }
  }
  const int cell = 300, cols = 3;
  const int rows = static_cast<int>((items.size() + cols - 1) / cols);
  QImage sheet(cols * cell, rows * cell, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  DeviceContext dc(&p);
  for (size_t i = 0; i < items.size(); ++i) {
    load(items[i].mol);
    const int x = static_cast<int>(i % cols) * cell, y = static_cast<int>(i / cols) * cell;
    p.setPen(QColor(220, 220, 220));
    p.drawRect(x, y, cell - 1, cell - 1);
    DRAWSTRUCTUREDC(dc, {x + 4, y + 4, x + cell - 4, y + cell - 4}, items[i].flags, client_);
  }
  p.end();
  EXPECT_TRUE(ztest::SaveSheet(sheet, QStringLiteral("zt_structures.png")));

  // Large, at the printer limit on a 300 dpi image.
  ASSERT_EQ(SETGRAPHICOPTIONS(10, 12, 0, client_), EngineOk);
  QImage big(1600, 1000, QImage::Format_ARGB32);
  big.setDotsPerMeterX(11811);
  big.setDotsPerMeterY(11811);
  big.fill(Qt::white);
  QPainter bp(&big);
  DeviceContext bdc(&bp, true);
  load(items.size() > 7 ? items[7].mol : Butanol());
  DRAWSTRUCTUREDC(bdc, {0, 0, 800, 1000}, 0, client_);
  load(Butanol());
  DRAWSTRUCTUREDC(bdc, {800, 0, 1600, 1000}, 0x10 | 0x1000, client_);
  bp.end();
  EXPECT_TRUE(ztest::SaveSheet(big, QStringLiteral("zt_structures_300dpi.png")));
}

}  // namespace
