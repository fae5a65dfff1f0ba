#include "editors/property_editor.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <cmath>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/hand_over.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/picture_box.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/structure_editor_open.h"
#include "core/structure_files.h"
#include "editors/record_views.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace editors {

DefaultPropertyText PropertyDefault;

namespace {

QPointer<PropertyEditor> Instance;

constexpr int32_t RegisterSavedResult = -1, RegisterAskResult = -2, RegisterFailedResult = 0;
constexpr int32_t Confirmed = 1, ChangedSinceLoadBit = 1 << 15;
constexpr int32_t HelpPropertyEditor = core::HelpPropertyEditor;

struct Hourglass {
  Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~Hourglass() { QApplication::restoreOverrideCursor(); }
};

// Design measures in twips, placed in pixels.
int Px(int twips) { return twips / std::max<int>(1, core::TwipsPerPixelX); }
int Py(int twips) { return twips / std::max<int>(1, core::TwipsPerPixelY); }

const core::DatabaseSlot& Main() { return core::Slots[core::SlotMain]; }

QString RightTrimmed(QString s) {
  while (s.endsWith(QLatin1Char(' '))) s.chop(1);
  return s;
}

void OpenSingleWindow(int16_t kind) {
  core::NewWindowKind = kind;
  core::NewWindowSlot = core::ReserveWindowSlot(kind);
  core::NewWindowFile.clear();
  core::NewWindowTitle.clear();
  core::NewWindowSession = core::MainClient;
  if (core::NewWindowSlot > 0) core::OpenWindowInSlot();
}

// The drag a press prepared, started once the mouse has moved far enough.
struct PendingDrag {
  QPointer<QWidget> source;
  QPoint at;
  bool armed = false;
};
PendingDrag Pending;

void ArmDrag(QWidget* source, QPoint at) {
  Pending.source = source;
  Pending.at = at;
  Pending.armed = true;
}

}  // namespace

