#include "main_window/zethra.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QToolButton>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "admin/create.h"
#include "admin/export_sdf.h"
#include "admin/set_access.h"
#include "core/about.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/help.h"
#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/main_loop.h"
#include "core/progress.h"
#include "core/messages.h"
#include "core/program_icon.h"
#include "core/editor_types.h"
#include "editors/compound_editor.h"
#include "editors/mixture_editor.h"
#include "editors/reference_editor.h"
#include "editors/prop_redefine.h"
#include "editors/property_editor.h"
#include "platform/clipboard.h"
#include "core/shared_state.h"
#include "core/startup.h"
#include "core/structure_editor_open.h"
#include "editors/structure_editor.h"
#include "core/status.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "engine/graph.h"
#include "core/info_form.h"
#include "main_window/admin_commands.h"
#include "main_window/maintenance_commands.h"
#include "main_window/template_commands.h"
#include "main_window/config.h"
#include "main_window/long_jobs.h"
#include "main_window/menu_table.h"
#include "main_window/saved_list_reader.h"
#include "core/settings.h"
#include "main_window/status_bar.h"
#include "main_window/tool_bar.h"
#include "results/display.h"
#include "chemtools/convert.h"
#include "search/c_ele.h"
#include "search/c_name.h"
#include "search/s_comp.h"
#include "search/s_draw.h"
#include "search/s_prop.h"
#include "search/s_ref.h"
#include "search/s_reg.h"
#include "chemtools/perioden.h"
#include "core/info_form.h"
#include "platform/help_viewer.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace mainwin {

QString DatabaseFolder;
QString DatabaseBaseName;
QString DatabaseHelpFile;
int32_t CurvaneHandle = 0;

namespace {

using core::Slots;

const core::DatabaseSlot& mainSlot() { return Slots[core::SlotMain]; }
const core::DatabaseSlot& templateSlot() { return Slots[core::SlotTemplate]; }

// The items whose enabling UpdateMenus decides.
const char* const UpdatedItems[] = {
    "MnuFDatabaseClose", "MnuFDatabaseChange", "MnuFDatabasePack", "MnuFSortCompounds",
    "MnuFSortProperties", "MnuFSortReferences", "MnuFDatabaseReport",
    "MnuFDatabaseUniqueStructure", "MnuFDatabaseReportCompList", "MnuFDatabaseReportPropSingle",
    "MnuFDatabaseReportRef", "MnuFDatabaseDebug", "MnuFDatabaseEditPropDef",
    "MnuFDatabaseEditUserDef", "MnuFDatabaseDescription", "MnuFSplash", "MnuFSplashRemove",
    "MnuFDatabaseCreateReg", "MnuFDatabaseRemoveReg", "MnuFIDATA", "MnuEData", "MnuEMix",
    "MnuENewComp", "MnuENewProp", "MnuENewRef", "MnuHStatistics", "MnuHHelpDB",
    "MnuFDatabaseUniqueName", "MnuENewPair",
};

// A structure on the clipboard that a paste could read.
bool clipboardHoldsStructure() { return READCLIPBOARDSTRUCTURE(-1, core::MainClient) == 1; }

bool clipboardHoldsPicture() { return platform::ClipboardHoldsPicture(); }

// Asks the target code by code in query mode; each rule runs when the
// target answers.
void askTarget(platform::Form* target, const std::vector<std::pair<int16_t, std::function<void()>>>& codes) {
  core::CommandReply = core::ReplyAsk;
  for (const auto& [code, onYes] : codes) {
    core::SendCommand(target, code);
    if (core::CommandReply == core::ReplyApplies) {
      onYes();
      core::CommandReply = core::ReplyAsk;
    }
  }
  core::CommandReply = core::ReplyPerform;
}

}  // namespace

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
  menuBar_->setNativeMenuBar(false);
  layout->setMenuBar(menuBar_);

  toolBar_ = new ToolBar(this);
  layout->addWidget(toolBar_);

  mdi_ = new QMdiArea(this);
  mdi_->setObjectName(QStringLiteral("MDIArea"));
  mdi_->setBackground(QColor(128, 128, 128));
  layout->addWidget(mdi_, 1);

  statusBar_ = new StatusBar(this);
  layout->addWidget(statusBar_);

  // A child window that comes up partly outside the area is moved in, once.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
    if (!sub || sub->property("placed").toBool() || sub->isMinimized() || sub->isMaximized()) return;
    sub->setProperty("placed", true);
    const QSize area = mdi_->viewport()->size();
    QPoint p = sub->pos();
    if (p.x() + sub->width() > area.width()) p.setX(std::max(0, area.width() - sub->width()));
    if (p.y() + sub->height() > area.height()) p.setY(std::max(0, area.height() - sub->height()));
    if (p != sub->pos()) sub->move(p);
  });

  buildMenus();

  const QScreen* s = QGuiApplication::primaryScreen();
  const QRect avail = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
  resize(std::min(1100, avail.width()), std::min(760, avail.height()));
}

Zethra::~Zethra() = default;

QWidget* Zethra::Picture1() const { return toolBar_; }

QAction* Zethra::Item(const QString& name) const { return items_.value(name); }
QMenu* Zethra::Menu(const QString& name) const { return menus_.value(name); }

void Zethra::setEnabled(const char* name, bool on) {
  if (QAction* a = Item(QLatin1String(name))) a->setEnabled(on);
}

