/*
 * Binds administration menu items, found by name, to the dialogs they open. Each handler tests the
 * main slot's level when it is clicked, since a login can change that level after the connections
 * are made. The sort commands go on after their dialog: new counts first, then a window.
 */
#include "main_window/admin_commands.h"

#include <QAction>

#include "admin/edit_prop_def.h"
#include "admin/edit_user_def.h"
#include "admin/make_reg.h"
#include "admin/report_dialogs.h"
#include "admin/sortcomp.h"
#include "core/database_slots.h"
#include "core/shared_state.h"
#include "main_window/zethra.h"

namespace mainwin {
namespace {

bool mainAtMaster() { return core::Slots[core::SlotMain].SlotLevel == core::LevelMaster; }

}  // namespace

void ConnectAdministrationCommands(Zethra* w) {
  // A name without a menu item is skipped silently, so a misspelt one leaves a dead command. With
  // w as context, Qt drops the connections when the window is destroyed.
  auto on = [w](const char* name, auto fn) {
    if (QAction* a = w->Item(QLatin1String(name))) QObject::connect(a, &QAction::triggered, w, fn);
  };
  on("MnuFDatabaseEditPropDef", [] {
    if (mainAtMaster()) admin::ShowPropertyDefinitionEditor();
  });
  on("MnuFDatabaseEditUserDef", [] {
    if (mainAtMaster()) admin::ShowUserDefinitionEditor();
  });
  on("MnuFDatabaseCreateReg", [] {
    if (mainAtMaster()) admin::ShowRegistryNumbers(false);
  });
  on("MnuFDatabaseRemoveReg", [] {
    if (mainAtMaster()) admin::ShowRegistryNumbers(true);
  });
  on("MnuFDatabaseReportCompList", [] {
    if (mainAtMaster()) admin::ShowCompoundIndex();
  });
  on("MnuFDatabaseReportPropSingle", [] {
    if (mainAtMaster()) admin::ShowSinglePropertyReport();
  });
  // A sort drops deleted records, so the counts are read again before the
  // new window of the sorted kind opens.
  on("MnuFSortCompounds", [w] {
    // The level is tested first, so below master level no dialog appears; a false from the dialog
    // leaves counts and windows alone.
    if (!mainAtMaster() || !admin::ShowSortOrder(1)) return;
    core::RefreshDatabaseCounts(w);
    w->MnuWNewComp_Click();
  });
  on("MnuFSortProperties", [w] {
    if (!mainAtMaster() || !admin::ShowSortOrder(2)) return;
    core::RefreshDatabaseCounts(w);
    w->MnuWNewProp_Click();
  });
  on("MnuFSortReferences", [w] {
    if (!mainAtMaster() || !admin::ShowSortOrder(3)) return;
    core::RefreshDatabaseCounts(w);
    w->MnuWNewRef_Click();
  });
}

}  // namespace mainwin
