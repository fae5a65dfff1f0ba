// A main database whose file is damaged where the open does not look says so
// once, in a message box and on the status line, after the engine's check in
// the background; a sound file is remembered in the settings and not checked
// again until it changes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <filesystem>
#include <random>

#include "core/database_slots.h"
#include "core/main_loop.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "main_window/zethra.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/text_codec.h"

using namespace mainwin;
namespace fs = std::filesystem;

namespace {

const char* const NciSample = "/usr/share/RDKit/Data/NCI/first_200.props.sdf";

class DamagedDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    core::ResetMainLoop();
    core::ResetDatabaseSlots();
    core::ResetSettings();
    zt1::session::ResetForTests();
    core::IniPath = dir.filePath("zethra.ini");
    core::ProgramDir = dir.path() + "/";
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, core::MainClient), EngineOk);
    platform::SetMessageBoxHook([this](const QString& t, const QString&, int16_t) {
      shown << t;
      return platform::IdOk;
    });
    main = new Zethra;
    main->Load();
    // As the start-up registers it.
    QPointer<Zethra> target = main;
    SETMESSAGEADDRESS([target](int16_t code) { if (target) target->setFunktionen(code); },
                      core::MainClient);
    file = dir.filePath("records.0zt");
    MakeDatabase(platform::toPath(file));
  }
  void TearDown() override {
    platform::SetMessageBoxHook({});
    if (main) main->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::ResetDatabaseSlots();
    core::ResetMainLoop();
    core::ResetSharedState();
    core::ResetSettings();
    zt1::session::ResetForTests();
  }

  // A database of many pages, made and closed behind the window's back.
  static void MakeDatabase(const fs::path& p) {
    const int32_t s = GETSECONDARYUSERID(core::MainClient);
    ASSERT_EQ(CREATEDATABASEZT(p, "", "", "", "", "", 0, s), EngineOk);
    std::string copyright, info, analysis;
    int32_t id = 0, attributes = 0, hits = 0;
    int16_t percent = 0;
    ASSERT_EQ(OPENDATABASEZT(p, copyright, info, "", "", 0, id, attributes, s), 4);
    ASSERT_EQ(ANALYSESDF(NciSample, analysis, percent, s), EngineOk);
    HitBitmap problems;
    ASSERT_GT(UPDATESDFFILE(NciSample, {}, 3, hits, problems, s), 0);
    RELEASESECONDARYUSER(s, core::MainClient);
  }

  // 4 KB of garbage in the middle of the file, its size and time kept.
  void Damage() {
    const fs::path p = platform::toPath(file);
    const fs::file_time_type time = fs::last_write_time(p);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GT(f.size(), 64 * 1024);
    QByteArray garbage(4096, '\0');
    std::mt19937 random(11);
    for (char& c : garbage) c = static_cast<char>(random());
    f.seek(f.size() / 2 / 4096 * 4096);
    f.write(garbage);
    f.close();
    fs::last_write_time(p, time);
  }

  // Opens the file as the menu does and gives the check its time: until a
  // message box came up, or the settings name the file, or the time is up.
  void OpenAndWait(int ms = 20000) {
    shown.clear();
    core::OpenDatabase(file, core::OpenMain);
    main->OpenMainDatabase();
    ASSERT_EQ(core::Slots[core::SlotMain].SlotLevel, core::LevelMaster);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && shown.isEmpty() && !remembered())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Anything that would come twice comes meanwhile.
    t.restart();
    while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  bool remembered() const {
    return platform::GetPrivateProfileString("Recent", "Checked1", "", 2048, core::IniPath)
        .endsWith(" " + file);
  }

  QString statusLine() const {
    const QLabel* l = main->findChild<QLabel*>("ShortMessage");
    return l && l->isVisible() ? l->text().trimmed() : QString();
  }

  QTemporaryDir dir;
  QPointer<Zethra> main;
  QString file;
  QStringList shown;
};

TEST_F(DamagedDatabaseTest, ADamagedFileSaysSoOnceInABoxAndOnTheStatusLine) {
  Damage();
  OpenAndWait();
  ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
  EXPECT_TRUE(shown[0].startsWith("The database file " + file + " is damaged (")) << shown[0].toStdString();
  EXPECT_TRUE(shown[0].endsWith(
      "). Use Verify and Rebuild under Database Administration; make a copy first."));
  EXPECT_EQ(statusLine(), "The database file is damaged");
  EXPECT_FALSE(remembered());
  // Still open and browsable where it is sound.
  EXPECT_EQ(core::Slots[core::SlotMain].SlotLevel, core::LevelMaster);
}

TEST_F(DamagedDatabaseTest, ASoundFileIsCheckedAgainOnlyAfterItChanged) {
  OpenAndWait();
  EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
  ASSERT_TRUE(remembered());
  EXPECT_EQ(core::CheckedDatabases[1], core::FileCheckStamp(file));
  main->MnuFDatabaseClose_Click();

  // Damage that leaves size and time as they were is not looked for again...
  Damage();
  OpenAndWait(1500);
  EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
  main->MnuFDatabaseClose_Click();

  // ...and found once the file's time tells of a change.
  fs::last_write_time(platform::toPath(file), fs::file_time_type::clock::now());
  OpenAndWait();
  ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
  EXPECT_TRUE(shown[0].contains("is damaged")) << shown[0].toStdString();
}

}  // namespace
