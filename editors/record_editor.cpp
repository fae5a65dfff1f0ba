/*
 * Runs the shared part of an editor that keeps one record as tagged text: finding or adding tag
 * lines, placing the caret, and saving through a replaceable register call. A derived editor
 * supplies the target, the questions and the reload, while CommandOK_Click drives them in a fixed
 * order and repeats the call after each confirmation. RecordId and RecordStamp tie a save to the
 * record loaded, so RecordId must be set before TakeStamp. The text last passed to KeepText
 * decides whether closing asks about lost changes.
 */
#include "editors/record_editor.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include "core/command_channel.h"
#include "core/help.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/text_helpers.h"
#include "editors/crlf_text.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace editors {
namespace {

// Position of the first line that begins with tag, -1 when none; with
// emptyOnly only a line holding the tag alone counts.
int FindTagLine(const QString& text, const QString& tag, Qt::CaseSensitivity cs, bool emptyOnly) {
  // The added line break lets the first line match like any other and makes a hit in t equal the
  // tag's position in text. For "AU x", CR LF, "TI y" and tag "TI " both are 6.
  const QString t = core::CrLf + text;
  const QString needle = core::CrLf + tag;
  qsizetype from = 0;
  while (true) {
    const qsizetype p = t.indexOf(needle, from, cs);
    if (p < 0) return -1;
    const qsizetype after = p + needle.size();
    if (!emptyOnly || after == t.size() || t.mid(after, 2) == core::CrLf) return static_cast<int>(p);
    // Going on by one character keeps the search moving, and the line break after a rejected line
    // can still start the next match.
    from = p + 1;
  }
}

}  // namespace

TagEdit CompoundTagLine(const QString& text, const QString& tag) {
  // A filled "CN " line is passed over, so clicking the tag again adds another name line instead
  // of entering the old one.
  const int p = FindTagLine(text, tag, Qt::CaseSensitive, tag == QLatin1String("CN "));
  if (p >= 0) return {text, p + static_cast<int>(tag.size())};
  return {tag + core::CrLf + text, static_cast<int>(tag.size())};
}

TagEdit ReferenceTagLine(const QString& text, const QString& tag) {
  const bool author = tag == QLatin1String("AU ");
  const int p = FindTagLine(text, tag, author ? Qt::CaseInsensitive : Qt::CaseSensitive, false);
  if (p >= 0) return {text, p + static_cast<int>(tag.size())};
  QString t = text;
  // Blanks on a single line count as empty and are replaced; a text with a line break is kept and
  // extended.
  if (t.trimmed().isEmpty() && !t.contains(QLatin1Char('\n'))) {
    t = tag;
  } else {
    if (author) t = core::RightTrimmed(t);
    // Adds a break only where one is missing. "AU Smith" with tag "TI " gives 8 + 2 + 3
    // characters, so the caret lands at 13.
    if (!t.endsWith(core::CrLf)) t += core::CrLf;
    t += tag;
  }
  return {t, static_cast<int>(t.size())};
}

RecordEditor::RecordEditor(const Setup& setup, QWidget* parent)
    : platform::Form(parent), setup_(setup) {
  ComboTyp = new QComboBox(this);
  // Filled before the signal is connected: the first item changes the current index, and
  // ComboTyp_Click is still pure virtual while this constructor runs.
  ComboTyp->addItems(setup.modes);
  TextNum = new QLineEdit(this);
  CommandOK = new QPushButton(QStringLiteral("&OK"), this);
  CommandCancel = new QPushButton(QStringLiteral("Cancel"), this);
  CData = new QPlainTextEdit(this);
  CData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  CList = new QListWidget(this);
  CList->addItems(setup.tags);
  TextNum->installEventFilter(this);
  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
  connect(CList, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { CList_Click(CList->row(item)); });
  connect(ComboTyp, &QComboBox::currentIndexChanged, this, [this] { ComboTyp_Click(); });
  // Until a caller assigns a real call, the default reply has result RegisterFailed, so OK reports
  // an error and saves nothing.
  Register = [](int32_t, const QString&, int32_t, int64_t) { return RegisterReply{}; };
}

RecordEditor::~RecordEditor() = default;

// The index is the mode, so setup.modes must list its entries in the order of the enum.
int16_t RecordEditor::RecordEditMode() const { return static_cast<int16_t>(ComboTyp->currentIndex()); }

void RecordEditor::SetMode(int16_t mode) {
  // Qt sends no change signal when the index stays the same, so the handler is called directly to
  // make it run in both cases.
  if (ComboTyp->currentIndex() == mode)
    ComboTyp_Click();
  else
    ComboTyp->setCurrentIndex(mode);
}

QString RecordEditor::Text() const { return CrLfText(CData); }

void RecordEditor::SetText(const QString& text) { SetCrLfText(CData, text); }

void RecordEditor::PutCaret(int position) {
  // Positions count CR LF as two characters; the box holds one.
  const QString before = Text().left(position);
  // After "AU x", CR LF and "TI " the caret is 9 in record text but 8 in the box.
  const int lineBreaks = static_cast<int>(before.count(core::CrLf));
  QTextCursor c = CData->textCursor();
  c.setPosition(std::min(position - lineBreaks, static_cast<int>(CData->toPlainText().size())));
  CData->setTextCursor(c);
  CData->setFocus();
}

