// The property editor's binary field: a structure, a picture, graph data,
// or a link to a compound or a reference, drawn, dropped, dragged and
// enlarged.
#include "editors/property_editor.h"

#include <QComboBox>
#include <QPushButton>

#include "core/database_slots.h"
#include "core/hand_over.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/picture_box.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/structure_editor_open.h"
#include "core/text_helpers.h"
#include "editors/property_editor_internal.h"
#include "editors/record_views.h"
#include "editors/single_window.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace editors {

using namespace propedit;

// --- Binary field -------------------------------------------------------------

void PropertyEditor::DrawBinary() {
  CGraph->Cls();
  CGraph->show();
  const int32_t w = CGraph->innerWidth(), h = CGraph->innerHeight();
  // The kind of the chosen group decides what is painted, so a slot, handle or link of another
  // kind is kept but not shown. BinaryLeftPress goes by StoredBinaryKind instead: what is seen and
  // what can be dragged hang on two separate fields.
  switch (GroupBinaryKind) {
    case 1:
      if (DrawingSlot > 0) {
        // CurrentDrawing is given no slot number, so CALLDRAWING has to put the slot's drawing in
        // place before the painter runs.
        CALLDRAWING(DrawingSlot, 0, 0, 0, core::MainClient);
        core::PanelPainter painter(*CGraph);
        painter.CurrentDrawing(0, 0, w, h, core::DrawingOptions, core::MainClient);
      }
      break;
    case 2:
      if (MetafileHandle > 0) {
        core::PanelPainter painter(*CGraph);
        painter.Metafile(MetafileHandle, 0, 0, w, h);
      }
      break;
    case 3:
      if (GraphNumber != 0) core::GraphDraw();
      break;
    case 4:
      // A link beyond the record count is not looked up; the box then stays as Cls left it.
      if (LinkedCompound > 0 && LinkedCompound <= Main().CompoundCount) {
        int32_t registry = 0, number = 0, first = 0, cas = 0, mass = 0;
        int16_t kind = 0;
        std::string label, names, formula;
        GETSINGLECOMPOUND(LinkedCompound, registry, label, kind, number, first, names, formula, cas,
                          mass, core::MainClient);
        core::PanelPainter painter(*CGraph);
        // A compound without a structure number is shown by its label instead.
        if (number > 0)
          painter.Structure(2, number, 0, 0, 0, 2, 2, w - 2, h - 2, core::DrawingOptions, core::MainClient);
        else
          painter.Text(core::RightTrimmed(platform::fromEngine(label)), 2, 2, w, h);
      }
      break;
    case 5:
      if (LinkedReference > 0 && LinkedReference <= Main().ReferenceCount)
        ShowReferenceIn(*CGraph, LinkedReference, Main().ReferenceCount, core::MainClient);
      break;
    default: break;
  }
  CGraph->Refresh();
}

void PropertyEditor::DropOnBinary() {
  // A copy, so the values stay fixed for the whole drop even if a call below changes the global
  // record.
  const core::HandOverRecord h = core::HandOver;
  if (CCombo->currentIndex() < 0) {
    // With no group chosen, the content picks one: graph data go before a drawing, a drawing
    // before a compound. A record with Drawing 7 and CompoundId 12 therefore looks for
    // "Structure". The first match in groups_ wins, which is a used group if there is one, as
    // GroupEntries puts those first.
    const char* prefix = h.GraphNumber > 0 ? "Graph" : h.Drawing > 0 ? "Structure" : h.CompoundId > 0 ? "GC" : nullptr;
    if (prefix)
      for (size_t i = 0; i < groups_.size(); ++i)
        if (groups_[i].text.startsWith(QLatin1String(prefix))) {
          SelectGroup(static_cast<int>(i));
          break;
        }
  }
  // Links name records of the main database only; a drawing may come from
  // any database and is copied into this session.
  const bool main = h.Session == core::MainClient;
  if (h.Drawing > 0) {
    if (SETDRAWING(h.DrawingKind, h.Drawing, 0, 0, 0, core::DrawingOptions, h.Session,
                   core::MainClient) == EngineOk) {
      // The editor's own slot is passed in and the slot returned is kept: a result of 5 sets
      // DrawingSlot and then BinaryValue to 5, while 0 or less leaves DrawingSlot as it was.
      const int32_t s = SAVEDRAWING(DrawingSlot, core::MainClient);
      if (s > 0) DrawingSlot = s;
      BinaryValue = DrawingSlot;
    }
    if (main) LinkedCompound = h.CompoundId;
  } else if (h.CompoundId > 0 && main) {
    LinkedCompound = h.CompoundId;
  }
  // Tested apart from the drawing and the compound, so one drop can set several links.
  if (h.ReferenceId > 0 && main) LinkedReference = h.ReferenceId;
  if (h.GraphNumber > 0) GraphNumber = h.GraphNumber;
  ++binaryEdits_;
  Layout();
  activateWindow();
}

