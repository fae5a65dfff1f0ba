/*
 * Runs one print job at a time over module-wide state: the held printer context, the page metrics,
 * the job and page numbers and the current output position. Preparing the printer computes the
 * metrics, starting a job numbers it and opens the document, and each new page writes its header
 * and sets the position for what follows. Output goes through thin wrappers that also report to an
 * optional recorder. With no context held, the output functions return without drawing.
 */
#include "core/printing.h"

#include <QApplication>
#include <QCursor>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <utility>

#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/info_form.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "engine/device_context.h"
#include "engine/engine.h"
#include "platform/printer.h"
#include "platform/profile.h"
#include "platform/text_codec.h"

namespace core {

std::unique_ptr<DeviceContext> PrinterDC;
double PrinterTwipsPerPixelX = 0, PrinterTwipsPerPixelY = 0;
int32_t PageWidth = 0, PageHeight = 0;
int32_t PrintLeft = 0, PrintTop = 0, PrintRight = 0, PrintBottom = 0;
int32_t PrintLineGap = 0;
int32_t PrintX = 0, PrintY = 0;
int16_t PrintJob = 0;
int16_t PrintPage = 0;
QString PrintHeader;
int32_t PrintFirst = 0, PrintLast = 0;

namespace {

std::function<QDate()>& clock() {
  static std::function<QDate()> c;
  return c;
}

std::function<void(const PrintOp&)>& recorder() {
  static std::function<void(const PrintOp&)> r;
  return r;
}

// True while this module has a wait cursor on Qt's override stack, so that it is pushed and popped
// once per job.
bool waitCursor = false;
// The PDF file of the document in progress; its folder is remembered only
// when the document is complete in it.
QString PrintTarget;

void record(PrintOp::Kind kind, const std::string& text, int32_t mode, int32_t x1, int32_t y1,
            int32_t x2, int32_t y2) {
  // The page number is read here, so PrintPage must be advanced before a page is recorded.
  if (recorder()) recorder()(PrintOp{kind, text, mode, x1, y1, x2, y2, PrintPage});
}

// This text is stored and later compared as a string, so a changed locale format also restarts the
// job numbers at 1.
QString today() {
  const QDate d = clock() ? clock()() : QDate::currentDate();
  return QLocale().toString(d, QLocale::ShortFormat);
}

QString mainName() { return Slots[SlotMain].Name; }

// The information window's printer.
class ServiceInfoPrinter : public InfoPrinter {
 public:
  bool Init() override { return InitPrinter() != nullptr; }
  bool StartJob() override { return StartPrintJob(); }
  void NewPage() override { NewPrintPage(); }
  // The core:: prefix is needed because the method hides the variable of the same name.
  int32_t PrintY() const override { return core::PrintY; }
  int32_t PrintLeft() const override { return core::PrintLeft; }
  int32_t PrintRight() const override { return core::PrintRight; }
  int32_t PrintBottom() const override { return core::PrintBottom; }
  int32_t MeasureLine(const std::string& line, int32_t width) override {
    // The measuring starts at y 0, so the y2 that comes back is the height of the wrapped line.
    int32_t x1 = core::PrintLeft, y1 = 0, x2 = core::PrintLeft + width, y2 = 0;
    PrintText(line, 36, x1, y1, x2, y2);
    return y2;
  }
  void DrawLine(const std::string& line, int32_t left, int32_t top, int32_t right,
                int32_t bottom) override {
    PrintText(line, 33, left, top, right, bottom);
  }
  void EndDocument() override { EndPrintJob(); }
  void Release() override { ReleasePrinter(); }
};

}  // namespace

// For example, 567 twips at 600 dpi are 236.25, which gives 236.
int32_t TwipsToPixels(double twips, int dpi) { return RoundHalfEven(twips * dpi / 1440.0); }

QFont PrinterFontOf(const LogFontRecord& font, int dpiY) {
  QFont f(font.face());
  // The sign of the height is dropped. Height 10 at 600 dpi gives 83 pixels; the minimum of 1 is
  // there because Qt rejects a pixel size of 0.
  f.setPixelSize(std::max(1, RoundHalfEven(std::abs(font.height) * static_cast<double>(dpiY) / 72.0)));
  f.setBold(font.weight >= 600);
  return f;
}

int16_t NextPrintJob(const QString& storedDate, const QString& storedJob, const QString& todayText) {
  if (storedDate.isEmpty() || storedDate != todayText) return 1;
  const int32_t last = static_cast<int32_t>(LeadingNumber(storedJob));
  // The double modulo keeps the result in 0 to 999 even for a negative stored number: 12 gives 13,
  // 999 gives 0 and -5 gives 996.
  return static_cast<int16_t>(((last + 1) % 1000 + 1000) % 1000);
}

// The job number follows the word Page, and NewPrintPage adds the page: "Page 7-3" is the third
// page of job 7.
QString MakePrintHeader(const QString& databaseName, const QString& date, int16_t job) {
  return QStringLiteral("Zethra ") + databaseName + QStringLiteral(" / ") + date +
         QStringLiteral(" / Page ") + QString::number(job);
}

int16_t NextPrintPage(int16_t page) {
  const int16_t next = static_cast<int16_t>((page + 1) % 1000);
  // 0 is skipped because NewPrintPage takes it to mean that no page has been started.
  return next == 0 ? 1 : next;
}

DeviceContext* InitPrinter() {
  // Ends a document that is still open. If no new context can be had, PrinterDC stays null and the
  // page metrics keep their old values.
  ReleasePrinter();
  std::unique_ptr<DeviceContext> dc = GETPRINTER_HDC(PrinterSetup1, PrinterSetup2);
  if (!dc) return nullptr;
  PrinterDC = std::move(dc);
  const int dpiX = std::max(1, PrinterDC->dpiX()), dpiY = std::max(1, PrinterDC->dpiY());
  PrinterTwipsPerPixelX = 1440.0 / dpiX;
  PrinterTwipsPerPixelY = 1440.0 / dpiY;
  const QRect page = PrinterDC->pageRect();
  PageWidth = page.width();
  PageHeight = page.height();
  PrinterDC->setFont(PrinterFontOf(PrinterLogFont, dpiY));
  QPen pen(Qt::black);
  pen.setStyle(Qt::SolidLine);
  // At 600 dpi this is 4 pixels. At 72 dpi the half rounds to 0, which Qt draws as a one-pixel
  // line.
  pen.setWidth(TwipsToPixels(10, dpiX));
  PrinterDC->setPen(pen);
  PrintLeft = TwipsToPixels(567, dpiX);
  PrintRight = PageWidth - PrintLeft;
  // The vertical margin uses dpiY, as the two resolutions may differ.
  PrintTop = TwipsToPixels(567, dpiY);
  PrintBottom = PageHeight - PrintTop;
  int32_t x1 = 0, y1 = 0, w = 0, h = 0;
  // Measured after the font is set, since the gap is a quarter of that font's line height.
  WRITETEXTVB(*PrinterDC, "A", 4, x1, y1, w, h);
  PrintLineGap = h / 4;
  return PrinterDC.get();
}

bool StartPrintJob() {
  if (!PrinterDC) return false;
  QString file;
  if (platform::PrinterPrintsToFile()) {
    file = SaveFileDialog(QStringLiteral("Print to PDF File"), QStringLiteral("PDF Files (*.pdf)|*.pdf"),
                          QStringLiteral("PDF"), DirPrintFiles);
    // Leaving before the job is numbered means that a cancelled file choice uses up no number.
    if (file.isEmpty()) return false;
  }
  const QString date = today();
  const QString storedDate =
      platform::GetPrivateProfileString(QStringLiteral("Printer"), QStringLiteral("Date"), QString(), 12, IniPath);
  const QString storedJob =
      platform::GetPrivateProfileString(QStringLiteral("Printer"), QStringLiteral("Job"), QString(), 6, IniPath);
  // Only the text before a first NUL character in the stored date is compared.
  PrintJob = NextPrintJob(storedDate.section(QChar(0), 0, 0), storedJob, date);
  // Stored before the document begins, so a start that fails still uses up its number.
  WriteSetting(QStringLiteral("Printer"), QStringLiteral("Date"), date);
  WriteSetting(QStringLiteral("Printer"), QStringLiteral("Job"), QLatin1Char(' ') + QString::number(PrintJob));
  PrintHeader = MakePrintHeader(mainName(), date, PrintJob);
  // Marks that no page has been started, so the first NewPrintPage does not eject one.
  PrintPage = 0;
  // On failure the context is still held, and the caller has to release it.
  if (!PRINTER_STARTDOC(*PrinterDC, QStringLiteral("Zethra ") + mainName(), file)) {
    ShowMessage(platform::PrinterError());
    return false;
  }
  PrintTarget = file;
  // Override cursors need a QApplication; without one the job runs with the pointer unchanged.
  if (!waitCursor && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    waitCursor = true;
  }
  return true;
}

void NewPrintPage() {
  if (!PrinterDC) return;
  // The document opens on its first page, so only later pages need a break. After 999 the number
  // returns to 1, not 0, and the break still happens.
  if (PrintPage > 0) PrinterDC->newPage();
  PrintPage = NextPrintPage(PrintPage);
  PrinterDC->setFont(PrinterDC->font());
  PrinterDC->setPen(PrinterDC->pen());
  record(PrintOp::Page, {}, 0, 0, 0, 0, 0);
  const std::string header = platform::toEngine(PrintHeader + QLatin1Char('-') + QString::number(PrintPage));
  int32_t x1 = 0, y1 = 0, w = 0, h = 0;
  WRITETEXTVB(*PrinterDC, header, 4, x1, y1, w, h);
  // The header starts its own width left of the right margin. Copies are passed because PrintText
  // takes references and may change them.
  int32_t x = PrintRight - w, top = PrintTop, right = PrintRight, bottom = PrintBottom;
  PrintText(header, 1, x, top, right, bottom);
  // With PrintTop 236, a header height of 100 and a gap of 25 the rule lies at 361; at 600 dpi
  // output then starts at 386.
  const int32_t y = PrintTop + h + PrintLineGap;
  DrawPrinterLine(PrintLeft, y, PrintRight, y);
  PrintY = y + TwipsToPixels(60, PrinterDC->dpiY());
  PrintX = PrintLeft;
}

void DrawPrinterLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!PrinterDC) return;
  record(PrintOp::Line, {}, 0, x1, y1, x2, y2);
  // The line is recorded even if the context has no painter to draw it.
  if (QPainter* p = PrinterDC->painter()) {
    p->setPen(PrinterDC->pen());
    p->drawLine(x1, y1, x2, y2);
  }
}

