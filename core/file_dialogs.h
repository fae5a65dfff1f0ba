// File dialogs with remembered folders per kind of file, the database file
// chooser, and new report files.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class QWidget;

namespace core {

enum DirectorySlot : int16_t {
  DirDatabases = 1, DirImportData = 2, DirExportData = 3, DirCasFiles = 4, DirCasListing = 5,
  DirExportReferences = 7, DirGeneral = 8, DirStructureExport = 9, DirBitmaps = 10,
};

// The remembered folder of a slot, or ProgramDir.
QString GetLastDirectory(int16_t slot);
// Remembers the folder of path (path itself when it ends with a separator).
void SaveLastDirectory(int16_t slot, const QString& path);

// filter: "description|pattern" pairs joined by "|"; extension without a
// dot.  An empty result means Cancel.
QString OpenFileDialog(const QString& title, const QString& filter, const QString& extension,
                       int16_t slot);
QStringList OpenFilesDialog(const QString& title, const QString& filter, const QString& extension,
                            int16_t slot);
// owner null: the main window owns the dialog.
QString SaveFileDialog(const QString& title, const QString& filter, const QString& extension,
                       int16_t slot, QWidget* owner = nullptr);

// flags bit 1: "Create Database", else "Save Database".  A writable ".0zt"
// path, or an empty text.
QString ChooseDatabaseFile(int16_t flags);

// A new, empty report file, created exclusively; empty when none can be made.
QString CreateReportFile();
// The name CreateReportFile tries for n (1..1000) with an eight-character stem.
QString NumberedReportName(const QString& folder, const QString& stem, int n);

}  // namespace core
