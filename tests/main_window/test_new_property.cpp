// Edit > New Property: the active window publishes its compound and
// reference, the reference saved last stands in for a missing one, and the
// property editor opens on them; the modify-properties dialog is the one the
// property lists show.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QTemporaryDir>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/hit_lists.h"
#include "core/mdi.h"
#include "core/shared_state.h"
#include "editors/property_editor.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "main_window/zethra.h"
#include "platform/message_box.h"
#include "database_fixture.h"

using namespace mainwin;

namespace {

// A window that publishes compound 2 and no reference for code 27.
class Publisher : public platform::Form {
 public:
  int asked = 0;

 protected:
  void Funktionen_Change() override {
    if (Funktionen() == core::CmdNewPropertyContext) {
      ++asked;
      core::CurrentCompoundId = 2;
    }
    if (Funktionen()) setFunktionen(0);
  }
};

using NewPropertyTest = MainWindowOnDatabase;

TEST_F(NewPropertyTest, TheActiveWindowsCompoundAndTheReferenceSavedLast) {
  EXPECT_TRUE(static_cast<bool>(core::OpenPropertyEditor));
  EXPECT_TRUE(static_cast<bool>(core::PropRedefine));
  auto* p = new Publisher;
  p->Load();
  core::AddChildWindow(p);
  p->show();
  main->MDIArea()->setActiveSubWindow(main->MDIArea()->subWindowList().last());
  core::DefaultReferenceId = 1;
  core::CurrentPropertyId = 7;
  QAction* item = main->Item(QStringLiteral("MnuENewProp"));
  ASSERT_NE(item, nullptr);
  item->setEnabled(true);
  item->trigger();
  EXPECT_EQ(p->asked, 1);
  editors::PropertyEditor* e = editors::PropertyEditorWindow();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->PropertyNumber, 0);
  EXPECT_EQ(e->CompoundNumber, 2);
  EXPECT_EQ(e->ReferenceNumber, 1);
  EXPECT_EQ(e->TextComp->text(), QStringLiteral("#2"));
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit new property"));

  // Again: the open editor gives way to a new one.
  item->trigger();
  EXPECT_NE(editors::PropertyEditorWindow(), nullptr);
  EXPECT_FALSE(platform::Form::IsOpen(e));
}

}  // namespace
