/*
 * Keeps a font and a pen for a paint device and hands them to a QPainter when one is active. That
 * painter is the caller's or, for a paged device, one that begin() creates and end() deletes.
 * Setters used before begin() just store their value, which begin() then applies.
 */
#include "engine/device_context.h"

#include <QPagedPaintDevice>
#include <QPaintDevice>
#include <QPainter>

DeviceContext::DeviceContext(QPainter* painter, bool printer)
    : device_(painter ? painter->device() : nullptr), external_(painter), printer_(printer),
      pen_(Qt::black) {
  // Takes over the painter's font but not its pen, which starts black.
  if (painter && painter->isActive()) font_ = painter->font();
}

DeviceContext::DeviceContext(QPagedPaintDevice* device, bool printer)
    : device_(device), paged_(device), printer_(printer), pen_(Qt::black) {}

DeviceContext::~DeviceContext() { end(); }

QPainter* DeviceContext::painter() const {
  if (external_) return external_->isActive() ? external_ : nullptr;
  return owned_ && owned_->isActive() ? owned_ : nullptr;
}

void DeviceContext::setFont(const QFont& font) {
  font_ = font;
  if (QPainter* p = painter()) p->setFont(font_);
}

void DeviceContext::setPen(const QPen& pen) {
  pen_ = pen;
  if (QPainter* p = painter()) p->setPen(pen_);
}

int DeviceContext::dpiX() const { return device_ ? device_->logicalDpiX() : 96; }
int DeviceContext::dpiY() const { return device_ ? device_->logicalDpiY() : 96; }

QRect DeviceContext::pageRect() const {
  // A printer reports the size of its printable area as its own size.
  return device_ ? QRect(0, 0, device_->width(), device_->height()) : QRect();
}

bool DeviceContext::begin() {
  // Refuses a second begin() while a painter is owned.
  if (!paged_ || owned_) return false;
  owned_ = new QPainter;
  if (!owned_->begin(paged_)) {
    delete owned_;
    owned_ = nullptr;
    return false;
  }
  owned_->setFont(font_);
  owned_->setPen(pen_);
  owned_->setRenderHint(QPainter::Antialiasing);
  return true;
}

bool DeviceContext::newPage() {
  if (!paged_ || !owned_ || !owned_->isActive()) return false;
  return paged_->newPage();
}

bool DeviceContext::end() {
  if (!owned_) return false;
  const bool ok = owned_->isActive() ? owned_->end() : false;
  delete owned_;
  owned_ = nullptr;
  // Makes a later begin() fail, so one context yields one document.
  paged_ = nullptr;
  return ok;
}
