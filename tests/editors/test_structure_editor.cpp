// The structure editor window on the engine: opening, the command slot in
// query mode and performing, the panels' edits as they reach the engine,
// the mouse on an empty drawing, drops and the Alt drag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/structure_editor_open.h"
#include "editors/structure_editor.h"
#include "engine/engine.h"
#include "engine/search/structure_search.h"
#include "platform/message_box.h"

using editors::Edit_Str;

namespace {

const QString CRLF = QStringLiteral("\r\n");
const char* const Bzr = "/usr/share/RDKit/Projects/DbCLI/testData/bzr_q1.mol";

class StructureEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    core::ResetDatabaseSlots();
    core::ResetHitLists();
    core::ResetInfoState();
    core::ResetSettings();
    core::ClearHandOverRecord();
    int32_t version = 0, client = 0;
    ASSERT_EQ(CONNECTCLIENT(EngineInterfaceVersion, version, 0, client), EngineOk);
    core::MainClient = client;
    editors::RegisterStructureEditor();
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      asked.push_back(text);
      return answer;
    });
  }
  void TearDown() override {
    platform::SetMessageBoxHook({});
    core::ResetStructureEditorCells();
    core::CreateStructureEditor = nullptr;
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (core::MainClient) FREECLIENT(core::MainClient);
    core::ClearHandOverRecord();
    core::ResetDatabaseSlots();
    core::ResetSharedState();
  }

  // A slot of the session holding the structure of a MOL file.
  static int32_t SlotOf(const std::string& file, int32_t session) {
    std::string message;
    EXPECT_EQ(READDISKMOLFILE(file, message, session), 1) << message;
    return SAVEDRAWING(0, session);
  }
  // A MOL file of n carbon atoms in a chain.
  std::string Chain(int n) {
    QString mol = QStringLiteral("\n  test\n\n%1%2  0  0  0  0  0  0  0  0999 V2000\n")
                      .arg(n, 3).arg(n - 1, 3);
    for (int i = 0; i < n; ++i)
      mol += QStringLiteral("%1    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n")
                 .arg(i * 1.5, 10, 'f', 4);
    for (int i = 1; i < n; ++i) mol += QStringLiteral("%1%2  1  0\n").arg(i, 3).arg(i + 1, 3);
    mol += QStringLiteral("M  END\n");
    const QString path = dir.filePath(QStringLiteral("chain%1.mol").arg(n));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mol.toLatin1());
    f.close();
    return path.toStdString();
  }

  // Opens the editor as Edit > Edit Structure does after the hand-over.
  Edit_Str* Open(int32_t slot = 0, int32_t session = 0, int32_t compound = 0) {
    core::ClearHandOverRecord();
    if (slot > 0) {
      core::HandOver.Drawing = slot;
      core::HandOver.DrawingKind = 1;
      core::HandOver.Session = session ? session : core::MainClient;
      core::HandOver.CompoundId = compound;
    }
    auto* e = static_cast<Edit_Str*>(core::OpenStructureEditor());
    EXPECT_NE(e, nullptr);
    if (slot > 0) FREEDRAWING(slot, core::HandOver.Session);   // the opener frees its slot at once
    QCoreApplication::processEvents();
    e->CommandSent = [this](const QString& c) { sent.push_back(c); };
    return e;
  }
  static int16_t Send(platform::Form* w, int16_t code, int16_t reply) {
    core::CommandReply = reply;
    core::SendCommand(w, code);
    return core::CommandReply;
  }
  static QStringList Functions(Edit_Str* e, int panel) {
    QStringList out;
    for (int i = 0; i < e->CFunct[panel]->count(); ++i) out << e->CFunct[panel]->item(i)->text();
    return out;
  }

  QTemporaryDir dir;
  std::vector<QString> asked;
  std::vector<QString> sent;
  int16_t answer = platform::IdYes;
};

TEST_F(StructureEditorTest, EmptyEditorOpensInDrawModeAndAClickSendsANewAtom) {
  Edit_Str* e = Open();
  EXPECT_EQ(e->EditMode, editors::ModeDraw);
  EXPECT_EQ(e->LabelMod[4]->text(), "atoms 0 bonds 0");
  EXPECT_EQ(e->LabelNo->text(), "1 of 1");
  EXPECT_TRUE(Functions(e, 0).isEmpty());
  e->LabelMod_click(1);   // no other mode on an empty drawing
  EXPECT_EQ(e->EditMode, editors::ModeDraw);
  // Alt with an empty drawing hands nothing over (the click below makes
  // an atom, so this comes first).
  bool dragged = false;
  e->StartDrag = [&] { dragged = true; };
  e->Structure_MouseDown(1, editors::AltKey, 200, 150);
  EXPECT_FALSE(dragged);
  EXPECT_EQ(core::HandOver.Drawing, 0);
  sent.clear();
  e->Structure_MouseMove(0, 0, 200, 150);
  e->Structure_MouseDown(1, 0, 200, 150);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "object atom" + CRLF + "NO 1" + CRLF + "SY C" + CRLF + "X  2" + CRLF +
                         "Y -1.5" + CRLF);
}

