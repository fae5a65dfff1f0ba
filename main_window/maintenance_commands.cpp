/*
 * Looks after the database in the main slot: packing, index rebuilding, its startup image, and the
 * reports of the longer checks. Short work calls the engine directly under a wait cursor and tells
 * the result itself. Longer work sets JobReport and PendingJob and calls core::RunLongJob;
 * RunMaintenanceJob later turns that kind into the engine call, and the finished report is shown
 * in the info window. ConnectMaintenanceCommands ties all this to the menu items, so the menus
 * must exist before it is called.
 */
#include "main_window/maintenance_commands.h"

#include <sys/stat.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>

#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/info_form.h"
#include "core/command_channel.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "core/hit_lists.h"
#include "main_window/long_jobs.h"
#include "main_window/template_commands.h"
#include "main_window/zethra.h"
#include "platform/message_box.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace mainwin {
namespace {

constexpr int32_t AttrNoPack = 0x10;
constexpr int32_t AttrStartupImage = 0x800;

// A job of the progress window with a new report file, shown afterwards.
void RunReportJob(Zethra* w, int16_t kind) {
  // The report and the kind are set before RunLongJob because the job reads them from these
  // globals. The lines after it count on the job being over when it returns. With an empty report
  // name the job still runs, but nothing is shown, unlike ReferencesIndex, which stops.
  JobReport = core::CreateReportFile();
  PendingJob = kind;
  core::RunLongJob(w);
  core::ReportFileName = JobReport;
  if (!JobReport.isEmpty()) core::SendToInfoWindow(core::CmdInfoFile);
}


}  // namespace

