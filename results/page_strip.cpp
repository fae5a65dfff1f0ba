/*
 * Paints the strip of six page buttons, turns presses on it into page changes and reads the page
 * entry field. The strip only draws and passes mouse events to its callbacks; the window's
 * handlers keep the button under the pointer in StripButton, and Timer1_Timer does the steps while
 * the button is held. StripTarget and ResolvePageEntry choose the page, with 0 meaning that the
 * page stays. Both ways end in setting CurrentPage and then calling FillPage.
 */
#include "results/page_strip.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/hit_lists.h"
#include "core/settings.h"
#include "core/status.h"
#include "engine/engine.h"
#include "platform/text_codec.h"
#include "results/display.h"

namespace results {

// --- The strip's picture ---------------------------------------------------------

PageStrip::PageStrip(QWidget* parent) : QWidget(parent) {
  setFixedSize(6 * ButtonWidth, StripHeight);
  // Moves must also arrive with no button down, since the hover hint depends on them.
  setMouseTracking(true);
  // Qt then does not clear the background first; this holds because paintEvent starts by filling
  // the whole rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PageStrip::InvertButton(int b) {
  if (b < 0 || b > 5) return;
  // A toggle: a second call for the same button restores its normal look, which Timer1_Timer uses
  // to move the highlight.
  inverted_[static_cast<size_t>(b)] = !inverted_[static_cast<size_t>(b)];
  update();
}

void PageStrip::ClearDrawing() {
  inverted_.fill(false);
  update();
}

namespace {

// A triangle pointing left (dir -1) or right (dir 1) with its tip at x.
void arrow(QPainter& p, double x, double cy, double size, int dir) {
  QPainterPath path;
  path.moveTo(x, cy);
  path.lineTo(x - dir * size, cy - size);
  path.lineTo(x - dir * size, cy + size);
  path.closeSubpath();
  p.fillPath(path, QColor(0, 0, 0));
}

}  // namespace

void PageStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = ButtonWidth, h = height();
  p.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
  for (int b = 0; b < 6; ++b) {
    const int x0 = b * w;
    // A raised button: white top and left, dark grey bottom and right.
    p.setPen(QColor(255, 255, 255));
    p.drawLine(x0, 0, x0 + w - 2, 0);
    p.drawLine(x0, 0, x0, h - 2);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(x0 + 1, h - 2, x0 + w - 2, h - 2);
    p.drawLine(x0 + w - 2, 1, x0 + w - 2, h - 2);
    p.setPen(QColor(0, 0, 0));
    p.drawLine(x0, h - 1, x0 + w - 1, h - 1);
    p.drawLine(x0 + w - 1, 0, x0 + w - 1, h - 1);

    // Smoothing is on for the slanted arrow edges only; the one pixel lines of the button frames
    // stay sharp.
    p.setRenderHint(QPainter::Antialiasing, true);
    const double cx = x0 + (w - 1) / 2.0, cy = (h - 1) / 2.0, s = 4.0;
    switch (b) {
      case 0:   // first page: bar and left arrow
        p.fillRect(QRectF(cx - 5, cy - s, 2, 2 * s + 1), QColor(0, 0, 0));
        arrow(p, cx - 3, cy + 0.5, s, -1);
        break;
      case 1:   // ten back: two left arrows
        arrow(p, cx - 4, cy + 0.5, s, -1);
        arrow(p, cx + 1, cy + 0.5, s, -1);
        break;
      case 2:   // previous
        arrow(p, cx - 2, cy + 0.5, s, -1);
        break;
      case 3:   // next
        arrow(p, cx + 2, cy + 0.5, s, 1);
        break;
      case 4:   // ten forward
        arrow(p, cx - 1, cy + 0.5, s, 1);
        arrow(p, cx + 4, cy + 0.5, s, 1);
        break;
      case 5:   // last page: right arrow and bar
        arrow(p, cx + 3, cy + 0.5, s, 1);
        p.fillRect(QRectF(cx + 3, cy - s, 2, 2 * s + 1), QColor(0, 0, 0));
        break;
    }
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  // Inverted boxes: (b * w, 0) to (w * (b + 1) - 1, w - 1).
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // Exclusive or with white inverts each colour: the grey 0xC0 becomes 0x3F and the black arrows
  // turn white.
  for (int b = 0; b < 6; ++b)
    if (inverted_[static_cast<size_t>(b)]) p.fillRect(QRect(b * w, 0, w, w), QColor(255, 255, 255));
}

void PageStrip::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (onPress) onPress(pos.x(), pos.y());
}

