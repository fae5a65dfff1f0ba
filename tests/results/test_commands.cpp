// The data display window's command handler without a database: the
// answers of every kind to the menu questions, the frame around the codes,
// the title, the editors, selection, publishing and the graph-data request.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <optional>

#include "core/command_channel.h"
#include "core/editor_types.h"
#include "core/hand_over.h"
#include "core/status.h"
#include "display_fixture.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"
#include "results/commands.h"

using namespace results;

namespace {

constexpr int16_t Single1 = core::WinSingleCompound, Single2 = core::WinSingleProperty,
                  Single3 = core::WinSingleReference, List11 = core::WinCompoundList,
                  List12 = core::WinPropertyList, List13 = core::WinReferenceList,
                  Pairs21 = core::WinPairList;

// Closes the modal dialog that comes up next by its Cancel button (or by
// rejecting it), so that a command showing one can run to its end.
void CancelNextDialog() {
  QTimer::singleShot(0, [] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      if (auto* cancel = w->findChild<QWidget*>(QStringLiteral("CommandCancel")))
        QTest::mouseClick(cancel, Qt::LeftButton);
      else
        w->close();
    }
  });
}

}  // namespace

class CommandTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    for (int s : {1, 2}) {
      core::Slots[static_cast<size_t>(s)].CompoundCount = 10;
      core::Slots[static_cast<size_t>(s)].PropertyCount = 10;
      core::Slots[static_cast<size_t>(s)].ReferenceCount = 10;
    }
    core::Slots[1].SlotLevel = core::LevelRead;
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t style) {
      messages << text;
      styles.push_back(style);
      return boxAnswer;
    });
  }
  void TearDown() override {
    platform::SetMessageBoxHook({});
    SetTitleInputHook({});
    core::OpenCompoundEditor = core::OpenPropertyEditor = core::OpenReferenceEditor = nullptr;
    core::PropRedefine = nullptr;
    core::TemplateSession = 0;
    DisplayTest::TearDown();
  }

  // A window of the kind with records 1..4 (pairs 1..4 on the pair list),
  // on the template database when asked (single kinds only).
  results::Display* Window(int16_t kind, bool onTemplate = false) {
    platform::Form::UnloadAll();
    core::ResetHitLists();
    results::RegisterDisplayWindow();
    core::NewWindowSession = 0;
    if (onTemplate) {
      core::TemplateSession = 77;
      core::NewWindowSession = 77;
    }
    core::CurrentCompoundId = core::CurrentPropertyId = core::CurrentReferenceId = 3;
    results::Display* d = nullptr;
    if (kind == Pairs21)
      d = OpenPairs(4, 2);
    else if (core::IsListKind(kind))
      d = OpenList(kind, 4);
    else
      d = Open(kind, onTemplate ? 6 : 1);
    core::NewWindowSession = 0;
    return d;
  }

  QStringList messages;
  std::vector<int16_t> styles;
  int16_t boxAnswer = platform::IdYes;
};

