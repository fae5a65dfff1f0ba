/*
 * Keeps one shared printer and runs documents on it through device contexts. CMDLG_PRINTINIT has
 * to come first, because set-up and GETPRINTER_HDC give 0 or null without a printer;
 * PRINTER_STARTDOC then begins a document and FinishPrinterDocument ends it. The reason for a
 * failure goes into one string shared by all contexts, which PrinterError returns. Contexts hold
 * the printer by raw pointer, so it must not be reset while one is alive.
 */
#include "platform/printer.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTemporaryFile>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "engine/device_context.h"
#include "engine/process_umask.h"

namespace platform {
namespace {

std::unique_ptr<QPrinter>& printer() {
  static std::unique_ptr<QPrinter> p;
  return p;
}

QString& lastError() {
  static QString e;
  return e;
}

// A context over the shared printer.  A PDF document goes to a temporary
// file beside its target, which takes the target's place when the document
// has ended well.
class PrinterContext : public DeviceContext {
 public:
  explicit PrinterContext(QPrinter* p) : DeviceContext(p, true), printer_(p) {}
  // Ends a document the caller left open; the message is dropped here, so failures are reported
  // only through FinishPrinterDocument.
  ~PrinterContext() override { finish(); }

  bool start(const QString& documentName, const QString& outputFile) {
    printer_->setDocName(documentName);
    if (!outputFile.isEmpty()) {
      const QFileInfo target(outputFile);
      // The temporary file shares the target's folder so that the later rename stays within one
      // file system: "/a/r.pdf" is written as "/a/.r.pdf." plus six characters chosen by Qt.
      auto temp = std::make_unique<QTemporaryFile>(
          target.absolutePath() + QStringLiteral("/.") + target.fileName() +
          QStringLiteral(".XXXXXX"));
      // The file must outlive this QTemporaryFile, which goes at the end of the block; from then
      // on dropTemp or the rename disposes of it.
      temp->setAutoRemove(false);
      if (!temp->open()) {
        lastError() = QStringLiteral("Cannot write to ") + outputFile + QLatin1Char('\n') +
                      temp->errorString();
        return false;
      }
      temp_ = temp->fileName();
      // The document gets the permissions of a file the user creates.
      ::chmod(QFile::encodeName(temp_).constData(), 0666 & ~zt1::ProcessUmask());
      temp->close();
      target_ = target.absoluteFilePath();
      previousOutput_ = printer_->outputFileName();
      // Must precede begin(), which opens the output under this name.
      printer_->setOutputFileName(temp_);
    }
    if (!begin()) {
      lastError() = target_.isEmpty()
                        ? QStringLiteral("Error accessing printer\nThe printer refused the document.")
                        : QStringLiteral("Cannot write to ") + outputFile +
                              QStringLiteral("\nThe PDF file cannot be begun.");
      dropTemp();
      return false;
    }
    begun_ = true;
    return true;
  }

  // Empty when the document is complete (or none was begun).
  QString finish() {
    // A second call, as from the destructor after FinishPrinterDocument, does nothing and returns
    // no message.
    if (finished_) return {};
    finished_ = true;
    const bool ended = begun_ ? end() : true;
    if (target_.isEmpty()) return ended ? QString() : QStringLiteral("Error accessing printer");
    // The printer is shared, so the temporary name must not stay on it for the next document.
    printer_->setOutputFileName(previousOutput_);
    if (!begun_) {
      dropTemp();
      return {};
    }
    QString reason;
    if (!ended) {
      reason = QStringLiteral("The document could not be completed.");
    } else {
      std::error_code ec;
      // Replaces an existing target, which QFile::rename would refuse to do; until here the old
      // file is untouched.
      std::filesystem::rename(QFile::encodeName(temp_).toStdString(),
                              QFile::encodeName(target_).toStdString(), ec);
      if (!ec) return {};
      reason = QString::fromStdString(ec.message());
    }
    dropTemp();
    return QStringLiteral("Cannot write to ") + target_ + QLatin1Char('\n') + reason;
  }

 private:
  void dropTemp() {
    if (!temp_.isEmpty()) QFile::remove(temp_);
    if (!target_.isEmpty()) printer_->setOutputFileName(previousOutput_);
    // An empty name makes a repeated call remove nothing.
    temp_.clear();
  }

  QPrinter* printer_;
  QString target_, temp_, previousOutput_;
  bool begun_ = false, finished_ = false;
};

}  // namespace

QPrinter* SharedPrinter() { return printer().get(); }
void ResetSharedPrinter() { printer().reset(); }

bool PrinterPrintsToFile() {
  QPrinter* p = SharedPrinter();
  return p && p->outputFormat() == QPrinter::PdfFormat;
}

QString PrinterError() { return lastError(); }

QString FinishPrinterDocument(std::unique_ptr<DeviceContext> dc) {
  if (!dc) return {};
  auto* pc = dynamic_cast<PrinterContext*>(dc.get());
  const QString message = pc ? pc->finish() : QString();
  // A success leaves an earlier message in place; only PRINTER_STARTDOC clears it.
  if (!message.isEmpty()) lastError() = message;
  return message;
}

}  // namespace platform

int32_t CMDLG_PRINTINIT(QWidget* /*owner*/, int32_t& printerSetup1, int32_t& printerSetup2) {
  auto& p = platform::printer();
  // A repeated call keeps the existing printer and with it the choices made in the set-up.
  if (!p) p = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printerSetup1 = 1;
  printerSetup2 = 1;
  return 1;
}

int32_t CMDLG_PRINTSETUP(QWidget* owner, int32_t& printerSetup1, int32_t& printerSetup2) {
  QPrinter* p = platform::SharedPrinter();
  if (!p) return 0;
  // Set even when the dialog is then cancelled; without a printer both stay unchanged.
  printerSetup1 = printerSetup2 = 1;
  // One dialog sets printer, paper and orientation (under its Properties)
  // and prints nothing, so its button says OK rather than Print.
  QPrintDialog dialog(p, owner);
  dialog.setWindowTitle(QStringLiteral("Print Setup"));
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->setText(QStringLiteral("OK"));
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

std::unique_ptr<DeviceContext> GETPRINTER_HDC(int32_t /*printerSetup1*/, int32_t /*printerSetup2*/) {
  QPrinter* p = platform::SharedPrinter();
  if (!p) return nullptr;
  return std::make_unique<platform::PrinterContext>(p);
}

int32_t PRINTER_STARTDOC(DeviceContext& dc, const QString& documentName, const QString& outputFile) {
  platform::lastError().clear();
  auto* pc = dynamic_cast<platform::PrinterContext*>(&dc);
  if (!pc) {
    platform::lastError() = QStringLiteral("Error accessing printer");
    return 0;
  }
  return pc->start(documentName, outputFile) ? 1 : 0;
}
