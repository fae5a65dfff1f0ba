// Plot files: the drawing rendered onto a pen-plotter device that turns the
// renderer's lines, polygons, paths and texts into HP-GL/2 instructions,
// and the MOL file carried in comment instructions.
#include "engine/exchange/plot_file.h"

#include <QByteArray>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextItem>
#include <QTransform>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "engine/draw/renderer.h"
#include "engine/exchange/structure_files.h"

namespace zt1::exchange {
namespace {

// Plotter units: 0.025 mm.
constexpr double PlotterDpi = 25.4 / 0.025;
// Two millimetres come to 2 / 0.025 = 80 plotter units on each side.
constexpr double MarginMm = 2;
// The writer puts this tag and a blank before the version, and ScanChunks compares the same bytes,
// so changing it makes plots already written unreadable.
const char* const ChunkTag = "ZT1-MOL";
constexpr int ChunkVersion = 1;
// A comment instruction CO"ZT1-MOL 1 <chunk>"; stays within 200 characters.
constexpr size_t ChunkLength = 180;
const char LabelTerminator = '\x03';

// What the renderer drew, in device pixels.
struct Stroke {
  QPolygonF points;
  // The first point is not repeated at the end of points; PlotFromDrawing adds the way back
  // itself.
  bool closed = false;
  bool filled = false;
  int lineType = 0;   // 0 solid, 1 dotted, 2 dashed
  double width = 1;
};

struct Text {
  QPointF at;          // start of the baseline
  QString text;
  double pixelSize = 0;
  QRectF box;
};

struct Primitives {
  std::vector<Stroke> strokes;
  std::vector<Text> texts;
  QRectF bounds;
  // A null rectangle stands for nothing drawn yet, so the first box is taken as it is.
  // FramePicture relies on the same test to recognise an empty drawing.
  void add(const QRectF& r) { bounds = bounds.isNull() ? r : bounds.united(r); }
};

// Receives QPainter's calls and reduces them to the strokes and texts of a Primitives owned by the
// caller. Lines, polygons and paths are mapped to device pixels first and then meet in stroke(),
// which applies the current pen; texts go straight to the list. Both routes widen the bounds.
class PenEngine : public QPaintEngine {
 public:
  // With AllFeatures claimed, QPainter hands over shapes untransformed instead of emulating what
  // an engine lacks, so every draw method here has to apply transform_ itself.
  PenEngine(Primitives& out, double dpi) : QPaintEngine(QPaintEngine::AllFeatures), out_(out), dpi_(dpi) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }
  // Only the parts flagged dirty are copied; pen, brush and transform otherwise keep their values
  // from earlier calls.
  void updateState(const QPaintEngineState& s) override {
    if (s.state() & QPaintEngine::DirtyPen) pen_ = s.pen();
    if (s.state() & QPaintEngine::DirtyBrush) brush_ = s.brush();
    if (s.state() & QPaintEngine::DirtyTransform) transform_ = s.transform();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawLines(const QLineF* lines, int n) override {
    for (int i = 0; i < n; ++i) {
      QPolygonF p;
      p << transform_.map(lines[i].p1()) << transform_.map(lines[i].p2());
      stroke(p, false, false);
    }
  }
  void drawLines(const QLine* lines, int n) override {
    for (int i = 0; i < n; ++i) {
      const QLineF l(lines[i]);
      drawLines(&l, 1);
    }
  }
  void drawPolygon(const QPointF* points, int n, PolygonDrawMode mode) override {
    QPolygonF p;
    for (int i = 0; i < n; ++i) p << transform_.map(points[i]);
    if (mode == PolylineMode) stroke(p, false, false);
    else stroke(p, true, brush_.style() != Qt::NoBrush);
  }
  void drawPolygon(const QPoint* points, int n, PolygonDrawMode mode) override {
    QPolygonF p;
    for (int i = 0; i < n; ++i) p << QPointF(points[i]);
    // The points go on unmapped, because the floating-point overload applies transform_; mapping
    // them here too would transform them twice.
    drawPolygon(p.constData(), n, mode);
  }
  void drawPath(const QPainterPath& path) override {
    const bool filled = brush_.style() != Qt::NoBrush;
    // Passing transform_ flattens the curves after mapping, so the points are already device
    // pixels and the curve steps suit the final size.
    for (const QPolygonF& sub : path.toSubpathPolygons(transform_)) {
      if (sub.size() < 2) continue;
      const bool closed = sub.isClosed();
      QPolygonF p = sub;
      // A closed subpath ends on a copy of its first point. A triangle arrives as four points and
      // is stored as three with closed set, otherwise the writer would draw a closing move of zero
      // length.
      if (closed) p.removeLast();
      stroke(p, closed || filled, filled);
    }
  }
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    const QString text = item.text();
    if (text.isEmpty()) return;
    const QFont f = item.font();
    Text t;
    t.at = transform_.map(at);
    t.text = text;
    // A font sized in points gives no usable pixel size and is converted: 12 points at 1016 dpi
    // are 12 * 1016 / 72, about 169 pixels.
    t.pixelSize = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * dpi_ / 72.0;
    const double width = item.width() > 0 ? item.width() : 0.6 * t.pixelSize * text.size();
    // An estimated box that serves the page bounds: 0.8 of the size above the baseline and 0.2
    // below. Without a reported width, each character counts as 0.6 of the size.
    t.box = QRectF(t.at.x(), t.at.y() - 0.8 * t.pixelSize, width, t.pixelSize);
    out_.add(t.box);
    out_.texts.push_back(std::move(t));
  }

