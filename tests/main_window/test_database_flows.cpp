// The main window's database flows: menu state by level and counts, the
// title, the recent list, command-line names, open, close and reopen, and
// the check of the main database's file after an open.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <random>

#include "common/pdf_printing.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/main_loop.h"
#include "core/shared_state.h"
#include "core/startup.h"
#include "core/text_helpers.h"
#include "database_fixture.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "core/settings.h"
#include "main_window/zethra.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/text_codec.h"

using namespace mainwin;
using core::Slots;

namespace {

TEST(DatabaseFlowRules, WindowTitles) {
  EXPECT_EQ(WindowTitle(0, "/x/db", false), "Zethra");
  EXPECT_EQ(WindowTitle(0, "/x/db", true), "Zethra (Debug Mode)");
  EXPECT_EQ(WindowTitle(1, "/x/db", false), "Zethra: /x/db");
  EXPECT_EQ(WindowTitle(2, "/x/db", false), "Zethra: /x/db (read-only)");
  EXPECT_EQ(WindowTitle(3, "/x/db", false), "Zethra: /x/db");
  EXPECT_EQ(WindowTitle(4, "/x/Db", true), "Zethra: /x/Db (Debug Mode)");
  // A file that cannot be written, once a login reads it.
  EXPECT_EQ(WindowTitle(4, "/x/db", false, true), "Zethra: /x/db (read-only)");
  EXPECT_EQ(WindowTitle(1, "/x/db", false, true), "Zethra: /x/db");
}

TEST(DatabaseFlowRules, RecentList) {
  struct Case {
    std::array<QString, 5> before;
    const char* name;
    std::array<QString, 5> after;
    bool changed;
  } cases[] = {
      {{"", "A", "B", "C", "D"}, "A", {"", "A", "B", "C", "D"}, false},   // first already
      {{"", "A", "B", "C", "D"}, "D", {"", "D", "A", "B", "C"}, true},
      {{"", "A", "B", "C", "D"}, "C", {"", "C", "A", "B", "D"}, true},
      {{"", "A", "B", "C", "D"}, "B", {"", "B", "A", "C", "D"}, true},
      {{"", "A", "B", "C", "D"}, "E", {"", "E", "A", "B", "C"}, true},
      {{"", "A", "", "C", ""}, "E", {"", "E", "A", "", "C"}, true},     // gaps move with the rest
      {{"", "", "", "", ""}, "A", {"", "A", "", "", ""}, true},
  };
  for (const auto& c : cases) {
    auto r = c.before;
    EXPECT_EQ(PutFirstInRecent(r, c.name), c.changed) << c.name;
    EXPECT_EQ(r, c.after) << c.name;
  }
}

TEST(DatabaseFlowRules, CommandLineNames) {
  struct Case {
    QStringList args;
    bool debug;
    QStringList paths;
  } cases[] = {
      {{}, false, {}},
      {{"x"}, false, {"/work/x.0zt"}},
      {{"/debug"}, true, {}},
      {{"a.0zt", "b"}, false, {"/work/a.0zt", "/work/b.0zt"}},
      {{"db.0ZT"}, false, {"/work/db.0ZT"}},                    // no second extension
      {{"db.0z"}, false, {"/work/db.0z.0zt"}},
      {{"../data/x"}, false, {"/data/x.0zt"}},                  // relative to the start folder
      {{"/abs/y"}, false, {"/abs/y.0zt"}},
      {{"key=value", "x", "/JP"}, false, {"/work/x.0zt"}},      // name=value ignored
      {{"/DEBUG", "/debug"}, true, {"/debug.0zt"}},             // only the first is cut
      {{"my data base"}, false, {"/work/my data base.0zt"}},    // a name with blanks stays whole
      // A switch is a whole argument: paths holding its letters stay whole.
      {{"/home/jpark/x/demo.0zt"}, false, {"/home/jpark/x/demo.0zt"}},
      {{"/data/debugdata/demo.0zt"}, false, {"/data/debugdata/demo.0zt"}},
      {{"/tmp/jpx/demo.0zt", "/Debug"}, true, {"/tmp/jpx/demo.0zt"}},
      {{"JPX/demo", "/jP"}, false, {"/work/JPX/demo.0zt"}},
  };
  for (const auto& c : cases) {
    const CommandLineNames n = ParseCommandLine(c.args, "/work");
    EXPECT_EQ(n.debug, c.debug) << c.args.join(' ').toStdString();
    EXPECT_EQ(n.paths, c.paths) << c.args.join(' ').toStdString();
  }
}

class FlowsTest : public MainWindowLoaded {
 protected:
  QString make(const char* name, const char* read = "", const char* edit = "",
               const char* master = "") {
    const QString path = dir.filePath(name);
    EXPECT_EQ(CREATEDATABASEZT(platform::toPath(path), "", "", read, edit, master, 0, core::MainClient), 0);
    return path;
  }
  bool enabled(const char* name) { return main->Item(name)->isEnabled(); }
  bool visible(const char* name) { return main->Item(name)->isVisible(); }
};

TEST_F(FlowsTest, MenuStateByLevelAndCounts) {
  struct Case {
    int16_t level;
    int32_t c, p, r;
    std::map<const char*, bool> expect;
  } cases[] = {
      {0, 0, 0, 0, {{"MnuFDatabaseClose", false}, {"MnuHStatistics", false}, {"MnuHHelpDB", false},
                    {"MnuFDatabaseChange", false}, {"MnuFIDATA", false}, {"MnuEData", false},
                    {"MnuEMix", false}, {"MnuENewComp", false}, {"MnuENewProp", false},
                    {"MnuENewRef", false}, {"MnuEStructure", true}, {"MnuENewPair", false},
                    {"MnuFDatabaseCreate", true}, {"MnuFSetAccess", true}}},
      {2, 5, 5, 5, {{"MnuFDatabaseClose", true}, {"MnuHStatistics", true}, {"MnuFIDATA", false},
                    {"MnuEData", false}, {"MnuENewComp", false}, {"MnuFDatabaseChange", false},
                    {"MnuEMix", true}}},
      {3, 1, 0, 0, {{"MnuFIDATA", true}, {"MnuEData", true}, {"MnuENewRef", true},
                    {"MnuEMix", false}, {"MnuFSortCompounds", false}, {"MnuFDatabaseEditPropDef", false}}},
      {4, 1, 2, 2, {{"MnuFDatabaseChange", true}, {"MnuFDatabaseEditPropDef", true},
                    {"MnuFDatabaseEditUserDef", true}, {"MnuFDatabaseDescription", true},
                    {"MnuFSplash", true}, {"MnuFSplashRemove", false}, {"MnuFDatabasePack", true},
                    {"MnuFSortCompounds", false}, {"MnuFDatabaseReportCompList", false},
                    {"MnuFDatabaseUniqueStructure", false}, {"MnuEMix", false},
                    {"MnuFSortProperties", true}, {"MnuFDatabaseReportPropSingle", true},
                    {"MnuFSortReferences", true}, {"MnuFDatabaseReportRef", true},
                    {"MnuFDatabaseUniqueName", false}, {"MnuENewPair", false}}},
  };
  for (const auto& c : cases) {
    core::DatabaseSlot& s = Slots[core::SlotMain];
    s.SlotLevel = c.level;
    s.CompoundCount = c.c;
    s.PropertyCount = c.p;
    s.ReferenceCount = c.r;
    s.Attributes = 0;
    main->UpdateMenus();
    for (const auto& [name, on] : c.expect) EXPECT_EQ(enabled(name), on) << name << " at level " << c.level;
  }
  // Attributes: a start-up image can be removed; no packing offered.
  Slots[core::SlotMain].Attributes = core::AttrStartupImage | core::AttrNoPack;
  main->UpdateMenus();
  EXPECT_TRUE(enabled("MnuFSplashRemove"));
  EXPECT_FALSE(enabled("MnuFDatabasePack"));
  EXPECT_FALSE(visible("MnuFOpenGraph"));
  EXPECT_FALSE(visible("MnuAGenerate"));
  EXPECT_TRUE(visible("MnuENewPair"));
}

// Root writes into any file: for the open the test becomes the owner of a
// write-protected database, as a user who protected it would be.
class AsOwnerOf {
 public:
  explicit AsOwnerOf(const QStringList& paths) {
    if (::getuid() != 0) return;
    for (const QString& p : paths) EXPECT_EQ(::chown(QFile::encodeName(p).constData(), Owner, Owner), 0);
    active_ = ::setresgid(Owner, Owner, 0) == 0 && ::setresuid(Owner, Owner, 0) == 0;
    EXPECT_TRUE(active_);
  }
  ~AsOwnerOf() {
    if (active_) { EXPECT_TRUE(::setresuid(0, 0, 0) == 0 && ::setresgid(0, 0, 0) == 0); }
  }

