// The structure editor's small controls: the drawing area, the bond palette
// and the labels that report presses.
#include "editors/structure_editor.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "core/shared_state.h"
#include "editors/structure_editor_internal.h"
#include "engine/device_context.h"
#include "engine/engine.h"

namespace editors {

namespace {

int ShiftBits(Qt::KeyboardModifiers m) {
  // Bits add up, so Ctrl with Shift gives 3. FindHover asks for exactly ShiftKey, so such a
  // combination does not narrow its reach.
  return (m & Qt::ShiftModifier ? ShiftKey : 0) | (m & Qt::ControlModifier ? CtrlKey : 0) |
         (m & Qt::AltModifier ? AltKey : 0);
}

// Yields a single code even when several buttons are held: left wins over right, right over
// middle. A move with no button held reports 0.
int ButtonCode(Qt::MouseButtons b) {
  if (b & Qt::LeftButton) return 1;
  if (b & Qt::RightButton) return 2;
  if (b & Qt::MiddleButton) return 4;
  return 0;
}

}  // namespace

StructureCanvas::StructureCanvas(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends moves only while a button is held, and move would never report
  // button code 0.
  setMouseTracking(true);
  // Qt no longer clears the background, so paintEvent has to cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void StructureCanvas::Cls() {
  // At least 1 by 1 pixel, because a QPixmap of zero size is null and cannot be painted on.
  if (canvas.size() != size()) canvas = QPixmap(size().expandedTo(QSize(1, 1)));
  canvas.fill(Qt::white);
}

void StructureCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Needed where the widget has grown past the pixmap since the last Cls.
  p.fillRect(rect(), Qt::white);
  p.drawPixmap(0, 0, canvas);
  if (selectorVisible) {
    p.setPen(QPen(QColor(0, 0, 255), 1));
    p.drawRect(selector.x() - 7, selector.y() - 7, 15, 15);
  }
  if (markerVisible) {
    p.setPen(QPen(QColor(255, 0, 0), 1));
    const QRect r(marker.x() - 8, marker.y() - 8, 17, 17);
    if (markerOval) p.drawEllipse(r);
    else p.drawRect(r);
  }
  if (newBondVisible) {
    p.setPen(QPen(QColor(0, 0, 255), 1));
    p.drawLine(newBond);
  }
  if (selectVisible) {
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    // drawRect with a one-pixel pen reaches one pixel past width and height; shrinking keeps the
    // outline inside select.
    p.drawRect(select.adjusted(0, 0, -1, -1));
  }
}

void StructureCanvas::mousePressEvent(QMouseEvent* e) {
  if (down) down(ButtonCode(e->button()), ShiftBits(e->modifiers()), e->position().toPoint().x(),
                 e->position().toPoint().y());
}

void StructureCanvas::mouseMoveEvent(QMouseEvent* e) {
  // A move event's button() is always NoButton, so the held buttons come from buttons().
  if (move) move(ButtonCode(e->buttons()), ShiftBits(e->modifiers()), e->position().toPoint().x(),
                 e->position().toPoint().y());
}

void StructureCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (up) up(ButtonCode(e->button()), ShiftBits(e->modifiers()), e->position().toPoint().x(),
             e->position().toPoint().y());
}

void BondPalette::Redraw() {
  cellW = std::max(1, width() / 4);
  cellH = std::max(1, height() / 3);
  picture = QPixmap(size().expandedTo(QSize(1, 1)));
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.setPen(Qt::black);
  for (int i = 0; i <= 4; ++i) p.drawLine(i * cellW, 0, i * cellW, 3 * cellH);
  for (int j = 0; j <= 3; ++j) p.drawLine(0, j * cellH, 4 * cellW, j * cellH);
  DeviceContext dc(&p);
  for (int k = 1; k <= 11; ++k) {
    // Cells count from 1 along the rows, as in PaletteCellAt: k = 7 gives column 2, row 1.
    const int col = (k - 1) % 4, row = (k - 1) / 4;
    const EngineRect cell{col * cellW + 4, row * cellH + 4, (col + 1) * cellW - 4, (row + 1) * cellH - 4};
    if (k <= 10) {
      DRAWBONDDC(dc, k, cell, core::MainClient);
    } else {
      // Cell 11 holds a word instead of a bond; cell 12 stays blank.
      p.drawText(QRect(col * cellW, row * cellH, cellW, cellH), Qt::AlignCenter, QStringLiteral("Map"));
    }
  }
  update();
}

void BondPalette::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, picture);
  p.setPen(QPen(QColor(0, 0, 255), 2));
  // Painted over the picture rather than into it, so moving the frame needs a repaint but no
  // Redraw.
  p.drawRect(frame.x(), frame.y(), cellW - 2, cellH - 2);
}

void BondPalette::mousePressEvent(QMouseEvent* e) {
  if (clicked && e->button() == Qt::LeftButton)
    clicked(e->position().toPoint().x(), e->position().toPoint().y());
}

void ClickLabel::mousePressEvent(QMouseEvent* e) {
  if (pressed) pressed(ButtonCode(e->button()), ShiftBits(e->modifiers()));
}
void ClickLabel::mouseReleaseEvent(QMouseEvent* e) {
  if (!released) return;
  // Qt sends the release to the pressed label even when the mouse has left it; code 0 tells the
  // receiver that it ended outside.
  released(rect().contains(e->position().toPoint()) ? ButtonCode(e->button()) : 0);
}
void ClickLabel::mouseMoveEvent(QMouseEvent* e) {
  if (moved) moved();
  QLabel::mouseMoveEvent(e);
}

}  // namespace editors
