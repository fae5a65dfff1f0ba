/*
 * Paints three 32 by 32 pixmaps on a transparent ground with QPainter and wraps one of them as a
 * QIcon for a window kind. The three drawing functions share no state: each starts from a fresh
 * blank pixmap and returns a finished picture, so every call paints anew.
 */
#include "results/icons.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>

#include "core/hit_lists.h"

namespace results {
namespace {

constexpr int Size = 32;

QPixmap blank() {
  QPixmap p(Size, Size);
  p.fill(Qt::transparent);
  return p;
}

}  // namespace

QPixmap CompoundIcon() {
  QPixmap pm = blank();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  // A benzene ring.
  QPolygonF ring;
  const double cx = 16, cy = 16, r = 12;
  for (int i = 0; i < 6; ++i) {
    // The 30 degree offset puts corners at the bottom and top: i = 1 gives 90 degrees, the point
    // (16, 28), well inside the 32 pixels.
    const double a = (60.0 * i + 30.0) * 3.14159265358979 / 180.0;
    ring << QPointF(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  p.setPen(QPen(QColor(0, 0, 0), 2.2));
  p.setBrush(QColor(255, 255, 255));
  p.drawPolygon(ring);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0, 0, 0xA0), 1.6));
  p.drawEllipse(QPointF(cx, cy), 6.5, 6.5);
  return pm;
}

QPixmap PropertyIcon() {
  QPixmap pm = blank();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  // A sheet with a small curve.
  p.setPen(QPen(QColor(0, 0, 0), 1.5));
  p.setBrush(QColor(255, 255, 0xE0));
  p.drawRect(QRectF(5.5, 3.5, 21, 25));
  p.setPen(QPen(QColor(0xC0, 0, 0), 1.8));
  QPolygonF curve;
  for (int i = 0; i <= 16; ++i) {
    const double x = 8 + i;
    // A bell curve with y growing downwards: at i = 8 the peak is 22 - 12 = 10, at both ends y is
    // almost 22, above the base line at 24.5.
    const double y = 22 - 12 * std::exp(-std::pow((i - 8) / 2.5, 2.0));
    curve << QPointF(x, y);
  }
  p.drawPolyline(curve);
  p.setPen(QPen(QColor(0, 0, 0), 1));
  p.drawLine(QPointF(8, 24.5), QPointF(24, 24.5));
  return pm;
}

QPixmap ReferenceIcon() {
  QPixmap pm = blank();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  // A closed book.
  p.setPen(QPen(QColor(0, 0, 0), 1.5));
  p.setBrush(QColor(0x20, 0x50, 0xA0));
  p.drawRect(QRectF(6.5, 3.5, 19, 25));
  p.setBrush(QColor(255, 255, 255));
  // The white page covers all but the left 3 pixels of the blue cover, which stay visible as the
  // spine.
  p.drawRect(QRectF(9.5, 3.5, 16, 25));
  p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
  for (int y = 9; y <= 22; y += 4) p.drawLine(QPointF(12, y + 0.5), QPointF(23, y + 0.5));
  return pm;
}

QIcon KindIcon(int16_t kind) {
  switch (kind) {
    case core::WinSingleProperty:
    case core::WinPropertyList: return QIcon(PropertyIcon());
    case core::WinSingleReference:
    case core::WinReferenceList: return QIcon(ReferenceIcon());
    default: return QIcon(CompoundIcon());
  }
}

}  // namespace results
