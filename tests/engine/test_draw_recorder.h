// A paint device that records what is drawn on it (texts with their font
// size and colour, lines, filled polygons, paths), at a chosen resolution,
// so the drawing and text tests can check geometry instead of pixels.
#pragma once

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QTransform>
#include <QTextItem>

#include <memory>
#include <string>
#include <vector>

namespace ztest {

// One text item as the painter delivers it; a label may consist of several. Only the position goes
// through the transform, while width and font size stay as the item reports them.
struct RecordedText {
  QString text;
  QPointF at;          // baseline start, device pixels
  QColor colour;
  double pixelSize = 0;
  bool bold = false;
  double width = 0;
};

// The end points are in device pixels, but the width is the pen's own, without the transform.
// Every pen style other than a solid line counts as dashed.
struct RecordedLine {
  QLineF line;
  QColor colour;
  double width = 0;
  bool dashed = false;
};

struct RecordedPolygon {
  QPolygonF points;
  QColor brush;
};

// Each list keeps its own drawing order; the order between lists, such as a line before a text, is
// not recorded.
struct Recording {
  std::vector<RecordedText> texts;
  std::vector<RecordedLine> lines;
  std::vector<RecordedPolygon> polygons;
  std::vector<QPainterPath> paths;
  std::vector<QRectF> ellipses;
};

// Claiming all features makes QPainter hand over primitives untransformed, so each draw method
// applies the transform itself before it stores anything.
class RecordingEngine : public QPaintEngine {
 public:
  explicit RecordingEngine(Recording& r) : QPaintEngine(QPaintEngine::AllFeatures), r_(r) {}
  // Nothing is cleared here, so several painters used in turn on one device add to the same
  // recording.
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  // Only the parts flagged as dirty are taken over; the others keep their last value for the draw
  // calls that follow.
  void updateState(const QPaintEngineState& s) override {
    if (s.state() & QPaintEngine::DirtyPen) pen_ = s.pen();
    if (s.state() & QPaintEngine::DirtyBrush) brush_ = s.brush();
    if (s.state() & QPaintEngine::DirtyFont) font_ = s.font();
    if (s.state() & QPaintEngine::DirtyTransform) transform_ = s.transform();
  }
  Type type() const override { return QPaintEngine::User; }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawLines(const QLineF* lines, int n) override {
    for (int i = 0; i < n; ++i)
      r_.lines.push_back({transform_.map(lines[i]), pen_.color(), pen_.widthF(),
                          pen_.style() != Qt::SolidLine});
  }
  void drawLines(const QLine* lines, int n) override {
    for (int i = 0; i < n; ++i) {
      const QLineF l(lines[i]);
      drawLines(&l, 1);
    }
  }
  // A polyline is stored as its separate lines: 3 points give 2 lines, with none closing the
  // shape. The other modes are stored as one polygon with the brush colour.
  void drawPolygon(const QPointF* points, int n, PolygonDrawMode mode) override {
    QPolygonF poly;
    for (int i = 0; i < n; ++i) poly << transform_.map(points[i]);
    if (mode == PolylineMode) {
      for (int i = 0; i + 1 < n; ++i) {
        const QLineF l(poly[i], poly[i + 1]);
        r_.lines.push_back({l, pen_.color(), pen_.widthF(), pen_.style() != Qt::SolidLine});
      }
      return;
    }
    r_.polygons.push_back({poly, brush_.color()});
  }
  void drawPath(const QPainterPath& path) override { r_.paths.push_back(transform_.map(path)); }
  // Under a rotation this is the bounding rectangle of the turned one.
  void drawEllipse(const QRectF& r) override { r_.ellipses.push_back(transform_.mapRect(r)); }
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    // A font set in points reports a pixel size of -1. It is stored as 0 first and then computed
    // from the resolution: 12 points at 96 dpi give 16 pixels.
    QFont f = item.font();
    r_.texts.push_back({item.text(), transform_.map(p), pen_.color(), f.pixelSize() > 0 ? double(f.pixelSize()) : 0.0,
                        f.bold(), item.width()});
    // The pixel size of a point-sized font on this device.
    if (r_.texts.back().pixelSize <= 0) r_.texts.back().pixelSize = f.pointSizeF() * dpi_ / 72.0;
  }
  void setDpi(int dpi) { dpi_ = dpi; }

 private:
  Recording& r_;
  QPen pen_;
  QBrush brush_;
  QFont font_;
  QTransform transform_;
  int dpi_ = 96;
};

class RecordingDevice : public QPaintDevice {
 public:
  RecordingDevice(int width, int height, int dpi = 96)
      : engine_(std::make_unique<RecordingEngine>(rec)), width_(width), height_(height), dpi_(dpi) {
    engine_->setDpi(dpi);
  }
  ~RecordingDevice() override = default;
  QPaintEngine* paintEngine() const override { return engine_.get(); }
  // Declared before the engine, which holds a reference to it, so it is built first and destroyed
  // last.
  Recording rec;

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return width_;
      case PdmHeight: return height_;
      // Millimetres are cut to whole numbers: 400 pixels at 96 dpi are 105.8 mm and give 105.
      case PdmWidthMM: return static_cast<int>(width_ * 25.4 / dpi_);
      case PdmHeightMM: return static_cast<int>(height_ * 25.4 / dpi_);
      case PdmNumColors: return 1 << 24;
      case PdmDepth: return 32;
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return dpi_;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  std::unique_ptr<RecordingEngine> engine_;
  int width_, height_, dpi_;
};

// A V2000 MOL block from atoms (symbol, x, y, charge) and bonds (1-based
// atoms, type, stereo).
struct MolAtom { std::string symbol; double x = 0, y = 0; int charge = 0; int isotope = 0; };
struct MolBond { int a1 = 0, a2 = 0, type = 1, stereo = 0; };

// Charges and isotopes go into M CHG and M ISO lines, one per atom, and the atom lines keep zeros
// in those fields. Zero means none and writes no line.
inline std::string MolBlock(const std::vector<MolAtom>& atoms, const std::vector<MolBond>& bonds) {
  auto fmt = [](const char* f, auto... v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, f, v...);
    return std::string(buf);
  };
  // Three header lines, the first and third empty; the counts must stand on the fourth.
  std::string s = "\n  test\n\n";
  // The columns hold three digits, so up to 999 atoms or bonds fit; a larger number would shift
  // the fields after it.
  s += fmt("%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", int(atoms.size()), int(bonds.size()));
  for (const auto& a : atoms)
    s += fmt("%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", a.x, a.y, 0.0,
             a.symbol.c_str());
  for (const auto& b : bonds) s += fmt("%3d%3d%3d%3d\n", b.a1, b.a2, b.type, b.stereo);
  for (size_t i = 0; i < atoms.size(); ++i) {
    if (atoms[i].charge) s += fmt("M  CHG  1 %3d %3d\n", int(i + 1), atoms[i].charge);
    if (atoms[i].isotope) s += fmt("M  ISO  1 %3d %3d\n", int(i + 1), atoms[i].isotope);
  }
  s += "M  END\n";
  return s;
}

}  // namespace ztest
