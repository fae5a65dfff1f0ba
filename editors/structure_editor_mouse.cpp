// The structure editor's mouse: the four modes on the drawing area and the
// view toolbar below it.
#include "editors/structure_editor.h"

#include <QCursor>
#include <QDrag>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/hand_over.h"
#include "core/main_loop.h"
#include "core/messages.h"
#include "core/status.h"
#include "editors/structure_editor_internal.h"

namespace editors {

namespace {

// Turns mouse input on the drawing area and the view toolbar into requests on the molecule M, with
// EditMode deciding what a press or a drag means. Structure_MouseMove leaves the object under the
// pointer in Hovered, and Structure_MouseDown acts on that without searching again, so a press
// depends on the move before it. The handlers mostly fill shared fields such as CommandText,
// ManipulateRequest, MoveX or ZoomFactor and then call form_resize, so the fields must be set
// before that call.
const QColor ActiveColor(255, 255, 0);
const QColor InactiveColor(255, 255, 192);

// The pointer of Delete mode: a small red cross with a black outline.
QCursor DeletePointer() {
  QPixmap p(17, 17);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(Qt::black, 4));
  g.drawLine(3, 3, 13, 13);
  g.drawLine(13, 3, 3, 13);
  g.setPen(QPen(Qt::red, 2));
  g.drawLine(3, 3, 13, 13);
  g.drawLine(13, 3, 3, 13);
  return QCursor(p, 8, 8);
}

}  // namespace

// --- Mouse modes ---------------------------------------------------------------------------

void Edit_Str::colourModeLabels() {
  // A label's index is also its mode number, so for modes 0 to 3 exactly one label gets the active
  // colour.
  for (int i = 0; i < 4; ++i) {
    QPalette pal = LabelMod[i]->palette();
    pal.setColor(QPalette::Window, i == EditMode ? ActiveColor : InactiveColor);
    LabelMod[i]->setPalette(pal);
  }
}

// Modes above 0 are refused while the molecule has no atoms. Callers that ask for mode 1 in
// passing, such as ComboSelect_Click, therefore change nothing on an empty drawing.
void Edit_Str::LabelMod_click(int i) {
  if (i > 0 && M.AtomCount == 0) return;
  if (i < 4) {
    SetEditMode(i);
    if (i == ModeDelete) Structure->setCursor(DeletePointer());
    else Structure->setCursor(Qt::CrossCursor);
  }
}

void Edit_Str::clearSelection() { std::fill(M.AtomSelected.begin(), M.AtomSelected.end(), 0); }

// Leaving Select mode also drops the selection and redraws. Choosing Select while already in it
// takes the same branch, so a second click on its label clears the marks.
void Edit_Str::SetEditMode(int mode) {
  if (EditMode == ModeSelect) {
    EditMode = mode;
    clearSelection();
    ManipulateRequest = -2;
    form_resize();
  } else {
    EditMode = mode;
  }
  colourModeLabels();
}

core::ScreenRegion Edit_Str::drawingRegion(int x, int y) const {
  const QPoint cursor = QCursor::pos();
  core::ScreenRegion r;
  // The cursor's screen position less its position in the widget gives the widget's corner: a
  // cursor at 500 with x = 100 puts the left edge at 400. This holds only if x and y belong to the
  // cursor's present place.
  r.Left = static_cast<int16_t>(cursor.x() - x);
  r.Top = static_cast<int16_t>(cursor.y() - y + ModeLabelHeight);
  r.Right = static_cast<int16_t>(cursor.x() - x + Structure->width());
  r.Bottom = static_cast<int16_t>(cursor.y() - y + Structure->height() - ScaleHeight);
  return r;
}

