// A device context: a paint device with its selected font and pen and,
// while output is possible, an active QPainter.
//
// Two kinds exist.  A context over an active painter (a widget's pixmap, a
// QImage, a QSvgGenerator) draws at once; the painter stays the caller's.
// A paged context (the printer) owns its painter, which begins with begin();
// before that the device can be measured and a font and pen selected.
// Destroying a paged context ends its document.
#pragma once

#include <QFont>
#include <QPen>
#include <QRect>

class QPaintDevice;
class QPagedPaintDevice;
class QPainter;

class DeviceContext {
 public:
  // Over a painter that is active; `printer` says which bond limit applies.
  explicit DeviceContext(QPainter* painter, bool printer = false);
  // Over a paged device (QPrinter, QPdfWriter) whose painter begins later.
  explicit DeviceContext(QPagedPaintDevice* device, bool printer = true);
  virtual ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  QPaintDevice* device() const { return device_; }
  // Null until the painter is active.
  QPainter* painter() const;

  const QFont& font() const { return font_; }
  void setFont(const QFont& font);
  const QPen& pen() const { return pen_; }
  void setPen(const QPen& pen);

  // Logical dots per inch of the device (96 when there is no device).
  int dpiX() const;
  int dpiY() const;
  bool isPrinter() const { return printer_; }
  // The printable area in device pixels from the painter's (0, 0); the whole
  // device for devices without pages.
  QRect pageRect() const;

  // Paged contexts: begins the painter (the first page starts with it).
  bool begin();
  // Paged contexts: starts a new page; false when not begun or not paged.
  bool newPage();
  // Paged contexts: ends the document; later output is impossible.
  bool end();

 private:
  QPaintDevice* device_ = nullptr;
  QPagedPaintDevice* paged_ = nullptr;
  QPainter* external_ = nullptr;
  QPainter* owned_ = nullptr;
  bool printer_ = false;
  QFont font_;
  QPen pen_;
};
