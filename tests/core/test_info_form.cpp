// The information window: text and report entries with their slots and
// round robin, the size limit of report files, showing the newest entry,
// deleting report files, saving and printing the shown text.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>
#include <string>
#include <vector>

#include "core/command_channel.h"
#include "core/file_dialogs.h"
#include "core/info_form.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"

using core::InfoForm;

namespace {

// What a print job did, step by step.
struct PrintLog {
  bool available = true;
  // The print area is 500 wide and 25 high. Lines of 10 start at 100 and 110; a third at 120 would
  // end at 130, below the bottom of 125, and needs a new page.
  int32_t top = 100, left = 10, right = 510, bottom = 125, lineHeight = 10;
  std::vector<std::string> steps;
};

// The steps go to a log outside the printer, because the printer handed to the form is owned and
// destroyed there. The log is not owned and must outlive the printer.
class FakePrinter : public core::InfoPrinter {
 public:
  explicit FakePrinter(PrintLog* log) : log_(log) {}
  // The step is recorded even when the printer is unavailable, so a test can see that the attempt
  // was made.
  bool Init() override { log_->steps.push_back("init"); return log_->available; }
  bool StartJob() override {
    log_->steps.push_back("job");
    return true;
  }
  void NewPage() override { log_->steps.push_back("page"); }
  // Stays at the top of the page whatever has been drawn, so the position of each further line
  // must come from the measured heights.
  int32_t PrintY() const override { return log_->top; }
  int32_t PrintLeft() const override { return log_->left; }
  int32_t PrintRight() const override { return log_->right; }
  int32_t PrintBottom() const override { return log_->bottom; }
  // The text "TALL" measures 1000, far more than the 25 of a page; other lines get the height set
  // in the log.
  int32_t MeasureLine(const std::string& line, int32_t width) override {
    EXPECT_EQ(width, log_->right - log_->left);
    return line == "TALL" ? 1000 : log_->lineHeight;
  }
  void DrawLine(const std::string& line, int32_t left, int32_t top, int32_t right,
                int32_t bottom) override {
    EXPECT_EQ(left, log_->left);
    EXPECT_EQ(right, log_->right);
    EXPECT_EQ(bottom, log_->bottom);
    // A step reads as the top position, a blank and the text, for example "110 second line".
    log_->steps.push_back(std::to_string(top) + " " + line);
  }
  void EndDocument() override { log_->steps.push_back("end"); }
  void Release() override { log_->steps.push_back("release"); }

 private:
  PrintLog* log_;
};

class InfoFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    core::ResetInfoState();
    ASSERT_TRUE(dir.isValid());
    core::ProgramDir = dir.path() + "/";
    // The settings file lies in the temporary folder, so a remembered directory does not leak into
    // the user's own settings or into the next test.
    core::IniPath = dir.filePath("zethra.ini");
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages << text;
      return platform::IdOk;
    });
    // Only the first callback records anything: the message codes, in the order in which they
    // arrive.
    core::RegisterStatusLine({[this](int16_t code) { status.push_back(code); }, [](int16_t) {}, {}});
  }

  // The hooks go first, because they capture the fixture or a log local to the test. The windows
  // are then unloaded and their queued deletes delivered before the stored entries and shared
  // cells are reset.
  void TearDown() override {
    core::SetInfoPrinter({});
    core::RegisterStatusLine({});
    platform::SetFileDialogHook({});
    platform::SetMessageBoxHook({});
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Undoes the font that the refresh test sets, which would otherwise carry over to later tests.
    core::SetScreenFont(QFont());
    core::ResetInfoState();
    core::ResetSharedState();
  }

  // The file dialogs answer with path ("" = Cancel) and record the request.
  void answer(const QString& path) {
    // The path is captured by value, since the hook is called long after this function has
    // returned.
    platform::SetFileDialogHook([this, path](const platform::FileDialogRequest& r) {
      asked.push_back(r);
      return path.isEmpty() ? QStringList{} : QStringList{path};
    });
  }

  // Replaces an existing file of that name. The file is closed when f goes out of scope, so the
  // bytes are on disk when the path is returned.
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

  static QByteArray readFile(const QString& path) {
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from one that is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
  }

  static void closeWindow() {
    // Does nothing if no window is open. Otherwise the queued delete is delivered at once, so the
    // next show has to rebuild the list from the stored entries.
    if (InfoForm* w = core::InfoWindow()) w->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Keeps the order of the list, so tests can check the order as well as the names.
  static QStringList captions(const InfoForm* w) {
    QStringList out;
    for (int i = 0; i < w->Combo1->count(); ++i) out << w->Combo1->itemText(i);
    return out;
  }

  QTemporaryDir dir;
  QStringList messages;
  std::vector<int16_t> status;
  std::vector<platform::FileDialogRequest> asked;
};

