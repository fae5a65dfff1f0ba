/*
 * Carries out the menu commands for the template database, the pair lists and the CAS services.
 * ConnectTemplateCommands ties the menu entries to functions that pass their parameters to
 * windows, jobs and the information window through shared variables, so these must be set before
 * the call that uses them. Template windows live in slot 6 and open under the template session.
 * Long jobs take their work from PendingJob and JobReport, and their report is shown once
 * RunLongJob has returned.
 */
#include "main_window/template_commands.h"

#include <QAction>
#include <QInputDialog>
#include <QMessageBox>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "main_window/long_jobs.h"
#include "main_window/zethra.h"
#include "platform/message_box.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace mainwin {
namespace {

// Empty when no path is to be shown; set after a successful open and cleared on closing.
// SetCloseCaption must follow a change, or the menu keeps the old path.
QString OpenTemplatePath;   // the path of the open template, for the caption

// NewWindowSession goes back to the main session on every path.
struct TemplateSessionScope {
  TemplateSessionScope() { core::NewWindowSession = core::TemplateSession; }
  // Goes back to MainClient rather than to the earlier value, also when ShowTemplateWindow returns
  // early on a cancelled prompt.
  ~TemplateSessionScope() { core::NewWindowSession = core::MainClient; }
};

// Unloads the single-record windows in slot 6, the slot ShowTemplateWindow opens them in. It has
// to run before the template session is closed or its database replaced, since these windows show
// that session's records.
void UnloadTemplateWindows() {
  for (int16_t kind : {core::WinSingleCompound, core::WinSingleProperty, core::WinSingleReference})
    if (platform::Form* w = core::RegistryOf(kind).Windows[6]) w->Unload();
}

// Does nothing without a main window of type Zethra or without the menu entry.
void SetCloseCaption() {
  if (core::MainForm)
    if (auto* z = qobject_cast<Zethra*>(core::MainForm.data()))
      if (QAction* a = z->Item(QStringLiteral("MnuTemplateClose"))) a->setText(TemplateCloseCaption());
}

QString DebugPrompt(const QString& prompt) {
  bool ok = false;
  const QString entry = QInputDialog::getText(core::MainForm.data(), core::AppTitle, prompt, QLineEdit::Normal,
                                              QString(), &ok);
  // Cancel and an empty entry both come back as an empty string.
  return ok ? entry : QString();
}


}  // namespace

// Refills the three shared columns from scratch, so no row of an earlier list remains. Rows start
// at index 1: two pairs fill 1 and 2, and the rest stays 0. PairCount and PairColumns are left to
// the caller.
void SetPairList(const PairList& rows) {
  core::PairFirst.assign(static_cast<size_t>(core::MaxPairs) + 1, 0);
  core::PairSecond.assign(static_cast<size_t>(core::MaxPairs) + 1, 0);
  core::PairThird.assign(static_cast<size_t>(core::MaxPairs) + 1, 0);
  size_t i = 1;
  for (const CompoundPair& p : rows) {
    // The columns end at index MaxPairs, so further rows are dropped instead of written past the
    // end.
    if (i > static_cast<size_t>(core::MaxPairs)) break;
    core::PairFirst[i] = p.first;
    core::PairSecond[i] = p.second;
    core::PairThird[i] = p.third;
    ++i;
  }
}

namespace {
}  // namespace

QString TemplateCloseCaption() {
  return OpenTemplatePath.isEmpty() ? QStringLiteral("C&lose Template Database")
                                    : QStringLiteral("C&lose Template Database ") + OpenTemplatePath;
}

// Opens record 1, or in debug mode the record the user enters. A kind other than compound or
// property is treated as reference, both for the count and for the current record.
void ShowTemplateWindow(int16_t kind, const std::function<QString(const QString&)>& debugPrompt) {
  const core::DatabaseSlot& t = core::Slots[core::SlotTemplate];
  const int32_t count = kind == core::WinSingleCompound   ? t.CompoundCount
                        : kind == core::WinSingleProperty ? t.PropertyCount
                                                          : t.ReferenceCount;
  // A template without records of this kind opens no window and gives no message.
  if (count < 1) return;
  TemplateSessionScope scope;
  int32_t record = 1;
  if (core::DebugMode) {
    const char* what = kind == core::WinSingleCompound   ? "Enter a compound number between 1 and "
                       : kind == core::WinSingleProperty ? "Enter a property number between 1 and "
                                                         : "Enter a reference number between 1 and ";
    record = DebugRecordEntry(debugPrompt(QLatin1String(what) + QString::number(count)), count);
    // A result below 1 from the entry check ends the command before a current record has been
    // changed.
    if (record < 1) return;
  }
  // The new window gets no record number as an argument, so the current record of its kind is set
  // before OpenWindowInSlot.
  if (kind == core::WinSingleCompound) core::CurrentCompoundId = record;
  else if (kind == core::WinSingleProperty) core::CurrentPropertyId = record;
  else core::CurrentReferenceId = record;
  core::NewWindowKind = kind;
  core::NewWindowSlot = 6;
  core::OpenWindowInSlot();
}

