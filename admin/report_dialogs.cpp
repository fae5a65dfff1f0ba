/*
 * Lets the user choose what to report, has the engine write it to a text file and hands the file
 * on for display. The two Show functions check that there is something to report, clear
 * core::ReportFileName and run a dialog modally. A dialog leaves a name there only if the engine
 * wrote the file, and a name still set afterwards makes the Show function send the information
 * window its command. Cancel and failure therefore both end with an empty name and no display.
 */
#include "admin/report_dialogs.h"

#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "admin/dialog_support.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/info_form.h"
#include "core/messages.h"
#include "core/property_definitions.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace admin {
namespace {

// The position in this table is the column code: the selected row goes to the engine as it is, and
// CompoundIndexRefusal tests the same numbers. Reordering or inserting entries changes the meaning
// of both.
const char* const ColumnEntries[] = {"running number", "reg. number", "CAS-RN",
                                     "CAS-RN + CAS-DR", "name (1st name)", "names (all)",
                                     "formula", "mass", "SMILES"};

// Compares without regard to order, so (3, 2) matches the pair 2, 3 as well as (2, 3) does.
bool pairIs(int a, int b, int x, int y) { return (a == x && b == y) || (a == y && b == x); }

}  // namespace

// Rows 2 and 3 both contain the CAS-RN and rows 4 and 5 both contain the first name, so these
// pairs count as repeated content, like two equal rows. Rows 3 and 5 can each hold several entries
// per compound and may not stand together. The pair (2, 0) passes, and so does (3, 4), which has
// only one such column.
QString CompoundIndexRefusal(int c1, int c2) {
  if (c1 == c2 || pairIs(c1, c2, 2, 3) || pairIs(c1, c2, 4, 5))
    return QStringLiteral("select different contents for the columns");
  if (pairIs(c1, c2, 3, 5)) return QStringLiteral("use only one column with multiple entries");
  return {};
}