PropertyEditor::PropertyEditor(QWidget* parent) : platform::Form(parent) {
  setObjectName(QStringLiteral("Edit_P"));
  setWindowTitle(QStringLiteral("Edit Property"));
  FrameComp = new QGroupBox(QStringLiteral("Compound"), this);
  LabelCompID = new QLabel(QStringLiteral("Co&mp ID:"), FrameComp);
  TextComp = new QLineEdit(FrameComp);
  LabelCompID->setBuddy(TextComp);
  Structure = new core::PictureBox(FrameComp, true);
  Structure->setToolTip(QStringLiteral("Dbl-Click: Open Compound-window"));
  FrameRef = new QGroupBox(QStringLiteral("Reference"), this);
  LabelRefID = new QLabel(QStringLiteral("&Ref ID:"), FrameRef);
  TextRef = new QLineEdit(FrameRef);
  LabelRefID->setBuddy(TextRef);
  Reference = new core::PictureBox(FrameRef, true);
  Reference->setToolTip(QStringLiteral("Dbl-Click: Open Reference-window"));
  FrameProp = new QGroupBox(QStringLiteral("Property"), this);
  LabelPropID = new QLabel(QStringLiteral("&Prop No:"), FrameProp);
  TextProp = new QLineEdit(FrameProp);
  LabelPropID->setBuddy(TextProp);
  LabPropAnz = new QLabel(FrameProp);
  CommandOK = new QPushButton(QStringLiteral("&OK"), FrameProp);
  CommandOK->setToolTip(QStringLiteral("Save property to data base"));
  CommandCancel = new QPushButton(QStringLiteral("&Cancel"), FrameProp);
  CommandDelete = new QPushButton(QStringLiteral("&Delete"), FrameProp);
  CommandDelete->setToolTip(QStringLiteral("Delete property from data base"));
  CommandDelete->hide();
  CommandDefault = new QPushButton(QStringLiteral("Set Default"), FrameProp);
  CommandClear = new QPushButton(QStringLiteral("C&lear"), FrameProp);
  CommandClear->setToolTip(QStringLiteral("Clear the window"));
  CommandClear->hide();
  CCombo = new QComboBox(FrameProp);
  CCombo->setToolTip(QStringLiteral("Show property list"));
  CList = new QListWidget(FrameProp);
  CList->setToolTip(QStringLiteral("Choose a property"));
  CData = new QPlainTextEdit(FrameProp);
  CData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  CGraph = new core::PictureBox(FrameProp, true);
  LabelBinType = new QLabel(FrameProp);
  LabelBinType->hide();
  Lupe = new core::PictureBox(this, true);
  for (core::PictureBox* box : {Structure, Reference, CGraph}) box->show();

  for (QWidget* w : std::initializer_list<QWidget*>{
           FrameComp, LabelCompID, TextComp, Structure, FrameRef, LabelRefID, TextRef, Reference,
           FrameProp, TextProp, LabelPropID, CGraph, Lupe, CData->viewport()}) {
    w->installEventFilter(this);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{FrameComp, LabelCompID, TextComp, Structure,
                                                    FrameRef, LabelRefID, TextRef, Reference,
                                                    FrameProp, TextProp, CGraph, CData->viewport()})
    w->setAcceptDrops(true);
  CGraph->setMouseTracking(true);

  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
  connect(CommandDelete, &QPushButton::clicked, this, [this] { CommandDelete_Click(); });
  connect(CommandDefault, &QPushButton::clicked, this, [this] { CommandDefault_Click(); });
  connect(CommandClear, &QPushButton::clicked, this, [this] { CommandClear_Click(); });
  connect(CCombo, &QComboBox::activated, this, [this](int index) { CCombo_Click(index); });
  connect(CList, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { CList_Click(CList->row(item)); });
  connect(TextProp, &QLineEdit::returnPressed, this, [this] { TextProp_Enter(); });
  connect(TextComp, &QLineEdit::returnPressed, this, [this] { TextComp_Enter(); });
  connect(TextRef, &QLineEdit::returnPressed, this, [this] { TextRef_Enter(); });

  QuickPick = [this](const QStringList& items) { return core::PopupChoice(this, items); };
  Choose = [](const QString& title, const QString& info, const QStringList& options) {
    return core::ChooseOption(title, info, options);
  };
  // The layout never makes the field list narrower than its design width,
  // nor the window lower than twice the enlarged view's design height.
  setMinimumSize(Px(1815) * 5 / 2, Py(2 * 3150));
  resize(Px(9135), Py(6075));
}

PropertyEditor::~PropertyEditor() = default;

QString PropertyEditor::Text() const {
  QString t = CData->toPlainText();
  t.replace(QLatin1Char('\n'), core::CrLf);
  return t;
}

