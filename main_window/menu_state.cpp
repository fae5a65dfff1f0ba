// What the menus offer: the caption and the items that the main database's
// level and counts decide, the recent databases, and the opening handlers
// that ask the active child window which of its commands apply.
#include <QAction>
#include <QFontMetrics>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <utility>
#include <vector>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "main_window/menu_table.h"
#include "main_window/zethra.h"
#include "main_window/zethra_internal.h"
#include "platform/clipboard.h"

namespace mainwin {

namespace {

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
  // In query mode a target should answer with ReplyApplies instead of carrying the command out.
  // The mode has to be set before the first SendCommand, or opening a menu would perform the
  // commands it asks about.
  core::CommandReply = core::ReplyAsk;
  for (const auto& [code, onYes] : codes) {
    core::SendCommand(target, code);
    if (core::CommandReply == core::ReplyApplies) {
      onYes();
      // The yes is wiped before the next code is sent; otherwise a target that ignores the next
      // code would seem to have accepted it too.
      core::CommandReply = core::ReplyAsk;
    }
  }
  // The shared flag goes back to perform mode, so a command sent after this call is carried out
  // and not merely answered.
  core::CommandReply = core::ReplyPerform;
}

}  // namespace
// A closed database contributes neither name nor suffix, even if a name is passed in. A file that
// cannot be written gets the suffix above LevelProtected; at LevelProtected itself it does not.
// With the name Demo at LevelRead and debug on, the caption is the application title followed by
// ": Demo (read-only) (Debug Mode)".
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

// Works from a baseline upwards: captions and visibility first, then the listed items off, then
// the level and the counts switch items back on. The opening handlers refine some of these results
// later, so this sets the state that lasts between menu openings.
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
  // Rows the table does not mark as hidden become visible here. The recent database items get
  // their visibility further down and must stay after this loop, or empty entries would show up
  // again.
  for (int i = 0; i < MenuRowCount; ++i)
    if (!MenuRows[i].hidden)
      if (QAction* a = Item(QLatin1String(MenuRows[i].name))) a->setVisible(true);
  // Since the listed items start disabled, the branches below need no else part, and a closed
  // database simply leaves them off.
  for (const char* name : UpdatedItems) setEnabled(name, false);

  // Levels are compared as an ascending scale, so a higher level keeps what a lower one was
  // granted. The count tests sit inside this block as well, so counts have no effect while the
  // level is below LevelProtected.
  if (level >= core::LevelProtected) {
    setEnabled("MnuFDatabaseClose", true);
    setEnabled("MnuHStatistics", true);
    setEnabled("MnuHHelpDB", !DatabaseHelpFile.isEmpty());
    if (level >= core::LevelEdit && writable)
      for (const char* name : {"MnuFIDATA", "MnuEData", "MnuENewComp", "MnuENewProp", "MnuENewRef"})
        setEnabled(name, true);
    // Change, report and debug need the master level alone. The group after them also needs a
    // writable file, and its items are set to false explicitly when the file is not.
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
    // Sorting and comparing need two records of a kind. With 2 compounds and 1 property on a
    // writable file, the compound items come on and the property items stay off.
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
  // The width is measured in the File menu's own font, so that the shortened paths fit the menu
  // they are drawn in.
  const QFontMetrics fm(Menu("MnuF0")->font());
  // The entries are used from index 1, matching the item names MnuFRecentD1 to MnuFRecentD4 and
  // the digit shown in front of the path.
  for (int i = 1; i <= 4; ++i) {
    QAction* a = Item(QStringLiteral("MnuFRecentD%1").arg(i));
    const QString& entry = core::RecentDatabases[static_cast<size_t>(i)];
    a->setVisible(!entry.isEmpty());
    // An empty entry is hidden and keeps its old text, which nobody sees until the entry is filled
    // and the text is set again.
    if (entry.isEmpty()) continue;
    a->setText(RecentItemText(i, entry, fm, core::ShortenedPathWidth(fm)));
    // The item text may be shortened, so the tool tip and status tip carry the full entry.
    a->setToolTip(entry);
    a->setStatusTip(entry);
  }
  // Comes last, when the items have the state this method gives them.
  UpdateToolbar();
}