// Builds empty lists; Form_Load fills them. The index in List1 is the column number less one, and
// the same index goes into the object names.
ExportCompoundList::ExportCompoundList(QWidget* parent) : platform::Form(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("ExportCompoundList"));
  setWindowTitle(QStringLiteral("Export Compound Index"));
  auto* range = new QGroupBox(QStringLiteral("Compounds &Range"), this);
  ListCompounds = new QListWidget(range);
  ListCompounds->setObjectName(QStringLiteral("ListCompounds"));
  ListCompounds->setMaximumHeight(60);
  (new QVBoxLayout(range))->addWidget(ListCompounds);
  auto* grid = new QGridLayout;
  for (int i = 0; i < 2; ++i) {
    List1[i] = new QListWidget(this);
    List1[i]->setObjectName(QStringLiteral("List1_%1").arg(i));
    List1[i]->setMinimumHeight(170);
    auto* label = new QLabel(i == 0 ? QStringLiteral("column 1") : QStringLiteral("column 2"), this);
    label->setObjectName(QStringLiteral("Label1_%1").arg(i));
    grid->addWidget(label, 0, i);
    grid->addWidget(List1[i], 1, i);
  }
  CommandOK = new QPushButton(QStringLiteral("&OK"), this);
  CommandOK->setObjectName(QStringLiteral("CommandOK"));
  CommandOK->setDefault(true);
  CommandCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  CommandCancel->setObjectName(QStringLiteral("CommandCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CommandOK);
  buttons->addWidget(CommandCancel);
  auto* column = new QVBoxLayout(this);
  column->addWidget(range);
  column->addLayout(grid);
  column->addLayout(buttons);
  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
}

ExportCompoundList::~ExportCompoundList() = default;

void ExportCompoundList::Form_Load() {
  setFont(core::ScreenFont());
  ListCompounds->addItem(QStringLiteral("all compounds"));
  ListCompounds->setCurrentRow(0);
  for (QListWidget* list : List1)
    for (const char* entry : ColumnEntries) list->addItem(QString::fromLatin1(entry));
  // CAS-RN and running number form a pair that CompoundIndexRefusal accepts, so OK works without
  // any further choice.
  List1[0]->setCurrentRow(2);
  List1[1]->setCurrentRow(0);
  adjustSize();
  core::CenterForm(this);
}

void ExportCompoundList::CommandOK_Click() {
  const int c1 = List1[0]->currentRow(), c2 = List1[1]->currentRow();
  // A list without a current row reports -1, which is no column code and must not reach the
  // engine.
  if (c1 < 0 || c2 < 0) return;
  // Checked before the save dialog, so the user is not asked for a file name for a pair that
  // cannot be written.
  if (const QString refusal = CompoundIndexRefusal(c1, c2); !refusal.isEmpty()) {
    core::ShowMessage(refusal);
    return;
  }
  // Without an owner of its own the save dialog belongs to the main window.
  const QString name = core::SaveFileDialog(QStringLiteral("Save Compound Index as"),
                                            QStringLiteral("text files|*.txt"), QStringLiteral("TXT"),
                                            core::DirReports);
  // An empty name means no file was chosen; the dialog stays open with its selections.
  if (name.isEmpty()) return;
  // The dialog stays up while the index is written: hiding it would end its
  // modal loop, and an index with nothing to list leaves it open.
  int32_t rc = 0;
  {
    // The inner block ends the wait cursor before any of the messages below appears.
    platform::WaitCursor busy;
    rc = REPORTCOMPLIST(platform::toPath(name), c1, c2, core::MainClient);
  }
  if (rc == -1) {
    // Nothing to list: say why and let the user choose other columns.
    std::string reason;
    GETENGINEMESSAGE(reason, core::MainClient);
    core::ShowMessage(platform::fromEngine(reason));
    return;
  }
  // The name is published only now, so after any negative result ReportFileName is still empty, as
  // ShowCompoundIndex left it. Negative results other than -1 also close the dialog.
  if (rc >= 0) {
    core::ReportFileName = name;
    core::SaveLastDirectory(core::DirReports, name);
  } else {
    core::ShowMessage(QStringLiteral("unexpected error"));
  }
  Unload();
}

void ExportCompoundList::CommandCancel_Click() { Unload(); }

void ExportCompoundList::keyPressEvent(QKeyEvent* event) {
  if (!detail::HandleOkCancelKey(event, CommandOK, CommandCancel)) platform::Form::keyPressEvent(event);
}

ReportSingleProp::ReportSingleProp(QWidget* parent) : platform::Form(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("ReportSingleProp"));
  setWindowTitle(QStringLiteral("Report usage of a single property"));
  ListProperties = new QListWidget(this);
  ListProperties->setObjectName(QStringLiteral("ListProperties"));
  ListProperties->setMinimumSize(240, 280);
  CommandStart = new QPushButton(QStringLiteral("S&tart Search"), this);
  CommandStart->setObjectName(QStringLiteral("CommandStart"));
  CommandStart->setDefault(true);
  CommandCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  CommandCancel->setObjectName(QStringLiteral("CommandCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CommandStart);
  buttons->addWidget(CommandCancel);
  auto* column = new QVBoxLayout(this);
  column->addWidget(ListProperties);
  column->addLayout(buttons);
  // A double click on a property starts the search just as the button does.
  connect(ListProperties, &QListWidget::itemDoubleClicked, this, [this] { CommandStart_Click(); });
  connect(CommandStart, &QPushButton::clicked, this, [this] { CommandStart_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
}

ReportSingleProp::~ReportSingleProp() = default;

void ReportSingleProp::Form_Load() {
  setFont(core::ScreenFont());
  FillPropertyList();
  adjustSize();
  core::CenterForm(this);
}

// Rebuilds the list from the definition table of the main session. It can be called again, since
// the old rows are cleared first.
void ReportSingleProp::FillPropertyList() {
  core::ReadDefinitionTable(core::MainClient, definitions_);
  ListProperties->clear();
  // Every definition in use, however many.
  for (const core::ListedDefinition& d : core::UsedDefinitions(definitions_)) {
    auto* item = new QListWidgetItem(d.name, ListProperties);
    // Unused definitions are left out, so the row is not the definition's index. If just the
    // indexes 1 and 4 are in use, row 1 carries 4, and that is what CommandStart_Click passes on.
    item->setData(Qt::UserRole, d.index);
  }
  if (ListProperties->count() > 0) ListProperties->setCurrentRow(0);
  // With nothing listed there is no current item, and CommandStart_Click would return without
  // doing anything.
  CommandStart->setEnabled(ListProperties->count() > 0);
}

void ReportSingleProp::CommandStart_Click() {
  const QListWidgetItem* item = ListProperties->currentItem();
  if (!item) return;
  const int index = item->data(Qt::UserRole).toInt();
  // Unlike the compound index, the name is stored before the engine runs, so a failure has to take
  // it back. An empty name means no file could be set up, and the dialog stays open.
  core::ReportFileName = core::CreateReportFile();
  if (core::ReportFileName.isEmpty()) return;
  int32_t rc = 0;
  {
    platform::WaitCursor busy;
    rc = REPORTPROPSINGLE(platform::toPath(core::ReportFileName), index, core::MainClient);
  }
  if (rc < 0) {
    std::string reason;
    GETENGINEMESSAGE(reason, core::MainClient);
    core::ShowMessage(QStringLiteral("unexpected error") + core::CrLf + platform::fromEngine(reason));
    // The partial file is deleted first, while its name is still known; clearing the name then
    // keeps ShowSinglePropertyReport from displaying it.
    QFile::remove(core::ReportFileName);
    core::ReportFileName.clear();
  }
  Unload();
}

void ReportSingleProp::CommandCancel_Click() { Unload(); }

// Answers commands sent to the open form. A closing database gets ReplyApplies, which replaces a
// pending ReplyAsk, so the code is then cleared. Other codes stay in place while the reply is
// ReplyAsk. The test for 0 also ends the handling when setFunktionen(0) brings the call back here.
void ReportSingleProp::Funktionen_Change() {
  const int16_t code = Funktionen();
  if (code == 0) return;
  if (code == core::CmdDatabaseClosing) core::CommandReply = core::ReplyApplies;
  if (core::CommandReply == core::ReplyAsk) return;
  core::SetStatusMessage(core::MsgNone);
  setFunktionen(0);
}

void ReportSingleProp::keyPressEvent(QKeyEvent* event) {
  if (!detail::HandleOkCancelKey(event, CommandStart, CommandCancel)) platform::Form::keyPressEvent(event);
}

void ShowCompoundIndex() {
  if (core::Slots[core::SlotMain].CompoundCount <= 0) return;
  // A name left from an earlier report would otherwise be shown again after Cancel.
  core::ReportFileName.clear();
  detail::ShowModalOnce(new ExportCompoundList);
  if (!core::ReportFileName.isEmpty()) core::SendToInfoWindow(core::CmdInfoFile);
}

void ShowSinglePropertyReport() {
  if (core::Slots[core::SlotMain].PropertyCount <= 0) return;
  core::ReportFileName.clear();
  detail::ShowModalOnce(new ReportSingleProp);
  if (!core::ReportFileName.isEmpty()) core::SendToInfoWindow(core::CmdInfoFile);
}

}  // namespace admin
