#include "core/startup.h"
#include "core/transfer.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <memory>

#include "core/about.h"
#include "core/info_form.h"
#include "core/main_loop.h"
#include "core/messages.h"
#include "core/printing.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/single_instance.h"
#include "platform/text_codec.h"

namespace core {

QStringList CommandArgs;
QString StartFolder;

namespace {

std::unique_ptr<platform::SingleInstance>& guard() {
  static std::unique_ptr<platform::SingleInstance> g;
  return g;
}

bool folderWritable(const QString& dir) {
  const QFileInfo fi(dir);
  return fi.isDir() && fi.isWritable();
}

QString nameRule(const QString& dir, const QString& exeName) {
  const QDir d(dir);
  const QString own = d.filePath(exeName + QStringLiteral(".ini"));
  if (QFileInfo::exists(own)) return own;
  const QString old = d.filePath(QStringLiteral("zt1.ini"));
  if (QFileInfo::exists(old)) return old;
  return own;
}

}  // namespace

bool IsSwitch(const QString& argument, const QString& name) {
  return argument.trimmed().compare(name, Qt::CaseInsensitive) == 0;
}

bool HasSwitch(const QStringList& arguments, const QString& name) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [&](const QString& a) { return IsSwitch(a, name); });
}

QString ChooseIniPath(const QString& programDir, const QString& exeName, const QString& configDir) {
  const QString inProgram = nameRule(programDir, exeName);
  const QFileInfo fi(inProgram);
  if (folderWritable(programDir) && (!fi.exists() || fi.isWritable())) return inProgram;
  QString dir = configDir;
  if (dir.isEmpty())
    dir = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
              .filePath(exeName);
  QDir().mkpath(dir);
  return nameRule(dir, exeName);
}

QString ChooseHelpFile(const QString& currentDir, const QString& exeName) {
  const QString own = exeName + QStringLiteral(".help");
  return QFileInfo(QDir(currentDir).filePath(own)).isDir() ? own : QStringLiteral("zt1.help");
}

QString ComposedProbe() {
  return MarkupBoldOn + QStringLiteral("Bold") + MarkupProbe + QStringLiteral("suba");
}

int32_t DecideClientMode(const QStringList& arguments, const std::function<std::string()>& probe) {
  if (HasSwitch(arguments, QStringLiteral("/JP"))) return 1;
  return platform::fromEngine(probe()) == ComposedProbe() ? 0 : 1;
}

ConnectVerdict JudgeConnection(int32_t mainClient, int32_t engineVersion) {
  if (mainClient == 0) {
    if (engineVersion == -1) return {QStringLiteral("Cannot find file ZT1_X000.BIN"), true};
    return {QStringLiteral("Client cannot connect to Server") + CrLf +
                QStringLiteral("too many users active or wrong installation"),
            true};
  }
  if (engineVersion != EngineInterfaceVersion)
    return {QStringLiteral("The database engine has a different version number than the client "
                           "program.") +
                CrLf + QStringLiteral("This might produce unexpected conflicts"),
            false};
  return {};
}

void SetInstanceMarker(QWidget* mainWindow) {
  if (guard()) guard()->SetMarker(mainWindow);
}

int Main(const QStringList& arguments, const StartupHooks& hooks) {
  CommandArgs = arguments;

  // 1. Constant texts are built statically; the screen scale is read here.
  TwipsPerPixelX = platform::TwipsPerPixelX();
  TwipsPerPixelY = platform::TwipsPerPixelY();

  // 3. One instance per user.
  guard() = std::make_unique<platform::SingleInstance>(AppTitle, hooks.runtimeDir);
  switch (guard()->Claim()) {
    case platform::SingleInstance::Outcome::First: break;
    case platform::SingleInstance::Outcome::RaisedOther: guard().reset(); return 0;
    case platform::SingleInstance::Outcome::OtherUnreachable:
      guard().reset();
      ShowMessage(QStringLiteral("Program is already running"));
      return 0;
  }

  // 4. The splash window, unless in debug mode.
  const bool debug = HasSwitch(CommandArgs, QStringLiteral("/DEBUG"));
  ShowSplash(debug);
  if (!debug) QCoreApplication::processEvents();

  // 5. The program folder becomes the current folder; names on the command
  // line are taken from the folder the user started in.
  StartFolder = QDir::currentPath();
  ProgramDir = QCoreApplication::applicationDirPath();
  if (!ProgramDir.endsWith(QLatin1Char('/'))) ProgramDir += QLatin1Char('/');
  QDir::setCurrent(ProgramDir);

  // 6, 7. Settings file and help.
  const QString exeName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  IniPath = ChooseIniPath(ProgramDir, exeName, hooks.configDir);
  HelpFile = ChooseHelpFile(ProgramDir, exeName);

  // 8, 9. Client mode and the connection.
  ClientId = DecideClientMode(CommandArgs, [] {
    std::string probe;
    GETTESTSTRING(probe);
    return probe;
  });
  GETCLIENTID(ClientId);
  CONNECTCLIENT(EngineInterfaceVersion, EngineVersion, ClientId, MainClient);

  // 10, 12. A refused connection ends the program at once; another version
  // only warns.
  const ConnectVerdict verdict = JudgeConnection(MainClient, EngineVersion);
  if (!verdict.message.isEmpty()) {
    CloseSplash();
    ShowMessage(verdict.message);
    if (verdict.endProgram) return 1;
  }

  // 11.
  NewWindowSession = MainClient;

  // 13. The main window.
  platform::Form* main = hooks.loadMainWindow ? hooks.loadMainWindow() : nullptr;
  if (!main) {
    FREECLIENT(MainClient);
    return 1;
  }

  // The splash stays in front of the main window until its time is up.
  if (Splash) Splash->raise();

  // 14. The engine signals back through the main window's command slot.
  QPointer<platform::Form> target(main);
  SETMESSAGEADDRESS([target](int16_t code) { if (target) target->setFunktionen(code); }, MainClient);

  // 15, 16.
  QCoreApplication::processEvents();
  CMDLG_PRINTINIT(main, PrinterSetup1, PrinterSetup2);
  SetInfoPrinter(MakeServiceInfoPrinter);

  // 17. The partner program can reach this one from now on.
  InitTransferWindow();

  // 18. The main loop runs until the main window unloads.
  MainLoop(LoopRun);

  // Windows unloaded on the way out are deleted before the program ends.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  CloseTransferWindow();
  guard().reset();
  return 0;
}

}  // namespace core
