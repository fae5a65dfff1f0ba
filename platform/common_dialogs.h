// The common file dialogs.  A filter is "description|pattern" pairs joined
// by "|" (a pattern may hold several masks separated by ";").
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QWidget;

// Non-zero when a file was chosen; path (out) is its full path.  A typed
// name without extension gets defaultExtension.  The save dialog asks
// before overwriting.
int32_t CMDLG_OPENFILE(QWidget* owner, const QString& filter, const QString& title,
                       const QString& defaultExtension, const QString& initialFolder,
                       QString& path);
int32_t CMDLG_SAVEFILE(QWidget* owner, const QString& filter, const QString& title,
                       const QString& defaultExtension, const QString& initialFolder,
                       QString& path);
int32_t CMDLG_OPENFILEMULTI(QWidget* owner, const QString& filter, const QString& title,
                            const QString& defaultExtension, const QString& initialFolder,
                            QStringList& paths);

namespace platform {

// Qt's filter form of a filter text: "description (patterns)" joined by ";;".
QString QtFilter(const QString& filter);

// Tests answer the dialogs: the hook gets what the dialog would show and
// returns the chosen paths (empty: Cancel).
struct FileDialogRequest {
  enum Kind { Open, OpenMulti, Save } kind = Open;
  QString title, filter, defaultExtension, initialFolder;
};
using FileDialogHook = std::function<QStringList(const FileDialogRequest&)>;
void SetFileDialogHook(FileDialogHook hook);

}  // namespace platform
