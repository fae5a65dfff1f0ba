// Start-up decisions and the start procedure itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>

#include "core/about.h"
#include "core/main_loop.h"
#include "core/shared_state.h"
#include "core/startup.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "platform/message_box.h"

using namespace core;

namespace {

// Opening for writing creates an empty file, and the destructor of QFile closes it. The tests need
// no content, just a file of that name.
void touch(const QString& path) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
}

// An argument counts when, trimmed and compared without case, it equals the switch as a whole: "
// /JP " matches, while "/DEBUG/JP" matches neither of the two.
TEST(Startup, SwitchesAreWholeArgumentsInAnyCase) {
  const struct {
    QStringList args;
    bool debug, jp;
  } cases[] = {
      {{"/DEBUG"}, true, false},
      {{"/debug"}, true, false},
      {{"x.0zt", "/Debug", "y"}, true, false},
      {{"/jp", "a.0zt"}, false, true},
      {{" /JP "}, false, true},
      {{"debug.0zt"}, false, false},
      // The letters of a switch inside a path belong to the name.
      {{"/home/jpark/x/demo.0zt"}, false, false},
      {{"/data/debugdata/demo.0zt"}, false, false},
      {{"/tmp/jpx/demo.0zt"}, false, false},
      {{"/DEBUGx"}, false, false},
      {{"/DEBUG/JP"}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasSwitch(c.args, "/DEBUG"), c.debug) << c.args.join(' ').toStdString();
    EXPECT_EQ(HasSwitch(c.args, "/JP"), c.jp) << c.args.join(' ').toStdString();
  }
}

TEST(Startup, SettingsFileFallBacks) {
  // The files are added one at a time, so the order of steps matters: each later expectation sees
  // one candidate more than the one before it.
  QTemporaryDir program, config;
  const QString p = program.path(), c = config.path();
  // Neither file: the executable's name, created by the first write.
  EXPECT_EQ(ChooseIniPath(p, "zethra", c), QDir(p).filePath("zethra.ini"));
  touch(QDir(p).filePath("zt1.ini"));
  EXPECT_EQ(ChooseIniPath(p, "zethra", c), QDir(p).filePath("zt1.ini"));
  // With both files present the executable's name wins over zt1.ini.
  touch(QDir(p).filePath("zethra.ini"));
  EXPECT_EQ(ChooseIniPath(p, "zethra", c), QDir(p).filePath("zethra.ini"));

  // A program folder that cannot be written: the same names in the
  // configuration folder.
  const QString locked = QDir(p).filePath("not-writable");
  // No folder of this name is ever made, so it fails as unwritable by being absent. Permissions
  // would not serve here, since a privileged user could write in spite of them.
  EXPECT_EQ(ChooseIniPath(locked, "zethra", c), QDir(c).filePath("zethra.ini"));
  touch(QDir(c).filePath("zt1.ini"));
  EXPECT_EQ(ChooseIniPath(locked, "zethra", c), QDir(c).filePath("zt1.ini"));
}

// The result is a bare name, not a path, and zt1.help is returned without a check that it exists,
// as the folder is still empty in the first step.
TEST(Startup, HelpFolderFallBack) {
  QTemporaryDir dir;
  EXPECT_EQ(ChooseHelpFile(dir.path(), "zethra"), "zt1.help");
  QDir(dir.path()).mkdir("zethra.help");
  EXPECT_EQ(ChooseHelpFile(dir.path(), "zethra"), "zethra.help");
}

TEST(Startup, ClientMode) {
  // The probe passes a string through the engine and hands it back. The decision compares what
  // returns with what is expected, so a changed string gives mode 1 and an unchanged one mode 0.
  auto real = [] {
    std::string s;
    GETTESTSTRING(s);
    return s;
  };
  auto mangled = [] { return std::string("?Bold?suba"); };
  EXPECT_EQ(DecideClientMode({}, real), 0);
  EXPECT_EQ(DecideClientMode({"a.0zt"}, mangled), 1) << "a probe that does not come back unchanged";
  EXPECT_EQ(DecideClientMode({"/jp"}, real), 1);
  bool asked = false;
  EXPECT_EQ(DecideClientMode({"/JP"}, [&] { asked = true; return std::string(); }), 1);
  EXPECT_FALSE(asked) << "with /JP the probe is not made";
  EXPECT_EQ(DecideClientMode({"/home/jpark/demo.0zt"}, real), 0) << "a home folder is no switch";
}

// A client number of 0 means refused, and the version then selects the message: -1 for the missing
// file, 0 for too many users. With a client, 99 warns but lets the program go on, and 100 passes
// silently.
TEST(Startup, ConnectionVerdicts) {
  struct Case {
    int32_t client, version;
    const char* startsWith;
    bool ends;
  } cases[] = {
      {0, -1, "Cannot find file ZT1_X000.BIN", true},
      {0, 0, "Client cannot connect to Server\r\ntoo many users active", true},
      {5, 99, "The database engine has a different version number", false},
      {5, 100, "", false},
  };
  for (const auto& c : cases) {
    const ConnectVerdict v = JudgeConnection(c.client, c.version);
    // The empty text needs its own branch, because any message starts with an empty string and the
    // prefix check would then prove nothing.
    if (*c.startsWith)
      EXPECT_TRUE(v.message.startsWith(QString::fromUtf8(c.startsWith))) << v.message.toStdString();
    else
      EXPECT_TRUE(v.message.isEmpty());
    EXPECT_EQ(v.endProgram, c.ends);
  }
}