 private:
  static constexpr uid_t Owner = 65534;
  bool active_ = false;
};

TEST_F(FlowsTest, AWriteProtectedFileOpensReadOnlyWithNoWritingCommand) {
  const QString path = make("Protected.0zt");
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther));
  core::DatabaseSlot& s = Slots[core::SlotMain];
  {
    AsOwnerOf owner({dir.path(), path});
    core::OpenDatabase(path, core::OpenMain);
    main->OpenMainDatabase();
    ASSERT_EQ(s.SlotLevel, core::LevelMaster) << "the login keeps its level for reading";
    EXPECT_EQ(shown, QStringList{"The database is open read-only\r\nThe database file is read-only: " + path});
    EXPECT_EQ(main->windowTitle(), "Zethra: " + dir.filePath("Protected") + " (read-only)");
    s.CompoundCount = s.PropertyCount = s.ReferenceCount = 2;
    main->UpdateMenus();
    for (const char* name :
         {"MnuFIDATA", "MnuEData", "MnuENewComp", "MnuENewProp", "MnuENewRef", "MnuFDatabaseEditPropDef",
          "MnuFDatabaseEditUserDef", "MnuFDatabaseDescription", "MnuFDatabaseCreateReg",
          "MnuFDatabaseRemoveReg", "MnuFSplash", "MnuFDatabasePack", "MnuFSortCompounds",
          "MnuFSortProperties", "MnuFSortReferences", "MnuFDatabaseRebuild", "MnuFDatabaseIndex"})
      EXPECT_FALSE(enabled(name)) << name;
    for (const char* name : {"MnuFDatabaseClose", "MnuFDatabaseChange", "MnuFDatabaseReport",
                             "MnuFDatabaseReportCompList", "MnuFDatabaseDebug", "MnuFDatabaseVerify",
                             "MnuEMix"})
      EXPECT_TRUE(enabled(name)) << name;
    // A writing call that reaches the engine anyway says why it is refused.
    int32_t attributes = s.Attributes;
    EXPECT_EQ(PUTDATABASEATTRIBUTES("changed", "", {}, {}, {}, attributes, core::MainClient), ErrNotAllowed);
    std::string reason;
    GETENGINEMESSAGE(reason, core::MainClient);
    EXPECT_EQ(reason, "The database file is read-only");
    main->MnuFDatabaseClose_Click();
  }
  // The same database made writable again offers everything once more.
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  shown.clear();
  core::OpenDatabase(path, core::OpenMain);
  main->OpenMainDatabase();
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_EQ(main->windowTitle(), "Zethra: " + dir.filePath("Protected"));
  for (const char* name : {"MnuFIDATA", "MnuFDatabaseDescription", "MnuFDatabaseRebuild"})
    EXPECT_TRUE(enabled(name)) << name;
}