 private:
  // Expects points already in device pixels. An invisible pen drops an outline but keeps a filled
  // shape, and a pen thinner than one pixel counts as one.
  void stroke(const QPolygonF& p, bool closed, bool filled) {
    if (p.isEmpty()) return;
    Stroke s;
    s.points = p;
    s.closed = closed;
    s.filled = filled;
    s.width = std::max(pen_.widthF(), 1.0);
    const Qt::PenStyle style = pen_.style();
    if (style == Qt::NoPen && !filled) return;
    if (style == Qt::DotLine) s.lineType = 1;
    else if (style != Qt::SolidLine && style != Qt::NoPen) s.lineType = 2;
    // Half the pen width sticks out beyond the points, so the bounds grow by it and the margin is
    // measured from the ink rather than from the centre line.
    const double half = pen_.style() == Qt::NoPen ? 0 : s.width / 2;
    out_.add(p.boundingRect().adjusted(-half, -half, half, half));
    out_.strokes.push_back(std::move(s));
  }

  Primitives& out_;
  double dpi_;
  QPen pen_;
  QBrush brush_;
  QTransform transform_;
};

// The paint device that QPainter opens. Its out member is declared before engine_, which holds a
// reference to it, so the list is built first and destroyed last.
class PenDevice : public QPaintDevice {
 public:
  // The engine keeps the exact resolution for font sizes, while Qt's metrics are integers and get
  // the rounded one.
  explicit PenDevice(double dpi) : engine_(out, dpi), dpi_(static_cast<int>(std::lround(dpi))) {}
  QPaintEngine* paintEngine() const override { return const_cast<PenEngine*>(&engine_); }
  Primitives out;