void PropertyEditor::BinaryLeftPress(QPoint at) {
  // PressX 0 stands for "no left press", so a press at the left edge, x 0, is stored as 1.
  PressX = std::max(1, at.x());
  PressY = at.y();
  core::ClearHandOverRecord();
  auto item = [] {
    core::HandOver.Kind = core::HandOverItem;
    core::HandOver.Session = core::MainClient;
  };
  // HandOver was emptied above, so a kind without a case or without content leaves nothing to
  // drag. A picture, kind 2, has no case here.
  switch (StoredBinaryKind) {
    case 1:
      if (DrawingSlot != 0) {
        item();
        core::HandOver.Drawing = DrawingSlot;
        core::HandOver.DrawingKind = 1;
        ArmDrag(CGraph, at);
      }
      break;
    case 3:
      if (GraphNumber != 0) {
        item();
        core::HandOver.DrawingKind = 3;
        core::HandOver.GraphNumber = GraphNumber;
        ArmDrag(CGraph, at);
      }
      break;
    case 4:
      if (LinkedCompound > 0) {
        item();
        core::HandOver.CompoundId = LinkedCompound;
        ArmDrag(CGraph, at);
      }
      break;
    case 5:
      if (LinkedReference > 0) {
        item();
        core::HandOver.ReferenceId = LinkedReference;
        ArmDrag(CGraph, at);
      }
      break;
    default: break;
  }
}

void PropertyEditor::BinaryRightPress(bool ctrl) {
  PressX = PressY = 0;
  prepareLupe();
  const int32_t w = Lupe->innerWidth(), h = Lupe->innerHeight();
  if (StoredBinaryKind == 1 && DrawingSlot > 0) {
    CALLDRAWING(DrawingSlot, 0, 0, 0, core::MainClient);
    // With Ctrl the drawing goes to the clipboard, and the return comes before Lupe is shown.
    if (ctrl) {
      COPYWMF(core::DrawingOptions, core::MainClient);
      core::SetStatusMessage(core::MsgCopied);
      return;
    }
    {
      // The inner block destroys the painter before Refresh, so its painting has ended when Lupe
      // is updated.
      core::PanelPainter painter(*Lupe);
      painter.CurrentDrawing(2, 2, w - 4, h - 4, core::DrawingOptions, core::MainClient);
    }
    Lupe->Refresh();
    Lupe->show();
  } else if (StoredBinaryKind == 2 && MetafileHandle > 0) {
    if (ctrl) {
      if (SETMETAFILETOCLIPBOARD(MetafileHandle) != 0) core::SetStatusMessage(core::MsgCopied);
      return;
    }
    {
      core::PanelPainter painter(*Lupe);
      painter.Metafile(MetafileHandle, 0, 0, w, h);
    }
    Lupe->Refresh();
    Lupe->show();
  } else if (GroupBinaryKind == 3 && GraphNumber != 0) {
    Lupe->show();
    core::GraphDraw();
  } else if (GroupBinaryKind == 5 && LinkedReference > 0 && LinkedReference <= Main().ReferenceCount) {
    ShowReferenceIn(*Lupe, LinkedReference, Main().ReferenceCount, core::MainClient);
    Lupe->show();
  }
}

void PropertyEditor::BinaryDoubleClick() {
  // GroupChoice shows this button just for a group with a binary field, so a hidden button means
  // there is nothing to open.
  if (CommandClear->isHidden()) return;
  if (GroupBinaryKind == 3) return;   // graph data have no viewer here
  if (StoredBinaryKind == 4 && LinkedCompound != 0) {
    // OpenSingleWindow is told only the kind of window, so the record number has to be in place
    // first.
    core::CurrentCompoundId = LinkedCompound;
    OpenSingleWindow(core::WinSingleCompound);
  } else if (GroupBinaryKind == 5 && LinkedReference > 0) {
    core::CurrentReferenceId = LinkedReference;
    OpenSingleWindow(core::WinSingleReference);
  } else if (StoredBinaryKind == 1 && DrawingSlot != 0) {
    // OpenStructureEditor takes no arguments; the drawing travels in HandOver, cleared first so
    // that no ids of an earlier drag go along.
    core::ClearHandOverRecord();
    core::HandOver.DrawingKind = 1;
    core::HandOver.Drawing = DrawingSlot;
    core::HandOver.Session = core::MainClient;
    core::OpenStructureEditor();
  }
}

}  // namespace editors