// The pixel frame shared with the engine: a click lands where it was made,
// the view toolbar's shift moves by its 30 pixels, its zoom shrinks the
// bonds by 0.8.
TEST_F(StructureEditorTest, ClicksShiftsAndZoomsLandOnTheirPixels) {
  Edit_Str* e = Open();
  e->Structure_MouseMove(0, 0, 200, 150);
  e->Structure_MouseDown(1, 0, 200, 150);
  ASSERT_EQ(e->M.AtomCount, 1);
  EXPECT_EQ(std::make_pair(e->M.AtomX[1], e->M.AtomY[1]), std::make_pair(200, 150));

  Edit_Str* c = Open(SlotOf(Chain(3), core::MainClient));
  ASSERT_EQ(c->M.AtomCount, 3);
  auto xy = [c] {
    std::vector<std::pair<int, int>> p;
    for (int i = 1; i <= c->M.AtomCount; ++i) p.emplace_back(c->M.AtomX[i], c->M.AtomY[i]);
    return p;
  };
  const auto before = xy();
  c->LabelScale_Click(2);
  c->LabelScale_Click(4);
  auto after = xy();
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(after[i], std::make_pair(before[i].first + 30, before[i].second + 30)) << i;
  const int bond = c->BondLength;
  const double span = std::hypot(after[2].first - after[0].first, after[2].second - after[0].second);
  ASSERT_GT(bond, 20);
  c->LabelScale_Click(5);
  after = xy();
  EXPECT_NEAR(c->BondLength, 0.8 * bond, 1.0);
  EXPECT_NEAR(std::hypot(after[2].first - after[0].first, after[2].second - after[0].second), 0.8 * span, 1.5);
}

TEST_F(StructureEditorTest, OpensOnAHandedOverDrawingInEditMode) {
  int32_t atoms = 0, bonds = 0;
  const int32_t slot = SlotOf(Bzr, core::MainClient);
  GETSTRUCTURECOUNTS(atoms, bonds, core::MainClient);
  ASSERT_GT(atoms, 1);
  Edit_Str* e = Open(slot, core::MainClient, 5);
  EXPECT_EQ(e->M.AtomCount, atoms);
  EXPECT_EQ(e->LabelMod[4]->text(), QStringLiteral("atoms %1 bonds %2").arg(atoms).arg(bonds));
  EXPECT_EQ(e->EditMode, editors::ModeEdit);
  EXPECT_GT(e->DrawingSlot, 0);
  EXPECT_EQ(e->EditorCompoundId, 5);
  // Every atom drawn inside the picture.
  for (int i = 1; i <= atoms; ++i) {
    EXPECT_GT(e->M.AtomX[i], 0);
    EXPECT_LT(e->M.AtomX[i], e->width());
  }

  // A drawing of the template database belongs to no compound of the main one.
  const int32_t other = GETSECONDARYUSERID(core::MainClient);
  ASSERT_GT(other, 0);
  Edit_Str* t = Open(SlotOf(Bzr, other), other, 5);
  EXPECT_EQ(t->M.AtomCount, atoms);
  EXPECT_EQ(t->EditorCompoundId, 0);
  RELEASESECONDARYUSER(other, core::MainClient);
}

TEST_F(StructureEditorTest, QueryAnswersFollowTheDrawing) {
  struct Case {
    int atoms;   // 0: empty editor
    int16_t code;
    bool applies;
  } cases[] = {
      {0, core::CmdPaste, true},          {0, core::CmdImportStructure, true},
      // The first redraw stores even an empty drawing in the editor's slot.
      {0, core::CmdExportStructure, true}, {0, core::CmdCopyImage, true},
      {0, core::CmdSelectStructure, true}, {0, core::CmdRotate, false},
      {0, core::CmdDatabaseClosing, false}, {1, core::CmdRotate, false},
      {1, core::CmdCopyImage, true},       {1, core::CmdSelectStructure, true},
      {2, core::CmdRotate, true},          {2, core::CmdDatabaseClosing, false},
  };
  for (const Case& c : cases) {
    Edit_Str* e = c.atoms ? Open(SlotOf(Chain(c.atoms), core::MainClient)) : Open();
    ASSERT_EQ(e->M.AtomCount, c.atoms);
    EXPECT_EQ(Send(e, c.code, core::ReplyAsk) == core::ReplyApplies, c.applies)
        << c.atoms << " atoms, code " << c.code;
    EXPECT_EQ(e->Funktionen(), 0);
  }
  // Rotate performed with one atom does nothing at all.
  Edit_Str* one = Open(SlotOf(Chain(1), core::MainClient));
  Send(one, core::CmdRotate, core::ReplyPerform);
  EXPECT_EQ(one->PendingAngle, 0);
  EXPECT_TRUE(asked.empty());
}

