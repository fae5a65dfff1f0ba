// The property editor's record: loading a property, saving it through the
// engine's register call with the questions its answer asks, deleting it
// and the default text.
#include "editors/property_editor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cmath>

#include "core/database_slots.h"
#include "core/messages.h"
#include "core/picture_box.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/text_helpers.h"
#include "editors/property_editor_internal.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace editors {

using namespace propedit;

namespace {

constexpr int32_t RegisterSavedResult = -1, RegisterAskResult = -2, RegisterFailedResult = 0;
constexpr int32_t Confirmed = 1, ChangedSinceLoadBit = 1 << 15;

}  // namespace

// Moves the binary value and text box content into a SaveInput, lets PlanSave check and rewrite
// them, then repeats the engine call until it answers with something other than a question.
// PropertyNumber changes only after a successful save, so each early return leaves the editor on
// the same record.
void PropertyEditor::CommandOK_Click() {
  // The value sent follows the group chosen now, not the kind the property was loaded with. A
  // group without a binary field sends 0.
  switch (GroupBinaryKind) {
    case 1: BinaryValue = DrawingSlot; break;
    case 2: BinaryValue = MetafileHandle; break;
    case 3: BinaryValue = GraphNumber; break;
    case 4: BinaryValue = LinkedCompound; break;
    case 5: BinaryValue = LinkedReference; break;
    default: BinaryValue = 0; break;
  }
  SaveInput in;
  in.text = Text();
  in.fields.clear();
  for (int i = 0; i < CList->count(); ++i) in.fields << CList->item(i)->text();
  // With no group selected the index is negative, and container and groupName keep their defaults,
  // false and empty.
  const int group = SelectedGroupIndex();
  if (group >= 0) {
    in.container = Definitions[static_cast<size_t>(group)].DataType == 1;
    in.groupName = DefinitionName(Definitions[static_cast<size_t>(group)]);
  }
  in.groupBinaryKind = GroupBinaryKind;
  in.binaryValue = BinaryValue;
  in.binaryFieldName = BinaryFieldName;
  const SavePlan plan = PlanSave(in);
  if (plan.outcome == SavePlan::Nothing) return;
  if (plan.outcome == SavePlan::Stop) {
    core::ShowMessage(plan.message);
    return;
  }
  // From here the editor shows the rewritten lines, even if the user then answers a question with
  // no. The engine gets storedText, a different form of the same lines.
  StoredBinaryKind = plan.storedKind;
  SetText(plan.editorText);
  const std::string stored = platform::toEngine(plan.storedText);
  int32_t flags = 0;
  // A new property has no loaded state to compare, so it goes with stamp 0.
  int64_t stamp = PropertyNumber > 0 ? PropertyStamp : 0;
  int32_t id = 0;
  int32_t result = 0;
  QString answer;
  while (true) {
    // Set again on each pass because the call can write to id; a retry must name the record being
    // edited, not what the last answer left there.
    id = PropertyNumber;
    std::string reply;
    {
      // The inner block ends the wait cursor before a question is shown.
      platform::WaitCursor wait;
      result = REGISTERPROPERTYMANUAL(id, CompoundNumber, ReferenceNumber, stored, reply, flags,
                                      StoredBinaryKind, BinaryValue, stamp, core::MainClient);
    }
    answer = core::RightTrimmed(platform::fromEngine(reply));
    if (result != RegisterAskResult) break;
    // The changed bit can only come from the call, as this loop adds nothing but Confirmed. It may
    // still be set on later passes, so stamp != 0 is tested too: after one agreed overwrite the
    // stamp is 0 and further questions take the other branch.
    if ((flags & ChangedSinceLoadBit) && stamp != 0) {
      // Someone else saved the property meanwhile: Enter keeps their edit.
      if (core::AskMessage(answer + QStringLiteral(". Overwrite?"), 52 + platform::MbDefaultButton2) != 6)
        return;
      stamp = 0;
    } else if (core::AskMessage(answer + core::CrLf + QStringLiteral("Save (yes) or Edit again (no)"),
                                // Saving over a stored property: Enter edits again.
                                52 + (id > 0 ? platform::MbDefaultButton2 : 0)) != 6) {
      return;
    }
    // Bits pile up over the passes: flags 0 answered with 32768 and a yes goes out again as 32769,
    // with stamp 0.
    flags |= Confirmed;
  }
  if (result == RegisterSavedResult) {
    // Must come before LoadProperty, which reads the record named by PropertyNumber; a new
    // property becomes an existing one here.
    PropertyNumber = id;
    core::DatabaseSlot& m = core::Slots[core::SlotMain];
    GETDATABASECOUNTS(m.CompoundCount, m.PropertyCount, m.ReferenceCount, core::MainClient);
    // Reading the record back also fetches its new stamp, so a second OK is compared with this
    // save and not with the earlier load.
    LoadProperty();
    core::RefreshDatabaseCounts(this);
    core::ShowMessage(QStringLiteral("ok"));
    CommandCancel->setText(QStringLiteral("&Close"));
    return;
  }
  if (result == RegisterFailedResult) {
    std::string reason;
    GETENGINEMESSAGE(reason, core::MainClient);
    core::ShowMessage(QStringLiteral("Unexpected Error") + core::CrLf + platform::fromEngine(reason));
    return;
  }
  // Any result besides saved, ask and failed ends here, with the engine's answer as the only
  // message.
  core::ShowMessage(answer);
}

