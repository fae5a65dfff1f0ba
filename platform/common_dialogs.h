// The common file dialogs.  A filter is "description|pattern" pairs joined
// by "|" (a pattern may hold several masks separated by ";").
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class DeviceContext;
class QFileDialog;
class QWidget;

// Non-zero when a file was chosen; path (out) is its full path.  A typed
// name without extension gets defaultExtension.  The save dialog asks
// before overwriting unless confirmOverwrite is false, for a caller that
// checks the name first and asks itself.  The dialogs list folders and
// regular files only, and never read a file to show it: a file's type is
// told by its name.
int32_t CMDLG_OPENFILE(QWidget* owner, const QString& filter, const QString& title,
                       const QString& defaultExtension, const QString& initialFolder,
                       QString& path);
int32_t CMDLG_SAVEFILE(QWidget* owner, const QString& filter, const QString& title,
                       const QString& defaultExtension, const QString& initialFolder,
                       QString& path, bool confirmOverwrite = true);
int32_t CMDLG_OPENFILEMULTI(QWidget* owner, const QString& filter, const QString& title,
                            const QString& defaultExtension, const QString& initialFolder,
                            QStringList& paths);

// A font as the font dialog exchanges it: height in screen pixels, weight
// 400 normal or 700 bold.
struct FontRecord {
  QString face;
  int32_t height = 0;
  int32_t weight = 400;
  bool italic = false;
};

// The font dialog.  On input a negative height counts as its absolute value
// and a weight other than 400 preselects bold.  On return (non-zero) the
// height is the chosen point size x 20 / TwipsPerPixelY rounded and the
// weight 700 for a bold face, else 400; unchanged on cancel (0).  With a
// printer the dialog lists the fonts of that device.
int32_t CMDLG_FONT(QWidget* owner, DeviceContext* printer, FontRecord& font);

namespace platform {

// Tests answer the font dialog: the hook gets the font the dialog would
// preselect and returns the chosen one (nothing: Cancel).  It may throw to
// stand for a dialog that cannot be shown.
using FontDialogHook = std::function<std::optional<QFont>(const QFont& initial, bool printer)>;
void SetFontDialogHook(FontDialogHook hook);

// Qt's filter form of a filter text: "description (patterns)" joined by ";;".
QString QtFilter(const QString& filter);

// Tests answer the dialogs: the hook gets what the dialog would show and
// returns the chosen paths (empty: Cancel).
// The extension of a Qt name filter's first pattern ("MOL files (*.mol)"
// gives "mol"); empty for patterns such as "*.*" or "*.zl*".
QString FilterSuffix(const QString& qtFilter);

struct FileDialogRequest {
  enum Kind { Open, OpenMulti, Save } kind = Open;
  QString title, filter, defaultExtension, initialFolder;
  bool confirmOverwrite = true;
};
using FileDialogHook = std::function<QStringList(const FileDialogRequest&)>;
void SetFileDialogHook(FileDialogHook hook);

// The dialog the common file dialogs show for a request, not yet shown.
std::unique_ptr<QFileDialog> NewFileDialog(const FileDialogRequest& request, QWidget* owner);

}  // namespace platform
