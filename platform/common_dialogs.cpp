#include "platform/common_dialogs.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMimeDatabase>
#include <cmath>

#include "platform/message_box.h"
#include "platform/screen.h"

namespace platform {
namespace {

FileDialogHook& hook() {
  static FileDialogHook h;
  return h;
}

FontDialogHook& fontHook() {
  static FontDialogHook h;
  return h;
}

QString withExtension(const QString& path, const QString& ext) {
  if (path.isEmpty() || ext.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
  return path + QLatin1Char('.') + ext.toLower();
}

// Icons and types by name alone.  Qt's own provider guesses a type from a
// file's first bytes when its name does not tell, and a file in /proc or
// /sys may never answer that read: the dialog, and the program with it,
// would hang for good.
class NameOnlyIconProvider final : public QAbstractFileIconProvider {
 public:
  NameOnlyIconProvider()
      : folder_(QAbstractFileIconProvider::icon(Folder)), file_(QAbstractFileIconProvider::icon(File)) {}
  QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo& info) const override { return info.isDir() ? folder_ : file_; }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    if (mime.isDefault() || mime.comment().isEmpty()) return QStringLiteral("File");
    return mime.comment();
  }

 private:
  QIcon folder_, file_;
};

// The file of the type chosen in the dialog that a name typed without its
// extension means: the one file in the folder named so with one of the
// type's extensions; none when there is no such file or more than one.
QFileInfo OnlyFileOfType(const QFileInfo& typed, const QString& qtFilter) {
  const qsizetype open = qtFilter.lastIndexOf(QLatin1Char('('));
  const qsizetype close = qtFilter.lastIndexOf(QLatin1Char(')'));
  if (open < 0 || close < open) return {};
  QStringList names;
  for (const QString& pattern : qtFilter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
    if (pattern.startsWith(QLatin1String("*.")) && pattern != QLatin1String("*.*"))
      names << typed.fileName() + pattern.mid(1);
  if (names.isEmpty()) return {};
  const QFileInfoList found = typed.dir().entryInfoList(names, QDir::Files);
  return found.size() == 1 ? found.first() : QFileInfo();
}

// The open dialogs read a typed name against the folder they show: a
// folder is entered, a device or pipe is refused with a word, where Qt
// would add the default extension and answer that no such file exists.  A
// typed file is the answer as typed, whatever the list shows selected (the
// list follows the typing and can still hold a folder that the path passed
// through); a name typed without its extension is the one file of the
// chosen type that it names, as the name given when the file was saved.
class FileDialog final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  // The files chosen: the typed file, or what the dialog selected.
  QStringList Chosen() const { return chosen_.isEmpty() ? selectedFiles() : chosen_; }

 protected:
  void accept() override {
    chosen_.clear();
    if (fileMode() == ExistingFile || fileMode() == ExistingFiles) {
      auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QString typed = edit ? edit->text().trimmed() : QString();
      if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
        typed = QDir::homePath() + typed.mid(1);
      if (!typed.isEmpty() && !typed.contains(QLatin1Char('"'))) {
        QFileInfo info(QDir(directory().absolutePath()).absoluteFilePath(typed));
        if (info.isDir()) {
          setDirectory(info.absoluteFilePath());
          edit->clear();
          return;
        }
        if (info.exists() && !info.isFile()) {
          MessageBox(this,
                     info.absoluteFilePath() +
                         QStringLiteral("\nis a device, not a file: choose one of the ") +
                         selectedNameFilter(),
                     windowTitle(), MbOk + MbIconExclamation);
          return;
        }
        if (!info.exists()) {
          const QFileInfo named = OnlyFileOfType(info, selectedNameFilter());
          if (named.isFile()) info = named;
        }
        if (info.isFile()) {
          chosen_ = QStringList{info.absoluteFilePath()};
          QDialog::accept();
          return;
        }
      }
    }
    QFileDialog::accept();
  }

 private:
  QStringList chosen_;
};

QStringList run(const FileDialogRequest& req, QWidget* owner) {
  if (hook()) return hook()(req);
  const std::unique_ptr<QFileDialog> dlg = NewFileDialog(req, owner);
  if (dlg->exec() != QDialog::Accepted) return {};
  if (const auto* ours = dynamic_cast<const FileDialog*>(dlg.get())) return ours->Chosen();
  return dlg->selectedFiles();
}

}  // namespace

