// The database creation dialog.  One window does three jobs, chosen by the
// mode kept in its command slot: it creates a new, empty database with a
// copyright note, an information text and up to three passwords (mode 1);
// it changes the descriptions and passwords of the open main database
// (mode 2); and a second instance of it asks for the passwords again before
// either is carried out (mode 3).
//
// Callers: set CurrentSlot, load the dialog, write the mode, put the path
// into LabelBase (mode 1), show it modally over the main window; in mode 1
// read LabelBase back (empty: nothing created) and unload it.  RunCreateNew
// and RunChangeDescriptions below do exactly that.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/form.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace admin {

inline constexpr int CopyrightMaxLength = 100;
inline constexpr int InfoMaxLength = 200;

// The message of a failed creation (result below -1) with the engine's
// reason; -3 adds "Disk is full".
QString CreateErrorText(int32_t result, const QString& reason);

class Create : public platform::Form {
  Q_OBJECT

 public:
  explicit Create(QWidget* parent = nullptr);
  ~Create() override;

  QPushButton* CommandBase = nullptr;
  QLabel* LabelBase = nullptr;
  QLabel* LabelCopyright = nullptr;
  QLineEdit* TextCopyright = nullptr;
  QLabel* LabelInfo = nullptr;
  QPlainTextEdit* TextInfo = nullptr;
  QLabel* LabelReadPassword = nullptr;
  QLineEdit* TextReadPassword = nullptr;
  QLabel* LabelReadSet = nullptr;
  QCheckBox* CheckRemoveRead = nullptr;
  QLabel* LabelEditPassword = nullptr;
  QLineEdit* TextEditPassword = nullptr;
  QLabel* LabelEditSet = nullptr;
  QCheckBox* CheckRemoveEdit = nullptr;
  QLabel* LabelMasterPassword = nullptr;
  QLineEdit* TextMasterPassword = nullptr;
  QLabel* LabelMasterSet = nullptr;
  QCheckBox* CheckRemoveMaster = nullptr;
  QFrame* Line1 = nullptr;
  QPushButton* CommandOK = nullptr;
  QPushButton* CommandCancel = nullptr;
  QPushButton* CommandConfirm = nullptr;

  // The last of the codes 1 to 3 written into the command slot (0 before).
  int16_t Mode() const { return mode_; }
  // 0 for a new database; in mode 2 slot 1's Attributes as read when shown.
  int32_t AttributeWord() const { return attributeWord_; }

  // Asks for the passwords again in a second instance shown modally over
  // this one.  False when it was cancelled, or after the mismatch message.
  bool ConfirmPasswordsOK(QString& read, QString& edit, QString& master);

  void CommandBase_Click();
  void CommandOK_Click();
  void CommandCancel_Click();
  void CommandConfirm_Click();

 protected:
  void Form_Load() override;
  void Form_Unload() override;
  void Funktionen_Change() override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyMode();
  void fillDescriptions();
  void TextReadPassword_Change();
  void TextEditPassword_Change();
  void TextInfo_Change(int position, int added);
  void removeToggled(QCheckBox* check, QLineEdit* box);
  QString infoText() const;
  void wipePasswordBoxes();
  // The confirmation: the boxes not asked for are disabled; mirror fills
  // them from the box above while the user types (derived passwords).
  bool confirmPasswords(const QString& read, const QString& edit, const QString& master,
                        bool askRead, bool askEdit, bool askMaster, bool mirror);
  void createDatabase(const QString& copyright, const QString& info, QString& read,
                      QString& edit, QString& master);
  void changeDescriptions(const QString& copyright, const QString& info, QString& read,
                          QString& edit, QString& master);

  int16_t mode_ = 0;
  int32_t attributeWord_ = 0;
  bool mirror_ = true;
};

// The dialog part of "Create Data&base" (and of the export into a new
// database): mode 1 with path in LabelBase for the slot CurrentSlot.
// Returns the path of the created database, or an empty text when nothing
// was created.  On success the slot's Password holds the new Master
// password for the OpenDatabase that follows.
QString RunCreateNew(const QString& path);

// "Ch&ange Database Descriptions": mode 2 on slot 1, whose Name carries
// ".0zt" while the dialog is shown.
void RunChangeDescriptions();

}  // namespace admin