void OpenTemplateDatabase(const QString& path) {
  if (path.isEmpty()) return;
  // A file that does not open leaves the open template and its windows.
  if (core::Slots[core::SlotTemplate].SlotLevel != core::LevelClosed) {
    // The file is tested before anything is unloaded, so a refusal leaves the open template
    // untouched. With no template open there is nothing to protect, and OpenDatabase does the
    // reporting.
    const QString refusal = core::OpenRefusal(path);
    if (!refusal.isEmpty()) {
      core::ShowMessage(core::OpenFailureText(path, refusal));
      return;
    }
  }
  UnloadTemplateWindows();
  core::OpenDatabase(path, core::OpenTemplate);
  const core::DatabaseSlot& t = core::Slots[core::SlotTemplate];
  if (t.SlotLevel == core::LevelClosed) {
    // The open said why; no caption and no "empty" on top of it.
    return;
  }
  // The graphic options are set for the template session before its first window opens.
  SETGRAPHICOPTIONS(static_cast<uint16_t>(core::MaxBondScreen), static_cast<uint16_t>(core::MaxBondPrinter),
                    static_cast<uint16_t>(core::CASAbbreviation), core::TemplateSession);
  // In debug mode no window opens by itself, as that would bring up the record prompt at once.
  // Otherwise compounds go before references.
  if (!core::DebugMode) {
    if (t.CompoundCount > 0) ShowTemplateWindow(core::WinSingleCompound, DebugPrompt);
    else if (t.ReferenceCount > 0) ShowTemplateWindow(core::WinSingleReference, DebugPrompt);
    else core::ShowMessage(QStringLiteral("Template Database is empty"));
  }
  OpenTemplatePath = path;
  SetCloseCaption();
}

void CloseTemplateDatabase() {
  core::DatabaseSlot& t = core::Slots[core::SlotTemplate];
  // Password and login name are forgotten even when no template is open.
  t.Password.clear();
  t.LoginName.clear();
  if (t.SlotLevel != core::LevelClosed) {
    UnloadTemplateWindows();
    // Both engine calls need the session number, so it is set to 0 only after them. The windows
    // are already gone by then.
    CLOSEDATABASEZT(core::TemplateSession);
    RELEASESECONDARYUSER(core::TemplateSession, core::MainClient);
    core::TemplateSession = 0;
    t.CompoundCount = t.PropertyCount = t.ReferenceCount = 0;
    t.SlotLevel = core::LevelClosed;
  }
  OpenTemplatePath.clear();
  SetCloseCaption();
}

void CompareDatabases(Zethra* w) {
  JobReport = core::CreateReportFile();
  // Set before the job runs, whereas the other report jobs here set it afterwards.
  core::ReportFileName = JobReport;
  PendingJob = JobCompareDatabases;
  core::RunLongJob(w);
  core::SendToInfoWindow(core::CmdInfoFile);
}

void FindDuplicateStructures(Zethra* w) {
  JobReport = core::CreateReportFile();
  PendingJob = JobFindDuplicates;
  core::RunLongJob(w);
  if (core::PairCount > 1) {
    // Duplicates are plain pairs, so the list shows two columns and leaves out the third.
    core::PairColumns = 2;
    core::ShowHitList(core::WinPairList, QString(), QString());
  }
  core::ReportFileName = JobReport;
  // Without a report file the information window is not called up.
  if (!JobReport.isEmpty()) core::SendToInfoWindow(core::CmdInfoFile);
}

