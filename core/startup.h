// The start procedure: single instance, splash, program folder, settings and
// help files, the engine connection, the main window and the main loop.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/form.h"

class QWidget;

namespace core {

// The command line's arguments, as the system handed them over.
extern QStringList CommandArgs;
// The folder the program was started in (before it moves to its own).
extern QString StartFolder;

struct StartupHooks {
  // Loads (and shows) the main window; returns it.
  std::function<platform::Form*()> loadMainWindow;
  // The folder used for the settings when the program folder is read-only;
  // empty means the user's configuration folder.
  QString configDir;
  // The runtime folder of the single-instance guard; empty means the user's.
  QString runtimeDir;
};

// Runs the program; returns its exit code.
int Main(const QStringList& arguments, const StartupHooks& hooks);

// --- Decisions of the start-up, each on its own for tests ---------------
// Whether an argument is the switch name ("/DEBUG", "/JP") in any letter
// case.  A switch is a whole argument: a path that merely holds the letters,
// such as /home/jpark or a folder debugdata, is a name.
bool IsSwitch(const QString& argument, const QString& name);
bool HasSwitch(const QStringList& arguments, const QString& name);
// exe + ".ini", else "zt1.ini", in the program folder; when that folder is
// not writable, the same names in configDir.
QString ChooseIniPath(const QString& programDir, const QString& exeName, const QString& configDir);
// exe + ".help" when that folder exists in the current folder, else "zt1.help".
QString ChooseHelpFile(const QString& currentDir, const QString& exeName);
// 1 with "/JP" or when the probe does not come back as composed; else 0.
int32_t DecideClientMode(const QStringList& arguments, const std::function<std::string()>& probe);
// The probe text as the front end composes it.
QString ComposedProbe();

struct ConnectVerdict {
  QString message;  // empty: nothing to say
  bool endProgram = false;
};
ConnectVerdict JudgeConnection(int32_t mainClient, int32_t engineVersion);

// The guard's marker: once the main window has loaded, a second start raises it.
void SetInstanceMarker(QWidget* mainWindow);

}  // namespace core