TEST_F(FlowsTest, OpeningHandlersFollowCountsAndAskTheActiveWindow) {
  core::DatabaseSlot& s = Slots[core::SlotMain];
  s.SlotLevel = core::LevelRead;
  s.CompoundCount = 1;
  main->UpdateMenus();
  main->MnuS0_Click();
  EXPECT_TRUE(enabled("MnuSDraw"));
  EXPECT_TRUE(enabled("MnuSComp"));
  EXPECT_TRUE(enabled("MnuSReg"));
  EXPECT_FALSE(enabled("MnuSProp"));
  EXPECT_FALSE(enabled("MnuSExtract")) << "no child window: nothing queried is enabled";
  main->MnuF0_Click();
  EXPECT_TRUE(enabled("MnuFOpen"));
  EXPECT_FALSE(enabled("MnuFPrint"));
  EXPECT_FALSE(enabled("MnuFI0")) << "level 2: no import";
  EXPECT_FALSE(enabled("MnuTemplateClose"));
  main->MnuW0_Click();
  EXPECT_TRUE(enabled("MnuWNewComp"));
  EXPECT_FALSE(enabled("MnuWNewRef"));
  s.SlotLevel = core::LevelEdit;
  main->MnuE0_Click();
  EXPECT_EQ(main->Item("MnuEData")->text(), "&Edit Current Record");
  EXPECT_EQ(core::CommandReply, 0);
}

TEST_F(FlowsTest, RecentItemsShowTheirPositions) {
  core::RecentDatabases = {"", "/a/one", "", "/a/three", ""};
  main->UpdateMenus();
  EXPECT_TRUE(visible("MnuFRecentD1"));
  EXPECT_EQ(main->Item("MnuFRecentD1")->text(), "&1 /a/one");
  EXPECT_FALSE(visible("MnuFRecentD2"));
  EXPECT_TRUE(visible("MnuFRecentD3"));
  EXPECT_FALSE(visible("MnuFRecentD4"));
  EXPECT_TRUE(visible("nixRecent"));
  core::RecentDatabases = {"", "", "/a/two", "", ""};
  main->UpdateMenus();
  EXPECT_FALSE(visible("nixRecent")) << "hidden while position 1 is empty";
}

