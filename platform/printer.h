// The program's one printer.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class DeviceContext;
class QWidget;
class QPrinter;

// Creates the printer (the default printer, high resolution); both values
// become ids of it.  Result 1 when a printer object exists.
int32_t CMDLG_PRINTINIT(QWidget* owner, int32_t& printerSetup1, int32_t& printerSetup2);

// The printer set-up: the print dialog on the shared printer, then its page
// set-up for paper and orientation.  The choice holds for the run.  Result
// non-zero when accepted; 0 when cancelled or when there is no printer.
int32_t CMDLG_PRINTSETUP(QWidget* owner, int32_t& printerSetup1, int32_t& printerSetup2);

// A paged context over the shared printer, not yet begun; null when there is
// no shared printer.  Destroying it ends the document (see
// platform::FinishPrinterDocument for the end that reports failures).
std::unique_ptr<DeviceContext> GETPRINTER_HDC(int32_t printerSetup1, int32_t printerSetup2);

// Names the job and begins the document.  outputFile: empty for a printer,
// the PDF file when the shared printer prints to a file; the document is
// then written to a temporary file beside it.  Result 1 started, 0 failed
// (the reason in platform::PrinterError()).
int32_t PRINTER_STARTDOC(DeviceContext& printer, const QString& documentName,
                         const QString& outputFile);

namespace platform {
// The printer made by CMDLG_PRINTINIT, or null.
QPrinter* SharedPrinter();
// Drops the shared printer (tests: a system where no printer can be made).
void ResetSharedPrinter();

// Whether the shared printer writes PDF files: the system has no printer,
// or the set-up chose "Print to File".
bool PrinterPrintsToFile();

// Why the last PRINTER_STARTDOC or FinishPrinterDocument failed.
QString PrinterError();

// Ends the document of a context PRINTER_STARTDOC began and, for a PDF
// file, renames the temporary file over the target.  Empty when all went
// well (or nothing was begun), else the message to show: "Cannot write to "
// with the path and the reason.  The context is destroyed.
QString FinishPrinterDocument(std::unique_ptr<DeviceContext> printer);
}  // namespace platform
