// Unsaved changes in the editors, with the main window shown and the
// editors in its MDI area: closing an editor that holds changes of the user
// asks "Discard the changes?" (No the default) by its Cancel button, Esc,
// the close box, an opener that replaces it, Close All Windows, the end of
// the program and the opening of another database; without changes, or
// after a save, it closes at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/mdi.h"
#include "core/shared_state.h"
#include "core/structure_editor_open.h"
#include "database_fixture.h"
#include "editors/compound_editor.h"
#include "editors/property_editor.h"
#include "editors/reference_editor.h"
#include "editors/structure_editor.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"

using namespace mainwin;

namespace {

const char* const Bzr = "/usr/share/RDKit/Projects/DbCLI/testData/bzr_q1.mol";
constexpr int16_t DiscardStyle =
    platform::MbYesNo + platform::MbIconQuestion + platform::MbDefaultButton2;

class UnsavedChangesTest : public MainWindowShown {
 protected:
  void SetUp() override {
    MainWindowShown::SetUp();
    if (HasFatalFailure()) return;
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t style) {
      questions << text;
      styles.push_back(style);
      inFront = activeChild();
      return text == QLatin1String("Discard the changes?") ? answer : platform::IdOk;
    });
    // The structure editor imports its drawing from a MOL file.
    platform::SetFileDialogHook([](const platform::FileDialogRequest&) { return QStringList{Bzr}; });
  }
  static void Settle() {
    for (int n = 0; n < 5; ++n) QTest::qWait(10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void clearQuestions() {
    questions.clear();
    styles.clear();
  }
  int discardQuestions() const { return static_cast<int>(questions.count("Discard the changes?")); }

  QStringList questions;
  std::vector<int16_t> styles;
  QWidget* inFront = nullptr;   // the active child when the last question came
  int16_t answer = platform::IdNo;
};

// The four editors and what a user changes in each.
struct EditorKind {
  const char* name;
  std::function<platform::Form*()> open;
  std::function<void(platform::Form*)> change;
  std::function<QPushButton*(platform::Form*)> cancel;   // null: the window has none
};

std::vector<EditorKind> Editors() {
  const auto typeInto = [](QPlainTextEdit* box) {
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral(" typed"));
  };
  return {
      {"compound",
       [] {
         core::CurrentCompoundId = 1;
         return editors::OpenCompoundEditorWindow();
       },
       [typeInto](platform::Form* f) { typeInto(static_cast<editors::CompoundEditor*>(f)->CData); },
       [](platform::Form* f) { return static_cast<editors::CompoundEditor*>(f)->CommandCancel; }},
      {"reference",
       [] {
         core::CurrentReferenceId = 1;
         return editors::OpenReferenceEditorWindow();
       },
       [typeInto](platform::Form* f) { typeInto(static_cast<editors::ReferenceEditor*>(f)->CData); },
       [](platform::Form* f) { return static_cast<editors::ReferenceEditor*>(f)->CommandCancel; }},
      {"property",
       [] {
         core::CurrentCompoundId = core::CurrentReferenceId = 1;
         core::CurrentPropertyId = 0;
         return editors::OpenPropertyEditorWindow();
       },
       [typeInto](platform::Form* f) { typeInto(static_cast<editors::PropertyEditor*>(f)->CData); },
       [](platform::Form* f) { return static_cast<editors::PropertyEditor*>(f)->CommandCancel; }},
      {"structure",
       [] {
         core::ClearHandOverRecord();
         return core::OpenStructureEditor();
       },
       // A drawing imported from a file.
       [](platform::Form* f) { core::SendCommand(f, core::CmdImportStructure); },
       nullptr},
  };
}

TEST_F(UnsavedChangesTest, ClosingAnEditorAsksOnlyWhenItHoldsChanges) {
  enum Way { CancelButton, Escape, CloseBox };
  for (const EditorKind& kind : Editors()) {
    for (const Way way : {CancelButton, Escape, CloseBox}) {
      if (!kind.cancel && way != CloseBox) continue;
      SCOPED_TRACE(std::string(kind.name) + " way " + std::to_string(way));
      const auto close = [&](platform::Form* f) {
        switch (way) {
          case CancelButton: QTest::mouseClick(kind.cancel(f), Qt::LeftButton); break;
          case Escape: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); break;
          case CloseBox: f->parentWidget()->close(); break;
        }
        Settle();
      };
      // Without changes: closed at once.
      QPointer<platform::Form> e = kind.open();
      ASSERT_TRUE(e);
      Settle();
      ASSERT_EQ(activeChild(), e.data());
      clearQuestions();
      close(e);
      EXPECT_FALSE(platform::Form::IsOpen(e));
      EXPECT_EQ(discardQuestions(), 0);

      // With changes: No keeps the editor and what was changed; Yes closes.
      e = kind.open();
      Settle();
      kind.change(e);
      Settle();
      ASSERT_TRUE(platform::Form::IsOpen(e));
      clearQuestions();
      answer = platform::IdNo;
      close(e);
      ASSERT_EQ(questions, QStringList{"Discard the changes?"});
      EXPECT_EQ(styles, std::vector<int16_t>{DiscardStyle}) << "Yes and No, No the default";
      ASSERT_TRUE(platform::Form::IsOpen(e));
      EXPECT_EQ(activeChild(), e.data());
      if (auto* r = qobject_cast<editors::RecordEditor*>(e.data())) {
        EXPECT_TRUE(r->Text().contains(" typed")) << r->Text().toStdString();
      }
      answer = platform::IdYes;
      close(e);
      EXPECT_FALSE(platform::Form::IsOpen(e));
      EXPECT_EQ(discardQuestions(), 2);
    }
  }
}

