#include "platform/common_dialogs.h"

#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <cmath>

#include "platform/screen.h"
#include <QFileInfo>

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

QStringList run(FileDialogRequest::Kind kind, QWidget* owner, const QString& filter,
                const QString& title, const QString& ext, const QString& folder) {
  FileDialogRequest req{kind, title, filter, ext, folder};
  if (hook()) return hook()(req);
  QFileDialog dlg(owner, title, folder, QtFilter(filter));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  if (!ext.isEmpty()) dlg.setDefaultSuffix(ext.toLower());
  switch (kind) {
    case FileDialogRequest::Open: dlg.setFileMode(QFileDialog::ExistingFile); break;
    case FileDialogRequest::OpenMulti: dlg.setFileMode(QFileDialog::ExistingFiles); break;
    case FileDialogRequest::Save:
      dlg.setFileMode(QFileDialog::AnyFile);
      dlg.setAcceptMode(QFileDialog::AcceptSave);
      break;
  }
  if (dlg.exec() != QDialog::Accepted) return {};
  return dlg.selectedFiles();
}

}  // namespace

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

void SetFileDialogHook(FileDialogHook h) { hook() = std::move(h); }
void SetFontDialogHook(FontDialogHook h) { fontHook() = std::move(h); }

}  // namespace platform

using platform::FileDialogRequest;

int32_t CMDLG_OPENFILE(QWidget* owner, const QString& filter, const QString& title,
                       const QString& defaultExtension, const QString& initialFolder,
                       QString& path) {
  const QStringList got = platform::run(FileDialogRequest::Open, owner, filter, title,
                                        defaultExtension, initialFolder);
  path = got.isEmpty() ? QString() : got.first();
  return path.isEmpty() ? 0 : 1;
}

int32_t CMDLG_SAVEFILE(QWidget* owner, const QString& filter, const QString& title,
                       const QString& defaultExtension, const QString& initialFolder,
                       QString& path) {
  const QStringList got = platform::run(FileDialogRequest::Save, owner, filter, title,
                                        defaultExtension, initialFolder);
  path = got.isEmpty() ? QString() : platform::withExtension(got.first(), defaultExtension);
  return path.isEmpty() ? 0 : 1;
}

int32_t CMDLG_OPENFILEMULTI(QWidget* owner, const QString& filter, const QString& title,
                            const QString& defaultExtension, const QString& initialFolder,
                            QStringList& paths) {
  paths = platform::run(FileDialogRequest::OpenMulti, owner, filter, title, defaultExtension,
                        initialFolder);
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
