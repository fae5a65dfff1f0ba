// The property editor's group box and field list: the groups of the
// property definitions, the field lines of the group chosen and the lines
// a field click inserts.
#include "editors/property_editor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "core/picture_box.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"
#include "engine/engine.h"

namespace editors {

void PropertyEditor::LoadPropertyDefinitions(bool keepTyped) {
  const int32_t n = GETPROPERTYDEFINITIONCOUNTS(core::MainClient);
  Definitions.assign(static_cast<size_t>(std::max(0, n)), PropertyDefinition{});
  if (n > 0) GETPROPERTYDEFINITIONS(Definitions, core::MainClient);
  const int remembered = SelectedGroupIndex();
  // A save elsewhere keeps what the user typed, the caption and the number.
  const QString typed = Text(), caption = windowTitle(), number = TextProp->text(),
                count = LabPropAnz->text();
  const bool deleteShown = !CommandDelete->isHidden();
  groups_ = GroupEntries(Definitions);
  {
    const QSignalBlocker block(CCombo);
    CCombo->clear();
    for (const GroupEntry& g : groups_) CCombo->addItem(g.text, g.index);
    CCombo->setCurrentIndex(-1);
  }
  bool reselected = false;
  if (remembered >= 0)
    for (size_t i = 0; i < groups_.size(); ++i)
      if (groups_[i].index == remembered) {
        KeepPropertyFields = KeepPropertyFields || keepTyped;
        quietChoice_ = keepTyped;
        SelectGroup(static_cast<int>(i));
        quietChoice_ = false;
        reselected = true;
        break;
      }
  if (!reselected && remembered >= 0) {
    // The group is gone: nothing of it stays offered.
    CList->clear();
    GroupBinaryKind = 0;
    BinaryFieldName.clear();
    LabelBinType->hide();
    CommandClear->hide();
  }
  if (keepTyped) {
    SetText(typed);
    setWindowTitle(caption);
    TextProp->setText(number);
    LabPropAnz->setText(count);
    CommandDelete->setVisible(deleteShown);
  }
}

void PropertyEditor::SelectGroup(int entry) {
  {
    const QSignalBlocker block(CCombo);
    CCombo->setCurrentIndex(entry);
  }
  GroupChoice();
}

void PropertyEditor::CCombo_Click(int entry) {
  // A group chosen by hand starts a new property; the one shown stays as
  // it is stored.
  PropertyNumber = 0;
  PropertyStamp = 0;
  KeepPropertyFields = false;
  SelectGroup(entry);
}

void PropertyEditor::GroupChoice() {
  const int group = SelectedGroupIndex();
  if (group < 0) return;
  CList->clear();
  CData->clear();
  if (!KeepPropertyFields) {
    TextProp->clear();
    LabPropAnz->clear();
    CommandDelete->hide();
    setWindowTitle(QStringLiteral("Edit new property"));
  }
  KeepPropertyFields = false;
  LabelBinType->hide();
  CommandClear->hide();
  CGraph->Cls();
  CGraph->Refresh();
  GroupBinaryKind = 0;
  BinaryFieldName.clear();
  const GroupFields f = FieldsOfGroup(Definitions, group);
  CList->addItems(f.fields);
  if (f.binaryKind) {
    GroupBinaryKind = f.binaryKind;
    BinaryFieldName = f.binaryName;
    LabelBinType->setText(f.binaryCaption);
    LabelBinType->show();
    CommandClear->show();
  }
  if (CList->count() > 2) {
    CList->setCurrentRow(0);
    // A load or a refresh replaces the text at once: no line, no menu.
    if (!quietChoice_) CList_Click(0);
  }
  if (CCombo->currentText() == PropertyDefault.DefaultGroup) SetText(PropertyDefault.DefaultText);
  Layout();
}

void PropertyEditor::CList_Click(int row) {
  if (row < 0 || row >= CList->count()) return;
  const QString name = FieldLineName(CList->item(row)->text());
  const QString text = Text();
  if (name.trimmed().isEmpty() || text.size() >= MaxPropertyText) return;
  QString quick;
  const QStringList items = QuickPickItems(name);
  if (!items.isEmpty() && QuickPick) quick = QuickPick(items);
  const std::optional<TextEdit> e = InsertField(text, name, quick);
  if (!e) return;
  if (e->text != text) SetText(e->text);
  const QString before = e->text.left(e->caret);
  QTextCursor c = CData->textCursor();
  c.setPosition(std::min(e->caret - static_cast<int>(before.count(core::CrLf)),
                         static_cast<int>(CData->toPlainText().size())));
  CData->setTextCursor(c);
  if (!FocusPending) CData->setFocus();
}

}  // namespace editors
