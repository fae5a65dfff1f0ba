// The property editor's events on its parts: the drops HandOver brings,
// the presses on the picture boxes, the drags they prepare and the hints.
#include "editors/property_editor.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/mdi.h"
#include "core/picture_box.h"
#include "core/status.h"
#include "editors/property_editor_internal.h"
#include "editors/single_window.h"

namespace editors {

namespace propedit {

// One pending drag serves the picture boxes together, so a new press replaces the last. The
// QPointer turns null if its widget is destroyed.
PendingDrag Pending;

// Nothing starts here. The caller fills HandOver first, because the drag's mime data are made
// later without arguments.
void ArmDrag(QWidget* source, QPoint at) {
  Pending.source = source;
  Pending.at = at;
  Pending.armed = true;
}

}  // namespace propedit

using namespace propedit;

// Sorts the watched widget into an area of the window, then acts by event type. Returning true
// keeps the event from the widget; a break passes it on to the base form.
bool PropertyEditor::eventFilter(QObject* watched, QEvent* event) {
  const bool compound = watched == FrameComp || watched == LabelCompID || watched == TextComp ||
                        watched == Structure;
  const bool reference = watched == FrameRef || watched == LabelRefID || watched == TextRef ||
                         watched == Reference;
  const bool binary = watched == CGraph;
  // A QPlainTextEdit receives its drops on the viewport, not on the widget itself.
  const bool propertyArea = watched == CData->viewport() || watched == FrameProp;
  const bool number = watched == TextProp;
  const core::HandOverRecord& h = core::HandOver;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Drag enter and drag move events both derive from QDropEvent, so one cast serves the two.
      auto* e = static_cast<QDropEvent*>(event);
      if (!compound && !reference && !binary && !propertyArea && !number) break;
      // "item" brings the window up, "takes" accepts the drop. A compound held over the reference
      // frame raises the window but is refused there.
      bool item = false, takes = false;
      if (compound || reference) {
        item = h.CompoundId > 0 || h.ReferenceId > 0;
        takes = compound ? h.CompoundId > 0 : h.ReferenceId > 0;
      } else if (number) {
        item = h.PropertyId > 0 || h.CompoundId > 0 || h.ReferenceId > 0;
        takes = h.PropertyId > 0;
      } else {
        item = h.CompoundId > 0 || h.ReferenceId > 0 || h.GraphNumber > 0;
        // The text area raises the window but takes nothing, and the binary box refuses a drag
        // that began in it.
        takes = binary && (item || h.Drawing > 0) && e->source() != CGraph;
      }
      // This comes before BringUp, so a foreign drag does not raise the window. Returning true
      // also keeps the text boxes from accepting it themselves.
      if (!core::IsOwnDrop(e)) {
        e->ignore();
        return true;
      }
      if (item) core::BringUp(this);
      if (takes)
        e->acceptProposedAction();
      else
        e->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      if (!core::IsOwnDrop(e)) break;
      if (compound) DropOnCompound();
      else if (reference) DropOnReference();
      else if (number) DropOnProperty();
      else if (binary && e->source() != CGraph) DropOnBinary();
      else break;
      e->acceptProposedAction();
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(event);
      const QPoint at = m->position().toPoint();
      const bool right = m->button() == Qt::RightButton;
      const bool ctrl = (m->modifiers() & Qt::ControlModifier) != 0;
      // Lupe covers the whole window, so a press on it just closes it.
      if (watched == Lupe) {
        Lupe->hide();
        return true;
      }
      if (watched == Structure) {
        right ? StructureRightPress(ctrl) : StructureLeftPress(at);
        return true;
      }
      if (watched == Reference) {
        if (right) {
          ReferenceRightPress();
        } else {
          // A left press here prepares no drag; it notes the place, with x at least 1, so that
          // OpenReferenceWindow accepts the double click that may follow.
          PressX = std::max(1, at.x());
          PressY = at.y();
        }
        return true;
      }
      if (binary) {
        right ? BinaryRightPress(ctrl) : BinaryLeftPress(at);
        return true;
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(event);
      // The distance is the sum of both directions: with a start distance of 10, a move of 6
      // across and 5 down is 11 and starts the drag.
      if (Pending.armed && Pending.source == watched && (m->buttons() & Qt::LeftButton) &&
          (m->position().toPoint() - Pending.at).manhattanLength() >= QApplication::startDragDistance()) {
        // Disarmed before exec, which runs its own event loop; otherwise a further move could
        // start a second drag.
        Pending.armed = false;
        auto* drag = new QDrag(static_cast<QWidget*>(watched));
        drag->setMimeData(core::NewHandOverMimeData());
        drag->exec(Qt::CopyAction);
        return true;
      }
      if (binary && StoredBinaryKind != 0) {
        const QPoint origin = CGraph->mapToGlobal(QPoint(0, 0));
        // The region is in screen coordinates: a box of 150 by 100 at (300, 200) ends at 450 and
        // 300.
        core::ScreenRegion r;
        r.Left = static_cast<int16_t>(origin.x());
        r.Top = static_cast<int16_t>(origin.y());
        r.Right = static_cast<int16_t>(origin.x() + CGraph->width());
        r.Bottom = static_cast<int16_t>(origin.y() + CGraph->height());
        const QString hint =
            StoredBinaryKind == 1 ? QStringLiteral("Left mouse: drag structure | Right mouse: enlarge view")
            : StoredBinaryKind == 3
                ? QStringLiteral("Left mouse: drag data | Doubleclick left mouse button to start Curvane with current data")
                : QString();
        core::ShowHint(hint, r);
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      // The box pressed also gets the release, so an enlarged view lasts as long as the button is
      // held.
      Pending.armed = false;
      if (watched == Structure || watched == Reference || binary) Lupe->hide();
      break;
    case QEvent::MouseButtonDblClick:
      if (compound) {
        OpenCompoundWindow();
        return true;
      }
      if (reference) {
        OpenReferenceWindow();
        return true;
      }
      if (binary) {
        BinaryDoubleClick();
        return true;
      }
      if (watched == TextProp || watched == LabelPropID) {
        if (PropertyNumber > 0) {
          core::CurrentPropertyId = PropertyNumber;
          OpenSingleWindow(core::WinSingleProperty);
        }
        return true;
      }
      break;
    case QEvent::FocusIn:
      // Selecting waits for the event loop, because the mouse press that gives the focus would
      // otherwise set the caret and drop the selection. With the line as context, the call lapses
      // if the line is destroyed.
      if (auto* line = qobject_cast<QLineEdit*>(watched))
        QTimer::singleShot(0, line, [line] { line->selectAll(); });
      break;
    default: break;
  }
  return platform::Form::eventFilter(watched, event);
}

}  // namespace editors