void PropertyEditor::SetText(const QString& text) {
  QString t = text;
  t.replace(core::CrLf, QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  CData->setPlainText(t);
}

int PropertyEditor::Caret() const {
  const int inBox = CData->textCursor().position();
  const QString before = CData->toPlainText().left(inBox);
  return inBox + static_cast<int>(before.count(QLatin1Char('\n')));
}

void PropertyEditor::SetFonts() {
  const QFont f = core::ScreenFont();
  setFont(f);
  for (QWidget* w : std::initializer_list<QWidget*>{Lupe, Structure, Reference, CData}) w->setFont(f);
}

void PropertyEditor::Form_Load() {
  FocusPending = true;
  // A child window of the MDI area gets no window activation of its own
  // while the main window stays active: its sub-window's activation counts.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
    if (QMdiArea* area = sub->mdiArea())
      connect(area, &QMdiArea::subWindowActivated, this, [this, sub](QMdiSubWindow* now) {
        if (now == sub) Form_Activate();
      });
  SetFonts();
  KeepPropertyFields = false;
  CompoundNumber = core::CurrentCompoundId;
  PropertyNumber = core::CurrentPropertyId;
  ReferenceNumber = core::CurrentReferenceId;
  LabPropAnz->clear();
  LoadPropertyDefinitions();
  GraphNumber = 0;
  DrawingSlot = 0;
  LinkedCompound = LinkedReference = 0;
  LoadProperty();
  if (!core::PresetPropertyText.isEmpty()) {
    for (size_t i = 0; i < groups_.size(); ++i)
      if (Definitions[static_cast<size_t>(groups_[i].index)].Id == PresetGroupId) {
        SelectGroup(static_cast<int>(i));
        break;
      }
    SetText(core::PresetPropertyText);
    core::PresetPropertyText.clear();
  } else if (PropertyDefault.EveryNewProperty && PropertyNumber == 0) {
    for (size_t i = 0; i < groups_.size(); ++i)
      if (groups_[i].text == PropertyDefault.DefaultGroup) {
        SelectGroup(static_cast<int>(i));
        break;
      }
  }
  Layout();
}

void PropertyEditor::Form_Unload() { ReleaseBinary(); }

void PropertyEditor::ReleaseBinary() {
  if (DrawingSlot > 0) FREEDRAWING(DrawingSlot, core::MainClient);
  if (MetafileHandle != 0) REMOVEMETAFILE(MetafileHandle);
  DrawingSlot = 0;
  MetafileHandle = 0;
  GraphNumber = 0;
  LinkedCompound = LinkedReference = 0;
  BinaryValue = 0;
}

bool PropertyEditor::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) Form_Activate();
  return platform::Form::event(event);
}

void PropertyEditor::Form_Activate() {
  if (!FocusPending) return;
  FocusPending = false;
  CData->setFocus();
}

int PropertyEditor::SelectedGroupIndex() const {
  const int entry = CCombo->currentIndex();
  if (entry < 0 || entry >= static_cast<int>(groups_.size())) return -1;
  return groups_[static_cast<size_t>(entry)].index;
}

void PropertyEditor::LoadPropertyDefinitions(bool keepTyped) {
  const int32_t n = GETPROPERTYDEFINITIONCOUNTS(core::MainClient);
  Definitions.assign(static_cast<size_t>(std::max(0, n)), PropertyDefinition{});
  if (n > 0) GETPROPERTYDEFINITIONS(Definitions, core::MainClient);
  const int remembered = SelectedGroupIndex();
  // A save elsewhere keeps what the user typed, the caption and the number.
  const QString typed = Text(), caption = windowTitle(), number = TextProp->text(),
                count = LabPropAnz->text();
  const bool deleteShown = !CommandDelete->isHidden();
  groups_ = GroupEntries(Definitions);
  {
    const QSignalBlocker block(CCombo);
    CCombo->clear();
    for (const GroupEntry& g : groups_) CCombo->addItem(g.text, g.index);
    CCombo->setCurrentIndex(-1);
  }
  bool reselected = false;
  if (remembered >= 0)
    for (size_t i = 0; i < groups_.size(); ++i)
      if (groups_[i].index == remembered) {
        KeepPropertyFields = KeepPropertyFields || keepTyped;
        quietChoice_ = keepTyped;
        SelectGroup(static_cast<int>(i));
        quietChoice_ = false;
        reselected = true;
        break;
      }
  if (!reselected && remembered >= 0) {
    // The group is gone: nothing of it stays offered.
    CList->clear();
    GroupBinaryKind = 0;
    BinaryFieldName.clear();
    LabelBinType->hide();
    CommandClear->hide();
  }
  if (keepTyped) {
    SetText(typed);
    setWindowTitle(caption);
    TextProp->setText(number);
    LabPropAnz->setText(count);
    CommandDelete->setVisible(deleteShown);
  }
}

void PropertyEditor::SelectGroup(int entry) {
  {
    const QSignalBlocker block(CCombo);
    CCombo->setCurrentIndex(entry);
  }
  GroupChoice();
}

void PropertyEditor::CCombo_Click(int entry) {
  // A group chosen by hand starts a new property; the one shown stays as
  // it is stored.
  PropertyNumber = 0;
  PropertyStamp = 0;
  KeepPropertyFields = false;
  SelectGroup(entry);
}