 protected:
  int metric(PaintDeviceMetric m) const override {
    constexpr int Side = 1 << 20;   // large enough for any drawing
    switch (m) {
      case PdmWidth: case PdmHeight: return Side;
      // At 1016 dpi the side of 1048576 pixels gives 26214 mm, in step with the resolution
      // reported below.
      case PdmWidthMM: case PdmHeightMM: return static_cast<int>(Side * 25.4 / dpi_);
      case PdmNumColors: return 1 << 24;
      case PdmDepth: return 32;
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return dpi_;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  PenEngine engine_;
  int dpi_;
};

// Renders onto a pen device at the frame's placement.
Primitives Draw(const draw::DepictData& data, int32_t options, const draw::Placement& placement,
                double dpi) {
  PenDevice device(dpi);
  // Without atoms nothing is rendered and the bounds stay null. The block also ends the painter
  // before the results are taken and before the device goes away.
  if (!data.atoms.empty()) {
    QPainter painter(&device);
    draw::RenderOptions ro;
    ro.flags = options;
    draw::RenderDrawing(&painter, &device, data, QRectF(0, 0, 1, 1), draw::FitMode::Keep,
                        &placement, ro);
  }
  return std::move(device.out);
}

// Bonds with an atom index out of range or with a hidden end are skipped. The result is 0 when no
// bond is left, which FramePicture replaces by its default length.
double LongestBond(const draw::DepictData& data) {
  double longest = 0;
  for (const auto& b : data.bonds) {
    if (b.a1 < 0 || b.a2 < 0 || b.a1 >= static_cast<int>(data.atoms.size()) ||
        b.a2 >= static_cast<int>(data.atoms.size()))
      continue;
    // An empty hidden list means that no atom is hidden; otherwise it is indexed by atom and must
    // be as long as the atom list.
    if (!data.hidden.empty() && (data.hidden[b.a1] || data.hidden[b.a2])) continue;
    const auto& p = data.atoms[b.a1];
    const auto& q = data.atoms[b.a2];
    longest = std::max(longest, std::hypot(p.x - q.x, p.y - q.y));
  }
  return longest;
}

// --- Reading ------------------------------------------------------------------

// Walks the instructions of an HP-GL text and collects the ZT1-MOL chunks.
// Labels run to the label terminator (DT may change it), comments are
// quoted, every other instruction runs to its semicolon.
struct ChunkScan {
  std::string base64;
  int chunks = 0;
  // The last version above ChunkVersion that was met, or 0. The payload of such a chunk is not
  // collected.
  int newerVersion = 0;
  bool damaged = false;
};

ChunkScan ScanChunks(const std::string& text) {
  ChunkScan scan;
  // Carried from one instruction to the next, since a DT applies to the labels that follow it.
  char terminator = LabelTerminator;
  const size_t n = text.size();
  size_t i = 0;
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  while (i < n) {
    if (!isLetter(text[i])) { ++i; continue; }
    if (i + 1 >= n || !isLetter(text[i + 1])) { ++i; continue; }
    const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    i += 2;
    // Label text is jumped over whole, because a semicolon or the letters CO inside it would
    // otherwise be taken for instructions.
    if (a == 'L' && b == 'B') {
      const size_t end = text.find(terminator, i);
      i = end == std::string::npos ? n : end + 1;
    } else if (a == 'D' && b == 'T') {
      if (i < n && text[i] != ';') terminator = text[i];
      else terminator = LabelTerminator;
      const size_t end = text.find(';', i);
      i = end == std::string::npos ? n : end + 1;
    } else if (a == 'C' && b == 'O') {
      while (i < n && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n')) ++i;
      if (i >= n || text[i] != '"') continue;
      const size_t end = text.find('"', i + 1);
      if (end == std::string::npos) { i = n; break; }
      const std::string comment = text.substr(i + 1, end - i - 1);
      i = end + 1;
      const std::string tag = std::string(ChunkTag) + " ";
      if (comment.rfind(tag, 0) != 0) continue;
      // In "ZT1-MOL 1 QUJD" the tag with its blank takes 8 characters, the next blank is at 9, so
      // the version is "1" and the payload starts at 10.
      const size_t blank = comment.find(' ', tag.size());
      const std::string version = comment.substr(tag.size(), blank == std::string::npos ? std::string::npos : blank - tag.size());
      int v = 0;
      for (char c : version) {
        // The limit is tested before the multiplication, so v cannot pass 10009 and a long run of
        // digits ends as -1 instead of overflowing.
        if (c < '0' || c > '9' || v > 1000) { v = -1; break; }
        v = v * 10 + (c - '0');
      }
      // Catches an empty version, zero, a malformed one and a chunk without payload separator.
      // Scanning goes on, but the flag makes DrawingFromPlot refuse the file.
      if (v < 1 || blank == std::string::npos) { scan.damaged = true; continue; }
      if (v > ChunkVersion) { scan.newerVersion = v; continue; }
      scan.base64 += comment.substr(blank + 1);
      ++scan.chunks;
      // Bounds the memory that a file with very many chunks can claim.
      if (scan.base64.size() > MaxStructureFileBytes) { scan.damaged = true; break; }
    } else {
      const size_t end = text.find(';', i);
      i = end == std::string::npos ? n : end + 1;
    }
  }
  return scan;
}

std::string PlotNumber(double v) { return std::to_string(static_cast<long>(std::lround(v))); }

}  // namespace

// Works in two passes: the drawing is rendered at its final scale with no offset to measure it,
// then the offsets move the measured bounds to the margin. Callers must draw with the same data,
// options and dpi for the frame to fit.
PictureFrame FramePicture(const draw::DepictData& data, int32_t options, double bondMm,
                          double marginMm, double dpi) {
  PictureFrame frame;
  const double margin = marginMm * dpi / 25.4;
  const double bondPx = std::max(bondMm, 0.1) * dpi / 25.4;
  const double longest = LongestBond(data);
  // A 10 mm bond at 1016 dpi is 400 pixels, so a longest bond of 1.5 units gives a scale of about
  // 266.7. The fallback also avoids dividing by zero when all bonds have no length.
  frame.placement.scale = bondPx / (longest > 1e-6 ? longest : 1.5);
  frame.placement.offsetX = frame.placement.offsetY = 0;
  const Primitives p = Draw(data, options, frame.placement, dpi);
  if (p.bounds.isNull()) {
    frame.size = QSizeF(2 * margin, 2 * margin);
    return frame;
  }
  // With a margin of 80 and a left bound of -30 the offset is 110, which puts the leftmost ink at
  // 80.
  frame.placement.offsetX = margin - p.bounds.left();
  frame.placement.offsetY = margin - p.bounds.top();
  frame.size = QSizeF(p.bounds.width() + 2 * margin, p.bounds.height() + 2 * margin);
  return frame;
}

std::string PlotFromDrawing(const draw::Drawing& drawing, const std::string& molFile,
                            int32_t options, double bondMm) {
  std::string out = "IN;\n";
  const QByteArray encoded =
      QByteArray::fromRawData(molFile.data(), static_cast<qsizetype>(molFile.size())).toBase64();
  // The encoding is made once and then cut, so 400 characters become chunks of 180, 180 and 40.
  // They form one base64 text only when joined in file order, as ScanChunks does.
  for (qsizetype k = 0; k < encoded.size(); k += static_cast<qsizetype>(ChunkLength))
    out += "CO\"" + std::string(ChunkTag) + " " + std::to_string(ChunkVersion) + " " +
           encoded.mid(k, static_cast<qsizetype>(ChunkLength)).toStdString() + "\";\n";

  // Coordinates may have to be filled in, which the const argument does not allow, so this happens
  // on a copy and before the depiction is taken.
  draw::Drawing copy(drawing);
  copy.ensureCoordinates();
  const draw::DepictData data = copy.depiction(options);
  const PictureFrame frame = FramePicture(data, options, bondMm, MarginMm, PlotterDpi);
  const Primitives p = Draw(data, options, frame.placement, PlotterDpi);
  // Plotter y points up.
  const double height = frame.size.height();
  auto xy = [&](const QPointF& q) { return PlotNumber(q.x()) + "," + PlotNumber(height - q.y()); };

  out += "SP1;\n";
  // Mirrors the plotter's current line type, solid after IN, so that LT is sent only on a change.
  int lineType = 0;
  for (const Stroke& s : p.strokes) {
    if (s.lineType != lineType) {
      out += s.lineType == 0 ? "LT;" : "LT" + std::to_string(s.lineType) + ";";
      lineType = s.lineType;
    }
    std::string moves;
    for (qsizetype k = 1; k < s.points.size(); ++k) moves += (k > 1 ? "," : "") + xy(s.points[k]);
    // Three points A, B, C give PU A and PD B,C,A. With two points the way back would only retrace
    // the line.
    if (s.closed && s.points.size() > 2) moves += "," + xy(s.points.first());
    // The pen has to be at the first point before PM0, as that position becomes the polygon's
    // first corner. A single point leaves moves empty and is plotted as a dot by a bare PD.
    out += "PU" + xy(s.points.first()) + ";";
    if (s.filled && s.points.size() > 2)
      out += "PM0;PD" + moves + ";PM2;FP;EP;\n";
    else if (!moves.empty())
      out += "PD" + moves + ";\n";
    else
      out += "PD;\n";
  }
  if (lineType != 0) out += "LT;";
  // Matches no real size, so the first text sends its SI instruction.
  double size = -1;
  for (const Text& t : p.texts) {
    // Character size in centimetres: the cap height and an average width.
    const double cm = t.pixelSize * 2.54 / PlotterDpi;
    if (std::abs(cm - size) > 1e-4) {
      char si[64];
      // A pixel size of 400 is 1 cm and gives SI0.500,0.700, width before height.
      std::snprintf(si, sizeof si, "SI%.3f,%.3f;", 0.5 * cm, 0.7 * cm);
      out += si;
      size = cm;
    }
    // The plotter's character set: printable Latin-1; the renderer's minus
    // and dashes become hyphens.
    std::string label;
    for (QChar c : t.text) {
      const char16_t u = c.unicode();
      // Control characters fall through to a question mark, so the text cannot contain the label
      // terminator and end its own label early.
      if ((u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF)) label += static_cast<char>(u);
      else if (u == 0x2212 || u == 0x2013 || u == 0x2010) label += '-';
      else label += '?';
    }
    out += "PU" + xy(t.at) + ";LB" + label + LabelTerminator + ";\n";
  }
  out += "PU;SP0;\n";
  return out;
}

// Scans, joins, decodes and parses in that order; a failure at any step returns null and, if
// reason is given, a message. Exceptions are turned into such a refusal too.
std::shared_ptr<draw::Drawing> DrawingFromPlot(const std::string& bytes, std::string* reason) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<draw::Drawing> {
    if (reason) *reason = why;
    return nullptr;
  };
  try {
    const ChunkScan scan = ScanChunks(bytes);
    if (scan.chunks == 0) {
      // A newer version matters only when no chunk was readable, and is named ahead of damage
      // because it tells the user more.
      if (scan.newerVersion)
        return fail("This plot file carries its structure in version " +
                    std::to_string(scan.newerVersion) + ", which this program cannot read");
      if (scan.damaged) return fail("The structure comment of this plot file is damaged");
      return fail("This plot file holds no structure that can be read back");
    }
    // Some chunks were good, but one lost piece would shift or cut the joined text, so a partial
    // structure is refused.
    if (scan.damaged) return fail("The structure comment of this plot file is damaged");
    const QByteArray raw = QByteArray::fromRawData(scan.base64.data(),
                                                   static_cast<qsizetype>(scan.base64.size()));
    // Decoding stops at an illegal character; Qt's default would skip it and return altered bytes.
    const auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return fail("The structure comment of this plot file is damaged");
    const std::string mol(decoded.decoded.constData(), static_cast<size_t>(decoded.decoded.size()));
    std::string why;
    auto d = DrawingFromMolFile(mol, &why);
    if (!d) return fail("The structure of this plot file cannot be read: " + why);
    return d;
  } catch (...) {
    return fail("This plot file cannot be read");
  }
}

}  // namespace zt1::exchange