// Leaves the text box and PropertyNumber alone; LoadProperty calls it only when the number is
// below 1.
void PropertyEditor::NewPropertyState() {
  CommandDelete->hide();
  setWindowTitle(QStringLiteral("Edit new property"));
  TextProp->clear();
  LabPropAnz->clear();
  PropertyStamp = 0;
}

// Shows the record named by PropertyNumber, which the caller sets first. Each way out ends in
// keepRecord, after the fields have their final content.
void PropertyEditor::LoadProperty() {
  if (PropertyNumber < 1) {
    NewPropertyState();
    keepRecord();
    return;
  }
  const QString count = QStringLiteral("of ") + QString::number(Main().PropertyCount);
  TextProp->setText(QString::number(PropertyNumber));
  LabPropAnz->setText(count);
  // Nothing of the property shown before stays with the one loaded.
  ReleaseBinary();
  int32_t compound = 0, reference = 0, next = 0, value = 0;
  int16_t kind = 0;
  std::string compoundLabel, referenceLabel, text;
  const int32_t rc = GETSINGLEPROPERTY(PropertyNumber, compound, reference, compoundLabel,
                                       referenceLabel, text, next, 6 + core::ShowUpdate, kind,
                                       value, core::MainClient);
  if (rc != EngineOk) {
    // Deleted or gone: there is nothing to edit under this number.
    PropertyNumber = 0;
    NewPropertyState();
    keepRecord();
    return;
  }
  // The record's owners are taken over only after a successful read; a failed one leaves both
  // numbers as they were.
  CompoundNumber = compound;
  ReferenceNumber = reference;
  StoredBinaryKind = kind;
  // The reverse of the switch in CommandOK_Click: the one value the engine returns goes to the
  // member its kind uses.
  switch (kind) {
    case 1: DrawingSlot = value; break;
    case 2: MetafileHandle = value; break;
    case 3: GraphNumber = static_cast<int16_t>(value); break;
    case 4: LinkedCompound = value; break;
    case 5: LinkedReference = value; break;
    default: break;
  }
  const LoadedText loaded = EditorLines(platform::fromEngine(text), Definitions);
  // A text whose first definition matches no entry gives -1, and the group box keeps its
  // selection.
  const int entry = GroupEntryFor(groups_, Definitions, loaded.firstDefinition);
  if (entry >= 0) {
    quietChoice_ = true;
    SelectGroup(entry);
    quietChoice_ = false;
  }
  // Set after the group, so the box ends up with the loaded lines whatever selecting a group did
  // to it.
  SetText(loaded.lines);
  setWindowTitle(QStringLiteral("Edit existing property ") + QString::number(PropertyNumber));
  CommandDelete->setVisible(Main().SlotLevel == core::LevelMaster);
  TextProp->setText(QString::number(PropertyNumber));
  LabPropAnz->setText(count);
  // Cleared first, so a stamp that cannot be read stays 0 instead of keeping the previous
  // record's.
  PropertyStamp = 0;
  GETRECORDSTAMP(2, PropertyNumber, PropertyStamp, core::MainClient);
  Layout();
  keepRecord();
}

