/*
 * Builds the main window, starts the program up, shuts it down and answers the codes other parts
 * send to it. The constructor only creates the widgets and menus. Form_Load then registers the
 * hooks through which other code reaches this window, reads the settings, fills the shared tables,
 * opens the databases of the command line and shows the window. Form_Unload takes this down in an
 * order that keeps the engine client alive until the windows and databases that use it are gone.
 * In between, codes arrive in Funktionen_Change, which handles one and resets it to 0.
 */
#include "main_window/zethra.h"

#include <QApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "admin/set_access.h"
#include "core/about.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/help.h"
#include "core/main_loop.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/program_icon.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/startup.h"
#include "core/status.h"
#include "core/structure_editor_open.h"
#include "editors/compound_editor.h"
#include "editors/prop_redefine.h"
#include "editors/property_editor.h"
#include "editors/reference_editor.h"
#include "editors/structure_editor.h"
#include "engine/engine.h"
#include "engine/graph.h"
#include "main_window/long_jobs.h"
#include "main_window/maintenance_commands.h"
#include "main_window/status_bar.h"
#include "main_window/tool_bar.h"
#include "main_window/zethra_internal.h"
#include "platform/help_viewer.h"
#include "platform/mnemonics.h"
#include "platform/screen.h"
#include "platform/text_codec.h"
#include "results/display.h"

namespace mainwin {

QString DatabaseFolder;
QString DatabaseBaseName;
QString DatabaseHelpFile;
int32_t CurvaneHandle = 0;

Zethra::Zethra(QWidget* parent) : platform::Form(parent, Qt::Window) {
  core::OpenCompoundEditor = [] { editors::OpenCompoundEditorWindow(); };
  core::OpenReferenceEditor = [] { editors::OpenReferenceEditorWindow(); };
  core::OpenPropertyEditor = [] { editors::OpenPropertyEditorWindow(); };
  core::PropRedefine = [](const QString& labelList) { return editors::ShowPropRedefine(labelList); };
  setObjectName(QStringLiteral("Zethra"));
  setWindowTitle(core::AppTitle);
  setWindowIcon(core::ProgramIcon());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menuBar_ = new QMenuBar(this);
  // Keeps the menu bar inside the window on platforms that would otherwise move it to a
  // system-wide one.
  menuBar_->setNativeMenuBar(false);
  layout->setMenuBar(menuBar_);

  toolBar_ = new ToolBar(this);
  layout->addWidget(toolBar_);

  mdi_ = new QMdiArea(this);
  mdi_->setObjectName(QStringLiteral("MDIArea"));
  mdi_->setBackground(QColor(128, 128, 128));
  // The stretch factor gives the MDI area all the height that the tool bar and status line leave.
  layout->addWidget(mdi_, 1);

  statusBar_ = new StatusBar(this);
  layout->addWidget(statusBar_);

  // A child window comes up wholly inside the area, also when its load makes
  // it larger than the area placed it for.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [](QMdiSubWindow* sub) {
    // The "placed" mark limits this to once per child window, so a window the user has moved is
    // left alone. A minimized or maximized one is not marked and gets its turn at a later
    // activation. The pointer is null when no child is active any more.
    if (!sub || sub->property("placed").toBool() || sub->isMinimized() || sub->isMaximized()) return;
    sub->setProperty("placed", true);
    core::KeepInsideWhileOpening(sub);
  });

  buildMenus();
  // The active child window's underlined letters before the menu bar's.
  new platform::ChildWindowMnemonics(this, mdi_, menuBar_);

  const QScreen* s = QGuiApplication::primaryScreen();
  const QRect avail = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
  // At most 1100 by 760, less on a smaller screen: the fallback size of 1024 by 768 gives 1024 by
  // 760.
  resize(std::min(1100, avail.width()), std::min(760, avail.height()));
}

Zethra::~Zethra() = default;

// An unknown name gives null, which setEnabled passes over in silence.
QAction* Zethra::Item(const QString& name) const { return items_.value(name); }
QMenu* Zethra::Menu(const QString& name) const { return menus_.value(name); }

