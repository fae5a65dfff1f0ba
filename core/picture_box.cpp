/*
 * Keeps each panel's drawing in a pixmap and copies it to the screen on paint, while a separate
 * painter object writes into that pixmap. Drawing goes through a QPainter and an engine device
 * context built on top of it, so both reach the same surface. The usual order is to clear the
 * panel, open a painter on it, draw, and then ask for a refresh. A change of size or pixel ratio
 * replaces the pixmap, so the owner has to draw again after it.
 */
#include "core/picture_box.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "engine/device_context.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace core {

// --- PictureBox ----------------------------------------------------------------

PictureBox::PictureBox(QWidget* parent, bool bordered) : QFrame(parent) {
  if (bordered) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
  } else {
    setFrameStyle(QFrame::NoFrame);
  }
  // paintEvent covers the inner area itself, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, onMouseMove would run only while a button is held down.
  setMouseTracking(true);
  hide();
}

int PictureBox::innerWidth() const { return std::max(0, contentsRect().width()); }
int PictureBox::innerHeight() const { return std::max(0, contentsRect().height()); }

// The pixmap is at least 1x1, since a null one cannot be painted on. An inner area of 200x100 at
// ratio 1.5 gets 300x150 device pixels but is still drawn in 200x100 coordinates. The pixmap is
// replaced in place, so the panel must not change size while a PanelPainter is open on it.
QPixmap& PictureBox::canvas() {
  const QSize want(std::max(1, innerWidth()), std::max(1, innerHeight()));
  const qreal ratio = devicePixelRatioF();
  if (canvas_.isNull() || canvas_.deviceIndependentSize().toSize() != want ||
      canvas_.devicePixelRatio() != ratio) {
    canvas_ = QPixmap(want * ratio);
    canvas_.setDevicePixelRatio(ratio);
    canvas_.fill(PanelBackground);
  }
  return canvas_;
}

void PictureBox::Cls() {
  canvas().fill(PanelBackground);
  update();
}

// Only queues a repaint; the drawing appears when the event loop delivers it.
void PictureBox::Refresh() { update(); }

// In a bordered panel (0, 0) lands at (1, 1) of the widget, inside the frame. Negative sizes
// become 0.
void PictureBox::placeChild(QWidget* child, int x, int y, int w, int h) {
  const QRect inner = contentsRect();
  child->setGeometry(inner.x() + x, inner.y() + y, std::max(0, w), std::max(0, h));
}

void PictureBox::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect inner = contentsRect();
  p.fillRect(inner, PanelBackground);
  p.drawPixmap(inner.topLeft(), canvas());
  // QFrame opens its own painter on this widget, and only one may be active at a time.
  p.end();
  QFrame::paintEvent(event);   // the frame
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
  if (onMouseMove) onMouseMove(event);
  QFrame::mouseMoveEvent(event);
}

// --- RowMark ---------------------------------------------------------------------

RowMark::RowMark(QWidget* parent) : QWidget(parent) {
  setFixedSize(10, 10);
  // Clicks on the mark go to the widget under it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void RowMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QColor(0, 0x80, 0));
  p.setBrush(QColor(0, 0xC0, 0));
  // The half-pixel inset keeps the one-pixel outline inside the 10x10 widget.
  p.drawEllipse(QRectF(0.5, 0.5, 9, 9));
}

// --- PanelPainter ------------------------------------------------------------------

PanelPainter::PanelPainter(PictureBox& box) : PanelPainter(box.canvas(), box.font()) {}

// The device context works on painter_, so the painter is made first. Font and pen are set on
// both.
PanelPainter::PanelPainter(QPaintDevice& device, const QFont& font)
    : painter_(std::make_unique<QPainter>(&device)) {
  painter_->setFont(font);
  painter_->setPen(QColor(0, 0, 0));
  dc_ = std::make_unique<DeviceContext>(painter_.get());
  dc_->setFont(font);
  dc_->setPen(QPen(QColor(0, 0, 0)));
}

PanelPainter::~PanelPainter() {
  // The context holds a plain pointer to the painter and has to go before the painter ends.
  dc_.reset();
  painter_->end();
}

TextSize PanelPainter::Measure(const QString& text) {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  WRITETEXTVB(*dc_, platform::toEngine(text), 4, x1, y1, x2, y2);
  return {x2, y2};
}

int32_t PanelPainter::LineHeight() {
  // The minimum of 1 lets callers that step by the line height always advance.
  return std::max<int32_t>(1, Measure(QStringLiteral("A")).height);
}

// Coordinates are taken by value, so what the engine writes back to them does not reach the
// caller.
void PanelPainter::Text(const QString& text, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (text.isEmpty()) return;
  WRITETEXTVB(*dc_, platform::toEngine(text), 1, x1, y1, x2, y2);
}

void PanelPainter::Wrapped(const QString& text, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (text.isEmpty()) return;
  WRITETEXTVB(*dc_, platform::toEngine(text), 33, x1, y1, x2, y2);
}

TextSize PanelPainter::MeasureWrapped(const QString& text, int32_t x1, int32_t x2) {
  int32_t y1 = 0, y2 = 0;
  // x2 goes in as the right bound and comes back as the width.
  WRITETEXTVB(*dc_, platform::toEngine(text), 36, x1, y1, x2, y2);
  return {x2, y2};
}

int32_t PanelPainter::ValueColumn(const QString& text, int32_t x1, int32_t y1, int32_t x2) {
  int32_t y2 = y1;
  WRITETEXTVB(*dc_, platform::toEngine(text), 37, x1, y1, x2, y2);
  return y2;
}

void PanelPainter::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, QColor colour) {
  painter_->setPen(colour);
  painter_->drawLine(x1, y1, x2, y2);
  // Black is restored because the device context draws with this same painter.
  painter_->setPen(QColor(0, 0, 0));
}

void PanelPainter::FillBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, QColor colour) {
  // Equal corners still paint one pixel, and (10, 10) to (12, 11) paints 3x2.
  if (x2 < x1 || y2 < y1) return;
  painter_->fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), colour);
}

void PanelPainter::Structure(int16_t kind, int32_t number, int16_t flipX, int16_t flipY,
                             int16_t angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             int32_t options, int32_t session) {
  // Runs before the rectangle is checked, so the session's current drawing changes even if the box
  // is empty and nothing is drawn.
  SETDRAWING(kind, number, flipX, flipY, angle, options, session);
  CurrentDrawing(x1, y1, x2, y2, options, session);
}

void PanelPainter::CurrentDrawing(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                  int32_t options, int32_t session) {
  if (x2 <= x1 || y2 <= y1) return;
  // Low bits 0: fit and centre in the box.
  DRAWSTRUCTUREDC(*dc_, EngineRect{x1, y1, x2, y2}, options & ~3, session);
}

void PanelPainter::Metafile(int32_t handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  PLAYMEMMETAFILE(EngineRect{x1, y1, x2, y2}, *dc_, handle);
}

// --- Measurer -----------------------------------------------------------------------

Measurer::Measurer(const QFont& font) : scratch_(8, 8) {
  scratch_.fill(PanelBackground);
  painter_ = std::make_unique<PanelPainter>(scratch_, font);
}

Measurer::~Measurer() = default;

}  // namespace core
