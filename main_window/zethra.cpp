#include "main_window/zethra.h"

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include "core/about.h"
#include "core/command_channel.h"
#include "core/help.h"
#include "core/main_loop.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/startup.h"
#include "core/status.h"
#include "engine/engine.h"
#include "engine/graph.h"
#include "main_window/settings.h"
#include "main_window/status_bar.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace mainwin {

int32_t CurvaneHandle = 0;

Zethra::Zethra(QWidget* parent) : platform::Form(parent, Qt::Window) {
  setObjectName(QStringLiteral("Zethra"));
  setWindowTitle(core::AppTitle);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menuBar_ = new QMenuBar(this);
  menuBar_->setNativeMenuBar(false);
  layout->setMenuBar(menuBar_);

  toolBar_ = new QWidget(this);
  toolBar_->setObjectName(QStringLiteral("Picture1"));
  toolBar_->setFixedHeight(30);
  layout->addWidget(toolBar_);

  mdi_ = new QMdiArea(this);
  mdi_->setObjectName(QStringLiteral("MDIArea"));
  mdi_->setBackground(QColor(128, 128, 128));
  layout->addWidget(mdi_, 1);

  statusBar_ = new StatusBar(this);
  layout->addWidget(statusBar_);

  buildMenus();

  const QScreen* s = QGuiApplication::primaryScreen();
  const QRect avail = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
  resize(std::min(1100, avail.width()), std::min(760, avail.height()));
}

Zethra::~Zethra() = default;

void Zethra::buildMenus() {
  auto menu = [this](const char* name, const QString& caption) {
    QMenu* m = menuBar_->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    return m;
  };
  MnuF0 = menu("MnuF0", QStringLiteral("&File"));
  MnuE0 = menu("MnuE0", QStringLiteral("&Edit"));
  MnuS0 = menu("MnuS0", QStringLiteral("&Search"));
  MnuA0 = menu("MnuA0", QStringLiteral("&Analyse"));
  MnuG0 = menu("MnuG0", QStringLiteral("&Graph"));
  MnuM0 = menu("MnuM0", QStringLiteral("&Mathematics"));
  MnuW0 = menu("MnuW0", QStringLiteral("&Window"));
  MnuH0 = menu("MnuH0", QStringLiteral("&Help"));
  MnuG0->menuAction()->setVisible(false);
  MnuM0->menuAction()->setVisible(false);

  // Opening the File or the Edit menu removes a status message.
  connect(MnuF0, &QMenu::aboutToShow, this, [] { core::SetStatusMessage(core::MsgNone); });
  connect(MnuE0, &QMenu::aboutToShow, this, [] { core::SetStatusMessage(core::MsgNone); });

  MnuFEnd = MnuF0->addAction(QStringLiteral("E&xit"));
  MnuFEnd->setObjectName(QStringLiteral("MnuFEnd"));
  connect(MnuFEnd, &QAction::triggered, this, &Zethra::MnuFEnd_Click);

  MnuHAbout = MnuH0->addAction(QStringLiteral("&About Zethra"));
  MnuHAbout->setObjectName(QStringLiteral("MnuHAbout"));
  connect(MnuHAbout, &QAction::triggered, this, &Zethra::MnuHAbout_Click);
  MnuHHelp = MnuH0->addAction(QStringLiteral("&Help Index"));
  MnuHHelp->setObjectName(QStringLiteral("MnuHHelp"));
  connect(MnuHHelp, &QAction::triggered, this, &Zethra::MnuHHelp_Click);
}

void Zethra::fillSharedTables() {
  core::ImportOptions = 3;
  core::TwipsPerPixelX = platform::TwipsPerPixelX();
  core::TwipsPerPixelY = platform::TwipsPerPixelY();
  for (int i = 0; i < 16; ++i) core::BitMask16[i] = static_cast<int16_t>(static_cast<uint16_t>(1u << i));
  for (int i = 0; i < 32; ++i) core::BitMask32[i] = static_cast<int32_t>(1u << i);
  for (int n = 1; n <= 136; ++n) {
    std::string symbol;
    double mass = 0;
    int16_t kind = 0;
    GETELEMENTINFO(static_cast<int16_t>(n), symbol, mass, kind);
    core::ElementSymbols[n] = platform::fromEngine(symbol).trimmed();
    core::ElementKinds[n] = kind;
  }
}

void Zethra::Form_Load() {
  LoadComplete = 0;
  core::MainForm = this;
  core::RegisterStatusLine({
      [this](int16_t code) { statusBar_->ShortMessageBar.setValue(code); },
      [this](int16_t code) { statusBar_->ShortInfoBar.setValue(code); },
  });

  // Settings, then the drawing options for the engine.
  ReadAllSettings(toolBar_->font().family());
  QFont screenFont(ScreenFontName);
  screenFont.setPointSizeF(ScreenFontSize);
  screenFont.setBold(ScreenFontBold != 0);
  core::SetScreenFont(screenFont);
  SETGRAPHICOPTIONS(static_cast<uint16_t>(MaxBondScreen), static_cast<uint16_t>(MaxBondPrinter),
                    static_cast<uint16_t>(CASAbbreviation), core::MainClient);

  fillSharedTables();
  core::DebugMode = core::HasSwitch(core::CommandLine, QStringLiteral("/DEBUG")) ? -1 : 0;

  UpdateMenus();
  show();
  LoadComplete = -1;

  // From now on a second start raises this window.
  core::SetInstanceMarker(this);
}

void Zethra::UpdateMenus() {
  QString title = core::AppTitle;
  if (core::DebugMode) title += QStringLiteral(" (Debug Mode)");
  setWindowTitle(title);
}

void Zethra::Form_Unload() {
  core::MainLoop(core::LoopStop);
  // The other windows first, each freeing its engine resources on a live
  // session; then the engine client; then the help.
  platform::Form::UnloadAll(this);
  if (CurvaneHandle != 0) FREECURVANE(CurvaneHandle);
  FREECLIENT(core::MainClient);
  core::CloseHelp();
  core::RegisterStatusLine({});
  core::MainForm = nullptr;
}

void Zethra::Funktionen_Change() {
  const int16_t code = Funktionen();
  if (code == 0) return;
  switch (code) {
    case core::CmdShowGraphMenus:
      MnuG0->menuAction()->setVisible(true);
      MnuM0->menuAction()->setVisible(true);
      break;
    case core::CmdHideGraphMenus:
      MnuG0->menuAction()->setVisible(false);
      MnuM0->menuAction()->setVisible(false);
      break;
    default: break;
  }
  setFunktionen(0);
}

void Zethra::MnuFEnd_Click() {
  Unload();
  core::MainLoop(core::LoopStop);
}

void Zethra::MnuHAbout_Click() {
  auto* about = new core::About(false);
  about->setWindowTitle(QStringLiteral("About ") + core::AppTitle);
  about->ShowModal(this);
}

void Zethra::MnuHHelp_Click() { core::ShowHelpContents(); }

}  // namespace mainwin
