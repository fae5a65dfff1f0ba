/*
 * Drives the window that edits one property: its compound, reference, group, text and an optional
 * drawing or metafile. On loading it takes over the current record numbers, reads the definitions
 * and then the property, applies a preset text or default group, and keeps a snapshot of the
 * result. Unloading compares the record with that snapshot and asks before changes are lost. Menu
 * commands arrive as a code through Funktionen, and core::CommandReply tells whether to perform
 * one or only report that it applies. Layout places the controls and redraws the pictures, so it
 * also serves to show a new drawing.
 */
#include "editors/property_editor.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "core/command_channel.h"
#include "core/database_slots.h"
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
#include "editors/crlf_text.h"
#include "editors/property_editor_internal.h"
#include "engine/engine.h"

namespace editors {

// Lives outside the window, so a default group is still known when the next editor opens.
DefaultPropertyText PropertyDefault;

namespace propedit {

const core::DatabaseSlot& Main() { return core::Slots[core::SlotMain]; }

}  // namespace propedit

namespace {

// Becomes null by itself when the window is destroyed, so no stale pointer is handed out.
QPointer<PropertyEditor> Instance;

constexpr int32_t HelpPropertyEditor = core::HelpPropertyEditor;

// Design measures in twips, placed in pixels.
int Px(int twips) { return twips / std::max<int>(1, core::TwipsPerPixelX); }
// The lower bound of 1 prevents a division by zero. The remainder is dropped: at 15 twips per
// pixel, 280 twips give 18 pixels.
int Py(int twips) { return twips / std::max<int>(1, core::TwipsPerPixelY); }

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

  // For the text field the viewport is watched, because a Qt scroll area receives its mouse and
  // drop events there and not on the outer widget.
  for (QWidget* w : std::initializer_list<QWidget*>{
           FrameComp, LabelCompID, TextComp, Structure, FrameRef, LabelRefID, TextRef, Reference,
           FrameProp, TextProp, LabelPropID, CGraph, Lupe, CData->viewport()}) {
    w->installEventFilter(this);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{FrameComp, LabelCompID, TextComp, Structure,
                                                    FrameRef, LabelRefID, TextRef, Reference,
                                                    FrameProp, TextProp, CGraph, CData->viewport()})
    w->setAcceptDrops(true);
  // Without tracking, move events would arrive only while a mouse button is down.
  CGraph->setMouseTracking(true);

  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
  connect(CommandDelete, &QPushButton::clicked, this, [this] { CommandDelete_Click(); });
  connect(CommandDefault, &QPushButton::clicked, this, [this] { CommandDefault_Click(); });
  connect(CommandClear, &QPushButton::clicked, this, [this] { CommandClear_Click(); });
  // The activated signal comes from a choice by the user, not from setting the entry in code, so
  // selecting a group while loading does not run the click handler.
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
  // The minimum set above still applies: at 15 twips per pixel this asks for 609 by 405 pixels,
  // and Qt raises the height to the minimum of 420.
  resize(Px(9135), Py(6075));
}

PropertyEditor::~PropertyEditor() = default;

QString PropertyEditor::Text() const { return CrLfText(CData); }

void PropertyEditor::SetText(const QString& text) { SetCrLfText(CData, text); }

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
        // The area also reports its other child windows, and null when none is active; only this
        // editor's own sub-window counts.
        if (now == sub) Form_Activate();
      });
  SetFonts();
  KeepPropertyFields = false;
  CompoundNumber = core::CurrentCompoundId;
  PropertyNumber = core::CurrentPropertyId;
  ReferenceNumber = core::CurrentReferenceId;
  LabPropAnz->clear();
  // Must come before the group searches below, which reach into Definitions through groups_.
  LoadPropertyDefinitions();
  GraphNumber = 0;
  DrawingSlot = 0;
  LinkedCompound = LinkedReference = 0;
  LoadProperty();
  // A preset text takes precedence over the default group. It is cleared once used, so the next
  // editor does not receive it again. If no group has the preset Id, the selection stays as
  // LoadProperty left it.
  if (!core::PresetPropertyText.isEmpty()) {
    for (size_t i = 0; i < groups_.size(); ++i)
      if (Definitions[static_cast<size_t>(groups_[i].index)].Id == PresetGroupId) {
        SelectGroup(static_cast<int>(i));
        break;
      }
    SetText(core::PresetPropertyText);
    core::PresetPropertyText.clear();
  } else if (PropertyDefault.EveryNewProperty && PropertyNumber == 0) {
    // Only a new property, number 0, gets the default group; a stored one keeps its own. The first
    // group with the same text wins.
    for (size_t i = 0; i < groups_.size(); ++i)
      if (groups_[i].text == PropertyDefault.DefaultGroup) {
        SelectGroup(static_cast<int>(i));
        break;
      }
  }
  Layout();
  // What the editor opens with is not the user's change.
  keepRecord();
}