TEST_F(UnsavedChangesTest, ASavedRecordAndAMovedViewCloseWithoutAQuestion) {
  // A reference typed and saved.
  core::CurrentReferenceId = 0;
  QPointer<editors::ReferenceEditor> r = editors::OpenReferenceEditorWindow();
  Settle();
  QTest::keyClicks(r->CData, QStringLiteral("AU Doe, A."));
  QTest::keyClick(r->CData, Qt::Key_Return);
  QTest::keyClicks(r->CData, QStringLiteral("PY 2002"));
  ASSERT_TRUE(r->HoldsChanges());
  QTest::mouseClick(r->CommandOK, Qt::LeftButton);
  Settle();
  ASSERT_TRUE(questions.contains("ok")) << questions.join('|').toStdString();
  clearQuestions();
  QTest::mouseClick(r->CommandCancel, Qt::LeftButton);
  Settle();
  EXPECT_FALSE(platform::Form::IsOpen(r));
  EXPECT_EQ(discardQuestions(), 0);

  // A drawing handed over, then only moved, zoomed and centred.
  std::string message;
  ASSERT_EQ(READDISKMOLFILE(Bzr, message, core::MainClient), 1) << message;
  core::ClearHandOverRecord();
  core::HandOver.Drawing = SAVEDRAWING(0, core::MainClient);
  core::HandOver.DrawingKind = 1;
  core::HandOver.Session = core::MainClient;
  QPointer<editors::Edit_Str> s = static_cast<editors::Edit_Str*>(core::OpenStructureEditor());
  FREEDRAWING(core::HandOver.Drawing, core::MainClient);
  Settle();
  ASSERT_GT(s->M.AtomCount, 1);
  for (int button : {1, 2, 3, 4, 5, 6, 6, 0}) s->LabelScale_Click(button);
  EXPECT_FALSE(s->HoldsChanges());
  // A turn of the molecule is a change.
  s->LabelScale_Click(8);
  EXPECT_TRUE(s->HoldsChanges());
  s->LabelScale_Click(7);
  EXPECT_FALSE(s->HoldsChanges()) << "turned back";
  clearQuestions();
  s->parentWidget()->close();
  Settle();
  EXPECT_FALSE(platform::Form::IsOpen(s));
  EXPECT_EQ(discardQuestions(), 0);
}

// Whatever else closes an editor holding changes asks too; No leaves the
// editor, and everything it would have gone with, as it was.
TEST_F(UnsavedChangesTest, OpenersCloseAllEndAndAnotherDatabaseAsk) {
  const QString other = dir.filePath("other.0zt");
  ASSERT_EQ(CREATEDATABASEZT(platform::toPath(other), "", "", "", "", "", 0, core::MainClient), 0);
  const struct {
    const char* what;
    std::function<void()> act;
    std::function<bool()> actedOnYes;   // what the act did after Yes
  } cases[] = {
      {"New Reference", [this] { main->Item("MnuENewRef")->trigger(); },
       [] { return editors::ReferenceEditorWindow() && editors::ReferenceEditorWindow()->Text().isEmpty(); }},
      {"Close All Windows", [this] { main->Item("MnuWClose")->trigger(); },
       [this] { return main->MDIArea()->subWindowList().isEmpty(); }},
      {"Open Database",
       [this, other] {
         platform::SetFileDialogHook([other](const platform::FileDialogRequest&) { return QStringList{other}; });
         main->MnuFDatabaseOpen_Click();
       },
       [other] { return core::Slots[core::SlotMain].FileName == other; }},
      {"Close Database", [this] { main->Item("MnuFDatabaseClose")->trigger(); },
       [] { return core::Slots[core::SlotMain].SlotLevel == core::LevelClosed; }},
      // What the end of the program does before the main window goes.
      {"Exit", [this] { if (main->QueryUnload()) platform::Form::UnloadAll(main); },
       [this] { return main->MDIArea()->subWindowList().isEmpty(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (core::Slots[core::SlotMain].FileName != dir.filePath("n.0zt")) {
      core::OpenDatabase(dir.filePath("n.0zt"), core::OpenMain);
      main->OpenMainDatabase();
    }
    core::CurrentReferenceId = 1;
    QPointer<editors::ReferenceEditor> r = editors::OpenReferenceEditorWindow();
    Settle();
    QTest::keyClicks(r->CData, QStringLiteral(" typed"));
    const QString typed = r->Text();
    const QString file = core::Slots[core::SlotMain].FileName;
    // Another editor, without changes, in front: the question comes with
    // the reference editor brought forward.
    core::CurrentCompoundId = 1;
    ASSERT_TRUE(editors::OpenCompoundEditorWindow());
    Settle();
    ASSERT_NE(activeChild(), r.data());
    clearQuestions();
    answer = platform::IdNo;
    c.act();
    Settle();
    EXPECT_EQ(discardQuestions(), 1);
    EXPECT_EQ(inFront, r.data());
    ASSERT_TRUE(platform::Form::IsOpen(r));
    EXPECT_EQ(editors::ReferenceEditorWindow(), r.data());
    EXPECT_EQ(r->Text(), typed);
    EXPECT_EQ(activeChild(), r.data());
    EXPECT_EQ(core::Slots[core::SlotMain].FileName, file);
    EXPECT_EQ(core::Slots[core::SlotMain].SlotLevel, core::LevelMaster);
    clearQuestions();
    answer = platform::IdYes;
    c.act();
    Settle();
    EXPECT_EQ(discardQuestions(), 1);
    EXPECT_FALSE(platform::Form::IsOpen(r));
    EXPECT_TRUE(c.actedOnYes());
    platform::Form::UnloadAll(main);
    Settle();
  }
}

}  // namespace