TEST_F(CommandTest, QueryAnswersOfEveryKind) {
  enum Setup : int { Plain = 0, Structure = 1, Selected = 2, AllSelected = 4, EmptyPage = 8 };
  enum Hooks : int { NoHooks = 0, CompoundEditor = 1, AllEditors = 2, Redefine = 4 };
  struct Case {
    int line;
    int16_t code, kind;
    bool onTemplate;
    int16_t level;
    int setup, hooks;
    bool answers;
  } cases[] = {
      // Copy as text: single windows and the property and reference lists.
      {__LINE__, core::CmdCopyText, Single1, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdCopyText, Single3, true, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdCopyText, List12, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdCopyText, List13, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdCopyText, List11, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdCopyText, Pairs21, false, core::LevelRead, Plain, NoHooks, false},
      // The structure commands need a current structure.
      {__LINE__, core::CmdCopyImage, Single1, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdCopyImage, Single1, false, core::LevelRead, Structure, NoHooks, true},
      {__LINE__, core::CmdCopyImage, Single1, true, core::LevelRead, Structure, NoHooks, true},
      {__LINE__, core::CmdExportStructure, Pairs21, false, core::LevelRead, Structure, NoHooks, true},
      {__LINE__, core::CmdSelectStructure, Single2, false, core::LevelRead, Structure, NoHooks, true},
      {__LINE__, core::CmdPublishStructure, List11, false, core::LevelRead, Structure, NoHooks, true},
      {__LINE__, core::CmdCopyImage, Single3, false, core::LevelRead, Structure, NoHooks, false},
      {__LINE__, core::CmdCopyImage, List12, false, core::LevelRead, Structure, NoHooks, false},
      {__LINE__, core::CmdPrint, List13, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdPrint, Single2, true, core::LevelRead, Plain, NoHooks, true},
      // Save: lists only; a single compound window does not answer.
      {__LINE__, core::CmdSave, List11, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdSave, Pairs21, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdSave, Single1, false, core::LevelRead, Structure, NoHooks, false},
      {__LINE__, core::CmdSave, Single3, false, core::LevelRead, Plain, NoHooks, false},
      // Rotate: where a structure panel or the compound table shows.
      {__LINE__, core::CmdRotate, Single1, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdRotate, Single2, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdRotate, Pairs21, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdRotate, Single3, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdRotate, List12, false, core::LevelRead, Plain, NoHooks, false},
      // Combining and extraction.
      {__LINE__, core::CmdCombineLists, List13, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdCombineLists, Pairs21, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdCombineLists, Single1, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdExtractSelected, List11, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdExtractSelected, List11, false, core::LevelRead, Selected, NoHooks, true},
      {__LINE__, core::CmdExtractSelected, Pairs21, false, core::LevelRead, Selected, NoHooks, true},
      {__LINE__, core::CmdExtractCompounds, List11, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdExtractCompounds, List12, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdExtractCompounds, Single1, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdExtractCompounds, Single1, true, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdExtractProperties, List12, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdExtractProperties, Pairs21, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdExtractReferences, List13, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdExtractReferences, Single2, true, core::LevelRead, Plain, NoHooks, false},
      // New-property context and the editors.
      {__LINE__, core::CmdNewPropertyContext, List12, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdNewPropertyContext, Single3, true, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdEditRecord, Single1, false, core::LevelEdit, Plain, NoHooks, false},
      {__LINE__, core::CmdEditRecord, Single1, false, core::LevelEdit, Plain, CompoundEditor, true},
      {__LINE__, core::CmdEditRecord, Pairs21, false, core::LevelEdit, Plain, CompoundEditor, true},
      {__LINE__, core::CmdEditRecord, Single2, false, core::LevelEdit, Plain, CompoundEditor, false},
      {__LINE__, core::CmdEditRecord, List13, false, core::LevelEdit, Plain, AllEditors, true},
      {__LINE__, core::CmdEditRecord, List13, false, core::LevelEdit, EmptyPage, AllEditors, false},
      {__LINE__, core::CmdEditRecord, Single1, true, core::LevelEdit, Plain, AllEditors, false},
      {__LINE__, core::CmdNameWindow, Single1, true, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdNameWindow, Pairs21, false, core::LevelRead, Plain, NoHooks, true},
      // Delete: lists at any level, single windows at Master only.
      {__LINE__, core::CmdDelete, List11, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdDelete, Single1, false, core::LevelEdit, Plain, NoHooks, false},
      {__LINE__, core::CmdDelete, Single1, false, core::LevelMaster, Plain, NoHooks, true},
      {__LINE__, core::CmdDelete, Single1, true, core::LevelMaster, Plain, NoHooks, false},
      // Selection.
      {__LINE__, core::CmdSelectAll, List11, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdSelectAll, List11, false, core::LevelRead, AllSelected, NoHooks, false},
      {__LINE__, core::CmdSelectAll, Single1, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdUnselectAll, List12, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdUnselectAll, Pairs21, false, core::LevelRead, Selected, NoHooks, true},
      // Modify properties: a property list at Master with its dialog.
      {__LINE__, core::CmdModifyProperties, List12, false, core::LevelMaster, Plain, Redefine, true},
      {__LINE__, core::CmdModifyProperties, List12, false, core::LevelMaster, Plain, NoHooks, false},
      {__LINE__, core::CmdModifyProperties, List12, false, core::LevelEdit, Plain, Redefine, false},
      {__LINE__, core::CmdModifyProperties, List11, false, core::LevelMaster, Plain, Redefine, false},
      // Contributing, publishing, the main database's questions.
      {__LINE__, core::CmdContributeList, Single2, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdContributeList, Single2, true, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdPublishCompound, List12, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdPublishCompound, Single3, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdPublishCompound, Single1, true, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdPublishProperty, Single2, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdPublishProperty, List11, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdPublishReference, Single2, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdPublishReference, List13, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdPublishReference, Pairs21, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdPublishReference, Single3, true, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdDatabaseClosing, Single3, false, core::LevelRead, Plain, NoHooks, true},
      {__LINE__, core::CmdShowsMainDatabase, Single3, true, core::LevelRead, Plain, NoHooks, false},
      // Codes no window answers.
      {__LINE__, core::CmdLocate, List11, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, core::CmdGraph, List11, false, core::LevelRead, Plain, NoHooks, false},
      {__LINE__, 999, Single1, false, core::LevelRead, Plain, NoHooks, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    core::Slots[1].SlotLevel = c.level;
    results::Display* d = Window(c.kind, c.onTemplate);
    ASSERT_NE(d, nullptr);
    auto none = std::function<void()>{};
    auto opener = std::function<void()>{[] {}};
    core::OpenCompoundEditor = c.hooks & (CompoundEditor | AllEditors) ? opener : none;
    core::OpenPropertyEditor = c.hooks & AllEditors ? opener : none;
    core::OpenReferenceEditor = c.hooks & AllEditors ? opener : none;
    core::PropRedefine = nullptr;
    if (c.hooks & Redefine) core::PropRedefine = [](const QString&) { return core::PropRedefineAnswer{}; };
    if (c.setup & Structure) d->StructureNumber = 5;
    if (c.setup & Selected) d->ToggleCurrentRowSelection();
    if (c.setup & AllSelected) d->SelectedCount = d->HitTotal;
    if (c.setup & EmptyPage) d->RowsOnPage = 0;
    messages.clear();
    EXPECT_EQ(core::QueryCommand(d, c.code), c.answers);
    EXPECT_EQ(d->Funktionen(), 0) << "the slot is reset";
    EXPECT_TRUE(messages.isEmpty()) << "a question performs nothing";
  }
}

TEST_F(CommandTest, EveryCodeClearsTheStatusMessageAndAnUnknownCodeDoesNothingElse) {
  std::vector<int16_t> status;
  core::RegisterStatusLine({[&](int16_t code) { status.push_back(code); }, {}, {}});
  results::Display* d = Window(List11);
  ASSERT_NE(d, nullptr);
  core::SetStatusMessage(core::MsgSaved);
  status.clear();
  core::CommandReply = core::ReplyAsk;
  core::SendCommand(d, core::CmdLocate);
  EXPECT_EQ(core::CommandReply, core::ReplyAsk) << "not answered";
  core::CommandReply = core::ReplyPerform;
  core::SendCommand(d, 4711);
  EXPECT_EQ(status, (std::vector<int16_t>{core::MsgNone, core::MsgNone}));
  EXPECT_EQ(d->Funktionen(), 0);
  core::RegisterStatusLine({});
}

TEST_F(CommandTest, RunLeavesTheSlotToTheJobThatStartedIt) {
  results::Display* d = Window(List11);
  ASSERT_NE(d, nullptr);
  d->PendingExtraction = 0;   // no job: the result is empty
  core::HitCount = 9;
  core::SendCommand(d, core::CmdRun);
  EXPECT_EQ(core::HitCount, 0);
  EXPECT_EQ(d->Funktionen(), core::CmdRun);
}

TEST_F(CommandTest, TitleOfTheWindow) {
  const QString fifty(50, QLatin1Char('x'));
  struct Case {
    const char* what;
    QString title;
    std::optional<QString> typed;   // nothing: Cancel
    int16_t answer;                 // to the delete question
    bool asked;
    QString newTitle;
    bool fileKept;
  } cases[] = {
      {"cancel with a title asks; No keeps all", "Old", std::nullopt, platform::IdNo, true, "Old", true},
      {"cancel with a title asks; Yes deletes", "Old", std::nullopt, platform::IdYes, true, "", false},
      {"an empty answer without a title", "", QString(), platform::IdYes, false, "", true},
      {"blanks only count as empty", "Old", QStringLiteral("   "), platform::IdNo, true, "Old", true},
      {"trimmed and cut to 50", "Old", "  " + fifty + "yz  ", platform::IdYes, false, fifty, false},
      {"the same title keeps the file", "Same", QStringLiteral(" Same "), platform::IdYes, false,
       "Same", true},
      {"a new title", "Old", QStringLiteral("New"), platform::IdYes, false, "New", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    results::Display* d = Window(List12);
    ASSERT_NE(d, nullptr);
    d->ListTitle = c.title;
    d->ListFile = QStringLiteral("/tmp/list.zlp");
    d->Form_Resize();
    QString shown;
    SetTitleInputHook([&](const QString& current) {
      shown = current;
      return c.typed;
    });
    boxAnswer = c.answer;
    messages.clear();
    core::SendCommand(d, core::CmdNameWindow);
    EXPECT_EQ(shown, c.title) << "the box starts with the title";
    EXPECT_EQ(messages, c.asked ? QStringList{"Delete current title: " + c.title} : QStringList{});
    EXPECT_EQ(d->ListTitle, c.newTitle);
    EXPECT_EQ(d->ListFile, c.fileKept ? QStringLiteral("/tmp/list.zlp") : QString());
    EXPECT_EQ(d->WindowCaption,
              MakeWindowCaption(d->KindCaption, d->DisplayKind, c.newTitle, 4,
                                c.fileKept ? QStringLiteral("/tmp/list.zlp") : QString(), false));
  }
}

TEST_F(CommandTest, TheEditorOpensOnTheCurrentRecord) {
  struct Case {
    int16_t kind;
    int16_t row;
    int32_t* cell;
    std::function<void()>* opener;
    int32_t record;
  } cases[] = {
      {Single1, 1, &core::CurrentCompoundId, &core::OpenCompoundEditor, 3},
      {List11, 2, &core::CurrentCompoundId, &core::OpenCompoundEditor, 2},
      {Pairs21, 2, &core::CurrentCompoundId, &core::OpenCompoundEditor, 101},   // pair 1: (1, 101)
      {Single2, 1, &core::CurrentPropertyId, &core::OpenPropertyEditor, 3},
      {List12, 3, &core::CurrentPropertyId, &core::OpenPropertyEditor, 3},
      {List13, 4, &core::CurrentReferenceId, &core::OpenReferenceEditor, 4},
  };
  core::Slots[1].SlotLevel = core::LevelEdit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    results::Display* d = Window(c.kind);
    ASSERT_NE(d, nullptr);
    d->CurrentRow = c.row;
    int opened = 0, seen = 0;
    *c.opener = [&] {
      ++opened;
      seen = *c.cell;
    };
    *c.cell = -5;
    core::SendCommand(d, core::CmdEditRecord);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(seen, c.record) << "the cell is set before the editor opens";
    *c.opener = nullptr;
  }
}

TEST_F(CommandTest, PublishingTheCurrentRecord) {
  struct Case {
    int16_t kind, code;
    int32_t* cell;
    int32_t expected;   // -5: left as it was
  } cases[] = {
      {Single1, core::CmdPublishCompound, &core::CurrentCompoundId, 3},
      {Single2, core::CmdPublishCompound, &core::CurrentCompoundId, 0},    // ShownCompoundId
      {List11, core::CmdPublishCompound, &core::CurrentCompoundId, 2},
      {Pairs21, core::CmdPublishCompound, &core::CurrentCompoundId, 101},
      {List12, core::CmdPublishCompound, &core::CurrentCompoundId, -5},
      {Single2, core::CmdPublishProperty, &core::CurrentPropertyId, 3},
      {List12, core::CmdPublishProperty, &core::CurrentPropertyId, 2},
      {Single3, core::CmdPublishReference, &core::CurrentReferenceId, 3},
      {List13, core::CmdPublishReference, &core::CurrentReferenceId, 2},
      {List12, core::CmdPublishReference, &core::CurrentReferenceId, -5},
      {List11, core::CmdNewPropertyContext, &core::CurrentCompoundId, 2},
      {List13, core::CmdNewPropertyContext, &core::CurrentReferenceId, 2},
      {Single2, core::CmdNewPropertyContext, &core::CurrentPropertyId, -5},
      {Single2, core::CmdNewPropertyContext, &core::CurrentCompoundId, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " code " << c.code);
    results::Display* d = Window(c.kind);
    ASSERT_NE(d, nullptr);
    d->CurrentRow = 2;
    *c.cell = -5;
    core::SendCommand(d, c.code);
    EXPECT_EQ(*c.cell, c.expected);
  }
}

TEST_F(CommandTest, PublishedStructureKeepsTheRestOfTheHandOver) {
  results::Display* d = Window(Single1);
  ASSERT_NE(d, nullptr);
  d->StructureNumber = 17;
  d->StructureKind = 2;
  d->DisplaySession = 42;
  core::ClearHandOverRecord();
  core::HandOver.CompoundId = 9;
  core::SendCommand(d, core::CmdPublishStructure);
  EXPECT_EQ(core::HandOver.Drawing, 17);
  EXPECT_EQ(core::HandOver.DrawingKind, 2);
  EXPECT_EQ(core::HandOver.Session, 42);
  EXPECT_EQ(core::HandOver.CompoundId, 9);
}

TEST_F(CommandTest, SelectAllAndNone) {
  for (int16_t kind : {List11, Pairs21}) {
    SCOPED_TRACE(kind);
    results::Display* d = Window(kind);
    ASSERT_NE(d, nullptr);
    core::SendCommand(d, core::CmdSelectAll);
    EXPECT_EQ(d->SelectedCount, 4);
    for (int32_t r = 1; r <= 4; ++r) EXPECT_TRUE(d->IsSelected(r)) << r;
    EXPECT_FALSE(d->IsSelected(5));
    EXPECT_FALSE(core::QueryCommand(d, core::CmdSelectAll));
    core::SendCommand(d, core::CmdUnselectAll);
    EXPECT_EQ(d->SelectedCount, 0);
    for (int32_t r = 0; r <= 5; ++r) EXPECT_FALSE(d->IsSelected(r)) << r;
  }
}

TEST_F(CommandTest, PairSelectionSurvivesGrowingBitmapsBeyondTheHitCapacity) {
  core::HitCapacity = 10;   // 176 records; the pair list holds more pairs
  core::HitBitmap.assign(11, 0);
  results::Display* d = OpenPairs(300, 3);
  ASSERT_NE(d, nullptr);
  for (int32_t pair : {1, 250, 300}) {
    d->CurrentPage = pair;
    d->FillPage(0);
    d->ToggleCurrentRowSelection();
  }
  core::HitCapacity = 40;
  core::SendCommand(d, core::CmdResizeHitLists);
  EXPECT_EQ(d->SelectedCount, 3);
  for (int32_t pair : {1, 250, 300}) EXPECT_TRUE(d->IsSelected(pair)) << pair;
  EXPECT_FALSE(d->IsSelected(251));
  EXPECT_EQ(d->Hits.size(), 41u);
}

TEST_F(CommandTest, PrintFindsNoPrinter) {
  results::Display* d = Window(List12);
  ASSERT_NE(d, nullptr);
  core::SendCommand(d, core::CmdPrint);
  EXPECT_EQ(messages, QStringList{"Error accessing printer"});
  EXPECT_EQ(d->Funktionen(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(CommandTest, SaveOnASingleCompoundWithoutStructureDoesNothing) {
  results::Display* d = Window(Single1);
  ASSERT_NE(d, nullptr);
  bool asked = false;
  platform::SetFileDialogHook([&](const platform::FileDialogRequest&) {
    asked = true;
    return QStringList{};
  });
  core::SendCommand(d, core::CmdSave);
  EXPECT_FALSE(asked) << "no structure to export, and no list to save";
  platform::SetFileDialogHook({});
}

TEST_F(CommandTest, GraphDataRequest) {
  struct Case {
    int16_t kind;
    bool onTemplate;
    int16_t columns;
    int16_t answer;   // 99: left unchanged
  } cases[] = {
      {Single1, false, 2, 0}, {Single1, true, 2, 99}, {List11, false, 2, 1},
      {Pairs21, false, 3, 3}, {Pairs21, false, 2, 2}, {List12, false, 2, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << (c.onTemplate ? " template" : ""));
    results::Display* d = c.kind == Pairs21 ? OpenPairs(4, c.columns) : Window(c.kind, c.onTemplate);
    ASSERT_NE(d, nullptr);
    core::XYDataRequest = 99;
    core::CommandReply = core::ReplyPerform;
    core::SendCommand(d, core::CmdGraphData);
    EXPECT_EQ(core::XYDataRequest, c.answer);
    platform::Form::UnloadAll();
  }

  // Preparing: the list's hits become the shared hit list, the row chooser
  // is shown (and its answer not read).
  results::Display* d = Window(List11);
  ASSERT_NE(d, nullptr);
  std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
  core::CombineOp = core::CombineSubtract;
  core::XYDataRequest = -2;
  CancelNextDialog();
  core::SendCommand(d, core::CmdGraphData);
  EXPECT_EQ(core::XYDataRequest, 1);
  EXPECT_EQ(core::CombineOp, core::CombineCopy);
  for (int32_t r = 1; r <= 4; ++r) EXPECT_TRUE(bitIsSet(core::HitBitmap, r)) << r;
  EXPECT_EQ(d->Funktionen(), 0);
}
