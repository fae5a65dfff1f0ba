// What is drawn in place of a structure's own coordinates: the 2D
// depiction of 3D structures, hydrogens folded into their carbons, far
// fragments side by side; and sheets of drawings to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/device_context.h"
#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/exchange/structure_files.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "test_draw_recorder.h"
#include "test_draw_samples.h"

using zt1::draw::DepictData;
using zt1::draw::Drawing;
using ztest::MolBlock;

namespace {

using ztest::SdRecords;
using ztest::Smiles;

std::shared_ptr<Drawing> Read(const std::string& mol) {
  std::string reason;
  auto d = zt1::exchange::DrawingFromMolFile(mol, &reason);
  EXPECT_TRUE(d) << reason;
  return d;
}

double Distance(const zt1::draw::DepictAtom& a, const zt1::draw::DepictAtom& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

const char* const Bzr = "/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf";

TEST(DrawDepictionTest, ThreeDStructuresAreDrawnFromA2DDepictionWithTheirConfiguration) {
  const auto records = SdRecords(Bzr);
  ASSERT_EQ(records.size(), 163u);
  int wedged = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    SCOPED_TRACE("bzr.sdf record " + std::to_string(k + 1));
    auto d = Read(records[k]);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->hasDepiction());
    // Drawn clean: bonds of one length, no atom on top of another.
    const DepictData dd = d->depiction(0);
    for (const auto& b : dd.bonds)
      EXPECT_NEAR(Distance(dd.atoms[b.a1], dd.atoms[b.a2]), 1.5, 0.3);
    double closest = 1e9;
    for (size_t i = 0; i < dd.atoms.size(); ++i)
      for (size_t j = i + 1; j < dd.atoms.size(); ++j)
        closest = std::min(closest, Distance(dd.atoms[i], dd.atoms[j]));
    EXPECT_GT(closest, 0.5);
    for (const auto& b : dd.bonds) wedged += b.type >= 6 && b.type <= 9;

    // The depiction holds the configuration of the 3D coordinates (its
    // wedges and double bonds), and files keep the 3D coordinates, also
    // when the drawing is mirrored.
    const std::string want = Smiles(records[k]);
    EXPECT_EQ(Smiles(zt1::draw::DepictionMolBlock(records[k])), want);
    const std::string mol = zt1::exchange::MolFileText(*d);
    EXPECT_NE(mol.find("3D"), std::string::npos);
    EXPECT_EQ(Smiles(mol), want);
    d->applyOrientation(1, 0, 30);
    EXPECT_EQ(Smiles(zt1::exchange::MolFileText(*d)), want);
    Drawing flat(*d);
    flat.flatten();
    EXPECT_EQ(Smiles(zt1::exchange::MolFileText(flat)), want) << "the mirrored depiction";
  }
  EXPECT_GT(wedged, 20) << "stereo centres get wedges";

  // A 2D structure is drawn from its own coordinates.
  const std::string twoD = SdRecords("/usr/share/RDKit/Data/NCI/first_200.props.sdf").at(0);
  EXPECT_FALSE(Read(twoD)->hasDepiction());
  EXPECT_EQ(zt1::draw::DepictionMolBlock(twoD), "");
  // Moving an atom makes the depiction the drawing's own 2D coordinates.
  auto d = Read(records[0]);
  const double x = d->depiction(0).atoms[0].x;
  d->setPosition(1, 0, 0);
  EXPECT_FALSE(d->hasDepiction());
  EXPECT_NEAR(d->position(0).first, x, 1e-9);
  EXPECT_EQ(zt1::exchange::MolFileText(*d).find("3D"), std::string::npos);
}

TEST(DrawDepictionTest, HydrogensOnCarbonAreFoldedUnlessTheyCarryStereo) {
  // Methanol with its hydrogens, one of them on a wedge, one an isotope.
  const std::string mol = MolBlock({{"C", 0, 0},
                                    {"O", 1.5, 0},
                                    {"H", -0.75, 1.3},
                                    {"H", -0.75, -1.3},
                                    {"H", -1.5, 0, 0, 2},
                                    {"H", 2.25, 1.3}},
                                   {{1, 2, 1}, {1, 3, 1}, {1, 4, 1, 1}, {1, 5, 1}, {2, 6, 1}});
  struct Case { int32_t flags; std::vector<bool> hidden; };
  for (const Case& c : {Case{0, {false, false, true, false, false, false}},
                        Case{0x10 | 0x1000, {false, false, true, false, false, false}},
                        Case{0x800, {false, false, false, false, false, false}}}) {
    SCOPED_TRACE(c.flags);
    const DepictData d = Read(mol)->depiction(c.flags);
    std::vector<bool> hidden(d.atoms.size(), false);
    for (size_t i = 0; i < d.hidden.size(); ++i) hidden[i] = d.hidden[i];
    EXPECT_EQ(hidden, c.hidden);
  }
  // A labelled carbon counts the hydrogen it took in.
  std::string charged = MolBlock({{"C", 0, 0, -1}, {"H", 1.5, 0}}, {{1, 2, 1}});
  const DepictData d = Read(charged)->depiction(0);
  EXPECT_EQ(d.atoms[0].hydrogens, 3);
}

