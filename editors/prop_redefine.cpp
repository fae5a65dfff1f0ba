/*
 * Runs a modal dialog that gathers one action with its parameter and hands the result back as a
 * plain record. Selecting an action brings up one of three frames that share the same place. A
 * compound or reference label is resolved to a number on Enter, or at the latest on OK, and the
 * record found is shown below it. OK and Cancel only hide the form, so ShowPropRedefine can still
 * read the controls before it unloads the dialog.
 */
#include "editors/prop_redefine.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "core/database_slots.h"
#include "core/help.h"
#include "core/messages.h"
#include "core/picture_box.h"
#include "core/shared_state.h"
#include "editors/record_views.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace editors {
namespace {

// The row of an entry serves directly as its action code, in ListAction_Click and in Answer, so
// this order must match the values of the core::Redefine constants.
const char* const Actions[] = {"delete", "move to compound", "move to reference", "replace text"};

}  // namespace

PropRedefine::PropRedefine(QWidget* parent) : platform::Form(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("PropRedefine"));
  setWindowTitle(QStringLiteral("Modify Properties"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette grey = palette();
  grey.setColor(QPalette::Window, QColor(192, 192, 192));
  setPalette(grey);
  setFixedSize(500, 330);

  LabelList = new QLabel(this);
  LabelList->setGeometry(8, 8, 484, 20);
  Label1 = new QLabel(QStringLiteral("&Action:"), this);
  Label1->setGeometry(8, 36, 130, 18);
  ListAction = new QListWidget(this);
  ListAction->setGeometry(8, 56, 140, 84);
  Label1->setBuddy(ListAction);
  Label2 = new QLabel(QStringLiteral("&Parameter:"), this);
  Label2->setGeometry(160, 36, 330, 18);

  const QRect frame(160, 36, 332, 244);
  FrameComp = new QGroupBox(QStringLiteral("&Compound"), this);
  LabelCompID = new QLabel(QStringLiteral("Co&mp ID:"), FrameComp);
  LabelCompID->setGeometry(8, 26, 70, 20);
  TextComp = new QLineEdit(FrameComp);
  TextComp->setGeometry(80, 24, 140, 22);
  LabelCompID->setBuddy(TextComp);
  Structure = new core::PictureBox(FrameComp, true);
  Structure->setGeometry(8, 54, 316, 182);
  Structure->setToolTip(QStringLiteral("Dbl-Click: Open Compound-window"));

  FrameRefs = new QGroupBox(QStringLiteral("&Reference"), this);
  LabelRefID = new QLabel(QStringLiteral("&Ref ID:"), FrameRefs);
  LabelRefID->setGeometry(8, 26, 70, 20);
  TextRef = new QLineEdit(FrameRefs);
  TextRef->setGeometry(80, 24, 140, 22);
  LabelRefID->setBuddy(TextRef);
  Reference = new core::PictureBox(FrameRefs, true);
  Reference->setGeometry(8, 54, 316, 182);
  Reference->setToolTip(QStringLiteral("Dbl-Click: Open Reference-window"));
  // The frames are hidden further down, which keeps both boxes out of sight until their frame is
  // shown.
  Structure->show();
  Reference->show();

  FrameText = new QGroupBox(QStringLiteral("&Text"), this);
  Label3 = new QLabel(QStringLiteral("old:"), FrameText);
  Label3->setGeometry(8, 28, 40, 20);
  Text1 = new QLineEdit(FrameText);
  Text1->setGeometry(50, 26, 270, 22);
  Label4 = new QLabel(QStringLiteral("new:"), FrameText);
  Label4->setGeometry(8, 60, 40, 20);
  Text2 = new QLineEdit(FrameText);
  Text2->setGeometry(50, 58, 270, 22);
  Check1 = new QCheckBox(QStringLiteral("case sensitive"), FrameText);
  Check1->setGeometry(50, 90, 200, 22);

  // Each frame covers the parameter label when it is shown.
  for (QGroupBox* f : {FrameComp, FrameRefs, FrameText}) {
    f->setGeometry(frame);
    f->setAutoFillBackground(true);
    f->hide();
  }
  // Has no caption or place: it only carries the cancelled state from CommandCancel_Click to
  // Answer.
  CheckCancel = new QCheckBox(this);
  CheckCancel->hide();
  CommandOK = new QPushButton(QStringLiteral("OK"), this);
  CommandOK->setGeometry(8, 290, 90, 28);
  CommandCancel = new QPushButton(QStringLiteral("Cancel"), this);
  CommandCancel->setGeometry(106, 290, 90, 28);

  // The chosen action is the selected entry.  The list's current row is
  // not: the list makes its first entry ("delete") current as soon as it
  // takes the focus, without anything being chosen.
  connect(ListAction, &QListWidget::itemSelectionChanged, this, [this] { ListAction_Click(); });
  connect(TextComp, &QLineEdit::returnPressed, this, [this] { TextComp_Enter(); });
  connect(TextRef, &QLineEdit::returnPressed, this, [this] { TextRef_Enter(); });
  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
}

PropRedefine::~PropRedefine() = default;

void PropRedefine::Form_Load() {
  // Filling the list and resetting its row must not run ListAction_Click. Row -1 leaves nothing
  // selected, so ChosenAction starts at -1.
  const QSignalBlocker block(ListAction);
  ListAction->clear();
  for (const char* a : Actions) ListAction->addItem(QLatin1String(a));
  ListAction->setCurrentRow(-1);
  adjustSize();
  core::CenterForm(this);
}

int PropRedefine::ChosenAction() const {
  const QList<QListWidgetItem*> chosen = ListAction->selectedItems();
  return chosen.isEmpty() ? -1 : ListAction->row(chosen.first());
}

void PropRedefine::ListAction_Click() {
  // All three go first, because they lie on the same rectangle and at most one may stay visible.
  // With no action chosen only the plain parameter label remains.
  FrameComp->hide();
  FrameRefs->hide();
  FrameText->hide();
  Label2->setText(QStringLiteral("&Parameter:"));
  switch (ChosenAction()) {
    case core::RedefineDelete: Label2->setText(QStringLiteral("no parameter")); break;
    case core::RedefineMoveToCompound: FrameComp->show(); break;
    case core::RedefineMoveToReference: FrameRefs->show(); break;
    case core::RedefineReplaceText: FrameText->show(); break;
    default: break;
  }
}

void PropRedefine::TextComp_Enter() {
  TargetCompound = EnteredCompound(TextComp);
  SetCompData();
}

// Shows TargetCompound and takes its number back from the result, so that the target agrees with
// what is displayed. The text is remembered as the box holds it, so that the test in
// CommandOK_Click compares like with like.
void PropRedefine::SetCompData() {
  const CompoundShown shown = ShowCompound(*Structure, TargetCompound,
                                           core::Slots[core::SlotMain].CompoundCount, core::MainClient);
  TargetCompound = shown.number;
  TargetStructureKind = shown.structureKind;
  TargetStructureNumber = shown.structureNumber;
  TextComp->setText(shown.label);
  enteredComp_ = TextComp->text();
}

// Spaces around the label are dropped before the lookup. Any result below 1 means no reference:
// -1, for example, becomes target 0, and the display is refreshed for that 0.
void PropRedefine::TextRef_Enter() {
  std::string label = platform::toEngine(TextRef->text().trimmed());
  TargetReference = LABELREFSTOCURR(label, core::MainClient);
  if (TargetReference < 1) {
    TargetReference = 0;
    TextRef->clear();
  }
  ShowReference();
}

void PropRedefine::ShowReference() {
  const ReferenceShown shown = ShowReferenceIn(*Reference, TargetReference,
                                               core::Slots[core::SlotMain].ReferenceCount, core::MainClient);
  TargetReference = shown.number;
  TextRef->setText(shown.label);
  enteredRef_ = TextRef->text();
}

// Only the box of the chosen action is checked. If "A1" was entered and "A2" typed over it, the
// texts differ and "A2" is resolved before the targets are read. With no action chosen the form
// just hides, and the answer has Action -1 with CheckCancel false.
void PropRedefine::CommandOK_Click() {
  // A label typed but not entered counts as entered.
  if (ChosenAction() == core::RedefineMoveToCompound && TextComp->text() != enteredComp_)
    TextComp_Enter();
  if (ChosenAction() == core::RedefineMoveToReference && TextRef->text() != enteredRef_)
    TextRef_Enter();
  hide();
}

void PropRedefine::CommandCancel_Click() {
  // Set before hiding, so the flag is in place when the answer is read. Escape takes this same
  // path.
  CheckCancel->setChecked(true);
  hide();
}

void PropRedefine::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    CommandCancel_Click();
    return;
  }
  if (event->key() == Qt::Key_F1) {
    core::ShowHelpTopic(core::HelpModifyProperties);
    return;
  }
  platform::Form::keyPressEvent(event);
}

