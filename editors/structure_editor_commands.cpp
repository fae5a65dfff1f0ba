// The structure editor's commands from the main window and the drops on
// it: each either replaces the drawing or adds to it.
#include "editors/structure_editor.h"

#include <QDragEnterEvent>
#include <QPlainTextEdit>
#include <algorithm>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/status.h"
#include "core/structure_files.h"
#include "editors/rotate.h"
#include "editors/structure_editor_internal.h"
#include "engine/engine.h"
#include "platform/message_box.h"

namespace editors {

// --- Commands -------------------------------------------------------------------------------

int16_t Edit_Str::replaceOrAdd() const {
  if (M.AtomCount == 0) return 6;
  // Yes replaces the drawing, No adds to it: Enter keeps what is drawn.
  return core::AskMessage(QStringLiteral("Erase old drawing"), 35 + platform::MbDefaultButton2);
}

// Yes only fills CommandText; the command reaches the engine with the next form_resize, which the
// caller has to start.
void Edit_Str::askToDeleteMolecule() {
  const bool selected = EditMode == ModeSelect;
  if (core::AskMessage(selected ? QStringLiteral("Delete selected atoms?")
                                : QStringLiteral("Delete entire structure?"),
                       36 + platform::MbDefaultButton2) == 6)
    CommandText = DeleteMoleculeCommand(selected);
}

void Edit_Str::addParked(int32_t parked) {
  if (parked < 1) return;
  // Taken before the merge, because the mirror keeps the old count until the redraw. With 6 atoms
  // before and 9 after, atoms 7 to 9 become selected.
  const int before = M.AtomCount;
  SetEditMode(ModeSelect);
  CALLDRAWING(parked, 0, 0, 0, core::MainClient);
  // Adds the parked structure, now current, to the editor's drawing. Its slot is freed whether or
  // not this succeeds.
  const int32_t slot = ADDDRAWING(DrawingSlot, 1, core::MainClient);
  FREEDRAWING(parked, core::MainClient);
  if (slot > 0) DrawingSlot = slot;
  int32_t atoms = 0, bonds = 0;
  GETSTRUCTURECOUNTS(atoms, bonds, core::MainClient);
  // One entry more than there are atoms, because atom numbers start at 1 and entry 0 stays unused.
  M.AtomSelected.assign(static_cast<size_t>(std::max(atoms, 0)) + 1, 0);
  for (int a = before + 1; a <= atoms; ++a) M.AtomSelected[a] = -1;
  Recentre = -1;
  form_resize();
}

// Handles a command the main window has written into this form. In ask mode a case only reports
// whether the command applies; otherwise it carries it out. The code is set back to CmdNone at the
// end.
void Edit_Str::Funktionen_Change() {
  const int16_t code = Funktionen();
  if (code == core::CmdNone) return;
  core::SetStatusMessage(core::MsgNone);
  const bool ask = core::CommandReply == core::ReplyAsk;
  auto applies = [&](bool yes) {
    // Only a yes is written; for a no the reply stays at ReplyAsk.
    if (yes) core::CommandReply = core::ReplyApplies;
  };
  switch (code) {
    case core::CmdCopyImage:
      if (ask) applies(DrawingSlot > 0);
      else if (DrawingSlot > 0) {
        // COPYWMF takes no slot, so the editor's drawing has to be made current first.
        CALLDRAWING(DrawingSlot, PendingFlipX, PendingFlipY, PendingAngle, core::MainClient);
        COPYWMF(core::DrawingOptions, core::MainClient);
      }
      break;
    case core::CmdPaste:
      if (ask) {
        applies(true);
        break;
      }
      switch (replaceOrAdd()) {
        case 6: {
          const int32_t r = READCLIPBOARDSTRUCTURE(DrawingSlot, core::MainClient);
          // A failed read leaves the slot number, selection and view as they were.
          if (r < 1) break;
          DrawingSlot = r;
          clearSelection();
          Recentre = -1;
          form_resize();
          break;
        }
        // Slot 0 parks the clipboard structure in a slot of its own instead of the editor's;
        // addParked ignores a result below 1.
        case 7: addParked(READCLIPBOARDSTRUCTURE(0, core::MainClient)); break;
        default: break;
      }
      break;
    case core::CmdImportStructure:
      if (ask) {
        applies(true);
        break;
      }
      // The file is read before the question, so a file that gives nothing asks nothing. Cancel
      // leaves DrawingSlot untouched, as the structure is stored only on replace or add.
      if (core::ImportStructureFile() == 0) break;
      switch (replaceOrAdd()) {
        case 6: {
          clearSelection();
          const int32_t slot = SAVEDRAWING(DrawingSlot, core::MainClient);
          if (slot > 0) DrawingSlot = slot;
          Recentre = -1;
          form_resize();
          break;
        }
        case 7: addParked(SAVEDRAWING(0, core::MainClient)); break;
        default: break;
      }
      break;
    case core::CmdExportStructure:
      if (ask) {
        applies(true);
        break;
      }
      CALLDRAWING(DrawingSlot, PendingFlipX, PendingFlipY, PendingAngle, core::MainClient);
      // Only a successful save makes the present drawing the one that may be closed without a
      // question.
      if (core::SaveStructureFile()) keepDrawing();
      break;
    case core::CmdRun:
      if (ask || !searching_) break;
      core::EnsureHitListCapacity();
      // Sized after EnsureHitListCapacity, which comes first because HitCapacity is read here. The
      // zeros and the count of 0 keep hits of an earlier search out of the new result.
      core::HitBitmap.assign(static_cast<size_t>(core::HitCapacity) + 1, 0);
      core::HitCount = 0;
      SEARCHCOMPBYCONN(core::HitCount, core::HitBitmap, SearchExact, core::MainClient);
      break;
    case core::CmdRotate:
      if (ask) {
        applies(M.AtomCount > 1);
        break;
      }
      if (M.AtomCount <= 1) break;
      // The cells carry the values into the dialog and back. After Cancel they still hold these
      // values, so the redraw below only recentres the drawing.
      core::RotateFlipX = PendingFlipX;
      core::RotateFlipY = PendingFlipY;
      core::RotateAngle = PendingAngle;
      ShowRotateDialog();
      // The editor can be closed while the modal dialog is open; it then must not redraw or reset
      // its command.
      if (!IsLoaded()) return;
      PendingFlipX = core::RotateFlipX;
      PendingFlipY = core::RotateFlipY;
      PendingAngle = core::RotateAngle;
      Recentre = -1;
      form_resize();
      break;
    case core::CmdRefresh:
      if (ask) break;
      DrawFlags = core::DrawingOptions & ~0x20;
      SetFonts();
      form_resize();
      break;
    case core::CmdDatabaseClosing:
      // Sent as a question; the editor never answers it, stays open and
      // forgets its compound.
      EditorCompoundId = 0;
      break;
    case core::CmdMouseLeft:
      if (ask) break;
      Structure->newBondVisible = false;
      Structure->update();
      break;
    case core::CmdSelectStructure:
      if (ask) applies(DrawingSlot > 0);
      else if (DrawingSlot > 0)
        CALLDRAWING(DrawingSlot, PendingFlipX, PendingFlipY, PendingAngle, core::MainClient);
      break;
    default: break;
  }
  if (IsLoaded()) setFunktionen(core::CmdNone);
}

// --- Drag and drop ---------------------------------------------------------------------------

void Edit_Str::dragEnterEvent(QDragEnterEvent* event) {
  if (!core::IsOwnDrop(event)) return;
  // Only a drag that carries a drawing raises the window; an element drag leaves the window order
  // alone.
  if (core::HandOver.Drawing > 0) core::BringUp(this);
  event->acceptProposedAction();
}

void Edit_Str::dragMoveEvent(QDragMoveEvent* event) {
  if (core::IsOwnDrop(event)) event->acceptProposedAction();
}

void Edit_Str::dropEvent(QDropEvent* event) {
  if (!core::IsOwnDrop(event)) return;
  event->acceptProposedAction();
  // The position and the canvas geometry are both in this window's coordinates, so they compare
  // directly. A drop beside the canvas does nothing.
  const QPoint p = event->position().toPoint();
  if (Structure->geometry().contains(p)) Structure_DragDrop();
}

bool Edit_Str::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CData[1]->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
      auto* e = static_cast<QDragMoveEvent*>(event);
      if (core::IsOwnDrop(e)) e->acceptProposedAction();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      if (core::IsOwnDrop(e)) {
        e->acceptProposedAction();
        CData_DragDrop(PanelAtom);
      }
      return true;
    }
  }
  return platform::Form::eventFilter(watched, event);
}