void Edit_Str::Structure_MouseMove(int button, int shift, int x, int y) {
  if (!isActiveEditor()) return;
  const core::ScreenRegion region = drawingRegion(x, y);
  core::ShowHint(QStringLiteral("Drag structure to this area | left mouse: draw | right mouse: modify"),
                 region);
  if (Structure->selectVisible && EditMode == ModeSelect && !Dragging && button == 1) {
    // The smaller coordinate and the absolute difference let the user drag in any direction: from
    // (80, 60) to (30, 20) gives left 30, top 20, width 50, height 40.
    Structure->select = QRect(std::min(AnchorX, x), std::min(AnchorY, y), std::abs(x - AnchorX),
                              std::abs(y - AnchorY));
    Structure->update();
  } else if (button == 2) {
    // One step of a right-button drag. The anchor moves along with each step, so MoveX and MoveY
    // hold only the way since the last one: x going 100, 104, 110 gives 4, then 6. An empty list
    // touches no marks and leaves the user's own selection in force.
    auto dragStep = [&](std::vector<int> atoms) {
      Dragging = true;
      MoveX = x - AnchorX;
      MoveY = y - AnchorY;
      ManipulateRequest = -2;
      for (int a : atoms)
        if (a >= 1 && a <= M.AtomCount) M.AtomSelected[a] = 2;
      form_resize();
      // The mark 2 lasts only for the call of form_resize, so a drag in Edit mode leaves no
      // selection behind.
      for (int a : atoms)
        if (a >= 1 && a <= M.AtomCount) M.AtomSelected[a] = 0;
      AnchorX = x;
      AnchorY = y;
    };
    if (EditMode == ModeSelect) {
      dragStep({});
      return;
    }
    // The drag branches return before the hover search, so Hovered stays the object that was
    // grabbed even when the pointer runs ahead of it.
    if (EditMode == ModeEdit && Hovered.type == ObjAtom) {
      dragStep({Hovered.no});
      return;
    }
    if (EditMode == ModeEdit && Hovered.type == ObjBond && Hovered.no <= M.BondCount) {
      dragStep({M.BondAtom1[Hovered.no], M.BondAtom2[Hovered.no]});
      return;
    }
    if (Dragging) return;
  } else if (Dragging) {
    return;
  }
  // The object under the mouse.
  Structure->markerVisible = false;
  Hovered = FindHover(M, EditMode, CurrentType, CurrentNo, x, y, shift, BondLength);
  if (Hovered.type == ObjAtom) {
    ShowObjectPanel(ObjAtom, Hovered.no);
    Structure->marker = QPoint(M.AtomX[Hovered.no], M.AtomY[Hovered.no]);
    Structure->markerOval = false;
    Structure->markerVisible = true;
  } else if (Hovered.type == ObjBond) {
    ShowObjectPanel(ObjBond, Hovered.no);
    Structure->marker = QPoint(M.BondMidX[Hovered.no], M.BondMidY[Hovered.no]);
    Structure->markerOval = false;
    Structure->markerVisible = true;
  } else {
    // Away from atoms and bonds the panel returns to the current object, since hovering may have
    // replaced it.
    SelectCurrentObject(CurrentType, CurrentNo);
    if (Hovered.type == ObjBondEnd) {
      Structure->marker = QPoint(Hovered.x, Hovered.y);
      Structure->markerOval = true;
      Structure->markerVisible = true;
    }
  }
  Structure->newBondVisible = false;
  // The preview line starts at the current atom and is left out while the pointer is on that atom.
  // A bond end still counts when its number happens to equal CurrentNo.
  if (EditMode == ModeDraw && CurrentType == ObjAtom && CurrentNo >= 1 && CurrentNo <= M.AtomCount &&
      (Hovered.no != CurrentNo || Hovered.type == ObjBondEnd)) {
    Structure->newBond = QLine(M.AtomX[CurrentNo], M.AtomY[CurrentNo], Hovered.x, Hovered.y);
    Structure->newBondVisible = true;
    core::ArmTracking(this, region);
  }
  Structure->update();
}