void PropertyEditor::GroupChoice() {
  const int group = SelectedGroupIndex();
  if (group < 0) return;
  CList->clear();
  CData->clear();
  if (!KeepPropertyFields) {
    TextProp->clear();
    LabPropAnz->clear();
    CommandDelete->hide();
    setWindowTitle(QStringLiteral("Edit new property"));
  }
  KeepPropertyFields = false;
  LabelBinType->hide();
  CommandClear->hide();
  CGraph->Cls();
  CGraph->Refresh();
  GroupBinaryKind = 0;
  BinaryFieldName.clear();
  const GroupFields f = FieldsOfGroup(Definitions, group);
  CList->addItems(f.fields);
  if (f.binaryKind) {
    GroupBinaryKind = f.binaryKind;
    BinaryFieldName = f.binaryName;
    LabelBinType->setText(f.binaryCaption);
    LabelBinType->show();
    CommandClear->show();
  }
  if (CList->count() > 2) {
    CList->setCurrentRow(0);
    // A load or a refresh replaces the text at once: no line, no menu.
    if (!quietChoice_) CList_Click(0);
  }
  if (CCombo->currentText() == PropertyDefault.DefaultGroup) SetText(PropertyDefault.DefaultText);
  Layout();
}

void PropertyEditor::CList_Click(int row) {
  if (row < 0 || row >= CList->count()) return;
  const QString name = FieldLineName(CList->item(row)->text());
  const QString text = Text();
  if (name.trimmed().isEmpty() || text.size() >= MaxPropertyText) return;
  QString quick;
  const QStringList items = QuickPickItems(name);
  if (!items.isEmpty() && QuickPick) quick = QuickPick(items);
  const std::optional<TextEdit> e = InsertField(text, name, quick);
  if (!e) return;
  if (e->text != text) SetText(e->text);
  const QString before = e->text.left(e->caret);
  QTextCursor c = CData->textCursor();
  c.setPosition(std::min(e->caret - static_cast<int>(before.count(core::CrLf)),
                         static_cast<int>(CData->toPlainText().size())));
  CData->setTextCursor(c);
  if (!FocusPending) CData->setFocus();
}

