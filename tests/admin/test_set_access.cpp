// The login dialog: levels reached by name and password, what it shows for a
// database with and without passwords and for none, and what it leaves in
// the slot.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "admin/set_access.h"
#include "admin_fixture.h"

using admin::SetAccess;
using admintest::EngineFixture;
using admintest::Script;

namespace {

SetAccess* asLogin(QWidget* w) { return qobject_cast<SetAccess*>(w); }
// This is the test that a Script step uses to recognise the login window; any other widget, or
// none, gives false.
bool isLogin(QWidget* w) { return asLogin(w) != nullptr; }

// Whether the label (after its leading space) shows the whole path, or the
// path shortened in its middle: a head and a tail of it, neither empty,
// around one "…".  Where the cut falls depends on the temporary folder's
// length, so the tests compare the parts, not the label.
bool ShowsPath(QString shown, const QString& whole) {
  if (!shown.startsWith(' ')) return false;
  shown.remove(0, 1);
  // U+2026 is the single ellipsis character, not three full stops. If it is absent, the label must
  // equal the whole path.
  const qsizetype dots = shown.indexOf(QChar(0x2026));
  if (dots < 0) return shown == whole;
  const QString head = shown.left(dots), tail = shown.mid(dots + 1);
  // The last condition demands that something was really left out. For "/tmp/x/guarded" shown as
  // "/tmp…arded" the parts have 4 + 5 = 9 characters against 14.
  return !head.isEmpty() && !tail.isEmpty() && whole.startsWith(head) && whole.endsWith(tail) &&
         head.size() + tail.size() < whole.size();
}

class SetAccessTest : public EngineFixture {
 protected:
  // The file is made on the first call of a test and reused after that, so a later call does not
  // undo what the test has done to it.
  QString protectedDatabase() {
    const QString file = path("guarded.0zt");
    if (!QFile::exists(file)) makeDatabase(file, "r", "e", "m");
    return file;
  }
};

TEST_F(SetAccessTest, LevelTexts) {
  const std::pair<int16_t, const char*> cases[] = {
      {1, " protected"}, {2, " Read"}, {3, " Edit"}, {4, " Master"}, {0, " ???"}, {5, " ???"}};
  for (const auto& [level, text] : cases) EXPECT_EQ(admin::AccessLevelText(level), text);
}

TEST_F(SetAccessTest, LoginFailureTexts) {
  // The text is split into a reason and a number of seconds. An unnamed login gets the shorter
  // "Wrong password". A line counts as a wait only in its full form, so "Waiting list" stays as it
  // is with a wait of 0.
  const struct {
    const char* message;
    bool named;
    const char* text;
    int wait;
  } cases[] = {
      {"Wrong login name or password", false, "Wrong password", 0},
      {"Wrong login name or password", true, "Wrong login name or password", 0},
      {"Wrong login name or password\r\nWait 2 s before the next try", false, "Wrong password", 2},
      {"Wait 4 s before the next try", false, "", 4},
      {"Waiting list", false, "Waiting list", 0},
      {"The database file is damaged: page 3", false, "The database file is damaged: page 3", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    // Starting at -1 shows that the function sets the wait itself, even when the message contains
    // none.
    int wait = -1;
    EXPECT_EQ(admin::LoginFailureText(c.message, c.named, wait), c.text) << c.message;
    EXPECT_EQ(wait, c.wait) << c.message;
  }
}

TEST_F(SetAccessTest, AWaitHoldsTheSubmitButtonAndCountsDown) {
  openMain(protectedDatabase(), "");
  Script script;
  // The step is registered before ShowLoginDialog is called, because that call returns only once
  // the dialog has closed.
  script.then(isLogin, [](QWidget* w) {
    auto* d = asLogin(w);
    // The failure is handed to the dialog directly, so the test needs no real failed logins to
    // bring about a wait.
    d->ShowLoginFailure("Wrong login name or password\r\nWait 1 s before the next try", false);
    EXPECT_EQ(d->LabelMessage->text(), "Wrong password\nWait 1 s before the next try");
    EXPECT_FALSE(d->CommandDBPass->isEnabled());
    EXPECT_TRUE(d->CommandClose->isEnabled()) << "the dialog can be left during the wait";
    // The window thread keeps running meanwhile; the button comes back.
    EXPECT_TRUE(QTest::qWaitFor([d] { return d->CommandDBPass->isEnabled(); }, 3000));
    // When the wait is over its line disappears and the reason stays.
    EXPECT_EQ(d->LabelMessage->text(), "Wrong password");
    d->CommandClose->click();
  });
  admin::ShowLoginDialog();
  EXPECT_TRUE(script.done());
}

TEST_F(SetAccessTest, LogsInAtTheLevelOfThePasswordAndClosesOnlyWhenItRose) {
  // The dialog closes when the level has risen: Read 2 to Edit 3 closes it, while Edit 3 to Edit 3
  // leaves it open without a message. A wrong password costs the level already reached, so Read
  // falls back to 1.
  struct Case {
    const char* what;
    std::string openedWith;    // "" leaves the database protected
    QString login, password;
    int16_t level;
    bool closes;
    QString said;              // under the password when the dialog stays
  } cases[] = {
      {"Read password", "", "(default)", "r", 2, true, ""},
      {"Edit password", "", "(default)", "e", 3, true, ""},
      {"Master password", "", "(default)", "m", 4, true, ""},
      {"built-in user of the Master password", "", "masteruser", "m", 4, true, ""},
      {"wrong password while protected", "", "(default)", "wrong", 1, false, "Wrong password"},
      {"from Read to Edit", "r", "(default)", "e", 3, true, ""},
      {"the same level again", "e", "(default)", "e", 3, false, ""},
      {"wrong password at Read: the level falls", "r", "(default)", "bad", 1, false, "Wrong password"},
      {"wrong password of a named user", "", "edituser", "bad", 1, false,
       "Wrong login name or password"},
  };
  const QString file = protectedDatabase();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    openMain(file, c.openedWith);
    const int16_t before = core::Slots[1].SlotLevel;
    ASSERT_EQ(before, c.openedWith.empty() ? int16_t(core::LevelProtected)
                                           : levelOf(file, c.openedWith));
    // A leftover password is planted in the slot, to show that the dialog does not display it and
    // that it is gone after the call.
    core::Slots[1].Password = "stale";
    // The dialog may be deleted when it closes. The QPointer is then null, and the check after the
    // call does not touch a dead object.
    QPointer<SetAccess> shown;
    Script script;
    script.then(isLogin, [&](QWidget* w) {
      auto* d = asLogin(w);
      shown = d;
      EXPECT_TRUE(d->PasswordDB->text().isEmpty()) << "a stored password is never shown";
      EXPECT_EQ(d->PasswordDB->echoMode(), QLineEdit::Password);
      EXPECT_EQ(d->TextUserName->text(), "(default)");
      EXPECT_EQ(d->DBOpenmode->text(), admin::AccessLevelText(before));
      if (before == core::LevelProtected) {
        EXPECT_EQ(d->focusWidget(), d->PasswordDB);
      }
      d->TextUserName->setText(c.login);
      QTest::keyClicks(d->PasswordDB, c.password);
      d->CommandDBPass->click();
      EXPECT_EQ(core::Slots[1].SlotLevel, c.level);
      EXPECT_EQ(d->DBOpenmode->text(), admin::AccessLevelText(c.level));
      EXPECT_TRUE(d->PasswordDB->text().isEmpty()) << "the typed password is cleared";
      // Whether the form is still open is asked first, since the label and buttons are examined
      // only on a dialog that stayed.
      EXPECT_EQ(platform::Form::IsOpen(d), !c.closes);
      if (platform::Form::IsOpen(d)) {
        EXPECT_EQ(d->LabelMessage->text(), c.said);
        EXPECT_EQ(d->LabelMessage->isVisible(), !c.said.isEmpty());
        EXPECT_TRUE(d->CommandDBPass->isEnabled());
        EXPECT_TRUE(d->CommandClose->isEnabled());
        // A dialog that stayed has to be closed here, or ShowLoginDialog would not return.
        d->CommandClose->click();
      }
    });
    admin::ShowLoginDialog();
    EXPECT_TRUE(script.done());
    EXPECT_FALSE(shown && platform::Form::IsOpen(shown));
    EXPECT_EQ(core::Slots[1].SlotLevel, c.level);
    EXPECT_TRUE(core::Slots[1].Password.isEmpty()) << "wiped after the call";
    EXPECT_EQ(core::Slots[1].LoginName, c.login);
    EXPECT_TRUE(messages.empty()) << "no engine message is shown";
    // A stored login name replaces "(default)" in the next dialog, so it is removed before the
    // next case checks that default.
    core::Slots[1].LoginName.clear();
  }
}

// A protected database with a log beside it that cannot be told to be its
// own (its own log, copied with it without its note): the login at the
// master level asks whether to read it in.  No closes the database with
// the log as found; Yes reads it in.  A lower login is refused with the
// reason.
TEST_F(SetAccessTest, AMastersLoginIsAskedToReadInALogThatCannotBeTold) {
  const QString writer = protectedDatabase();
  // The change is written through a second session, which leaves the main client free to open the
  // copies.
  const int32_t session = GETSECONDARYUSERID(core::MainClient);
  std::string c, i;
  int32_t id = 0, attributes = 0;
  ASSERT_EQ(OPENDATABASEZT(platform::toPath(writer), c, i, "(default)", "m", 0, id, attributes, session), 4);
  // This change is what tells the outcomes apart: a copy shows "(c) Logged" if its log was read in
  // and "(c) Lab" if it was not. The session stays open while the copies are made, and the log is
  // still beside the file then.
  ASSERT_EQ(PUTDATABASEATTRIBUTES("(c) Logged", "info", {}, {}, {}, attributes, session), EngineOk);
  const struct {
    const char* what;
    QString password;
    bool yes;
    int16_t level;
  } cases[] = {
      {"Edit password", "e", false, core::LevelClosed},
      {"Master password, No", "m", false, core::LevelClosed},
      {"Master password, Yes", "m", true, core::LevelMaster},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case works on its own copy, because reading the log in changes the database.
    const QString file = path(QStringLiteral("copied%1.0zt").arg(++n));
    ASSERT_TRUE(QFile::copy(writer, file));
    ASSERT_TRUE(QFile::copy(writer + "-wal", file + "-wal"));
    openMain(file, "");
    ASSERT_EQ(core::Slots[1].SlotLevel, core::LevelProtected);
    messages.clear();
    // The hook records the box and answers Yes only to a Yes/No box in the case that wants it; any
    // other box gets No. The low four bits of the style hold the set of buttons.
    platform::SetMessageBoxHook([&](const QString& text, const QString&, int16_t style) -> int16_t {
      messages.push_back({text, style});
      return (style & 0xF) == platform::MbYesNo && k.yes ? platform::IdYes : platform::IdNo;
    });
    Script script;
    script.then(isLogin, [&](QWidget* w) {
      auto* d = asLogin(w);
      QTest::keyClicks(d->PasswordDB, k.password);
      d->CommandDBPass->click();
      // The dialog may have closed by itself after the login, so Close is clicked only if it is
      // still open.
      if (platform::Form::IsOpen(d)) d->CommandClose->click();
    });
    admin::ShowLoginDialog();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(core::Slots[1].SlotLevel, k.level);
    if (k.password == "m") {
      ASSERT_FALSE(messages.empty());
      EXPECT_TRUE(messages[0].text.contains("cannot be told to be this file's")) << messages[0].text.toStdString();
      // The second button of a Yes/No box is No, so pressing Enter without reading does not read
      // the log in.
      EXPECT_NE(messages[0].style & platform::MbDefaultButton2, 0);
      // Yes is followed by one further message, No by none.
      EXPECT_EQ(messages.size(), k.yes ? 2u : 1u);
    } else {
      EXPECT_TRUE(messages.empty());
    }
    if (k.yes) {
      EXPECT_EQ(core::Slots[1].Copyright, "(c) Logged");
      core::CloseSlot(core::SlotMain);
    }
    std::string copyright;
    levelOf(file, "m", "(default)", &copyright);
    EXPECT_EQ(copyright, k.yes ? "(c) Logged" : "(c) Lab") << "read in only by the choice";
  }
  RELEASESECONDARYUSER(session, core::MainClient);
}

TEST_F(SetAccessTest, AStoredLoginNameReplacesTheDefault) {
  openMain(protectedDatabase(), "");
  // The name is set after openMain, as if left by an earlier login, and the dialog must offer it
  // in place of "(default)".
  core::Slots[1].LoginName = "edituser";
  Script script;
  script.then(isLogin, [](QWidget* w) {
    auto* d = asLogin(w);
    EXPECT_EQ(d->TextUserName->text(), "edituser");
    QTest::keyClicks(d->PasswordDB, "e");
    // The level rises from protected to Edit, so the dialog closes by itself and the step needs no
    // click on Close.
    d->CommandDBPass->click();
  });
  admin::ShowLoginDialog();
  EXPECT_TRUE(script.done());
  EXPECT_EQ(core::Slots[1].SlotLevel, core::LevelEdit);
}

TEST_F(SetAccessTest, WithoutPasswordsOrWithoutADatabaseNothingCanBeSubmitted) {
  struct Case {
    const char* what;
    bool open;
    QString name, password, status;
  } cases[] = {
      {"database without passwords", true, "", "(not required)", " Master"},
      {"no database", false, " (none)", " (not required)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The slots are reset in each pass; otherwise the database of the first case would still be
    // open in the second.
    core::ResetDatabaseSlots();
    core::CurrentSlot = core::SlotMain;
    core::CurrentSession = core::MainClient;
    QString id;
    if (c.open) {
      const QString file = path("open.0zt");
      makeDatabase(file, "", "", "");
      openMain(file, "");
      id = " " + QString::number(core::Slots[1].DatabaseId);
    }
    Script script;
    script.then(isLogin, [&](QWidget* w) {
      auto* d = asLogin(w);
      const QString shown = d->LabelDBName->text();
      if (c.open) {
        EXPECT_TRUE(ShowsPath(shown, core::Slots[1].Name)) << shown.toStdString();
        EXPECT_EQ(d->LabelDBName->toolTip(), core::Slots[1].Name);
      } else {
        EXPECT_EQ(shown, c.name);
      }
      EXPECT_EQ(d->LabelDBID->text(), id);
      EXPECT_EQ(d->DBOpenmode->text(), c.status);
      // With nothing to log in to, the password box serves as a status line, which is why it is
      // unmasked and disabled.
      EXPECT_EQ(d->PasswordDB->text(), c.password);
      EXPECT_EQ(d->PasswordDB->echoMode(), QLineEdit::Normal) << "shown unmasked";
      for (QWidget* off : {static_cast<QWidget*>(d->PasswordDB),
                           static_cast<QWidget*>(d->CommandDBPass),
                           static_cast<QWidget*>(d->TextUserName),
                           static_cast<QWidget*>(d->Label10)})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
      EXPECT_TRUE(d->CommandClose->isEnabled());
      EXPECT_TRUE(d->CommandHelp->isEnabled());
      QTest::keyClick(d->PasswordDB, Qt::Key_Return);   // nothing to submit
      EXPECT_TRUE(platform::Form::IsOpen(d));
      d->CommandClose->click();
    });
    // The level is kept from before the dialog, so the check works for both cases: opening and
    // closing it must change nothing.
    const int16_t level = core::Slots[1].SlotLevel;
    admin::ShowLoginDialog();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(core::Slots[1].SlotLevel, level);
    EXPECT_TRUE(messages.empty());
  }
}

TEST_F(SetAccessTest, ALongPathIsShortenedInTheMiddleAndKeptWholeInTheTip) {
  // The folder name has 31 characters with its slash, so eight of them make 248, more than the
  // label can show within the width checked below.
  const QString folder = path(QString("a long folder name for spectra/").repeated(8));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString file = folder + "Last one.0zt";
  makeDatabase(file, "", "", "");
  openMain(file, "");
  Script script;
  script.then(isLogin, [&](QWidget* w) {
    auto* d = asLogin(w);
    const QString shown = d->LabelDBName->text();
    EXPECT_TRUE(ShowsPath(shown, core::Slots[1].Name)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // The label ends without ".0zt", because the slot's Name, which it is compared with, does not
    // carry the extension.
    EXPECT_TRUE(shown.endsWith("Last one"));
    EXPECT_EQ(d->LabelDBName->toolTip(), core::Slots[1].Name);
    EXPECT_LT(d->width(), 100 * d->fontMetrics().averageCharWidth()) << "the dialog keeps its width";
    d->CommandClose->click();
  });
  admin::ShowLoginDialog();
  EXPECT_TRUE(script.done());
}

TEST_F(SetAccessTest, EnterInThePasswordBoxSubmitsAndEscOrTheTitleBarClose) {
  const QString file = protectedDatabase();
  // Two ways to leave without logging in: Esc pressed in another box than the password, and a
  // close request to the window, as its title bar sends it.
  const std::function<void(SetAccess*)> closers[] = {
      [](SetAccess* d) { QTest::keyClick(d->TextUserName, Qt::Key_Escape); },
      [](SetAccess* d) { d->close(); },
  };
  for (const auto& close : closers) {
    openMain(file, "");
    Script script;
    script.then(isLogin, [&](QWidget* w) { close(asLogin(w)); });
    admin::ShowLoginDialog();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(core::Slots[1].SlotLevel, core::LevelProtected) << "closing logs nobody in";
  }

  openMain(file, "");
  Script script;
  script.then(isLogin, [](QWidget* w) {
    auto* d = asLogin(w);
    // The focus event is sent by hand, so the test does not depend on the window system giving the
    // focus. It is the focus in the password box that makes the submit button the default one.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(d->PasswordDB, &in);
    EXPECT_TRUE(d->CommandDBPass->isDefault());
    QTest::keyClicks(d->PasswordDB, "r");
    QTest::keyClick(d->PasswordDB, Qt::Key_Return);
  });
  admin::ShowLoginDialog();
  EXPECT_TRUE(script.done());
  // Return alone submitted the password: the level rose to Read, and the dialog closed without a
  // further click.
  EXPECT_EQ(core::Slots[1].SlotLevel, core::LevelRead);
}

}  // namespace