TEST_F(StructureEditorTest, DatabaseClosingRemovesUpdateComp) {
  core::Slots[core::SlotMain].SlotLevel = core::LevelEdit;
  Edit_Str* e = Open(SlotOf(Chain(3), core::MainClient), core::MainClient, 5);
  e->SelectCurrentObject(0, 0);
  EXPECT_TRUE(Functions(e, 0).contains("Update Comp 5"));
  EXPECT_EQ(Send(e, core::CmdDatabaseClosing, core::ReplyAsk), core::ReplyAsk);   // stays open
  EXPECT_TRUE(platform::Form::IsOpen(e));
  e->ShowObjectPanel(-3, 0);
  e->SelectCurrentObject(0, 0);
  EXPECT_FALSE(Functions(e, 0).join(",").contains("Update Comp"));
  EXPECT_TRUE(Functions(e, 0).contains("Register if new"));
}

// On a database: "Register if new" makes the drawing the editor's compound,
// whose window is asked for, and is then offered as "Update Comp n"; a
// proposed property goes to the property editor for that compound and the
// reference saved last.
// The editor may search by its structure: its opening begins the load of
// the screen, which the open of the database leaves alone.
TEST_F(StructureEditorTest, OpeningBeginsTheScreensLoad) {
  const std::string file = dir.filePath(QStringLiteral("s.0zt")).toStdString();
  ASSERT_EQ(CREATEDATABASEZT(file, "", "", "", "", "", 0, core::MainClient), EngineOk);
  std::string c, i;
  int32_t id = 0, attr = 0;
  const size_t loads = zt1::search::LastScreenFigures().loads;
  ASSERT_EQ(OPENDATABASEZT(file, c, i, "(default)", "", 0, id, attr, core::MainClient), 4);
  EXPECT_EQ(zt1::search::LastScreenFigures().loads, loads) << "the open read the screen";
  Open();
  EXPECT_EQ(zt1::search::LastScreenFigures().loads, loads + 1);
  CLOSEDATABASEZT(core::MainClient);
}

TEST_F(StructureEditorTest, RegisteringMakesTheCompoundAndPresetsNameTheDefaultReference) {
  const std::string file = dir.filePath(QStringLiteral("s.0zt")).toStdString();
  ASSERT_EQ(CREATEDATABASEZT(file, "", "", "", "", "", 0, core::MainClient), EngineOk);
  std::string c, i;
  int32_t id = 0, attr = 0;
  ASSERT_EQ(OPENDATABASEZT(file, c, i, "(default)", "", 0, id, attr, core::MainClient), 4);
  core::Slots[core::SlotMain].SlotLevel = core::LevelMaster;
  Edit_Str* e = Open(SlotOf(Chain(3), core::MainClient));
  auto run = [&](const QString& function) {
    e->SelectCurrentObject(0, 0);
    const int row = Functions(e, 0).indexOf(function);
    ASSERT_GE(row, 0) << function.toStdString() << " in " << Functions(e, 0).join(",").toStdString();
    e->CFunct_Click(0, row);
  };
  run(QStringLiteral("Register if new"));
  EXPECT_EQ(core::Slots[core::SlotMain].CompoundCount, 1);
  EXPECT_EQ(e->EditorCompoundId, 1);
  EXPECT_EQ(core::CurrentCompoundId, 1);
  EXPECT_EQ(core::NewWindowKind, core::WinSingleCompound);
  run(QStringLiteral("Update Comp 1"));
  EXPECT_EQ(core::Slots[core::SlotMain].CompoundCount, 1);

  // A second "Register if new" reports the compound it found.
  core::ResetInfoState();
  run(QStringLiteral("Register if new"));
  EXPECT_TRUE(std::any_of(core::InfoTexts.begin(), core::InfoTexts.end(), [](const QString& t) {
    return t.contains(QStringLiteral("Same structure as compound #1"));
  }));

  std::vector<std::pair<int32_t, int32_t>> opened;
  core::OpenPropertyEditor = [&] {
    opened.emplace_back(core::CurrentCompoundId, core::CurrentReferenceId);
    EXPECT_FALSE(core::PresetPropertyText.isEmpty());
  };
  core::DefaultReferenceId = 7;
  run(QStringLiteral("CH_Analysis"));
  core::OpenPropertyEditor = nullptr;
  core::DefaultReferenceId = 0;
  EXPECT_EQ(opened, (std::vector<std::pair<int32_t, int32_t>>{{1, 7}}));
  CLOSEDATABASEZT(core::MainClient);
}