TEST_F(FlowsTest, OpenCloseAndReopenFromTheRecentList) {
  const QString a = make("Alpha.0zt"), b = make("Beta.0zt");
  platform::SetFileDialogHook([&](const platform::FileDialogRequest& r) {
    EXPECT_EQ(r.title, "Open Database");
    return QStringList{a};
  });
  main->MnuFDatabaseOpen_Click();
  EXPECT_EQ(Slots[core::SlotMain].SlotLevel, core::LevelMaster);
  EXPECT_EQ(main->windowTitle(), "Zethra: " + dir.filePath("Alpha"));
  EXPECT_EQ(core::RecentDatabases[1], dir.filePath("Alpha"));
  EXPECT_EQ(platform::GetPrivateProfileString("Recent", "D1", "", 1024, core::IniPath), dir.filePath("Alpha"));
  EXPECT_EQ(DatabaseFolder, dir.path() + "/");
  EXPECT_EQ(DatabaseBaseName, "Alpha");
  EXPECT_TRUE(enabled("MnuFDatabaseClose"));

  core::OpenDatabase(b, core::OpenMain);
  main->OpenMainDatabase();
  EXPECT_EQ(core::RecentDatabases[1], dir.filePath("Beta"));
  EXPECT_EQ(core::RecentDatabases[2], dir.filePath("Alpha"));

  main->MnuFDatabaseClose_Click();
  EXPECT_EQ(Slots[core::SlotMain].SlotLevel, core::LevelClosed);
  EXPECT_EQ(main->windowTitle(), "Zethra");
  EXPECT_FALSE(enabled("MnuFDatabaseClose"));
  main->MnuFDatabaseClose_Click();   // nothing open: harmless

  main->MnuFRecentD_Click(2);        // Alpha again
  EXPECT_EQ(Slots[core::SlotMain].Name, dir.filePath("Alpha"));
  EXPECT_EQ(core::RecentDatabases[1], dir.filePath("Alpha"));
  EXPECT_EQ(core::RecentDatabases[2], dir.filePath("Beta"));

  QFile::remove(b);
  main->MnuFRecentD_Click(2);
  EXPECT_EQ(shown.last(), "Database not reachable:\r\n" + b);
  EXPECT_EQ(core::RecentDatabases[2], dir.filePath("Beta")) << "the list keeps the entry";
}

// A file that does not open changes nothing: the database open before
// stays with its window, its title, menus and recent list; with none open
// the program stays without one.
TEST_F(FlowsTest, ARefusedOpenLeavesEverythingAsItWas) {
  const QString a = make("Alpha.0zt");
  QFile alpha(a);
  ASSERT_TRUE(alpha.open(QIODevice::ReadOnly));
  const QByteArray head = alpha.read(2000);
  alpha.close();
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.0zt"));
  const struct {
    const char* name;
    QByteArray bytes;
  } files[] = {
      {"garbage.0zt", QByteArray(5000, '\x5a')},
      {"empty.0zt", QByteArray()},
      {"cut.0zt", head},
      {"folder.0zt", QByteArray()},    // a folder
      {"missing.0zt", QByteArray()},   // no such file
  };
  for (const bool open : {true, false}) {
    if (open) {
      core::OpenDatabase(a, core::OpenMain);
      main->OpenMainDatabase();
      ASSERT_EQ(Slots[core::SlotMain].SlotLevel, core::LevelMaster);
    } else {
      main->MnuFDatabaseClose_Click();
    }
    auto* window = new platform::Form;   // a window of the database
    window->Load();
    const QString title = main->windowTitle();
    for (const auto& f : files) {
      SCOPED_TRACE(std::string(f.name) + (open ? " over Alpha" : " with none open"));
      const QString bad = dir.filePath(f.name);
      if (std::string(f.name) != "folder.0zt" && std::string(f.name) != "missing.0zt") {
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
        out.close();
      }
      shown.clear();
      platform::SetFileDialogHook([&](const platform::FileDialogRequest&) { return QStringList{bad}; });
      main->MnuFDatabaseOpen_Click();
      ASSERT_EQ(shown.size(), 1);
      EXPECT_TRUE(shown[0].contains(bad)) << shown[0].toStdString();
      EXPECT_EQ(Slots[core::SlotMain].SlotLevel, open ? core::LevelMaster : core::LevelClosed);
      EXPECT_EQ(Slots[core::SlotMain].Name, open ? dir.filePath("Alpha") : QString());
      EXPECT_EQ(main->windowTitle(), title);
      EXPECT_TRUE(platform::Form::IsOpen(window));
      for (const char* menu : {"MnuFDatabaseClose", "MnuFDatabaseDescription", "MnuFDatabaseChange",
                               "MnuHStatistics", "MnuFIDATA"})
        EXPECT_EQ(enabled(menu), open) << menu;
      EXPECT_EQ(DatabaseBaseName, open ? QStringLiteral("Alpha") : QString());
      EXPECT_EQ(core::RecentDatabases[1], dir.filePath("Alpha")) << "a refused file enters no list";
    }
    window->Unload();
  }
}

