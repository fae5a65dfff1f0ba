// The fixtures of the main window's tests.
//
// MainWindowLoaded: the main window loaded on a fresh engine client, after
// the shared state, main loop, settings, database slots, sessions and the
// information window's entries were reset; the settings file and the
// program folder lie in a temporary folder.
// Message boxes answer OK and are kept in `shown`.  Its tear-down unloads
// every window and resets the same again, so that no test leaves anything
// behind for the next.
//
// MainWindowOnDatabase: the same, with the window loaded on a new database
// with two compounds ("Alpha", "Beta") and one reference, at the master
// level.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/mdi.h"
#include "core/editor_types.h"
#include "core/main_loop.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/startup.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "main_window/zethra.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

class MainWindowLoaded : public ::testing::Test {
 protected:
  void SetUp() override {
    StartEngine();
    if (HasFatalFailure()) return;
    LoadMainWindow();
  }
  void TearDown() override {
    platform::SetMessageBoxHook({});
    platform::SetFileDialogHook({});
    platform::Form::UnloadAll(main);
    if (main) main->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::DefaultReferenceId = 0;
    core::CommandArgs.clear();
    core::ResetDatabaseSlots();
    core::ResetMainLoop();
    core::ResetSharedState();
    zt1::session::ResetForTests();
  }

  // Everything reset, the engine client connected, message boxes answered.
  void StartEngine() {
    core::ResetSharedState();
    core::ResetMainLoop();
    core::ResetDatabaseSlots();
    core::ResetSettings();
    core::ResetInfoState();
    zt1::session::ResetForTests();
    core::IniPath = dir.filePath("zethra.ini");
    core::ProgramDir = dir.path() + "/";
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, core::MainClient), EngineOk);
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      shown << text;
      return platform::IdOk;
    });
  }
  void LoadMainWindow() {
    main = new mainwin::Zethra;
    main->Load();
  }
  // Marks the main loop as started, as it is once the program runs.
  static void MarkMainLoopStarted() {
    QTimer::singleShot(0, [] { core::MainLoop(core::LoopStop); });
    core::MainLoop(core::LoopRun);
  }
  // A new database without passwords in the temporary folder, opened as the
  // main one (at the master level).
  void OpenNewDatabase(const char* name) {
    const QString db = dir.filePath(name);
    ASSERT_EQ(CREATEDATABASEZT(platform::toPath(db), "", "", "", "", "", 0, core::MainClient), 0);
    core::OpenDatabase(db, core::OpenMain);
    ASSERT_EQ(core::Slots[core::SlotMain].SlotLevel, core::LevelMaster);
  }

  QTemporaryDir dir;
  QPointer<mainwin::Zethra> main;
  QStringList shown;
};

class MainWindowOnDatabase : public MainWindowLoaded {
 protected:
  void SetUp() override {
    StartEngine();
    if (HasFatalFailure()) return;
    MakeSampleDatabase();
    if (HasFatalFailure()) return;
    LoadMainWindow();
  }

  // The two compounds and the reference, in the main slot before the window
  // loads, so that its load opens the first window on them.
  void MakeSampleDatabase() {
    const std::string file = dir.filePath("n.0zt").toStdString();
    ASSERT_EQ(CREATEDATABASEZT(file, "", "", "", "", "", 0, core::MainClient), EngineOk);
    std::string c, i;
    int32_t id = 0, attr = 0;
    ASSERT_EQ(OPENDATABASEZT(file, c, i, "(default)", "", 0, id, attr, core::MainClient), 4);
    for (const char* text : {"CN Alpha", "CN Beta"}) {
      int32_t n = 0, flags = 0;
      std::string answer;
      ASSERT_EQ(REGISTERCOMPOUNDMANUAL(n, 0, 0, 0, 0, text, answer, flags, 0, core::MainClient), -1);
    }
    int32_t r = 0, flags = 0;
    std::string answer;
    ASSERT_EQ(REGISTERREFERENCEMANUAL(r, "AU Smith, J.\r\nPY 2001\r\n", answer, flags, 0, core::MainClient), -1);
    core::DatabaseSlot& m = core::Slots[core::SlotMain];
    m.SlotLevel = core::LevelMaster;
    GETDATABASECOUNTS(m.CompoundCount, m.PropertyCount, m.ReferenceCount, core::MainClient);
  }
};

// The main window on the sample database shown and active, as a user sees
// it, for tests of focus and of the window in front.
class MainWindowShown : public MainWindowOnDatabase {
 protected:
  void SetUp() override {
    MainWindowOnDatabase::SetUp();
    if (HasFatalFailure()) return;
    core::EnsureHitListCapacity();
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
  }
  // The window of the active subwindow of the MDI area, if any.
  QWidget* activeChild() const {
    const QMdiSubWindow* sub = main->MDIArea()->activeSubWindow();
    return sub ? sub->widget() : nullptr;
  }
};