// Puts the position in front as the mnemonic. Entry "C:\A&B.db" at position 2, if it fits, becomes
// "&2 C:\A&&B.db", which the menu draws as "2 C:\A&B.db" with the 2 as its key.
QString RecentItemText(int position, const QString& entry, const QFontMetrics& fm, int maxWidth) {
  // Shortening goes before the doubling of ampersands: the doubled ones are drawn as one, so
  // measuring them would count characters that do not appear, and a later cut could split a pair.
  QString shown = core::ShortenedPath(entry, fm, maxWidth);
  shown.replace(QLatin1Char('&'), QStringLiteral("&&"));   // no mnemonic from the path
  return QStringLiteral("&%1 ").arg(position) + shown;
}

// Runs when the File menu opens. Template and export items follow the counts in the two slots, the
// window items follow the target's answers, and the sub-menu captions come last because they
// depend on both.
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
  // The queries below can just switch items on, so a yes from a previously active window has to be
  // cleared first.
  for (const char* name : {"MnuFSave", "MnuFPrint", "MnuFEMol", "MnuFEMeta", "MnuFIMol", "MnuFIMeta"})
    setEnabled(name, false);

  platform::Form* target = CommandTarget();
  // The cast gives null when the target does not sit in an MDI child frame. Such a target is not
  // treated as minimized and is asked like an open child.
  auto* sub = qobject_cast<QMdiSubWindow*>(target->parentWidget());
  if (!(sub && sub->isMinimized())) {
    askTarget(target, {{core::CmdSave, [this] { setEnabled("MnuFSave", true); }},
                       {core::CmdPrint, [this] { setEnabled("MnuFPrint", true); }},
                       {core::CmdExportStructure, [this] { setEnabled("MnuFEMol", true); }},
                       {core::CmdExportMetafile, [this] { setEnabled("MnuFEMeta", true); }},
                       {core::CmdImportStructure, [this] { setEnabled("MnuFIMol", true); }},
                       {core::CmdImportMetafile, [this] { setEnabled("MnuFIMeta", true); }}});
  }
  // Reads back the states just set, so it has to follow the queries. MnuFIDATA is the exception:
  // its state comes from UpdateMenus. A sub-menu opens if at least one of its commands tested here
  // is enabled.
  auto enabled = [this](const char* name) { return Item(QLatin1String(name))->isEnabled(); };
  setEnabled("MnuFI0", enabled("MnuFIDATA") || enabled("MnuFIMeta") || enabled("MnuFIMol"));
  setEnabled("MnuFE0", enabled("MnuFEMol") || enabled("MnuFEMeta") || enabled("MnuFESDF") ||
                           enabled("MnuFERef"));
}

// Rebuilds the Edit items for the window that is active now. MnuEData is cleared here too,
// although UpdateMenus may have enabled it: in the opened menu it depends on the target as well as
// on the level.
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
  // A minimized child is not asked, and the items stay in the disabled state set above.
  if (sub && sub->isMinimized()) return;
  const core::DatabaseSlot& m = mainSlot();
  // MnuEPasteImage has two ways to come on: the target takes a metafile and the clipboard holds a
  // picture, or it takes a structure and the clipboard holds one. The clipboard is looked at after
  // the target has agreed, so it is not read for a window that cannot paste.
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
    // Several window kinds show the same type of record, so they share a caption: kind 12 gives
    // "&Edit Property", just as kind 2 does. A kind not listed keeps the general wording.
    switch (core::ActiveWindowKind) {
      case 1: case 11: case 21: caption = QStringLiteral("&Edit Compound"); break;
      case 2: case 12: caption = QStringLiteral("&Edit Property"); break;
      case 3: case 13: caption = QStringLiteral("&Edit Reference"); break;
      default: break;
    }
    Item("MnuEData")->setText(caption);
  }
  // These four depend on the target's answer alone; the level and the counts are not looked at.
  askTarget(target, {{core::CmdRotate, [this] { setEnabled("MnuERotate", true); }},
                     {core::CmdDelete, [this] { setEnabled("mnuEDelete", true); }},
                     {core::CmdSelectAll, [this] { setEnabled("MnuESelectAll", true); }},
                     {core::CmdUnselectAll, [this] { setEnabled("MnuEUnselectAll", true); }}});
  if (m.SlotLevel == core::LevelMaster && m.PropertyCount >= 1 && writable)
    askTarget(target, {{core::CmdModifyProperties, [this] { setEnabled("MnuEPropRedef", true); }}});
}