TEST_F(FlowsTest, CloseDatabaseAlwaysEndsWithTheMenusOfAClosedDatabase) {
  const QString a = make("Alpha.0zt");
  core::OpenDatabase(a, core::OpenMain);
  main->OpenMainDatabase();
  ASSERT_TRUE(enabled("MnuFDatabaseClose"));
  // The slot already closed while the menus still show it open.
  CLOSEDATABASEZT(core::MainClient);
  Slots[core::SlotMain].SlotLevel = core::LevelClosed;
  main->MnuFDatabaseClose_Click();
  EXPECT_EQ(main->windowTitle(), "Zethra");
  EXPECT_FALSE(enabled("MnuFDatabaseClose"));
  EXPECT_FALSE(enabled("MnuFDatabaseDescription"));
}

TEST_F(FlowsTest, ClosingADatabaseRemovedWhileOpenSaysSoInABox) {
  const QString a = make("Alpha.0zt");
  core::OpenDatabase(a, core::OpenMain);
  main->OpenMainDatabase();
  ASSERT_EQ(Slots[core::SlotMain].SlotLevel, core::LevelMaster);
  ASSERT_TRUE(QFile::remove(a));
  shown.clear();
  main->MnuFDatabaseClose_Click();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith("The database file " + a + " was removed while it was open")) << shown[0].toStdString();
  EXPECT_FALSE(enabled("MnuFDatabaseClose"));
  EXPECT_FALSE(QFile::exists(a + "-wal"));
  // An ordinary close says nothing.
  const QString b = make("Beta.0zt");
  core::OpenDatabase(b, core::OpenMain);
  main->OpenMainDatabase();
  shown.clear();
  main->MnuFDatabaseClose_Click();
  EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

// A log that another file wrote lies beside the file that has its name now
// (here a copy of another database's log and its owner's note): the open
// sets it aside and says so in a box, whether the main database was closed
// or another one was open (whose file is looked at first, on a session of
// its own); the file opens with its own records.
TEST_F(FlowsTest, ALogOfAnotherFileSetAsideAtTheOpenIsToldInABox) {
  const QString writer = make("Writer.0zt");
  for (const bool another : {false, true}) {
    SCOPED_TRACE(another ? "another database open" : "none open");
    const QString target = make(another ? "Second.0zt" : "First.0zt");
    if (another) {
      core::OpenDatabase(make("Open.0zt"), core::OpenMain);
      main->OpenMainDatabase();
      ASSERT_EQ(Slots[core::SlotMain].SlotLevel, core::LevelMaster);
    }
    const int32_t s = GETSECONDARYUSERID(core::MainClient);
    std::string copyright, info;
    int32_t id = 0, attributes = 0;
    ASSERT_EQ(OPENDATABASEZT(platform::toPath(writer), copyright, info, "", "", 0, id, attributes, s), 4);
    ASSERT_EQ(PUTDATABASEATTRIBUTES("written", "", {}, {}, {}, attributes, s), EngineOk);
    ASSERT_GT(QFileInfo(writer + "-wal").size(), 0);
    for (const char* tail : {"-wal", "-wal-owner"}) {
      QFile::remove(target + tail);
      ASSERT_TRUE(QFile::copy(writer + tail, target + tail)) << tail;
    }
    RELEASESECONDARYUSER(s, core::MainClient);
    shown.clear();
    core::OpenDatabase(target, core::OpenMain);
    ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
    const QString log = QFileInfo(target).canonicalFilePath() + "-wal";
    EXPECT_TRUE(shown[0].startsWith("The log " + log + " was written for another file")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("it was set aside as " + log + "-set-aside-")) << shown[0].toStdString();
    EXPECT_EQ(Slots[core::SlotMain].SlotLevel, core::LevelMaster);
    EXPECT_EQ(Slots[core::SlotMain].Copyright, QString()) << "nothing of the other file's log was read";
    main->MnuFDatabaseClose_Click();
  }
}

