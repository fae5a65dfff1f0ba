// The field-mapping dialog of the SD import: the engine's analysis, the
// file's data fields mapped onto the database's fields, the import options,
// and the answer the import job reads (import, full check, cancel).
#pragma once

#include <QString>
#include <QStyledItemDelegate>
#include <cstdint>

#include "platform/form.h"

class QCheckBox;
class QFontMetrics;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

namespace admin {

// The option bits of the five boxes; every other bit is dropped by OK.
enum ImportOptionBit : int16_t {
  OptAddNew = 1, OptAddToExisting = 2, OptUseMolHeaderIds = 8, OptEveryRecordNew = 16,
  OptOverwriteStructures = 128,
};

// The answer in CheckCancel.
enum TransferAnswer : int16_t { TransferImport = 0, TransferCancel = 1, TransferFullCheck = 2 };

// -1 after "OK to All" in the current import job.
extern int16_t ImportOkToAll;

// Draws an entry's text up to its first tab at the left and the rest from
// one column that clears the widest first part of the list, so that the
// mapped targets stand in line however long a field name is; an entry's
// size hint holds both parts, so a list too narrow for it scrolls.
class MappedEntryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Measures the list's entries; call it once they are in.
  void fitColumn(const QListWidget& list);
  // Where the part after the tab starts, from the text's left edge.
  int column() const { return column_; }
  // The width an entry of this text needs, margins included.
  int entryWidth(const QString& text, const QFontMetrics& metrics, const QWidget* widget) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int column_ = 0;
};

class Transfer : public platform::Form {
  Q_OBJECT

 public:
  explicit Transfer(QWidget* parent = nullptr);

  QLabel* LabelSDFile = nullptr;
  QLabel* LabelDB = nullptr;
  QLabel* LabelRegion = nullptr;
  QPlainTextEdit* TextReport = nullptr;
  QPushButton* CommandContinue = nullptr;   // "Full Chec&k"
  QListWidget* ListSDF = nullptr;
  QListWidget* ListZethra = nullptr;
  MappedEntryDelegate* FieldDelegate = nullptr;   // ListSDF's
  QCheckBox* CheckAddNew = nullptr;
  QCheckBox* CheckAddExist = nullptr;
  QCheckBox* CheckHeaderID = nullptr;       // hidden; its bit is kept
  QCheckBox* CheckSingle = nullptr;
  QCheckBox* CheckOver = nullptr;
  QPushButton* CommandOK = nullptr;
  QPushButton* CommandAll = nullptr;
  QPushButton* CommandCancel = nullptr;
  int16_t CheckCancel = TransferImport;

  // The entry's 16-bit field identifier.
  static int16_t FieldId(const QListWidgetItem* item);

  void ListSDF_Click();
  void ListZethra_Click();
  void CommandOK_Click();
  void CommandAll_Click();
  void CommandCancel_Click();
  void CommandContinue_Click();

 protected:
  void Form_Load() override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The mapping column and the list's width, from the entries.
  void fitFieldList();

  bool mappingBusy_ = false;
};

// The text of an SD entry mapped to a database entry: its own text up to
// the first tab, a tab, "-> " and the database entry's text.
QString MappedEntryText(const QString& sdEntry, const QString& databaseEntry);
// "###% &analysed" for 1 to 99, else "100% &analysed"; whether the full
// check is offered.
QString AnalysedText(int16_t percent, bool& offerFullCheck);

}  // namespace admin