void Zethra::setEnabled(const char* name, bool on) {
  if (QAction* a = Item(QLatin1String(name))) a->setEnabled(on);
}
void Zethra::fillSharedTables() {
  core::ImportOptions = 3;
  core::TwipsPerPixelX = platform::TwipsPerPixelX();
  core::TwipsPerPixelY = platform::TwipsPerPixelY();
  // The shift is done unsigned, so the top bit does not overflow; in the signed tables it becomes
  // a negative number, -32768 for bit 15.
  for (int i = 0; i < 16; ++i) core::BitMask16[i] = static_cast<int16_t>(static_cast<uint16_t>(1u << i));
  for (int i = 0; i < 32; ++i) core::BitMask32[i] = static_cast<int32_t>(1u << i);
  // The tables are indexed by the element number itself, so entry 0 is not filled here.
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
  // These callbacks hold this window's pointer, so Form_Unload has to replace them before the
  // window goes away.
  core::RegisterStatusLine({
      [this](int16_t code) { statusBar_->ShortMessageBar.setValue(code); },
      [this](int16_t code) { statusBar_->ShortInfoBar.setValue(code); },
      [this](const QString& text) { statusBar_->ShowText(text); },
  });
  core::ShowLoginDialog = [] { admin::ShowLoginDialog(); };
  RunOtherJob = RunMaintenanceJob;
  results::RegisterDisplayWindow();
  results::EnableGraphButton = [this](bool on) {
    if (toolBar_) toolBar_->TaskBar(10)->setEnabled(on);
  };
  editors::RegisterStructureEditor();

  // Settings, then the drawing options for the engine.
  core::ReadFontSettings(toolBar_->font().family());
  core::ReadPrintFieldSettings();
  core::ReadTableSettings();
  core::ReadGraphicsSettings();
  QFont screenFont(core::ScreenFontName);
  screenFont.setPointSizeF(core::ScreenFontSize);
  screenFont.setBold(core::ScreenFontBold != 0);
  core::SetScreenFont(screenFont);
  SETGRAPHICOPTIONS(static_cast<uint16_t>(core::MaxBondScreen), static_cast<uint16_t>(core::MaxBondPrinter),
                    static_cast<uint16_t>(core::CASAbbreviation), core::MainClient);
  core::ReadRecentDatabases();
  core::ReadRecentTypes();
  core::ReadCheckedDatabases();

  fillSharedTables();
  // Must be set before openFirstWindow, because newSingleWindow asks for a record number in debug
  // mode instead of opening the first record.
  core::DebugMode = core::HasSwitch(core::CommandArgs, QStringLiteral("/DEBUG")) ? -1 : 0;
  openCommandLineDatabases();

  UpdateMenus();
  show();
  // Set only after show, so a value of 0 means that loading is still under way.
  LoadComplete = -1;
  openFirstWindow();

  // From now on a second start raises this window.
  core::SetInstanceMarker(this);
}
void Zethra::Form_Unload() {
  core::MainLoop(core::LoopStop);
  // The other windows first, each freeing its engine resources on a live
  // session; then the databases, the engine client and the help.
  platform::Form::UnloadAll(this);
  // The template database is closed before its session is released, and the release still needs
  // the main client, so both come before FREECLIENT.
  if (templateSlot().SlotLevel != 0) CLOSEDATABASEZT(core::TemplateSession);
  if (core::TemplateSession != 0) RELEASESECONDARYUSER(core::TemplateSession, core::MainClient);
  if (mainSlot().SlotLevel != 0) core::CloseSlot(core::SlotMain);
  if (CurvaneHandle != 0) FREECURVANE(CurvaneHandle);
  FREECLIENT(core::MainClient);
  core::CloseHelp();
  // The hooks that captured this window are emptied, so a late status message or graph button
  // change cannot reach a destroyed object.
  core::RegisterStatusLine({});
  core::ShowLoginDialog = nullptr;
  RunOtherJob = nullptr;
  results::EnableGraphButton = nullptr;
  core::MainForm = nullptr;
}

void Zethra::Funktionen_Change() {
  const int16_t code = Funktionen();
  // Zero means no command; it is also the value written back at the end.
  if (code == 0) return;
  switch (code) {
    case core::CmdRun:
      // The menus' questions to this window leave the status line alone.
      core::SetStatusMessage(core::MsgNone);
      RunPendingJob();
      break;
    case core::CmdShowGraphMenus:
    case core::CmdHideGraphMenus:
      ShowGraphMenus(code == core::CmdShowGraphMenus);
      break;
    case SignalFileSound: core::MainDatabaseSound(); break;
    case SignalFileDamaged: {
      std::string message;
      GETENGINEMESSAGE(message, core::MainClient);
      core::SetStatusMessage(core::MsgFileDamaged);
      core::ShowMessage(platform::fromEngine(message));
      break;
    }
    default: break;
  }
  // Every code is cleared once it has been dealt with, unknown ones included.
  setFunktionen(0);
}
bool Zethra::QueryUnload() { return platform::Form::QueryUnloadAll(this); }

void Zethra::MnuFEnd_Click() {
  // All windows are asked before anything closes, so a single refusal leaves the program running
  // as it was.
  if (!QueryUnload()) return;
  Unload();
  core::MainLoop(core::LoopStop);
}

void Zethra::MnuHAbout_Click() {
  auto* about = new core::About(false);
  about->Load();
  const core::DatabaseSlot& m = mainSlot();
  if (m.SlotLevel != 0) {
    // The fixed texts appear only when both fields are empty; if one is filled, both are shown as
    // they are. Without an open database the dialog's texts are not touched.
    if (m.Info.isEmpty() && m.Copyright.isEmpty())
      about->SetDataTexts(QStringLiteral("Data: privat"), QStringLiteral("Program:"));
    else
      about->SetDataTexts(m.Info, m.Copyright);
  }
  about->Command1->setVisible(true);
  about->setWindowTitle(QStringLiteral("About ") + core::AppTitle + QLatin1Char(' ') + core::ProgramVersion);
  about->setWindowIcon(windowIcon());
  about->ShowModal(this);
}

void Zethra::MnuHHelp_Click() { core::ShowHelpContents(); }

void Zethra::MnuHHelpDB_Click() {
  if (DatabaseHelpFile.isEmpty()) return;
  const QFileInfo fi(DatabaseHelpFile);
  // The viewer takes folder and page separately: "/data/db/help.htm" becomes "/data/db" and
  // "help.htm".
  platform::ShowHelpPage(this, fi.absolutePath(), fi.fileName());
}

}  // namespace mainwin