// A log beside the file that cannot be told to be its own (here the file's
// own log, copied with it and without its note, as an older version or
// another program leaves one): the main open asks whether to read it in,
// No the default.  No leaves the log as found and the slot as it was, with
// another main database still open; Yes reads it in and names the copy of
// the file kept beside it.
TEST_F(FlowsTest, ALogThatCannotBeToldIsReadInOnlyWhenTheMasterSaysYes) {
  const QString writer = make("Writer.0zt");
  const int32_t s = GETSECONDARYUSERID(core::MainClient);
  std::string copyright, info;
  int32_t id = 0, attributes = 0;
  ASSERT_EQ(OPENDATABASEZT(platform::toPath(writer), copyright, info, "", "", 0, id, attributes, s), 4);
  ASSERT_EQ(PUTDATABASEATTRIBUTES("written", "", {}, {}, {}, attributes, s), EngineOk);
  ASSERT_GT(QFileInfo(writer + "-wal").size(), 0);
  const struct {
    bool another, yes;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.another ? "another database open, " : "none open, ") + (c.yes ? "Yes" : "No"));
    const QString target = dir.filePath(QStringLiteral("Target%1.0zt").arg(++n));
    ASSERT_TRUE(QFile::copy(writer, target));
    ASSERT_TRUE(QFile::copy(writer + "-wal", target + "-wal"));
    const QString other = c.another ? make(QStringLiteral("Open%1.0zt").arg(n).toUtf8().constData()) : QString();
    if (c.another) {
      core::OpenDatabase(other, core::OpenMain);
      main->OpenMainDatabase();
      ASSERT_EQ(Slots[core::SlotMain].SlotLevel, core::LevelMaster);
    }
    const QByteArray logBefore = [&] {
      QFile f(target + "-wal");
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QStringList asked;
    int16_t askedStyle = 0;
    platform::SetMessageBoxHook([&](const QString& text, const QString&, int16_t style) -> int16_t {
      if ((style & 0xF) == platform::MbYesNo) {
        asked << text;
        askedStyle = style;
        return c.yes ? platform::IdYes : platform::IdNo;
      }
      shown << text;
      return platform::IdOk;
    });
    shown.clear();
    core::OpenDatabase(target, core::OpenMain);
    ASSERT_EQ(asked.size(), 1) << shown.join("\n").toStdString();
    EXPECT_TRUE(asked[0].contains("The log " + QFileInfo(target).canonicalFilePath() +
                                  "-wal beside it holds changes that cannot be told to be this file's"))
        << asked[0].toStdString();
    EXPECT_NE(askedStyle & platform::MbDefaultButton2, 0) << "No is the default";
    if (c.yes) {
      ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
      EXPECT_TRUE(shown[0].contains("was read into the database")) << shown[0].toStdString();
      const qsizetype at = shown[0].indexOf("kept as ") + 8;
      EXPECT_TRUE(QFileInfo::exists(shown[0].mid(at, shown[0].size() - at - 1))) << shown[0].toStdString();
      EXPECT_EQ(Slots[core::SlotMain].SlotLevel, core::LevelMaster);
      EXPECT_EQ(Slots[core::SlotMain].FileName, target);
      EXPECT_EQ(Slots[core::SlotMain].Copyright, "written");
      EXPECT_EQ(Slots[core::SlotMain].Attributes & core::AttrLogUnplaced, 0);
    } else {
      EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
      EXPECT_EQ(Slots[core::SlotMain].SlotLevel, c.another ? core::LevelMaster : core::LevelClosed);
      EXPECT_EQ(Slots[core::SlotMain].FileName, c.another ? other : QString());
      QFile f(target + "-wal");
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), logBefore) << "the log is left as found";
    }
    if (Slots[core::SlotMain].SlotLevel != core::LevelClosed) main->MnuFDatabaseClose_Click();
  }
  RELEASESECONDARYUSER(s, core::MainClient);
}

TEST_F(FlowsTest, LongRecentPathsAreShortenedInTheMiddle) {
  const QString deep = "/data/" + QString("very long folder name/").repeated(20) + "Final & Last";
  core::RecentDatabases = {"", deep, "/a/b", "", ""};
  main->UpdateMenus();
  QAction* first = main->Item("MnuFRecentD1");
  const QString text = first->text();
  EXPECT_TRUE(text.startsWith("&1 /data/")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("Final && Last")) << "the file's own name stays, its & as text";
  EXPECT_TRUE(text.contains(QChar(0x2026)));
  EXPECT_EQ(first->toolTip(), deep);
  EXPECT_EQ(main->Item("MnuFRecentD2")->text(), "&2 /a/b") << "a short path stays whole";
  const QFontMetrics fm(main->Menu("MnuF0")->font());
  EXPECT_LE(fm.horizontalAdvance(text.mid(3)), core::ShortenedPathWidth(fm) + fm.averageCharWidth());
  EXPECT_LT(main->Menu("MnuF0")->sizeHint().width(), core::ShortenedPathWidth(fm) + 200)
      << "the File menu keeps its width";
}

