// The property editor Edit_P: one property of the main database with its
// compound, its reference, its group, its field lines and its binary field
// (a structure, a picture, graph data, a compound or reference link).
//
// The window, its layout and the main window's commands are in
// property_editor.cpp; the group box and the field list in
// property_editor_fields.cpp; loading, saving, deleting and the default
// text in property_editor_record.cpp; the compound and reference frames in
// property_editor_frames.cpp; the binary field in property_editor_binary.cpp;
// the drops, presses and hints on the parts in property_editor_events.cpp.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "editors/property_editor_logic.h"
#include "engine/engine_types.h"
#include "platform/form.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace core { class PictureBox; }

namespace editors {

// Kept for as long as the program runs: the text Set Default stored.
struct DefaultPropertyText {
  QString DefaultGroup;
  QString DefaultText;
  bool EveryNewProperty = false;
};
extern DefaultPropertyText PropertyDefault;

class PropertyEditor : public platform::Form {
  Q_OBJECT

 public:
  explicit PropertyEditor(QWidget* parent = nullptr);
  ~PropertyEditor() override;

  QGroupBox* FrameComp = nullptr;
  QLabel* LabelCompID = nullptr;
  QLineEdit* TextComp = nullptr;
  core::PictureBox* Structure = nullptr;
  QGroupBox* FrameRef = nullptr;
  QLabel* LabelRefID = nullptr;
  QLineEdit* TextRef = nullptr;
  core::PictureBox* Reference = nullptr;
  QGroupBox* FrameProp = nullptr;
  QLabel* LabelPropID = nullptr;
  QLineEdit* TextProp = nullptr;
  QLabel* LabPropAnz = nullptr;
  QPushButton* CommandOK = nullptr;
  QPushButton* CommandCancel = nullptr;
  QPushButton* CommandDelete = nullptr;
  QPushButton* CommandDefault = nullptr;
  QPushButton* CommandClear = nullptr;
  QComboBox* CCombo = nullptr;
  QListWidget* CList = nullptr;
  QPlainTextEdit* CData = nullptr;
  core::PictureBox* CGraph = nullptr;
  QLabel* LabelBinType = nullptr;
  core::PictureBox* Lupe = nullptr;

  int32_t CompoundNumber = 0;
  int32_t PropertyNumber = 0;
  int32_t ReferenceNumber = 0;
  int16_t CompoundStructureKind = 0;
  int32_t CompoundStructureNumber = 0;
  // The stamp of the property loaded (GETRECORDSTAMP), 0 for a new one.
  int64_t PropertyStamp = 0;
  std::vector<PropertyDefinition> Definitions;
  int16_t GroupBinaryKind = 0;
  QString BinaryFieldName;
  int16_t StoredBinaryKind = 0;
  int32_t BinaryValue = 0;
  int32_t DrawingSlot = 0;
  int32_t MetafileHandle = 0;
  int32_t LinkedCompound = 0;
  int32_t LinkedReference = 0;
  int16_t GraphNumber = 0;
  // Set from load until the window is first activated, which gives the
  // text box the focus.
  bool FocusPending = false;
  bool KeepPropertyFields = false;
  int PressX = 0, PressY = 0;

  // The quick-pick menu and the choice dialog; tests script them.
  std::function<QString(const QStringList& items)> QuickPick;
  std::function<int16_t(const QString& title, const QString& info, const QStringList& options)> Choose;

  QString Text() const;
  void SetText(const QString& text);

  void LoadPropertyDefinitions(bool keepTyped = false);
  // Selects a group box entry as the program does (runs the group choice).
  void SelectGroup(int entry);
  // The user's choice of a group: a new property from here on.
  void CCombo_Click(int entry);
  void CList_Click(int row);
  void CommandOK_Click();
  // Closes the editor, after "Discard the changes?" when it holds any.
  void CommandCancel_Click();
  // Whether the user changed the property since it was loaded or saved:
  // its text, compound, reference, group or binary field.
  bool HoldsChanges() const;
  bool QueryUnload() override;
  void CommandDelete_Click();
  void CommandDefault_Click();
  void CommandClear_Click();
  void LoadProperty();
  void TextProp_Enter();
  void TextComp_Enter();
  void TextRef_Enter();
  void SetCompData();
  void ShowReference();
  void DrawBinary();
  void Layout();

  // Drops of HandOver.
  void DropOnCompound();
  void DropOnReference();
  void DropOnProperty();
  void DropOnBinary();
  // Mouse on the picture boxes.
  void StructureLeftPress(QPoint at);
  void StructureRightPress(bool ctrl);
  void ReferenceRightPress();
  void BinaryLeftPress(QPoint at);
  void BinaryRightPress(bool ctrl);
  void BinaryDoubleClick();
  void OpenCompoundWindow();
  void OpenReferenceWindow();

  // The group box entry of the selected group, -1 for none.
  int SelectedGroupIndex() const;

 protected:
  void Form_Load() override;
  void Form_Unload() override;
  void Funktionen_Change() override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The first activation, as a top-level window or as the active child of
  // the main window's MDI area.
  void Form_Activate();
  void SetFonts();
  void GroupChoice();
  void ReleaseBinary();
  void NewPropertyState();
  void Command(int16_t code);
  bool ask() const;
  void prepareLupe();
  // What a save would store, as a text to compare.
  QString recordState() const;
  void keepRecord();
  std::vector<GroupEntry> groups_;
  QString keptState_;
  // Counts the user's changes of the binary field.
  int binaryEdits_ = 0;
  bool layingOut_ = false;
  bool quietChoice_ = false;
};

// Edit "New Pr&operty" and the other openers: the editor anew on the
// current-record cells.
PropertyEditor* OpenPropertyEditorWindow();
PropertyEditor* PropertyEditorWindow();

}  // namespace editors
