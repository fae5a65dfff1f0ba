// The record editors: the save protocol against a scripted engine, the save
// target, the tag lines, the compound text, the mixture editor's roles and
// captions, and the compound editor on a real database (a change made
// between load and OK, a refusal that keeps everything typed).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <deque>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/picture_box.h"
#include "core/shared_state.h"
#include "editors/compound_editor.h"
#include "editors/mixture_editor.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "platform/message_box.h"

using namespace editors;

namespace {

// A window that records the codes it receives.
class Probe : public platform::Form {
 public:
  // Codes in the order received, zeros left out, so one comparison with a whole vector checks both
  // what was sent and how often.
  std::vector<int16_t> codes;

 protected:
  // Records the code and then sets Funktionen back to 0. The test for non-zero keeps that reset
  // out of codes, should it run this handler again.
  void Funktionen_Change() override {
    if (Funktionen()) codes.push_back(Funktionen());
    setFunktionen(0);
  }
};

// Message boxes are answered from a queue and not shown, so a test can run the editor's dialogs
// without a user. Texts and styles are kept for the expectations.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    // With 0 here the editor opens for a new compound. A test that wants a stored one sets the id
    // before it calls Editor().
    core::CurrentCompoundId = 0;
    // The hook captures this fixture, so TearDown has to remove it before the fixture goes away.
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t style) {
      messages << text;
      styles.push_back(style);
      // With no answer queued the box returns 2, the declining answer in the tests below. A
      // question nobody expected therefore does not confirm a save.
      if (answers.empty()) return int16_t{2};
      const int16_t a = answers.front();
      answers.pop_front();
      return a;
    });
  }
  // The hook goes first because it points into this object. Deferred deletions wait for an event
  // loop that these tests do not run, so they are delivered by hand and no form reaches the next
  // test.
  void TearDown() override {
    platform::SetMessageBoxHook({});
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The caller does not delete the editor; TearDown unloads it with the other forms.
  CompoundEditor* Editor() {
    auto* e = new CompoundEditor;
    e->Load();
    return e;
  }
  QStringList messages;
  // Filled in step with messages, but tests that clear messages leave this alone. After such a
  // clear the indexes no longer match, so those tests read styles.back().
  std::vector<int16_t> styles;
  // Taken from the front, one for each box shown, including plain reports such as "ok".
  std::deque<int16_t> answers;
};

// The arguments of one Register call, as the scripted engine saw them.
struct Call {
  int32_t target, flags;
  int64_t stamp;
  QString text;
};

