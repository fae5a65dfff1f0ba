#include "admin/transfer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "core/messages.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace admin {

int16_t ImportOkToAll = 0;

namespace {

QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

QListWidgetItem* Entry(const std::string& text, int16_t id) {
  // An entry's tab shows as a column.
  auto* item = new QListWidgetItem(platform::fromEngine(text));
  item->setData(Qt::UserRole, static_cast<int>(id));
  return item;
}

}  // namespace

QString MappedEntryText(const QString& sdEntry, const QString& databaseEntry) {
  const qsizetype tab = sdEntry.indexOf(QLatin1Char('\t'));
  return (tab < 0 ? sdEntry : sdEntry.left(tab)) + QStringLiteral("\t-> ") + databaseEntry;
}

QString AnalysedText(int16_t percent, bool& offerFullCheck) {
  offerFullCheck = percent >= 1 && percent <= 99;
  return offerFullCheck ? QStringLiteral("%1% &analysed").arg(percent, 3)
                        : QStringLiteral("100% &analysed");
}

int16_t Transfer::FieldId(const QListWidgetItem* item) {
  return item ? static_cast<int16_t>(item->data(Qt::UserRole).toInt()) : 0;
}

Transfer::Transfer(QWidget* parent) : platform::Form(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("transfer"));
  setWindowTitle(QStringLiteral("Transfer information "));
  auto* v = new QVBoxLayout(this);
  auto* head = new QGridLayout;
  head->addWidget(PlainLabel(QStringLiteral("Import data from:"), this), 0, 0);
  LabelSDFile = PlainLabel(QString(), this);
  head->addWidget(LabelSDFile, 0, 1);
  head->addWidget(PlainLabel(QStringLiteral("to:"), this), 1, 0);
  LabelDB = PlainLabel(QString(), this);
  head->addWidget(LabelDB, 1, 1);
  head->setColumnStretch(1, 1);
  v->addLayout(head);
  auto* region = new QHBoxLayout;
  LabelRegion = new QLabel(this);   // its "&" is the mnemonic of the report
  region->addWidget(LabelRegion, 1);
  CommandContinue = new QPushButton(QStringLiteral("Full Chec&k"), this);
  region->addWidget(CommandContinue);
  v->addLayout(region);
  TextReport = new QPlainTextEdit(this);
  TextReport->setReadOnly(true);
  TextReport->setMinimumHeight(120);
  LabelRegion->setBuddy(TextReport);
  v->addWidget(TextReport);
  auto* lists = new QGridLayout;
  auto* l4 = new QLabel(QStringLiteral("Import &fields"), this);
  auto* l5 = new QLabel(QStringLiteral("&Database fields"), this);
  ListSDF = new QListWidget(this);
  ListZethra = new QListWidget(this);
  l4->setBuddy(ListSDF);
  l5->setBuddy(ListZethra);
  lists->addWidget(l4, 0, 0);
  lists->addWidget(l5, 0, 1);
  lists->addWidget(ListSDF, 1, 0);
  lists->addWidget(ListZethra, 1, 1);
  v->addLayout(lists, 1);
  CheckAddNew = new QCheckBox(QStringLiteral("Add &new compounds"), this);
  CheckAddExist = new QCheckBox(QStringLiteral("Add data to &existing compounds"), this);
  CheckHeaderID = new QCheckBox(QStringLiteral("Use &MOL Header IDs"), this);
  CheckHeaderID->setVisible(false);
  CheckSingle = new QCheckBox(QStringLiteral("E&very record as new compound"), this);
  CheckOver = new QCheckBox(QStringLiteral("&Overwrite structures"), this);
  for (QCheckBox* c : {CheckAddNew, CheckAddExist, CheckSingle, CheckOver}) v->addWidget(c);
  auto* buttons = new QHBoxLayout;
  CommandOK = new QPushButton(QStringLiteral("&OK"), this);
  CommandOK->setDefault(true);
  CommandAll = new QPushButton(QStringLiteral("OK to &All"), this);
  CommandCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  buttons->addStretch(1);
  for (QPushButton* b : {CommandOK, CommandAll, CommandCancel}) buttons->addWidget(b);
  v->addLayout(buttons);
  resize(620, 560);

  connect(ListSDF, &QListWidget::itemClicked, this, [this] { ListSDF_Click(); });
  connect(ListZethra, &QListWidget::itemClicked, this, [this] { ListZethra_Click(); });
  connect(CommandOK, &QPushButton::clicked, this, &Transfer::CommandOK_Click);
  connect(CommandAll, &QPushButton::clicked, this, &Transfer::CommandAll_Click);
  connect(CommandCancel, &QPushButton::clicked, this, &Transfer::CommandCancel_Click);
  connect(CommandContinue, &QPushButton::clicked, this, &Transfer::CommandContinue_Click);
}