class ShowsMain : public platform::Form {
 public:
  int asked = 0;

 protected:
  void Funktionen_Change() override {
    if (Funktionen() == core::CmdShowsMainDatabase) {
      ++asked;
      core::CommandReply = core::ReplyApplies;
    }
    if (Funktionen() != 0) setFunktionen(0);
  }
};

TEST_F(FlowsTest, FirstRecentItemOfTheOpenDatabaseBringsItsWindowForward) {
  const QString a = make("Alpha.0zt");
  core::OpenDatabase(a, core::OpenMain);
  main->OpenMainDatabase();
  auto* w = new ShowsMain;
  w->Load();
  const int32_t id = Slots[core::SlotMain].DatabaseId;
  main->MnuFRecentD_Click(1);
  EXPECT_EQ(w->asked, 1);
  EXPECT_EQ(core::CommandReply, 0);
  EXPECT_EQ(Slots[core::SlotMain].DatabaseId, id) << "not reopened";
}

TEST_F(FlowsTest, CommandLineOpensAtLoadWithoutRecentEntry) {
  const QString a = make("one.0zt"), b = make("two.0zt");
  main->Unload();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  int32_t version = 0;
  ASSERT_EQ(CONNECTCLIENT(100, version, 0, core::MainClient), EngineOk) << "the unload freed the client";
  core::StartFolder = dir.path();
  core::CommandArgs = {"one", "missing", "two.0zt"};
  core::RecentDatabases = {};
  main = new Zethra;
  main->Load();
  EXPECT_EQ(Slots[core::SlotMain].Name, dir.filePath("two")) << "the last name stays open";
  EXPECT_GE(Slots[core::SlotMain].SlotLevel, core::LevelRead);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0], "file not found:\r\n" + dir.filePath("missing.0zt"));
  EXPECT_TRUE(core::RecentDatabases[1].isEmpty()) << "the command line enters nothing into the recent list";
  EXPECT_EQ(main->LoadComplete, -1);

  // A file that is not a database: its reason, and the program starts with
  // nothing open.
  main->Unload();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(CONNECTCLIENT(100, version, 0, core::MainClient), EngineOk);
  QFile garbage(dir.filePath("garbage.0zt"));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray(4096, '\x33'));
  garbage.close();
  shown.clear();
  core::CommandArgs = {"garbage.0zt"};
  main = new Zethra;
  main->Load();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].contains(dir.filePath("garbage.0zt"))) << shown[0].toStdString();
  EXPECT_EQ(Slots[core::SlotMain].SlotLevel, core::LevelClosed);
  EXPECT_EQ(main->windowTitle(), "Zethra");
  EXPECT_FALSE(enabled("MnuFDatabaseClose"));
}

// A main database whose file is damaged where the open does not look says
// so once, in a message box and on the status line, after the engine's check
// in the background; a sound file is remembered in the settings and not
// checked again until it changes.
namespace fs = std::filesystem;

class DamagedDatabaseTest : public FlowsTest {
 protected:
  void SetUp() override {
    FlowsTest::SetUp();
    // As the start-up registers it.
    QPointer<Zethra> target = main;
    SETMESSAGEADDRESS([target](int16_t code) { if (target) target->setFunktionen(code); },
                      core::MainClient);
    file = dir.filePath("records.0zt");
    MakeDatabase(platform::toPath(file));
  }

  // A database of many pages, made and closed behind the window's back.
  static void MakeDatabase(const fs::path& p) {
    const char* const NciSample = "/usr/share/RDKit/Data/NCI/first_200.props.sdf";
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
  // message box came up, or (untilSound) the settings name the file, or the
  // time is up.
  void OpenAndWait(int ms = 20000, bool untilSound = false) {
    shown.clear();
    core::OpenDatabase(file, core::OpenMain);
    main->OpenMainDatabase();
    ASSERT_EQ(core::Slots[core::SlotMain].SlotLevel, core::LevelMaster);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && shown.isEmpty() && !(untilSound && remembered()))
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

  QString file;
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
  OpenAndWait(20000, true);
  EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
  ASSERT_TRUE(remembered());
  EXPECT_EQ(core::CheckedDatabases[1], core::FileCheckStamp(file));
  main->MnuFDatabaseClose_Click();

  // Damage that leaves size and time as they were is not looked for again...
  Damage();
  OpenAndWait(3000);
  EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
  main->MnuFDatabaseClose_Click();

  // ...and found once the file's time tells of a change.
  fs::last_write_time(platform::toPath(file), fs::file_time_type::clock::now());
  OpenAndWait();
  ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
  EXPECT_TRUE(shown[0].contains("is damaged")) << shown[0].toStdString();
}

TEST_F(DamagedDatabaseTest, RebuildIndexSaysItsOutcome) {
  OpenAndWait(20000, true);
  ASSERT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
  main->Item("MnuFDatabaseIndex")->trigger();
  EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
  EXPECT_EQ(statusLine(), "Function successful");
  main->MnuFDatabaseClose_Click();

  // A damaged file is refused with the engine's reason.
  Damage();
  OpenAndWait(3000);
  shown.clear();
  main->Item("MnuFDatabaseIndex")->trigger();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].contains("damaged")) << shown[0].toStdString();
}

}  // namespace

