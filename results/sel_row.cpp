/*
 * Asks which rows of a pair list should supply compounds and hands the answer back as plain data.
 * ChoosePairRows creates the dialog, runs it modally, reads the check boxes and then unloads it;
 * ChosenColumns turns that answer into column numbers. The hidden CheckRow[0] is the cancel flag,
 * and OK, Cancel, Escape and the close box all merely hide the window, so its state can still be
 * read afterwards.
 */
#include "results/sel_row.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "core/messages.h"
#include "core/shared_state.h"
#include "results/extraction.h"

namespace results {
namespace {

// The designed size in twips.
constexpr int DesignWidth = 4935, DesignHeight = 1905;

}  // namespace

Sel_Row::Sel_Row(QWidget* parent) : platform::Form(parent, JobDialogFlags) {
  PrepareJobDialog(this, QStringLiteral("Sel_Row"), QStringLiteral("Select compounds"));
  const QSize design = DesignedPixels(DesignWidth, DesignHeight);
  const int w = design.width(), h = design.height();
  const int line = std::max(fontMetrics().height() + 6, 20);
  static const char* const captions[4] = {"Cancel", "Compounds of &1st row",
                                          "Compounds of &2nd row", "Compounds of &3rd row"};
  // Index 0 is the cancel flag, so row i sits on line i - 1 and the box indexes match the row
  // numbers.
  for (int i = 0; i < 4; ++i) {
    auto* box = new QCheckBox(QLatin1String(captions[i]), this);
    box->setObjectName(QStringLiteral("CheckRow_%1").arg(i));
    box->setGeometry(12, 8 + (i - 1) * line, w - 130, line);
    CheckRow[static_cast<size_t>(i)] = box;
  }
  CheckRow[0]->hide();

  CommandOK = new QPushButton(QStringLiteral("&OK"), this);
  CommandOK->setObjectName(QStringLiteral("CommandOK"));
  CommandOK->setDefault(true);
  CommandOK->setAutoDefault(true);
  CommandCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  CommandCancel->setObjectName(QStringLiteral("CommandCancel"));
  CommandCancel->setAutoDefault(true);
  const int bw = 100, bh = std::max(line + 2, 26);
  CommandOK->setGeometry(w - bw - 12, 10, bw, bh);
  CommandCancel->setGeometry(w - bw - 12, 10 + bh + 8, bw, bh);
  // The height grows past the design when a large font needs it: three lines of 30 pixels take 8 +
  // 90 + 12 = 110.
  setFixedSize(w, std::max(h, 8 + 3 * line + 12));

  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
}

void Sel_Row::Form_Load() { core::CenterForm(this); }

void Sel_Row::showEvent(QShowEvent* event) {
  platform::Form::showEvent(event);
  core::CenterForm(this);
  Form_Activate();
}

void Sel_Row::Form_Activate() {
  for (int i = 1; i <= 3; ++i) {
    QCheckBox* box = CheckRow[static_cast<size_t>(i)];
    // Every offered row starts ticked. isHidden reports a box's own hidden state, so the third row
    // must be shown or hidden before the dialog is shown.
    box->setChecked(!box->isHidden());
  }
}

void Sel_Row::CommandOK_Click() { hide(); }

void Sel_Row::CommandCancel_Click() {
  CheckRow[0]->setChecked(true);
  hide();
}

void Sel_Row::closeEvent(QCloseEvent* event) {
  // The close box is Cancel; the caller still reads and unloads the dialog.
  event->ignore();
  CommandCancel_Click();
}

// Both keys return without reaching the base class, so each is handled once.
void Sel_Row::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: CommandCancel_Click(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: CommandOK_Click(); return;
    default: platform::Form::keyPressEvent(event);
  }
}

// The result is in ascending order: rows 1 and 3 ticked give {1, 3}. It is empty after a cancel,
// and equally after OK with nothing ticked.
std::vector<int> ChosenColumns(const RowChoice& choice) {
  std::vector<int> columns;
  if (choice.cancelled) return columns;
  for (int i = 1; i <= 3; ++i)
    if (choice.rows[static_cast<size_t>(i)]) columns.push_back(i);
  return columns;
}

RowChoice ChoosePairRows(bool thirdRow) {
  // QPointer turns null if the dialog is destroyed while it is running; the choice then stays
  // cancelled, as preset below.
  QPointer<Sel_Row> dialog = new Sel_Row;
  dialog->Load();
  dialog->CheckRow[3]->setVisible(thirdRow);
  dialog->ShowModal(core::MainForm.data());
  RowChoice choice;
  choice.cancelled = true;
  if (dialog) {
    choice.cancelled = dialog->CheckRow[0]->isChecked();
    for (int i = 1; i <= 3; ++i) {
      QCheckBox* box = dialog->CheckRow[static_cast<size_t>(i)];
      // A row that was not offered counts as not chosen, whatever its tick says.
      choice.rows[static_cast<size_t>(i)] = !box->isHidden() && box->isChecked();
    }
    dialog->Unload();
  }
  return choice;
}

}  // namespace results
