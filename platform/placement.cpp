#include "platform/placement.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace platform {
namespace {

// The frame around the window's contents: known once the window is on the
// screen; before, the frame of its owner (or of the active window) stands
// in for it, as the window manager draws the same.
QMargins FrameMargins(const QWidget* window) {
  for (const QWidget* w = window; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
    const QWindow* handle = w->windowHandle();
    if (handle && handle->isVisible() && !handle->frameMargins().isNull()) return handle->frameMargins();
  }
  const QWidget* active = QApplication::activeWindow();
  if (active && active != window && active->windowHandle() && !active->windowHandle()->frameMargins().isNull())
    return active->windowHandle()->frameMargins();
  // Nothing on the screen yet: a title bar and a thin border.
  const int border = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
  const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
  return {border, title + border, border, border};
}

}  // namespace

QRect FitIntoArea(const QRect& frame, const QRect& area) {
  if (area.isEmpty()) return frame;
  QRect r(frame.topLeft(), QSize(std::min(frame.width(), area.width()), std::min(frame.height(), area.height())));
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  return r;
}

int TitleWidth(const QString& title, const QFont& font) {
  const QFontMetrics fm(font);
  // The icon, three buttons and the margins: about ten lines of text high.
  return fm.horizontalAdvance(title) + 10 * fm.height();
}

namespace {

bool IsFramedWindow(const QWidget* window) {
  if (!window || !window->isWindow()) return false;
  const Qt::WindowType type = window->windowType();
  if (type != Qt::Window && type != Qt::Dialog) return false;
  return !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

}  // namespace

void WidenForTitle(QWidget* window) {
  if (!IsFramedWindow(window)) return;
  const int width = TitleWidth(window->windowTitle(), QApplication::font());
  if (window->width() >= width) return;
  // A window placed by the program keeps its middle.  One of a fixed width
  // keeps it fixed, at the new width.
  const int left = window->x() - (width - window->width()) / 2;
  if (window->minimumWidth() == window->maximumWidth()) window->setFixedWidth(width);
  else window->setMaximumWidth(std::max(width, window->maximumWidth()));
  window->resize(width, window->height());
  if (window->testAttribute(Qt::WA_Moved)) window->move(left, window->y());
}

void PlaceOnScreen(QWidget* window) {
  if (!IsFramedWindow(window)) return;
  WidenForTitle(window);

  // A window placed by the program stays where it is when it fits.  One of
  // an owner that nobody placed goes over the middle of the owner, where the
  // system would put it, but not left to the system, which may put it
  // partly off the screen.
  const QMargins margins = FrameMargins(window);
  QRect frame(window->pos(), window->size().grownBy(margins));
  const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  const bool overOwner = !window->testAttribute(Qt::WA_Moved) && owner && owner->isVisible();
  if (overOwner) frame.moveCenter(owner->frameGeometry().center());
  const QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = window->screen();
  if (!screen) return;
  const QRect fitted = FitIntoArea(frame, screen->availableGeometry());
  if (fitted == frame && !overOwner) return;
  if (fitted.size() != frame.size()) window->resize(fitted.size().shrunkBy(margins));
  window->move(fitted.topLeft());
}

}  // namespace platform
