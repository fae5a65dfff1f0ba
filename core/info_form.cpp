/*
 * Stores titled texts and report file paths in fixed slots and shows one at a time in a window
 * that can also print, save and delete. A sender fills the inbox variables and sends a command
 * code; Funktionen_Change files the entry in a slot, FileItem mirrors that slot in Combo1, and
 * ShowEntry loads its text through SetShownText. Item data ties list and slots together: 0 to 10
 * is a text, 100 to 110 a report. The slots outlive the window, so Form_Load rebuilds the list
 * from them. Printing and saving work from shown_, not from the editor.
 */
#include "core/info_form.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>

#include "core/command_channel.h"
#include "core/file_dialogs.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/text_helpers.h"
#include "engine/engine_files.h"
#include "platform/text_codec.h"

namespace core {

QString InfoTitle;
QString InfoText;
QString ReportFileName;
std::array<QString, InfoSlots> InfoTitles;
std::array<QString, InfoSlots> InfoTexts;
std::array<QString, InfoSlots> ReportFiles;
int16_t InfoTextCounter = 0;
int16_t ReportCounter = 0;
int16_t NewestInfoEntry = -1;

// Clears the stored data only. The items in the list of an open window stay, so this belongs
// before the window is opened.
void ResetInfoState() {
  InfoTitle.clear();
  InfoText.clear();
  ReportFileName.clear();
  for (auto* list : {&InfoTitles, &InfoTexts, &ReportFiles})
    for (QString& s : *list) s.clear();
  InfoTextCounter = ReportCounter = 0;
  NewestInfoEntry = -1;
}

namespace {

// Every line end (CR LF, LF or a lone CR) as CrLf.
QString WithCrLf(const QString& text) {
  QString t = text;
  // CR LF has to be merged first; otherwise the next step would turn the pair into two line ends.
  // "a CR LF b CR c" becomes "a LF b LF c" here, and then both LF grow to CrLf.
  t.replace(CrLf, QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  t.replace(QLatin1Char('\n'), CrLf);
  return t;
}

// Report files are UTF-8 when they are valid UTF-8, else Latin-1.
QString DecodeReport(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end of the bytes count as an error too, instead of
  // being held back for a next call that never comes.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  return text;
}

// The slot for key: the one that holds it already, else the first free one,
// else the next one of the round robin.
int SlotFor(const std::array<QString, InfoSlots>& cells, const QString& key, int16_t& counter) {
  // Looking for the key first means that the same text or path sent twice reuses its slot and does
  // not push out another entry.
  for (int k = 0; k < InfoSlots; ++k)
    if (cells[static_cast<size_t>(k)] == key) return k;
  for (int k = 0; k < InfoSlots; ++k)
    if (cells[static_cast<size_t>(k)].isEmpty()) return k;
  // Reached only when all slots are taken. From the reset value 0 the first slot to be overwritten
  // is 1, then 2 and so on; after 10 it wraps to 0.
  counter = static_cast<int16_t>((counter + 1) % InfoSlots);
  return counter;
}

}  // namespace

QString ReportText(const QString& path) {
  // Only a regular file is read (a pipe would block, a folder has no text).
  if (!QFileInfo(path).isFile()) return QStringLiteral("(empty file)");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(empty file)");
  const qint64 size = file.size();
  if (size <= 0) return QStringLiteral("(empty file)");
  // Exactly 30000 bytes are still read; 30001 give the note. The note comes back as ordinary text,
  // so callers cannot tell it from file contents.
  if (size > MaxReportBytes)
    return QStringLiteral("File '") + path + QStringLiteral("' is too long.") + CrLf +
           QStringLiteral("Please, use another editor.");
  // The bound holds even if the file has grown since its size was taken. A failed read yields no
  // bytes and ends in the same note as an empty file.
  const QByteArray bytes = file.read(MaxReportBytes);
  if (bytes.isEmpty()) return QStringLiteral("(empty file)");
  return WithCrLf(DecodeReport(bytes));
}

namespace {

// A static inside a function is built at first use, so SetInfoPrinter works no matter in which
// order other globals are initialised. The factory is empty until it is set.
InfoPrinterFactory& printerFactory() {
  static InfoPrinterFactory f;
  return f;
}

QPointer<InfoForm>& instance() {
  static QPointer<InfoForm> form;
  return form;
}

// What the printing and the empty-text checks leave off either end.
constexpr QStringView BlanksAndLineEnds = u" \r\n";

}  // namespace

void SetInfoPrinter(InfoPrinterFactory factory) { printerFactory() = std::move(factory); }

// Once Init has succeeded, each way out passes through Release; EndDocument is called only when
// StartJob began a document. A null printer gives the same message as a failed Init.
QString PrintInfoText(const QString& text, InfoPrinter* printer) {
  if (!printer || !printer->Init()) return QStringLiteral("Error accessing printer");
  const QString trimmed = TrimmedOf(text, BlanksAndLineEnds);
  if (trimmed.isEmpty()) {
    printer->Release();
    return QStringLiteral("Nothing to print");
  }
  if (!printer->StartJob()) {   // the file choice cancelled, or a failure already shown
    printer->Release();
    return {};
  }
  printer->NewPage();
  int32_t y = printer->PrintY();
  const int32_t width = printer->PrintRight() - printer->PrintLeft();
  for (QString line : trimmed.split(CrLf)) {
    // The line is handed over as markup, so tabs must be replaced before it is converted and
    // measured; the measured and the drawn string are then the same.
    line.replace(QLatin1Char('\t'), MarkupTab);
    // The blank gives an empty line something to measure and draw, so that paragraph gaps survive
    // on paper.
    if (line.isEmpty()) line = QStringLiteral(" ");
    const std::string engineLine = platform::toEngine(line);
    // Height includes wrapping at the print width. With a page from 100 to 1000, a line of height
    // 80 at y 950 would end at 1030 and so moves to the next page; at y 900 it ends at 980 and
    // stays.
    const int32_t height = printer->MeasureLine(engineLine, width);
    // A line taller than a whole page stays on the fresh page it starts.
    if (y + height > printer->PrintBottom() && y > printer->PrintY()) {
      printer->NewPage();
      // Read again after NewPage, because the start position belongs to the current page.
      y = printer->PrintY();
    }
    printer->DrawLine(engineLine, printer->PrintLeft(), y, printer->PrintRight(),
                      printer->PrintBottom());
    y += height;
  }
  printer->EndDocument();
  printer->Release();
  return {};
}

// Works in two passes: first the widest cell of each column over all lines, then a running sum.
// Lines may have different numbers of tabs; a column exists as soon as one line has it.
QList<qreal> ColumnTabStops(const QString& text, const QFontMetrics& fm) {
  const int widest = MaxTabColumnChars * fm.averageCharWidth();
  const int gap = 2 * fm.averageCharWidth();
  std::vector<int> widths;   // of the columns that a tab ends
  for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
    const auto cells = line.split(QLatin1Char('\t'));
    // The last cell of a line has no tab after it, so its width never moves a stop.
    for (qsizetype c = 0; c + 1 < cells.size(); ++c) {
      // c rises by one from 0, so it is at most one past the end and a single new column is
      // enough.
      if (static_cast<size_t>(c) >= widths.size()) widths.push_back(0);
      const int w = std::min(widest, fm.horizontalAdvance(cells[c].toString()));
      widths[static_cast<size_t>(c)] = std::max(widths[static_cast<size_t>(c)], w);
    }
  }
  QList<qreal> stops;
  qreal at = 0;
  for (const int w : widths) {
    // With an average character width of 8 the gap is 16 and the cap 320. Columns 50 and 400 wide
    // count as 50 and 320, which puts the stops at 66 and 402.
    at += w + gap;
    stops.append(at);
  }
  return stops;
}

InfoForm::InfoForm(QWidget* parent) : platform::Form(parent) {
  setObjectName(QStringLiteral("InfoForm"));
  setWindowTitle(QStringLiteral("Information"));

  Combo1 = new QComboBox(this);
  Combo1->setObjectName(QStringLiteral("Combo1"));
  Combo1->setEditable(false);
  Combo1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  Combo1->setMinimumContentsLength(20);

  Text1 = new QPlainTextEdit(this);
  Text1->setObjectName(QStringLiteral("Text1"));
  Text1->setReadOnly(true);
  Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text1->setAcceptDrops(false);

  CommandDelete = new QPushButton(QStringLiteral("Delete File"), this);
  CommandDelete->setObjectName(QStringLiteral("CommandDelete"));
  CommandDelete->hide();

  PageScroll = new QScrollBar(Qt::Horizontal, this);
  PageScroll->setObjectName(QStringLiteral("PageScroll"));
  TextPage = new QLineEdit(this);
  TextPage->setObjectName(QStringLiteral("TextPage"));
  LabelPage = new QLabel(QStringLiteral("Page"), this);
  LabelPage->setObjectName(QStringLiteral("LabelPage"));
  LabelPageMax = new QLabel(this);
  LabelPageMax->setObjectName(QStringLiteral("LabelPageMax"));
  LabelPageMax->setTextFormat(Qt::PlainText);
  for (QWidget* w : {static_cast<QWidget*>(PageScroll), static_cast<QWidget*>(TextPage),
                     static_cast<QWidget*>(LabelPage), static_cast<QWidget*>(LabelPageMax)})
    w->hide();

  // The activated signal comes from a choice by the user, not from setCurrentIndex. Code that
  // selects an item therefore has to call ShowEntry itself.
  connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
  connect(CommandDelete, &QPushButton::clicked, this, [this] { CommandDelete_Click(); });
  // Comes after the widgets are made, because resizeEvent leads to Layout, which uses Combo1,
  // CommandDelete and Text1.
  resize(640, 420);
}

InfoForm::~InfoForm() = default;

// Rebuilds the list from the slots with the same item data that FileItem uses, so that later
// lookups by value find these items. Texts come before reports; free slots are left out.
void InfoForm::Form_Load() {
  ApplyScreenFont();
  for (int k = 0; k < InfoSlots; ++k)
    if (!InfoTexts[static_cast<size_t>(k)].isEmpty())
      Combo1->addItem(InfoTitles[static_cast<size_t>(k)], k);
  for (int k = 0; k < InfoSlots; ++k)
    if (!ReportFiles[static_cast<size_t>(k)].isEmpty())
      Combo1->addItem(ReportFiles[static_cast<size_t>(k)], ReportItemBase + k);
  // A combo box selects its first item by itself when it was empty. Nothing is shown yet, so the
  // selection is taken back.
  Combo1->setCurrentIndex(-1);
  Layout();
}

// Receives the codes that senders write into the window's slot, and empties the slot afterwards.
// Writing CmdNone therefore must do nothing, which the early return ensures.
void InfoForm::Funktionen_Change() {
  const int16_t code = Funktionen();
  if (code == CmdNone) return;
  if (code >= CmdInfoFile) {
    AddReportEntry();
  } else {
    switch (code) {
      case CmdInfoText: AddTextEntry(); break;
      case CmdShowInfo: ShowNewestInfoEntry(); break;
      case CmdPrint:
        // Unless the sender set ReplyPerform, the code is only a question: the window answers that
        // the command applies and prints nothing. CmdSave follows the same rule.
        if (CommandReply != ReplyPerform) CommandReply = ReplyApplies;
        else PrintShownText();
        break;
      case CmdSave:
        if (CommandReply != ReplyPerform) CommandReply = ReplyApplies;
        else SaveShownText();
        break;
      case CmdRefresh: ApplyScreenFont(); break;
      default: break;
    }
  }
  setFunktionen(CmdNone);
}

void InfoForm::resizeEvent(QResizeEvent* event) {
  platform::Form::resizeEvent(event);
  Layout();
}

void InfoForm::Layout() {
  if (isMinimized()) return;
  const int w = width();
  const int comboHeight = Combo1->sizeHint().height();
  const int buttonWidth = CommandDelete->sizeHint().width();
  // The button sits at the top edge beside the list; the list leaves room
  // for it also while it is hidden, so that nothing jumps.
  Combo1->setGeometry(0, 0, std::max(40, w - buttonWidth - 4), comboHeight);
  CommandDelete->setGeometry(w - buttonWidth, 0, buttonWidth, comboHeight);
  const int top = comboHeight + 2;
  Text1->setGeometry(0, top, w, std::max(0, height() - top));
}

void InfoForm::ApplyScreenFont() {
  const QFont font = ScreenFont();
  setFont(font);
  Text1->setFont(font);
  Text1->setTabStopDistance(12 * QFontMetrics(font).averageCharWidth());
  // Stops are measured in the font of Text1, so they have to be computed again after the font
  // changes.
  FitTabStops();
  Layout();
}

// Entries are matched by text, not by title: the same text sent with a new title only renames its
// entry. The title is emptied at the end so that it cannot stick to the next text.
void InfoForm::AddTextEntry() {
  if (InfoTitle.isEmpty()) InfoTitle = QStringLiteral("Information");
  const int k = SlotFor(InfoTexts, InfoText, InfoTextCounter);
  InfoTexts[static_cast<size_t>(k)] = InfoText;
  InfoTitles[static_cast<size_t>(k)] = InfoTitle;
  FileItem(k, InfoTitle);
  InfoTitle.clear();
  BringToFront();
}

void InfoForm::AddReportEntry() {
  // A title left in the inbox does not apply to a report and would otherwise name the next text.
  InfoTitle.clear();
  if (ReportFileName.isEmpty()) return;   // no file: nothing to list
  const int k = SlotFor(ReportFiles, ReportFileName, ReportCounter);
  ReportFiles[static_cast<size_t>(k)] = ReportFileName;
  FileItem(ReportItemBase + k, ReportFileName);
  BringToFront();
}

// Looking up by item data lets an overwritten slot keep its place in the list, with only the
// caption changed.
void InfoForm::FileItem(int value, const QString& caption) {
  int index = Combo1->findData(value);
  if (index >= 0) {
    Combo1->setItemText(index, caption);
  } else {
    Combo1->addItem(caption, value);
    index = Combo1->count() - 1;
  }
  NewestInfoEntry = static_cast<int16_t>(value);
  // Shown also when it was the selected item already.
  Combo1->setCurrentIndex(index);
  ShowEntry(value);
}

void InfoForm::Combo1_Click() {
  if (Combo1->currentIndex() < 0) return;
  ShowEntry(Combo1->currentData().toInt());
}

void InfoForm::ShowEntry(int value) {
  if (value >= ReportItemBase) {
    const int k = value - ReportItemBase;
    if (k >= InfoSlots) return;
    setWindowTitle(QStringLiteral("Report"));
    CommandDelete->show();
    // The file is read anew at each showing, so the window follows changes on disk; only the path
    // is stored.
    SetShownText(ReportText(ReportFiles[static_cast<size_t>(k)]));
    return;
  }
  if (value < 0 || value >= InfoSlots) return;
  setWindowTitle(QStringLiteral("Information"));
  CommandDelete->hide();
  SetShownText(WithCrLf(InfoTexts[static_cast<size_t>(value)]));
  TextPage->setText(QStringLiteral("1"));
  TextPage->setEnabled(false);
  LabelPageMax->setText(QStringLiteral("of 1"));
}

void InfoForm::SetShownText(const QString& text) {
  // Keeps CrLf for printing and saving, while the editor gets plain LF.
  shown_ = text;
  QString display = text;
  display.replace(CrLf, QStringLiteral("\n"));
  Text1->setPlainText(display);
  FitTabStops();
}

void InfoForm::FitTabStops() {
  // Starts from the current option so that the other settings, such as the tab distance, are kept.
  // A text without tabs gets an empty list, which removes the stops of the previous text.
  QTextOption option = Text1->document()->defaultTextOption();
  QList<QTextOption::Tab> tabs;
  for (const qreal at : ColumnTabStops(Text1->toPlainText(), QFontMetrics(Text1->font())))
    tabs.append(QTextOption::Tab(at, QTextOption::LeftTab));
  option.setTabs(tabs);
  Text1->document()->setDefaultTextOption(option);
}

void InfoForm::SetPlaceholder(const QString& note) {
  // This must come first: it empties shown_ and also the editor, so in the other order it would
  // wipe the note.
  SetShownText(QString());
  Text1->setPlainText(note);
}

void InfoForm::ShowNewestInfoEntry() {
  int index = NewestInfoEntry >= 0 ? Combo1->findData(static_cast<int>(NewestInfoEntry)) : -1;
  // The newest entry may be unset or no longer listed; then the last item of the list stands in.
  // An empty list gives -1 and leads to the placeholder.
  if (index < 0) index = Combo1->count() - 1;
  if (index >= 0) {
    Combo1->setCurrentIndex(index);
    ShowEntry(Combo1->itemData(index).toInt());
  } else {
    setWindowTitle(QStringLiteral("Information"));
    CommandDelete->hide();
    SetPlaceholder(QStringLiteral("(no information yet available)"));
  }
  BringToFront();
}

void InfoForm::CommandDelete_Click() {
  const int index = Combo1->currentIndex();
  const int value = index >= 0 ? Combo1->itemData(index).toInt() : -1;
  if (value >= ReportItemBase && value < ReportItemBase + InfoSlots) {
    // A reference into the slot array: clearing it frees the slot, so it has to keep its value
    // until the error message has been built.
    QString& path = ReportFiles[static_cast<size_t>(value - ReportItemBase)];
    QFile file(path);
    // A file that is gone already loses its entry all the same.
    if (file.exists() && !file.remove()) {
      ShowMessage(QStringLiteral("Cannot delete ") + path + CrLf + file.errorString());
      return;
    }
    path.clear();
    Combo1->removeItem(index);
    if (NewestInfoEntry == value) NewestInfoEntry = -1;
  }
  // The report is gone: the window shows no entry and is no report's.
  Combo1->setCurrentIndex(-1);
  setWindowTitle(QStringLiteral("Information"));
  CommandDelete->hide();
  SetShownText(QString());
}

void InfoForm::PrintShownText() {
  // Without information the printer is not even asked for.
  if (TrimmedOf(shown_, BlanksAndLineEnds).isEmpty()) {
    ShowMessage(QStringLiteral("Nothing to print"));
    return;
  }
  std::unique_ptr<InfoPrinter> printer;
  // The first call returns the stored factory, the second runs it. Without a factory the pointer
  // stays null, and PrintInfoText turns that into its message.
  if (printerFactory()) printer = printerFactory()();
  const QString message = PrintInfoText(shown_, printer.get());
  if (!message.isEmpty()) ShowMessage(message);
}

void InfoForm::SaveShownText() {
  if (TrimmedOf(shown_, BlanksAndLineEnds).isEmpty()) {
    ShowMessage(QStringLiteral("Nothing to save"));
    return;
  }
  const QString path = SaveFileDialog(QStringLiteral("Save Protocol as File"),
                                      QStringLiteral("Ascii text files (*.txt)|*.txt|All file (*.*)|*.*"),
                                      QStringLiteral("TXT"), DirReports, nullptr);
  if (path.isEmpty()) return;
  // One more line end is added after the text, whether or not it already ends with one.
  const QByteArray bytes = (shown_ + CrLf).toUtf8();
  std::string reason;
  if (!zt1::WriteFileReplacing(QFile::encodeName(path).toStdString(),
                               std::string(bytes.constData(), static_cast<size_t>(bytes.size())), reason)) {
    ShowMessage(QStringLiteral("Cannot write to ") + path + CrLf + platform::fromEngine(reason));
    return;
  }
  // The folder is remembered only after a successful write, not after a cancelled dialog or a
  // failure.
  SaveLastDirectory(DirReports, path);
  SetStatusMessage(MsgSaved);
}

void InfoForm::BringToFront() {
  // Inside an MDI area the frame around the form is what has to be raised; without one the form is
  // a window itself. Only a minimised window is restored, so a maximised one keeps its size.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    if (sub->isMinimized()) sub->showNormal();
    sub->show();
    sub->raise();
    if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
  } else {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
  }
  setFocus();
}