int32_t PrintText(const std::string& text, int32_t mode, int32_t& x1, int32_t& y1, int32_t& x2,
                  int32_t& y2) {
  if (!PrinterDC) return ErrFailed;
  // The engine can overwrite the coordinates, so the recorder gets those the caller passed in.
  const int32_t left = x1, top = y1, right = x2, bottom = y2;
  const int32_t rc = WRITETEXTVB(*PrinterDC, text, mode, x1, y1, x2, y2);
  // Modes that only measure, such as 4 and 36, are not recorded. For mode 37 the bottom is known
  // only after the call, from y2.
  if (mode == 1 || mode == 33 || mode == 37)
    record(PrintOp::Text, text, mode, left, top, right, mode == 37 ? y2 : bottom);
  return rc;
}

int32_t PrintStructure(const EngineRect& box, int32_t flags, int32_t session) {
  if (!PrinterDC) return 0;
  const int32_t rc = DRAWSTRUCTUREDC(*PrinterDC, box, flags, session);
  // A call whose two low bits are both set is carried out but not recorded.
  if ((flags & 3) != 3) record(PrintOp::Structure, {}, flags & 3, box.left, box.top, box.right, box.bottom);
  return rc;
}

int32_t PrintPicture(const EngineRect& box, int32_t handle) {
  if (!PrinterDC) return ErrFailed;
  // Recorded before playing, whatever the call then returns.
  record(PrintOp::Picture, {}, 0, box.left, box.top, box.right, box.bottom);
  return PLAYMEMMETAFILE(box, *PrinterDC, handle);
}