void PageStrip::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (onMove) onMove(pos.x(), pos.y(), e->buttons() != Qt::NoButton);
}

void PageStrip::mouseReleaseEvent(QMouseEvent*) {
  if (onRelease) onRelease();
}

// --- Rules ---------------------------------------------------------------------------

int32_t StripTarget(int16_t button, int32_t current, int32_t pageCount) {
  // An empty list counts as one page, so no button gives a target below 1 other than 0 for no
  // move.
  const int32_t last = std::max(1, pageCount);
  switch (button) {
    case StripFirst: return current > 1 ? 1 : 0;
    // From page 25 this goes to 15, from page 7 to 1.
    case StripBack10: return current > 1 ? (current > 10 ? current - 10 : 1) : 0;
    // The limit matters when current lies beyond the end: from page 12 of 5 it leads to 5.
    case StripPrevious: return current > 1 ? std::min(current - 1, last) : 0;
    case StripNext: return current < last ? current + 1 : 0;
    case StripForward10: return current < last ? std::min(last, current + 10) : 0;
    case StripLast: return current != last ? last : 0;
    default: return 0;
  }
}

int16_t StripButtonAt(int x, int buttonWidth) {
  // A negative x must be caught before the division, which rounds towards zero and would turn -3
  // into the first button.
  if (x < 0 || buttonWidth < 1) return StripNone;
  const int b = x / buttonWidth;
  return b <= StripLast ? static_cast<int16_t>(b) : static_cast<int16_t>(StripNone);
}

bool LooksLikeCasNumber(const QString& text) {
  if (core::LeadingNumber(text) <= 0) return false;
  const qsizetype first = text.indexOf(QLatin1Char('-'));
  // The search for the second hyphen skips one character, so the middle group cannot be empty:
  // 71-43-2 passes, 71--2 does not.
  return first >= 0 && text.indexOf(QLatin1Char('-'), first + 2) >= 0;
}

int32_t ResolvePageEntry(const QString& text, int16_t kind, int32_t pageCount,
                         const PageEntryLookups& lookups, bool* notFound) {
  if (notFound) *notFound = false;
  QString t = text.trimmed();
  if (kind == core::WinSingleCompound && LooksLikeCasNumber(t)) {
    const int32_t n = lookups.casNumber ? lookups.casNumber(t) : 0;
    if (notFound) *notFound = n <= 0;
    // An unknown number empties the entry; otherwise the leading 71 of 71-43-2 could be taken for
    // a record number.
    t = n > 0 ? QString::number(n) : QString();
  }
  // Only an entry that does not start with a number is looked up as a reference label; digits are
  // taken as the record number.
  if (kind == core::WinSingleReference && core::LeadingNumber(t) == 0 && !t.isEmpty()) {
    const int32_t n = lookups.reference ? lookups.reference(t) : 0;
    if (notFound) *notFound = n <= 0;
    if (n > 0) t = QString::number(n);
  }
  const double v = core::LeadingNumber(t);
  // Tested before rounding, so 0.6 is refused although it is nearer to 1 than to 0, and 5.5 is
  // refused in a list of 5.
  if (v < 1 || v > pageCount) return 0;
  return core::RoundHalfEven(v);
}

QString PageRangeText(int16_t kind, int32_t pageCount) {
  const bool single = kind == core::WinSingleCompound || kind == core::WinSingleProperty ||
                      kind == core::WinSingleReference;
  if (pageCount < 1) return single ? QStringLiteral("No records") : QStringLiteral("No pages");
  if (pageCount == 1) return single ? QStringLiteral("Record 1 only") : QStringLiteral("Page 1 only");
  return (single ? QStringLiteral("Records 1\u2013") : QStringLiteral("Pages 1\u2013")) +
         QString::number(pageCount);
}