TEST_F(InfoFormTest, TextEntriesAreFiledByTheirText) {
  core::ShowInfoText("Statistics", "a\r\nb");
  InfoForm* w = core::InfoWindow();
  ASSERT_NE(w, nullptr) << "1001 loads the window";
  EXPECT_EQ(captions(w), QStringList{"Statistics"});
  // The item data is the entry's slot: texts count from 0, reports from 100.
  EXPECT_EQ(w->Combo1->itemData(0).toInt(), 0);
  // The entry keeps CR LF, while the edit control returns single line feeds, so both forms are
  // checked.
  EXPECT_EQ(w->ShownText(), "a\r\nb");
  EXPECT_EQ(w->Text1->toPlainText(), "a\nb");
  EXPECT_TRUE(w->Text1->isReadOnly());
  EXPECT_EQ(w->windowTitle(), "Information");
  EXPECT_TRUE(w->CommandDelete->isHidden());
  EXPECT_EQ(w->TextPage->text(), "1");
  EXPECT_FALSE(w->TextPage->isEnabled());
  EXPECT_EQ(w->LabelPageMax->text(), "of 1");
  EXPECT_TRUE(core::InfoTitle.isEmpty()) << "the title is used up";
  // The command cell must be back at 0, ready for the next command.
  EXPECT_EQ(w->Funktionen(), 0);

  // The same text again keeps its entry and takes the new title.
  core::ShowInfoText("Statistics again", "a\r\nb");
  // The text is the key, not the title, so the list still has one line.
  EXPECT_EQ(captions(w), QStringList{"Statistics again"});
  // A different text with the same title is a second entry.
  core::ShowInfoText("Statistics", "c");
  EXPECT_EQ(captions(w), (QStringList{"Statistics again", "Statistics"}));
  EXPECT_EQ(w->Combo1->currentIndex(), 1);
  EXPECT_EQ(w->ShownText(), "c");
  // No title: "Information"; texts are shown as they are, never as markup.
  core::ShowInfoText("", "<b>bold?</b>\nline");
  EXPECT_EQ(w->Combo1->itemText(2), "Information");
  EXPECT_EQ(w->Text1->toPlainText(), "<b>bold?</b>\nline");
  EXPECT_EQ(w->ShownText(), "<b>bold?</b>\r\nline");

  // Choosing an entry in the list shows it.
  w->Combo1->setCurrentIndex(0);
  // Setting the index from code does not count as a user's choice in Qt, so the handler is called
  // directly.
  w->Combo1_Click();
  EXPECT_EQ(w->ShownText(), "a\r\nb");
  // Choosing the selected entry again shows it anyway.
  core::ShowInfoText("Statistics", "a\r\nb");
  EXPECT_EQ(w->ShownText(), "a\r\nb");
  EXPECT_EQ(w->Combo1->count(), 3);
}

