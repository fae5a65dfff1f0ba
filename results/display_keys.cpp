// The data display window's keys: paging by the strip's keys, moving the
// row mark, the space bar's selection, and the keys its controls pass on.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "core/hit_lists.h"
#include "core/shared_state.h"
#include "results/display.h"
#include "results/display_internal.h"
#include "results/list_views.h"
#include "results/page_strip.h"
#include "results/paging.h"
#include "results/picture_box.h"

namespace results {

namespace {

// Maps the four paging keys to strip buttons. StripNone tells Form_KeyDown that the key is not a
// paging key and that its other tests should go on.
int16_t pagingButtonOf(int key) {
  switch (key) {
    case Qt::Key_Home: return StripFirst;
    case Qt::Key_PageUp: return StripPrevious;
    case Qt::Key_PageDown: return StripNext;
    case Qt::Key_End: return StripLast;
    default: return StripNone;
  }
}

}  // namespace

// Returns true when the key is used up, so that keyPressEvent and eventFilter pass it no further.
// Paging keys run the strip; Up and Down move the row mark and turn the page at its edge.
bool Display::Form_KeyDown(int key) {
  auto startStrip = [this](int16_t button) {
    StripLitButton = StripNone;
    StripState = -1;
    StripButton = button;
    // Called directly, so the first step happens at once instead of after a timer interval.
    Timer1_Timer();
  };
  auto moveMark = [this] {
    // A page without rows has nothing to mark. Pair lists share the compound table's marking
    // through isCompoundTableKind.
    if (RowsOnPage < 1) return;
    if (isCompoundTableKind(DisplayKind))
      SelectCompoundRow();
    else if (DisplayKind == core::WinPropertyList)
      SelectPropertyRow();
    else if (DisplayKind == core::WinReferenceList)
      SelectReferenceRow();
  };

  const int16_t button = pagingButtonOf(key);
  if (button != StripNone) {
    // A held key repeats its press. While the timer runs the strip, the repeats are swallowed
    // without restarting it.
    if (!Timer1->isActive()) startStrip(button);
    return true;
  }
  if (key == Qt::Key_Up) {
    if (!IsSingle) {
      if (CurrentRow > 1) {
        --CurrentRow;
        moveMark();
      } else if (CurrentPage > 1) {
        if (Timer1->isActive()) return true;
        startStrip(StripPrevious);
        // Going back a page puts the mark on the bottom row, so Up continues without a jump. With
        // no rows the maximum gives 1, and moveMark does nothing.
        CurrentRow = std::max<int16_t>(1, RowsOnPage);
        moveMark();
      }
    }
    // Single windows get here too: Up and Down then do no more than give TextPage the focus.
    TextPage->setFocus();
    return true;
  }
  if (key == Qt::Key_Down) {
    if (!IsSingle) {
      if (CurrentRow < RowsOnPage) {
        ++CurrentRow;
        moveMark();
      } else {
        if (Timer1->isActive()) return true;
        startStrip(StripNext);
      }
    }
    TextPage->setFocus();
    return true;
  }
  return false;
}

// In a single window the space is not used up and goes on to the control, as there are no rows to
// select.
bool Display::Form_KeyPress(int character) {
  if (character != ' ' || IsSingle) return false;
  ToggleCurrentRowSelection();
  return true;
}

// Ends what startStrip began. The key is not examined, so releasing any key stops the paging.
void Display::Form_KeyUp() {
  PageScroll->ClearDrawing();
  StripState = 0;
  Timer1->stop();
  Timer1->setInterval(0);
}

// A pair list keeps one whole word for each pair, indexed by pair number; the other kinds keep one
// bit for each record. Pairs past the end of Selection count as unselected.
bool Display::IsSelected(int32_t record) const {
  if (DisplayKind == core::WinPairList)
    return record >= 0 && static_cast<size_t>(record) < Selection.size() &&
           Selection[static_cast<size_t>(record)] != 0;
  return bitIsSet(Selection, record);
}

void Display::ToggleCurrentRowSelection() {
  if (IsSingle) return;
  if (DisplayKind == core::WinPairList) {
    // In a pair list a page is one pair, so CurrentPage is the pair number, from 1 to HitTotal.
    if (CurrentPage < 1 || CurrentPage > HitTotal) return;
    const auto pair = static_cast<size_t>(CurrentPage);
    // Selection grows on demand: selecting pair 5 with three words present makes it six words, 0
    // to 5.
    if (pair >= Selection.size()) Selection.resize(pair + 1, 0);
    if (Selection[pair] != 0) {
      Selection[pair] = 0;
      --SelectedCount;
    } else {
      Selection[pair] = 0xFFFF;
      ++SelectedCount;
    }
    // The pair is selected as a whole, so the label of each of its rows is redrawn, not just the
    // marked one.
    for (int r = 1; r <= PairColumnCount && r <= RowsOnPage; ++r) DrawCompoundRowLabel(r);
    return;
  }
  if (RowsOnPage < 1 || CurrentRow < 1 || CurrentRow > RowsOnPage) return;
  const int32_t record = RowIds[static_cast<size_t>(CurrentRow)];
  if (record < 1) return;
  // setBit hands back the earlier state. A record that was selected is now cleared and takes
  // SelectedCount from 3 to 2; otherwise it goes from 3 to 4.
  const bool was = setBit(Selection, record, !bitIsSet(Selection, record));
  SelectedCount += was ? -1 : 1;
  switch (DisplayKind) {
    case core::WinCompoundList: DrawCompoundRowLabel(CurrentRow); break;
    case core::WinPropertyList: MarkPropertyRow(CurrentRow); break;
    case core::WinReferenceList: MarkReferenceRow(CurrentRow); break;
    default: break;
  }
}

void Display::keyPressEvent(QKeyEvent* event) {
  if (Form_KeyDown(event->key())) return;
  const QString t = event->text();
  if (t.size() == 1 && Form_KeyPress(t[0].unicode())) return;
  platform::Form::keyPressEvent(event);
}

void Display::keyReleaseEvent(QKeyEvent* event) {
  // Qt reports repeated releases while a key is held. Skipping them keeps the strip running until
  // the real release.
  if (!event->isAutoRepeat()) Form_KeyUp();
  platform::Form::keyReleaseEvent(event);
}

bool Display::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* k = static_cast<QKeyEvent*>(event);
      if (watched == TextPage && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
        TextPage_Enter();
        return true;   // swallowed: no character, no beep
      }
      // Tried before the control sees the key, so paging and arrow keys work wherever the focus is
      // among the filtered controls.
      if (Form_KeyDown(k->key())) return true;
      const QString t = k->text();
      if (t.size() == 1 && Form_KeyPress(t[0].unicode())) return true;
      break;
    }
    case QEvent::KeyRelease:
      // The release is acted on but not swallowed, so the control still receives it.
      if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) Form_KeyUp();
      break;
    case QEvent::FocusIn:
      if (watched == TextPage) TextPage_GotFocus();
      break;
    case QEvent::Wheel:
      // The wheel over the property text scrolls it.
      if (watched == PictureSingleProp && PropTextScroll->isVisible()) {
        QCoreApplication::sendEvent(PropTextScroll, event);
        return true;
      }
      break;
    case QEvent::MouseMove:
      if (watched == TextPage)
        ShowHoverHint(TextPage, QStringLiteral("Enter numbers to select page."));
      else if (watched == CommandKeep)
        ShowHoverHint(CommandKeep,
                      QStringLiteral("Keep window on screen; next search uses new window."));
      break;
    default:
      break;
  }
  return platform::Form::eventFilter(watched, event);
}

}  // namespace results
