// The hourglass while an engine call runs: the wait cursor for as long as
// the object lives.
#pragma once

#include <QApplication>

namespace editors {

struct Hourglass {
  Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~Hourglass() { QApplication::restoreOverrideCursor(); }
  Hourglass(const Hourglass&) = delete;
  Hourglass& operator=(const Hourglass&) = delete;
};

}  // namespace editors