void Edit_Str::Structure_DragDrop() {
  if (OwnDragActive) return;   // this editor's own Alt drag
  // With the atom panel open a dropped element symbol sets the panel's SY line and leaves the
  // drawing alone. Otherwise the hand-over counts only if it holds a drawing.
  if (PanelType == PanelAtom && core::HandOver.Kind == core::HandOverElement) {
    SetAttributeLine(QStringLiteral("SY"), core::HandOver.Text.trimmed());
    ShowObjectPanel(-1, 0);
    return;
  }
  if (core::HandOver.Drawing <= 0) return;
  // A copy, because the question below lets other events run and the shared record could change
  // before the answer.
  const core::HandOverRecord offered = core::HandOver;
  switch (replaceOrAdd()) {
    case 6: {
      clearSelection();
      // Done only after the answer, so Cancel leaves the engine's current drawing as it was.
      SETDRAWING(offered.DrawingKind, offered.Drawing, PendingFlipX, PendingFlipY, PendingAngle,
                 DrawFlags, offered.Session, core::MainClient);
      const int32_t slot = SAVEDRAWING(DrawingSlot, core::MainClient);
      if (slot > 0) DrawingSlot = slot;
      // A drawing of the template database belongs to no compound here.
      if (offered.CompoundId > 0 && offered.Session == core::MainClient)
        EditorCompoundId = offered.CompoundId;
      break;
    }
    case 7: {
      SETDRAWING(offered.DrawingKind, offered.Drawing, PendingFlipX, PendingFlipY, PendingAngle,
                 DrawFlags, offered.Session, core::MainClient);
      // Parked in a slot of its own, then merged. addParked recentres and redraws itself, hence
      // the return past the redraw below.
      addParked(SAVEDRAWING(0, core::MainClient));
      return;
    }
    default: return;
  }
  Recentre = -1;
  form_resize();
}

}  // namespace editors