TEST_F(StructureEditorTest, PanelEditsReachTheEngineBeforeAnotherObjectIsShown) {
  Edit_Str* e = Open(SlotOf(Chain(5), core::MainClient));
  e->ShowObjectPanel(1, 3);
  e->CData[1]->setPlainText(QStringLiteral("  SY N  \n\nCHG 1"));
  sent.clear();
  e->ShowObjectPanel(1, 5);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "object atom" + CRLF + "NO 3" + CRLF + "SY N" + CRLF + "CHG 1" + CRLF);
  EXPECT_EQ(e->LabelNo->text(), "5 of 5");

  // The element panel: "N", then the blank label, applied at once.
  e->ShowObjectPanel(1, 2);
  sent.clear();
  e->Element_Click(24);
  e->Element_Click(40);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "object atom" + CRLF + "NO 2" + CRLF + "SY N" + CRLF);
  EXPECT_EQ(sent[1], "object atom" + CRLF + "NO 2" + CRLF + "SY" + CRLF);

  // Element symbols dropped from the periodic table on the atom panel.
  core::ClearHandOverRecord();
  core::HandOver.Kind = core::HandOverElement;
  core::HandOver.Text = QStringLiteral(" Cl");
  e->PanelType = editors::PanelAtom;
  sent.clear();
  e->Structure_DragDrop();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "object atom" + CRLF + "NO 2" + CRLF + "SY Cl" + CRLF);
}

TEST_F(StructureEditorTest, MoleculeDeleteInSelectModeAnsweredNoSendsOnlyTheEdits) {
  Edit_Str* e = Open(SlotOf(Chain(4), core::MainClient));
  e->LabelMod_click(2);
  ASSERT_EQ(e->EditMode, editors::ModeSelect);
  e->SelectCurrentObject(0, 0);
  const QStringList f = Functions(e, 0);
  ASSERT_EQ(f.value(0), "Delete");
  answer = platform::IdNo;
  sent.clear();
  e->CFunct_Click(0, 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Delete selected atoms?");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].left(23), "Object Molecule" + CRLF + "NO 1" + CRLF);
  EXPECT_FALSE(sent[0].contains("Delete"));
  EXPECT_EQ(e->M.AtomCount, 4);

  answer = platform::IdYes;
  sent.clear();
  e->CFunct_Click(0, 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "Object Molecule" + CRLF + "Delete selected");
}

TEST_F(StructureEditorTest, ADropReplacesTheDrawingClearsTheSelectionAndIgnoresItsOwnDrag) {
  Edit_Str* e = Open(SlotOf(Chain(3), core::MainClient));
  e->M.AtomSelected[1] = e->M.AtomSelected[3] = -1;

  // The editor's own Alt drag dropped back on it: nothing happens.
  e->StartDrag = [e] { e->Structure_DragDrop(); };
  e->Structure_MouseDown(1, editors::AltKey, 10, 10);
  EXPECT_EQ(core::HandOver.Drawing, e->DrawingSlot);
  EXPECT_EQ(core::HandOver.Session, core::MainClient);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(e->M.AtomCount, 3);

  // A template compound's drawing, replacing: no compound number comes with it.
  const int32_t other = GETSECONDARYUSERID(core::MainClient);
  const int32_t slot = SlotOf(Chain(5), other);
  core::ClearHandOverRecord();
  core::HandOver.Kind = core::HandOverItem;
  core::HandOver.Drawing = slot;
  core::HandOver.DrawingKind = 1;
  core::HandOver.Session = other;
  core::HandOver.CompoundId = 9;
  e->Structure_DragDrop();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Erase old drawing");
  EXPECT_EQ(e->M.AtomCount, 5);
  EXPECT_EQ(e->EditorCompoundId, 0);
  EXPECT_EQ(e->M.SelectedCount(), 0);

  // Cancel changes nothing.
  answer = platform::IdCancel;
  e->Structure_DragDrop();
  EXPECT_EQ(e->M.AtomCount, 5);
  RELEASESECONDARYUSER(other, core::MainClient);
}

}  // namespace
