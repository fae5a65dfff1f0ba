// Small pieces shared by the administration dialogs: trimming as the old
// Trim did, wiping password texts, the keys of a dialog that is a Form
// rather than a QDialog, the frame of the definition editors and the
// modal showing of a dialog.
#pragma once

#include <QLabel>
#include <QString>
#include <optional>
#include <string>

class QAbstractButton;
class QEvent;
class QGridLayout;
class QKeyEvent;
class QLineEdit;
class QObject;
class QPushButton;
class QWidget;

namespace platform { class Form; }

namespace admin::detail {

// Leading and trailing blanks removed (blanks only, not tabs or line breaks).
QString TrimBlanks(const QString& text);

// Overwrites the bytes of an engine copy of a password, then empties it.
void WipeBytes(std::string& text);

// Empties a password box (and its undo history).
void WipeBox(QLineEdit* box);

// Clicks the visible, enabled default button among the form's buttons;
// false when there is none.
bool ClickDefaultButton(QWidget* form);

// The keys of a dialog: Escape clicks its cancel button, Return and Enter
// its default button, F1 shows its help topic. False for other keys, and
// for Return when there is no default button: the form's own handling then
// follows.
bool HandleDialogKey(QWidget* form, QKeyEvent* event, QAbstractButton* cancel, int helpTopic);

// The keys of a dialog whose Return always means one button: Escape clicks
// cancel, Return and Enter click ok (a disabled one does nothing), F1 shows
// the help topic when there is one.  False for other keys (F1 included when
// there is no topic): the form's own handling then follows.
bool HandleOkCancelKey(QKeyEvent* event, QAbstractButton* ok, QAbstractButton* cancel,
                       std::optional<int> helpTopic = std::nullopt);

// Selects the whole text of a line edit as it takes the focus (after the
// focus change, which would place the caret); other objects and events
// pass.
void SelectAllOnFocus(QObject* watched, QEvent* event);

// The four buttons the definition editors end with, made in this order:
// the change button (the default one), the remove button, "&Update and
// Finish" and "&Close and Cancel".
struct EditorButtons {
  QPushButton* change = nullptr;
  QPushButton* remove = nullptr;
  QPushButton* update = nullptr;
  QPushButton* close = nullptr;
};
EditorButtons AddEditorButtons(QWidget* form, const QString& changeText, const QString& removeText);
// The form's layout: its grid above the row of its four buttons.
void StackGridOverButtons(QWidget* form, QGridLayout* grid, const EditorButtons& buttons);

// Shows the engine's message of the main database, or `fallback` when the
// engine gives none.
void ShowEngineMessageOr(const QString& fallback);

// Shows a dialog modal over the main window, then unloads it unless it
// unloaded itself meanwhile.
void ShowModalOnce(platform::Form* dialog);

// A label for a file path: its text stays the whole path, but a path wider
// than the label is drawn shortened in the middle, so that the start and the
// file name with its extension stay in sight, and the whole path is its tip.
class PathLabel : public QLabel {
 public:
  explicit PathLabel(QWidget* parent) : QLabel(parent) {}
  // What the label shows now.
  QString ShownText() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace admin::detail