// A stand-in main window that closes the program shortly after it loads.
class FakeMain : public platform::Form {
 public:
  std::vector<int16_t> codes;

 protected:
  // The timer fires once the main loop handles events, so the 30 ms are the time a test has to act
  // on the open window.
  void Form_Load() override {
    MainForm = this;
    QTimer::singleShot(30, this, [this] { Unload(); });
  }
  // Unloading has to stop the main loop, or Main would not return to the test. The client is given
  // back here too.
  void Form_Unload() override {
    MainLoop(LoopStop);
    FREECLIENT(MainClient);
  }
  // Going back to 0 lets the same code count as a change the next time. The check for 0 at the top
  // ends the call that this reset may cause.
  void Funktionen_Change() override {
    if (Funktionen() == 0) return;
    codes.push_back(Funktionen());
    setFunktionen(0);
  }
};

class StartupRun : public ::testing::Test {
 protected:
  // Shared state, main loop and client registry outlive a single test, so they are cleared before
  // each run.
  void SetUp() override {
    ResetSharedState();
    ResetMainLoop();
    zt1::session::ResetForTests();
    // The hook answers OK at once, so no real box waits for a user, and it keeps the texts for the
    // expectations.
    platform::SetMessageBoxHook([this](const QString& t, const QString&, int16_t) {
      messages << t;
      return platform::IdOk;
    });
    hooks.runtimeDir = runtime.path();
    hooks.configDir = config.path();
  }
  // The hook holds a pointer to this fixture and must be gone before the fixture is. The
  // environment variable and the working directory belong to the whole process and would otherwise
  // reach later tests.
  void TearDown() override {
    platform::SetMessageBoxHook({});
    unsetenv("ZT1_DATA_DIR");
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    // Windows deleted with deleteLater go when their deferred event is delivered, which needs an
    // event loop or this explicit call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ResetMainLoop();
  }
  QTemporaryDir runtime, config;
  StartupHooks hooks;
  QStringList messages;
};

TEST_F(StartupRun, MissingDataFileEndsTheProgramWithItsMessage) {
  QTemporaryDir empty;
  // Pointing the data folder at an empty one makes the connection fail for want of the file.
  setenv("ZT1_DATA_DIR", empty.path().toLocal8Bit().constData(), 1);
  bool loaded = false;
  hooks.loadMainWindow = [&]() -> platform::Form* {
    loaded = true;
    return nullptr;
  };
  EXPECT_EQ(Main({"/DEBUG"}, hooks), 1);
  EXPECT_EQ(messages, QStringList{"Cannot find file ZT1_X000.BIN"});
  EXPECT_FALSE(loaded) << "no further step after a refused connection";
  EXPECT_EQ(MainClient, 0);
  EXPECT_TRUE(Splash.isNull()) << "the hidden splash is closed before the message";
}

TEST_F(StartupRun, RunsTheMainWindowUntilItUnloads) {
  FakeMain* main = nullptr;
  // Starts as true, so the later check for false also proves that the loading hook ran.
  bool splashShown = true;
  hooks.loadMainWindow = [&]() -> platform::Form* {
    splashShown = Splash && Splash->isVisible();
    main = new FakeMain;
    main->Load();
    return main;
  };
  // Turns null by itself when the window is deleted, which a plain pointer could not show after
  // Main has returned.
  QPointer<FakeMain> watch;
  // 5 ms lies well before the 30 ms after which the window unloads, so the client and the window
  // are still there when the signal is sent.
  QTimer::singleShot(5, [&] {
    watch = main;
    // The engine's signals reach the main window's command slot.
    zt1::session::FindClient(MainClient)->sink(70);
    // The code is already recorded when the sink returns, so the signal arrives by a direct call
    // and not through the event queue.
    EXPECT_EQ(main->codes, std::vector<int16_t>{70});
  });
  EXPECT_EQ(Main({"/debug", "/jp"}, hooks), 0);
  EXPECT_FALSE(splashShown) << "debug mode shows no splash";
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(ClientId, 1);
  EXPECT_GT(NewWindowSession, 0);
  EXPECT_EQ(IniPath, QDir(QCoreApplication::applicationDirPath()).filePath(
                         QCoreApplication::applicationName().isEmpty()
                             ? "core_tests.ini"
                             : QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".ini"));
  EXPECT_EQ(HelpFile, "zt1.help") << "the test program has no help folder of its own name";
  EXPECT_FALSE(LoopState().LoopRunning);
  EXPECT_TRUE(watch.isNull()) << "windows unloaded on the way out are deleted";
}

TEST_F(StartupRun, SplashIsShownWithoutDebug) {
  bool splashShown = false;
  hooks.loadMainWindow = [&]() -> platform::Form* {
    splashShown = Splash && Splash->isVisible();
    auto* m = new FakeMain;
    m->Load();
    return m;
  };
  EXPECT_EQ(Main({}, hooks), 0);
  EXPECT_TRUE(splashShown);
  // TearDown does not close the splash, so the test that had it shown does it here.
  CloseSplash();
}

}  // namespace
