// The user definitions editor: the owner of a database adds, changes and
// removes the named users, their passwords and whose records each may not
// touch.  The dialog edits a copy of the whole table and writes it back on
// "&Update and Finish"; passwords are only ever written, never read back.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "engine/engine_types.h"
#include "platform/form.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace admin {

class EditUserDef : public platform::Form {
  Q_OBJECT

 public:
  explicit EditUserDef(QWidget* parent = nullptr);
  ~EditUserDef() override;

  QListWidget* ListProperties = nullptr;
  QLineEdit* TextName = nullptr;
  QLineEdit* TextInfo = nullptr;
  QLineEdit* TextPassword = nullptr;
  QLineEdit* TextPassword2 = nullptr;
  QListWidget* ListDeny = nullptr;
  QPushButton* CommandChange = nullptr;
  QPushButton* CommandRemove = nullptr;
  QPushButton* CommandUpdate = nullptr;
  QPushButton* CommandClose = nullptr;

  const std::vector<UserDefinition>& Table() const { return table_; }
  uint32_t EditedDenyMask() const { return denyMask_; }

  void FillUserList();
  void ListProperties_Click();
  void ListDeny_ItemCheck();
  void CommandChange_Click();
  void CommandRemove_Click();
  void CommandUpdate_Click();
  void CommandClose_Click();

 protected:
  void Form_Load() override;
  void Form_Unload() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int selected() const;
  void wipeTable();

  std::vector<UserDefinition> table_;
  QStringList names_;       // index 0 unused; 1 to n as read
  uint32_t denyMask_ = 0;
  bool quiet_ = false;
};

void ShowUserDefinitionEditor();

}  // namespace admin
