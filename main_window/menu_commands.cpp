// The menu bar built from the menu table, what each of its items does, and
// the commands that go on to the active child window.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <utility>

#include "admin/export_sdf.h"
#include "chemtools/convert.h"
#include "chemtools/perioden.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/file_dialogs.h"
#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/shared_state.h"
#include "core/structure_editor_open.h"
#include "editors/compound_editor.h"
#include "editors/mixture_editor.h"
#include "editors/property_editor.h"
#include "editors/reference_editor.h"
#include "engine/engine.h"
#include "main_window/admin_commands.h"
#include "main_window/config.h"
#include "main_window/maintenance_commands.h"
#include "main_window/menu_table.h"
#include "main_window/template_commands.h"
#include "main_window/zethra.h"
#include "main_window/zethra_internal.h"
#include "platform/common_dialogs.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/text_codec.h"
#include "search/c_ele.h"
#include "search/c_name.h"
#include "search/s_comp.h"
#include "search/s_draw.h"
#include "search/s_prop.h"
#include "search/s_ref.h"
#include "search/s_reg.h"

namespace mainwin {

// Adds one entry below an already registered menu and files it by name. A sub-menu goes into both
// maps, so later rows can use it as a parent; a plain entry or separator goes into items_ alone. A
// hidden entry is registered too, so it can be shown later.
QAction* Zethra::addMenuRow(const char* parentName, const char* name, const char* caption,
                            bool submenu, bool hidden) {
  QMenu* parent = menus_.value(QLatin1String(parentName));
  // An unknown parent drops the row without a message, so a parent's row must come before its
  // children's.
  if (!parent) return nullptr;
  QAction* a = nullptr;
  if (submenu) {
    QMenu* sub = parent->addMenu(QString::fromUtf8(caption));
    sub->setObjectName(QLatin1String(name));
    menus_.insert(sub->objectName(), sub);
    // A sub-menu is represented by its menu action, so showing or hiding it by name works as for a
    // plain entry.
    a = sub->menuAction();
  } else if (QLatin1String(caption) == QLatin1String("-")) {
    a = parent->addSeparator();
  } else {
    a = parent->addAction(QString::fromUtf8(caption));
  }
  a->setObjectName(QLatin1String(name));
  a->setVisible(!hidden);
  items_.insert(a->objectName(), a);
  return a;
}

// Takes a member function or a lambda. A name without an item connects nothing and gives no error,
// so a misspelt name shows up only as a menu entry that does nothing. The body stands in this
// source file, so others cannot instantiate it.
template <class F>
void Zethra::on(const char* name, F fn) {
  if (QAction* a = Item(QLatin1String(name))) connect(a, &QAction::triggered, this, fn);
}

// The top menus come first because the rows name them as parents. They go into both maps, so their
// visibility can be changed by name as well.
void Zethra::addMenuTable() {
  for (int i = 0; i < TopMenuCount; ++i) {
    QMenu* m = menuBar_->addMenu(QString::fromUtf8(TopMenus[i].caption));
    m->setObjectName(QLatin1String(TopMenus[i].name));
    menus_.insert(m->objectName(), m);
    items_.insert(m->objectName(), m->menuAction());
    m->menuAction()->setVisible(!TopMenus[i].hidden);
  }
  for (int i = 0; i < MenuRowCount; ++i) {
    const MenuRow& r = MenuRows[i];
    addMenuRow(r.parent, r.name, r.caption, r.submenu, r.hidden);
  }
}

// aboutToShow fires just before a menu is displayed, so these handlers can bring its entries up to
// date each time. The menus are used without a null test and must therefore come from the table.
void Zethra::connectMenuOpenings() {
  connect(Menu("MnuF0"), &QMenu::aboutToShow, this, &Zethra::MnuF0_Click);
  connect(Menu("MnuE0"), &QMenu::aboutToShow, this, &Zethra::MnuE0_Click);
  connect(Menu("MnuS0"), &QMenu::aboutToShow, this, &Zethra::MnuS0_Click);
  connect(Menu("MnuA0"), &QMenu::aboutToShow, this, &Zethra::MnuA0_Click);
  connect(Menu("MnuW0"), &QMenu::aboutToShow, this, &Zethra::MnuW0_Click);
  connect(Menu("MnuWList"), &QMenu::aboutToShow, this, &Zethra::fillWindowList);
}

void Zethra::connectFileCommands() {
  on("MnuFDatabaseCreate", &Zethra::MnuFDatabaseCreate_Click);
  on("MnuFDataBaseOpen", &Zethra::MnuFDatabaseOpen_Click);
  on("MnuFDatabaseClose", &Zethra::MnuFDatabaseClose_Click);
  on("MnuFDatabaseDescription", &Zethra::MnuFDatabaseDescription_Click);
  on("MnuFSetAccess", &Zethra::MnuFSetAccess_Click);
  // The four recent entries share one handler; i is copied into each lambda, so each keeps its own
  // number after the loop has ended.
  for (int i = 1; i <= 4; ++i)
    if (QAction* a = Item(QStringLiteral("MnuFRecentD%1").arg(i)))
      connect(a, &QAction::triggered, this, [this, i] { MnuFRecentD_Click(i); });
  on("MnuFOpen", &Zethra::MnuFOpen_Click);
  on("MnuFIDATA", &Zethra::MnuFIDATA_Click);
  on("MnuFERef", [] {
    // An empty reference list ends the command before a file name is asked for.
    if (core::Slots[core::SlotMain].ReferenceCount < 1) return;
    const QString file = core::SaveFileDialog(QStringLiteral("Export References"),
                                              QStringLiteral("Zethra Ascii Files (*.azt)|*.azt"),
                                              QStringLiteral("AZT"), core::DirExportReferences);
    if (file.isEmpty()) return;
    int32_t n = 0;
    {
      platform::WaitCursor busy;
      // The return value is the number of references written, or negative on failure. It is kept
      // outside the block so that the wait cursor is gone before a message is shown.
      n = EXPORTREFERENCES(platform::toPath(file), core::MainClient);
    }
    if (n < 0) {
      core::ShowMessage(QStringLiteral("unexpected error"));
      return;
    }
    // The folder is remembered only after a successful export, not when the dialog is merely
    // answered. A result of 1 then reads " 1 Reference exported", and 0 takes the plural.
    core::SaveLastDirectory(core::DirExportReferences, file);
    core::ShowMessage(QStringLiteral(" ") + QString::number(n) +
                      (n == 1 ? QStringLiteral(" Reference exported") : QStringLiteral(" References exported")));
  });
  on("MnuFESDF", [this] {
    // The active window's ranges are preselected.
    core::JobCaller = CommandTarget();
    // CommandTarget does not return null, so the dialog finds a caller even when no child window
    // is open: the main window itself.
    admin::ShowExportDialog();
  });
  on("MnuFEnd", &Zethra::MnuFEnd_Click);
}

void Zethra::connectHelpAndWindowCommands() {
  on("MnuHAbout", &Zethra::MnuHAbout_Click);
  on("MnuHHelp", &Zethra::MnuHHelp_Click);
  on("MnuHHelpDB", &Zethra::MnuHHelpDB_Click);
  on("MnuWCascade", [this] { mdi_->cascadeSubWindows(); });
  on("MnuWTile", [this] {
    // One above the other, across the whole width.
    const auto windows = mdi_->subWindowList();
    // Also keeps the division below from dividing by zero.
    if (windows.isEmpty()) return;
    // Whole pixels: a height of 700 shared by three windows gives 233 each, with tops at 0, 233
    // and 466. Minimized windows count in the division, though the loop passes them over.
    const int h = mdi_->viewport()->height() / static_cast<int>(windows.size());
    int y = 0;
    for (QMdiSubWindow* w : windows) {
      if (w->isMinimized()) continue;
      // Takes a maximized window out of that state first, so that the geometry set next is the one
      // it shows.
      w->showNormal();
      w->setGeometry(0, y, mdi_->viewport()->width(), h);
      y += h;
    }
  });
  // Lines up just the minimized windows from left to right along the bottom edge; x advances by
  // each one's own width, and the open windows stay where they are.
  on("MnuWArrange", [this] {
    int x = 0;
    for (QMdiSubWindow* w : mdi_->subWindowList())
      if (w->isMinimized()) {
        w->move(x, mdi_->viewport()->height() - w->height());
        x += w->width();
      }
  });
  on("MnuWClose", &Zethra::MnuWClose_Click);
}

void Zethra::connectActiveWindowCommands() {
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
  // The code is copied into each lambda by an initializer, since a structured binding cannot be
  // captured directly before C++20. It must be a copy anyway, because the array is gone when the
  // menu is used.
  for (const auto& [name, code] : forwarded)
    on(name, [this, code = code] { ForwardToActive(code); });
  // The extract commands are held back while the main database has no record of their kind, so the
  // child window is not asked in vain.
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
    // Zero stands for no compound. It is set before the question, so a window that publishes none
    // leaves 0 and not the id of an earlier command.
    core::CurrentCompoundId = 0;
    if (active) core::SendCommand(active, core::CmdPublishCompound);
    core::HandOver.CompoundId = core::CurrentCompoundId;
    // Opens even without an active child window; the editor then starts from the cleared record.
    core::OpenStructureEditor();
  });
}