InfoForm* InfoWindow() {
  // The QPointer turns null when the form is destroyed, so a stale pointer is never tested. A form
  // that exists but is not open counts as no window.
  InfoForm* form = instance().data();
  return platform::Form::IsOpen(form) ? form : nullptr;
}

InfoForm* OpenInfoWindow() {
  if (InfoForm* open = InfoWindow()) return open;
  auto* form = new InfoForm;
  instance() = form;
  // Empty flags replace the default ToolWindowFlags, which have no maximise button. Without an MDI
  // area nothing is added, and the form keeps the size from its constructor.
  if (QMdiSubWindow* sub = AddChildWindow(form, Qt::WindowFlags())) sub->resize(640, 420);
  form->Show();
  return form;
}

void SendToInfoWindow(int16_t code) {
  InfoForm* form = OpenInfoWindow();
  // The reply value is shared by all senders, so it is put back afterwards; a sender in the middle
  // of its own question keeps its state. ReplyPerform makes CmdPrint and CmdSave act at once.
  const int16_t reply = CommandReply;
  CommandReply = ReplyPerform;
  SendCommand(form, code);
  CommandReply = reply;
}

void ShowInfoWindow() { SendToInfoWindow(CmdShowInfo); }

// The inbox has to be full before the code is sent, because the window reads it while handling the
// command.
void ShowInfoText(const QString& title, const QString& text) {
  InfoTitle = title;
  InfoText = text;
  SendToInfoWindow(CmdInfoText);
}

void ShowReportFile(const QString& path) {
  ReportFileName = path;
  SendToInfoWindow(CmdInfoFile);
}

}  // namespace core
