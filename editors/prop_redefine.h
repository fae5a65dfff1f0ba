// The modify-properties dialog PropRedefine: one action for the marked
// properties of a property list, with its target compound, target reference
// or texts; the list window carries the action out.
#pragma once

#include <QString>
#include <cstdint>

#include "core/editor_types.h"
#include "platform/form.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace core { class PictureBox; }

namespace editors {

class PropRedefine : public platform::Form {
  Q_OBJECT

 public:
  explicit PropRedefine(QWidget* parent = nullptr);
  ~PropRedefine() override;

  QLabel* LabelList = nullptr;
  QLabel* Label1 = nullptr;
  QListWidget* ListAction = nullptr;
  QLabel* Label2 = nullptr;
  QGroupBox* FrameComp = nullptr;
  QLabel* LabelCompID = nullptr;
  QLineEdit* TextComp = nullptr;
  core::PictureBox* Structure = nullptr;
  QGroupBox* FrameRefs = nullptr;
  QLabel* LabelRefID = nullptr;
  QLineEdit* TextRef = nullptr;
  core::PictureBox* Reference = nullptr;
  QGroupBox* FrameText = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Text1 = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* Text2 = nullptr;
  QCheckBox* Check1 = nullptr;
  QCheckBox* CheckCancel = nullptr;
  QPushButton* CommandOK = nullptr;
  QPushButton* CommandCancel = nullptr;

  int32_t TargetCompound = 0;
  int16_t TargetStructureKind = 0;
  int32_t TargetStructureNumber = 0;
  int32_t TargetReference = 0;

  // The row of the selected action, -1 while none is chosen.
  int ChosenAction() const;
  void ListAction_Click();
  void TextComp_Enter();
  void TextRef_Enter();
  void CommandOK_Click();
  void CommandCancel_Click();
  void SetCompData();
  // What the controls hold, as the caller reads them.
  core::PropRedefineAnswer Answer() const;

 protected:
  void Form_Load() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowReference();
  // The label the box showed after its last Enter: OK resolves a label
  // typed since as Enter would.
  QString enteredComp_, enteredRef_;
};

// Loads the dialog, names the list, shows it modally over the main window,
// reads its controls and unloads it.
core::PropRedefineAnswer ShowPropRedefine(const QString& labelList);

}  // namespace editors