// --- The window's strip and entry ------------------------------------------------------

void Display::PageScroll_MouseDown(int x, int /*y*/) {
  StripLitButton = StripNone;
  // Any value but 0 lets Timer1_Timer work, so this must be set before the call below. That direct
  // call makes the first step at once, without waiting for the timer.
  StripState = -1;
  StripButton = StripButtonAt(x, StripButtonWidth);
  Timer1_Timer();
}

void Display::PageScroll_MouseMove(int x, int y, bool buttonHeld) {
  ShowHoverHint(PageScroll, QStringLiteral("Scroll pages"));
  if (!buttonHeld) return;
  // Leaving the strip with the button held only pauses the paging: the timer runs on, and coming
  // back to a button resumes it.
  if (x >= 0 && x <= PageScroll->width() && y >= 0 && y <= PageScroll->height())
    StripButton = StripButtonAt(x, StripButtonWidth);
  else
    StripButton = StripNone;
}

void Display::PageScroll_MouseUp() {
  PageScroll->ClearDrawing();
  // With the state at 0 a timer call that still arrives does nothing.
  StripState = 0;
  Timer1->stop();
  Timer1->setInterval(0);
}

void Display::Timer1_Timer() {
  if (StripState == 0) return;
  // The first call starts the longer setup with StripFirstDelay, the next one changes to
  // StripStepInterval, and after that the timer is left running unchanged.
  if (!Timer1->isActive() || Timer1->interval() == 0) {
    Timer1->start(StripFirstDelay);
  } else if (Timer1->interval() != StripStepInterval) {
    Timer1->start(StripStepInterval);
  }
  // Off the strip the highlight stays until the pointer reaches another
  // button or the button is released.
  if (StripButton >= 0 && StripLitButton != StripButton) {
    if (StripLitButton >= 0) PageScroll->InvertButton(StripLitButton);
    StripLitButton = StripButton;
    if (StripLitButton >= 0) PageScroll->InvertButton(StripLitButton);
  }
  const int32_t target = StripTarget(StripButton, CurrentPage, PageCount);
  // At either end of the list the button stays lit and the timer runs on, but the page is not
  // filled again.
  if (target < 1) return;
  CurrentPage = target;
  FillPage(1);
}

void Display::TextPage_GotFocus() {
  // After the focus has settled, so that the click that gave it does not
  // put the caret in place of the selection.
  QTimer::singleShot(0, TextPage, [t = QPointer<QLineEdit>(TextPage)] {
    // The pointer is null if the field was destroyed before this delayed call.
    if (t) t->selectAll();
  });
}

void Display::TextPage_Enter() {
  // The engine calls are handed over as functions, so ResolvePageEntry itself needs no session and
  // runs a lookup only for an entry that calls for it.
  PageEntryLookups lookups;
  const int32_t session = DisplaySession;
  lookups.casNumber = [session](const QString& t) {
    std::string label = platform::toEngine(t);
    return LABELCOMPTOCURR(label, session);
  };
  lookups.reference = [session](const QString& t) {
    std::string label = platform::toEngine(t);
    return LABELREFSTOCURR(label, session);
  };
  bool notFound = false;
  const int32_t page = ResolvePageEntry(TextPage->text(), DisplayKind, PageCount, lookups, &notFound);
  if (page < 1) {
    // The page shown stays; the status line says why.
    TextPage->setText(QString::number(CurrentPage));
    if (notFound)
      core::SetStatusMessage(core::MsgNotFound);
    else
      core::ShowStatusText(PageRangeText(DisplayKind, PageCount));
  } else {
    CurrentPage = page;
    FillPage(1);
  }
  // Selected after success and refusal alike, so the next typing replaces the entry.
  TextPage->selectAll();
}

}  // namespace results