namespace {
TEST(DatabaseFlowRules, DebugRecordEntries) {
  struct Case {
    const char* entry;
    int32_t expected;
  } cases[] = {{"2", 2}, {"2.5", 2}, {"3.5", 4}, {"0", 0}, {"11", 0}, {"10", 10}, {"", 0},
               {"abc", 0}, {" 7x", 7}, {"0.6", 0}};
  for (const auto& c : cases) EXPECT_EQ(mainwin::DebugRecordEntry(c.entry, 10), c.expected) << c.entry;
}
}  // namespace

TEST_F(FlowsTest, CommandLineOpensFromFoldersNamedLikeASwitch) {
  main->Unload();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  int32_t version = 0;
  const struct {
    const char* folder;
    QStringList extra;
    int16_t debug;
  } cases[] = {
      {"jpx", {}, 0},
      {"debugdata", {}, 0},
      {"jpark", {"/DEBUG"}, -1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, core::MainClient), EngineOk);
    ASSERT_TRUE(QDir(dir.path()).mkpath(c.folder));
    const QString db = make((QString(c.folder) + "/demo.0zt").toUtf8().constData());
    shown.clear();
    core::CommandArgs = QStringList{db} + c.extra;
    main = new Zethra;
    main->Load();
    EXPECT_TRUE(shown.isEmpty()) << c.folder << ": " << shown.join('|').toStdString();
    EXPECT_EQ(Slots[core::SlotMain].Name, dir.filePath(QString(c.folder) + "/demo")) << c.folder;
    EXPECT_EQ(core::DebugMode, c.debug) << c.folder;
    main->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(FlowsTest, PageHeadersNameNoDatabaseAfterACloseOrARefusedOpen) {
  PdfPrinting pdf;
  auto header = [] {
    EXPECT_TRUE(core::InitPrinter());
    EXPECT_TRUE(core::StartPrintJob());
    const QString h = core::PrintHeader;
    core::NewPrintPage();
    core::EndPrintJob();
    core::ReleasePrinter();
    return h;
  };
  const QString a = make("Alpha.0zt");
  core::OpenDatabase(a, core::OpenMain);
  main->OpenMainDatabase();
  EXPECT_TRUE(header().startsWith("Zethra " + dir.filePath("Alpha") + " / "));

  main->MnuFDatabaseClose_Click();
  EXPECT_TRUE(header().startsWith("Zethra  / ")) << "after File > Close Database";
  EXPECT_EQ(DatabaseBaseName, "");

  // A refused open names no database when none was open, and the one open
  // before when there was.
  QFile garbage(dir.filePath("garbage.0zt"));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray(4096, '\x33'));
  garbage.close();
  EXPECT_FALSE(core::OpenDatabase(garbage.fileName(), core::OpenMain));
  main->OpenMainDatabase();
  ASSERT_EQ(Slots[core::SlotMain].SlotLevel, core::LevelClosed);
  EXPECT_EQ(shown.last(), "Cannot open " + garbage.fileName() + ": it is not a database file.");
  EXPECT_TRUE(header().startsWith("Zethra  / ")) << "after a refused open";
  EXPECT_EQ(main->windowTitle(), "Zethra");
  core::OpenDatabase(a, core::OpenMain);
  main->OpenMainDatabase();
  EXPECT_FALSE(core::OpenDatabase(garbage.fileName(), core::OpenMain));
  EXPECT_EQ(shown.last(), "Cannot open " + garbage.fileName() + ": it is not a database file.");
  EXPECT_TRUE(header().startsWith("Zethra " + dir.filePath("Alpha") + " / "));
  EXPECT_EQ(main->windowTitle(), "Zethra: " + dir.filePath("Alpha"));
}
