// The main database's flows: the databases of the command line, open,
// create and close, the recent list, the login, and the File menu's
// commands that open a saved list or import data files into it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "admin/create.h"
#include "admin/set_access.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/startup.h"
#include "engine/engine.h"
#include "main_window/long_jobs.h"
#include "main_window/saved_list_reader.h"
#include "main_window/zethra.h"
#include "main_window/zethra_internal.h"
#include "platform/text_codec.h"

namespace mainwin {

using core::Slots;

// Turns the arguments into absolute database paths. Relative names are taken from the start
// folder: with /home/data, the argument ../old/lab becomes /home/old/lab.0zt. Whether a file
// exists is not checked here; openCommandLineDatabases does that.
CommandLineNames ParseCommandLine(const QStringList& args, const QString& startFolder) {
  CommandLineNames out;
  QStringList tokens;
  for (const QString& a : args) tokens << a.trimmed();
  // The first argument that is a switch is taken out; the letters of a
  // switch inside a path are part of the name.
  for (const QString& sw : {QStringLiteral("/DEBUG"), QStringLiteral("/JP")}) {
    const auto at = std::find_if(tokens.begin(), tokens.end(),
                                 [&](const QString& t) { return core::IsSwitch(t, sw); });
    if (at == tokens.end()) continue;
    // Both switches leave the list, or they would be taken for database names; only /DEBUG is
    // reported in the result.
    if (sw == QLatin1String("/DEBUG")) out.debug = true;
    tokens.erase(at);
  }
  for (const QString& t : tokens) {
    if (t.isEmpty() || t.contains(QLatin1Char('='))) continue;
    QString name = t;
    // The extension is compared in lower case, so LAB.0ZT is not given a second one.
    if (!name.right(4).toLower().endsWith(QLatin1String(".0zt"))) name += QStringLiteral(".0zt");
    out.paths << QDir::cleanPath(QDir(startFolder).absoluteFilePath(name));
  }
  return out;
}

void Zethra::openCommandLineDatabases() {
  const CommandLineNames names = ParseCommandLine(core::CommandArgs, core::StartFolder);
  for (const QString& path : names.paths) {
    // A file behind a folder that may not be entered is the engine's to
    // refuse, with its reason.
    struct stat st {};
    if (QFileInfo(path).isFile() || (::stat(QFile::encodeName(path).constData(), &st) != 0 && errno == EACCES)) {
      if (core::OpenDatabase(path, core::OpenMain)) OpenMainDatabase();
    } else {
      core::ShowMessage(QStringLiteral("file not found:") + core::CrLf + path);
    }
  }
}
// Moves name to the front of entries 1 to 4; entry 0 is not used here. False means it was already
// first and nothing has changed, so the caller needs no write.
bool PutFirstInRecent(std::array<QString, 5>& recent, const QString& name) {
  if (recent[1] == name) return false;
  // Closes the gap of an entry found at 2 or 3 before the shift makes room at 1. From A, B, C, D
  // with C chosen, the gap closes to A, B, D, D and the shift gives C, A, B, D. Entry 4 needs no
  // search, as the shift drops it.
  for (size_t i = 2; i <= 3; ++i) {
    if (recent[i] == name) {
      for (size_t k = i; k < 4; ++k) recent[k] = recent[k + 1];
      break;
    }
  }
  recent[4] = recent[3];
  recent[3] = recent[2];
  recent[2] = recent[1];
  recent[1] = name;
  return true;
}

void Zethra::OpenMainDatabase() {
  const core::DatabaseSlot& m = mainSlot();
  if (m.SlotLevel < core::LevelRead) {
    // A failed open has closed what was open before: no help page or name
    // of it is left, and caption and menus say so.
    DatabaseHelpFile.clear();
    DatabaseFolder.clear();
    DatabaseBaseName.clear();
    UpdateMenus();
    return;
  }
  // Name carries no .0zt: /data/lab gives the folder /data/, the base name lab and the help page
  // /data/lab.html. Without a slash the folder is empty.
  const qsizetype cut = m.Name.lastIndexOf(QLatin1Char('/'));
  DatabaseFolder = cut < 0 ? QString() : m.Name.left(cut + 1);
  DatabaseBaseName = cut < 0 ? m.Name : m.Name.mid(cut + 1);
  // A database's own help is an HTML page beside it.
  const QString help = m.Name + QStringLiteral(".html");
  DatabaseHelpFile = QFileInfo(help).isFile() ? help : QString();
  // Until loading is complete, no first window opens from here and the recent list stays as it is.
  if (LoadComplete) {
    if (!core::DebugMode) openFirstWindow();
    if (PutFirstInRecent(core::RecentDatabases, m.Name)) core::WriteRecentDatabases(core::RecentDatabases);
  }
  UpdateMenus();
}

void Zethra::CloseMainDatabase() {
  core::DatabaseSlot& m = Slots[core::SlotMain];
  // Done before the level test, so a password kept in a closed slot is wiped as well.
  core::WipePassword(m.Password);
  if (m.SlotLevel == core::LevelClosed) {
    UpdateMenus();
    return;
  }
  // Goes out before the engine call, while the slot still has its name and level.
  core::BroadcastDatabaseClosing();
  if (CLOSEDATABASEZT(core::MainClient) == ErrFileRemoved) {
    // Closed all the same; the user learns why nothing of it is left.
    std::string message;
    GETENGINEMESSAGE(message, core::MainClient);
    core::ShowMessage(platform::fromEngine(message));
  }
  // The slot is emptied whatever the engine returned, and before UpdateMenus, so that the menus
  // are set from the closed state.
  m.CompoundCount = m.PropertyCount = m.ReferenceCount = 0;
  m.SlotLevel = core::LevelClosed;
  m.LoginName.clear();
  m.Name.clear();
  m.FileName.clear();
  DatabaseHelpFile.clear();
  DatabaseFolder.clear();
  DatabaseBaseName.clear();
  UpdateMenus();
}

void Zethra::MnuFDatabaseOpen_Click() {
  const QString path = core::OpenFileDialog(QStringLiteral("Open Database"),
                                            QStringLiteral("Zethra DataBases (*.0zt)|*.0zt"),
                                            QStringLiteral("0ZT"), core::DirDatabases);
  if (path.isEmpty()) return;
  if (core::OpenDatabase(path, core::OpenMain)) OpenMainDatabase();
}

void Zethra::MnuFDatabaseClose_Click() {
  // A false answer to the query ends the command before anything is closed; a slot already closed
  // is not asked about.
  if (mainSlot().SlotLevel != core::LevelClosed && !core::QueryDatabaseClosing()) return;
  CloseMainDatabase();
}

void Zethra::MnuFOpen_Click() {
  const core::DatabaseSlot& m = mainSlot();
  const QString path = core::OpenFileDialog(
      QStringLiteral("Open File"),
      SavedListOpenFilter(m.CompoundCount >= 1, m.PropertyCount >= 1, m.ReferenceCount >= 1),
      QString(), core::DirGeneral);
  if (path.right(4).toUpper() == QStringLiteral(".TXT")) {
    core::ReportFileName = path;
    core::SendToInfoWindow(core::CmdInfoFile);
    return;
  }
  if (path.size() <= 4) return;
  OpenSavedList(path);
}

void Zethra::MnuFIDATA_Click() {
  core::DatabaseSlot& m = Slots[core::SlotMain];
  const QStringList files = core::OpenFilesDialog(QStringLiteral("Import Data Files"),
                                                  ImportFilter(core::LastImportType), QString(),
                                                  core::DirImportData);
  if (files.isEmpty()) return;
  for (const QString& entry : RememberedImportTypes(files)) {
    core::LastImportType = entry;
    core::WriteFilterEntry(QStringLiteral("ImportType"), entry);
  }
  // Kept to find the new records after the import: m is a reference to the slot, so after the
  // refresh its counts are the new ones.
  const int32_t oldC = m.CompoundCount, oldP = m.PropertyCount, oldR = m.ReferenceCount;
  JobReport = core::CreateReportFile();
  // The job's files, report and kind must be set before RunLongJob starts it. HitCount starts at
  // 0, so that hits left from earlier work do not open the list of problem compounds.
  core::HitCount = 0;
  JobFiles = files;
  PendingJob = JobImport;
  core::RunLongJob(this);
  if (core::HitCount != 0)
    core::ShowHitList(core::WinCompoundList, QString(), QStringLiteral("Compounds with Problems during Import"));
  core::ReportFileName = JobReport;
  // After an abort, text in the report resets the flag, so the test below shows the report; with
  // no text the file is removed and the flag, left as it is, keeps the info window from being
  // called.
  if (core::CancelFlag == core::CancelImportAborted) {
    // A report the engine wrote before the cancel is shown; an empty one goes.
    if (QFileInfo(JobReport).size() > 0)
      core::CancelFlag = core::CancelNone;
    else if (!JobReport.isEmpty())
      QFile::remove(JobReport);
  }
  if (core::CancelFlag != core::CancelImportAborted && !JobReport.isEmpty())
    core::SendToInfoWindow(core::CmdInfoFile);
  core::RefreshDatabaseCounts(this);
  UpdateMenus();
  // A window on the first new record.
  int16_t kind = 0;
  // Compounds come before properties and these before references, and one window at most opens.
  // With 120 compounds before and 135 after, it shows number 121.
  if (m.CompoundCount > oldC) {
    kind = core::WinSingleCompound;
    core::CurrentCompoundId = oldC + 1;
  } else if (m.PropertyCount > oldP) {
    kind = core::WinSingleProperty;
    core::CurrentPropertyId = oldP + 1;
  } else if (m.ReferenceCount > oldR) {
    kind = core::WinSingleReference;
    core::CurrentReferenceId = oldR + 1;
  }
  if (kind == 0) return;
  core::NewWindowKind = kind;
  core::NewWindowSlot = core::ReserveWindowSlot(kind);
  if (core::NewWindowSlot < 1) return;
  core::NewWindowSession = core::MainClient;
  core::OpenWindowInSlot();
}

void Zethra::MnuFRecentD_Click(int index) {
  if (index < 1 || index > 4) return;
  const QString entry = core::RecentDatabases[static_cast<size_t>(index)];
  if (entry.isEmpty()) return;
  // Entry 1 is the database already open: a window showing it is enough, or a first one is opened,
  // and the database is not opened again.
  if (index == 1 && entry == mainSlot().Name && mainSlot().SlotLevel != 0) {
    if (!core::BroadcastShowsMainDatabase()) openFirstWindow();
    return;
  }
  // The list holds names without extension, as OpenMainDatabase stores them.
  const QString file = entry + QStringLiteral(".0zt");
  if (!QFileInfo(file).isFile()) {
    // The menu shows the name shortened: the message gives it whole.
    core::ShowMessage(QStringLiteral("Database not reachable:") + core::CrLf + file);
    return;
  }
  if (core::OpenDatabase(file, core::OpenMain)) OpenMainDatabase();
}

void Zethra::MnuFDatabaseCreate_Click() {
  const QString path = core::ChooseDatabaseFile(1);
  if (path.isEmpty()) return;
  core::CurrentSlot = core::SlotMain;
  const QString created = admin::RunCreateNew(path);
  if (created.isEmpty()) return;
  if (core::OpenDatabase(created, core::OpenMain)) OpenMainDatabase();
}

void Zethra::MnuFDatabaseDescription_Click() {
  if (mainSlot().SlotLevel != core::LevelMaster) return;
  core::CurrentSlot = core::SlotMain;
  admin::RunChangeDescriptions();
}

void Zethra::MnuFSetAccess_Click() {
  const int16_t before = mainSlot().SlotLevel;
  core::CurrentOpenKind = core::OpenMain;
  core::CurrentSlot = core::SlotMain;
  core::CurrentSession = core::MainClient;
  admin::ShowLoginDialog();
  const int16_t now = mainSlot().SlotLevel;
  // If the slot was below read level before, or is above LevelProtected now, new menus are enough.
  // One that was readable and is now at LevelProtected or lower is closed as a whole, so that its
  // windows do not outlive the right to read it.
  if (now > core::LevelProtected || before < core::LevelRead)
    UpdateMenus();
  else
    CloseMainDatabase();
}
}  // namespace mainwin
