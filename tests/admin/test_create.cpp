// The database creation dialog: name checks, derived passwords and their
// confirmation, creation through the engine, and the descriptions of the
// main database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include "admin/create.h"
#include "admin/dialog_support.h"
#include "admin_fixture.h"
#include "core/command_channel.h"
#include "core/status.h"
#include "platform/common_dialogs.h"

using admin::Create;
using admintest::EngineFixture;
using admintest::Script;

namespace {

// Drives the dialog through its own widgets and checks what is left behind: the returned path, the
// file, the recorded message boxes, the status codes and the slot's fields. Tests that run the
// dialog modally build a Script first, because RunCreateNew, RunChangeDescriptions and ShowModal
// return only after the dialog has closed, and the queued steps do the typing and clicking
// meanwhile. Passwords are judged by logging in again with levelOf, whose separate session leaves
// the main one as it was. Other tests load a Create directly and act on it without a modal loop.
const QString CrLf = QStringLiteral("\r\n");
const QString Retype = QStringLiteral("Please try to re-enter your password(s).");

// Gives null for a modal widget of another class, so both matchers below turn it down. A step that
// runs after one of them has matched can therefore use the result without a check.
Create* asCreate(QWidget* w) { return qobject_cast<Create*>(w); }
// Accepts every mode but the confirmation, so it serves the creation and the descriptions dialog
// alike. Queued after a confirmation step, it matches when the confirmation is gone and the dialog
// beneath is the active modal one again.
bool isFirst(QWidget* w) {
  auto* c = asCreate(w);
  return c && c->Mode() != core::CmdCreateConfirmPasswords;
}
bool isConfirmation(QWidget* w) {
  auto* c = asCreate(w);
  return c && c->Mode() == core::CmdCreateConfirmPasswords;
}

// Sends keystrokes instead of setting the text, so the boxes handle the input as they would a
// user's. The characters add to what a box holds, and an empty string types nothing.
void typePasswords(Create* c, const QString& read, const QString& edit, const QString& master) {
  QTest::keyClicks(c->TextReadPassword, read);
  QTest::keyClicks(c->TextEditPassword, edit);
  QTest::keyClicks(c->TextMasterPassword, master);
}

// Types into the boxes the confirmation leaves enabled, in order, so that
// the disabled ones fill by mirroring.
void retype(Create* c, const QString& read, const QString& edit, const QString& master) {
  // Each box is tested just before its turn. With "r1" asked for Read alone, this line types and
  // the next two are skipped; in mode 1 the other two boxes are then expected to show "r1" as
  // well.
  if (c->TextReadPassword->isEnabled()) QTest::keyClicks(c->TextReadPassword, read);
  if (c->TextEditPassword->isEnabled()) QTest::keyClicks(c->TextEditPassword, edit);
  if (c->TextMasterPassword->isEnabled()) QTest::keyClicks(c->TextMasterPassword, master);
}

// Adds a record of status codes to the connected engine, so that a test can tell a reported
// success from silence.
class CreateTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The callback captures this fixture, so TearDown registers an empty one before the fixture
    // goes away.
    core::RegisterStatusLine({[this](int16_t code) { statusCodes.push_back(code); }, {}, {}});
    core::CurrentSlot = core::SlotMain;
  }
  void TearDown() override {
    core::RegisterStatusLine({});
    EngineFixture::TearDown();
  }
  std::vector<int16_t> statusCodes;
};

// ---------------------------------------------------------------------------
// Mode 1: creating a database

