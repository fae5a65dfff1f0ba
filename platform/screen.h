// Screen scale, cursor, the wait cursor and the millisecond tick counter.
#pragma once

#include <QPoint>
#include <cstdint>

namespace platform {

// Twips per screen pixel (1440 twips an inch at the screen's logical DPI),
// rounded to whole numbers.
int16_t TwipsPerPixelX();
int16_t TwipsPerPixelY();

QPoint CursorPos();

// The wait cursor while it lives; the pointer comes back however the work
// ends.  Nothing without a QApplication.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool active_ = false;
};

// Milliseconds since the program started, as a signed 32-bit tick count.
int32_t TickCount();

}  // namespace platform
