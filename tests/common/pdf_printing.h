// Printing into small PDF files for tests: the shared printer writes PDF at
// a chosen resolution, the file question is answered with a file in a
// temporary folder, and the result is read back with the poppler tools.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "core/printing.h"
#include "core/shared_state.h"
#include "platform/common_dialogs.h"
#include "platform/printer.h"

class PdfPrinting {
 public:
  // A shared PDF printer at dpi and the settings file in the folder.
  explicit PdfPrinting(int dpi = 300) {
    core::ResetPrinting();
    platform::ResetSharedPrinter();
    CMDLG_PRINTINIT(nullptr, core::PrinterSetup1, core::PrinterSetup2);
    QPrinter* p = platform::SharedPrinter();
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(QString());
    p->setResolution(dpi);
    p->setPageSize(QPageSize(QPageSize::A4));
    p->setPageOrientation(QPageLayout::Portrait);
    core::IniPath = dir.filePath(QStringLiteral("zethra.ini"));
    AnswerWith(QStringLiteral("out.pdf"));
  }
  ~PdfPrinting() {
    platform::SetFileDialogHook({});
    core::ResetPrinting();
    platform::ResetSharedPrinter();
  }

  // The file question gets dir/name ("" = Cancel); the questions are counted.
  void AnswerWith(const QString& name) {
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    platform::SetFileDialogHook([this, path](const platform::FileDialogRequest& r) {
      lastRequest = r;
      ++questions;
      return path.isEmpty() ? QStringList() : QStringList{path};
    });
  }

  QString Path(const QString& name = QStringLiteral("out.pdf")) const { return dir.filePath(name); }

  // The text of pages first..last (0: all) in reading layout.
  QString Text(int first = 0, int last = 0, const QString& name = QStringLiteral("out.pdf")) const {
    QStringList args{QStringLiteral("-layout")};
    if (first > 0) args << QStringLiteral("-f") << QString::number(first);
    if (last > 0) args << QStringLiteral("-l") << QString::number(last);
    args << Path(name) << QStringLiteral("-");
    return Run(QStringLiteral("pdftotext"), args);
  }
  int Pages(const QString& name = QStringLiteral("out.pdf")) const {
    const QString info = Run(QStringLiteral("pdfinfo"), {Path(name)});
    for (const QString& line : info.split(QLatin1Char('\n')))
      if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
    return 0;
  }
  QString Fonts(const QString& name = QStringLiteral("out.pdf")) const {
    return Run(QStringLiteral("pdffonts"), {Path(name)});
  }

  static QString Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(5000)) {
      ADD_FAILURE() << program.toStdString() << " did not finish";
      return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
  }

  QTemporaryDir dir;
  platform::FileDialogRequest lastRequest;
  int questions = 0;
};
