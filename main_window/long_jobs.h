// The long jobs the main window runs on the progress window's start signal:
// the job kinds, their fields, and the import job that walks a list of files
// and imports each by its extension.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace mainwin {

enum JobType : int16_t {
  JobImport = 1, JobVerifyCasNumbers = 2, JobPrecompileCasList = 3, JobReferenceIndex = 4,
  JobCompareDatabases = 5, JobVerifyStructure = 6, JobRebuildStructure = 7, JobFindDuplicates = 8,
};

extern int16_t PendingJob;
extern QString JobInput;     // a single path: the file being imported, a listing
extern QString JobReport;    // the job's report or output file
extern QStringList JobFiles; // the files the import has still to do

// What the import job does outside the engine; tests replace the parts.
struct ImportJobServices {
  std::function<void(const QString&)> setProgressText;
  std::function<void(int16_t)> setProgressBar;
  // The field-mapping dialog for an analysed SD file: its answer (0 import,
  // 1 cancel, 2 full check).
  std::function<int16_t(const QString& file, int16_t percent, const QString& report)> askMapping;
  std::function<void(const QString&)> message;
  std::function<void()> yield;
};
ImportJobServices& JobServices();
void ResetJobServices();

// The handler of the main window's CmdRun: runs PendingJob (the kinds in
// the order 1, 2, 3, 4, 6, 7, 5, 8; any other runs nothing).  The jobs other
// than the import are taken from the table when they are registered.
void RunPendingJob();
extern std::function<void(int16_t kind)> RunOtherJob;

// The import job itself (JobFiles, JobReport, the shared hit list).
void RunImportJob();

// The bar after a structure file: 95 - rest x 94 / whole, rounded, the
// lengths of paths joined by one character.
int16_t ImportBarValue(qsizetype rest, qsizetype whole);
qsizetype JoinedLength(const QStringList& files, qsizetype from);
// "C n  P n  R n" of the records added so far.
QString ImportCountText(int32_t compounds, int32_t properties, int32_t references);
// The last line of an import's report: "3 records imported: 2 compounds,
// 1 property", naming only the kinds that were added.
QString ImportSummaryText(int32_t compounds, int32_t properties, int32_t references);

// The filter of the import's file dialog, the remembered entry first; and
// the entries that the last file's extension picks for remembering.
QString ImportFilter(const QString& lastType);
QStringList RememberedImportTypes(const QStringList& files);

}  // namespace mainwin