void RecordEditor::SetFonts() {
  const QFont f = core::ScreenFont();
  setFont(f);
  CData->setFont(f);
}

// Reads for the current RecordId; a new record, with id 0, keeps stamp 0.
void RecordEditor::TakeStamp(int16_t kind) {
  RecordStamp = 0;
  if (RecordId > 0) GETRECORDSTAMP(kind, RecordId, RecordStamp, core::MainClient);
}

void RecordEditor::PlaceColumn(QPushButton* ownButton) {
  const int left = ColumnWidth;
  ComboTyp->setGeometry(8, 8, left - 16, 26);
  TextNum->setGeometry(8, 40, left - 16, 26);
  CommandOK->setGeometry(8, 72, left - 16, 28);
  CommandCancel->setGeometry(8, 104, left - 16, 28);
  ownButton->setGeometry(8, 136, left - 16, 28);
}

void RecordEditor::CommandOK_Click() {
  // The limit is measured on the CR LF text, where a line break counts as two characters.
  if (Text().size() > MaxRecordText) {
    core::ShowMessage(QStringLiteral("Too much data"));
    return;
  }
  int32_t target = 0;
  QString text;
  if (!SaveTarget(target, text)) return;
  // The stamp goes with an update of the record loaded, so a change made
  // since is not overwritten unasked.
  int64_t stamp = target > 0 && target == RecordId ? RecordStamp : 0;
  int32_t flags = 0;
  RegisterReply reply;
  while (true) {
    {
      platform::WaitCursor wait;
      reply = Register(target, text, flags, stamp);
    }
    // Runs before the result is looked at, so a derived editor sees the answer of failed and
    // refused calls too.
    AfterCall(reply.answer);
    if (reply.result == RegisterFailed) {
      std::string reason;
      GETENGINEMESSAGE(reason, core::MainClient);
      core::ShowMessage(QStringLiteral("Unexpected Error") + core::CrLf + platform::fromEngine(reason));
      return;
    }
    if (reply.result == RegisterRefused) {
      core::ShowMessage(reply.answer);
      return;
    }
    if (reply.result == RegisterAsk) {
      // The overwrite question comes once: flags then carry the bit into the next pass, and later
      // questions go to AskUser.
      if (reply.flags & ChangedSinceLoad && !(flags & ChangedSinceLoad)) {
        // Someone else saved the record meanwhile: Enter keeps their edit.
        if (core::AskMessage(reply.answer + QStringLiteral(". Overwrite?"),
                             52 + platform::MbDefaultButton2) != 6)
          return;
        stamp = 0;
      } else if (!Confirms(AskUser(reply.answer, target))) {
        return;
      }
      // Built from the reply rather than added to the old flags. A reply of 32768 is sent back as
      // 32769, with the stamp cleared above.
      flags = reply.flags | RegisterConfirmed;
      continue;
    }
    if (reply.result != RegisterSaved) return;
    break;
  }
  // Set before SetMode and AfterSave, whose derived steps may read it; a new record is an existing
  // one from here on.
  RecordId = reply.id;
  SetMode(EditModeExisting);
  TextNum->setText(QString::number(RecordId));
  AfterSave();
  core::ShowMessage(QStringLiteral("ok"));
  CommandCancel->setText(QStringLiteral("&Close"));
}

void RecordEditor::KeepText() { keptText_ = Text(); }

// Compares whole texts, so an edit typed and then undone by hand counts as no change.
bool RecordEditor::HoldsChanges() const { return Text() != keptText_; }

bool RecordEditor::QueryUnload() { return !HoldsChanges() || core::AskDiscardChanges(this); }

void RecordEditor::CommandCancel_Click() {
  if (QueryUnload()) Unload();
}

void RecordEditor::Funktionen_Change() {
  const int16_t code = Funktionen();
  // Zero is the resting value restored at the end of this method and carries no command.
  if (code == 0) return;
  core::SetStatusMessage(0);
  switch (code) {
    case core::CmdRefresh:
      SetFonts();
      EditorCommand(code);
      break;
    case core::CmdDatabaseClosing:
      // Answered here alone; this code is not passed on to EditorCommand.
      core::CommandReply = core::ReplyApplies;
      break;
    default:
      EditorCommand(code);
      break;
  }
  setFunktionen(0);
}

void RecordEditor::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    CommandCancel_Click();
    return;
  }
  if (event->key() == Qt::Key_F1) {
    core::ShowHelpTopic(setup_.helpTopic);
    return;
  }
  platform::Form::keyPressEvent(event);
}

bool RecordEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TextNum && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      TextNum_Enter();
      // Returning true consumes the key, so Enter in the number box does nothing beyond
      // TextNum_Enter.
      return true;
    }
  }
  return platform::Form::eventFilter(watched, event);
}

void ShowRecordEditor(RecordEditor* editor, int width, int height) {
  // Without a subwindow only the resize is skipped; the editor is still shown and focused.
  if (QMdiSubWindow* sub = core::AddChildWindow(editor, core::ToolWindowFlags | Qt::WindowMaximizeButtonHint))
    sub->resize(width, height);
  editor->Show();
  core::BringUp(editor);
  editor->CData->setFocus();
}

}  // namespace editors
