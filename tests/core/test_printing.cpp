// The printing service: job numbers of the day, page headers, margins and
// gaps at printer resolutions, PDF targets and the information window's
// printer over the service.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <sys/stat.h>
#include <vector>

#include "common/pdf_printing.h"
#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/info_form.h"
#include "core/printing.h"
#include "core/settings.h"
#include "engine/device_context.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/profile.h"

namespace {

class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetDatabaseSlots();
    core::ResetSettings();
    // Collects the texts instead of opening boxes; tests check both that an error was reported and
    // that a good run stayed silent.
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages << text;
      return platform::IdOk;
    });
    // Read at each call, so a test reaches the next day by changing today.
    core::SetPrintClock([this] { return today; });
    core::SetPrintRecorder([this](const core::PrintOp& op) { ops.push_back(op); });
  }
  void TearDown() override {
    platform::SetMessageBoxHook({});
    core::ResetDatabaseSlots();
  }

  // Reads the stored profile rather than the variables in memory, so it shows what the next job
  // will find. A missing key comes back empty.
  QString Setting(const char* key) const {
    return platform::GetPrivateProfileString(QStringLiteral("Printer"), QLatin1String(key), QString(),
                                             100, core::IniPath);
  }
  QString DateText() const { return QLocale().toString(today, QLocale::ShortFormat); }

  // One page with its header, the job ended and the printer released.
  bool PrintOnePage() {
    // StartPrintJob is reached only once InitPrinter has succeeded. The printer is released on
    // both failures, so a refused job leaves nothing open for the next one.
    if (!core::InitPrinter() || !core::StartPrintJob()) {
      core::ReleasePrinter();
      return false;
    }
    core::NewPrintPage();
    core::EndPrintJob();
    core::ReleasePrinter();
    return true;
  }

  PdfPrinting pdf;
  QDate today{2026, 12, 15};
  QStringList messages;
  std::vector<core::PrintOp> ops;
};

TEST(PrintingRules, JobNumbersPagesAndHeaders) {
  struct Case {
    const char *date, *job, *today;
    int16_t next;
  } cases[] = {
      {"15.12.26", " 4", "15.12.26", 5},   {"15.12.26", " 4", "16.12.26", 1},
      {"15.12.26", " 999", "15.12.26", 0}, {"15.12.26", " 0", "15.12.26", 1},
      {"", "", "15.12.26", 1},             {"15.12.26", "x", "15.12.26", 1},
  };
  // The same day counts on from the stored number (" 4" gives 5), another day starts at 1. After
  // 999 comes 0, and a text that is no number counts like 0, so "x" gives 1.
  for (const Case& c : cases)
    EXPECT_EQ(core::NextPrintJob(QLatin1String(c.date), QLatin1String(c.job), QLatin1String(c.today)), c.next)
        << c.date << "|" << c.job << "|" << c.today;
  // Pages wrap differently from jobs: 999 is followed by 1, not 0.
  for (auto [page, next] : std::vector<std::pair<int16_t, int16_t>>{{0, 1}, {1, 2}, {998, 999}, {999, 1}})
    EXPECT_EQ(core::NextPrintPage(page), next) << page;
  EXPECT_EQ(core::MakePrintHeader(QStringLiteral("/data/abc"), QStringLiteral("15.12.26"), 12),
            QStringLiteral("Zethra /data/abc / 15.12.26 / Page 12"));
  // Without a database name its place stays empty, which leaves two blanks before the slash.
  EXPECT_TRUE(core::MakePrintHeader(QString(), QStringLiteral("d"), 1).startsWith(QStringLiteral("Zethra  / d")));
}

