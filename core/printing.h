// The printing service: the printer device context with the printer font, a
// thin pen and 1 cm margins; the job numbers of the day; pages that start
// with a right-aligned header line and a rule under it.  The information
// window and the data display window's print procedures drive it.
//
// A job: InitPrinter; StartPrintJob; NewPrintPage; output at PrintX/PrintY
// with NewPrintPage whenever the next output would pass PrintBottom;
// EndPrintJob; ReleasePrinter.  All lengths are printer pixels.
#pragma once

#include <QDate>
#include <QFont>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine_types.h"

class DeviceContext;

namespace core {

struct LogFontRecord;
class InfoPrinter;

// --- Printer state ----------------------------------------------------------
extern std::unique_ptr<DeviceContext> PrinterDC;   // null when none is held
extern double PrinterTwipsPerPixelX, PrinterTwipsPerPixelY;
extern int32_t PageWidth, PageHeight;
extern int32_t PrintLeft, PrintTop, PrintRight, PrintBottom;
extern int32_t PrintLineGap;
extern int32_t PrintX, PrintY;
extern int16_t PrintJob;
extern int16_t PrintPage;
extern QString PrintHeader;
// The range of the print dialog: before it, the proposed first value and the
// largest allowed; after it, the chosen range, or PrintLast 0 for Cancel.
extern int32_t PrintFirst, PrintLast;

// The printer context, or null when there is none (the caller then shows
// "Error accessing printer").
DeviceContext* InitPrinter();
// Numbers the job, builds the header and begins the document; on a printer
// that writes PDF it first asks for the file.  False when no document began:
// the file choice was cancelled (nothing is shown) or the document could not
// begin (the reason is shown).
bool StartPrintJob();
// Ends the current page (if any) and starts the next one with its header.
void NewPrintPage();
void DrawPrinterLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Ends the last page and the document; a PDF file takes its place now.  A
// failure is shown ("Cannot write to " ...).
void EndPrintJob();
// Gives back the context, font and pen, and the normal mouse pointer.
void ReleasePrinter();

// The engine's output on the printer context, as the print procedures make
// it: WRITETEXTVB, DRAWSTRUCTUREDC and PLAYMEMMETAFILE on PrinterDC.
int32_t PrintText(const std::string& text, int32_t mode, int32_t& x1, int32_t& y1, int32_t& x2,
                  int32_t& y2);
int32_t PrintStructure(const EngineRect& box, int32_t flags, int32_t session);
int32_t PrintPicture(const EngineRect& box, int32_t handle);

// --- Rules ------------------------------------------------------------------
// The job number after the stored date and job: the next one on the same day
// (after 999 comes 0), else 1.
int16_t NextPrintJob(const QString& storedDate, const QString& storedJob, const QString& today);
// "Zethra <name> / <date> / Page <job>"; a page's header adds "-<page>".
QString MakePrintHeader(const QString& databaseName, const QString& date, int16_t job);
// Pages run 1 to 999, then 1 again.
int16_t NextPrintPage(int16_t page);
// Printer pixels of a length in twips at dpi, rounded half to even.
int32_t TwipsToPixels(double twips, int dpi);
// The printer font: the face of the record, pixel size points x dpiY / 72.
QFont PrinterFontOf(const LogFontRecord& font, int dpiY);

// The information window's printer over this service.
std::unique_ptr<InfoPrinter> MakeServiceInfoPrinter();

// --- For tests --------------------------------------------------------------
// Today's date for the job numbers (default: the system's).
void SetPrintClock(std::function<QDate()> clock);
// What reached the printer: texts written (modes 1, 33, 37), rules, pages,
// structures and pictures drawn.
struct PrintOp {
  enum Kind { Text, Line, Page, Structure, Picture } kind = Text;
  std::string text;
  int32_t mode = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int16_t page = 0;
};
void SetPrintRecorder(std::function<void(const PrintOp&)> recorder);
void ResetPrinting();

}  // namespace core