void Zethra::buildMenus() {
  for (int i = 0; i < TopMenuCount; ++i) {
    QMenu* m = menuBar_->addMenu(QString::fromUtf8(TopMenus[i].caption));
    m->setObjectName(QLatin1String(TopMenus[i].name));
    menus_.insert(m->objectName(), m);
    items_.insert(m->objectName(), m->menuAction());
    m->menuAction()->setVisible(!TopMenus[i].hidden);
  }
  for (int i = 0; i < MenuRowCount; ++i) {
    const MenuRow& r = MenuRows[i];
    QMenu* parent = menus_.value(QLatin1String(r.parent));
    if (!parent) continue;
    QAction* a = nullptr;
    if (r.submenu) {
      QMenu* sub = parent->addMenu(QString::fromUtf8(r.caption));
      sub->setObjectName(QLatin1String(r.name));
      menus_.insert(sub->objectName(), sub);
      a = sub->menuAction();
    } else if (QLatin1String(r.caption) == QLatin1String("-")) {
      a = parent->addSeparator();
    } else {
      a = parent->addAction(QString::fromUtf8(r.caption));
    }
    a->setObjectName(QLatin1String(r.name));
    a->setVisible(!r.hidden);
    items_.insert(a->objectName(), a);
  }

  auto on = [this](const char* name, auto fn) {
    if (QAction* a = Item(QLatin1String(name))) connect(a, &QAction::triggered, this, fn);
  };
  connect(Menu("MnuF0"), &QMenu::aboutToShow, this, &Zethra::MnuF0_Click);
  connect(Menu("MnuE0"), &QMenu::aboutToShow, this, &Zethra::MnuE0_Click);
  connect(Menu("MnuS0"), &QMenu::aboutToShow, this, &Zethra::MnuS0_Click);
  connect(Menu("MnuA0"), &QMenu::aboutToShow, this, &Zethra::MnuA0_Click);
  connect(Menu("MnuW0"), &QMenu::aboutToShow, this, &Zethra::MnuW0_Click);
  connect(Menu("MnuWList"), &QMenu::aboutToShow, this, &Zethra::fillWindowList);

  on("MnuFDatabaseCreate", &Zethra::MnuFDatabaseCreate_Click);
  on("MnuFDataBaseOpen", &Zethra::MnuFDatabaseOpen_Click);
  on("MnuFDatabaseClose", &Zethra::MnuFDatabaseClose_Click);
  on("MnuFDatabaseDescription", &Zethra::MnuFDatabaseDescription_Click);
  on("MnuFSetAccess", &Zethra::MnuFSetAccess_Click);
  for (int i = 1; i <= 4; ++i)
    if (QAction* a = Item(QStringLiteral("MnuFRecentD%1").arg(i)))
      connect(a, &QAction::triggered, this, [this, i] { MnuFRecentD_Click(i); });
  on("MnuFOpen", &Zethra::MnuFOpen_Click);
  on("MnuFIDATA", &Zethra::MnuFIDATA_Click);
  on("MnuFERef", [] {
    if (core::Slots[core::SlotMain].ReferenceCount < 1) return;
    const QString file = core::SaveFileDialog(QStringLiteral("Export References"),
                                              QStringLiteral("Zethra Ascii Files (*.azt)|*.azt"),
                                              QStringLiteral("AZT"), core::DirExportReferences);
    if (file.isEmpty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int32_t n = EXPORTREFERENCES(platform::toPath(file), core::MainClient);
    QApplication::restoreOverrideCursor();
    if (n < 0) {
      core::ShowMessage(QStringLiteral("unexpected error"));
      return;
    }
    core::SaveLastDirectory(core::DirExportReferences, file);
    core::ShowMessage(QStringLiteral(" ") + QString::number(n) + QStringLiteral(" References exported"));
  });
  on("MnuFESDF", [this] {
    // The active window's ranges are preselected.
    core::JobCaller = CommandTarget();
    admin::ShowExportDialog();
  });
  on("MnuFEnd", &Zethra::MnuFEnd_Click);
  on("MnuHAbout", &Zethra::MnuHAbout_Click);
  on("MnuHHelp", &Zethra::MnuHHelp_Click);
  on("MnuHHelpDB", &Zethra::MnuHHelpDB_Click);
  on("MnuWCascade", [this] { mdi_->cascadeSubWindows(); });
  on("MnuWTile", [this] {
    // One above the other, across the whole width.
    const auto windows = mdi_->subWindowList();
    if (windows.isEmpty()) return;
    const int h = mdi_->viewport()->height() / static_cast<int>(windows.size());
    int y = 0;
    for (QMdiSubWindow* w : windows) {
      if (w->isMinimized()) continue;
      w->showNormal();
      w->setGeometry(0, y, mdi_->viewport()->width(), h);
      y += h;
    }
  });
  on("MnuWArrange", [this] {
    int x = 0;
    for (QMdiSubWindow* w : mdi_->subWindowList())
      if (w->isMinimized()) {
        w->move(x, mdi_->viewport()->height() - w->height());
        x += w->width();
      }
  });
  on("MnuWClose", &Zethra::MnuWClose_Click);
  // Commands that act on the active child window.
  const std::pair<const char*, int16_t> forwarded[] = {
      {"MnuECopyText", core::CmdCopyText},   {"MnuECopyImage", core::CmdCopyImage},
      {"MnuEPasteImage", core::CmdPaste},    {"MnuERotate", core::CmdRotate},
      {"mnuEDelete", core::CmdDelete},       {"MnuESelectAll", core::CmdSelectAll},
      {"MnuEUnselectAll", core::CmdUnselectAll}, {"MnuEName", core::CmdNameWindow},
      {"MnuEData", core::CmdEditRecord},     {"MnuEPropRedef", core::CmdModifyProperties},
      {"MnuFSave", core::CmdSave},           {"MnuFPrint", core::CmdPrint},
      {"MnuSCombine", core::CmdCombineLists}, {"MnuFIMol", core::CmdImportStructure},
      {"MnuFEMol", core::CmdExportStructure},
  };
  for (const auto& [name, code] : forwarded)
    on(name, [this, code = code] { ForwardToActive(code); });
  on("MnuSEComp", [this] { if (mainSlot().CompoundCount >= 1) ForwardToActive(core::CmdExtractCompounds); });
  on("MnuSEProp", [this] { if (mainSlot().PropertyCount >= 1) ForwardToActive(core::CmdExtractProperties); });
  on("MnuSERef", [this] { if (mainSlot().ReferenceCount >= 1) ForwardToActive(core::CmdExtractReferences); });
  on("MnuSExtract", &Zethra::MnuSExtract_Click);
  on("MnuEStructure", [this] {
    // The active window hands over its structure and its compound.
    core::ClearHandOverRecord();
    platform::Form* active = ActiveChild();
    core::CommandReply = core::ReplyPerform;
    if (active) core::SendCommand(active, core::CmdPublishStructure);
    core::CurrentCompoundId = 0;
    if (active) core::SendCommand(active, core::CmdPublishCompound);
    core::HandOver.CompoundId = core::CurrentCompoundId;
    core::OpenStructureEditor();
  });
  on("MnuSComp", [] { search::ShowCompoundSearch(); });
  on("MnuENewComp", [] {
    core::CurrentCompoundId = 0;
    editors::OpenCompoundEditorWindow();
  });
  on("MnuENewRef", [] {
    core::CurrentReferenceId = 0;
    editors::OpenReferenceEditorWindow();
  });
  on("MnuENewProp", [this] {
    if (editors::PropertyEditor* open = editors::PropertyEditorWindow()) open->Unload();
    core::CurrentCompoundId = core::CurrentPropertyId = core::CurrentReferenceId = 0;
    if (platform::Form* f = ActiveChild()) {
      core::CommandReply = core::ReplyPerform;
      core::SendCommand(f, core::CmdNewPropertyContext);
    }
    if (core::CurrentReferenceId == 0) core::CurrentReferenceId = core::DefaultReferenceId;
    editors::OpenPropertyEditorWindow();
  });
  on("MnuEMix", [this] {
    core::CurrentCompoundId = 0;
    if (platform::Form* f = ActiveChild()) {
      core::CommandReply = core::ReplyPerform;
      core::SendCommand(f, core::CmdPublishCompound);
    }
    editors::ShowMixtureEditor();
  });
  on("MnuSReg", [] { search::ShowRegistrySearch(); });
  on("MnuSProp", [] { search::ShowPropertySearch(); });
  on("MnuSRef", [] { search::ShowReferenceSearch(); });
  on("MnuSDraw", [] { search::ShowStructureDrawing(); });
  on("MnuACCDrawing", [] { search::ShowStructureDrawing(); });
  on("MnuACCNames", [] { search::ShowCompareByNames(); });
  on("MnuACCElements", [] { search::ShowCompareByElements(); });
  on("MnuHPerioden", [] { chemtools::ShowPeriodicTable(); });
  on("mnuUnitConv", [] { chemtools::ShowUnitConverter(); });
  on("mnuWInfo", [] { core::ShowInfoWindow(); });
  on("MnuWNewComp", &Zethra::MnuWNewComp_Click);
  on("MnuWNewProp", &Zethra::MnuWNewProp_Click);
  on("MnuWNewRef", &Zethra::MnuWNewRef_Click);
  on("MnuFPrinter", [this] { CMDLG_PRINTSETUP(this, core::PrinterSetup1, core::PrinterSetup2); });
  on("MnuFFont", [this] { ChoosePrinterFont(this); });
  on("MnuWConfig", [] { ShowConfiguration(); });
  ConnectAdministrationCommands(this);
  ConnectMaintenanceCommands(this);
  ConnectTemplateCommands(this);
  on("MnuHStatistics", &Zethra::MnuHStatistics_Click);
  buildGraphMenus();
}

platform::Form* Zethra::ActiveChild() const {
  if (QMdiSubWindow* sub = mdi_->activeSubWindow())
    return qobject_cast<platform::Form*>(sub->widget());
  return nullptr;
}

void Zethra::ForwardToActive(int16_t code) {
  if (platform::Form* f = ActiveChild()) {
    core::CommandReply = core::ReplyPerform;
    core::SendCommand(f, code);
  }
}

void Zethra::MnuSExtract_Click() {
  core::HitCount = 0;
  core::NewWindowKind = 0;
  if (platform::Form* f = ActiveChild()) core::SendCommand(f, core::CmdExtractSelected);
  if ((core::HitCount <= 0 && core::PairCount <= 0) || core::NewWindowKind == 0) return;
  core::NewWindowSlot = core::ReserveWindowSlot(core::NewWindowKind);
  if (core::NewWindowSlot <= 0) return;
  core::NewWindowFile.clear();
  core::NewWindowTitle.clear();
  if (core::IsListKind(core::NewWindowKind)) core::OpenWindowInSlot();
}

platform::Form* Zethra::CommandTarget() const {
  if (QMdiSubWindow* sub = mdi_->activeSubWindow())
    if (auto* f = qobject_cast<platform::Form*>(sub->widget())) return f;
  return const_cast<Zethra*>(this);
}

QString WindowTitle(int16_t level, const QString& name, bool debug, bool readOnlyFile) {
  QString t = core::AppTitle;
  if (level != core::LevelClosed) {
    t += QStringLiteral(": ") + name;
    if (level == core::LevelRead || (readOnlyFile && level > core::LevelProtected))
      t += QStringLiteral(" (read-only)");
  }
  if (debug) t += QStringLiteral(" (Debug Mode)");
  return t;
}

void Zethra::UpdateMenus() {
  const core::DatabaseSlot& m = mainSlot();
  const int16_t level = m.SlotLevel;
  // A file that cannot be written keeps the login's level for reading, but
  // none of the commands that would change it is offered.
  const bool writable = (m.Attributes & core::AttrReadOnlyFile) == 0;
  setWindowTitle(WindowTitle(level, m.Name, core::DebugMode != 0, !writable));

  for (const char* name : {"MnuFOpenGraph", "MnuFNewGraph", "MnuAGenerate", "nixFG"})
    if (QAction* a = Item(QLatin1String(name))) a->setVisible(false);
  for (const char* name : {"MnuF0", "MnuE0", "MnuS0", "MnuA0", "MnuW0"}) setEnabled(name, true);
  for (int i = 0; i < MenuRowCount; ++i)
    if (!MenuRows[i].hidden)
      if (QAction* a = Item(QLatin1String(MenuRows[i].name))) a->setVisible(true);
  for (const char* name : UpdatedItems) setEnabled(name, false);

  if (level >= core::LevelProtected) {
    setEnabled("MnuFDatabaseClose", true);
    setEnabled("MnuHStatistics", true);
    setEnabled("MnuHHelpDB", !DatabaseHelpFile.isEmpty());
    if (level >= core::LevelEdit && writable)
      for (const char* name : {"MnuFIDATA", "MnuEData", "MnuENewComp", "MnuENewProp", "MnuENewRef"})
        setEnabled(name, true);
    if (level == core::LevelMaster) {
      for (const char* name : {"MnuFDatabaseChange", "MnuFDatabaseReport", "MnuFDatabaseDebug"})
        setEnabled(name, true);
      for (const char* name :
           {"MnuFDatabaseEditPropDef", "MnuFDatabaseEditUserDef", "MnuFDatabaseDescription",
            "MnuFDatabaseRemoveReg", "MnuFDatabaseCreateReg", "MnuFSplash"})
        setEnabled(name, writable);
      setEnabled("MnuFSplashRemove", writable && (m.Attributes & core::AttrStartupImage) != 0);
      setEnabled("MnuFDatabasePack", (m.Attributes & core::AttrNoPack) == 0);
    }
    if (m.CompoundCount >= 2) {
      for (const char* name : {"MnuFDatabaseReportCompList", "MnuFDatabaseUniqueStructure", "MnuEMix"})
        setEnabled(name, true);
      setEnabled("MnuFSortCompounds", writable);
    }
    if (m.PropertyCount >= 2) {
      setEnabled("MnuFDatabaseReportPropSingle", true);
      setEnabled("MnuFSortProperties", writable);
    }
    if (m.ReferenceCount >= 2) {
      setEnabled("MnuFDatabaseReportRef", true);
      setEnabled("MnuFSortReferences", writable);
    }
  }
  // Verifying only reads; rebuilding and indexing write.
  setEnabled("MnuFDatabaseRebuild", writable);
  setEnabled("MnuFDatabaseIndex", writable);

  // Recent databases.
  Item("nixRecent")->setVisible(!core::RecentDatabases[1].isEmpty());
  const QFontMetrics fm(Menu("MnuF0")->font());
  for (int i = 1; i <= 4; ++i) {
    QAction* a = Item(QStringLiteral("MnuFRecentD%1").arg(i));
    const QString& entry = core::RecentDatabases[static_cast<size_t>(i)];
    a->setVisible(!entry.isEmpty());
    if (entry.isEmpty()) continue;
    a->setText(RecentItemText(i, entry, fm, core::ShortenedPathWidth(fm)));
    a->setToolTip(entry);
    a->setStatusTip(entry);
  }
  UpdateToolbar();
}

QString RecentItemText(int position, const QString& entry, const QFontMetrics& fm, int maxWidth) {
  QString shown = core::ShortenedPath(entry, fm, maxWidth);
  shown.replace(QLatin1Char('&'), QStringLiteral("&&"));   // no mnemonic from the path
  return QStringLiteral("&%1 ").arg(position) + shown;
}

void Zethra::MnuF0_Click() {
  core::SetStatusMessage(core::MsgNone);
  const core::DatabaseSlot& m = mainSlot();
  const core::DatabaseSlot& t = templateSlot();
  const bool templateOpen = t.SlotLevel > 0;
  setEnabled("MnuTemplateOpen", true);
  setEnabled("MnuTemplateClose", templateOpen);
  setEnabled("MnuTemplateComp", t.CompoundCount >= 1);
  setEnabled("MnuTemplateProp", t.PropertyCount >= 1);
  setEnabled("MnuTemplateRefs", t.ReferenceCount >= 1);
  setEnabled("MnuTemplateCompare", m.SlotLevel >= 1 && templateOpen);
  setEnabled("MnuFESDF", m.SlotLevel == core::LevelMaster && m.CompoundCount >= 1);
  setEnabled("MnuFERef", m.SlotLevel == core::LevelMaster && m.ReferenceCount >= 1);
  setEnabled("MnuFOpen", m.CompoundCount >= 1 || m.PropertyCount >= 1 || m.ReferenceCount >= 1);
  for (const char* name : {"MnuFSave", "MnuFPrint", "MnuFEMol", "MnuFEMeta", "MnuFIMol", "MnuFIMeta"})
    setEnabled(name, false);

  platform::Form* target = CommandTarget();
  auto* sub = qobject_cast<QMdiSubWindow*>(target->parentWidget());
  if (!(sub && sub->isMinimized())) {
    askTarget(target, {{core::CmdSave, [this] { setEnabled("MnuFSave", true); }},
                       {core::CmdPrint, [this] { setEnabled("MnuFPrint", true); }},
                       {core::CmdExportStructure, [this] { setEnabled("MnuFEMol", true); }},
                       {core::CmdExportMetafile, [this] { setEnabled("MnuFEMeta", true); }},
                       {core::CmdImportStructure, [this] { setEnabled("MnuFIMol", true); }},
                       {core::CmdImportMetafile, [this] { setEnabled("MnuFIMeta", true); }}});
  }
  auto enabled = [this](const char* name) { return Item(QLatin1String(name))->isEnabled(); };
  setEnabled("MnuFI0", enabled("MnuFIDATA") || enabled("MnuFIMeta") || enabled("MnuFIMol"));
  setEnabled("MnuFE0", enabled("MnuFEMol") || enabled("MnuFEMeta") || enabled("MnuFESDF") ||
                           enabled("MnuFERef"));
}

void Zethra::MnuE0_Click() {
  core::SetStatusMessage(core::MsgNone);
  Item("MnuEUndo")->setText(QStringLiteral("&Undo"));
  setEnabled("MnuEUndo", false);
  for (const char* name : {"MnuECopyText", "MnuECopyImage", "MnuEPasteImage", "MnuERotate",
                           "MnuEName", "MnuEData", "mnuEDelete", "MnuESelectAll",
                           "MnuEUnselectAll", "MnuEPropRedef"})
    setEnabled(name, false);
  platform::Form* target = CommandTarget();
  auto* sub = qobject_cast<QMdiSubWindow*>(target->parentWidget());
  if (sub && sub->isMinimized()) return;
  const core::DatabaseSlot& m = mainSlot();
  askTarget(target, {{core::CmdCopyText, [this] { setEnabled("MnuECopyText", true); }},
                     {core::CmdCopyImage, [this] { setEnabled("MnuECopyImage", true); }},
                     {core::CmdPasteMetafile,
                      [this] { if (clipboardHoldsPicture()) setEnabled("MnuEPasteImage", true); }},
                     {core::CmdPaste,
                      [this] { if (clipboardHoldsStructure()) setEnabled("MnuEPasteImage", true); }},
                     {core::CmdNameWindow, [this] { setEnabled("MnuEName", true); }}});
  const bool writable = (m.Attributes & core::AttrReadOnlyFile) == 0;
  if (m.SlotLevel >= core::LevelEdit && writable) {
    askTarget(target, {{core::CmdEditRecord, [this] { setEnabled("MnuEData", true); }}});
    QString caption = QStringLiteral("&Edit Current Record");
    switch (core::ActiveWindowKind) {
      case 1: case 11: case 21: caption = QStringLiteral("&Edit Compound"); break;
      case 2: case 12: caption = QStringLiteral("&Edit Property"); break;
      case 3: case 13: caption = QStringLiteral("&Edit Reference"); break;
      default: break;
    }
    Item("MnuEData")->setText(caption);
  }
  askTarget(target, {{core::CmdRotate, [this] { setEnabled("MnuERotate", true); }},
                     {core::CmdDelete, [this] { setEnabled("mnuEDelete", true); }},
                     {core::CmdSelectAll, [this] { setEnabled("MnuESelectAll", true); }},
                     {core::CmdUnselectAll, [this] { setEnabled("MnuEUnselectAll", true); }}});
  if (m.SlotLevel == core::LevelMaster && m.PropertyCount >= 1 && writable)
    askTarget(target, {{core::CmdModifyProperties, [this] { setEnabled("MnuEPropRedef", true); }}});
}

void Zethra::MnuS0_Click() {
  const core::DatabaseSlot& m = mainSlot();
  setEnabled("MnuSReg", m.CompoundCount >= 1 || m.PropertyCount >= 1 || m.ReferenceCount >= 1);
  setEnabled("MnuSDraw", m.CompoundCount >= 1);
  setEnabled("MnuSComp", m.CompoundCount >= 1);
  setEnabled("MnuSProp", m.PropertyCount >= 1);
  setEnabled("MnuSRef", m.ReferenceCount >= 1);
  for (const char* name : {"MnuSEComp", "MnuSEProp", "MnuSERef", "MnuSExtract", "MnuSCombine"})
    setEnabled(name, false);
  askTarget(CommandTarget(),
            {{core::CmdExtractCompounds, [this, &m] { setEnabled("MnuSEComp", m.CompoundCount >= 1); }},
             {core::CmdExtractProperties, [this, &m] { setEnabled("MnuSEProp", m.PropertyCount >= 1); }},
             {core::CmdExtractReferences, [this, &m] { setEnabled("MnuSERef", m.ReferenceCount >= 1); }},
             {core::CmdExtractSelected, [this] { setEnabled("MnuSExtract", true); }},
             {core::CmdCombineLists, [this] { setEnabled("MnuSCombine", true); }}});
}

void Zethra::MnuA0_Click() {
  core::SetStatusMessage(core::MsgNone);
  const bool several = mainSlot().CompoundCount > 1;
  // A comparison needs two compounds at least.
  for (const char* name : {"MnuACCNames", "MnuACCElements", "MnuACCDrawing"}) setEnabled(name, several);

  platform::Form* target = CommandTarget();
  setEnabled("MnuACHomolog", false);
  setEnabled("MnuAGenerate", false);
  core::XYDataRequest = -1;
  if (several) {
    core::CommandReply = core::ReplyPerform;
    core::CurrentCompoundId = 0;
    core::SendCommand(target, core::CmdPublishCompound);
    if (core::CurrentCompoundId > 0) setEnabled("MnuACHomolog", true);
    core::SendCommand(target, core::CmdGraphData);
    if (core::XYDataRequest > 0) setEnabled("MnuAGenerate", true);
  }

  setEnabled("MnuAReport", false);
  askTarget(target, {{core::CmdReport, [this] { setEnabled("MnuAReport", true); }},
                     {core::CmdGraphData, [this] { setEnabled("MnuAReport", true); }}});

  // The enantiomer list starts from the compounds of a compound list or of
  // a single compound window.
  setEnabled("MnuALStereo", false);
  if (core::ActiveWindowKind == core::WinCompoundList || core::ActiveWindowKind == core::WinSingleCompound)
    askTarget(target, {{core::CmdContributeList, [this, several] { setEnabled("MnuALStereo", several); }}});
  core::CommandReply = core::ReplyPerform;
}

void Zethra::MnuW0_Click() {
  const core::DatabaseSlot& m = mainSlot();
  setEnabled("MnuWNewComp", m.CompoundCount >= 1);
  setEnabled("MnuWNewProp", m.PropertyCount >= 1);
  setEnabled("MnuWNewRef", m.ReferenceCount >= 1);
}

void Zethra::fillWindowList() {
  QMenu* list = Menu("MnuWList");
  list->clear();
  int n = 0;
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    QAction* a = list->addAction(QStringLiteral("&%1 ").arg(++n) + w->windowTitle());
    a->setCheckable(true);
    a->setChecked(w == mdi_->activeSubWindow());
    connect(a, &QAction::triggered, this, [this, p = QPointer<QMdiSubWindow>(w)] {
      if (p) mdi_->setActiveSubWindow(p);
    });
  }
  if (n == 0) list->addAction(QStringLiteral("(no windows)"))->setEnabled(false);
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

CommandLineNames ParseCommandLine(const QStringList& args, const QString& startFolder) {
  CommandLineNames out;
  QStringList tokens;
  for (const QString& a : args) tokens << a.trimmed();
  // The first argument that is a switch is taken out; the letters of a
  // switch inside a path are part of the name.
  for (const QString& sw : {QStringLiteral("/DEBUG"), QStringLiteral("/JP")}) {
    const auto at = std::find_if(tokens.begin(), tokens.end(),
                                 [&](const QString& t) { return core::IsSwitch(t, sw); });
    if (at == tokens.end()) continue;
    if (sw == QLatin1String("/DEBUG")) out.debug = true;
    tokens.erase(at);
  }
  for (const QString& t : tokens) {
    if (t.isEmpty() || t.contains(QLatin1Char('='))) continue;
    QString name = t;
    if (!name.right(4).toLower().endsWith(QLatin1String(".0zt"))) name += QStringLiteral(".0zt");
    out.paths << QDir::cleanPath(QDir(startFolder).absoluteFilePath(name));
  }
  return out;
}

void Zethra::openCommandLineDatabases() {
  const CommandLineNames names = ParseCommandLine(core::CommandArgs, core::StartFolder);
  for (const QString& path : names.paths) {
    if (QFileInfo(path).isFile()) {
      core::OpenDatabase(path, core::OpenMain);
      OpenMainDatabase();
    } else {
      core::ShowMessage(QStringLiteral("file not found:") + core::CrLf + path);
    }
  }
}

void Zethra::Form_Load() {
  LoadComplete = 0;
  core::MainForm = this;
  core::RegisterStatusLine({
      [this](int16_t code) { statusBar_->ShortMessageBar.setValue(code); },
      [this](int16_t code) { statusBar_->ShortInfoBar.setValue(code); },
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
  core::DebugMode = core::HasSwitch(core::CommandArgs, QStringLiteral("/DEBUG")) ? -1 : 0;
  openCommandLineDatabases();

  UpdateMenus();
  show();
  LoadComplete = -1;
  openFirstWindow();

  // From now on a second start raises this window.
  core::SetInstanceMarker(this);
}

void Zethra::openFirstWindow() {
  if (mainSlot().CompoundCount > 0)
    MnuWNewComp_Click();
  else if (mainSlot().ReferenceCount > 0)
    MnuWNewRef_Click();
}

void Zethra::Form_Unload() {
  core::MainLoop(core::LoopStop);
  // The other windows first, each freeing its engine resources on a live
  // session; then the databases, the engine client and the help.
  platform::Form::UnloadAll(this);
  if (templateSlot().SlotLevel != 0) CLOSEDATABASEZT(core::TemplateSession);
  if (core::TemplateSession != 0) RELEASESECONDARYUSER(core::TemplateSession, core::MainClient);
  if (mainSlot().SlotLevel != 0) CLOSEDATABASEZT(core::MainClient);
  if (CurvaneHandle != 0) FREECURVANE(CurvaneHandle);
  FREECLIENT(core::MainClient);
  core::CloseHelp();
  core::RegisterStatusLine({});
  core::ShowLoginDialog = nullptr;
  RunOtherJob = nullptr;
  results::EnableGraphButton = nullptr;
  core::MainForm = nullptr;
}

void Zethra::Funktionen_Change() {
  const int16_t code = Funktionen();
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
  setFunktionen(0);
}

// --- The main database ------------------------------------------------------

bool PutFirstInRecent(std::array<QString, 5>& recent, const QString& name) {
  if (recent[1] == name) return false;
  for (size_t i = 2; i <= 3; ++i) {
    if (recent[i] == name) {
      for (size_t k = i; k < 4; ++k) recent[k] = recent[k + 1];
      break;
    }
  }
  recent[4] = recent[3];
  recent[3] = recent[2];
  recent[2] = recent[1];
  recent[1] = name;
  return true;
}

void Zethra::OpenMainDatabase() {
  const core::DatabaseSlot& m = mainSlot();
  if (m.SlotLevel < core::LevelRead) {
    // A failed open has closed what was open before: no help page or name
    // of it is left, and caption and menus say so.
    DatabaseHelpFile.clear();
    DatabaseFolder.clear();
    DatabaseBaseName.clear();
    UpdateMenus();
    return;
  }
  const qsizetype cut = m.Name.lastIndexOf(QLatin1Char('/'));
  DatabaseFolder = cut < 0 ? QString() : m.Name.left(cut + 1);
  DatabaseBaseName = cut < 0 ? m.Name : m.Name.mid(cut + 1);
  // A database's own help is an HTML page beside it.
  const QString help = m.Name + QStringLiteral(".html");
  DatabaseHelpFile = QFileInfo(help).isFile() ? help : QString();
  if (LoadComplete) {
    if (!core::DebugMode) openFirstWindow();
    if (PutFirstInRecent(core::RecentDatabases, m.Name)) core::WriteRecentDatabases(core::RecentDatabases);
  }
  UpdateMenus();
}

void Zethra::CloseMainDatabase() {
  core::DatabaseSlot& m = Slots[core::SlotMain];
  core::WipePassword(m.Password);
  if (m.SlotLevel == core::LevelClosed) {
    UpdateMenus();
    return;
  }
  core::BroadcastDatabaseClosing();
  if (CLOSEDATABASEZT(core::MainClient) == ErrFileRemoved) {
    // Closed all the same; the user learns why nothing of it is left.
    std::string message;
    GETENGINEMESSAGE(message, core::MainClient);
    core::ShowMessage(platform::fromEngine(message));
  }
  m.CompoundCount = m.PropertyCount = m.ReferenceCount = 0;
  m.SlotLevel = core::LevelClosed;
  m.LoginName.clear();
  m.Name.clear();
  m.FileName.clear();
  DatabaseHelpFile.clear();
  DatabaseFolder.clear();
  DatabaseBaseName.clear();
  UpdateMenus();
}

void Zethra::MnuFDatabaseOpen_Click() {
  const QString path = core::OpenFileDialog(QStringLiteral("Open Database"),
                                            QStringLiteral("Zethra DataBases (*.0zt)|*.0zt"),
                                            QStringLiteral("0ZT"), core::DirDatabases);
  if (path.isEmpty()) return;
  core::OpenDatabase(path, core::OpenMain);
  OpenMainDatabase();
}

void Zethra::MnuFDatabaseClose_Click() { CloseMainDatabase(); }

void Zethra::MnuFOpen_Click() {
  const core::DatabaseSlot& m = mainSlot();
  const QString path = core::OpenFileDialog(
      QStringLiteral("Open File"),
      SavedListOpenFilter(m.CompoundCount >= 1, m.PropertyCount >= 1, m.ReferenceCount >= 1),
      QString(), core::DirGeneral);
  if (path.right(4).toUpper() == QStringLiteral(".TXT")) {
    core::ReportFileName = path;
    core::SendToInfoWindow(core::CmdInfoFile);
    return;
  }
  if (path.size() <= 4) return;
  OpenSavedList(path);
}

void Zethra::MnuFIDATA_Click() {
  core::DatabaseSlot& m = Slots[core::SlotMain];
  const QStringList files = core::OpenFilesDialog(QStringLiteral("Import Data Files"),
                                                  ImportFilter(core::LastImportType), QString(),
                                                  core::DirImportData);
  if (files.isEmpty()) return;
  for (const QString& entry : RememberedImportTypes(files)) {
    core::LastImportType = entry;
    core::WriteFilterEntry(QStringLiteral("ImportType"), entry);
  }
  const int32_t oldC = m.CompoundCount, oldP = m.PropertyCount, oldR = m.ReferenceCount;
  JobReport = core::CreateReportFile();
  core::HitCount = 0;
  JobFiles = files;
  PendingJob = JobImport;
  core::RunLongJob(this);
  if (core::HitCount != 0)
    core::ShowHitList(core::WinCompoundList, QString(), QStringLiteral("Compounds with Problems during Import"));
  core::ReportFileName = JobReport;
  if (core::CancelFlag == core::CancelImportAborted) {
    // A report the engine wrote before the cancel is shown; an empty one goes.
    if (QFileInfo(JobReport).size() > 0)
      core::CancelFlag = core::CancelNone;
    else if (!JobReport.isEmpty())
      QFile::remove(JobReport);
  }
  if (core::CancelFlag != core::CancelImportAborted && !JobReport.isEmpty())
    core::SendToInfoWindow(core::CmdInfoFile);
  core::RefreshDatabaseCounts(this);
  UpdateMenus();
  // A window on the first new record.
  int16_t kind = 0;
  if (m.CompoundCount > oldC) {
    kind = core::WinSingleCompound;
    core::CurrentCompoundId = oldC + 1;
  } else if (m.PropertyCount > oldP) {
    kind = core::WinSingleProperty;
    core::CurrentPropertyId = oldP + 1;
  } else if (m.ReferenceCount > oldR) {
    kind = core::WinSingleReference;
    core::CurrentReferenceId = oldR + 1;
  }
  if (kind == 0) return;
  core::NewWindowKind = kind;
  core::NewWindowSlot = core::ReserveWindowSlot(kind);
  if (core::NewWindowSlot < 1) return;
  core::NewWindowSession = core::MainClient;
  core::OpenWindowInSlot();
}

void Zethra::MnuFRecentD_Click(int index) {
  if (index < 1 || index > 4) return;
  const QString entry = core::RecentDatabases[static_cast<size_t>(index)];
  if (entry.isEmpty()) return;
  if (index == 1 && entry == mainSlot().Name && mainSlot().SlotLevel != 0) {
    if (!core::BroadcastShowsMainDatabase()) openFirstWindow();
    return;
  }
  const QString file = entry + QStringLiteral(".0zt");
  if (!QFileInfo(file).isFile()) {
    // The menu shows the name shortened: the message gives it whole.
    core::ShowMessage(QStringLiteral("Database not reachable:") + core::CrLf + file);
    return;
  }
  core::OpenDatabase(file, core::OpenMain);
  OpenMainDatabase();
}

void Zethra::MnuFDatabaseCreate_Click() {
  const QString path = core::ChooseDatabaseFile(1);
  if (path.isEmpty()) return;
  core::CurrentSlot = core::SlotMain;
  const QString created = admin::RunCreateNew(path);
  if (created.isEmpty()) return;
  core::OpenDatabase(created, core::OpenMain);
  OpenMainDatabase();
}

void Zethra::MnuFDatabaseDescription_Click() {
  if (mainSlot().SlotLevel != core::LevelMaster) return;
  core::CurrentSlot = core::SlotMain;
  admin::RunChangeDescriptions();
}

void Zethra::MnuFSetAccess_Click() {
  const int16_t before = mainSlot().SlotLevel;
  core::CurrentOpenKind = core::OpenMain;
  core::CurrentSlot = core::SlotMain;
  core::CurrentSession = core::MainClient;
  admin::ShowLoginDialog();
  const int16_t now = mainSlot().SlotLevel;
  if (now > core::LevelProtected || before < core::LevelRead)
    UpdateMenus();
  else
    CloseMainDatabase();
}

int32_t DebugRecordEntry(const QString& entry, int32_t count) {
  const double v = core::LeadingNumber(entry.trimmed());
  if (v < 1 || v > count) return 0;
  return core::RoundHalfEven(v);
}

void Zethra::newSingleWindow(int16_t kind) {
  const core::DatabaseSlot& m = mainSlot();
  const int32_t count = kind == core::WinSingleCompound   ? m.CompoundCount
                        : kind == core::WinSingleProperty ? m.PropertyCount
                                                          : m.ReferenceCount;
  if (count <= 0) return;
  int32_t record = 1;
  if (core::DebugMode) {
    const char* what = kind == core::WinSingleCompound   ? "Enter a compound number between 1 and "
                       : kind == core::WinSingleProperty ? "Enter a property number between 1 and "
                                                         : "Enter a reference number between 1 and ";
    bool ok = false;
    const QString entry = QInputDialog::getText(this, core::AppTitle,
                                                QLatin1String(what) + QString::number(count),
                                                QLineEdit::Normal, QString(), &ok);
    record = ok ? DebugRecordEntry(entry, count) : 0;
    if (record == 0) return;
  }
  if (kind == core::WinSingleCompound) core::CurrentCompoundId = record;
  else if (kind == core::WinSingleProperty) core::CurrentPropertyId = record;
  else core::CurrentReferenceId = record;
  core::NewWindowKind = kind;
  core::NewWindowSlot = core::ReserveWindowSlot(kind);
  if (core::NewWindowSlot <= 0) return;
  core::NewWindowSession = core::MainClient;
  core::OpenWindowInSlot();
}

void Zethra::MnuWNewComp_Click() { newSingleWindow(core::WinSingleCompound); }
void Zethra::MnuWNewProp_Click() { newSingleWindow(core::WinSingleProperty); }
void Zethra::MnuWNewRef_Click() { newSingleWindow(core::WinSingleReference); }

void Zethra::MnuWClose_Click() {
  // Every child window closes when asked; the main window stays.
  for (int guard = 0; guard < 10000 && mdi_->activeSubWindow(); ++guard) {
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    if (auto* f = qobject_cast<platform::Form*>(sub->widget()))
      f->Unload();
    else
      sub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

void Zethra::MnuFEnd_Click() {
  Unload();
  core::MainLoop(core::LoopStop);
}

void Zethra::MnuHAbout_Click() {
  auto* about = new core::About(false);
  about->Load();
  const core::DatabaseSlot& m = mainSlot();
  if (m.SlotLevel != 0) {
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
  platform::ShowHelpPage(this, fi.absolutePath(), fi.fileName());
}

}  // namespace mainwin