TEST_F(PrintingTest, JobsOfADayCountOnAndThePageHeaderIsRightAligned) {
  core::Slots[core::SlotMain].Name = QStringLiteral("/data/demo");
  ASSERT_TRUE(PrintOnePage()) << messages.join('|').toStdString();
  EXPECT_EQ(core::PrintJob, 1);
  ASSERT_TRUE(PrintOnePage());
  EXPECT_EQ(core::PrintJob, 2);
  EXPECT_EQ(Setting("Date"), DateText());
  EXPECT_EQ(Setting("Job"), QStringLiteral("2"));   // written " 2", read trimmed

  // The ending 2-1 is job 2, page 1: the job number goes up with the second document while its
  // pages start again at 1.
  const QString header = QStringLiteral("Zethra /data/demo / ") + DateText() + QStringLiteral(" / Page 2-1");
  EXPECT_TRUE(pdf.Text().contains(header)) << pdf.Text().toStdString();
  // The file is the user's like any file the user creates, not private.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The umask can only be read by setting it, hence the two calls above. With a mask of 022 the
  // file must have mode 0666 & ~022 = 0644.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(pdf.Path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // Right end at PrintRight: the header's x plus its width.
  ASSERT_TRUE(core::InitPrinter());
  // Measured on a newly opened printer, as PrintOnePage released its own; the width is right only
  // with the same font and resolution as the printed header.
  int32_t x1 = 0, y1 = 0, w = 0, h = 0;
  WRITETEXTVB(*core::PrinterDC, header.toStdString(), 4, x1, y1, w, h);
  // Searched from the end because ops holds the pages of both jobs and the header text is that of
  // the second.
  const auto headerOp = std::find_if(ops.rbegin(), ops.rend(), [](const core::PrintOp& op) {
    return op.kind == core::PrintOp::Text;
  });
  ASSERT_NE(headerOp, ops.rend());
  EXPECT_EQ(headerOp->x1 + w, core::PrintRight);
  EXPECT_EQ(headerOp->y1, core::PrintTop);
  core::ReleasePrinter();

  // Puts the counter at its limit without printing 999 jobs. The next job gets 0, and the one on
  // the following day starts at 1 again.
  platform::WritePrivateProfileString(QStringLiteral("Printer"), QStringLiteral("Job"), QStringLiteral(" 999"),
                                      core::IniPath);
  ASSERT_TRUE(PrintOnePage());
  EXPECT_EQ(core::PrintJob, 0);
  today = today.addDays(1);
  ASSERT_TRUE(PrintOnePage());
  EXPECT_EQ(core::PrintJob, 1);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(PrintingTest, MarginsPenFontAndGapsFollowTheResolution) {
  struct Case {
    int dpi, margin, pen, fontPixels, gap;
  } cases[] = {{600, 236, 4, 92, 25}, {1200, 472, 8, 183, 50}};   // 472.5 rounds to even
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    // Set before InitPrinter, which is where margins, pen and font are taken from the resolution.
    platform::SharedPrinter()->setResolution(c.dpi);
    // Drops the previous round's operations, so the search from the front finds this page's rule.
    ops.clear();
    DeviceContext* dc = core::InitPrinter();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->dpiY(), c.dpi);
    EXPECT_EQ(core::PrintLeft, c.margin);
    EXPECT_EQ(core::PrintTop, c.margin);
    EXPECT_EQ(core::PrintRight, core::PageWidth - c.margin);
    EXPECT_EQ(core::PrintBottom, core::PageHeight - c.margin);
    EXPECT_GT(core::PageWidth, 7 * c.dpi);   // A4 less the printer's own margins
    EXPECT_EQ(dc->pen().width(), c.pen);
    // A point is 1/72 inch: 11 * 600 / 72 = 91.7 rounds to 92, and 11 * 1200 / 72 = 183.3 to 183.
    EXPECT_EQ(dc->font().pixelSize(), c.fontPixels);   // 11 points
    int32_t x1 = 0, y1 = 0, w = 0, h = 0;
    WRITETEXTVB(*dc, "A", 4, x1, y1, w, h);
    // A quarter of the text height in whole pixels, so it follows the font and not the resolution
    // directly.
    EXPECT_EQ(core::PrintLineGap, h / 4);
    EXPECT_GT(core::PrintLineGap, 0);
    ASSERT_TRUE(core::StartPrintJob());
    core::NewPrintPage();
    const auto rule = std::find_if(ops.begin(), ops.end(), [](const core::PrintOp& op) {
      return op.kind == core::PrintOp::Line;
    });
    ASSERT_NE(rule, ops.end());
    // From the top down: the header text, one line gap, the rule, then c.gap pixels to the first
    // line of the body, where PrintY stands after NewPrintPage.
    EXPECT_EQ(rule->y1, core::PrintTop + h + core::PrintLineGap);
    EXPECT_EQ(core::PrintY - rule->y1, c.gap);
    EXPECT_EQ(core::PrintX, core::PrintLeft);
    core::EndPrintJob();
    core::ReleasePrinter();
  }
  EXPECT_EQ(pdf.Pages(), 1);
}