// Register is replaced by a queue of replies, which makes the conversation between editor and
// engine visible: the flags of each repeat, the wording of the questions, and the state left after
// saved, declined, refused and failed.
TEST_F(EditorTest, SaveProtocolAgainstAScriptedEngine) {
  CompoundEditor* e = Editor();
  // A second loaded window, there to show that a save is announced to other forms.
  auto* probe = new Probe;
  probe->Load();
  std::vector<Call> calls;
  std::deque<RegisterReply> script;
  // The script needs one reply for every expected call, since front() on an empty deque is
  // undefined. The lambda refers to locals of this test while the editor lives on until TearDown,
  // so nothing may save after the test body ends.
  e->Register = [&](int32_t target, const QString& text, int32_t flags, int64_t stamp) {
    calls.push_back({target, flags, stamp, text});
    RegisterReply r = script.front();
    script.pop_front();
    return r;
  };
  e->SetText(QStringLiteral("CN Alpha\r\nRN 50-00-0"));
  // Two questions, both confirmed: each repeat carries bit 0 and the bits
  // asked so far.
  script = {{RegisterAsk, 0, 1 << 8, QStringLiteral("Same structure as compound #3")},
            {RegisterAsk, 0, 1 | (1 << 8) | (1 << 9), QStringLiteral("Same name as compound #4")},
            {RegisterSaved, 7, 0, QString()}};
  // 1 confirms a question. The third box, the report "ok", finds the queue empty and gets the
  // default.
  answers = {1, 1};
  e->CommandOK_Click();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].flags, 0);
  // The first reply asks with 256 alone; the editor adds bit 0 itself and sends 257. The second
  // reply asks with 769, which goes back unchanged.
  EXPECT_EQ(calls[1].flags, 1 | (1 << 8));
  EXPECT_EQ(calls[2].flags, 1 | (1 << 8) | (1 << 9));
  EXPECT_EQ(calls[0].text, QStringLiteral("CN Alpha\r\nRN 50-00-0"));
  ASSERT_GE(messages.size(), 3);
  // The editor adds the second line to the engine's text. It depends on the target: "Save as new?"
  // here, and "Update compound 7 anyway?" once the record exists.
  EXPECT_EQ(messages[0], QStringLiteral("Same structure as compound #3\r\nSave as new?"));
  EXPECT_EQ(styles[0], 49);
  EXPECT_EQ(messages.last(), QStringLiteral("ok"));
  // The id comes from the saved reply. From here the editor is tied to compound 7, so the next OK
  // updates it and does not create another.
  EXPECT_EQ(e->RecordId, 7);
  EXPECT_EQ(e->RecordEditMode(), EditModeExisting);
  EXPECT_EQ(e->TextNum->text(), QStringLiteral("7"));
  EXPECT_EQ(e->CommandCancel->text(), QStringLiteral("&Close"));
  // Exactly one refresh for the whole exchange: the two questions before the save announce
  // nothing.
  EXPECT_EQ(probe->codes, std::vector<int16_t>{core::CmdRefresh});

  // A second OK updates compound 7; declined: nothing saved, the text stays
  // and the next OK starts again at flags 0.
  e->SetText(QStringLiteral("CN Alpha changed"));
  calls.clear();
  messages.clear();
  // A single reply is enough, because declining must end the exchange without a repeat.
  script = {{RegisterAsk, 0, 1 << 9, QStringLiteral("Same name as compound #2")}};
  answers = {2};
  e->CommandOK_Click();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].target, 7);
  EXPECT_EQ(messages[0], QStringLiteral("Same name as compound #2\r\nUpdate compound 7 anyway?"));
  // Overwriting a stored compound moves the default to the second button; the questions for a new
  // compound used plain 49.
  EXPECT_EQ(styles.back(), 49 + platform::MbDefaultButton2) << "Enter keeps the stored compound";
  EXPECT_EQ(e->Text(), QStringLiteral("CN Alpha changed"));
  // One reply for each of the two OK clicks below. calls is not cleared, so the count goes from 1
  // to 3.
  script = {{RegisterRefused, 0, 0, QStringLiteral("Line 1: unknown tag 'XX'")},
            {RegisterFailed, 0, 0, QString()}};
  messages.clear();
  e->CommandOK_Click();
  e->CommandOK_Click();
  ASSERT_EQ(calls.size(), 3u);
  // Flags are 0 again although bit 9 was asked before: a declined question leaves no consent
  // behind for a later save.
  EXPECT_EQ(calls[1].flags, 0);
  EXPECT_EQ(messages[0], QStringLiteral("Line 1: unknown tag 'XX'"));
  // A refusal shows the engine's text as it is. A failure arrives with no text, so the editor
  // supplies its own heading.
  EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Unexpected Error\r\n"))) << messages[1].toStdString();
  EXPECT_EQ(e->Text(), QStringLiteral("CN Alpha changed"));

  // Too much data: no call.
  e->SetText(QString(MaxRecordText + 1, QLatin1Char('x')));
  messages.clear();
  e->CommandOK_Click();
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(messages, QStringList{QStringLiteral("Too much data")});
}

