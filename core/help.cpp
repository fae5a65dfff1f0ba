/*
 * Passes help requests to the platform's viewer, with the folder HelpFile under ProgramDir.
 */
#include "core/help.h"

#include <QDir>

#include "core/shared_state.h"
#include "platform/help_viewer.h"

namespace core {
namespace {
QString helpFolder() { return QDir(ProgramDir).filePath(HelpFile); }
}  // namespace

int32_t ShowHelpTopic(int32_t id) {
  return platform::ShowHelpWindow(MainForm.data(), helpFolder(), id);
}

// No HelpTopic is 0, which leaves that id for the contents.
void ShowHelpContents() { platform::ShowHelpWindow(MainForm.data(), helpFolder(), 0); }

void CloseHelp() { platform::CloseHelpWindow(); }

}  // namespace core