TEST_F(PrintingTest, PdfTargetsThatCannotBeWrittenAndACancelledChoice) {
  // The file choice cancelled: no document, no message, no job counted.
  pdf.AnswerWith(QString());
  ASSERT_TRUE(core::InitPrinter());
  // InitPrinter succeeds even so; the cancelled choice appears as a job that does not start, and
  // the printer still has to be released.
  EXPECT_FALSE(core::StartPrintJob());
  core::ReleasePrinter();
  EXPECT_EQ(pdf.questions, 1);
  EXPECT_EQ(pdf.lastRequest.title, QStringLiteral("Print to PDF File"));
  EXPECT_EQ(pdf.lastRequest.filter, QStringLiteral("PDF Files (*.pdf)|*.pdf"));
  EXPECT_EQ(pdf.lastRequest.defaultExtension, QStringLiteral("PDF"));
  EXPECT_TRUE(messages.isEmpty());
  // SetUp reset the settings, so an empty value means that no job number was stored.
  EXPECT_TRUE(Setting("Job").isEmpty());

  // A folder that cannot take files: a plain file stands where it should be.
  QFile blocker(pdf.Path(QStringLiteral("plain")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.write("old");
  blocker.close();
  pdf.AnswerWith(QStringLiteral("plain/out.pdf"));
  ASSERT_TRUE(core::InitPrinter());
  // A path below a plain file can be refused before anything is printed, so the failure comes at
  // the start and with one message.
  EXPECT_FALSE(core::StartPrintJob());
  core::ReleasePrinter();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Cannot write to ") + pdf.Path(QStringLiteral("plain/out.pdf"))))
      << messages[0].toStdString();

  // A target that cannot be replaced keeps what it was; no temporary file stays.
  ASSERT_TRUE(QDir(pdf.dir.path()).mkpath(QStringLiteral("taken.pdf/inside")));
  // The target is a folder with something in it, so a finished file cannot take its place.
  pdf.AnswerWith(QStringLiteral("taken.pdf"));
  messages.clear();
  ASSERT_TRUE(core::InitPrinter());
  // Starting works here; the obstacle is met when the finished document is put in place, so the
  // message comes from ending the job.
  ASSERT_TRUE(core::StartPrintJob());
  core::NewPrintPage();
  core::EndPrintJob();
  core::ReleasePrinter();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Cannot write to ") + pdf.Path(QStringLiteral("taken.pdf"))));
  EXPECT_TRUE(QFileInfo(pdf.Path(QStringLiteral("taken.pdf/inside"))).isDir());
  // Hidden files are listed too, as a temporary file may have a dot name. Folders are left out, so
  // taken.pdf itself does not match the filter.
  const QStringList left = QDir(pdf.dir.path()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.filter(QStringLiteral("taken")).isEmpty()) << left.join(',').toStdString();
  // Shows that the listing works, so that the empty result for "taken" means something.
  EXPECT_TRUE(left.contains(QStringLiteral("plain")));
}

// The folder of a PDF file is offered again only once a document was
// written there: a folder where printing failed is never remembered.
TEST_F(PrintingTest, OnlyAFinishedPdfMakesItsFolderTheRememberedOne) {
  ASSERT_TRUE(QDir(pdf.dir.path()).mkpath(QStringLiteral("taken.pdf/inside")));
  ASSERT_TRUE(QDir(pdf.dir.path()).mkpath(QStringLiteral("kept")));
  // A known start value: a folder wrongly remembered after a failure would replace it.
  core::SaveLastDirectory(core::DirPrintFiles, QStringLiteral("/start/"));
  struct Case {
    const char* target;
    QString remembered;
  } cases[] = {
      {"missing/out.pdf", QStringLiteral("/start/")},   // refused at the start
      {"taken.pdf", QStringLiteral("/start/")},         // a folder stands there: found at the end
      {"kept/out.pdf", pdf.Path(QStringLiteral("kept")) + QLatin1Char('/')},
  };
  for (const Case& c : cases) {
    pdf.AnswerWith(QLatin1String(c.target));
    // The result is ignored because the first two targets are meant to fail.
    PrintOnePage();
    EXPECT_EQ(pdf.lastRequest.initialFolder, QStringLiteral("/start/")) << c.target;
    EXPECT_EQ(core::GetLastDirectory(core::DirPrintFiles), c.remembered) << c.target;
    // Puts the start folder back, since the case that succeeds changes it and every case expects
    // to be offered /start/.
    core::SaveLastDirectory(core::DirPrintFiles, QStringLiteral("/start/"));
  }
}

TEST_F(PrintingTest, InformationWindowPrintsTabbedReportsInColumnsOrReportsNoPrinter) {
  const QString report = QStringLiteral("Name\tValue\r\nalpha\tone\r\nbeta\ttwo");
  auto printer = core::MakeServiceInfoPrinter();
  // An empty text means success; otherwise the text is the error to show.
  EXPECT_EQ(core::PrintInfoText(report, printer.get()), QString());
  EXPECT_EQ(core::PrinterDC, nullptr);
  const QStringList lines = pdf.Text().split(QLatin1Char('\n'));
  // Gives the first line with the word, or an empty one if there is none.
  auto lineWith = [&lines](const QString& word) {
    for (const QString& l : lines)
      if (l.contains(word)) return l;
    return QString();
  };
  const QString one = lineWith(QStringLiteral("alpha")), two = lineWith(QStringLiteral("beta"));
  ASSERT_FALSE(one.isEmpty());
  // Columns are compared by character position in the text taken from the PDF. alpha and beta
  // differ in length, so the values line up only if the tab leads to a shared column.
  EXPECT_EQ(one.indexOf(QStringLiteral("one")), two.indexOf(QStringLiteral("two")));
  EXPECT_EQ(lineWith(QStringLiteral("Name")).indexOf(QStringLiteral("Value")), one.indexOf(QStringLiteral("one")));
  // The 5 is the length of "alpha": the value must start after a gap, not directly behind the
  // name.
  EXPECT_GT(one.indexOf(QStringLiteral("one")), one.indexOf(QStringLiteral("alpha")) + 5);
  EXPECT_FALSE(lineWith(QStringLiteral("Page 1-1")).isEmpty());

  platform::ResetSharedPrinter();
  EXPECT_EQ(core::InitPrinter(), nullptr);
  EXPECT_EQ(core::PrintInfoText(report, printer.get()), QStringLiteral("Error accessing printer"));
  // Still the one question from the successful print: without a printer the file choice is not
  // reached.
  EXPECT_EQ(pdf.questions, 1);
}

}  // namespace
