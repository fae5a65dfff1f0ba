// The program's entry point.
#include <QApplication>

#include "core/program_icon.h"
#include "core/startup.h"
#include "main_window/zethra.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("zethra"));
  // Every window without an icon of its own, dialogs and boxes included.
  QApplication::setWindowIcon(core::ProgramIcon());
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  core::StartupHooks hooks;
  hooks.loadMainWindow = [] {
    auto* w = new mainwin::Zethra;
    w->Load();
    return static_cast<platform::Form*>(w);
  };
  return core::Main(args, hooks);
}
