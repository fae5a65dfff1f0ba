// The main window loaded on a new database with two compounds ("Alpha",
// "Beta") and one reference, at the master level; message boxes answer OK
// and are kept in `messages`.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include "core/database_slots.h"
#include "core/main_loop.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "main_window/zethra.h"
#include "platform/message_box.h"

class MainWindowOnDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    core::ResetMainLoop();
    core::ResetSettings();
    core::ResetDatabaseSlots();
    zt1::session::ResetForTests();
    core::IniPath = dir.filePath("zethra.ini");
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, core::MainClient), EngineOk);
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages << text;
      return platform::IdOk;
    });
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
    main = new mainwin::Zethra;
    main->Load();
  }
  void TearDown() override {
    platform::SetMessageBoxHook({});
    platform::Form::UnloadAll(main);
    if (main) main->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::DefaultReferenceId = 0;
    core::ResetDatabaseSlots();
    core::ResetSharedState();
    zt1::session::ResetForTests();
  }
  QTemporaryDir dir;
  QPointer<mainwin::Zethra> main;
  QStringList messages;
};