// CompoundSaveTarget decides where a save goes. A new compound has target 0; an existing one
// prefers the loaded record and falls back on the number; a new mixture has target 0 and names its
// parent in an added PR line, again the record before the number.
TEST_F(EditorTest, SaveTargetOverModeRecordAndNumber) {
  const QString box = QStringLiteral("CN X");
  struct Case {
    int16_t mode;
    // recordId is the loaded record and n the number given beside it; 0 means none for both.
    int32_t recordId, n;
    bool go;
    int32_t target;
    const char* suffix;
    // Whether the user must pick between two compounds. That happens when record and number are
    // both set and differ: 5 and 9 ask, 5 and 5 do not.
    bool chooser;
  } cases[] = {
      {EditModeNew, 5, 9, true, 0, "", false},
      {EditModeExisting, 5, 5, true, 5, "", false},
      {EditModeExisting, 5, 9, true, 5, "", true},
      {EditModeExisting, 5, 0, true, 5, "", false},      // no "Compound #0"
      {EditModeExisting, 0, 9, true, 9, "", false},
      {EditModeExisting, 0, 0, false, 0, "", false},
      {EditModeNewMixture, 5, 9, true, 0, "\r\nPR 5", false},
      {EditModeNewMixture, 0, 9, true, 0, "\r\nPR 9", false},
      {EditModeNewMixture, 0, 0, false, 0, "", false},
  };
  for (const Case& k : cases) {
    const CompoundTarget t = CompoundSaveTarget(k.mode, k.recordId, k.n, box);
    SCOPED_TRACE(testing::Message() << k.mode << " " << k.recordId << " " << k.n);
    EXPECT_EQ(t.go, k.go);
    // When the save cannot go ahead the message is the result that counts, so target, text and
    // chooser are not checked.
    if (!k.go) {
      EXPECT_EQ(t.message, QStringLiteral("Please specify a compound number or register as new compound"));
      continue;
    }
    EXPECT_EQ(t.target, k.target);
    EXPECT_EQ(t.text, box + QString::fromLatin1(k.suffix));
    EXPECT_EQ(!t.chooser.isEmpty(), k.chooser);
    if (k.chooser) {
      // The given number is listed first and the loaded record second, while target already holds
      // the loaded record, 5.
      EXPECT_EQ(t.chooser, (QStringList{QStringLiteral("Compound #9"), QStringLiteral("Compound #5")}));
    }
  }
}

// The two editors place a missing tag differently: the compound editor puts it on top, the
// reference editor at the end, after cutting trailing blanks and line ends.
TEST_F(EditorTest, TagLinesFoundOrInserted) {
  struct Case {
    bool compound;
    const char* text;
    const char* tag;
    const char* result;
    // Offset just behind the tag, with a line end counted as two characters. In "CN Alpha\r\nCN "
    // the second line starts at 10, so the caret is at 13.
    int caret;
  } cases[] = {
      {true, "CN Alpha", "CN ", "CN \r\nCN Alpha", 3},          // a name line does not count
      {true, "CN \r\nCN Alpha", "CN ", "CN \r\nCN Alpha", 3},   // the empty one does
      {true, "CN Alpha\r\nCN ", "CN ", "CN Alpha\r\nCN ", 13},
      {true, "RN 50-00-0\r\nCN A", "RN ", "RN 50-00-0\r\nCN A", 3},
      {true, "CN A\r\nrn 5", "RN ", "RN \r\nCN A\r\nrn 5", 3},   // exact tags only
      {true, "", "MF ", "MF \r\n", 3},
      {false, "", "AU ", "AU ", 3},
      {false, "   ", "SO ", "SO ", 3},
      {false, "au Smith", "AU ", "au Smith", 3},                  // AU case-blind
      {false, "so J", "SO ", "so J\r\nSO ", 9},                   // the others exact
      {false, "PY 1979  ", "AU ", "PY 1979\r\nAU ", 12},
      {false, "PY 1979\r\n", "VO ", "PY 1979\r\nVO ", 12},
  };
  for (const Case& k : cases) {
    const QString text = QString::fromLatin1(k.text), tag = QString::fromLatin1(k.tag);
    const TagEdit e = k.compound ? CompoundTagLine(text, tag) : ReferenceTagLine(text, tag);
    EXPECT_EQ(e.text, QString::fromLatin1(k.result)) << k.text << " / " << k.tag;
    EXPECT_EQ(e.caret, k.caret) << k.text << " / " << k.tag;
  }
}

