// The frame of the record editors: a record held as tagged record text in
// a text box, a tag list that finds or inserts tag lines, the record modes
// and the save protocol, whose answer may make the user confirm and repeat
// the engine call.  The compound and reference editors build on it; so can
// any editor that saves a record text through a register call.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/form.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace editors {

inline constexpr int MaxRecordText = 20000;

enum RecordEditMode : int16_t { EditModeNew = 0, EditModeExisting = 1, EditModeNewMixture = 2 };

// RegisterResult values and the RegisterFlags bits the frame reads.
inline constexpr int32_t RegisterSaved = -1, RegisterAsk = -2, RegisterRefused = -3,
                         RegisterFailed = 0;
inline constexpr int32_t RegisterConfirmed = 1, ChangedSinceLoad = 1 << 15;

// Where a tag list click leaves the text and the caret.
struct TagEdit {
  QString text;
  int caret = 0;
};
// The compound editor's rule: the first line beginning with the tag
// ("CN " only when that line is empty), else the tag and a line break put
// before the first line.
TagEdit CompoundTagLine(const QString& text, const QString& tag);
// The reference editor's rule: AU found without regard to case, the other
// tags exactly; a tag not found is appended (an empty text becomes the
// tag alone; for AU the trailing blanks go first).
TagEdit ReferenceTagLine(const QString& text, const QString& tag);

// The answer of a register call.
struct RegisterReply {
  int32_t result = RegisterFailed;
  int32_t id = 0;
  int32_t flags = 0;
  QString answer;
};
// The register call the editor makes: target, text, flags, stamp.
using RegisterCall =
    std::function<RegisterReply(int32_t target, const QString& text, int32_t flags, int64_t stamp)>;

class RecordEditor : public platform::Form {
  Q_OBJECT

 public:
  struct Setup {
    QStringList tags;          // tag list entries
    QStringList modes;         // ComboTyp entries
    int32_t helpTopic = 0;
  };
  RecordEditor(const Setup& setup, QWidget* parent = nullptr);
  ~RecordEditor() override;

  QComboBox* ComboTyp = nullptr;
  QLineEdit* TextNum = nullptr;
  QPushButton* CommandOK = nullptr;
  QPushButton* CommandCancel = nullptr;
  QPlainTextEdit* CData = nullptr;
  QListWidget* CList = nullptr;

  int32_t RecordId = 0;
  // The stamp of the loaded record (GETRECORDSTAMP), 0 for a new one.
  int64_t RecordStamp = 0;
  // The engine call of a save; tests put a scripted engine here.
  RegisterCall Register;

  int16_t RecordEditMode() const;
  void SetMode(int16_t mode);
  QString Text() const;
  void SetText(const QString& text);
  // Places the caret at a character position and focuses the text box.
  void PutCaret(int position);

  void CommandOK_Click();
  // Closes the editor, after "Discard the changes?" when it holds any.
  void CommandCancel_Click();
  // Whether the editor holds changes of the user that were not saved: a
  // text other than the one loaded or saved last.
  virtual bool HoldsChanges() const;
  bool QueryUnload() override;
  virtual void CList_Click(int row) = 0;
  virtual void ComboTyp_Click() = 0;
  virtual void TextNum_Enter() = 0;
  virtual void SetFonts();

 protected:
  // Step 2 of a save: the target and the text sent; false stops the save.
  virtual bool SaveTarget(int32_t& target, QString& text) = 0;
  // The question of a RegisterAsk answer and whether the button confirms.
  virtual int16_t AskUser(const QString& answer, int32_t target) = 0;
  virtual bool Confirms(int16_t button) const = 0;
  // After every register call (the reference editor reports the answer).
  virtual void AfterCall(const QString& answer) { (void)answer; }
  // After a saved record: reload in mode 1 and the editor's own steps.
  virtual void AfterSave() = 0;
  // Reads the stamp of the record now loaded.
  void TakeStamp(int16_t kind);
  // The text as it stands is the one loaded or saved: nothing to lose.
  void KeepText();
  // The left column of every record editor, ColumnWidth wide: the mode box,
  // the number, OK, Cancel and the editor's own button below them.
  static constexpr int ColumnWidth = 150;
  void PlaceColumn(QPushButton* ownButton);

  void Funktionen_Change() override;
  // Codes beyond 26 and 56; true when the code is the editor's.
  virtual bool EditorCommand(int16_t code) { (void)code; return false; }
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  Setup setup_;

 private:
  QString keptText_;
};

// Shows a record editor just made as a maximizable tool window of the MDI
// area, its frame `width` x `height`, in front with the focus in its text.
void ShowRecordEditor(RecordEditor* editor, int width, int height);

}  // namespace editors
