/*
 * Runs the platform's file dialogs with a starting folder kept per slot in the profile at IniPath,
 * where the slot's number is the key. The open dialogs store the chosen folder themselves through
 * SaveLastDirectory. ChooseDatabaseFile builds on SaveFileDialog and adds a check of the extension
 * and a write test. CreateReportFile shows no dialog: it searches for a free numbered name beside
 * the open database or in ProgramDir.
 */
#include "core/file_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "core/database_slots.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"
#include "platform/common_dialogs.h"
#include "platform/profile.h"

namespace core {
namespace {

const QString DirectoriesSection = QStringLiteral("Directories");

// A path ending in either separator already names a folder and is kept whole.
QString folderOf(const QString& path) {
  if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) return path;
  return DirectoryOf(path);
}

}  // namespace

QString GetLastDirectory(int16_t slot) {
  if (slot > 0) {
    const QString dir = platform::GetPrivateProfileString(DirectoriesSection, QString::number(slot),
                                                          QString(), 256, IniPath)
                            .trimmed();
    // A missing entry and one of blanks only both read as empty here and fall through to the
    // database's folder.
    if (!dir.isEmpty()) return dir;
  }
  // A kind of file not used yet starts beside the open database.
  const DatabaseSlot& main = Slots[SlotMain];
  if (main.SlotLevel != LevelClosed && !main.Name.isEmpty()) {
    const QString folder = DirectoryOf(main.Name);
    if (!folder.isEmpty()) return folder;
  }
  return ProgramDir;
}

void SaveLastDirectory(int16_t slot, const QString& path) {
  if (path.isEmpty() || slot <= 0) return;
  const QString folder = folderOf(path);
  if (folder.isEmpty()) return;
  platform::WritePrivateProfileString(DirectoriesSection, QString::number(slot), folder, IniPath);
}

QString OpenFileDialog(const QString& title, const QString& filter, const QString& extension,
                       int16_t slot) {
  QString path;
  if (!CMDLG_OPENFILE(MainForm.data(), filter, title, extension, GetLastDirectory(slot), path))
    return {};
  if (!path.isEmpty() && slot > 0) SaveLastDirectory(slot, path);
  return path;
}

QStringList OpenFilesDialog(const QString& title, const QString& filter, const QString& extension,
                            int16_t slot) {
  QStringList paths;
  if (!CMDLG_OPENFILEMULTI(MainForm.data(), filter, title, extension, GetLastDirectory(slot), paths))
    return {};
  // The first path stands for the whole selection.
  if (!paths.isEmpty()) SaveLastDirectory(slot, paths.first());
  return paths;
}

QString SaveFileDialog(const QString& title, const QString& filter, const QString& extension,
                       int16_t slot, QWidget* owner, bool askOverwrite) {
  QString path;
  if (!CMDLG_SAVEFILE(owner ? owner : MainForm.data(), filter, title, extension,
                      GetLastDirectory(slot), path, askOverwrite))
    return {};
  return path;
}

QString ChooseDatabaseFile(int16_t flags) {
  const QString path = SaveFileDialog(
      (flags & ChooseForCreate) ? QStringLiteral("Create Database") : QStringLiteral("Save Database"),
      QStringLiteral("Zethra DataBases (*.0zt)|*.0zt"), QStringLiteral("0ZT"), DirDatabases, nullptr,
      (flags & ChooseAskOverwriteLater) == 0);
  if (path.isEmpty()) return {};
  // The last four characters are compared in upper case, so "data.0zt" and "DATA.0ZT" both pass.
  if (path.right(4).toUpper() != QLatin1String(".0ZT")) {
    ShowMessage(QStringLiteral("wrong filename"));
    return {};
  }
  // Write test: the file is opened for appending and a file this test made
  // is removed again.
  QFile f(path);
  // This must be read before the open, because append mode creates a missing file and the answer
  // would then be true in both cases.
  const bool existed = f.exists();
  if (!f.open(QIODevice::Append)) {
    ShowMessage(QStringLiteral("Cannot write to ") + path + CrLf + f.errorString());
    return {};
  }
  const qint64 size = f.size();
  f.close();
  // A file that was there before may be empty too, so the size alone must not decide the removal.
  if (size == 0 && !existed) f.remove();
  return path;
}

QString NumberedReportName(const QString& folder, const QString& stem, int n) {
  const QString number = QString::number(n);
  // The number takes its room from the end of the stem, so the name keeps eight characters: stem
  // "ZT______" gives "ZT_____7.txt" for 7 and "ZT__1000.txt" for 1000.
  return QDir(folder).filePath(stem.left(8 - number.size()) + number + QStringLiteral(".txt"));
}

QString CreateReportFile() {
  const DatabaseSlot& main = Slots[SlotMain];
  QString folder = ProgramDir, stem = QStringLiteral("ZT______");
  if (main.SlotLevel != LevelClosed && !main.Name.isEmpty()) {
    const QFileInfo fi(main.Name);
    folder = fi.absolutePath();
    // Cuts or pads to exactly eight characters, extension included: "lab.0zt" becomes "LAB.0ZT_".
    stem = (fi.fileName().left(8).toUpper() + QStringLiteral("________")).left(8);
  }
  for (int n = 1; n <= 1000; ++n) {
    const QString name = NumberedReportName(folder, stem, n);
    if (QFileInfo::exists(name)) continue;
    QFile f(name);
    // Created exclusively: a name taken meanwhile is skipped, never reused.
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      f.close();
      return name;
    }
  }
  // No name free (or the folder is read-only): a new file in the temporary
  // folder, created exclusively under an unpredictable name.
  QTemporaryFile tmp(QDir::temp().filePath(QStringLiteral("ZT1XXXXXX.txt")));
  // Otherwise the file would be deleted when tmp goes out of scope, and the caller would hold the
  // name of a missing file.
  tmp.setAutoRemove(false);
  if (tmp.open()) {
    const QString name = tmp.fileName();
    tmp.close();
    return name;
  }
  return {};
}

}  // namespace core
