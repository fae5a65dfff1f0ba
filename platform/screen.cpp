/*
 * Reads the screen scale, the pointer and a millisecond clock from Qt, and shows a wait cursor for
 * as long as a guard object lives.
 */
#include "platform/screen.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace platform {
namespace {

int16_t twips(bool horizontal) {
  QScreen* s = QGuiApplication::primaryScreen();
  double dpi = s ? (horizontal ? s->logicalDotsPerInchX() : s->logicalDotsPerInchY()) : 96.0;
  if (dpi <= 0) dpi = 96.0;
  // At 96 DPI this gives 15 twips a pixel, at 120 DPI 12.
  return static_cast<int16_t>(std::lround(1440.0 / dpi));
}

}  // namespace

int16_t TwipsPerPixelX() { return twips(true); }
int16_t TwipsPerPixelY() { return twips(false); }

QPoint CursorPos() { return QCursor::pos(); }

WaitCursor::WaitCursor() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors stack, so the destructor may pop one only when this object pushed one.
    active_ = true;
  }
}

WaitCursor::~WaitCursor() {
  if (active_) QApplication::restoreOverrideCursor();
}

int32_t TickCount() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  // The count turns negative after 2147483647 ms, about 24.8 days.
  return static_cast<int32_t>(static_cast<uint32_t>(timer.elapsed()));
}

}  // namespace platform
