// The property definitions editor: the owner of a database adds, renames,
// moves, retypes, reorders and removes the definitions of the property
// table.  The dialog edits a copy of the whole table and writes it back on
// "&Update and Finish"; nothing reaches the engine before.
#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/engine_types.h"
#include "platform/form.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

namespace admin {

// The table's sibling bookkeeping, on records 1 to N held 0-based.
namespace propdef {

// Records whose ParentId is id; 0 when id is 0 or less.
int CountChildren(const std::vector<PropertyDefinition>& table, int16_t id);
// Closes the place of record r among its siblings: every sibling placed
// after it moves up by one.  r itself is left as it is.
void ClosePlace(std::vector<PropertyDefinition>& table, size_t r);
// Moves record r from its place to place v among the children of parentId.
void MoveAmongSiblings(std::vector<PropertyDefinition>& table, size_t r, int16_t parentId, int v);
// Makes room at place v among the children of parentId and puts r there.
void InsertAmongSiblings(std::vector<PropertyDefinition>& table, size_t r, int16_t parentId,
                         int v);

// The engine form of a text cut to width bytes without splitting a "&#n;"
// reference, and written into the field blank-padded.
void WriteField(std::span<char> field, const QString& text);
// How many engine bytes text takes.
int StoredLength(const QString& text);

}  // namespace propdef

class EditPropDef : public platform::Form {
  Q_OBJECT

 public:
  explicit EditPropDef(QWidget* parent = nullptr);
  ~EditPropDef() override;

  QListWidget* ListProperties = nullptr;
  QListWidget* ListTypes = nullptr;
  QLineEdit* TextName = nullptr;
  QLineEdit* TextInfo = nullptr;
  QLabel* LabelType = nullptr;
  QLabel* LabelInfo = nullptr;
  QLabel* LabelUse = nullptr;
  QLabel* LabelSortOrder = nullptr;
  QLabel* LabelSOrder = nullptr;
  QScrollBar* ScrollSOrder = nullptr;
  QPushButton* CommandChange = nullptr;
  QPushButton* CommandRemove = nullptr;
  QPushButton* CommandUpdate = nullptr;
  QPushButton* CommandClose = nullptr;

  // The table as edited so far (records 1 to N at 0 to N-1).
  const std::vector<PropertyDefinition>& Table() const { return table_; }
  bool Editing() const { return editing_; }
  int ParentIndex() const { return parentIndex_; }
  int SameNameIndex() const { return sameNameIndex_; }

  void FillDefinitionLists(int16_t id);
  void ListProperties_Click();
  void ListTypes_Click();
  void TextName_Change();
  void ScrollSOrder_Change();
  void CommandChange_Click();
  void CommandRemove_Click();
  void CommandUpdate_Click();
  void CommandClose_Click();

 protected:
  void Form_Load() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PropertyDefinition& rec(int index) { return table_[static_cast<size_t>(index - 1)]; }
  int selectedRecord() const;
  int16_t selectedTypeId() const;
  void enterEditState();
  // Checks the name, type and place typed for the selected definition
  // (a message tells what keeps them), then writes them into the table.
  void apply();
  // Its steps; each check that fails shows its message and returns false.
  struct Change;
  bool nameAndTypeAccepted(const Change& c);
  // Under the parent chosen, or under a parent to make from the name.
  bool placeAccepted(Change& c);
  // No other definition has the name, nor that of a parent to make, nor
  // those of a renamed container's children.
  bool namesFree(Change& c);
  // The names of a renamed container's children fit and are free.
  bool childNamesFree(const Change& c);
  void writeChange(const Change& c);
  void setSortOrderControls(int maximum, int shown, bool enabled);

  std::vector<PropertyDefinition> table_;
  int parentIndex_ = -1;
  int sameNameIndex_ = -1;
  bool editing_ = false;
  bool quiet_ = false;   // programmatic changes of the controls
};

// Shows the editor modally over the main window; a table the engine does not
// hand over is reported and nothing is shown.
void ShowPropertyDefinitionEditor();

}  // namespace admin