TEST(InfoTabStops, EachStopClearsTheWidestCellBeforeIt) {
  const QFont font(QStringLiteral("Sans"), 10);
  const QFontMetrics fm(font);
  // Two average characters of space separate the widest cell from the next column.
  const int gap = 2 * fm.averageCharWidth();
  auto w = [&](const char* t) { return fm.horizontalAdvance(QString::fromLatin1(t)); };
  EXPECT_TRUE(core::ColumnTabStops("no columns\nat all", fm).isEmpty());
  const QList<qreal> stops =
      core::ColumnTabStops("Nucleus\tAbund.\tSpin\n35Cl\t  75.76 %\tSpin 3/2\t*\n", fm);
  // The second line has three tabs and so gives three stops; its last cell "*" has no tab after it
  // and adds none.
  ASSERT_EQ(stops.size(), 3);
  EXPECT_EQ(stops[0], std::max(w("Nucleus"), w("35Cl")) + gap);
  // Stops are measured from the left edge, so the width of a column is the difference between two
  // neighbouring stops.
  EXPECT_EQ(stops[1] - stops[0], std::max(w("Abund."), w("  75.76 %")) + gap);
  EXPECT_EQ(stops[2] - stops[1], w("Spin 3/2") + gap) << "a column only one line has";
  // One very long cell counts as its cap only.
  const QString longCell = QString(200, QLatin1Char('m')) + "\tx\nshort\ty";
  EXPECT_EQ(core::ColumnTabStops(longCell, fm),
            QList<qreal>{qreal(core::MaxTabColumnChars * fm.averageCharWidth() + gap)});
}

TEST_F(InfoFormTest, TabSeparatedColumnsLineUpInTheWindow) {
  // Cells of very different widths: fixed tab stops would leave them ragged.
  const QString text = "Nucleus\tAbund.\tSpin\r\n"
                       "35Cl\t  75.76 %\tSpin 3/2\r\n"
                       "WWWWWWWWWWWWWWW\t    0.0 %\tSpin unknown\r\n"
                       "i\t  24.24 %\tSpin 3/2\r\n";
  core::ShowInfoText("Columns", text);
  InfoForm* w = core::InfoWindow();
  ASSERT_NE(w, nullptr);
  QTextDocument* doc = w->Text1->document();
  // Column 0 starts at the margin in any case; only the columns after a tab depend on the stops.
  for (int column = 1; column <= 2; ++column) {
    std::vector<int> xs;
    for (int line = 0; line < 4; ++line) {
      const QTextBlock block = doc->findBlockByNumber(line);
      int at = 0;
      // Steps past as many tabs as the column number. In the last line, column 1 starts at 2 and
      // column 2 at 12, just after the tab at 11.
      for (int k = 0; k < column; ++k) at = static_cast<int>(block.text().indexOf('\t', at)) + 1;
      QTextCursor cursor(block);
      cursor.setPosition(block.position() + at);
      // Compares where the text is really laid out, not just which stops were set.
      xs.push_back(w->Text1->cursorRect(cursor).x());
    }
    for (int x : xs) EXPECT_EQ(x, xs[0]) << "column " << column;
  }
}

TEST_F(InfoFormTest, ElevenSlotsThenTheRoundRobin) {
  for (int i = 0; i <= 10; ++i) core::ShowInfoText(QString("T%1").arg(i), QString("text %1").arg(i));
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(core::InfoTexts[static_cast<size_t>(k)], QString("text %1").arg(k));

  // The twelfth text goes to slot 1, the thirteenth to slot 2 ... and after
  // slot 10 the round robin wraps to slot 0.  The entries live on while the
  // window is closed.
  for (int i = 11; i <= 23; ++i) {
    // Closing the window in the middle of the round shows that the next slot is remembered outside
    // the window: text 16 still goes to slot 6.
    if (i == 16) closeWindow();
    core::ShowInfoText(QString("T%1").arg(i), QString("text %1").arg(i));
    // Text 11 gives slot 1, text 20 slot 10, text 21 slot 0 and text 23 slot 2.
    const int slot = (i - 10) % 11;
    EXPECT_EQ(core::InfoTexts[static_cast<size_t>(slot)], QString("text %1").arg(i)) << i;
    InfoForm* w = core::InfoWindow();
    ASSERT_NE(w, nullptr);
    // A reused slot replaces its line in the list instead of adding a twelfth.
    EXPECT_EQ(w->Combo1->count(), 11);
    // Found by slot number, because the position in the list need not match the slot.
    const int index = w->Combo1->findData(slot);
    EXPECT_EQ(w->Combo1->itemText(index), QString("T%1").arg(i));
    EXPECT_EQ(w->Combo1->currentIndex(), index);
  }
  EXPECT_EQ(core::InfoTexts[0], "text 21");
  EXPECT_EQ(core::InfoTexts[2], "text 23");
  // Text 13 was stored in slot 3, and only a text 24 would overwrite it.
  EXPECT_EQ(core::InfoTexts[3], "text 13") << "slot 3 not reached again yet";
}

