/*
 * Runs the job named by PendingJob when the start signal comes: the import is carried out here,
 * the other known kinds go to RunOtherJob. The caller fills JobFiles and JobReport first;
 * RunImportJob then takes the files one by one, picks the engine call by extension, and keeps
 * JobInput and JobFiles in step with its progress. Dialogs, messages and the progress display go
 * through ImportJobServices, so the loop itself touches no window. Whatever ends the loop, the
 * database is flushed, the counts are read again and the closing lines are added to the report.
 * core::CancelFlag carries a stop or an aborted mapping dialog from the inner steps to the loop
 * and to that closing text.
 */
#include "main_window/long_jobs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <exception>

#include "admin/transfer.h"
#include "core/database_slots.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "engine/engine_files.h"
#include "platform/text_codec.h"

namespace mainwin {

// Zero is no job kind, so a start signal before a job is chosen runs nothing.
int16_t PendingJob = 0;
QString JobInput;
QString JobReport;
QStringList JobFiles;
// Stays empty until registered; RunPendingJob tests it first, because calling an empty
// std::function throws.
std::function<void(int16_t kind)> RunOtherJob;

namespace {

// Each entry begins with the bar that separates it from the one before, so entries can be joined
// in any order and ImportFilter has just one leading bar to cut. Each extension is a dot and three
// characters, which fits the four-character comparisons further down.
const char* const ImportFilterEntries[] = {
    "|SDF files (*.sdf)|*.sdf",          "|RDF files (*.rdf)|*.rdf",
    "|Zethra databases (*.0zt)|*.0zt",   "|Zethra ascii files (*.azt)|*.azt",
    "|MOL files (*.mol)|*.mol",          "|RXN files (*.rxn)|*.rxn",
    "|DBase files (*.dbf)|*.dbf",        "|PLT files (*.plt)|*.plt",
    "|PDB files (*.pdb)|*.pdb",          "|MDL Sketch files (*.skc)|*.skc",
};

// Looked up afresh on each call, so no pointer to a closed window is kept. Null when no loaded
// progress window is found, and the two setters below then do nothing.
core::SuchStatus* ProgressWindow() {
  if (!core::MainForm) return nullptr;
  for (core::SuchStatus* w : core::MainForm->findChildren<core::SuchStatus*>())
    if (w->IsLoaded()) return w;
  return nullptr;
}

ImportJobServices Defaults() {
  ImportJobServices s;
  s.setProgressText = [](const QString& text) {
    if (core::SuchStatus* w = ProgressWindow()) w->Label2->setText(text);
  };
  s.setProgressBar = [](int16_t value) {
    if (core::SuchStatus* w = ProgressWindow()) w->Prozent.setValue(value);
  };
  // Builds a new dialog for each question, blocks until it is closed, and copies the answer out
  // before the form is unloaded.
  s.askMapping = [](const QString& file, int16_t percent, const QString& report) -> int16_t {
    auto* t = new admin::Transfer;
    t->Load();
    bool full = false;
    t->LabelRegion->setText(admin::AnalysedText(percent, full));
    // full starts as false, so the button stays hidden unless AnalysedText turns it on.
    t->CommandContinue->setVisible(full);
    t->LabelSDFile->setText(file);
    t->LabelDB->setText(core::Slots[core::SlotMain].Name);
    t->TextReport->setPlainText(report);
    if (t->ListSDF->count() > 0) t->ListSDF->setCurrentRow(0);
    // Qt keeps override cursors on a stack: the arrow covers a busy cursor while the dialog is
    // open, and the restore after ShowModal brings the earlier one back. The two calls must stay
    // paired.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    t->ShowModal(core::MainForm.data());
    QGuiApplication::restoreOverrideCursor();
    const int16_t answer = t->CheckCancel;
    t->Unload();
    return answer;
  };
  s.message = [](const QString& text) { core::ShowMessage(text); };
  s.yield = [] { QCoreApplication::processEvents(); };
  return s;
}

// Made on first use and handed out by reference, so a part replaced through JobServices is the one
// the running import calls.
ImportJobServices& Services() {
  static ImportJobServices s = Defaults();
  return s;
}

// A number that is not negative gets a blank where the minus sign would stand: 5 gives " 5" and -3
// gives "-3". ImportCountText(12, 0, 3) therefore reads "C 12  P 0  R 3".
QString Str(int32_t n) { return n >= 0 ? QStringLiteral(" %1").arg(n) : QString::number(n); }

// The SD import of one file; false when the whole import is to end.
bool ImportSdFile(const QString& file) {
  ImportJobServices& s = Services();
  // When this is set, the file goes straight to the import with no analysis and no dialog.
  // RunImportJob clears it at the start, so it does not carry over from one import to the next.
  if (!admin::ImportOkToAll) {
    int16_t percent = 0;
    for (;;) {
      s.setProgressText(QStringLiteral("Analyse"));
      s.yield();
      std::string report;
      // An analysis that fails ends the whole import, not just this file: false makes RunImportJob
      // leave its loop, and the files after it are not tried.
      if (ANALYSESDF(file.toStdString(), report, percent, core::MainClient) == ErrFailed) {
        s.message(QStringLiteral("Error reading file !") + core::CrLf + file);
        return false;
      }
      // Cleared here and again after the dialog, so that a flag raised during the analysis does
      // not end the loop in RunImportJob, which tests it after each file.
      core::CancelFlag = core::CancelNone;
      const int16_t answer = s.askMapping(file, percent, platform::fromEngine(report).trimmed());
      if (answer == admin::TransferFullCheck) {
        // The full check is a second pass: -2 goes into the next ANALYSESDF call, and the dialog
        // then comes up again with the new result.
        percent = -2;
        continue;
      }
      if (answer == admin::TransferCancel) {
        // A different value from CancelStopped, so RunImportJob writes no "stopped" line and can
        // leave the report empty if nothing was added.
        core::CancelFlag = core::CancelImportAborted;
        return false;
      }
      break;
    }
    s.setProgressText(QString());
    s.setProgressBar(0);
    s.yield();
    core::CancelFlag = core::CancelNone;
  }
  // The hit count and bitmap are reset once per import by RunImportJob and not here, so they are
  // shared by all SD files of the list.
  UPDATESDFFILE(file.toStdString(), JobReport.toStdString(), core::ImportOptions, core::HitCount,
                core::HitBitmap, core::MainClient);
  return true;
}

// A database file through the import slot: copied at Master level only;
// the slot's session is given back on every path.
void ImportDatabaseFile(const QString& file) {
  ImportJobServices& s = Services();
  core::DatabaseSlot& slot = core::Slots[core::SlotImport];
  // The outcome is read from the slot's level: Master is copied, another open level is closed with
  // a message, and below LevelProtected there is nothing to close.
  core::OpenDatabase(file, core::OpenImport);
  if (slot.SlotLevel == core::LevelMaster) {
    UPDATE0ZTFILE(JobReport.toStdString(), 0, core::ImportSession, core::MainClient);
    CLOSEDATABASEZT(core::ImportSession);
    slot.SlotLevel = core::LevelClosed;
  } else if (slot.SlotLevel >= core::LevelProtected) {
    CLOSEDATABASEZT(core::ImportSession);
    slot.SlotLevel = core::LevelClosed;
    s.message(QStringLiteral("Missing access rights") + core::CrLf +
              QStringLiteral("Master rights are required"));
  }
  // Comes after the close, which still needs the session number; setting it to 0 marks the session
  // as given back.
  if (core::ImportSession > 0) {
    RELEASESECONDARYUSER(core::ImportSession, core::MainClient);
    core::ImportSession = 0;
  }
}

}  // namespace

ImportJobServices& JobServices() { return Services(); }
// Assigns into the existing object, so references taken earlier from JobServices stay valid and
// see the defaults.
void ResetJobServices() { Services() = Defaults(); }

// With whole 14 and rest 7 the result is 95 - 47 = 48; with rest 0 it is 95, and with rest equal
// to whole it is 1. A whole of zero or less returns 95 at once, which avoids the division by zero.
int16_t ImportBarValue(qsizetype rest, qsizetype whole) {
  if (whole <= 0) return 95;
  return static_cast<int16_t>(std::lround(95.0 - static_cast<double>(rest) * 94.0 / static_cast<double>(whole)));
}

// Counts one separator between neighbours and none before the first. For "/a.mol" and "/bc.mol",
// from 0 gives 6 + 1 + 7 = 14 and from 1 gives 7; a start past the last file gives 0.
qsizetype JoinedLength(const QStringList& files, qsizetype from) {
  qsizetype n = 0;
  for (qsizetype i = from; i < files.size(); ++i) n += files[i].size() + (i > from ? 1 : 0);
  return n;
}

QString ImportCountText(int32_t compounds, int32_t properties, int32_t references) {
  return QStringLiteral("C") + Str(compounds) + QStringLiteral("  P") + Str(properties) +
         QStringLiteral("  R") + Str(references);
}

namespace {

// Exactly 1 takes the singular, so zero reads "0 records".
QString Counted(int32_t n, const char* one, const char* many) {
  return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// Lines at the end of the job's report, in the engine's form (UTF-8, LF).
void AppendToReport(const QStringList& lines) {
  // Without a report name there is no file to add to.
  if (JobReport.isEmpty()) return;
  // Appended as the engine appends: never through a symbolic link, since the
  // report's folder may be one others can write.
  std::vector<std::string> utf8;
  for (const QString& l : lines) utf8.push_back(l.toUtf8().toStdString());
  std::string reason;
  zt1::AppendReportLines(QFile::encodeName(JobReport).toStdString(), utf8, reason);
}

}  // namespace

// A negative difference counts as zero in the total and is not named: (2, -1, 3) gives "5 records
// imported: 2 compounds, 3 references". With nothing added the text is just "0 records imported",
// without the colon.
QString ImportSummaryText(int32_t compounds, int32_t properties, int32_t references) {
  QStringList kinds;
  if (compounds > 0) kinds << Counted(compounds, "compound", "compounds");
  if (properties > 0) kinds << Counted(properties, "property", "properties");
  if (references > 0) kinds << Counted(references, "reference", "references");
  const int32_t all = std::max(compounds, 0) + std::max(properties, 0) + std::max(references, 0);
  QString text = Counted(all, "record", "records") + QStringLiteral(" imported");
  if (!kinds.isEmpty()) text += QStringLiteral(": ") + kinds.join(QStringLiteral(", "));
  return text;
}

// lastType has to equal a whole entry, leading bar included, to be moved to the front. Any other
// value, such as an empty one, leaves the table's own order. The final mid(1) cuts the bar of
// whichever entry came first.
QString ImportFilter(const QString& lastType) {
  QString joined;
  for (const char* e : ImportFilterEntries)
    if (QLatin1String(e) == lastType) joined += lastType;
  for (const char* e : ImportFilterEntries)
    if (QLatin1String(e) != lastType) joined += QLatin1String(e);
  return joined.mid(1);
}

QStringList RememberedImportTypes(const QStringList& files) {
  QStringList out;
  if (files.isEmpty()) return out;
  // Just the last file counts: a list ending in "B.SDF" gives ".sdf" and picks the SDF entry. An
  // extension found in no entry gives an empty list.
  const QString ext = files.last().right(4).toLower();
  for (const char* e : ImportFilterEntries)
    if (QLatin1String(e).contains(ext)) out << QLatin1String(e);
  return out;
}

void RunImportJob() {
  ImportJobServices& s = Services();
  core::DatabaseSlot& m = core::Slots[core::SlotMain];
  admin::ImportOkToAll = 0;
  // A copy, because JobFiles is cut down to the remaining files inside the loop.
  const QStringList files = JobFiles;
  const qsizetype whole = JoinedLength(files, 0);
  // What the import added is measured as the difference from these counts, so they must be taken
  // before the first file.
  const int32_t startC = m.CompoundCount, startP = m.PropertyCount, startR = m.ReferenceCount;
  // assign overwrites the old contents with zeros as well as setting the size, so no hit of an
  // earlier list remains.
  core::HitBitmap.assign(static_cast<size_t>(core::HitCapacity + 20001), 0);
  core::HitCount = 0;
  // An exception gives up the remaining files but not the end step below, which still flushes what
  // was already imported.
  try {
    for (qsizetype i = 0; i < files.size(); ++i) {
      const QString& file = files[i];
      // Stays on the last file begun when the loop is left, which is how the closing line can name
      // the file a stop fell in.
      JobInput = file;
      JobFiles = files.mid(i + 1);
      const std::string path = file.toStdString(), report = JobReport.toStdString();
      const QString ext = file.right(4).toLower();
      bool go = true;
      // The single-structure formats share one call signature and move the bar by path lengths, as
      // there is no other measure of progress here.
      auto structureFile = [&](auto call) {
        call(path, report, 0, core::MainClient);
        s.setProgressBar(ImportBarValue(JoinedLength(files, i + 1), whole));
        s.setProgressText(ImportCountText(m.CompoundCount - startC, m.PropertyCount - startP,
                                          m.ReferenceCount - startR));
        s.yield();
      };
      if (ext == QLatin1String(".sdf")) go = ImportSdFile(file);
      else if (ext == QLatin1String(".rdf")) UPDATERDFFILE(path, report, core::MainClient);
      else if (ext == QLatin1String(".azt")) UPDATEAZTFILE(path, report, core::MainClient);
      else if (ext == QLatin1String(".0zt")) ImportDatabaseFile(file);
      else if (ext == QLatin1String(".mol")) structureFile(UPDATEMOLFILE);
      else if (ext == QLatin1String(".pdb")) structureFile(UPDATEPDBFILE);
      else if (ext == QLatin1String(".skc")) structureFile(UPDATESKCFILE);
      else if (ext == QLatin1String(".plt")) structureFile(UPDATEPLTFILE);
      else if (ext == QLatin1String(".rxn")) structureFile(UPDATERXNFILE);
      else {
        // An unknown extension is reported and passed over; go stays true, so the next file is
        // still tried.
        s.yield();
        s.message(QStringLiteral("Unsupported File ") + file);
        s.yield();
      }
      if (!go) break;
      // Also refreshes the slot that the next file's progress text is worked out from.
      GETDATABASECOUNTS(m.CompoundCount, m.PropertyCount, m.ReferenceCount, core::MainClient);
      // Tested after a file and not within one: a stop during an engine call takes effect here
      // once that call returns.
      if (core::CancelFlag != core::CancelNone) break;
    }
  } catch (const std::exception& e) {
    s.message(QStringLiteral("Error MnuFIData") + core::CrLf + QString::fromLocal8Bit(e.what()));
  }
  // The end step runs on every path, a cancel in the mapping dialog included.
  const int32_t flushed = FLUSHDATABASEZT(core::MainClient);
  // The index is stored only after a successful flush. Success is judged by the low 16 bits alone,
  // so 65536 would count as 0, which is failure.
  const int32_t stored = static_cast<int16_t>(flushed) != 0 ? STOREINDEX(core::MainClient) : 0;
  if (static_cast<int16_t>(flushed) == 0 || static_cast<int16_t>(stored) == 0) {
    // The reason too: a file removed during the import tells how its
    // records can still be kept.
    std::string reason;
    // Fetched before the counts are read again below, since a later engine call may replace the
    // message.
    GETENGINEMESSAGE(reason, core::MainClient);
    s.message(QStringLiteral("Error writing Database !") +
              (reason.empty() ? QString() : core::CrLf + platform::fromEngine(reason)));
  }
  // What was kept, from the counts as they stand: the same line whatever
  // the files were, so the report is never empty after an import.
  GETDATABASECOUNTS(m.CompoundCount, m.PropertyCount, m.ReferenceCount, core::MainClient);
  const int32_t addedC = m.CompoundCount - startC, addedP = m.PropertyCount - startP,
                addedR = m.ReferenceCount - startR;
  const int32_t added = addedC + addedP + addedR;
  QStringList closing;
  // Only a stop gets its own line; an import aborted in the mapping dialog is settled by the
  // condition further down.
  if (core::CancelFlag == core::CancelStopped) {
    closing << QStringLiteral("Import stopped during ") + JobInput + QStringLiteral(" after ") +
                   Counted(added, "record", "records") +
                   QStringLiteral("; the records committed before the stop are kept");
    const QString stopped =
        QStringLiteral("Import stopped after ") + Counted(added, "record", "records") + QStringLiteral("; committed records kept");
    s.setProgressText(stopped);
    // On the status line as well, wherever the cursor is, until its time is up.
    core::ShowHint(stopped, {INT16_MIN, INT16_MAX, INT16_MIN, INT16_MAX});
  }
  // A cancel in the mapping dialog that left nothing behind keeps its
  // report empty, so that the report is dropped.
  if (core::CancelFlag != core::CancelImportAborted || added > 0 || QFileInfo(JobReport).size() > 0)
    closing << ImportSummaryText(addedC, addedP, addedR);
  // Must follow the size test above, which looks at the report as the engine left it.
  AppendToReport(closing);
  core::RefreshDatabaseCounts(core::MainForm.data());
}

void RunPendingJob() {
  switch (PendingJob) {
    case JobImport: RunImportJob(); break;
    case JobVerifyCasNumbers: case JobPrecompileCasList: case JobReferenceIndex:
    case JobVerifyStructure: case JobRebuildStructure: case JobCompareDatabases:
    case JobFindDuplicates:
      // PendingJob is passed along so that one registered function can serve all these kinds.
      if (RunOtherJob) RunOtherJob(PendingJob);
      break;
    default: break;
  }
}

}  // namespace mainwin
