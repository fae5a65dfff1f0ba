// The two report dialogs of the database menu: the compound index (two
// columns of compound data) and the report on one property definition.
// Each leaves the written file in ReportFileName, or leaves it empty.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "engine/engine_types.h"
#include "platform/form.h"

class QListWidget;
class QPushButton;

namespace admin {

// The message a pair of column contents gets, or an empty text when the
// pair may be written.
QString CompoundIndexRefusal(int column1, int column2);

class ExportCompoundList : public platform::Form {
  Q_OBJECT

 public:
  explicit ExportCompoundList(QWidget* parent = nullptr);
  ~ExportCompoundList() override;

  QListWidget* ListCompounds = nullptr;
  QListWidget* List1[2] = {nullptr, nullptr};
  QPushButton* CommandOK = nullptr;
  QPushButton* CommandCancel = nullptr;

  void CommandOK_Click();
  void CommandCancel_Click();

 protected:
  void Form_Load() override;
  void keyPressEvent(QKeyEvent* event) override;
};

class ReportSingleProp : public platform::Form {
  Q_OBJECT

 public:
  explicit ReportSingleProp(QWidget* parent = nullptr);
  ~ReportSingleProp() override;

  QListWidget* ListProperties = nullptr;
  QPushButton* CommandStart = nullptr;
  QPushButton* CommandCancel = nullptr;

  const std::vector<PropertyDefinition>& Definitions() const { return definitions_; }

  void FillPropertyList();
  void CommandStart_Click();
  void CommandCancel_Click();

 protected:
  void Form_Load() override;
  void Funktionen_Change() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::vector<PropertyDefinition> definitions_;
};

// The File-menu commands; each shows its file in the information window.
void ShowCompoundIndex();
void ShowSinglePropertyReport();

}  // namespace admin