void Zethra::connectOpeningCommands() {
  on("MnuSComp", [] { search::ShowCompoundSearch(); });
  on("MnuENewComp", [] {
    // Id 0 asks the editor for a new record and keeps it from loading the one used last.
    core::CurrentCompoundId = 0;
    editors::OpenCompoundEditorWindow();
  });
  on("MnuENewRef", [] {
    core::CurrentReferenceId = 0;
    editors::OpenReferenceEditorWindow();
  });
  on("MnuENewProp", [this] {
    // If the open editor refuses to be unloaded, the command ends here and the current ids stay as
    // they were.
    if (!core::UnloadForReopening(editors::PropertyEditorWindow())) return;
    // All three ids start at 0 and the active window may then fill them in, so the new property
    // can begin from what the user is looking at.
    core::CurrentCompoundId = core::CurrentPropertyId = core::CurrentReferenceId = 0;
    if (platform::Form* f = ActiveChild()) {
      core::CommandReply = core::ReplyPerform;
      core::SendCommand(f, core::CmdNewPropertyContext);
    }
    // Applies only if the active window supplied no reference, or if there is no such window.
    if (core::CurrentReferenceId == 0) core::CurrentReferenceId = core::DefaultReferenceId;
    editors::OpenPropertyEditorWindow();
  });
  on("MnuEMix", [this] {
    // Zeroed before the active window is asked, so the mixture editor sees either that window's
    // compound or none.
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
}

// The table must come first: the connecting steps look items up by name and skip those they do not
// find, so a handler tied too early would be lost without a message. buildGraphMenus also needs
// the table, as it hangs its rows below menus that it does not create itself.
void Zethra::buildMenus() {
  addMenuTable();
  connectMenuOpenings();
  connectFileCommands();
  connectHelpAndWindowCommands();
  connectActiveWindowCommands();
  connectOpeningCommands();
  ConnectAdministrationCommands(this);
  ConnectMaintenanceCommands(this);
  ConnectTemplateCommands(this);
  on("MnuHStatistics", &Zethra::MnuHStatistics_Click);
  buildGraphMenus();
}

// Null when no sub-window is active or when its widget is not a platform::Form, so callers have to
// test the result.
platform::Form* Zethra::ActiveChild() const {
  if (QMdiSubWindow* sub = mdi_->activeSubWindow())
    return qobject_cast<platform::Form*>(sub->widget());
  return nullptr;
}

// The reply is set back to ReplyPerform before sending, so that an answer left from an earlier
// command is not taken for this one. Without an active child window the command is dropped.
void Zethra::ForwardToActive(int16_t code) {
  if (platform::Form* f = ActiveChild()) {
    core::CommandReply = core::ReplyPerform;
    core::SendCommand(f, code);
  }
}

// Asks the active window to put its selection into the shared hit list and to name the kind of
// window wanted, then opens a list window for it. The count and the kind are zeroed first, so a
// window that does not answer leaves kind 0 and the command ends.
void Zethra::MnuSExtract_Click() {
  core::HitCount = 0;
  core::NewWindowKind = 0;
  if (platform::Form* f = ActiveChild()) core::SendCommand(f, core::CmdExtractSelected);
  // Either hits or pairs will do, but a window kind is needed in both cases.
  if ((core::HitCount <= 0 && core::PairCount <= 0) || core::NewWindowKind == 0) return;
  core::NewWindowSlot = core::ReserveWindowSlot(core::NewWindowKind);
  // Zero or less means no slot was reserved, so no window is opened.
  if (core::NewWindowSlot <= 0) return;
  // The new window takes its settings from these globals; clearing them keeps the file and title
  // of an earlier window out of it.
  core::NewWindowFile.clear();
  core::NewWindowTitle.clear();
  if (core::IsListKind(core::NewWindowKind)) core::OpenWindowInSlot();
}

// Unlike ActiveChild this falls back to the main window, so the result is not null. The const_cast
// is needed because a const method would otherwise hand out itself as const.
platform::Form* Zethra::CommandTarget() const {
  if (QMdiSubWindow* sub = mdi_->activeSubWindow())
    if (auto* f = qobject_cast<platform::Form*>(sub->widget())) return f;
  return const_cast<Zethra*>(this);
}
}  // namespace mainwin