TEST_F(InfoFormTest, ReportFilesUpToThirtyThousandBytesAreShown) {
  // Exactly at the limit, which is still shown; one more byte gives the notice in place of the
  // content.
  const QByteArray full(30000, 'x');
  const struct {
    const char* name;
    QByteArray bytes;
    bool tooLong;
  } cases[] = {
      {"one.txt", "x", false},
      {"limit.txt", full, false},
      {"over.txt", full + "y", true},
  };
  for (const auto& c : cases) {
    const QString path = writeFile(c.name, c.bytes);
    core::ShowReportFile(path);
    InfoForm* w = core::InfoWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Report");
    EXPECT_FALSE(w->CommandDelete->isHidden());
    EXPECT_EQ(w->Combo1->currentText(), path);
    EXPECT_GE(w->Combo1->currentData().toInt(), 100);
    if (c.tooLong)
      EXPECT_EQ(w->ShownText(), "File '" + path + "' is too long.\r\nPlease, use another editor.");
    else
      EXPECT_EQ(w->ShownText(), QString::fromLatin1(c.bytes)) << c.name;
  }
  // An empty file and a missing one get the same note, and both still take an entry: three files
  // from above plus these two make five.
  for (const QString& path : {writeFile("empty.txt", ""), dir.filePath("missing.txt")}) {
    core::ShowReportFile(path);
    EXPECT_EQ(core::InfoWindow()->ShownText(), "(empty file)") << qPrintable(path);
  }
  EXPECT_EQ(core::InfoWindow()->Combo1->count(), 5);
}

TEST_F(InfoFormTest, ReportEntriesAreFiledByPath) {
  // Mixes LF, CR LF and a lone CR. The single byte E9 at the end is not valid UTF-8, which forces
  // the fallback to Latin-1.
  const QString path = writeFile("r.txt", "first\nsecond\r\nthird\rlast \xe9");
  core::ShowReportFile(path);
  InfoForm* w = core::InfoWindow();
  EXPECT_EQ(w->ShownText(), QString::fromUtf8("first\r\nsecond\r\nthird\r\nlast é"))
      << "line ends become CR LF; a file that is not UTF-8 reads as Latin-1";
  EXPECT_EQ(w->Combo1->currentData().toInt(), 100);

  // The same letter as two bytes of valid UTF-8 must read as one character, not as two Latin-1
  // ones.
  writeFile("r.txt", "new \xc3\xa9");
  core::ShowInfoText("A text", "between");
  core::ShowReportFile(path);
  EXPECT_EQ(w->Combo1->count(), 2) << "the same path keeps its entry";
  EXPECT_EQ(w->ShownText(), QString::fromUtf8("new é")) << "and is read again";
  EXPECT_TRUE(core::InfoTitle.isEmpty());

  // r1 to r10 fill slots 1 to 10 beside the first report in slot 0; r11 finds no free slot and
  // starts the round robin at slot 1.
  for (int i = 1; i <= 11; ++i) core::ShowReportFile(writeFile(QString("r%1.txt").arg(i), "x"));
  EXPECT_EQ(core::ReportFiles[0], path);
  EXPECT_EQ(core::ReportFiles[1], dir.filePath("r11.txt")) << "the twelfth report replaces slot 1";
  EXPECT_EQ(w->Combo1->count(), 12) << "11 reports and the text";

  // An empty path must leave the list alone and still reset the command cell.
  core::ShowReportFile("");
  EXPECT_EQ(w->Combo1->count(), 12) << "no path, no entry";
  EXPECT_EQ(w->Funktionen(), 0);
}