void ListEnantiomers() {
  // With fewer than two compounds there can be no pair.
  if (core::Slots[core::SlotMain].CompoundCount < 2) return;
  platform::Form* target = core::MainForm && qobject_cast<Zethra*>(core::MainForm.data())
                               ? static_cast<Zethra*>(core::MainForm.data())->CommandTarget()
                               : nullptr;
  if (core::ActiveWindowKind == core::WinCompoundList) {
    // The active list is asked to copy its hits into the shared bitmap, which the engine call
    // below reads.
    core::CombineOp = core::CombineCopy;
    core::SendCommand(target, core::CmdContributeList);
  } else if (core::ActiveWindowKind == core::WinSingleCompound) {
    core::SendCommand(target, core::CmdContributeList);
    // For a single compound the bitmap is emptied first, so that earlier hits do not enter the
    // search.
    std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
    const int32_t n = core::CurrentCompoundId;
    if (n > 0) {
      // A word holds 16 records, so compound 35 lies in word 2 and the bitmap needs at least 3
      // words. It grows when too short and is never cut.
      if (core::HitBitmap.size() <= static_cast<size_t>(n / 16)) core::HitBitmap.resize(static_cast<size_t>(n / 16) + 1, 0);
      setBit(core::HitBitmap, static_cast<size_t>(n));
    }
  } else {
    return;
  }
  core::PairCount = -1;
  PairList rows;
  const int32_t n = MAKESTEREOLIST(core::HitBitmap, rows, core::MaxPairs, core::MainClient);
  // A negative engine result counts as an empty list, so the window still opens with 0 pairs.
  core::PairCount = n < 0 ? 0 : n;
  SetPairList(rows);
  core::PairColumns = 3;
  core::ShowHitList(core::WinPairList, QString(), QString());
}

void ListStereoIsomers() {
  core::ReportFileName = core::CreateReportFile();
  {
    // The inner block ends the wait cursor before the report is shown.
    platform::WaitCursor busy;
    LISTISOMERS(platform::toPath(core::ReportFileName), core::MainClient);
  }
  if (!core::ReportFileName.isEmpty()) core::SendToInfoWindow(core::CmdInfoFile);
}

void ShowServerStatus() {
  std::string text;
  GETSERVERSTATUS(text, core::MainClient);
  QMessageBox box(QMessageBox::NoIcon, QString(), platform::fromEngine(text).trimmed(), QMessageBox::Ok,
                  core::MainForm.data());
  // Plain text keeps characters such as "<" in the server's answer from being read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void CheckCasNumber(const QString& typed) {
  // The leading group of digits read as a number must be above 0.
  qsizetype n = 0;
  const QString t = typed.trimmed();
  while (n < t.size() && t[n].isDigit()) ++n;
  // For "50-00-0" the leading group is "50" and the check goes on; "abc" and "0-1" end it without
  // a message. A group too long for 64 bits converts to 0 and ends it as well.
  if (n == 0 || t.left(n).toLongLong() <= 0) return;
  std::string verdict;
  // The engine gets the whole trimmed entry, not just the leading digits.
  MODULECHECKSINGLECASRN(platform::toEngine(t), verdict, core::MainClient);
  core::InfoTitle = QStringLiteral("Check CAS-RN");
  core::InfoText = platform::fromEngine(verdict).trimmed();
  core::SendToInfoWindow(core::CmdInfoText);
}

QString PrecompiledName(const QString& listing) {
  const QFileInfo fi(listing);
  // Only the last suffix is replaced: "list.2.txt" becomes "list.2.azt".
  const QString out = fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".azt"));
  return QFileInfo(out).absoluteFilePath() == fi.absoluteFilePath() ? QString() : out;
}

void PrecompileCasList(Zethra* w, const QString& listing) {
  // Drops the empty path of a cancelled dialog and names shorter than "a.txt", which has 5
  // characters.
  if (listing.size() < 5) return;
  const QString out = PrecompiledName(listing);
  if (out.isEmpty()) {
    core::ShowMessage(QStringLiteral("The output file would replace the listing ") + listing);
    return;
  }
  // An existing output is replaced only on the answer 6, Yes. The second button, No, is the
  // default, so pressing Enter keeps the file.
  if (QFileInfo::exists(out) &&
      core::AskMessage(QStringLiteral("Replace ") + out + QStringLiteral(" ?"),
                       platform::MbYesNo + platform::MbDefaultButton2) != 6)
    return;
  JobInput = listing;
  // The job's output takes the place of the report here, so the information window shows the
  // precompiled list itself.
  JobReport = out;
  PendingJob = JobPrecompileCasList;
  core::RunLongJob(w);
  core::ReportFileName = JobReport;
  core::SendToInfoWindow(core::CmdInfoFile);
}

