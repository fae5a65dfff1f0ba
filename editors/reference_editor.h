// The reference editor Edit_R: a literature reference of the main database
// as tagged record text, with pick lists of the authors, sources and
// keywords already stored; a reference of the template database dropped on
// the text is copied into it.  The reference saved last becomes the default
// reference of new properties.
#pragma once

#include <QString>
#include <cstdint>

#include "editors/record_editor.h"

class QListWidget;

namespace editors {

// A pick-list entry without its annotation: cut before the character in
// front of the first "[" (the blank the engine puts there); an entry that
// begins with "[" leaves nothing.
QString CutAnnotation(const QString& entry);
// An author index entry ("smith j a") as "Smith, J. A.".
QString AuthorForm(const QString& entry);
// A source index entry without capitals ("j am chem soc") abbreviated as
// "J. Am. Chem. Soc."; entries with a capital or without a blank stay.
QString SourceForm(const QString& entry);
// The text after choosing value for tag ("AU", "SO", "KW") from a pick
// list: the first line beginning with the tag (any case) gets the value
// appended after "; " (AU, KW) or replaced (SO) and moves to the top; with
// no such line a new one goes on top.  The caret is at the new line's end.
TagEdit PickListLine(const QString& text, const QString& tag, const QString& value);

class ReferenceEditor : public RecordEditor {
  Q_OBJECT

 public:
  explicit ReferenceEditor(QWidget* parent = nullptr);
  ~ReferenceEditor() override;

  QPushButton* CommandClear = nullptr;   // "&Clear"
  QListWidget* AUList = nullptr;
  QListWidget* SOList = nullptr;
  QListWidget* KWList = nullptr;
  // -1 while a key other than Enter is held down in a pick list.
  int16_t PickListKeyDown = 0;

  void LoadReference();
  void CommandClear_Click();
  void CList_Click(int row) override;
  void ComboTyp_Click() override;
  void TextNum_Enter() override;
  // A choice in one of the pick lists (the mouse or Enter).
  void PickList_Click(QListWidget* list);
  // A reference of the template database dropped on the text.
  void DropOnText();

 protected:
  void Form_Load() override;
  bool SaveTarget(int32_t& target, QString& text) override;
  int16_t AskUser(const QString& answer, int32_t target) override;
  bool Confirms(int16_t button) const override { return button == 6; }
  void AfterCall(const QString& answer) override;
  void AfterSave() override;
  bool EditorCommand(int16_t code) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;

 private:
  void layOut();
  void hidePickLists();
  // Fills a pick list with its first entry and the engine's index entries;
  // the number of entries.
  int fillPickList(QListWidget* list, const QString& first, int32_t field);
  void showPickList(QListWidget* list, double fontSizes);
  void readInto(int32_t reference, int32_t session);
};

// Edit "New Re&ference" and the openers of CmdEditRecord: the editor anew
// on CurrentReferenceId.
ReferenceEditor* OpenReferenceEditorWindow();
// The open reference editor, if any.
ReferenceEditor* ReferenceEditorWindow();

}  // namespace editors
