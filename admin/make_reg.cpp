/*
 * Asks for a record kind and, when making numbers, a first number, then has the engine create or
 * remove registry numbers and reports how many. ShowRegistryNumbers drives the form: it loads it,
 * sets the remove command if wanted and runs it modally. The two highest numbers read at load feed
 * the suggested start, and mode_ decides title, visible fields, help topic and engine call.
 */
#include "admin/make_reg.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "admin/dialog_support.h"
#include "core/database_slots.h"
#include "core/help.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "engine/engine.h"

namespace admin {

// Works in double, so neither the subtraction nor a huge typed value can overflow. With 1000
// records the largest accepted start is MaxLong - 1000; a negative value or NaN fails.
bool StartingNumberValid(double v, int32_t count) {
  return v >= 0 && v <= static_cast<double>(core::MaxLong) - static_cast<double>(count);
}

// The widgets are children of the form and die with it; the member pointers own nothing. The combo
// box stays empty until Form_Load fills it.
MakeReg::MakeReg(QWidget* parent) : platform::Form(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("MakeReg"));
  setWindowTitle(QStringLiteral("Make Registry Numbers"));
  ComboCR = new QComboBox(this);
  ComboCR->setObjectName(QStringLiteral("ComboCR"));
  LabelDomain = new QLabel(QStringLiteral("&Domain:"), this);
  LabelDomain->setBuddy(ComboCR);
  TextNum = new QLineEdit(QStringLiteral("1"), this);
  TextNum->setObjectName(QStringLiteral("TextNum"));
  TextNum->installEventFilter(this);
  LabelStart = new QLabel(QStringLiteral("starting &with:"), this);
  LabelStart->setObjectName(QStringLiteral("LabelStart"));
  LabelStart->setBuddy(TextNum);
  Line1 = new QFrame(this);
  Line1->setObjectName(QStringLiteral("Line1"));
  Line1->setFrameShape(QFrame::HLine);
  Line1->setFrameShadow(QFrame::Sunken);
  CommandOK = new QPushButton(QStringLiteral("&OK"), this);
  CommandOK->setObjectName(QStringLiteral("CommandOK"));
  CommandOK->setDefault(true);
  CommandCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  CommandCancel->setObjectName(QStringLiteral("CommandCancel"));

  auto* grid = new QGridLayout;
  grid->addWidget(LabelDomain, 0, 0);
  grid->addWidget(ComboCR, 0, 1);
  grid->addWidget(LabelStart, 1, 0);
  grid->addWidget(TextNum, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CommandOK);
  buttons->addWidget(CommandCancel);
  auto* column = new QVBoxLayout(this);
  column->addLayout(grid);
  column->addWidget(Line1);
  column->addLayout(buttons);

  connect(ComboCR, &QComboBox::currentIndexChanged, this, [this] { ComboCR_Click(); });
  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
}

MakeReg::~MakeReg() = default;

void MakeReg::Form_Load() {
  setFont(core::ScreenFont());
  // Must come before ComboCR_Click, which computes the suggestion from these two values.
  GETMAXREGNUMS(highestCompound_, highestReference_, core::MainClient);
  // The first item added to an empty combo box becomes current and would fire the handler during
  // filling. Index 0 is then already set, so setCurrentIndex(0) emits nothing and the handler is
  // called by hand.
  ComboCR->blockSignals(true);
  ComboCR->addItems({QStringLiteral("compounds"), QStringLiteral("references")});
  ComboCR->blockSignals(false);
  ComboCR->setCurrentIndex(0);
  ComboCR_Click();
  mode_ = 1;
  adjustSize();
  core::CenterForm(this);
}

void MakeReg::Funktionen_Change() {
  // The code stays in the slot as the mode.
  if (Funktionen() == CmdRegistryMake) mode_ = 1;
  else if (Funktionen() == CmdRegistryRemove) mode_ = 2;
}

// Replaces whatever was typed with the next free number of the chosen kind: a highest number of 41
// gives 42. The sum is 64 bits wide, so a highest number at the int32_t limit does not overflow.
void MakeReg::ComboCR_Click() {
  const int64_t highest = ComboCR->currentIndex() == 1 ? highestReference_ : highestCompound_;
  TextNum->setText(QString::number(highest + 1));
}

void MakeReg::showEvent(QShowEvent* event) {
  // The title first, so that the window opens wide enough for it.
  activate();
  platform::Form::showEvent(event);
}

// Removing needs no starting number, so its box and label are hidden in that mode.
void MakeReg::activate() {
  const bool make = mode_ != 2;
  setWindowTitle(make ? QStringLiteral("Make Registry Numbers")
                      : QStringLiteral("Remove Registry Numbers"));
  TextNum->setVisible(make);
  LabelStart->setVisible(make);
}

void MakeReg::CommandOK_Click() {
  const bool references = ComboCR->currentIndex() == 1;
  const bool make = mode_ != 2;
  int32_t result = 0;
  if (make) {
    // Both input errors return early and leave the dialog open for another try; nothing has
    // reached the engine by then.
    const std::optional<double> v = core::NumberInBox(TextNum->text());
    if (!v) {
      core::ShowNotANumber(QStringLiteral("starting with"), TextNum->text());
      TextNum->setFocus();
      TextNum->selectAll();
      return;
    }
    const core::DatabaseSlot& m = core::Slots[core::SlotMain];
    if (!StartingNumberValid(*v, references ? m.ReferenceCount : m.CompoundCount)) {
      core::ShowMessage(QStringLiteral("Starting Number is invalid"));
      return;
    }
    // Narrowed after the range check, so an oversized value never gets to the conversion.
    const int32_t start = core::RoundHalfEven(*v);
    result = references ? CREATEREFSREG(start, core::MainClient) : CREATECOMPREG(start, core::MainClient);
  } else {
    result = references ? REMOVEREFSREG(core::MainClient) : REMOVECOMPREG(core::MainClient);
  }
  if (result > 0) core::RefreshDatabaseCounts(this);
  // Zero counts as success and reads "0 numbers created" or "0 numbers removed". The dialog closes
  // after a failure too.
  if (result < 0)
    core::ShowMessage(QStringLiteral("Error, function failed or not allowed"));
  else
    core::ShowMessage(QString::number(result) +
                      (make ? QStringLiteral(" numbers created") : QStringLiteral(" numbers removed")));
  core::RefreshDatabaseCounts(this);
  Unload();
}

void MakeReg::CommandCancel_Click() { Unload(); }

void MakeReg::keyPressEvent(QKeyEvent* event) {
  const int topic = mode_ == 2 ? core::HelpRemoveRegistryNumbers : core::HelpMakeRegistryNumbers;
  if (!detail::HandleOkCancelKey(event, CommandOK, CommandCancel, topic)) platform::Form::keyPressEvent(event);
}

bool MakeReg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TextNum) detail::SelectAllOnFocus(watched, event);
  return platform::Form::eventFilter(watched, event);
}

void ShowRegistryNumbers(bool remove) {
  // The guarded pointer turns null if the dialog is destroyed during its modal run, so the last
  // Unload is skipped then.
  QPointer<MakeReg> dialog = new MakeReg;
  dialog->Load();
  // Has to follow Load, because Form_Load sets mode_ back to 1.
  if (remove) dialog->setFunktionen(CmdRegistryRemove);
  dialog->ShowModal(core::MainForm.data());
  if (dialog) dialog->Unload();
}

}  // namespace admin
