// Pieces of the property editor shared by its files: the main database's
// record counts and the drag a press on a picture box prepares.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

namespace core { struct DatabaseSlot; }

namespace editors::propedit {

// The slot of the main database, whose counts bound the numbers shown.
const core::DatabaseSlot& Main();

// The drag a press prepared, started once the mouse has moved far enough.
struct PendingDrag {
  QPointer<QWidget> source;
  QPoint at;
  bool armed = false;
};
extern PendingDrag Pending;

// Prepares the drag from source pressed at `at`; the window's event filter
// starts it.
void ArmDrag(QWidget* source, QPoint at);

}  // namespace editors::propedit