// The separator keeps neighbouring numbers apart: compound 1 with reference 23 would otherwise
// read the same as 12 with 3. Drawings are not compared by content; binaryEdits_ stands in for
// them, so pasting an identical drawing still counts as a change.
QString PropertyEditor::recordState() const {
  const QChar gap(0x1f);
  return Text() + gap + QString::number(CompoundNumber) + gap + QString::number(ReferenceNumber) +
         gap + CCombo->currentText() + gap + QString::number(binaryEdits_);
}

void PropertyEditor::keepRecord() { keptState_ = recordState(); }

bool PropertyEditor::HoldsChanges() const { return recordState() != keptState_; }

// The question appears only if something changed; its reply then decides whether the window may
// go.
bool PropertyEditor::QueryUnload() { return !HoldsChanges() || core::AskDiscardChanges(this); }

void PropertyEditor::Form_Unload() { ReleaseBinary(); }

// Gives back the engine's drawing slot and metafile, then zeroes both, so a second call frees
// nothing twice. A slot counts as held above 0, a metafile handle when it is not 0.
void PropertyEditor::ReleaseBinary() {
  if (DrawingSlot > 0) FREEDRAWING(DrawingSlot, core::MainClient);
  if (MetafileHandle != 0) REMOVEMETAFILE(MetafileHandle);
  DrawingSlot = 0;
  MetafileHandle = 0;
  GraphNumber = 0;
  LinkedCompound = LinkedReference = 0;
  BinaryValue = 0;
}

// A second way into Form_Activate beside the MDI signal. Both may fire, since only the first to
// arrive moves the focus.
bool PropertyEditor::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) Form_Activate();
  return platform::Form::event(event);
}

// Works once per load: later activations leave the focus in the field the user was in.
void PropertyEditor::Form_Activate() {
  if (!FocusPending) return;
  FocusPending = false;
  CData->setFocus();
}

// Translates a combo entry into an index into Definitions: entry 2 with groups_[2].index 7 gives
// 7. Returns -1 with no entry selected or one beyond groups_.
int PropertyEditor::SelectedGroupIndex() const {
  const int entry = CCombo->currentIndex();
  if (entry < 0 || entry >= static_cast<int>(groups_.size())) return -1;
  return groups_[static_cast<size_t>(entry)].index;
}

// --- Layout and commands ----------------------------------------------------------

void PropertyEditor::resizeEvent(QResizeEvent* event) {
  platform::Form::resizeEvent(event);
  Layout();
}