std::unique_ptr<QFileDialog> NewFileDialog(const FileDialogRequest& req, QWidget* owner) {
  // Shared by every dialog and used by their listing threads; it outlives them.
  static NameOnlyIconProvider* const names = new NameOnlyIconProvider;
  std::unique_ptr<QFileDialog> dlg =
      std::make_unique<FileDialog>(owner, req.title, req.initialFolder, QtFilter(req.filter));
  dlg->setOption(QFileDialog::DontUseNativeDialog, true);
  dlg->setOption(QFileDialog::DontUseCustomDirectoryIcons, true);
  dlg->setIconProvider(names);
  // Devices, pipes and sockets are no files to open or to save into.
  dlg->setFilter(dlg->filter() & ~QDir::System);
  if (!req.defaultExtension.isEmpty()) dlg->setDefaultSuffix(req.defaultExtension.toLower());
  switch (req.kind) {
    case FileDialogRequest::Open: dlg->setFileMode(QFileDialog::ExistingFile); break;
    case FileDialogRequest::OpenMulti: dlg->setFileMode(QFileDialog::ExistingFiles); break;
    case FileDialogRequest::Save:
      dlg->setFileMode(QFileDialog::AnyFile);
      dlg->setAcceptMode(QFileDialog::AcceptSave);
      dlg->setOption(QFileDialog::DontConfirmOverwrite, !req.confirmOverwrite);
      if (req.defaultExtension.isEmpty()) {
        // Without a fixed extension a name typed without one takes the
        // chosen type's, before the dialog asks about overwriting.
        QFileDialog* d = dlg.get();
        d->setDefaultSuffix(FilterSuffix(d->selectedNameFilter()));
        QObject::connect(d, &QFileDialog::filterSelected, d,
                         [d](const QString& f) { d->setDefaultSuffix(FilterSuffix(f)); });
      }
      break;
  }
  return dlg;
}

QString QtFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    const QString patterns = parts[i + 1].trimmed().replace(QLatin1Char(';'), QLatin1Char(' '));
    // A description that names its patterns already keeps them once.
    const qsizetype paren = description.indexOf(QLatin1Char('('));
    if (paren > 0) description = description.left(paren).trimmed();
    out << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return out.join(QStringLiteral(";;"));
}

QString FilterSuffix(const QString& qtFilter) {
  const qsizetype open = qtFilter.indexOf(QLatin1Char('('));
  const qsizetype close = qtFilter.indexOf(QLatin1Char(')'), open + 1);
  const QString patterns = open >= 0 && close > open ? qtFilter.mid(open + 1, close - open - 1) : qtFilter;
  const QString first = patterns.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
  if (!first.startsWith(QLatin1String("*.")) || first.size() < 3) return {};
  const QString suffix = first.mid(2);
  // "*.*" and "*.zl*" name no single extension.
  if (suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?'))) return {};
  return suffix;
}

void SetFileDialogHook(FileDialogHook h) { hook() = std::move(h); }
void SetFontDialogHook(FontDialogHook h) { fontHook() = std::move(h); }

}  // namespace platform

using platform::FileDialogRequest;

int32_t CMDLG_OPENFILE(QWidget* owner, const QString& filter, const QString& title,
                       const QString& defaultExtension, const QString& initialFolder,
                       QString& path) {
  const QStringList got = platform::run(
      {FileDialogRequest::Open, title, filter, defaultExtension, initialFolder}, owner);
  path = got.isEmpty() ? QString() : got.first();
  return path.isEmpty() ? 0 : 1;
}

int32_t CMDLG_SAVEFILE(QWidget* owner, const QString& filter, const QString& title,
                       const QString& defaultExtension, const QString& initialFolder,
                       QString& path, bool confirmOverwrite) {
  const QStringList got = platform::run(
      {FileDialogRequest::Save, title, filter, defaultExtension, initialFolder, confirmOverwrite},
      owner);
  path = got.isEmpty() ? QString() : platform::withExtension(got.first(), defaultExtension);
  return path.isEmpty() ? 0 : 1;
}

int32_t CMDLG_OPENFILEMULTI(QWidget* owner, const QString& filter, const QString& title,
                            const QString& defaultExtension, const QString& initialFolder,
                            QStringList& paths) {
  paths = platform::run(
      {FileDialogRequest::OpenMulti, title, filter, defaultExtension, initialFolder}, owner);
  return paths.isEmpty() ? 0 : 1;
}

int32_t CMDLG_FONT(QWidget* owner, DeviceContext* printer, FontRecord& font) {
  const double twips = std::max<int>(1, platform::TwipsPerPixelY());
  QFont initial(font.face);
  const int32_t pixels = std::abs(font.height);
  if (pixels > 0) initial.setPointSizeF(std::max(1.0, pixels * twips / 20.0));
  initial.setBold(font.weight != 400);
  initial.setItalic(font.italic);
  std::optional<QFont> chosen;
  if (platform::fontHook()) {
    chosen = platform::fontHook()(initial, printer != nullptr);
  } else {
    // The printer's fonts are the system's fonts: fontconfig serves both.
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, owner, QStringLiteral("Font"),
                                         QFontDialog::DontUseNativeDialog);
    if (ok) chosen = f;
  }
  if (!chosen) return 0;
  const QFontInfo info(*chosen);
  double points = chosen->pointSizeF();
  if (points <= 0) points = info.pointSizeF();
  font.face = chosen->family();
  font.height = static_cast<int32_t>(std::nearbyint(points * 20.0 / twips));
  font.weight = chosen->weight() >= QFont::DemiBold ? 700 : 400;
  font.italic = chosen->italic();
  return 1;
}