TEST_F(InfoFormTest, ShowInfoShowsTheNewestInfoEntry) {
  core::ShowInfoWindow();
  InfoForm* w = core::InfoWindow();
  ASSERT_NE(w, nullptr) << "59 loads the window";
  EXPECT_EQ(w->Text1->toPlainText(), "(no information yet available)");
  EXPECT_TRUE(w->CommandDelete->isHidden());
  EXPECT_EQ(w->Combo1->count(), 0);
  // The note is no information: neither printed nor saved.
  PrintLog log;
  // Each print command gets a new printer from this factory, all writing to the one log.
  core::SetInfoPrinter([&log] { return std::make_unique<FakePrinter>(&log); });
  answer(dir.filePath("never.txt"));
  // Printer and file dialog are both ready, so the refusal can only come from there being nothing
  // to show. The dialog must not even be asked.
  core::SendCommand(w, core::CmdPrint);
  core::SendCommand(w, core::CmdSave);
  EXPECT_EQ(messages, (QStringList{"Nothing to print", "Nothing to save"}));
  EXPECT_TRUE(log.steps.empty());
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(QFile::exists(dir.filePath("never.txt")));
  messages.clear();

  const QString report = writeFile("job.txt", "done");
  core::ShowInfoText("Statistics", "numbers");
  core::ShowReportFile(report);
  core::ShowInfoText("Other", "words");
  // Selects the report, which is older than "Other". The reload below still shows "Other", so
  // looking at an entry does not make it the newest.
  w->Combo1->setCurrentIndex(1);
  w->Combo1_Click();
  closeWindow();

  // Reloaded: texts first, then reports, in slot order; the newest shown.
  core::ShowInfoWindow();
  w = core::InfoWindow();
  ASSERT_NE(w, nullptr);
  // While the window was open, the report stood between the two texts in order of arrival; the
  // rebuilt list puts it after them.
  EXPECT_EQ(captions(w), (QStringList{"Statistics", "Other", report}));
  EXPECT_EQ(w->ShownText(), "words");
  EXPECT_EQ(w->Combo1->currentText(), "Other");
  EXPECT_TRUE(w->isVisible());
}

TEST_F(InfoFormTest, DeleteFileRemovesTheFileAndItsEntry) {
  const QString kept = writeFile("kept.txt", "kept");
  const QString gone = writeFile("gone.txt", "gone");
  const QString report = writeFile("report.txt", "report");
  // The three reports take slots 0, 1 and 2, and the last one is shown, so it is the one the
  // button deletes.
  for (const QString& p : {kept, gone, report}) core::ShowReportFile(p);
  InfoForm* w = core::InfoWindow();

  ASSERT_EQ(w->windowTitle(), "Report");
  w->CommandDelete->click();
  EXPECT_FALSE(QFile::exists(report));
  EXPECT_EQ(captions(w), (QStringList{kept, gone}));
  // No other entry is selected in its place, so a second click cannot delete a file the user has
  // not chosen.
  EXPECT_EQ(w->Combo1->currentIndex(), -1);
  EXPECT_TRUE(w->CommandDelete->isHidden());
  EXPECT_EQ(w->Text1->toPlainText(), "");
  EXPECT_EQ(w->windowTitle(), "Information") << "no report is shown any more";
  EXPECT_TRUE(core::ReportFiles[2].isEmpty()) << "its slot is free again";

  // A file that is gone already loses its entry all the same.
  w->Combo1->setCurrentIndex(1);
  w->Combo1_Click();
  // Removed behind the window's back: the entry must go without a message, since the wanted result
  // is already there.
  ASSERT_TRUE(QFile::remove(gone));
  w->CommandDelete->click();
  EXPECT_EQ(captions(w), QStringList{kept});
  EXPECT_TRUE(messages.isEmpty());

  // One that cannot be removed stays, with the reason.
  const QString folder = dir.filePath("folder.txt");
  // A folder with content cannot be removed as a file, which makes the deletion fail whatever
  // rights the test runs with.
  ASSERT_TRUE(QDir().mkpath(folder + "/inside"));
  core::ShowReportFile(folder);
  w->CommandDelete->click();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Cannot delete " + folder + "\r\n")) << qPrintable(messages[0]);
  EXPECT_EQ(captions(w), (QStringList{kept, folder}));

  // Freed slots are taken again first.
  EXPECT_EQ(w->Combo1->itemData(1).toInt(), 100 + 1);
  core::ShowReportFile(report);
  EXPECT_EQ(w->Combo1->currentData().toInt(), 100 + 2);
}