// The record's fields become tag lines. Names are split at 0x7F, and empty ones and "(deleted)"
// are dropped. The registry number gets its hyphens from the right, 7732185 to 7732-18-5, and the
// mass is held in thousandths, 123457 to 123.457.
TEST_F(EditorTest, CompoundTextFromTheRecord) {
  struct Case {
    CompoundData c;
    // The MW line is written when this is set and the mass is not 0; the same record without it
    // gives the name alone.
    bool withMass;
    // In the formulas of the table the literals are split before the "2", because a hex escape
    // takes in every hex digit that follows it.
    const char* text;
  } cases[] = {
      {{12, 3, 50000, 0, 2, "Formaldehyde\x7F(deleted)\x7F\x7FMethanal", "CH\x01\x88" "2\x01\x80O"},
       false,
       "NO 12\r\nRN 50-00-0\r\nCN Formaldehyde\r\nCN Methanal\r\n"},
      {{0, 0, 0, 18015, 0, "Water", "H\x01\x88" "2\x01\x80O"}, false, "CN Water\r\nMF H2O\r\n"},
      {{0, 0, 0, 123457, 0, "Mystery", ""}, true, "CN Mystery\r\nMW 123.457\r\n"},
      {{0, 0, 0, 123457, 0, "Mystery", ""}, false, "CN Mystery\r\n"},
      {{0, 0, 0, 0, 0, "(deleted)", ""}, true, ""},
      {{0, 0, 7732185, 0, 0, "", ""}, false, "RN 7732-18-5\r\n"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(CompoundEditorText(k.c, k.withMass), QString::fromLatin1(k.text)) << k.text;
}

// A window can be asked whether a command applies without carrying it out. The reply comes back
// through the shared CommandReply.
TEST_F(EditorTest, NewEditorCommandsAndQueryMode) {
  CompoundEditor* e = Editor();
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit new compound"));
  EXPECT_EQ(e->RecordEditMode(), EditModeNew);
  // The editor is not shown, so isVisible() would be false for each child. isVisibleTo() tells
  // whether the box would appear with its window.
  EXPECT_FALSE(e->TextNum->isVisibleTo(e));
  struct Case {
    int16_t code;
    bool applies;
  } cases[] = {{core::CmdCopyImage, false},  {core::CmdPaste, true},
               {core::CmdImportStructure, true}, {core::CmdRotate, true},
               {core::CmdPublishCompound, false}, {core::CmdPublishStructure, false},
               {core::CmdSelectStructure, false}, {core::CmdPrint, false},
               {core::CmdDatabaseClosing, true}};
  for (const Case& k : cases) {
    // Set again for each command, otherwise ReplyApplies from one command would still stand for
    // the next.
    core::CommandReply = core::ReplyAsk;
    core::SendCommand(e, k.code);
    EXPECT_EQ(core::CommandReply == core::ReplyApplies, k.applies) << k.code;
    EXPECT_EQ(e->Funktionen(), 0);
  }
  // Leaves the query mode, so that commands sent later are carried out and not just asked about.
  core::CommandReply = core::ReplyPerform;
}

// The choice of mixture type decides which roles are offered, and the scroll bar decides which
// components the slots show. Roles have to survive both.
TEST_F(EditorTest, MixtureRolesFollowTheirComponentsAndCaptions) {
  auto* m = new Edit_M;
  m->Load();
  EXPECT_EQ(m->ComboMixType->currentText(), QStringLiteral("homogenous mixture"));
  EXPECT_EQ(m->ListCond->count(), 5);
  EXPECT_EQ(m->Slots[0].ComboRole->count(), 4);
  EXPECT_FALSE(m->Save->isEnabled());
  EXPECT_EQ(m->Save->toolTip(), QStringLiteral("Mixtures are not stored"));
  // findText() gives -1 for an unknown name, which clears the selection without an error; a
  // misspelt name shows up in the expectations that follow.
  auto chooseType = [&](const char* name) {
    m->ComboMixType->setCurrentIndex(m->ComboMixType->findText(QString::fromLatin1(name)));
  };
  auto chooseRole = [&](int k, const char* name) {
    m->Slots[k].ComboRole->setCurrentIndex(m->Slots[k].ComboRole->findText(QString::fromLatin1(name)));
  };
  chooseRole(0, "component");
  chooseType("suspension");
  // "component" is kept when the type changes to suspension, but falls back to "unspecified" under
  // reaction.
  EXPECT_EQ(m->Slots[0].ComboRole->currentText(), QStringLiteral("component"));
  chooseType("reaction");
  EXPECT_EQ(m->Slots[0].ComboRole->currentText(), QStringLiteral("unspecified"));
  chooseRole(0, "product");
  chooseRole(1, "solvent");
  // Called directly because choosing the current type again does not change the combo box index.
  // Roles must outlast a second run of the handler.
  m->ComboMixType_Click();
  EXPECT_EQ(m->Slots[0].ComboRole->currentText(), QStringLiteral("product"));
  EXPECT_EQ(m->Slots[1].ComboRole->currentText(), QStringLiteral("solvent"));
  // Scrolling by one: component 2's role moves into slot 1.
  m->ScrollComponent->setValue(1);
  // A role belongs to a component and not to a slot. At scroll position 1 the first slot shows
  // component 2, and the second shows component 3, which has no role yet.
  EXPECT_EQ(m->Slots[0].ComboRole->currentText(), QStringLiteral("solvent"));
  EXPECT_EQ(m->Slots[1].ComboRole->currentText(), QStringLiteral("unspecified"));
  m->ScrollComponent->setValue(0);
  EXPECT_EQ(m->Slots[0].ComboRole->currentText(), QStringLiteral("product"));
  chooseType("reaction sequence");
  EXPECT_EQ(m->Slots[0].ComboRole->count(), 1);
  EXPECT_EQ(m->Slots[0].ComboConc->count(), 1);
  m->ScrollComponent->setValue(m->ScrollComponent->maximum());
  // At the end of the range the slots show components 98, 99 and 100. The ampersand stands before
  // the last digit, which becomes the shortcut key.
  EXPECT_EQ(m->Slots[0].LabelNum->text(), QStringLiteral("9&8"));
  EXPECT_EQ(m->Slots[1].LabelNum->text(), QStringLiteral("9&9"));
  EXPECT_EQ(m->Slots[2].LabelNum->text(), QStringLiteral("10&0"));
  EXPECT_EQ(ComponentCaption(9), QStringLiteral("&9"));
  EXPECT_EQ(ComponentCaption(10), QStringLiteral("1&0"));
}

TEST_F(EditorTest, MixtureSlotCaptionsStandBesideTheirBoxesAndStructuresTakeTheHeight) {
  auto* m = new Edit_M;
  m->Load();
  // One wide and one tall window, so the picture has to follow the height and not fit a single
  // size by chance.
  for (const QSize size : {QSize(860, 560), QSize(700, 800)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    m->resize(size);
    m->show();
    // The layout is worked out while events are handled; geometry read earlier could belong to the
    // previous size.
    QApplication::processEvents();
    for (const Edit_M::Slot& s : m->Slots) {
      const QRect box = s.TextID->geometry();
      const QRect caption = s.LabelID->geometry();
      // The caption's middle has to lie within the box's height, which allows for a caption and a
      // box of different heights.
      EXPECT_TRUE(box.top() <= caption.center().y() && caption.center().y() <= box.bottom())
          << "the \"Comp ID\" caption on the line of its box";
      EXPECT_LE(caption.right(), box.left());
      const QRect picture = s.Structure->geometry();
      EXPECT_GT(picture.top(), s.ComboConc->geometry().bottom());
      EXPECT_LT(picture.top() - s.ComboConc->geometry().bottom(), 20) << "no gap above the picture";
      EXPECT_GT(picture.bottom(), m->height() - 20) << "the picture reaches down the window";
    }
  }
}

// On a real database: the record changed between load and OK asks before
// it is overwritten; No keeps the editor's content; Yes overwrites.
class EditorEngineTest : public EditorTest {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body but still run TearDown, so the
  // tests can rely on an open database.
  void SetUp() override {
    EditorTest::SetUp();
    zt1::session::ResetForTests();
    ASSERT_TRUE(dir.isValid());
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, core::MainClient), EngineOk);
    file = dir.filePath(QStringLiteral("e.0zt")).toStdString();
    ASSERT_EQ(CREATEDATABASEZT(file, "", "", "", "", "", 0, core::MainClient), EngineOk);
    std::string c, i;
    int32_t id = 0, attr = 0;
    ASSERT_EQ(OPENDATABASEZT(file, c, i, "(default)", "", 0, id, attr, core::MainClient), 4);
    // The database is opened by a direct engine call, so the slot gets the level here, the same 4
    // the call returned.
    core::Slots[core::SlotMain].SlotLevel = 4;
  }
  // The forms are unloaded while their session still exists; after that the sessions are reset and
  // the client number is cleared.
  void TearDown() override {
    EditorTest::TearDown();
    zt1::session::ResetForTests();
    core::MainClient = 0;
  }
  // Stores a new compound and returns the id the engine filled in. The engine's result is not
  // looked at, so callers compare the id.
  int32_t Register(const std::string& text) {
    int32_t id = 0, flags = 0;
    std::string answer;
    REGISTERCOMPOUNDMANUAL(id, 0, 0, 0, 0, text, answer, flags, 0, core::MainClient);
    return id;
  }
  // Members are destroyed after TearDown, so the directory is removed once the sessions have been
  // reset.
  QTemporaryDir dir;
  std::filesystem::path file;
};

TEST_F(EditorEngineTest, ChangeBetweenLoadAndOkIsNotOverwrittenUnasked) {
  ASSERT_EQ(Register("CN Alpha"), 1);
  core::CurrentCompoundId = 1;
  CompoundEditor* e = Editor();
  EXPECT_EQ(e->Text(), QStringLiteral("CN Alpha\r\n"));
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit compound 1"));
  // Another window changes compound 1 meanwhile.
  int32_t id = 1, flags = 0;
  std::string answer;
  // The write goes straight to the engine, so the open editor still holds what it noted at load.
  // The result -1 is the engine's success value here.
  ASSERT_EQ(REGISTERCOMPOUNDMANUAL(id, 0, 0, 0, 0, "CN Alpha by another window", answer, flags, 0,
                                   core::MainClient),
            -1);
  e->SetText(QStringLiteral("CN Alpha mine"));
  // 7 is No and 6 is Yes. After No the editor stays as it was, so the next OK asks the same
  // question again.
  answers = {7};
  e->CommandOK_Click();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], QStringLiteral("Compound #1 was changed since it was loaded. Overwrite?"));
  EXPECT_EQ(styles.back(), 52 + platform::MbDefaultButton2) << "Enter keeps the other edit";
  EXPECT_EQ(e->Text(), QStringLiteral("CN Alpha mine"));
  EXPECT_EQ(e->RecordEditMode(), EditModeExisting);
  answers = {6};
  messages.clear();
  e->CommandOK_Click();
  EXPECT_EQ(messages.last(), QStringLiteral("ok"));
  // After a save the editor shows the stored record, which is why the text now ends with a line
  // end that was not typed.
  EXPECT_EQ(e->Text(), QStringLiteral("CN Alpha mine\r\n"));
  // A refusal keeps everything typed.
  e->SetText(QStringLiteral("CN Alpha\r\nXX 1"));
  messages.clear();
  e->CommandOK_Click();
  EXPECT_EQ(messages, QStringList{QStringLiteral("Line 2: unknown tag 'XX'")});
  EXPECT_EQ(e->Text(), QStringLiteral("CN Alpha\r\nXX 1"));
  EXPECT_EQ(e->RecordId, 1);
}

}  // namespace
