/*
 * Edits a literature reference as tagged text, one tag and its value to a line. Loading fetches
 * the text from the engine and takes its stamp; clicking a tag either places the caret on that
 * tag's line or opens a pick list whose choice is worked into the text. Free string functions do
 * the reshaping, while the event filter handles the keys of the pick lists and the drops. Saving
 * runs through the base class, which gets the target, the question to the user and the follow-up
 * from the overrides and the engine call from Register. A RecordId below 1 stands for a new
 * reference.
 */
#include "editors/reference_editor.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "core/command_channel.h"
#include "core/help.h"
#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace editors {
namespace {

QPointer<ReferenceEditor> Instance;

constexpr int16_t ReferenceStamp = 3;   // GETRECORDSTAMP kind of references
constexpr int32_t PickListEntries = 500;
// The pick lists' designed size, 2295 x 1425 twips.
constexpr int PickListWidth = 153, PickListHeight = 95;

const QString ReportTitle = QStringLiteral("Register Reference Report");

QString UpperFirst(const QString& word) {
  if (word.isEmpty()) return word;
  return word.left(1).toUpper() + word.mid(1);
}

// The source rule's table of words kept as words.
QString SourceWord(const QString& word) {
  static const QStringList keep = {QStringLiteral("and"),     QStringLiteral("und"),
                                   QStringLiteral("of")};
  const QString w = word.toLower();
  if (keep.contains(w)) return w + QLatin1Char(' ');
  if (w == QLatin1String("acta")) return QStringLiteral("Acta ");
  if (w == QLatin1String("nauk")) return QStringLiteral("Nauk ");
  if (w == QLatin1String("usa")) return QStringLiteral("USA ");
  if (w == QLatin1String("udssr")) return QStringLiteral("UDSSR ");
  if (w == QLatin1String("ussr")) return QStringLiteral("USSR ");
  if (w == QLatin1String("sssr")) return QStringLiteral("SSSR ");
  if (w == QLatin1String("journal")) return QStringLiteral("Journal ");
  if (w == QLatin1String("chemistry")) return QStringLiteral("Chemistry ");
  return UpperFirst(word) + QStringLiteral(". ");
}

// A key that writes or edits text rather than moving in a pick list.
bool TypesIntoText(const QKeyEvent& key) {
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (key.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
      return true;
    default: break;
  }
  const QString text = key.text();
  return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

QString CutAnnotation(const QString& entry) {
  const qsizetype p = entry.indexOf(QLatin1Char('['));
  if (p < 0) return entry;
  // For "Smith J [12]" the bracket is at 8, so 7 characters remain: "Smith J". With the bracket at
  // 0 the max keeps left() from getting -1, which would return the whole string.
  return entry.left(std::max<qsizetype>(0, p - 1));
}

QString AuthorForm(const QString& entry) {
  QString e = UpperFirst(entry);
  const qsizetype blank = e.indexOf(QLatin1Char(' '));
  if (blank < 0) return e;
  // "smith j a" becomes "Smith, ", then "J. " and last "A."; in "smith john" the longer word is
  // capitalised without a period, giving "Smith, John".
  QString out = e.left(blank) + QStringLiteral(", ");
  const QStringList words = e.mid(blank + 1).split(QLatin1Char(' '));
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& w = words[i];
    const bool last = i + 1 == words.size();
    if (w.size() <= 1)
      out += w.toUpper() + (last ? (w.isEmpty() ? QString() : QStringLiteral(".")) : QStringLiteral(". "));
    else
      out += UpperFirst(w) + (last ? QString() : QStringLiteral(" "));
  }
  return out;
}

QString SourceForm(const QString& entry) {
  if (entry != entry.toLower() || !entry.contains(QLatin1Char(' '))) return entry;
  // Empty words (from blanks in a row or at an end) are skipped.
  const QStringList words = entry.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return entry;
  QString out;
  for (qsizetype i = 0; i + 1 < words.size(); ++i) out += SourceWord(words[i]);
  // The last word bypasses SourceWord and ends the entry with a period: "acta chem scand" gives
  // "Acta " and "Chem. " from the loop, then "Scand."
  return out + UpperFirst(words.last()) + QLatin1Char('.');
}

TagEdit PickListLine(const QString& text, const QString& tag, const QString& value) {
  // The line break put in front lets the search below find a tag on the first line like on later
  // ones, and keeps it from matching the same letters inside a value.
  const QString t = core::CrLf + text;
  const qsizetype p = t.indexOf(core::CrLf + tag + QLatin1Char(' '), 0, Qt::CaseInsensitive);
  QString line = tag + QLatin1Char(' ') + value;
  QString result;
  if (p < 0) {
    result = line + t;
  } else {
    // The search starts behind the break that was matched; from p it would find that same break
    // and the line would seem empty.
    qsizetype e = t.indexOf(core::CrLf, p + 2);
    if (e < 0) e = t.size();
    const qsizetype valueStart = p + 2 + tag.size() + 1;
    if (tag != QLatin1String("SO"))
      line = tag + QLatin1Char(' ') + t.mid(valueStart, e - valueStart) + QStringLiteral("; ") + value;
    // Both remaining pieces are empty or begin with a line break, so they join without a
    // separator. With "SO Old" above "AU Doe, A." and the value "Roe, B." for AU, p is 8 and the
    // result is "AU Doe, A.; Roe, B." above "SO Old".
    result = line + t.left(p) + t.mid(e);
  }
  return {result, static_cast<int>(line.size())};
}

ReferenceEditor::ReferenceEditor(QWidget* parent)
    : RecordEditor(Setup{{QStringLiteral("NO RegNo"), QStringLiteral("AU Authors"),
                          QStringLiteral("SO Source"), QStringLiteral("ED Editors"),
                          QStringLiteral("VO Volume"), QStringLiteral("PA Pages"),
                          QStringLiteral("PY Year"), QStringLiteral("KW Key Words")},
                         {QStringLiteral("new entry"), QStringLiteral("exist")},
                         core::HelpReferenceEditor},
                   parent) {
  setObjectName(QStringLiteral("Edit_R"));
  setWindowTitle(QStringLiteral("Edit Reference"));
  CommandClear = new QPushButton(QStringLiteral("&Clear"), this);
  connect(CommandClear, &QPushButton::clicked, this, [this] { CommandClear_Click(); });
  for (QListWidget** list : {&AUList, &SOList, &KWList}) {
    auto* l = new QListWidget(this);
    l->setSortingEnabled(true);
    l->hide();
    l->installEventFilter(this);
    connect(l, &QListWidget::itemClicked, this, [this, l] { PickList_Click(l); });
    *list = l;
  }
  setAcceptDrops(true);
  CData->viewport()->setAcceptDrops(true);
  CData->viewport()->installEventFilter(this);
  CList->viewport()->setAcceptDrops(true);
  CList->viewport()->installEventFilter(this);
  // The reply carries the target and the flags into the call, so anything the engine changes in
  // them goes back to the caller with the result and the answer.
  Register = [](int32_t target, const QString& text, int32_t flags, int64_t stamp) {
    RegisterReply r;
    r.id = target;
    r.flags = flags;
    std::string answer;
    r.result = REGISTERREFERENCEMANUAL(r.id, platform::toEngine(text), answer, r.flags, stamp,
                                       core::MainClient);
    r.answer = platform::fromEngine(answer);
    return r;
  };
  resize(560, 400);
}

ReferenceEditor::~ReferenceEditor() = default;

void ReferenceEditor::Form_Load() {
  SetFonts();
  RecordId = core::CurrentReferenceId;
  LoadReference();
  // Must follow LoadReference, which sets the mode that decides whether the number box is visible.
  ComboTyp_Click();
}

void ReferenceEditor::readInto(int32_t reference, int32_t session) {
  std::string label, marked;
  GETSINGLEREFERENCE(reference, label, marked, 6, session);
  // The edit form's tabs and line breaks as the text box shows them.
  std::string text;
  text.reserve(marked.size());
  for (size_t i = 0; i < marked.size(); ++i) {
    // A marker byte and a tab become two blanks, a marker and a carriage return a full line break;
    // ++i steps over the second byte. A marker before another byte, or at the very end, is copied
    // as it is.
    if (marked[i] == '\x01' && i + 1 < marked.size() && marked[i + 1] == '\t') {
      text += "  ";
      ++i;
    } else if (marked[i] == '\x01' && i + 1 < marked.size() && marked[i + 1] == '\r') {
      text += "\r\n";
      ++i;
    } else {
      text += marked[i];
    }
  }
  std::string plain;
  CONVERTTORTF(text, plain);
  SetText(platform::fromEngine(plain));
}

void ReferenceEditor::LoadReference() {
  // CommandClear_Click relies on this branch: it sets RecordId to 0 and loads, which empties the
  // text and switches to the mode for new entries.
  if (RecordId < 1) {
    TextNum->setText(QStringLiteral("1"));
    setWindowTitle(QStringLiteral("Edit new reference"));
    RecordStamp = 0;
    SetMode(EditModeNew);
    SetText(QString());
    KeepText();
    return;
  }
  TextNum->setText(QString::number(RecordId));
  setWindowTitle(QStringLiteral("Edit reference ") + QString::number(RecordId));
  SetMode(EditModeExisting);
  readInto(RecordId, core::MainClient);
  TakeStamp(ReferenceStamp);
  KeepText();
}

void ReferenceEditor::ComboTyp_Click() { TextNum->setVisible(RecordEditMode() == EditModeExisting); }

void ReferenceEditor::TextNum_Enter() {
  std::string label = platform::toEngine(TextNum->text());
  const int32_t n = LABELREFSTOCURR(label, core::MainClient);
  TextNum->setText(QString::number(n));
  if (n > 0) {
    RecordId = n;
    LoadReference();
  }
}

void ReferenceEditor::CommandClear_Click() {
  RecordId = 0;
  LoadReference();
}

void ReferenceEditor::hidePickLists() {
  for (QListWidget* l : {AUList, SOList, KWList}) {
    l->hide();
    // Emptied as well as hidden, because fillPickList appends and a second opening would list the
    // entries twice.
    l->clear();
  }
}

int ReferenceEditor::fillPickList(QListWidget* list, const QString& first, int32_t field) {
  list->addItem(first);
  std::vector<std::string> entries;
  if (REFLISTBOX(entries, field, PickListEntries, core::MainClient) > 0)
    for (const std::string& e : entries) list->addItem(platform::fromEngine(e));
  // The fixed first entry is counted too, so a result of 1 means that the engine supplied nothing.
  return list->count();
}

void ReferenceEditor::showPickList(QListWidget* list, double fontSizes) {
  const int fontPixels = CList->fontInfo().pixelSize();
  // At a font size of 12 pixels the lists for AU, SO and KW open 18, 36 and 96 pixels below the
  // top of the tag list, just to its right.
  list->setGeometry(CList->x() + CList->width(), CList->y() + static_cast<int>(fontSizes * fontPixels),
                    PickListWidth, PickListHeight);
  // A current row is needed at once: Enter takes the current item, and without one PickList_Click
  // returns.
  list->setCurrentRow(0);
  list->raise();
  list->show();
  list->setFocus();
}

void ReferenceEditor::CList_Click(int row) {
  hidePickLists();
  if (row < 0) return;
  const QString tag = CList->item(row)->text().left(2);
  if (tag == QLatin1String("AU")) {
    if (fillPickList(AUList, QStringLiteral(" New Author"), 0) > 1) {
      showPickList(AUList, 1.5);
      return;
    }
    AUList->clear();
  } else if (tag == QLatin1String("SO")) {
    fillPickList(SOList, QStringLiteral(" New Source"), 1);
    showPickList(SOList, 3);
    return;
  } else if (tag == QLatin1String("KW")) {
    if (fillPickList(KWList, QStringLiteral(" New Keyword"), 4) > 1) {
      showPickList(KWList, 8);
    } else {
      KWList->clear();
      CData->setFocus();
    }
    return;
  }
  const TagEdit e = ReferenceTagLine(Text(), tag + QLatin1Char(' '));
  // An unchanged text is not set again; then just the caret moves.
  if (e.text != Text()) SetText(e.text);
  PutCaret(e.caret);
}

void ReferenceEditor::PickList_Click(QListWidget* list) {
  // Moving through a list with the keys must not count as a choice; the event filter sets -1 for
  // such keys and resets it on release or before it passes Enter on.
  if (PickListKeyDown == -1) return;
  const QListWidgetItem* item = list->currentItem();
  if (!item) return;
  // The first entry (sorted first by its leading blank) inserts the tag only.
  QString entry = list->row(item) == 0 ? QString() : CutAnnotation(item->text());
  QString tag;
  if (list == AUList) {
    tag = QStringLiteral("AU");
    // An empty entry passes through AuthorForm and SourceForm unchanged. PickListLine then makes a
    // bare tag, or for AU and KW with a line present adds "; ", ready for typing.
    entry = AuthorForm(entry);
  } else if (list == SOList) {
    tag = QStringLiteral("SO");
    entry = SourceForm(entry);
  } else {
    tag = QStringLiteral("KW");
  }
  const TagEdit e = PickListLine(Text(), tag, entry);
  SetText(e.text);
  PutCaret(e.caret);
  // Comes last since it clears the list and with it deletes the item read above.
  hidePickLists();
}

void ReferenceEditor::DropOnText() {
  const core::HandOverRecord h = core::HandOver;
  if (h.ReferenceId < 1 || core::TemplateSession == 0 || h.Session != core::TemplateSession) return;
  // The number, the mode and the number box stay: the copy is saved as new
  // or over the reference loaded.
  readInto(h.ReferenceId, h.Session);
}

bool ReferenceEditor::SaveTarget(int32_t& target, QString& text) {
  text = Text();
  // The mode decides, not RecordId: a loaded reference saved in the mode for new entries gets
  // target 0. The other way round, the existing mode after Clear has no number to save to and is
  // refused.
  if (RecordEditMode() == EditModeNew) {
    target = 0;
    return true;
  }
  if (RecordId <= 0) {
    core::ShowMessage(QStringLiteral("Please specify a reference number or register as new reference"));
    return false;
  }
  target = RecordId;
  return true;
}

int16_t ReferenceEditor::AskUser(const QString& answer, int32_t target) {
  // Saving over a stored reference: Enter edits again.
  return core::AskMessage(answer + core::CrLf + QStringLiteral("Save (yes) or Edit again (no)"),
                          52 + (target > 0 ? platform::MbDefaultButton2 : 0));
}

void ReferenceEditor::AfterCall(const QString& answer) {
  if (!answer.isEmpty()) core::ShowInfoText(ReportTitle, answer);
}

void ReferenceEditor::AfterSave() {
  // RecordId must name the saved reference by now. Loading it again shows the text as stored and
  // takes its present stamp.
  LoadReference();
  core::DefaultReferenceId = RecordId;
  core::RefreshDatabaseCounts(this);
}

bool ReferenceEditor::EditorCommand(int16_t code) {
  if (code != core::CmdRefresh) return false;
  layOut();
  return true;
}

void ReferenceEditor::layOut() {
  const int w = width(), h = height();
  if (isMinimized() || h < 10) return;
  const int left = ColumnWidth;
  PlaceColumn(CommandClear);
  // The tag list reaches down to 4 pixels above the bottom but keeps a height of at least 40: a
  // window height of 200 would leave it 24.
  CList->setGeometry(8, 172, left - 16, std::max(40, h - 176));
  CData->setGeometry(left, -1, w - left, h + 1);
}

void ReferenceEditor::resizeEvent(QResizeEvent* event) {
  RecordEditor::resizeEvent(event);
  layOut();
}

void ReferenceEditor::dragEnterEvent(QDragEnterEvent* event) {
  // A template reference dragged over the window gives it the focus; only
  // the text box takes the drop.
  if (core::IsOwnDrop(event) && core::HandOver.ReferenceId > 0 && core::TemplateSession != 0 &&
      core::HandOver.Session == core::TemplateSession)
    activateWindow();
  event->ignore();
}

bool ReferenceEditor::eventFilter(QObject* watched, QEvent* event) {
  auto* list = qobject_cast<QListWidget*>(watched);
  if (list && (list == AUList || list == SOList || list == KWList)) {
    switch (event->type()) {
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
          PickListKeyDown = 0;
          PickList_Click(list);
          return true;
        }
        if (key->key() == Qt::Key_Escape || TypesIntoText(*key)) {
          // Esc closes the list alone; typing goes on in the text, at
          // the caret where it stood.
          PickListKeyDown = 0;
          hidePickLists();
          CData->setFocus();
          if (key->key() != Qt::Key_Escape) {
            // The list received this key, so a copy with the same key, modifiers and text is sent
            // to the text box; otherwise the first character typed would be lost. Returning true
            // keeps the emptied list from acting on it as well.
            QKeyEvent typed(key->type(), key->key(), key->modifiers(), key->text(),
                            key->isAutoRepeat(), key->count());
            QCoreApplication::sendEvent(CData, &typed);
          }
          return true;
        }
        PickListKeyDown = -1;
        break;
      }
      case QEvent::KeyRelease:
        PickListKeyDown = 0;
        break;
      case QEvent::FocusOut:
        list->hide();
        break;
      default: break;
    }
    return RecordEditor::eventFilter(watched, event);
  }
  const bool text = watched == CData->viewport();
  if (text || watched == CList->viewport()) {
    const auto wanted = [] {
      return core::HandOver.ReferenceId > 0 && core::TemplateSession != 0 &&
             core::HandOver.Session == core::TemplateSession;
    };
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* e = static_cast<QDropEvent*>(event);
        if (core::IsOwnDrop(e) && wanted()) {
          activateWindow();
          if (text) {
            e->acceptProposedAction();
            return true;
          }
        }
        // Returning true even when refusing keeps the widget's own handling of dropped text from
        // running.
        e->ignore();
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (text && core::IsOwnDrop(e) && wanted()) {
          e->acceptProposedAction();
          DropOnText();
        } else {
          e->ignore();
        }
        return true;
      }
      default: break;
    }
  }
  return RecordEditor::eventFilter(watched, event);
}

ReferenceEditor* ReferenceEditorWindow() { return Instance; }

ReferenceEditor* OpenReferenceEditorWindow() {
  // If the open window does not give way, it is returned and no second one is made.
  if (!core::UnloadForReopening(Instance)) return Instance;
  Instance = new ReferenceEditor;
  ShowRecordEditor(Instance, 580, 440);
  return Instance;
}

}  // namespace editors