TEST_F(InfoFormTest, SaveWritesTheShownTextWithALineEnd) {
  core::ShowInfoText("Statistics", QString::fromUtf8("line 1\r\nline 2\ttab \xce\xb1"));
  InfoForm* w = core::InfoWindow();
  // 5000 bytes are longer than the new text, so any remainder of the old file would show in the
  // comparison.
  const QString target = writeFile("saved.txt", QByteArray(5000, 'o'));
  answer(target);
  core::SendCommand(w, core::CmdSave);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Save Protocol as File");
  EXPECT_EQ(asked[0].filter, "Ascii text files (*.txt)|*.txt|All file (*.*)|*.*");
  EXPECT_EQ(asked[0].defaultExtension, "TXT");
  EXPECT_EQ(asked[0].kind, platform::FileDialogRequest::Save);
  // The Greek letter is written as UTF-8, and a final CR LF is added because the text does not end
  // with one.
  EXPECT_EQ(readFile(target), "line 1\r\nline 2\ttab \xce\xb1\r\n") << "the old, longer file is replaced";
  // Success goes to the status line only; no message box appears.
  EXPECT_EQ(status, std::vector<int16_t>{core::MsgSaved});
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(w->Funktionen(), 0);

  answer("");   // Cancel
  core::SendCommand(w, core::CmdSave);
  // Still the one code from the first save: a cancelled dialog reports nothing.
  EXPECT_EQ(status.size(), 1u);
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(w->Funktionen(), 0) << "also after a cancelled save";
}

TEST_F(InfoFormTest, AFailedSaveSaysWhyAndReportsNoSuccess) {
  core::ShowInfoText("Statistics", "numbers");
  InfoForm* w = core::InfoWindow();
  const QString folder = dir.filePath("folder.txt");
  ASSERT_TRUE(QDir().mkpath(folder));
  // Two ways to fail: the parent folder does not exist, or the target is itself a folder.
  for (const QString& target : {dir.filePath("no such folder/out.txt"), folder}) {
    messages.clear();
    answer(target);
    core::SendCommand(w, core::CmdSave);
    ASSERT_EQ(messages.size(), 1) << qPrintable(target);
    const QString head = "Cannot write to " + target + "\r\n";
    EXPECT_TRUE(messages[0].startsWith(head)) << qPrintable(messages[0]);
    EXPECT_GT(messages[0].size(), head.size()) << "with the reason";
    EXPECT_TRUE(status.empty()) << "no \"Data have been saved\"";
    EXPECT_EQ(w->Funktionen(), 0);
  }
  // The missing folder must not be created just to make the save work.
  EXPECT_FALSE(QFile::exists(dir.filePath("no such folder")));
  // Finds partly written or temporary files that a failed save might leave. The settings file may
  // be there, as it lives in the same folder.
  for (const QString& name : QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
    EXPECT_TRUE(name == "folder.txt" || name == "zethra.ini") << "left behind: " << qPrintable(name);
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

// A save that fails leaves the remembered folder as it was: the next dialog
// must not open in a place such as /proc, where listing may hang.
TEST_F(InfoFormTest, OnlyASaveThatSucceededMakesItsFolderTheRememberedOne) {
  core::ShowInfoText("Statistics", "numbers");
  InfoForm* w = core::InfoWindow();
  ASSERT_TRUE(QDir().mkpath(dir.filePath("kept")));
  struct Case {
    QString target, remembered;
  } cases[] = {
      {"/proc/zt-protocol.txt", "/start/"},
      {dir.filePath("no such folder/out.txt"), "/start/"},
      {dir.filePath("kept/out.txt"), dir.filePath("kept") + "/"},
  };
  for (const Case& c : cases) {
    // Set again in each round, so the result of one case does not become the starting point of the
    // next.
    core::SaveLastDirectory(core::DirReports, "/start/");
    answer(c.target);
    core::SendCommand(w, core::CmdSave);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].initialFolder, "/start/");
    // A failed save leaves "/start/"; after a successful one the target's folder is stored with a
    // closing slash.
    EXPECT_EQ(core::GetLastDirectory(core::DirReports), c.remembered) << qPrintable(c.target);
    asked.clear();
  }
}

