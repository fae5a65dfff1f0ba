// The row chooser of pair lists: which compounds of every pair (the first,
// second or third row of a pair's page) take part when a pair list becomes
// a list of compounds.  The caller loads the dialog, hides the third box for
// lists of two columns, shows it modally, reads the boxes and unloads it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/form.h"

class QCheckBox;
class QCloseEvent;
class QKeyEvent;
class QPushButton;
class QShowEvent;

namespace results {

class Sel_Row : public platform::Form {
  Q_OBJECT

 public:
  explicit Sel_Row(QWidget* parent = nullptr);

  // CheckRow[1..3]: the rows; CheckRow[0]: hidden, checked = cancelled.
  std::array<QCheckBox*, 4> CheckRow{};
  QPushButton* CommandOK = nullptr;
  QPushButton* CommandCancel = nullptr;

  // Every offered row checked, every hidden one unchecked.
  void Form_Activate();
  void CommandOK_Click();
  void CommandCancel_Click();

 protected:
  void Form_Load() override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// What the chooser answered: cancelled, or the checked rows 1..3.
struct RowChoice {
  bool cancelled = false;
  std::array<bool, 4> rows{};   // rows[1..3]
};

// The columns that contribute, 1, 2, 3 in that order; none for a cancel or
// when no row is checked.
std::vector<int> ChosenColumns(const RowChoice& choice);

// The whole caller protocol: loads the chooser, offers the third row only
// when thirdRow, shows it modally over the main window, reads it and unloads
// it.
RowChoice ChoosePairRows(bool thirdRow);

}  // namespace results
