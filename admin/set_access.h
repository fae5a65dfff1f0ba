// The login dialog: logs into the database of slot CurrentSlot (session
// CurrentSession) with a login name and a password, and shows the access
// level the engine grants.  Callers show it modally over the main window and
// read the slot's SlotLevel afterwards.  It closes itself after a login that
// raised the level; a failed login leaves " protected" and the dialog open.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/form.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace admin {

// " protected", " Read", " Edit", " Master"; any other level " ???".
QString AccessLevelText(int16_t level);

class SetAccess : public platform::Form {
  Q_OBJECT

 public:
  explicit SetAccess(QWidget* parent = nullptr);
  ~SetAccess() override;

  QGroupBox* FrameDB = nullptr;
  QLabel* LabelFile = nullptr;
  QLabel* LabelDBName = nullptr;
  QLabel* LabelID = nullptr;
  QLabel* LabelDBID = nullptr;
  QLabel* LabelStatus = nullptr;
  QLabel* DBOpenmode = nullptr;
  QLabel* Label10 = nullptr;
  QLineEdit* TextUserName = nullptr;
  QLabel* LabelPassword = nullptr;
  QLineEdit* PasswordDB = nullptr;
  QPushButton* CommandDBPass = nullptr;
  QPushButton* CommandClose = nullptr;
  QPushButton* CommandHelp = nullptr;

  void CommandDBPass_Click();
  void CommandClose_Click();
  void CommandHelp_Click();

 protected:
  void Form_Load() override;
  void Form_Unload() override;
  void Funktionen_Change() override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void focusPasswordWhenProtected();
};

// Loads a login dialog and shows it modally over the main window.
void ShowLoginDialog();

}  // namespace admin
