// The login dialog: logs into the database of slot CurrentSlot (session
// CurrentSession) with a login name and a password, and shows the access
// level the engine grants.  Callers show it modally over the main window and
// read the slot's SlotLevel afterwards.  It closes itself after a login that
// raised the level; a failed login leaves " protected" and the dialog open,
// with the reason below the password and, while a wait against guessing
// runs, the submit button disabled.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/form.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace admin {

// " protected", " Read", " Edit", " Master"; any other level " ???".
QString AccessLevelText(int16_t level);

// What the dialog says after a login that did not raise the level, from the
// engine's message: "Wrong password" (or "Wrong login name or password" when
// a login name was typed) for a refused password, the engine's own lines for
// anything else.  waitSeconds receives n of a line "Wait n s ...", else 0.
QString LoginFailureText(const QString& engineMessage, bool namedLogin, int& waitSeconds);
// The line that counts down a wait.
QString LoginWaitText(int seconds);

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
  QLabel* LabelMessage = nullptr;     // why the last login failed, and any wait
  QTimer* TimerWait = nullptr;        // counts a wait down, once a second
  QPushButton* CommandClose = nullptr;
  QPushButton* CommandHelp = nullptr;

  void CommandDBPass_Click();
  // Shows why a login failed, from the engine's message, and holds the
  // submit button through a wait the message names.
  void ShowLoginFailure(const QString& engineMessage, bool namedLogin);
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
  void showMessageLines();

  QString failure_;       // the lines above the wait
  int waitLeft_ = 0;      // seconds until the next try
};

// Loads a login dialog and shows it modally over the main window.
void ShowLoginDialog();

}  // namespace admin
