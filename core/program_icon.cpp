/*
 * Paints the program icon in code instead of loading an image. Each size is drawn separately
 * rather than scaled, so line width and detail suit it, and the finished icon is shared by later
 * callers.
 */
#include "core/program_icon.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace core {
namespace {

QPixmap drawIcon(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  QLinearGradient band(0, 0, s, s);
  band.setColorAt(0, QColor(52, 101, 164));
  band.setColorAt(1, QColor(32, 74, 135));
  p.setPen(Qt::NoPen);
  p.setBrush(band);
  p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.18, s * 0.18);

  // The ring, with its three inner double bonds once there is room.
  const QPointF c(s / 2, s / 2);
  const double r = s * 0.34;
  QPointF v[6];
  for (int i = 0; i < 6; ++i) {
    // The corners start at 30 degrees and step by 60, so two sides of the ring stand vertical.
    const double a = M_PI / 6 + i * M_PI / 3;
    v[i] = c + QPointF(r * std::cos(a), r * std::sin(a));
  }
  // The floor of 1.2 counts at size 16, where 16 / 14 would give about 1.14.
  p.setPen(QPen(Qt::white, std::max(1.2, s / 14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(v, 6);
  if (size >= 24)
    for (int i = 0; i < 6; i += 2) {
      const QPointF a = c + (v[i] - c) * 0.72, b = c + (v[(i + 1) % 6] - c) * 0.72;
      p.drawLine(a + (b - a) * 0.12, b - (b - a) * 0.12);
    }
  return pm;
}

}  // namespace

QIcon ProgramIcon() {
  // Built on the first call, which must come after the QApplication exists because QPixmap needs
  // it.
  static const QIcon icon = [] {
    QIcon i;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) i.addPixmap(drawIcon(size));
    return i;
  }();
  return icon;
}

}  // namespace core