core::PropRedefineAnswer PropRedefine::Answer() const {
  core::PropRedefineAnswer a;
  // Without a selection Action is -1 and ActionText stays empty: the list has no item at row -1 to
  // take a text from.
  a.Action = static_cast<int16_t>(ChosenAction());
  if (a.Action >= 0) a.ActionText = ListAction->item(a.Action)->text();
  a.TextComp = TextComp->text();
  a.TextRef = TextRef->text();
  a.Text1 = Text1->text();
  a.Text2 = Text2->text();
  a.Check1 = Check1->isChecked();
  a.CheckCancel = CheckCancel->isChecked();
  a.TargetCompound = TargetCompound;
  a.TargetReference = TargetReference;
  return a;
}

core::PropRedefineAnswer ShowPropRedefine(const QString& labelList) {
  // The pointer turns null by itself if the form is destroyed while it is shown. After OK or
  // Cancel the form is hidden but still loaded, which is what tells these two from the close box.
  QPointer<PropRedefine> dialog = new PropRedefine;
  dialog->Load();
  dialog->LabelList->setText(labelList);
  dialog->ShowModal(core::MainForm.data());
  core::PropRedefineAnswer answer;
  if (!dialog || !dialog->IsLoaded()) {
    // Closed by its close box: no action chosen.
    answer.CheckCancel = true;
    return answer;
  }
  // Copied out while the form is still loaded; the record does not depend on the controls
  // afterwards.
  answer = dialog->Answer();
  dialog->Unload();
  return answer;
}

}  // namespace editors