void EndPrintJob() {
  if (!PrinterDC) return;
  // PrinterDC is null from here on, so further output does nothing until InitPrinter. The wait
  // cursor stays until ReleasePrinter.
  const QString message = platform::FinishPrinterDocument(std::move(PrinterDC));
  PrinterDC.reset();
  // Taken out first, so the next job starts with no target whichever branch follows. It is empty
  // for a printer that does not write to a file.
  const QString target = std::exchange(PrintTarget, QString());
  if (!message.isEmpty()) ShowMessage(message);
  else if (!target.isEmpty()) SaveLastDirectory(DirPrintFiles, target);
}

// Can be called with nothing held. Unlike EndPrintJob it drops the message from finishing the
// document and does not remember the folder.
void ReleasePrinter() {
  // A document still open ends here, as destroying its context ends it.
  if (PrinterDC) platform::FinishPrinterDocument(std::move(PrinterDC));
  PrinterDC.reset();
  PrintTarget.clear();
  if (waitCursor) {
    QApplication::restoreOverrideCursor();
    waitCursor = false;
  }
}

// The object has no state of its own; all instances drive the same job.
std::unique_ptr<InfoPrinter> MakeServiceInfoPrinter() { return std::make_unique<ServiceInfoPrinter>(); }

void SetPrintClock(std::function<QDate()> c) { clock() = std::move(c); }
void SetPrintRecorder(std::function<void(const PrintOp&)> r) { recorder() = std::move(r); }

// Releases first, so an open document ends while the state is still intact. The job number stored
// in the settings is not touched.
void ResetPrinting() {
  ReleasePrinter();
  PrinterTwipsPerPixelX = PrinterTwipsPerPixelY = 0;
  PageWidth = PageHeight = 0;
  PrintLeft = PrintTop = PrintRight = PrintBottom = PrintLineGap = 0;
  PrintX = PrintY = 0;
  PrintJob = PrintPage = 0;
  PrintHeader.clear();
  PrintFirst = PrintLast = 0;
  clock() = nullptr;
  recorder() = nullptr;
}

}  // namespace core
