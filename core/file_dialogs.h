// File dialogs with remembered folders per kind of file, the database file
// chooser, and new report files.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class QWidget;

namespace core {

// Each kind of file has its own remembered folder: DirGeneral the saved
// hit lists, DirStructures the structure files read and written, DirReports
// the text reports saved, DirPrintFiles the documents printed to a file.
enum DirectorySlot : int16_t {
  DirDatabases = 1, DirImportData = 2, DirExportData = 3, DirCasFiles = 4, DirCasListing = 5,
  DirExportReferences = 7, DirGeneral = 8, DirStructures = 9, DirBitmaps = 10, DirReports = 11,
  DirPrintFiles = 12,
};

// The remembered folder of a slot; else the folder of the open main
// database; else ProgramDir.
QString GetLastDirectory(int16_t slot);
// Remembers the folder of path (path itself when it ends with a separator).
void SaveLastDirectory(int16_t slot, const QString& path);

// filter: "description|pattern" pairs joined by "|"; extension without a
// dot.  An empty result means Cancel.  The open dialogs remember the
// folder of what was chosen.
QString OpenFileDialog(const QString& title, const QString& filter, const QString& extension,
                       int16_t slot);
QStringList OpenFilesDialog(const QString& title, const QString& filter, const QString& extension,
                            int16_t slot);
// owner null: the main window owns the dialog.  It starts in the slot's
// folder but remembers nothing: the caller remembers the folder with
// SaveLastDirectory once the file is written, so that a folder where a
// save failed is not offered again.  askOverwrite false: the dialog does
// not ask about an existing file, for a caller that checks the name first
// and asks itself.
QString SaveFileDialog(const QString& title, const QString& filter, const QString& extension,
                       int16_t slot, QWidget* owner = nullptr, bool askOverwrite = true);

enum DatabaseFileFlags : int16_t { ChooseForCreate = 1, ChooseAskOverwriteLater = 2 };
// flags ChooseForCreate: "Create Database", else "Save Database";
// ChooseAskOverwriteLater: no overwrite question in the dialog.  A writable
// ".0zt" path, or an empty text.  Its folder is remembered (DirDatabases) by
// the caller once the database is written.
QString ChooseDatabaseFile(int16_t flags);

// A new, empty report file, created exclusively; empty when none can be made.
QString CreateReportFile();
// The name CreateReportFile tries for n (1..1000) with an eight-character stem.
QString NumberedReportName(const QString& folder, const QString& stem, int n);

}  // namespace core
