// The page strip of the data display window (six buttons: first page, ten
// back, previous, next, ten forward, last page) and the rules of the strip
// and of the page entry.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

namespace results {

// The strip's picture; a box drawn over a button inverts it, drawing it
// again restores the button, clearing restores the whole picture.
class PageStrip : public QWidget {
  Q_OBJECT

 public:
  explicit PageStrip(QWidget* parent);

  static constexpr int ButtonWidth = 23;
  static constexpr int StripHeight = 22;

  // Inverts the box of button b (0..5).
  void InvertButton(int b);
  // The picture without highlight.
  void ClearDrawing();
  bool IsInverted(int b) const { return b >= 0 && b < 6 && inverted_[static_cast<size_t>(b)]; }

  std::function<void(int x, int y)> onPress;
  std::function<void(int x, int y, bool buttonHeld)> onMove;
  std::function<void()> onRelease;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::array<bool, 6> inverted_{};
};

// The page a strip button moves to from current, or 0 when the button does
// nothing there (pages 1 .. max(1, pageCount)).
int32_t StripTarget(int16_t button, int32_t current, int32_t pageCount);

// The button under x on a strip of buttons buttonWidth wide, or -1 beyond
// the sixth.
int16_t StripButtonAt(int x, int buttonWidth);

// Look-ups of the page entry (the engine's label resolution).
struct PageEntryLookups {
  std::function<int32_t(const QString&)> casNumber;   // compound of a CAS number text
  std::function<int32_t(const QString&)> reference;   // reference of a label
};

// The page that the entry text asks for in a window of kind with pageCount
// pages, or 0 when it is not a valid page (the entry then shows the current
// page again).  A single compound window resolves CAS numbers, a single
// reference window reference labels; notFound (when given) tells whether
// such a look-up found nothing.
int32_t ResolvePageEntry(const QString& text, int16_t kind, int32_t pageCount,
                         const PageEntryLookups& lookups, bool* notFound = nullptr);

// What the status line says when a typed page is put back: the pages or
// records there are, "Pages 1–61" or "Records 1–610".
QString PageRangeText(int16_t kind, int32_t pageCount);

// Whether a text is written like a CAS number: a positive leading number
// and a second "-" at least two characters after the first.
bool LooksLikeCasNumber(const QString& text);

}  // namespace results
