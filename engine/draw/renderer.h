// The structure renderer: one routine for the screen, the printer, SVG
// pictures and images.  It works from the plain view of a drawing and draws
// with any QPainter in device pixels.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

#include "engine/draw/drawing.h"

class QPainter;
class QPaintDevice;

namespace zt1::draw {

struct RenderOptions {
  int32_t flags = 0;        // DrawingOption bits
  double maxBondPx = 0;     // longest bond allowed in device pixels (0: no limit)
  QString fontFamily;       // empty: the renderer's sans-serif
  QColor pen = Qt::black;   // plain bonds and uncoloured labels
};

enum class FitMode {
  Fit,       // fit and centre in the box
  Keep,      // the given placement
  PrintBox,  // the scale that fits the box's width, smaller when the box is lower
  Measure,   // nothing drawn: the height across the box's width
};

struct RenderResult {
  Placement placement;
  std::vector<QPointF> atoms;   // drawn atom centres, device pixels
  double medianBond = 0;        // pixels, 0 without bonds
  double height = 0;            // FitMode::Measure: pixels the drawing takes
};

// `painter` may be null (measuring); `device` gives the font metrics.
RenderResult RenderDrawing(QPainter* painter, QPaintDevice* device, const DepictData& data,
                           const QRectF& box, FitMode mode, const Placement* keep,
                           const RenderOptions& options);

// Bond type 1..11 across a palette cell, drawn as in structures.
void RenderBondSample(QPainter& painter, int type, const QRectF& cell, const RenderOptions& options);

// Label colour of an element (N blue, O red, ...), or the pen's.
QColor ElementColour(int atomicNumber, const QColor& pen);
// A colour name of the CL attribute ("Dark Blue", "Gray"); invalid when unknown.
QColor NamedColour(const std::string& name);

}  // namespace zt1::draw