// The search items follow the record counts of the main database, while the extract and combine
// items also need the target's consent.
void Zethra::MnuS0_Click() {
  const core::DatabaseSlot& m = mainSlot();
  setEnabled("MnuSReg", m.CompoundCount >= 1 || m.PropertyCount >= 1 || m.ReferenceCount >= 1);
  setEnabled("MnuSDraw", m.CompoundCount >= 1);
  setEnabled("MnuSComp", m.CompoundCount >= 1);
  setEnabled("MnuSProp", m.PropertyCount >= 1);
  setEnabled("MnuSRef", m.ReferenceCount >= 1);
  for (const char* name : {"MnuSEComp", "MnuSEProp", "MnuSERef", "MnuSExtract", "MnuSCombine"})
    setEnabled(name, false);
  // The rules hold m by reference, which works because askTarget runs them before it returns. A
  // yes to an extract command still leaves the item off when the database has no record of that
  // kind.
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
  // The two results are reset before the commands go out, so that a value left by an earlier
  // command is not taken for this target's answer.
  core::XYDataRequest = -1;
  if (several) {
    // Unlike the other queries, these two commands are performed: the answer is the value the
    // target leaves behind, and a result above zero counts as a yes. With fewer than two compounds
    // nothing is sent.
    core::CommandReply = core::ReplyPerform;
    core::CurrentCompoundId = 0;
    core::SendCommand(target, core::CmdPublishCompound);
    if (core::CurrentCompoundId > 0) setEnabled("MnuACHomolog", true);
    core::SendCommand(target, core::CmdGraphData);
    if (core::XYDataRequest > 0) setEnabled("MnuAGenerate", true);
  }

  setEnabled("MnuAReport", false);
  // Either answer is enough for the report item, so a yes to one code is not undone by a no to the
  // other.
  askTarget(target, {{core::CmdReport, [this] { setEnabled("MnuAReport", true); }},
                     {core::CmdGraphData, [this] { setEnabled("MnuAReport", true); }}});

  // The enantiomer list starts from the compounds of a compound list or of
  // a single compound window.
  setEnabled("MnuALStereo", false);
  if (core::ActiveWindowKind == core::WinCompoundList || core::ActiveWindowKind == core::WinSingleCompound)
    askTarget(target, {{core::CmdContributeList, [this, several] { setEnabled("MnuALStereo", several); }}});
  core::CommandReply = core::ReplyPerform;
}

// Each item needs at least one record of its kind.
void Zethra::MnuW0_Click() {
  const core::DatabaseSlot& m = mainSlot();
  setEnabled("MnuWNewComp", m.CompoundCount >= 1);
  setEnabled("MnuWNewProp", m.PropertyCount >= 1);
  setEnabled("MnuWNewRef", m.ReferenceCount >= 1);
}

// Builds the list afresh from the windows that exist now, so closed windows and old titles drop
// out.
void Zethra::fillWindowList() {
  QMenu* list = Menu("MnuWList");
  list->clear();
  int n = 0;
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    QAction* a = list->addAction(QStringLiteral("&%1 ").arg(++n) + w->windowTitle());
    a->setCheckable(true);
    a->setChecked(w == mdi_->activeSubWindow());
    // The window may be closed while its action still exists. The QPointer turns null in that case
    // and the click does nothing, where a plain pointer would dangle.
    connect(a, &QAction::triggered, this, [this, p = QPointer<QMdiSubWindow>(w)] {
      if (p) mdi_->setActiveSubWindow(p);
    });
  }
  // A disabled placeholder keeps the menu from opening empty.
  if (n == 0) list->addAction(QStringLiteral("(no windows)"))->setEnabled(false);
}
}  // namespace mainwin