void PropertyEditor::TextProp_Enter() {
  KeepPropertyFields = true;
  const double typed = TextProp->text().trimmed().toDouble();
  // The range test precedes the conversion because int32_t ends near 2.147e9. "12.6" becomes 13,
  // while "abc" and "1e12" become 0, which opens the new property state.
  const int32_t n = std::isfinite(typed) && std::abs(typed) < 2e9 ? static_cast<int32_t>(std::lround(typed)) : 0;
  if (n <= Main().PropertyCount) {
    PropertyNumber = n;
    LoadProperty();
  } else {
    // A number above the count loads nothing; the box goes back to the current number, or to blank
    // for a new property.
    TextProp->setText(PropertyNumber > 0 ? QString::number(PropertyNumber) : QString());
  }
  KeepPropertyFields = false;
}

void PropertyEditor::CommandDelete_Click() {
  if (PropertyNumber < 1) return;
  if (core::AskMessage(QStringLiteral("Delete record from database"), 52 + platform::MbDefaultButton2) != 6)
    return;
  if (DELETEPROPERTY(PropertyNumber, core::MainClient) != EngineOk) {
    std::string reason;
    GETENGINEMESSAGE(reason, core::MainClient);
    core::ShowMessage(platform::fromEngine(reason));
    return;
  }
  core::RefreshDatabaseCounts(this);
  // Number 0 sends LoadProperty to the new property state. The deleted property's text stays in
  // the box and could be saved as a new one.
  PropertyNumber = 0;
  LoadProperty();
}

void PropertyEditor::CommandDefault_Click() {
  const QString group = CCombo->currentIndex() >= 0 ? CCombo->currentText() : QString();
  if (!group.isEmpty()) {
    QStringList options{QStringLiteral("every new property"),
                        QStringLiteral("every property of ") + group};
    // Offered third and only when a default exists, so k is 3 just in that case.
    if (!PropertyDefault.DefaultText.isEmpty()) options << QStringLiteral("remove default setting");
    const int16_t k = Choose(QStringLiteral("Set default"), QStringLiteral("Use this text always for"), options);
    if (k == 0) return;
    // True for choice 1 alone; choosing one group or removing the default turns it off.
    PropertyDefault.EveryNewProperty = k == 1;
    if (k == 1 || k == 2) {
      PropertyDefault.DefaultGroup = group;
      PropertyDefault.DefaultText = Text();
    } else {
      PropertyDefault.DefaultGroup.clear();
      PropertyDefault.DefaultText.clear();
    }
    return;
  }
  // Without a group there is nothing to set a default for, so only removal is offered, and only if
  // a default text exists.
  if (PropertyDefault.DefaultText.isEmpty()) return;
  if (core::AskMessage(QStringLiteral("remove default setting"), 4 + platform::MbDefaultButton2) == 6) {
    PropertyDefault.EveryNewProperty = false;
    PropertyDefault.DefaultGroup.clear();
    PropertyDefault.DefaultText.clear();
  }
}

void PropertyEditor::CommandCancel_Click() {
  if (QueryUnload()) Unload();
}

void PropertyEditor::CommandClear_Click() {
  ++binaryEdits_;
  GraphNumber = 0;
  // The metafile and the drawing are released through their handles before these are zeroed; the
  // other values are plain numbers that need no release.
  if (MetafileHandle != 0) REMOVEMETAFILE(MetafileHandle);
  MetafileHandle = 0;
  if (DrawingSlot > 0) FREEDRAWING(DrawingSlot, core::MainClient);
  DrawingSlot = 0;
  LinkedCompound = LinkedReference = 0;
  CGraph->Cls();
  CGraph->Refresh();
}

}  // namespace editors