void PropertyEditor::CommandOK_Click() {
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
  StoredBinaryKind = plan.storedKind;
  SetText(plan.editorText);
  const std::string stored = platform::toEngine(plan.storedText);
  int32_t flags = 0;
  int64_t stamp = PropertyNumber > 0 ? PropertyStamp : 0;
  int32_t id = 0;
  int32_t result = 0;
  QString answer;
  while (true) {
    id = PropertyNumber;
    std::string reply;
    {
      Hourglass wait;
      result = REGISTERPROPERTYMANUAL(id, CompoundNumber, ReferenceNumber, stored, reply, flags,
                                      StoredBinaryKind, BinaryValue, stamp, core::MainClient);
    }
    answer = RightTrimmed(platform::fromEngine(reply));
    if (result != RegisterAskResult) break;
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
    flags |= Confirmed;
  }
  if (result == RegisterSavedResult) {
    PropertyNumber = id;
    core::DatabaseSlot& m = core::Slots[core::SlotMain];
    GETDATABASECOUNTS(m.CompoundCount, m.PropertyCount, m.ReferenceCount, core::MainClient);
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
  core::ShowMessage(answer);
}

void PropertyEditor::NewPropertyState() {
  CommandDelete->hide();
  setWindowTitle(QStringLiteral("Edit new property"));
  TextProp->clear();
  LabPropAnz->clear();
  PropertyStamp = 0;
}

void PropertyEditor::LoadProperty() {
  if (PropertyNumber < 1) {
    NewPropertyState();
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
    return;
  }
  CompoundNumber = compound;
  ReferenceNumber = reference;
  StoredBinaryKind = kind;
  switch (kind) {
    case 1: DrawingSlot = value; break;
    case 2: MetafileHandle = value; break;
    case 3: GraphNumber = static_cast<int16_t>(value); break;
    case 4: LinkedCompound = value; break;
    case 5: LinkedReference = value; break;
    default: break;
  }
  const LoadedText loaded = EditorLines(platform::fromEngine(text), Definitions);
  const int entry = GroupEntryFor(groups_, Definitions, loaded.firstDefinition);
  if (entry >= 0) {
    quietChoice_ = true;
    SelectGroup(entry);
    quietChoice_ = false;
  }
  SetText(loaded.lines);
  setWindowTitle(QStringLiteral("Edit existing property ") + QString::number(PropertyNumber));
  CommandDelete->setVisible(Main().SlotLevel == core::LevelMaster);
  TextProp->setText(QString::number(PropertyNumber));
  LabPropAnz->setText(count);
  PropertyStamp = 0;
  GETRECORDSTAMP(2, PropertyNumber, PropertyStamp, core::MainClient);
  Layout();
}

void PropertyEditor::TextProp_Enter() {
  KeepPropertyFields = true;
  const double typed = TextProp->text().trimmed().toDouble();
  const int32_t n = std::isfinite(typed) && std::abs(typed) < 2e9 ? static_cast<int32_t>(std::lround(typed)) : 0;
  if (n <= Main().PropertyCount) {
    PropertyNumber = n;
    LoadProperty();
  } else {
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
  PropertyNumber = 0;
  LoadProperty();
}

void PropertyEditor::CommandDefault_Click() {
  const QString group = CCombo->currentIndex() >= 0 ? CCombo->currentText() : QString();
  if (!group.isEmpty()) {
    QStringList options{QStringLiteral("every new property"),
                        QStringLiteral("every property of ") + group};
    if (!PropertyDefault.DefaultText.isEmpty()) options << QStringLiteral("remove default setting");
    const int16_t k = Choose(QStringLiteral("Set default"), QStringLiteral("Use this text always for"), options);
    if (k == 0) return;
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
  if (PropertyDefault.DefaultText.isEmpty()) return;
  if (core::AskMessage(QStringLiteral("remove default setting"), 4 + platform::MbDefaultButton2) == 6) {
    PropertyDefault.EveryNewProperty = false;
    PropertyDefault.DefaultGroup.clear();
    PropertyDefault.DefaultText.clear();
  }
}

void PropertyEditor::CommandCancel_Click() { Unload(); }

void PropertyEditor::CommandClear_Click() {
  GraphNumber = 0;
  if (MetafileHandle != 0) REMOVEMETAFILE(MetafileHandle);
  MetafileHandle = 0;
  if (DrawingSlot > 0) FREEDRAWING(DrawingSlot, core::MainClient);
  DrawingSlot = 0;
  LinkedCompound = LinkedReference = 0;
  CGraph->Cls();
  CGraph->Refresh();
}

// --- Compound and reference frames ------------------------------------------

void PropertyEditor::TextComp_Enter() {
  std::string label = platform::toEngine(TextComp->text().trimmed());
  CompoundNumber = LABELCOMPTOCURR(label, core::MainClient);
  if (CompoundNumber <= 0) {
    CompoundNumber = 0;
    TextComp->clear();
  }
  SetCompData();
}

void PropertyEditor::SetCompData() {
  const CompoundShown shown = ShowCompound(*Structure, CompoundNumber, Main().CompoundCount, core::MainClient);
  CompoundNumber = shown.number;
  CompoundStructureKind = shown.structureKind;
  CompoundStructureNumber = shown.structureNumber;
  TextComp->setText(shown.label);
}

void PropertyEditor::TextRef_Enter() {
  std::string label = platform::toEngine(TextRef->text().trimmed());
  ReferenceNumber = LABELREFSTOCURR(label, core::MainClient);
  if (ReferenceNumber < 0) ReferenceNumber = 0;
  ShowReference();
}

void PropertyEditor::ShowReference() {
  const ReferenceShown shown = ShowReferenceIn(*Reference, ReferenceNumber, Main().ReferenceCount, core::MainClient);
  ReferenceNumber = shown.number;
  TextRef->setText(shown.label);
}

void PropertyEditor::DropOnCompound() {
  const core::HandOverRecord& h = core::HandOver;
  if (h.CompoundId <= 0 || h.Session != core::MainClient) return;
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
  TextProp->setText(QString::number(h.PropertyId));
  TextProp_Enter();
}

void PropertyEditor::OpenCompoundWindow() {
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
  core::HandOver.CompoundId = CompoundNumber;
  core::HandOver.Drawing = CompoundStructureNumber;
  core::HandOver.DrawingKind = CompoundStructureKind;
  ArmDrag(Structure, at);
}

void PropertyEditor::StructureRightPress(bool ctrl) {
  if (CompoundNumber == 0) return;
  PressX = PressY = 0;
  prepareLupe();
  if (CompoundStructureNumber > 0) {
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
  if (ReferenceNumber > Main().ReferenceCount) ReferenceNumber = 0;
  if (ReferenceNumber < 1) return;
  prepareLupe();
  const ReferenceShown shown = ShowReferenceIn(*Lupe, ReferenceNumber, Main().ReferenceCount, core::MainClient);
  TextRef->setText(shown.label);
  Lupe->show();
}

// --- Binary field -------------------------------------------------------------

void PropertyEditor::DrawBinary() {
  CGraph->Cls();
  CGraph->show();
  const int32_t w = CGraph->innerWidth(), h = CGraph->innerHeight();
  switch (GroupBinaryKind) {
    case 1:
      if (DrawingSlot > 0) {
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
      if (LinkedCompound > 0 && LinkedCompound <= Main().CompoundCount) {
        int32_t registry = 0, number = 0, first = 0, cas = 0, mass = 0;
        int16_t kind = 0;
        std::string label, names, formula;
        GETSINGLECOMPOUND(LinkedCompound, registry, label, kind, number, first, names, formula, cas,
                          mass, core::MainClient);
        core::PanelPainter painter(*CGraph);
        if (number > 0)
          painter.Structure(2, number, 0, 0, 0, 2, 2, w - 2, h - 2, core::DrawingOptions, core::MainClient);
        else
          painter.Text(RightTrimmed(platform::fromEngine(label)), 2, 2, w, h);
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
  const core::HandOverRecord h = core::HandOver;
  if (CCombo->currentIndex() < 0) {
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
      const int32_t s = SAVEDRAWING(DrawingSlot, core::MainClient);
      if (s > 0) DrawingSlot = s;
      BinaryValue = DrawingSlot;
    }
    if (main) LinkedCompound = h.CompoundId;
  } else if (h.CompoundId > 0 && main) {
    LinkedCompound = h.CompoundId;
  }
  if (h.ReferenceId > 0 && main) LinkedReference = h.ReferenceId;
  if (h.GraphNumber > 0) GraphNumber = h.GraphNumber;
  Layout();
  activateWindow();
}

void PropertyEditor::BinaryLeftPress(QPoint at) {
  PressX = std::max(1, at.x());
  PressY = at.y();
  core::ClearHandOverRecord();
  auto item = [] {
    core::HandOver.Kind = core::HandOverItem;
    core::HandOver.Session = core::MainClient;
  };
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
    if (ctrl) {
      COPYWMF(core::DrawingOptions, core::MainClient);
      core::SetStatusMessage(core::MsgCopied);
      return;
    }
    {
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
  if (CommandClear->isHidden()) return;
  if (GroupBinaryKind == 3) return;   // graph data have no viewer here
  if (StoredBinaryKind == 4 && LinkedCompound != 0) {
    core::CurrentCompoundId = LinkedCompound;
    OpenSingleWindow(core::WinSingleCompound);
  } else if (GroupBinaryKind == 5 && LinkedReference > 0) {
    core::CurrentReferenceId = LinkedReference;
    OpenSingleWindow(core::WinSingleReference);
  } else if (StoredBinaryKind == 1 && DrawingSlot != 0) {
    core::ClearHandOverRecord();
    core::HandOver.DrawingKind = 1;
    core::HandOver.Drawing = DrawingSlot;
    core::HandOver.Session = core::MainClient;
    core::OpenStructureEditor();
  }
}

// --- Layout and commands ----------------------------------------------------------

void PropertyEditor::resizeEvent(QResizeEvent* event) {
  platform::Form::resizeEvent(event);
  Layout();
}

void PropertyEditor::Layout() {
  if (layingOut_ || isMinimized()) return;
  layingOut_ = true;
  const int p = 1;   // one pixel: the twips of the design are converted
  const int W = width(), H = height();
  const int compW = W / 2, compH = H / 2;
  FrameComp->setGeometry(0, 0, compW, compH);
  FrameRef->setGeometry(compW - 2 * p, 0, W - compW + 2 * p, compH);
  FrameProp->setGeometry(0, compH, W, H - compH);
  const int left = Px(120), top = Py(600);
  LabelCompID->setGeometry(left, Py(280), Px(1300), Py(300));
  TextComp->setGeometry(Px(1440), Py(240), Px(1800), Py(330));
  LabelRefID->setGeometry(left, Py(280), Px(1300), Py(300));
  TextRef->setGeometry(Px(1440), Py(240), Px(1800), Py(330));
  Structure->setGeometry(left, top, std::max(10, compW - 2 * left), std::max(10, compH - top - left));
  Reference->setGeometry(left, top, std::max(10, FrameRef->width() - 2 * left),
                         std::max(10, compH - top - left));
  const int buttonW = Px(1215), buttonH = Py(375);
  LabelPropID->setGeometry(left, Py(280), Px(1300), Py(300));
  TextProp->setGeometry(Px(1440), Py(240), Px(1095), Py(330));
  LabPropAnz->setGeometry(Px(2640), Py(280), Px(1900), Py(300));
  CommandDefault->setGeometry(Px(4680), Py(150), buttonW, buttonH);
  CCombo->setGeometry(left, top, Px(1815), buttonH);
  CommandOK->setGeometry(Px(2040), top, buttonW, buttonH);
  CommandCancel->setGeometry(Px(3360), top, buttonW, buttonH);
  CommandDelete->setGeometry(Px(4680), top, buttonW, buttonH);
  const int propH = FrameProp->height();
  const int listTop = Py(1000), listW = Px(1815);
  const int listH = std::max(10, propH - listTop - left);
  CList->setGeometry(left, listTop, listW, listH);
  const int dataLeft = Px(2040);
  const int dataW = std::max(10 * p, static_cast<int>((W - listW) / 2.0 - 1.5 * left + p));
  CData->setGeometry(dataLeft, listTop, dataW, listH);
  CGraph->setGeometry(dataLeft + dataW - p, listTop, dataW, listH);
  const int clearW = buttonW;
  CommandClear->setGeometry(CGraph->x() + CGraph->width() - clearW, top, clearW, buttonH);
  const int labelH = Py(255);
  LabelBinType->setGeometry(CommandDelete->x() + CommandDelete->width() + 4, listTop - labelH,
                            std::max(10, CGraph->width() - clearW), labelH);
  layingOut_ = false;
  SetCompData();
  ShowReference();
  DrawBinary();
}

bool PropertyEditor::ask() const { return core::CommandReply != core::ReplyPerform; }

void PropertyEditor::Funktionen_Change() {
  const int16_t code = Funktionen();
  if (code == 0) return;
  try {
    core::SetStatusMessage(core::MsgNone);
    Command(code);
  } catch (...) {
    core::ShowMessage(QStringLiteral("unexpected Error"));
  }
  setFunktionen(0);
}

void PropertyEditor::Command(int16_t code) {
  auto applies = [&](bool condition) {
    if (!condition) return false;
    if (ask()) core::CommandReply = core::ReplyApplies;
    return !ask();
  };
  switch (code) {
    case core::CmdPasteMetafile:
    case core::CmdPaste:
      if (!applies(GroupBinaryKind == 1 || GroupBinaryKind == 2)) return;
      if (GroupBinaryKind == 1) {
        const int32_t s = READCLIPBOARDSTRUCTURE(DrawingSlot, core::MainClient);
        if (s > 0) {
          DrawingSlot = s;
          Layout();
        }
      } else {
        const int32_t h = GETMETAFILEFROMCLIPBOARD();
        if (h != 0) {
          if (MetafileHandle != 0) REMOVEMETAFILE(MetafileHandle);
          MetafileHandle = h;
          Layout();
        }
      }
      return;
    case core::CmdImportMetafile:
      applies(GroupBinaryKind == 2);
      return;
    case core::CmdImportStructure:
      if (!applies(GroupBinaryKind == 1)) return;
      if (core::ImportStructureFile() != 0) {
        const int32_t s = SAVEDRAWING(DrawingSlot, core::MainClient);
        if (s > 0) DrawingSlot = s;
        Layout();
      }
      return;
    case core::CmdRefresh:
      if (ask()) return;
      SetFonts();
      LoadPropertyDefinitions(true);
      Layout();
      return;
    case core::CmdDatabaseClosing:
      core::CommandReply = core::ReplyApplies;
      return;
    default: return;
  }
}

void PropertyEditor::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    CommandCancel_Click();
    return;
  }
  if (event->key() == Qt::Key_F1) {
    core::ShowHelpTopic(HelpPropertyEditor);
    return;
  }
  platform::Form::keyPressEvent(event);
}

bool PropertyEditor::eventFilter(QObject* watched, QEvent* event) {
  const bool compound = watched == FrameComp || watched == LabelCompID || watched == TextComp ||
                        watched == Structure;
  const bool reference = watched == FrameRef || watched == LabelRefID || watched == TextRef ||
                         watched == Reference;
  const bool binary = watched == CGraph;
  const bool propertyArea = watched == CData->viewport() || watched == FrameProp;
  const bool number = watched == TextProp;
  const core::HandOverRecord& h = core::HandOver;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* e = static_cast<QDropEvent*>(event);
      if (!compound && !reference && !binary && !propertyArea && !number) break;
      bool item = false, takes = false;
      if (compound || reference) {
        item = h.CompoundId > 0 || h.ReferenceId > 0;
        takes = compound ? h.CompoundId > 0 : h.ReferenceId > 0;
      } else if (number) {
        item = h.PropertyId > 0 || h.CompoundId > 0 || h.ReferenceId > 0;
        takes = h.PropertyId > 0;
      } else {
        item = h.CompoundId > 0 || h.ReferenceId > 0 || h.GraphNumber > 0;
        takes = binary && (item || h.Drawing > 0) && e->source() != CGraph;
      }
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
      if (Pending.armed && Pending.source == watched && (m->buttons() & Qt::LeftButton) &&
          (m->position().toPoint() - Pending.at).manhattanLength() >= QApplication::startDragDistance()) {
        Pending.armed = false;
        auto* drag = new QDrag(static_cast<QWidget*>(watched));
        drag->setMimeData(core::NewHandOverMimeData());
        drag->exec(Qt::CopyAction);
        return true;
      }
      if (binary && StoredBinaryKind != 0) {
        const QPoint origin = CGraph->mapToGlobal(QPoint(0, 0));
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
      if (auto* line = qobject_cast<QLineEdit*>(watched))
        QTimer::singleShot(0, line, [line] { line->selectAll(); });
      break;
    default: break;
  }
  return platform::Form::eventFilter(watched, event);
}

PropertyEditor* PropertyEditorWindow() { return Instance; }

PropertyEditor* OpenPropertyEditorWindow() {
  if (platform::Form::IsOpen(Instance)) Instance->Unload();
  Instance = new PropertyEditor;
  if (QMdiSubWindow* sub = core::AddChildWindow(Instance, core::ToolWindowFlags))
    sub->resize(Instance->size() + (sub->size() - sub->contentsRect().size()));
  Instance->Show();
  core::BringUp(Instance);
  Instance->CData->setFocus();
  return Instance;
}

}  // namespace editors
