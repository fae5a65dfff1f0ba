// The registry numbers dialog: the engine gives every compound or every
// reference without one a registry number from a starting number on, or
// removes them all.  The mode comes through the command slot before the
// dialog is shown: 100 make (the default), 101 remove.
#pragma once

#include <cstdint>

#include "platform/form.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace admin {

inline constexpr int16_t CmdRegistryMake = 100;
inline constexpr int16_t CmdRegistryRemove = 101;

// Whether a starting number read from the box may number count records.
bool StartingNumberValid(double v, int32_t count);

class MakeReg : public platform::Form {
  Q_OBJECT

 public:
  explicit MakeReg(QWidget* parent = nullptr);
  ~MakeReg() override;

  QComboBox* ComboCR = nullptr;
  QLabel* LabelDomain = nullptr;
  QLabel* LabelStart = nullptr;
  QLineEdit* TextNum = nullptr;
  QFrame* Line1 = nullptr;
  QPushButton* CommandOK = nullptr;
  QPushButton* CommandCancel = nullptr;

  int Mode() const { return mode_; }

  void ComboCR_Click();
  void CommandOK_Click();
  void CommandCancel_Click();

 protected:
  void Form_Load() override;
  void Funktionen_Change() override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void activate();

  int mode_ = 1;   // 1 make, 2 remove
  int32_t highestCompound_ = 0, highestReference_ = 0;
};

// The File-menu commands: make (remove false) or remove registry numbers.
void ShowRegistryNumbers(bool remove);

}  // namespace admin
