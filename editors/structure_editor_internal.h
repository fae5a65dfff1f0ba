// Pieces of the structure editor shared by its files: the drawing area and
// the bond palette it draws into, and the measures of the mode labels and
// the view toolbar that frame the drawing.
#pragma once

#include <QLine>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>

namespace editors {

// The mode labels' row above the drawing and the view toolbar below it.
inline constexpr int ModeLabelHeight = 20;
inline constexpr int ScaleHeight = 22;

// The drawing area: the engine draws into its pixmap; the marker, the
// selector, the rubber bond and the selection rectangle are painted over it.
class StructureCanvas : public QWidget {
 public:
  explicit StructureCanvas(QWidget* parent);
  QPixmap canvas;
  bool markerVisible = false, markerOval = false, selectorVisible = false, newBondVisible = false,
       selectVisible = false;
  QPoint marker, selector;
  QLine newBond;
  QRect select;
  std::function<void(int, int, int, int)> down, move, up;

  void Cls();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
};

// The bond palette: 3 rows of 4 cells drawn by the engine, with a blue frame
// around the shown bond's type.
class BondPalette : public QWidget {
 public:
  explicit BondPalette(QWidget* parent) : QWidget(parent) {}
  QPixmap picture;
  QPoint frame{2, 2};
  int cellW = 1, cellH = 1;
  std::function<void(int, int)> clicked;

  void Redraw();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
};

}  // namespace editors