void Transfer::Form_Load() {
  CheckCancel = TransferImport;
  std::vector<ImportFieldEntry> sd, database;
  GETIMPORTFIELDS(sd, database, core::MainClient);
  for (const ImportFieldEntry& e : sd) ListSDF->addItem(Entry(e.text, e.id));
  for (const ImportFieldEntry& e : database) ListZethra->addItem(Entry(e.text, e.id));
  const int16_t o = core::ImportOptions;
  CheckAddNew->setChecked(o & OptAddNew);
  CheckAddExist->setChecked(o & OptAddToExisting);
  CheckHeaderID->setChecked(o & OptUseMolHeaderIds);
  CheckSingle->setChecked(o & OptEveryRecordNew);
  CheckOver->setChecked(o & OptOverwriteStructures);
  core::CenterForm(this);
  CommandOK->setFocus();
}

void Transfer::ListSDF_Click() {
  if (mappingBusy_) return;
  const int16_t id = FieldId(ListSDF->currentItem());
  if (id == 0) return;
  for (int i = 0; i < ListZethra->count(); ++i) {
    if (FieldId(ListZethra->item(i)) != id) continue;
    mappingBusy_ = true;
    ListZethra->setCurrentRow(i);
    mappingBusy_ = false;
    return;
  }
}

void Transfer::ListZethra_Click() {
  if (mappingBusy_) return;
  QListWidgetItem* target = ListZethra->currentItem();
  QListWidgetItem* field = ListSDF->currentItem();
  const int16_t id = FieldId(target);
  if (id == 0 || !field || FieldId(field) == 0) return;
  mappingBusy_ = true;
  field->setText(MappedEntryText(field->text(), target->text()));
  field->setData(Qt::UserRole, static_cast<int>(id));
  mappingBusy_ = false;
}

void Transfer::CommandOK_Click() {
  int16_t o = 0;
  if (CheckAddNew->isChecked()) o |= OptAddNew;
  if (CheckAddExist->isChecked()) o |= OptAddToExisting;
  if (CheckHeaderID->isChecked()) o |= OptUseMolHeaderIds;
  if (CheckSingle->isChecked()) o |= OptEveryRecordNew;
  if (CheckOver->isChecked()) o |= OptOverwriteStructures;
  core::ImportOptions = o;
  std::vector<ImportFieldEntry> mapping;
  for (int i = 0; i < ListSDF->count(); ++i)
    mapping.push_back({platform::toEngine(ListSDF->item(i)->text()), FieldId(ListSDF->item(i))});
  PUTIMPORTFIELDS(mapping, core::MainClient);
  hide();
}

void Transfer::CommandAll_Click() {
  ImportOkToAll = -1;
  CommandOK_Click();
}

void Transfer::CommandCancel_Click() {
  CheckCancel = TransferCancel;
  hide();
}

void Transfer::CommandContinue_Click() {
  CheckCancel = TransferFullCheck;
  hide();
}

void Transfer::closeEvent(QCloseEvent* event) {
  // The close box means Cancel.
  event->ignore();
  CommandCancel_Click();
}

void Transfer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    CommandCancel_Click();
    return;
  }
  platform::Form::keyPressEvent(event);
}

}  // namespace admin