TEST(DrawDepictionTest, FarFragmentsAreDrawnSideBySide) {
  // Acetate with its sodium ion far below, and the same ion next to it.
  auto salt = [](double nx, double ny) {
    return MolBlock({{"C", 0, 0}, {"C", 1.3, 0.75}, {"O", 2.6, 0}, {"O", 1.3, 2.25, -1}, {"Na", nx, ny, 1}},
                    {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}});
  };
  struct Case { double nx, ny; int32_t flags; bool moved; };
  for (const Case& c : {Case{40, -60, 0, true}, Case{-80, 5, 0, true}, Case{3.5, 2.25, 0, false},
                        Case{40, -60, 0x800, false}}) {
    SCOPED_TRACE(std::to_string(c.nx) + " " + std::to_string(c.ny) + " flags " + std::to_string(c.flags));
    const DepictData d = Read(salt(c.nx, c.ny))->depiction(c.flags);
    const auto& na = d.atoms[4];
    if (!c.moved) {
      EXPECT_EQ(std::make_pair(na.x, na.y), std::make_pair(c.nx, c.ny));
      continue;
    }
    // In a row, ordered from left to right as drawn, one bond apart, their
    // centres at one height; the leftmost stays where it was.
    double nearest = 1e9;
    for (int i = 0; i < 4; ++i) nearest = std::min(nearest, Distance(na, d.atoms[i]));
    EXPECT_GT(nearest, 1.4);
    EXPECT_LT(nearest, 3.0);
    EXPECT_NEAR(na.y, (d.atoms[0].y + d.atoms[3].y) / 2, 1e-9);
    EXPECT_EQ(na.x > d.atoms[2].x, c.nx > 0);
    if (c.nx > 0)
      EXPECT_EQ(std::make_pair(d.atoms[0].x, d.atoms[0].y), std::make_pair(0.0, 0.0));
    else
      EXPECT_EQ(std::make_pair(na.x, na.y), std::make_pair(c.nx, c.ny));
  }
}

// Sheets of the sample files' structures as the windows draw them, for a
// look: into $ZT_SHOT_DIR when set, else a temporary folder.
TEST(DrawDepictionTest, WritesDepictionSheets) {
  zt1::session::ResetForTests();
  int32_t client = 0, version = 0;
  ASSERT_EQ(CONNECTCLIENT(100, version, 0, client), EngineOk);
  QTemporaryDir temp;
  const char* env = std::getenv("ZT_SHOT_DIR");
  const QString dir = env && *env ? QString::fromLocal8Bit(env) : temp.path();
  QDir().mkpath(dir);
  struct Sheet { const char* name; const char* file; std::vector<int> records; };
  const std::vector<Sheet> sheets = {
      {"bzr", Bzr, {0, 3, 6, 16, 17, 26, 39, 50, 65}},
      {"pubchem", "/usr/share/RDKit/Projects/DbCLI/testData/pubchem.200.sdf", {0, 1, 3, 8, 10, 13, 14, 20, 120}},
      {"nci", "/usr/share/RDKit/Data/NCI/first_200.props.sdf", {0, 8, 16, 22, 37, 66, 99, 133, 177}},
  };
  for (const Sheet& s : sheets) {
    const auto records = SdRecords(s.file);
    const int cell = 320, cols = 3;
    const int rows = static_cast<int>((s.records.size() + cols - 1) / cols);
    QImage image(cols * cell, rows * cell, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    DeviceContext dc(&p);
    for (size_t i = 0; i < s.records.size(); ++i) {
      const QString path = temp.filePath("r.mol");
      std::ofstream(path.toStdString(), std::ios::binary) << records.at(s.records[i]);
      std::string message;
      ASSERT_EQ(READDISKMOLFILE(path.toStdString(), message, client), 1) << message;
      const int x = static_cast<int>(i % cols) * cell, y = static_cast<int>(i / cols) * cell;
      p.setPen(QColor(220, 220, 220));
      p.drawRect(x, y, cell - 1, cell - 1);
      DRAWSTRUCTUREDC(dc, {x + 4, y + 4, x + cell - 4, y + cell - 4}, 0x10 | 0x1000, client);
    }
    p.end();
    EXPECT_TRUE(image.save(dir + "/" + s.name + ".png"));
  }
  zt1::session::ResetForTests();
}

}  // namespace