TEST_F(InfoFormTest, PrintAndSaveAnswerQueries) {
  core::ShowInfoText("Statistics", "numbers");
  InfoForm* w = core::InfoWindow();
  // A real answer is prepared, so a query that wrongly started a save would show up in asked.
  answer(dir.filePath("never.txt"));
  PrintLog log;
  core::SetInfoPrinter([&log] { return std::make_unique<FakePrinter>(&log); });
  for (int16_t code : {core::CmdPrint, core::CmdSave}) {
    EXPECT_TRUE(core::QueryCommand(w, code)) << code;
    // The reply cell tells the asker that the command would be carried out; the return value alone
    // says only that it was answered.
    EXPECT_EQ(core::CommandReply, core::ReplyPerform);
  }
  // The form does not answer for this code, so the check shows that it does not claim every
  // command.
  EXPECT_FALSE(core::QueryCommand(w, core::CmdCopyText));
  EXPECT_TRUE(asked.empty()) << "a query saves nothing";
  EXPECT_TRUE(log.steps.empty()) << "and prints nothing";
}

TEST(InfoPrint, LinesTabsBlankLinesAndPages) {
  PrintLog log;   // lines of 10 from 100; the page ends at 125
  FakePrinter printer(&log);
  // The blanks before "col 1" and after "last" go, and so do the empty lines at the end. The empty
  // line in the middle prints as one blank at 110, and "last" would end at 130, so it opens a new
  // page.
  EXPECT_EQ(core::PrintInfoText("  col 1\tcol 2\r\n\r\nlast  \r\n\r\n", &printer), "");
  EXPECT_EQ(log.steps, (std::vector<std::string>{"init", "job", "page", "100 col 1\x01\tcol 2",
                                                  "110  ", "page", "100 last", "end", "release"}));

  // A line taller than a page does not leave an empty page before it.
  log.steps.clear();
  // The tall line is drawn at the top of the fresh page although it does not fit, since another
  // page would not help. The next line then needs a page of its own.
  EXPECT_EQ(core::PrintInfoText("TALL\r\nnext", &printer), "");
  EXPECT_EQ(log.steps, (std::vector<std::string>{"init", "job", "page", "100 TALL", "page",
                                                  "100 next", "end", "release"}));

  // Characters outside Latin-1 reach the engine as numeric references.
  log.steps.clear();
  core::PrintInfoText(QString::fromUtf8("\xce\xb1-Pinene"), &printer);
  // Step 3 is the first line drawn, after init, job and page. The letter alpha is U+03B1, which is
  // 945 in decimal.
  EXPECT_EQ(log.steps[3], "100 &#945;-Pinene");
}

