// Panels of the result windows and the editors: white boxes that keep what is
// drawn on them (a canvas pixmap shown by paintEvent), measured in pixels of
// their inner area; and the painter through which the window draws on them
// with the engine's text and structure output.
#pragma once

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QPainter;
class DeviceContext;

namespace core {

class PictureBox : public QFrame {
  Q_OBJECT

 public:
  // bordered: a one-pixel sunken frame around the inner area.
  PictureBox(QWidget* parent, bool bordered);

  int innerWidth() const;
  int innerHeight() const;

  // Clears the drawing to the background colour.
  void Cls();
  // Shows what was drawn.
  void Refresh();

  // The canvas in inner coordinates, sized to the inner area (a size change
  // clears it).
  QPixmap& canvas();

  // Places a child control in inner coordinates.
  void placeChild(QWidget* child, int x, int y, int w, int h);

  // Mouse hooks of the owning window (inner coordinates).
  std::function<void(QMouseEvent*)> onMouseMove;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPixmap canvas_;
};

// The small green circle that marks the current row of a table.
class RowMark : public QWidget {
  Q_OBJECT

 public:
  explicit RowMark(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

struct TextSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Draws on one panel's canvas (or on any paint device) through the engine's
// device context, with the panel's font.  One painter per panel at a time.
class PanelPainter {
 public:
  explicit PanelPainter(PictureBox& box);
  PanelPainter(QPaintDevice& device, const QFont& font);
  ~PanelPainter();
  PanelPainter(const PanelPainter&) = delete;
  PanelPainter& operator=(const PanelPainter&) = delete;

  DeviceContext& dc() { return *dc_; }
  QPainter& painter() { return *painter_; }

  // Mode 4: width and height of the text without wrapping.
  TextSize Measure(const QString& text);
  // The line height: the height of "A" (at least 1).
  int32_t LineHeight();
  // Mode 1: draws from (x1, y1); the bounds are passed on as given.
  void Text(const QString& text, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Mode 33: draws wrapped in the rectangle.
  void Wrapped(const QString& text, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Mode 36: the height of the text wrapped to x1..x2; with x2 = 0 the
  // unwrapped width in width.
  TextSize MeasureWrapped(const QString& text, int32_t x1, int32_t x2);
  // Mode 37: draws a value column from (x1, y1) to x2; returns the y where
  // the next line starts.
  int32_t ValueColumn(const QString& text, int32_t x1, int32_t y1, int32_t x2);

  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, QColor colour);
  // A filled box with both corners inside.
  void FillBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, QColor colour);

  // Makes the structure the session's current drawing and draws it fitted
  // into the rectangle.
  void Structure(int16_t kind, int32_t number, int16_t flipX, int16_t flipY, int16_t angle,
                 int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t options,
                 int32_t session);
  // Draws the session's current drawing into the rectangle.
  void CurrentDrawing(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t options,
                      int32_t session);
  // Plays a metafile into the rectangle.
  void Metafile(int32_t handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

 private:
  std::unique_ptr<QPainter> painter_;
  std::unique_ptr<DeviceContext> dc_;
};

// Measures texts in a font as a panel with that font would, before the
// panel has its final size.
class Measurer {
 public:
  explicit Measurer(const QFont& font);
  ~Measurer();
  TextSize Measure(const QString& text) { return painter_->Measure(text); }
  int32_t LineHeight() { return painter_->LineHeight(); }
  TextSize MeasureWrapped(const QString& text, int32_t x1, int32_t x2) {
    return painter_->MeasureWrapped(text, x1, x2);
  }

 private:
  QPixmap scratch_;
  std::unique_ptr<PanelPainter> painter_;
};

// The panels' background.
inline const QColor PanelBackground{255, 255, 255};

}  // namespace core