// The order of the tests matters: Alt, Delete and Select are finished first, then the special
// presses of Edit and Draw. What is left only makes the hovered object current, except a left
// press in Draw mode, which reaches DrawModeLeftPress.
void Edit_Str::Structure_MouseDown(int button, int shift, int x, int y) {
  AnchorX = x;
  AnchorY = y;
  if (button == 1 && (shift & AltKey)) {
    if (M.AtomCount < 1) return;
    core::ClearHandOverRecord();
    Structure->newBondVisible = false;
    // Text edited in the panel but not yet taken over becomes a command before the drawing is
    // handed over.
    ShowObjectPanel(-1, 0);
    core::HandOver.Session = core::MainClient;
    core::HandOver.Drawing = DrawingSlot;
    core::HandOver.DrawingKind = 1;
    OwnDragActive = true;
    if (StartDrag) {
      StartDrag();
    } else {
      // Qt disposes of the QDrag itself, so it is not deleted here. Its exec returns when the drag
      // has ended, which keeps OwnDragActive set throughout.
      auto* drag = new QDrag(Structure);
      drag->setMimeData(core::NewHandOverMimeData());
      drag->setPixmap(windowIcon().pixmap(32, 32));
      drag->exec(Qt::CopyAction);
    }
    OwnDragActive = false;
    return;
  }
  if (EditMode == ModeDelete) {
    if (button != 1) {
      LabelMod_click(1);
    } else if (Hovered.type == ObjAtom || Hovered.type == ObjBond) {
      CommandText = DeleteObjectCommand(Hovered.type, Hovered.no);
      form_resize();
    }
    return;
  }
  if (EditMode == ModeSelect) {
    if (button != 1) return;
    if (Hovered.type == ObjAtom || Hovered.type == ObjBond) {
      if (Hovered.type == ObjAtom) ToggleAtomSelection(M, Hovered.no);
      else ToggleBondSelection(M, Hovered.no);
      ManipulateRequest = -2;
      form_resize();
    } else {
      Structure->select = QRect(x, y, 1, 1);
      Structure->selectVisible = true;
      Structure->update();
    }
    return;
  }
  // Only the anchor is needed: Structure_MouseMove does the dragging, and the current object stays
  // as it was.
  if (button == 2 && EditMode == ModeEdit && (Hovered.type == ObjAtom || Hovered.type == ObjBond))
    return;
  if (button == 1 && EditMode == ModeEdit && Hovered.type == CurrentType && Hovered.no == CurrentNo &&
      CurrentType != ObjNone) {
    if (CurrentType == ObjAtom) {
      LabelMod_click(0);
    } else {
      const int next = NextBondType(M, CurrentNo, (shift & CtrlKey) != 0, CycleMemory);
      if (next > 0) {
        CommandText = SetCurrentBondCommand(CurrentNo, next);
        ManipulateRequest = -1;
        form_resize();
      }
    }
    return;
  }
  if (button == 2 && EditMode == ModeDraw &&
      ((Hovered.type == CurrentType && Hovered.no == CurrentNo) ||
       (Hovered.type == ObjNone && CurrentType == ObjNone))) {
    LabelMod_click(1);
    return;
  }
  if (!(button == 1 && EditMode == ModeDraw)) {
    SelectCurrentObject(Hovered.type == ObjBondEnd ? ObjNone : Hovered.type, Hovered.no);
    return;
  }
  const DrawPress p = DrawModeLeftPress(M, CurrentType, CurrentNo, Hovered);
  if (!p.command.isEmpty()) {
    CommandText = p.command;
    form_resize();
  }
  // SelectCurrentObject refuses numbers above M.AtomCount, so the selection has to follow the
  // command in case that adds the atom.
  if (p.selectAtom > 0) SelectCurrentObject(ObjAtom, p.selectAtom);
}

void Edit_Str::Structure_MouseUp(int, int shift, int, int) {
  Dragging = false;
  if (Structure->selectVisible && EditMode == ModeSelect) {
    const QRect r = Structure->select;
    ApplySelectionRectangle(M, r.left(), r.top(), r.width(), r.height(), shift != 0);
    Structure->selectVisible = false;
    ManipulateRequest = -2;
    form_resize();
  }
}

// --- View toolbar ---------------------------------------------------------------------------

void Edit_Str::LabelScale_Click(int i) {
  ManipulateRequest = 0;
  if (i == 0) {
    Recentre = -1;
  } else if (i >= 1 && i <= 9) {
    ManipulateRequest = -1;
    MoveX = MoveY = RotateStep = 0;
    ZoomFactor = 0;
    switch (i) {
      case 1: MoveX = -30; break;
      case 2: MoveX = 30; break;
      case 3: MoveY = -30; break;
      case 4: MoveY = 30; break;
      case 5:
        // A refused zoom must put ManipulateRequest back to 0, as it was already raised to -1
        // above. The factors 0.8 and 1.25 undo each other.
        if (BondLength < 4) {
          ManipulateRequest = 0;
          return;
        }
        ZoomFactor = 0.8;
        break;
      case 6:
        for (int a = 1; a <= M.AtomCount; ++a)
          if (std::abs(M.AtomX[a]) > 5000 || std::abs(M.AtomY[a]) > 5000) {
            ManipulateRequest = 0;
            return;
          }
        ZoomFactor = 1.25;
        break;
      case 7: RotateStep = -15; break;
      case 8: RotateStep = 15; break;
      case 9: askToDeleteMolecule(); break;
      default: break;
    }
  } else {
    return;
  }
  form_resize();
  if (i == 9) clearSelection();
}

void Edit_Str::LabelScale_MouseDown(int i, int button, int shift) {
  // The timer's interval carries the button: button 3 runs at 103 ms, and Timer1_Timer subtracts
  // 100 to get 3 back. Button 9 is left out so that deleting cannot repeat.
  if (i < 9 && button == 1 && shift != 0) Timer1->start(100 + i);
}

void Edit_Str::LabelScale_MouseUp(int) { Timer1->stop(); }

void Edit_Str::Timer1_Timer() {
  // A timeout still delivered after the button was released is dropped.
  if (!Timer1->isActive()) return;
  LabelScale_Click(Timer1->interval() - 100);
}

}  // namespace editors