TEST(InfoPrint, NoPrinterOrNothingToPrint) {
  PrintLog log;
  log.available = false;
  FakePrinter none(&log);
  EXPECT_EQ(core::PrintInfoText("text", &none), "Error accessing printer");
  // A printer that failed to start gets no further calls, not even a release.
  EXPECT_EQ(log.steps, std::vector<std::string>{"init"});
  EXPECT_EQ(core::PrintInfoText("text", nullptr), "Error accessing printer");

  // The log is reset in place, so printers that point to it stay valid.
  log = PrintLog{};
  FakePrinter printer(&log);
  EXPECT_EQ(core::PrintInfoText("  \r\n \r\n", &printer), "Nothing to print");
  // Once started, the printer is released even though no job was begun for the blank text.
  EXPECT_EQ(log.steps, (std::vector<std::string>{"init", "release"}));
}

TEST_F(InfoFormTest, PrintCommandPrintsTheShownEntry) {
  core::ShowInfoText("Isotopes", "Nucleus\tAbund.\r\n12C\t  98.93 %\r\n");
  InfoForm* w = core::InfoWindow();
  // No factory is set at this point, so the form has no printer to ask and must say so.
  core::SendCommand(w, core::CmdPrint);
  EXPECT_EQ(messages, QStringList{"Error accessing printer"}) << "no printing service yet";
  EXPECT_EQ(w->Funktionen(), 0);

  messages.clear();
  PrintLog log;
  // Makes the page long enough for both lines, so no page break mixes into the steps.
  log.bottom = 1000;
  core::SetInfoPrinter([&log] { return std::make_unique<FakePrinter>(&log); });
  core::SendCommand(w, core::CmdPrint);
  EXPECT_TRUE(messages.isEmpty());
  // Each tab gets the control character 1 before it, while the blanks that align the numbers are
  // kept.
  EXPECT_EQ(log.steps, (std::vector<std::string>{"init", "job", "page", "100 Nucleus\x01\tAbund.",
                                                  "110 12C\x01\t  98.93 %", "end", "release"}));
}

TEST_F(InfoFormTest, RefreshAppliesTheScreenFont) {
  core::ShowInfoText("Statistics", "numbers");
  InfoForm* w = core::InfoWindow();
  QFont font(QStringLiteral("DejaVu Sans"));
  // Only the size is checked, as the named family need not be installed.
  font.setPointSize(17);
  core::SetScreenFont(font);
  // The new font reaches a window that is already open through this command.
  core::SendCommand(w, core::CmdRefresh);
  EXPECT_EQ(w->Text1->font().pointSize(), 17);
  EXPECT_EQ(w->font().pointSize(), 17);
  EXPECT_EQ(w->Funktionen(), 0);
}

TEST_F(InfoFormTest, OpensAsAChildWindowOfTheMainWindow) {
  platform::Form main;
  auto* area = new QMdiArea(&main);
  area->setObjectName("MDIArea");
  main.resize(1000, 700);
  area->resize(1000, 700);
  main.show();
  // The area has its name and size and the main window is known before the first text is shown,
  // because that is when the information window is created and placed.
  core::MainForm = &main;

  core::ShowInfoText("Statistics", "numbers");
  InfoForm* w = core::InfoWindow();
  // QMdiArea wraps a widget in a frame of its own, so the frame is the parent of the form.
  auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(area->subWindowList().size(), 1);
  EXPECT_EQ(area->activeSubWindow(), sub);
  core::ShowReportFile(writeFile("r.txt", "r"));
  // The title of the frame has to follow the form when a report replaces a text.
  EXPECT_EQ(sub->windowTitle(), "Report");
  sub->showMinimized();
  core::ShowInfoWindow();
  EXPECT_FALSE(sub->isMinimized()) << "59 brings it to the front";
  // The existing window is restored; no second one is added to the area.
  EXPECT_EQ(area->subWindowList().size(), 1);
  EXPECT_EQ(core::OpenInfoWindow(), w);

  platform::Form::UnloadAll(&main);
  // The deletes are delivered while main and its area still exist, as both are locals of this
  // test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // main ends with this function, so the pointer is cleared before TearDown runs.
  core::MainForm = nullptr;
}

}  // namespace