TEST_F(CreateTest, DerivesPasswordsAsksOnlyForTypedOnesAndCreatesWithThem) {
  // An empty Edit takes Read and an empty Master takes Edit, after trimming. Where one password
  // fits several levels, the login reaches the highest: "r1" alone gives 4, while "r1" with Master
  // "m1" gives 3, since Edit became "r1" too. A password that fits nothing gives 1, and an empty
  // Read lets the empty password in at 2.
  struct Case {
    const char* what;
    int16_t slot;
    QString read, edit, master;    // typed in the dialog
    bool confirms, editAsked, masterAsked;
    QString derivedEdit, derivedMaster;
    std::vector<std::pair<std::string, int16_t>> logins;   // password -> level
  } cases[] = {
      {"all empty: no confirmation, no passwords", 1, "", "", "", false, false, false, "", "",
       {{"", 4}}},
      {"only Read: Edit and Master take it", 1, "r1", "", "", true, false, false, "r1", "r1",
       {{"r1", 4}, {"", 1}}},
      {"Read, Master other: Edit takes Read", 4, "r1", "", "m1", true, false, true, "r1", "m1",
       {{"r1", 3}, {"m1", 4}, {"", 1}}},
      {"Read and Edit, Master empty: Master takes Edit", 1, "r1", "e1", "", true, true, false,
       "e1", "e1", {{"r1", 2}, {"e1", 4}, {"", 1}}},
      {"Read empty, Edit given: accepted, Master takes Edit", 1, "", "e1", "", true, true, false,
       "e1", "e1", {{"", 2}, {"e1", 4}}},
      {"blanks around a password are dropped", 1, "  r1 ", "", "", true, false, false, "r1", "r1",
       {{"r1", 4}, {"  r1 ", 1}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    core::CurrentSlot = c.slot;
    // A planted value that the creation must replace, even by an empty password as in the first
    // case. The case with slot 4 shows that the password goes to the current slot and not to a
    // fixed one.
    core::Slots[c.slot].Password = "stale";
    messages.clear();
    statusCodes.clear();
    // The cases share one folder, so the counter gives each its own file.
    const QString file = path(QStringLiteral("new%1.0zt").arg(++n));
    // The confirmation compares without trimming, so the script has to retype "r1" for an entry of
    // "  r1 ".
    const QString read = admin::detail::TrimBlanks(c.read);
    bool asked = false;

    Script script;
    script.then(isFirst, [&](QWidget* w) {
      auto* d = asCreate(w);
      EXPECT_EQ(d->windowTitle(), "Create a new database");
      EXPECT_EQ(d->LabelBase->text(), file);
      QTest::keyClicks(d->TextCopyright, "(c) Test");
      typePasswords(d, c.read, c.edit, c.master);
      d->CommandOK->click();
    });
    // Where no confirmation is due, no step is queued for one. If it came up all the same, nothing
    // would close it before the script's deadline, and the test would fail there.
    if (c.confirms)
      script.then(isConfirmation, [&](QWidget* w) {
        asked = true;
        auto* d = asCreate(w);
        EXPECT_EQ(d->windowTitle(), "Confirm Passwords");
        EXPECT_EQ(d->LabelBase->text(), file);
        EXPECT_EQ(d->TextCopyright->text(), "(c) Test");
        EXPECT_FALSE(d->TextCopyright->isEnabled());
        EXPECT_FALSE(d->CommandBase->isEnabled());
        EXPECT_FALSE(d->CommandOK->isVisible());
        EXPECT_TRUE(d->CommandConfirm->isVisible());
        EXPECT_TRUE(d->TextReadPassword->isEnabled());
        EXPECT_TRUE(d->TextReadPassword->text().isEmpty());
        EXPECT_EQ(d->TextEditPassword->isEnabled(), c.editAsked);
        EXPECT_EQ(d->LabelEditPassword->isEnabled(), c.editAsked);
        EXPECT_EQ(d->TextMasterPassword->isEnabled(), c.masterAsked);
        EXPECT_EQ(d->LabelMasterPassword->isEnabled(), c.masterAsked);
        // The derived values are passed for all three boxes, but disabled ones are skipped. For
        // Read "r1" and Master "m1" the keys go to Read and Master, and the Edit box has to reach
        // "r1" by mirroring.
        retype(d, read, c.derivedEdit, c.derivedMaster);
        EXPECT_EQ(d->TextEditPassword->text(), c.derivedEdit) << "mirrored or typed";
        EXPECT_EQ(d->TextMasterPassword->text(), c.derivedMaster) << "mirrored or typed";
        d->CommandConfirm->click();
      });
    EXPECT_EQ(admin::RunCreateNew(file), file);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(asked, c.confirms);
    // The streamed text is evaluated when the check fails, which is exactly when there is a first
    // message to read.
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    // Compares the whole list, so a second report or any other code fails as well.
    EXPECT_EQ(statusCodes, std::vector<int16_t>{core::MsgDone});
    EXPECT_EQ(core::Slots[c.slot].Password, c.derivedMaster) << "for the open that follows";
    std::string copyright;
    for (const auto& [password, level] : c.logins)
      EXPECT_EQ(levelOf(file, password, "(default)", copyright.empty() ? &copyright : nullptr),
                level)
          << "password '" << password << "'";
    EXPECT_EQ(copyright, "(c) Test");
  }
}

// The retyped text is held against the trimmed and derived passwords, one message line per
// difference. "abc " is stored as "abc"; retyped with its blank it is mirrored into Edit and
// Master, so all three lines appear. With Read "r" and Edit "e", Master is derived as "e";
// retyping Edit as "x" mirrors "x" into Master, which gives two lines.
TEST_F(CreateTest, RetypedPasswordsAreComparedUntrimmedAndEveryMismatchIsNamed) {
  enum Close { ByConfirm, ByCancel, ByEsc, ByTitleBar };
  struct Case {
    const char* what;
    QString read, edit, master;          // typed in the dialog
    QString again[3];                    // typed into the enabled confirmation boxes
    Close close;
    QString message;                     // empty: none
  } cases[] = {
      {"a trailing blank: trimmed at first, kept when retyped (and mirrored)", "abc ", "", "",
       {"abc ", "", ""}, ByConfirm,
       "Read Password mismatch" + CrLf + "Edit Password mismatch" + CrLf +
           "Master Password mismatch" + CrLf + Retype},
      {"Master differs", "r", "", "m", {"r", "", "x"}, ByConfirm,
       "Master Password mismatch" + CrLf + Retype},
      {"all three differ", "r", "e", "m", {"a", "b", "c"}, ByConfirm,
       "Read Password mismatch" + CrLf + "Edit Password mismatch" + CrLf +
           "Master Password mismatch" + CrLf + Retype},
      {"a wrong Edit also changes the mirrored Master", "r", "e", "", {"r", "x", ""}, ByConfirm,
       "Edit Password mismatch" + CrLf + "Master Password mismatch" + CrLf + Retype},
      {"Cancel", "r", "", "", {"r", "", ""}, ByCancel, ""},
      {"Esc", "r", "", "", {"r", "", ""}, ByEsc, ""},
      {"title bar", "r", "", "", {"r", "", ""}, ByTitleBar, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    // One name serves every case, because none of them may create the file; the check at the end
    // of the loop holds them to that.
    const QString file = path("mismatch.0zt");
    Script script;
    script
        .then(isFirst, [&](QWidget* w) {
          auto* d = asCreate(w);
          typePasswords(d, c.read, c.edit, c.master);
          d->CommandOK->click();
        })
        .then(isConfirmation, [&](QWidget* w) {
          auto* d = asCreate(w);
          retype(d, c.again[0], c.again[1], c.again[2]);
          // All four ways end the confirmation, but only the first compares the passwords, so the
          // other three must bring up no message.
          switch (c.close) {
            case ByConfirm: d->CommandConfirm->click(); break;
            case ByCancel: d->CommandCancel->click(); break;
            case ByEsc: QTest::keyClick(d->TextReadPassword, Qt::Key_Escape); break;
            case ByTitleBar: d->close(); break;
          }
        })
        .then(isFirst, [&](QWidget* w) {
          auto* d = asCreate(w);
          EXPECT_TRUE(d->isVisible()) << "the first dialog stays open";
          EXPECT_EQ(d->LabelBase->text(), file);
          // In the first case this is "abc " with its blank: trimming works on the value taken
          // from the box and is not written back into it.
          EXPECT_EQ(d->TextReadPassword->text(), c.read) << "with its entries";
          d->CommandCancel->click();
        });
    // An empty path tells the caller that there is no new database to open.
    EXPECT_EQ(admin::RunCreateNew(file), "");
    EXPECT_TRUE(script.done());
    if (c.message.isEmpty()) {
      EXPECT_TRUE(messages.empty());
    } else {
      // Stops the test when the count is wrong, so that reading messages[0] is valid.
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, c.message);
    }
    EXPECT_FALSE(QFile::exists(file));
  }
}

TEST_F(CreateTest, NameMustEndInTheExtensionAndHaveMoreThanIt) {
  const QString extension = "Database extension must be '.0zt'!";
  const QString invalid = "Invalid name for database!";
  // The ending is checked first and without regard to case, then whether anything stands before
  // it. "new.0zt.bak" contains the extension but does not end in it, "abc" is shorter than it, and
  // ".0ZT" passes the first check and fails the second.
  struct Case {
    QString file;
    QString message;   // empty: created
  } cases[] = {
      {path("new.txt"), extension},
      {path("new.0zt.bak"), extension},
      {"abc", extension},
      {"", extension},
      {".0zt", invalid},
      {".0ZT", invalid},
      {path("UPPER.0ZT"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    messages.clear();
    Script script;
    // The password boxes stay empty, so no confirmation comes between, and OK leads straight to
    // the refusal or the creation.
    script.then(isFirst, [](QWidget* w) { asCreate(w)->CommandOK->click(); });
    // A refused name leaves the dialog up, and a second step has to cancel it or RunCreateNew
    // would not return.
    if (!c.message.isEmpty())
      script.then(isFirst, [](QWidget* w) {
        EXPECT_TRUE(w->isVisible()) << "the dialog stays open";
        asCreate(w)->CommandCancel->click();
      });
    const QString created = admin::RunCreateNew(c.file);
    EXPECT_TRUE(script.done());
    if (c.message.isEmpty()) {
      // The path comes back as given: "UPPER.0ZT" keeps its capitals.
      EXPECT_EQ(created, c.file);
      EXPECT_TRUE(QFile::exists(c.file));
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(created, "");
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, c.message);
    }
  }
}

// With "r", "e", "r" one password would stand for both the lowest and the highest level while
// another guarded the level between. Since the second step does not match a confirmation, the
// script can finish only if the refusal comes before one is opened.
TEST_F(CreateTest, MasterEqualToReadWithADifferentEditIsRefusedBeforeAnyConfirmation) {
  const QString file = path("inconsistent.0zt");
  Script script;
  script
      .then(isFirst, [](QWidget* w) {
        auto* d = asCreate(w);
        typePasswords(d, "r", "e", "r");
        d->CommandOK->click();
      })
      .then(isFirst, [](QWidget* w) { asCreate(w)->CommandCancel->click(); });
  EXPECT_EQ(admin::RunCreateNew(file), "");
  EXPECT_TRUE(script.done()) << "no confirmation in between";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            "Passwords inconsistent: 'Master' equal to 'Read', but 'Edit' Password is different!" +
                CrLf + "Please change one of the passwords.");
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(CreateTest, ErrorTextNamesAFullDiskAndTheEngineReason) {
  // The text is built from lines: a fixed opening, "Disk is full" for that result alone, the
  // engine's reason, and a fixed ending. An empty reason adds no line, so the ErrExists case has
  // no blank one in the middle.
  struct Case {
    int32_t result;
    QString reason, text;
  } cases[] = {
      {ErrDiskFull, "No space left on device",
       "Error creating database!" + CrLf + "Disk is full" + CrLf + "No space left on device" +
           CrLf + "No database created."},
      {ErrFailed, "Cannot write to /x",
       "Error creating database!" + CrLf + "Cannot write to /x" + CrLf + "No database created."},
      {ErrExists, "", "Error creating database!" + CrLf + "No database created."},
  };
  for (const auto& c : cases) EXPECT_EQ(admin::CreateErrorText(c.result, c.reason), c.text);
}

TEST_F(CreateTest, AFailedCreationIsReportedAndLeavesNothingForTheCaller) {
  // A folder that does not exist, and a database that is open in a session.
  const QString open = path("open.0zt");
  // Without passwords the empty login reaches Master, which the last check of this test relies on.
  makeDatabase(open, "", "", "");
  openMain(open, "");
  ASSERT_EQ(core::Slots[1].SlotLevel, core::LevelMaster);

  for (const QString& file : {path("no/such/folder/new.0zt"), open}) {
    SCOPED_TRACE(file.toStdString());
    messages.clear();
    statusCodes.clear();
    // A successful creation overwrites this field, so its survival shows that a failed one leaves
    // the slot alone.
    core::Slots[core::SlotMain].Password = "kept";
    Script script;
    // No Cancel step follows: unlike a refused name, a failed creation closes the dialog by
    // itself.
    script.then(isFirst, [](QWidget* w) { asCreate(w)->CommandOK->click(); });
    EXPECT_EQ(admin::RunCreateNew(file), "");
    EXPECT_TRUE(script.done());
    ASSERT_EQ(messages.size(), 1u);
    const QString& text = messages[0].text;
    EXPECT_EQ(messages[0].style, 48);
    EXPECT_TRUE(text.startsWith("Error creating database!" + CrLf)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(CrLf + "No database created.")) << text.toStdString();
    EXPECT_FALSE(text.contains("Disk is full"));
    // The opening and ending lines alone are joined by one CrLf, so a second one proves a line
    // between them.
    EXPECT_GT(text.count(CrLf), 1) << "the engine's reason is in between";
    EXPECT_TRUE(statusCodes.empty());
    EXPECT_EQ(core::Slots[core::SlotMain].Password, "kept");
  }
  EXPECT_EQ(levelOf(open, ""), core::LevelMaster) << "the open database is untouched";
}

TEST_F(CreateTest, CancelEscAndTitleBarCreateNothing) {
  const QString file = path("cancelled.0zt");
  const std::function<void(Create*)> closers[] = {
      [](Create* d) { d->CommandCancel->click(); },
      [](Create* d) { QTest::keyClick(d->TextCopyright, Qt::Key_Escape); },
      [](Create* d) { d->close(); },
  };
  for (const auto& close : closers) {
    Script script;
    script.then(isFirst, [&](QWidget* w) {
      // Something is typed first, so that leaving the dialog has an entry to discard; OK is not
      // clicked and no confirmation appears.
      typePasswords(asCreate(w), "r", "", "");
      close(asCreate(w));
    });
    EXPECT_EQ(admin::RunCreateNew(file), "");
    EXPECT_TRUE(script.done());
  }
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(messages.empty());
}

TEST_F(CreateTest, TypedPasswordsAreGoneFromTheBoxesOnceUsedOrCancelled) {
  for (bool cancel : {false, true}) {
    // Built here and not through RunCreateNew, so that the boxes can still be looked at after the
    // modal loop has ended. The guarded pointer turns null if the dialog gets deleted during that
    // loop, and the ASSERT then stops the test before d is used.
    auto* d = new Create;
    QPointer<Create> guard(d);
    d->Load();
    d->setFunktionen(core::CmdCreateNew);
    d->LabelBase->setText(path(cancel ? "c.0zt" : "w.0zt"));
    Script script;
    script.then(isFirst, [&](QWidget* w) {
      typePasswords(asCreate(w), "", "", "m");
      // With Master alone typed, OK leads to a confirmation that asks for Master only; Cancel
      // skips it, which is why its step is queued for one of the two runs.
      if (cancel) asCreate(w)->CommandCancel->click(); else asCreate(w)->CommandOK->click();
    });
    if (!cancel)
      script.then(isConfirmation, [](QWidget* w) {
        retype(asCreate(w), "", "", "m");
        asCreate(w)->CommandConfirm->click();
      });
    d->ShowModal(nullptr);
    ASSERT_TRUE(guard);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(d->IsLoaded()) << "mode 1 only hides; the caller unloads";
    EXPECT_TRUE(d->TextMasterPassword->text().isEmpty());
    // An empty box is not enough: QLineEdit's clear() can be undone, which would bring the
    // password back, while setText() also drops the undo history.
    EXPECT_TRUE(d->TextMasterPassword->isUndoAvailable() == false);
    EXPECT_EQ(platform::Form::OpenForms(), std::vector<platform::Form*>{d})
        << "the confirmation instance is unloaded";
    // Mode 1 leaves the dialog loaded, so it has to be unloaded here before the next run builds
    // its own.
    d->Unload();
  }
}

TEST_F(CreateTest, BaseNameTakesTheChosenFileAndKeepsThePathOnCancel) {
  std::vector<QString> titles;
  QStringList answer;
  // The hook holds references to titles and answer. It reads answer at each call, so a new value
  // before a click changes the next reply, and it has to be taken off before these locals end.
  platform::SetFileDialogHook([&](const platform::FileDialogRequest& r) {
    titles.push_back(r.title);
    return answer;
  });
  Create d;
  d.Load();
  d.setFunktionen(core::CmdCreateNew);
  d.LabelBase->setText(path("first.0zt"));
  answer = {path("chosen.0zt")};
  d.CommandBase->click();
  EXPECT_EQ(d.LabelBase->text(), path("chosen.0zt"));
  // An empty list stands for a cancelled file dialog.
  answer = {};
  d.CommandBase->click();
  EXPECT_EQ(d.LabelBase->text(), path("chosen.0zt"));
  EXPECT_EQ(titles, (std::vector<QString>{"Create Database", "Create Database"}));
  EXPECT_FALSE(QFile::exists(path("chosen.0zt"))) << "nothing is created before OK";
  platform::SetFileDialogHook({});
  d.Unload();
}

TEST_F(CreateTest, ALongPathIsShortenedInTheMiddleAndWholeInItsTip) {
  Create d;
  d.Load();
  // The label needs its laid-out width before shortening can be judged, so the dialog is shown and
  // its pending events are handled first.
  d.show();
  QApplication::processEvents();
  auto* label = static_cast<admin::detail::PathLabel*>(d.LabelBase);
  // Comes to 143 characters, far more than the label is expected to hold, with the file name at
  // the end where it must stay readable.
  const QString deep = QStringLiteral("/home/someone/") + QString(40, QLatin1Char('d')) +
                       QStringLiteral("/projects/") + QString(60, QLatin1Char('p')) +
                       QStringLiteral("/reference data.0zt");
  const struct {
    QString path;
    bool shortened;
  } cases[] = {{QStringLiteral("/tmp/a.0zt"), false}, {deep, true}};
  for (const auto& c : cases) {
    label->setText(c.path);
    EXPECT_EQ(label->text(), c.path) << "the text stays the path the dialog works on";
    const QString shown = label->ShownText();
    EXPECT_EQ(shown != c.path, c.shortened) << qPrintable(shown);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/"))) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".0zt"))) << qPrintable(shown);
    // Measured in pixels with the label's own font, since a count of characters says nothing about
    // the fit.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    // Sent straight to the label, so the tip appears without a mouse resting on it.
    QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(label, &tip);
    EXPECT_EQ(QToolTip::text(), c.path);
  }
  QToolTip::hideText();
  d.Unload();
}

TEST_F(CreateTest, ModeIsTheLastCodeOneToThreeAndStaysInTheSlot) {
  Create d;
  d.Load();
  // Codes 1 to 3 change the mode, and others leave it: after 1, the codes 0 and 7 keep mode 1.
  // Code 3 written while the reply is ReplyAsk keeps mode 2; the same code with reply 0 gives mode
  // 3.
  struct Step {
    int16_t write, reply, mode;
  } steps[] = {{1, 0, 1}, {0, 0, 1}, {7, 0, 1}, {core::CmdResizeHitLists, 0, 1}, {2, 0, 2},
               {3, core::ReplyAsk, 2}, {0, 0, 2}, {3, 0, 3}, {1, 0, 1}};
  for (const auto& s : steps) {
    // The reply has to be in place before the write, because the write itself is what looks at it.
    // It is set back at once so that it does not reach later steps.
    core::CommandReply = s.reply;
    d.setFunktionen(s.write);
    core::CommandReply = 0;
    EXPECT_EQ(d.Mode(), s.mode) << "after writing " << s.write;
    EXPECT_EQ(d.Funktionen(), s.write) << "the slot is not set back";
  }
  d.Unload();
}

TEST_F(CreateTest, EnterBelongsToTheInformationTextWhileItHasTheFocus) {
  Create d;
  d.Load();
  d.setFunktionen(core::CmdCreateNew);
  d.show();
  QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
  // The focus events are sent by hand, so the result does not depend on the window system giving
  // the test window the focus.
  QApplication::sendEvent(d.TextInfo, &in);
  EXPECT_FALSE(d.CommandOK->isDefault());
  QTest::keyClick(d.TextInfo, Qt::Key_Return);
  EXPECT_TRUE(messages.empty()) << "Enter went into the text, not to OK";
  EXPECT_EQ(d.TextInfo->toPlainText(), "\n");
  QApplication::sendEvent(d.TextInfo, &out);
  EXPECT_TRUE(d.CommandOK->isDefault());

  // The path is still empty, so the extension message proves that OK ran, and nothing gets
  // created.
  QTest::keyClick(d.TextCopyright, Qt::Key_Return);   // OK, with the empty path
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Database extension must be '.0zt'!");
  d.Unload();
}

TEST_F(CreateTest, CopyrightAndInformationTextsAreLimited) {
  Create d;
  d.Load();
  QTest::keyClicks(d.TextCopyright, QString(120, 'c'));
  // 120 characters are typed, and those beyond the limit are not taken.
  EXPECT_EQ(d.TextCopyright->text().size(), admin::CopyrightMaxLength);
  d.TextInfo->setPlainText(QString(150, 'a'));
  d.TextInfo->moveCursor(QTextCursor::End);
  QTest::keyClicks(d.TextInfo, QString(80, 'b'));
  // The information text holds 200 characters: after 150 already there, 50 of the 80 typed fit.
  // Text set as a whole is cut at the same length, so 190 and 60 become 190 and 10.
  const QString full = QString(150, 'a') + QString(50, 'b');
  EXPECT_EQ(d.TextInfo->toPlainText(), full);
  d.TextInfo->moveCursor(QTextCursor::Start);
  QTest::keyClicks(d.TextInfo, "x");
  EXPECT_EQ(d.TextInfo->toPlainText(), full) << "a full text takes nothing more anywhere";
  d.TextInfo->setPlainText(QString(190, 'i') + QString(60, 'j'));
  EXPECT_EQ(d.TextInfo->toPlainText(), QString(190, 'i') + QString(10, 'j'));
  d.Unload();
}

// ---------------------------------------------------------------------------
// Mode 2: descriptions of the main database

class DescriptionsTest : public CreateTest {
 protected:
  // A database with Read "r", Edit "e", Master "m", open at the level of
  // the password given.
  QString openProtected(const std::string& password = "m") {
    // The counter runs on through the cases of a test, so each call makes a new database and no
    // case sees the passwords another has changed.
    const QString file = path(QStringLiteral("main%1.0zt").arg(++count_));
    makeDatabase(file, "r", "e", "m", "(c) Lab");
    openMain(file, password);
    return file;
  }
  int count_ = 0;
};

TEST_F(DescriptionsTest, ShowsTheSlotsTextsWithEmptyBoxesAndMarksTheSetPasswords) {
  struct Case {
    // With an empty Read password there is nothing to remove, so its mark is empty and its check
    // box disabled.
    std::string read, edit, master;
    QString marks[3];
  } cases[] = {
      {"r", "e", "m", {"(set)", "(set)", "(set)"}},
      {"", "e", "m", {"", "(set)", "(set)"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString file = path(QStringLiteral("marks%1.0zt").arg(++n));
    makeDatabase(file, c.read, c.edit, c.master, "(c) Lab");
    openMain(file, "m");
    ASSERT_EQ(core::Slots[1].SlotLevel, core::LevelMaster);
    const QString name = core::Slots[1].Name;
    // Put into the slot and not into the file, which shows that the dialog takes its text from the
    // slot. The CR LF comes back from the text box as a plain line feed.
    core::Slots[1].Info = "line 1" + CrLf + "line 2";
    Script script;
    script.then(isFirst, [&](QWidget* w) {
      auto* d = asCreate(w);
      EXPECT_EQ(d->Mode(), core::CmdCreateDescriptions);
      EXPECT_EQ(d->windowTitle(), "Change Database Descriptions") << "the database exists";
      EXPECT_EQ(d->LabelBase->text(), name + ".0zt");
      EXPECT_EQ(d->TextCopyright->text(), "(c) Lab");
      EXPECT_EQ(d->TextInfo->toPlainText(), "line 1\nline 2");
      EXPECT_EQ(d->AttributeWord(), core::Slots[1].Attributes);
      const QLabel* marks[] = {d->LabelReadSet, d->LabelEditSet, d->LabelMasterSet};
      const QCheckBox* removes[] = {d->CheckRemoveRead, d->CheckRemoveEdit, d->CheckRemoveMaster};
      const QLineEdit* boxes[] = {d->TextReadPassword, d->TextEditPassword,
                                  d->TextMasterPassword};
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(marks[i]->text(), c.marks[i]) << i;
        EXPECT_TRUE(removes[i]->isVisible());
        EXPECT_EQ(removes[i]->isEnabled(), !c.marks[i].isEmpty()) << i;
        EXPECT_TRUE(boxes[i]->text().isEmpty()) << "no password is ever shown";
      }
      d->CommandCancel->click();
    });
    admin::RunChangeDescriptions();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(core::Slots[1].Name, name) << "restored";
    EXPECT_EQ(core::Slots[1].Copyright, "(c) Lab");
    EXPECT_TRUE(platform::Form::OpenForms().empty());
  }
}

TEST_F(DescriptionsTest, EmptyBoxesKeepTypedOnesSetAndRemoveClears) {
  // An empty box here means "keep" and nothing is derived, unlike at creation: with a new Edit
  // password "e2", "r" still gives 2 and "m" still 4, while the old "e" drops to 1. Removing Read
  // lets the empty password in at 2, and removing all three lets it in at 4.
  struct Case {
    const char* what;
    std::function<void(Create*)> edit;
    bool asked[3];                        // boxes the confirmation asks for
    QString again[3];
    std::vector<std::pair<std::string, int16_t>> logins;
    bool passwordsInForce;
    QString said;                         // what the box says afterwards; empty: no box
  } cases[] = {
      {"texts only: every password kept",
       [](Create* d) { d->TextCopyright->setText("(c) New"); },
       {false, false, false}, {}, {{"r", 2}, {"e", 3}, {"m", 4}, {"", 1}}, true, ""},
      {"a new Edit password",
       [](Create* d) { QTest::keyClicks(d->TextEditPassword, "e2"); },
       {false, true, false}, {"", "e2", ""}, {{"e2", 3}, {"e", 1}, {"r", 2}, {"m", 4}}, true,
       "Edit Password set"},
      {"new Read and Master passwords",
       [](Create* d) {
         QTest::keyClicks(d->TextReadPassword, "r2");
         QTest::keyClicks(d->TextMasterPassword, "m2");
       },
       {true, false, true}, {"r2", "", "m2"}, {{"r2", 2}, {"e", 3}, {"m2", 4}, {"m", 1}}, true,
       "Read Password set" + CrLf + "Master Password set"},
      {"Read removed",
       [](Create* d) {
         // Typed before the box is ticked, to show that removal discards a pending entry and bars
         // a new one.
         QTest::keyClicks(d->TextReadPassword, "typed first");
         d->CheckRemoveRead->click();
         EXPECT_FALSE(d->TextReadPassword->isEnabled());
         EXPECT_TRUE(d->TextReadPassword->text().isEmpty());
       },
       {false, false, false}, {}, {{"", 2}, {"e", 3}, {"m", 4}}, true, "Read Password removed"},
      {"every password removed",
       [](Create* d) {
         d->CheckRemoveRead->click();
         d->CheckRemoveEdit->click();
         d->CheckRemoveMaster->click();
       },
       {false, false, false}, {}, {{"", 4}}, false,
       "Read Password removed" + CrLf + "Edit Password removed" + CrLf + "Master Password removed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    const QString file = openProtected("m");
    ASSERT_EQ(core::Slots[1].SlotLevel, core::LevelMaster);
    // Makes sure the flag is set beforehand; otherwise its absence after removing every password
    // would prove nothing.
    ASSERT_TRUE(core::Slots[1].Attributes & core::AttrPasswords);
    const bool confirms = c.asked[0] || c.asked[1] || c.asked[2];
    Script script;
    script.then(isFirst, [&](QWidget* w) {
      auto* d = asCreate(w);
      d->TextInfo->setPlainText("about");
      c.edit(d);
      d->CommandOK->click();
    });
    if (confirms)
      script.then(isConfirmation, [&](QWidget* w) {
        auto* d = asCreate(w);
        const QLineEdit* boxes[] = {d->TextReadPassword, d->TextEditPassword,
                                    d->TextMasterPassword};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(boxes[i]->isEnabled(), c.asked[i]) << i;
        retype(d, c.again[0], c.again[1], c.again[2]);
        for (int i = 0; i < 3; ++i) {
          if (!c.asked[i]) {
            EXPECT_TRUE(boxes[i]->text().isEmpty()) << "nothing mirrored: " << i;
          }
        }
        d->CommandConfirm->click();
      });
    admin::RunChangeDescriptions();
    EXPECT_TRUE(script.done());
    if (c.said.isEmpty()) {
      EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text.toStdString(), c.said.toStdString());
    }
    EXPECT_TRUE(platform::Form::OpenForms().empty()) << "OK unloads the dialog";
    EXPECT_EQ(core::Slots[1].Info, "about");
    // The open session is not measured again against the new passwords, even where the one it
    // logged in with has been replaced.
    EXPECT_EQ(core::Slots[1].SlotLevel, core::LevelMaster) << "the session keeps its level";
    // The flag stays while at least one password is set, and goes in the case that removes them
    // all.
    EXPECT_EQ((core::Slots[1].Attributes & core::AttrPasswords) != 0, c.passwordsInForce);
    std::string copyright;
    for (const auto& [password, level] : c.logins)
      EXPECT_EQ(levelOf(file, password, "(default)", copyright.empty() ? &copyright : nullptr),
                level)
          << "password '" << password << "'";
    // A fresh login reads the text back through the engine, so this checks that the database and
    // the slot agree.
    EXPECT_EQ(platform::fromEngine(copyright), core::Slots[1].Copyright);
  }
}

TEST_F(DescriptionsTest, TheEnginesRefusalIsShownAndChangesNothing) {
  // Both edits get past the dialog and fail in the engine: one at Edit level, which may not change
  // the descriptions, the other because removing Master would leave Edit "e" in place without it.
  struct Case {
    const char* what;
    std::string password;                 // the level the database is open at
    std::function<void(Create*)> edit;
  } cases[] = {
      {"below Master", "e", [](Create* d) { d->TextCopyright->setText("(c) Edit"); }},
      {"an Edit password without a Master one", "m",
       [](Create* d) {
         d->TextCopyright->setText("(c) Nope");
         d->CheckRemoveMaster->click();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    const QString file = openProtected(c.password);
    ASSERT_GE(core::Slots[1].SlotLevel, core::LevelEdit);
    // Taken before the dialog opens, so that the slot can be compared with its state before the
    // refused change.
    const int32_t attributes = core::Slots[1].Attributes;
    Script script;
    script
        .then(isFirst, [&](QWidget* w) {
          c.edit(asCreate(w));
          asCreate(w)->CommandOK->click();
        })
        .then(isFirst, [](QWidget* w) {
          EXPECT_TRUE(w->isVisible()) << "the dialog stays open";
          asCreate(w)->CommandCancel->click();
        });
    admin::RunChangeDescriptions();
    EXPECT_TRUE(script.done());
    ASSERT_EQ(messages.size(), 1u);
    const QString prefix = "Error, function failed or not allowed" + CrLf;
    EXPECT_TRUE(messages[0].text.startsWith(prefix)) << messages[0].text.toStdString();
    EXPECT_GT(messages[0].text.size(), prefix.size()) << "with the engine's reason";
    EXPECT_EQ(core::Slots[1].Copyright, "(c) Lab");
    EXPECT_EQ(core::Slots[1].Attributes, attributes);
    std::string copyright;
    EXPECT_EQ(levelOf(file, "m", "(default)", &copyright), core::LevelMaster);
    EXPECT_EQ(copyright, "(c) Lab");
  }
}

}  // namespace
