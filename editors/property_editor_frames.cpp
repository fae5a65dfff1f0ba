// The property editor's compound and reference frames: the compound and
// the reference the property belongs to, their drops and their enlarged
// views.
#include "editors/property_editor.h"

#include <QLineEdit>

#include "core/database_slots.h"
#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/picture_box.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "editors/property_editor_internal.h"
#include "editors/record_views.h"
#include "editors/single_window.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace editors {

using namespace propedit;

// --- Compound and reference frames ------------------------------------------

void PropertyEditor::TextComp_Enter() {
  // Typed text and drops both come through here: the text becomes a number, and SetCompData then
  // replaces the text with the label of the compound shown.
  CompoundNumber = EnteredCompound(TextComp);
  SetCompData();
}

void PropertyEditor::SetCompData() {
  // The number, structure and label are taken back from ShowCompound, so the fields describe the
  // compound it reports, not the one asked for. StructureLeftPress and StructureRightPress rely on
  // that.
  const CompoundShown shown = ShowCompound(*Structure, CompoundNumber, Main().CompoundCount, core::MainClient);
  CompoundNumber = shown.number;
  CompoundStructureKind = shown.structureKind;
  CompoundStructureNumber = shown.structureNumber;
  TextComp->setText(shown.label);
}

void PropertyEditor::TextRef_Enter() {
  std::string label = platform::toEngine(TextRef->text().trimmed());
  ReferenceNumber = LABELREFSTOCURR(label, core::MainClient);
  // A negative result is turned into 0, the value for no reference.
  if (ReferenceNumber < 0) ReferenceNumber = 0;
  ShowReference();
}

void PropertyEditor::ShowReference() {
  // The number comes back from the view as well, and the label replaces what was typed, such as
  // "#12".
  const ReferenceShown shown = ShowReferenceIn(*Reference, ReferenceNumber, Main().ReferenceCount, core::MainClient);
  ReferenceNumber = shown.number;
  TextRef->setText(shown.label);
}

void PropertyEditor::DropOnCompound() {
  const core::HandOverRecord& h = core::HandOver;
  // A record number means something only in its own database, so items of other sessions are
  // refused.
  if (h.CompoundId <= 0 || h.Session != core::MainClient) return;
  // The drop is entered as if typed: compound 12 becomes "#12" and takes the path of
  // TextComp_Enter.
  TextComp->setText(QStringLiteral("#") + QString::number(h.CompoundId));
  TextComp_Enter();
}

void PropertyEditor::DropOnReference() {
  const core::HandOverRecord& h = core::HandOver;
  if (h.ReferenceId <= 0 || h.Session != core::MainClient) return;
  TextRef->setText(QStringLiteral("#") + QString::number(h.ReferenceId));
  TextRef_Enter();
}

void PropertyEditor::DropOnProperty() {
  const core::HandOverRecord& h = core::HandOver;
  if (h.PropertyId <= 0 || h.Session != core::MainClient) return;
  // Here the bare number is entered, without the "#" of the other two drops.
  TextProp->setText(QString::number(h.PropertyId));
  TextProp_Enter();
}

void PropertyEditor::OpenCompoundWindow() {
  // The right press sets PressX to 0, so a double click with the right button opens no window.
  if (CompoundNumber <= 0 || PressX == 0) return;
  core::CurrentCompoundId = CompoundNumber;
  OpenSingleWindow(core::WinSingleCompound);
}

void PropertyEditor::OpenReferenceWindow() {
  if (ReferenceNumber <= 0 || PressX == 0) return;
  core::CurrentReferenceId = ReferenceNumber;
  OpenSingleWindow(core::WinSingleReference);
}

void PropertyEditor::prepareLupe() {
  // The size is set before the callers measure Lupe for painting. Showing it is left to them, once
  // the picture is ready.
  Lupe->setGeometry(0, 0, width(), height());
  Lupe->Cls();
  Lupe->raise();
}

void PropertyEditor::StructureLeftPress(QPoint at) {
  if (CompoundNumber == 0) return;
  PressX = std::max(1, at.x());
  PressY = at.y();
  core::ClearHandOverRecord();
  core::HandOver.Kind = core::HandOverItem;
  core::HandOver.Session = core::MainClient;
  // The record carries the compound and its drawing together, and the target picks: the compound
  // frame reads CompoundId, the binary field copies the drawing and, as it is from the main
  // database, links the compound too.
  core::HandOver.CompoundId = CompoundNumber;
  core::HandOver.Drawing = CompoundStructureNumber;
  core::HandOver.DrawingKind = CompoundStructureKind;
  ArmDrag(Structure, at);
}

void PropertyEditor::StructureRightPress(bool ctrl) {
  if (CompoundNumber == 0) return;
  PressX = PressY = 0;
  prepareLupe();
  // For a compound without a structure nothing is painted, yet the empty Lupe still opens.
  if (CompoundStructureNumber > 0) {
    // Neither COPYWMF nor CurrentDrawing names a drawing; both use the one set here.
    SETDRAWING(CompoundStructureKind, CompoundStructureNumber, 0, 0, 0, core::DrawingOptions,
               core::MainClient);
    if (ctrl) {
      COPYWMF(core::DrawingOptions, core::MainClient);
      core::SetStatusMessage(core::MsgCopied);
      return;
    }
    core::PanelPainter painter(*Lupe);
    painter.CurrentDrawing(2, 2, Lupe->innerWidth() - 4, Lupe->innerHeight() - 4,
                           core::DrawingOptions, core::MainClient);
  }
  Lupe->Refresh();
  Lupe->show();
}

void PropertyEditor::ReferenceRightPress() {
  PressX = PressY = 0;
  // A number beyond the record count is dropped, and the next line then returns before Lupe is
  // touched.
  if (ReferenceNumber > Main().ReferenceCount) ReferenceNumber = 0;
  if (ReferenceNumber < 1) return;
  prepareLupe();
  const ReferenceShown shown = ShowReferenceIn(*Lupe, ReferenceNumber, Main().ReferenceCount, core::MainClient);
  TextRef->setText(shown.label);
  Lupe->show();
}

}  // namespace editors
