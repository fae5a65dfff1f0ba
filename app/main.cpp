// The program's entry point.
#include <QApplication>

#include "core/startup.h"
#include "main_window/zethra.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("zethra"));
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