void PropertyEditor::Layout() {
  // The flag stops a nested call while controls are being placed; a minimized window has no useful
  // size to divide.
  if (layingOut_ || isMinimized()) return;
  layingOut_ = true;
  const int p = 1;   // one pixel: the twips of the design are converted
  const int W = width(), H = height();
  // Halves are rounded down and the other side takes the rest. For a width of 609 the compound
  // frame gets 304, and the reference frame runs from 302 to 609, overlapping it by two pixels.
  const int compW = W / 2, compH = H / 2;
  FrameComp->setGeometry(0, 0, compW, compH);
  FrameRef->setGeometry(compW - 2 * p, 0, W - compW + 2 * p, compH);
  FrameProp->setGeometry(0, compH, W, H - compH);
  const int left = Px(120), top = Py(600);
  LabelCompID->setGeometry(left, Py(280), Px(1300), Py(300));
  TextComp->setGeometry(Px(1440), Py(240), Px(1800), Py(330));
  LabelRefID->setGeometry(left, Py(280), Px(1300), Py(300));
  TextRef->setGeometry(Px(1440), Py(240), Px(1800), Py(330));
  // The lower bound of 10 keeps the boxes from reaching zero or negative sizes in a small window.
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
  // Text and picture share what the list leaves. At 15 twips per pixel and W 609, listW is 121 and
  // left is 8, so dataW is 244 - 12 + 1 = 233. The text starts at 136, the picture at 368 and ends
  // at 601, leaving a margin of 8.
  const int dataW = std::max(10 * p, static_cast<int>((W - listW) / 2.0 - 1.5 * left + p));
  CData->setGeometry(dataLeft, listTop, dataW, listH);
  CGraph->setGeometry(dataLeft + dataW - p, listTop, dataW, listH);
  const int clearW = buttonW;
  CommandClear->setGeometry(CGraph->x() + CGraph->width() - clearW, top, clearW, buttonH);
  const int labelH = Py(255);
  LabelBinType->setGeometry(CommandDelete->x() + CommandDelete->width() + 4, listTop - labelH,
                            std::max(10, CGraph->width() - clearW), labelH);
  layingOut_ = false;
  // The pictures follow last because they are drawn into boxes that have just changed size.
  SetCompData();
  ShowReference();
  DrawBinary();
}

// CommandReply is input and output at once: ReplyPerform on entry means carry the command out,
// anything else only asks.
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
  // Code 0 is the resting state, which the test at the top ignores. Since exceptions are caught
  // above, the reset is reached after a failed command too.
  setFunktionen(0);
}

void PropertyEditor::Command(int16_t code) {
  // Returns true only if the command fits the current group and is to be performed. When merely
  // asked, it records ReplyApplies and returns false, so the case ends without acting; when the
  // condition fails, the reply stays untouched.
  auto applies = [&](bool condition) {
    if (!condition) return false;
    if (ask()) core::CommandReply = core::ReplyApplies;
    return !ask();
  };
  switch (code) {
    case core::CmdPasteMetafile:
    case core::CmdPaste:
      // Both paste codes share this path: the group's kind decides what is read, 1 a structure and
      // 2 a metafile.
      if (!applies(GroupBinaryKind == 1 || GroupBinaryKind == 2)) return;
      if (GroupBinaryKind == 1) {
        const int32_t s = READCLIPBOARDSTRUCTURE(DrawingSlot, core::MainClient);
        if (s > 0) {
          DrawingSlot = s;
          ++binaryEdits_;
          Layout();
        }
      } else {
        const int32_t h = GETMETAFILEFROMCLIPBOARD();
        if (h != 0) {
          // The old metafile is removed only once a new one has arrived, so a failed paste leaves
          // the present one in place.
          if (MetafileHandle != 0) REMOVEMETAFILE(MetafileHandle);
          MetafileHandle = h;
          ++binaryEdits_;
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
        ++binaryEdits_;
        Layout();
      }
      return;
    case core::CmdRefresh:
      // A query gets no reply here; the command acts only when it is to be performed.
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

PropertyEditor* PropertyEditorWindow() { return Instance; }

PropertyEditor* OpenPropertyEditorWindow() {
  // A false result means the open editor stays, and the caller gets that one back instead of a new
  // one.
  if (!core::UnloadForReopening(Instance)) {
    // The editor kept open takes no text meant for a new property.
    core::PresetPropertyText.clear();
    return Instance;
  }
  Instance = new PropertyEditor;
  // The editor joins its sub-window before it is shown, because Form_Load looks for that parent to
  // follow its activation. The difference between outer size and contents is added for the frame:
  // with 8 by 30 pixels of frame, a 609 by 420 editor needs 617 by 450.
  if (QMdiSubWindow* sub = core::AddChildWindow(Instance, core::ToolWindowFlags))
    sub->resize(Instance->size() + (sub->size() - sub->contentsRect().size()));
  Instance->Show();
  core::BringUp(Instance);
  Instance->CData->setFocus();
  return Instance;
}

}  // namespace editors
