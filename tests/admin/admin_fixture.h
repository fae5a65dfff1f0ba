// A connected engine, a folder for new databases, recorded message boxes,
// and a script that acts on the modal dialogs as they come up.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "core/database_slots.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/form.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace admintest {

struct Shown {
  QString text;
  int16_t style = 0;
};

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    core::ResetDatabaseSlots();
    int32_t version = 0, client = 0;
    ASSERT_EQ(CONNECTCLIENT(EngineInterfaceVersion, version, 0, client), EngineOk)
        << "ZT1_X000.BIN must lie next to the test program";
    core::MainClient = client;
    ASSERT_TRUE(dir.isValid());
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t style) {
      messages.push_back({text, style});
      return platform::IdOk;
    });
  }

  void TearDown() override {
    platform::SetMessageBoxHook({});
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FREECLIENT(core::MainClient);
    core::ResetDatabaseSlots();
    core::ResetSharedState();
  }

  QString path(const QString& name) const { return dir.filePath(name); }

  // A database made directly by the engine.
  void makeDatabase(const QString& file, const std::string& read, const std::string& edit,
                    const std::string& master, const std::string& copyright = "(c) Lab") {
    ASSERT_EQ(CREATEDATABASEZT(platform::toPath(file), copyright, "info", read, edit, master, 0,
                               core::MainClient),
              EngineOk);
  }

  // The level a login reaches, on a session of its own so that nothing of
  // the main session changes.
  int16_t levelOf(const QString& file, const std::string& password,
                  const std::string& login = "(default)", std::string* copyright = nullptr) {
    const int32_t session = GETSECONDARYUSERID(core::MainClient);
    EXPECT_GT(session, 0);
    std::string c, i;
    int32_t id = 0, attributes = 0;
    const int32_t level = OPENDATABASEZT(platform::toPath(file), c, i, login, password, 0, id,
                                         attributes, session);
    RELEASESECONDARYUSER(session, core::MainClient);
    if (copyright) *copyright = c;
    return static_cast<int16_t>(level);
  }

  // Opens file into slot 1 on MainClient with a password, as OpenDatabase
  // leaves it (level 1 included, so that the login dialog can follow).
  void openMain(const QString& file, const std::string& password) {
    core::DatabaseSlot& s = core::Slots[core::SlotMain];
    s.FileName = file;
    s.Name = file.left(file.size() - 4);
    std::string c, i;
    s.SlotLevel = static_cast<int16_t>(OPENDATABASEZT(platform::toPath(file), c, i, "(default)",
                                                      password, 0, s.DatabaseId, s.Attributes,
                                                      core::MainClient));
    s.Copyright = platform::fromEngine(c);
    s.Info = platform::fromEngine(i);
    core::CurrentSlot = core::SlotMain;
    core::CurrentSession = core::MainClient;
    core::CurrentOpenKind = core::OpenMain;
  }

  QTemporaryDir dir;
  std::vector<Shown> messages;
};

// Acts on modal dialogs in order: each step waits until the active modal
// widget matches it, then runs.  Steps run synchronously from a fresh
// single-shot timer, so a step may click a button that opens a nested modal
// dialog and the next step still runs inside that dialog's loop.  After a
// deadline every modal dialog is hidden and the test fails.
class Script : public QObject {
 public:
  using Match = std::function<bool(QWidget*)>;
  using Act = std::function<void(QWidget*)>;

  explicit Script(int deadlineMs = 10000) : deadlineMs_(deadlineMs) {
    clock_.start();
    QTimer::singleShot(0, this, [this] { tick(); });
  }

  Script& then(Match match, Act act) {
    steps_.push_back({std::move(match), std::move(act)});
    return *this;
  }

  bool done() const { return next_ == steps_.size(); }

 private:
  void tick() {
    QTimer::singleShot(5, this, [this] { tick(); });
    QWidget* w = QApplication::activeModalWidget();
    if (clock_.elapsed() > deadlineMs_) {
      if (w) {
        ADD_FAILURE() << "dialog still up at the deadline: " << w->windowTitle().toStdString()
                      << " (step " << next_ << " of " << steps_.size() << ")";
        while (QWidget* m = QApplication::activeModalWidget()) m->hide();
      }
      return;
    }
    if (!w || next_ >= steps_.size() || !steps_[next_].match(w)) return;
    const Act act = steps_[next_++].act;
    act(w);
  }

  struct Step {
    Match match;
    Act act;
  };
  std::vector<Step> steps_;
  size_t next_ = 0;
  int deadlineMs_;
  QElapsedTimer clock_;
};

}  // namespace admintest