// Compares device and inode, and stat follows symbolic links, so a link to the open file counts as
// the same file. A path that cannot be read, such as a target not yet created, gives false.
bool SameFile(const QString& a, const QString& b) {
  struct stat x {}, y {};
  if (::stat(QFile::encodeName(a).constData(), &x) != 0) return false;
  if (::stat(QFile::encodeName(b).constData(), &y) != 0) return false;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The target is asked for only once packing is known to be allowed, which is why the chooser comes
// in as a function.
void PackDatabase(const std::function<QString()>& chooseTarget) {
  const core::DatabaseSlot& m = core::Slots[core::SlotMain];
  if (m.Attributes & AttrNoPack) return;
  const QString target = chooseTarget();
  if (target.isEmpty()) return;
  // The open file by any of its names, as well as by its own, before any
  // question about replacing it.
  if (target.toLower() == m.FileName.toLower() || SameFile(target, m.FileName)) {
    // The name comparison ignores case, so it also refuses a spelling that differs from the open
    // file's name just in capitals.
    core::ShowMessage(QStringLiteral("do not copy database in it self"));
    return;
  }
  if (QFileInfo::exists(target) &&
      core::AskMessage(target + QStringLiteral(" already exists.") + core::CrLf +
                           QStringLiteral("Do you want to replace it?"),
                       platform::MbYesNo | platform::MbIconExclamation | platform::MbDefaultButton2) !=
          platform::IdYes)
    return;
  int32_t rc = 0;
  {
    // The inner block ends the wait cursor before any message box appears.
    platform::WaitCursor busy;
    rc = PACKDATABASEZT(platform::toPath(target), core::MainClient);
  }
  // Here -1 is success and any other value an error; the folder is remembered only for a copy that
  // was made.
  if (rc == -1) core::SaveLastDirectory(core::DirDatabases, target);
  core::ShowMessage(rc == -1 ? QStringLiteral("done") : QStringLiteral("Error"));
}

// Reads the file names from the job globals, so they must be set before the job is started. An
// unknown kind, the import included, does nothing.
void RunMaintenanceJob(int16_t kind) {
  const std::filesystem::path report = platform::toPath(JobReport);
  switch (kind) {
    case JobVerifyStructure: VERIFYDATASTRUCTURE(report, 0, core::MainClient); break;
    case JobRebuildStructure: REBUILDDATASTRUCTURE(report, 0, core::MainClient); break;
    case JobVerifyCasNumbers: MODULEVERIFYCASRN(report, core::MainClient); break;
    case JobPrecompileCasList:
      PRECOMPILECASLIST(platform::toPath(JobInput), report, core::MainClient);
      break;
    case JobReferenceIndex: REPORTREFERENCES(report, core::MainClient); break;
    case JobCompareDatabases: {
      int32_t flag = -1;
      COMPAREDATABASES(report, flag, core::TemplateSession, core::MainClient);
      break;
    }
    case JobFindDuplicates: {
      PairList rows;
      const int32_t n = UNIQUESTRUCTURE(report, rows, core::MaxPairs, core::MainClient);
      // A negative result counts as no pairs. The count and the list are set together, because
      // other commands read the count to see whether pairs exist.
      core::PairCount = n < 0 ? 0 : n;
      SetPairList(rows);
      break;
    }
    default: break;
  }
}

// An empty name is what a cancelled dialog leaves, and it changes nothing.
void AddStartupImage(const QString& file) {
  if (file.isEmpty()) return;
  std::string message;
  int32_t rc = 0;
  {
    platform::WaitCursor busy;
    rc = MAKESPLASH(platform::toPath(file), message, core::MainClient);
  }
  // Zero is success here, unlike the -1 of packing. The attribute bit is set only then, so the
  // slot does not claim an image that was not stored.
  if (rc != 0) core::ShowMessage(platform::fromEngine(message));
  else core::Slots[core::SlotMain].Attributes |= AttrStartupImage;
}

void RemoveStartupImage() {
  // The attribute goes only with the image: a refused removal leaves both.
  if (REMOVESPLASH(core::MainClient) == 0) {
    core::Slots[core::SlotMain].Attributes &= ~AttrStartupImage;
    return;
  }
  std::string reason;
  GETENGINEMESSAGE(reason, core::MainClient);
  core::ShowMessage(platform::fromEngine(reason));
}

void ReferencesIndex(Zethra* w) {
  // Tested before the report file is created, so a database without references leaves no empty
  // report behind.
  if (core::Slots[core::SlotMain].ReferenceCount <= 0) return;
  const QString report = core::CreateReportFile();
  if (report.isEmpty()) return;
  JobReport = report;
  PendingJob = JobReferenceIndex;
  core::RunLongJob(w);
  core::ReportFileName = JobReport;
  core::SendToInfoWindow(core::CmdInfoFile);
}

void RebuildIndexes(Zethra* w) {
  int32_t rc = EngineOk;
  {
    platform::WaitCursor busy;
    rc = CREATEINDEX(core::MainClient);
    // The reference index is tried only if the first one succeeded, so rc holds the first failure
    // and the reason read below belongs to it.
    if (rc == EngineOk) rc = REMAKEREFSINDEX(core::MainClient);
  }
  // The reason is read before the counts replace the engine's message.
  std::string reason;
  if (rc != EngineOk) GETENGINEMESSAGE(reason, core::MainClient);
  core::RefreshDatabaseCounts(w);
  if (rc == EngineOk)
    core::SetStatusMessage(core::MsgDone);
  else
    core::ShowMessage(reason.empty() ? QStringLiteral("The index was not rebuilt")
                                     : platform::fromEngine(reason));
}

void ConnectMaintenanceCommands(Zethra* w) {
  // The window is the context object of each connection, so Qt drops the handlers when it is
  // destroyed. A name without an item is skipped.
  auto on = [w](const char* name, auto fn) {
    if (QAction* a = w->Item(QLatin1String(name))) QObject::connect(a, &QAction::triggered, w, fn);
  };
  on("MnuFDatabaseIndex", [w] { RebuildIndexes(w); });
  // The dialog does not ask about replacing: the open file is refused first.
  on("MnuFDatabasePack", [] {
    PackDatabase([] { return core::ChooseDatabaseFile(core::ChooseForCreate | core::ChooseAskOverwriteLater); });
  });
  on("MnuFDatabaseRebuild", [w] {
    RunReportJob(w, JobRebuildStructure);
    // A rebuild may change the number of records, so the counts are read again; the verify command
    // below leaves them alone.
    core::RefreshDatabaseCounts(w);
  });
  on("MnuFDatabaseVerify", [w] { RunReportJob(w, JobVerifyStructure); });
  on("MnuFDatabaseReportRef", [w] { ReferencesIndex(w); });
  // The remove item follows the image at once, not at the next open.
  on("MnuFSplash", [w] {
    AddStartupImage(core::OpenFileDialog(
        QStringLiteral("Open Bitmap Image"),
        QStringLiteral("Bitmap Files (*.bmp)|*.bmp|PNG Files (*.png)|*.png|JPEG Files (*.jpg)|*.jpg;*.jpeg"),
        QStringLiteral("BMP"), core::DirBitmaps));
    w->UpdateMenus();
  });
  on("MnuFSplashRemove", [w] {
    RemoveStartupImage();
    w->UpdateMenus();
  });
}

}  // namespace mainwin