void CompileCasDr(const QString& source) {
  if (source.isEmpty()) return;
  const QString report = core::CreateReportFile();
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  int32_t rc = 0;
  {
    platform::WaitCursor busy;
    rc = MODULECREATECASDR(platform::toPath(source), platform::toPath(report), platform::toPath(folder),
                           core::MainClient);
  }
  // Only -1 counts as failure; with other results the report is shown.
  if (rc == -1) {
    core::ShowMessage(QStringLiteral("Error"));
    return;
  }
  core::ReportFileName = report;
  if (!report.isEmpty()) core::SendToInfoWindow(core::CmdInfoFile);
}

void DecompileCasDr(const QString& target) {
  if (target.isEmpty()) return;
  int32_t rc = 0;
  {
    platform::WaitCursor busy;
    rc = MODULEEXPORTCASDR(platform::toPath(target), core::MainClient);
  }
  if (rc >= 0) {
    // The folder is remembered only after a successful export.
    core::SaveLastDirectory(core::DirCasFiles, target);
    return;
  }
  std::string reason;
  // The reason is fetched right after the failed call, before another engine call could come
  // between.
  GETENGINEMESSAGE(reason, core::MainClient);
  core::ShowMessage(QStringLiteral("Cannot write to ") + target + core::CrLf + platform::fromEngine(reason));
}

void VerifyCasNumbers(Zethra* w) {
  if (core::Slots[core::SlotMain].CompoundCount <= 0) {
    core::ShowMessage(QStringLiteral("no compounds to check"));
    return;
  }
  JobReport = core::CreateReportFile();
  PendingJob = JobVerifyCasNumbers;
  core::RunLongJob(w);
  core::ReportFileName = JobReport;
  if (!JobReport.isEmpty()) core::SendToInfoWindow(core::CmdInfoFile);
}

void ConnectTemplateCommands(Zethra* w) {
  auto on = [w](const char* name, auto fn) {
    // A menu entry that does not exist is skipped. With the window as context, the connections end
    // when it is destroyed, so the captured pointer is not used after that.
    if (QAction* a = w->Item(QLatin1String(name))) QObject::connect(a, &QAction::triggered, w, fn);
  };
  on("MnuTemplateOpen", [] {
    // The dialog's path goes straight to the command, which treats an empty one as nothing to do.
    OpenTemplateDatabase(core::OpenFileDialog(QStringLiteral("Open Template Database"),
                                              QStringLiteral("Zethra DataBases (*.0zt)|*.0zt"),
                                              QStringLiteral("0ZT"), core::DirDatabases));
  });
  on("MnuTemplateClose", [] { CloseTemplateDatabase(); });
  on("MnuTemplateComp", [] { ShowTemplateWindow(core::WinSingleCompound, DebugPrompt); });
  on("MnuTemplateProp", [] { ShowTemplateWindow(core::WinSingleProperty, DebugPrompt); });
  on("MnuTemplateRefs", [] { ShowTemplateWindow(core::WinSingleReference, DebugPrompt); });
  on("MnuTemplateCompare", [w] { CompareDatabases(w); });
  on("MnuFDatabaseUniqueStructure", [w] { FindDuplicateStructures(w); });
  on("MnuALStereo", [] { ListEnantiomers(); });
  on("MnuServIsomers", [] { ListStereoIsomers(); });
  on("MnuServStatus", [] { ShowServerStatus(); });
  on("MnuServCheckCASRN", [] {
    bool ok = false;
    const QString t = QInputDialog::getText(core::MainForm.data(), core::AppTitle, QStringLiteral("Enter CAS-RN"),
                                            QLineEdit::Normal, QString(), &ok);
    // Cancel is told apart by the flag, and nothing is checked then.
    if (ok) CheckCasNumber(t);
  });
  on("MnuServCASList", [w] {
    PrecompileCasList(w, core::OpenFileDialog(QStringLiteral("Open CAS-online Listing"),
                                              QStringLiteral("Logfiles (*.txt)|*.txt"), QStringLiteral("TXT"),
                                              core::DirCasListing));
  });
  on("MnuServCasBin", [] {
    CompileCasDr(core::OpenFileDialog(QStringLiteral("Select Source File"), QStringLiteral("DR-RN file|dr-rn.txt"),
                                      QStringLiteral("TXT"), core::DirCasFiles));
  });
  on("MnuServCasASC", [] {
    DecompileCasDr(core::SaveFileDialog(QStringLiteral("Select ASCII-CAS File to write"),
                                        QStringLiteral("DR-RN file|dr-rn.txt"), QStringLiteral("TXT"),
                                        core::DirCasFiles, nullptr));
  });
  on("MnuServCASDRVerify", [w] { VerifyCasNumbers(w); });
}

}  // namespace mainwin
