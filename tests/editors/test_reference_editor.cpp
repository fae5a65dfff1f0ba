// The reference editor: the author and source rules, the cut of the
// annotation, the lines a pick list writes, the save protocol's reference
// steps against a scripted engine, and the editor on a real database (the
// pick lists, a round trip, a change made between load and OK, a reference
// deleted meanwhile).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <deque>

#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/shared_state.h"
#include "editors/reference_editor.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "platform/message_box.h"

using namespace editors;

namespace {

// Works like the compound editor's fixture, with the reference ids and the information window
// reset as well.
class ReferenceEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    // LastInfo() reads the newest entry, so a report left by an earlier test could pass for this
    // one's.
    core::ResetInfoState();
    core::CurrentReferenceId = 0;
    core::DefaultReferenceId = 0;
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t style) {
      messages << text;
      styles.push_back(style);
      // 7 is No, so a question without a queued answer declines the save.
      if (answers.empty()) return int16_t{7};
      const int16_t a = answers.front();
      answers.pop_front();
      return a;
    });
  }
  // A successful save sets the default reference, which is global, so it is cleared here too. The
  // deferred deletions are delivered by hand because no event loop runs between tests.
  void TearDown() override {
    platform::SetMessageBoxHook({});
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::DefaultReferenceId = 0;
  }
  // Opens on core::CurrentReferenceId, so a test sets that first; 0 gives a new reference.
  ReferenceEditor* Editor() {
    auto* e = new ReferenceEditor;
    e->Load();
    return e;
  }
  // The title and text filed last in the information window.
  std::pair<QString, QString> LastInfo() const {
    // One index serves both arrays, so title and text come from the same entry.
    const size_t k = static_cast<size_t>(core::NewestInfoEntry);
    return {core::InfoTitles[k], core::InfoTexts[k]};
  }
  QStringList messages;
  std::vector<int16_t> styles;
  // Used from the front, one for each box, the closing "ok" included.
  std::deque<int16_t> answers;
};

// Turns a pick list entry back into readable form. An author is the first word, a comma and the
// rest, with a full stop after single letters. A source gets a capital and a full stop on each
// word, apart from words such as "acta", "journal", "and" or "of", which take no stop.
TEST_F(ReferenceEditorTest, AuthorAndSourceRulesAndTheCut) {
  const struct {
    const char* entry;
    // A null pointer here or in source means that this form is not checked for the entry.
    const char* author;
    const char* source;
  } cases[] = {
      {"smith j a", "Smith, J. A.", "Smith. J. A."},
      {"smith john", "Smith, John", "Smith. John."},
      {"smith", "Smith", "smith"},                          // no blank: unchanged source
      {"smith  a", "Smith, . A.", "Smith. A."},              // an empty word
      {"j am chem soc", "J, Am Chem Soc", "J. Am. Chem. Soc."},
      {"acta chem scand", "Acta, Chem Scand", "Acta Chem. Scand."},
      {"proc natl acad sci usa", "Proc, Natl Acad Sci Usa", "Proc. Natl. Acad. Sci. Usa."},
      {"zh obshch khim sssr and journal of chemistry x", nullptr, "Zh. Obshch. Khim. SSSR and Journal of Chemistry X."},
      {"J Am chem", nullptr, "J Am chem"},                    // a capital: unchanged
      {"m\xfcller h", "M\xfcller, H.", nullptr}, {"\xfc" "ber a", "\xdc" "ber, A.", nullptr},
  };
  for (const auto& k : cases) {
    // The table holds Latin-1 bytes, so 0xFC is a small u umlaut and its capital 0xDC. One literal
    // is split after the escape because the following "be" would count as hex digits.
    const QString e = QString::fromLatin1(k.entry);
    if (k.author) {
      EXPECT_EQ(AuthorForm(e), QString::fromLatin1(k.author)) << k.entry;
    }
    if (k.source) {
      EXPECT_EQ(SourceForm(e), QString::fromLatin1(k.source)) << k.entry;
    }
  }
  // The cut starts one character before the bracket, to take the blank with it. That holds for
  // whatever stands there: "x[3]" leaves nothing, as does "[3]".
  const struct {
    const char* entry;
    const char* cut;
  } cuts[] = {{"smith j a [12]", "smith j a"}, {"nmr", "nmr"}, {"[3]", ""}, {"x[3]", ""}, {"ab [", "ab"}};
  for (const auto& k : cuts) EXPECT_EQ(CutAnnotation(QString::fromLatin1(k.entry)), QString::fromLatin1(k.cut));
}

// PickListLine writes a chosen value and moves the line to the top. AU and KW add to what is there
// with "; ", while SO replaces it. The tag is found in either case and written back in capitals.
TEST_F(ReferenceEditorTest, PickListLinesMergeReplaceAndMoveToTheTop) {
  const struct {
    const char* text;
    const char* tag;
    // An empty value still prepares the line: a fresh "AU ", or "AU Jones, B.; " ready for the
    // next name to be typed.
    const char* value;
    const char* result;
  } cases[] = {
      {"", "AU", "", "AU \r\n"},
      {"PY 1979", "AU", "Smith, J.", "AU Smith, J.\r\nPY 1979"},
      {"PY 1979\r\nAU Jones, B.", "AU", "Smith, J.", "AU Jones, B.; Smith, J.\r\nPY 1979"},
      {"PY 1979\r\nAU Jones, B.", "AU", "", "AU Jones, B.; \r\nPY 1979"},
      {"au Jones, B.\r\nPY 1979", "AU", "Smith, J.", "AU Jones, B.; Smith, J.\r\nPY 1979"},
      {"SO Old J.\r\nVO 3\r\nKW nmr", "SO", "J. Am. Chem. Soc.", "SO J. Am. Chem. Soc.\r\nVO 3\r\nKW nmr"},
      {"VO 3\r\nKW nmr\r\nPY 1", "KW", "ir", "KW nmr; ir\r\nVO 3\r\nPY 1"},
      // Only lines that begin with the tag count.
      {"AU Kwon, A.\r\nPA 1", "KW", "ir", "KW ir\r\nAU Kwon, A.\r\nPA 1"},
      {"VO Also 3", "SO", "X.", "SO X.\r\nVO Also 3"},
  };
  for (const auto& k : cases) {
    const TagEdit e = PickListLine(QString::fromLatin1(k.text), QString::fromLatin1(k.tag),
                                   QString::fromLatin1(k.value));
    EXPECT_EQ(e.text, QString::fromLatin1(k.result)) << k.text;
    // The caret belongs at the end of the first line, where the value was written: before the
    // first carriage return, or at the end of a text of one line. For "AU Smith, J.\r\nPY 1979"
    // that is 12.
    EXPECT_EQ(e.caret, e.text.indexOf(QLatin1Char('\r')) < 0 ? e.text.size() : e.text.indexOf(QLatin1Char('\r')))
        << k.text;
  }
}

// The same protocol as for compounds, with what is particular to references: Yes/No questions, a
// report in the information window and the default reference.
TEST_F(ReferenceEditorTest, SaveReportsAsksWithYesNoAndSetsTheDefaultReference) {
  ReferenceEditor* e = Editor();
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit new reference"));
  EXPECT_EQ(e->TextNum->text(), QStringLiteral("1"));
  // The number box already holds 1, yet it stays hidden while the reference is new.
  EXPECT_FALSE(e->TextNum->isVisibleTo(e));
  struct Call {
    int32_t target, flags;
    int64_t stamp;
  };
  std::vector<Call> calls;
  // One reply for each expected call, since front() on an empty deque is undefined. The second
  // carries a text along with its success, which has to end up in the report.
  std::deque<RegisterReply> script = {
      {RegisterAsk, 0, 1 << 13, QStringLiteral("A reference with the same source exists (#2)")},
      {RegisterSaved, 4, 0, QStringLiteral("AU 'smith, j' stored as 'Smith, J.'")}};
  e->Register = [&](int32_t target, const QString&, int32_t flags, int64_t stamp) {
    calls.push_back({target, flags, stamp});
    RegisterReply r = script.front();
    script.pop_front();
    return r;
  };
  e->SetText(QStringLiteral("AU smith, j\r\nSO j am chem soc"));
  // 6 is Yes. The "ok" box that follows gets the default answer.
  answers = {6};
  e->CommandOK_Click();
  ASSERT_EQ(calls.size(), 2u);
  // Bit 13 was asked, and the editor adds bit 0 to mark the repeat as confirmed: 8192 becomes
  // 8193.
  EXPECT_EQ(calls[1].flags, 1 | (1 << 13));
  ASSERT_GE(messages.size(), 2);
  EXPECT_EQ(messages[0], QStringLiteral("A reference with the same source exists (#2)\r\nSave (yes) or Edit again (no)"));
  // 52 goes with the answers 6 and 7; the compound editor's questions for a new record use 49 with
  // 1 and 2.
  EXPECT_EQ(styles[0], 52);
  EXPECT_EQ(messages.last(), QStringLiteral("ok"));
  // The answer of the successful call is reported; the question's answer
  // was reported before it.
  EXPECT_EQ(LastInfo(), std::make_pair(QStringLiteral("Register Reference Report"),
                                       QStringLiteral("AU 'smith, j' stored as 'Smith, J.'")));
  // The reference just saved becomes the default, together with the editor's own record id.
  EXPECT_EQ(core::DefaultReferenceId, 4);
  EXPECT_EQ(e->RecordId, 4);
  EXPECT_EQ(e->RecordEditMode(), EditModeExisting);
  EXPECT_TRUE(e->TextNum->isVisibleTo(e));
  EXPECT_EQ(e->CommandCancel->text(), QStringLiteral("&Close"));

  // No: nothing saved, the text stays; "exist" without a record asks for a
  // number and calls nothing.
  script = {{RegisterAsk, 0, 1 << 13, QStringLiteral("Same again")}};
  messages.clear();
  calls.clear();
  e->SetText(QStringLiteral("AU Jones, B."));
  answers = {7};
  e->CommandOK_Click();
  ASSERT_EQ(calls.size(), 1u);
  // The first save tied the editor to reference 4, so this OK is an update even though its text is
  // new.
  EXPECT_EQ(calls[0].target, 4);
  EXPECT_EQ(e->Text(), QStringLiteral("AU Jones, B."));
  // Set by hand to get the existing mode without a record. The script is empty here, so the editor
  // has to stop before it calls Register.
  e->RecordId = 0;
  messages.clear();
  e->CommandOK_Click();
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(messages, QStringList{QStringLiteral("Please specify a reference number or register as new reference")});
  // Still the value of the first save: neither the declined save nor the missing number touched
  // it.
  EXPECT_EQ(core::DefaultReferenceId, 4);
}

// On a real database.
class ReferenceEngineTest : public ReferenceEditorTest {
 protected:
  // The assertions are fatal because no test here makes sense without an open database; a failure
  // skips the test body.
  void SetUp() override {
    ReferenceEditorTest::SetUp();
    zt1::session::ResetForTests();
    ASSERT_TRUE(dir.isValid());
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, core::MainClient), EngineOk);
    file = dir.filePath(QStringLiteral("r.0zt")).toStdString();
    ASSERT_EQ(CREATEDATABASEZT(file, "", "", "", "", "", 0, core::MainClient), EngineOk);
    std::string c, i;
    int32_t id = 0, attr = 0;
    ASSERT_EQ(OPENDATABASEZT(file, c, i, "(default)", "", 0, id, attr, core::MainClient), 4);
    // The direct engine call above returned level 4, and the slot is given the same value.
    core::Slots[core::SlotMain].SlotLevel = 4;
  }
  // Forms first, then sessions, so that no editor is still open on a session that has been reset.
  void TearDown() override {
    ReferenceEditorTest::TearDown();
    zt1::session::ResetForTests();
    core::MainClient = 0;
  }
  // An id of 0 stores a new reference and returns the number it got; any other id overwrites that
  // reference. The check is EXPECT because a fatal assertion cannot be used in a function that
  // returns a value.
  int32_t Register(int32_t id, const std::string& text) {
    int32_t flags = 0;
    std::string answer;
    EXPECT_EQ(REGISTERREFERENCEMANUAL(id, text, answer, flags, 0, core::MainClient), -1) << answer;
    return id;
  }
  static QStringList Entries(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
  }
  // Finds a row by the start of its text, so "AU" finds "AU Authors" wherever it stands in the
  // list. Without a match the result is -1.
  static int Row(const QStringList& tags, const char* tag) {
    for (int i = 0; i < tags.size(); ++i)
      if (tags[i].startsWith(QLatin1String(tag))) return i;
    return -1;
  }
  QStringList Tags(ReferenceEditor* e) { return Entries(e->CList); }
  QTemporaryDir dir;
  std::filesystem::path file;
};

// Follows the pick lists from an empty database to stored entries: what they offer, how keys and
// clicks choose, and how the chosen line enters the text and is saved.
TEST_F(ReferenceEngineTest, PickListsOfferTheStoredEntries) {
  ReferenceEditor* e = Editor();
  const QStringList tags = Tags(e);
  EXPECT_EQ(tags, (QStringList{"NO RegNo", "AU Authors", "SO Source", "ED Editors", "VO Volume",
                               "PA Pages", "PY Year", "KW Key Words"}));
  // No authors stored: the tag line alone; no keywords: only the focus.
  e->CList_Click(Row(tags, "AU"));
  EXPECT_FALSE(e->AUList->isVisibleTo(e));
  EXPECT_EQ(e->Text(), QStringLiteral("AU "));
  e->CList_Click(Row(tags, "KW"));
  EXPECT_FALSE(e->KWList->isVisibleTo(e));
  // The click on KW found nothing to offer and added no line, so the text is still the one from
  // the click on AU.
  EXPECT_EQ(e->Text(), QStringLiteral("AU "));
  e->CList_Click(Row(tags, "SO"));
  EXPECT_TRUE(e->SOList->isVisibleTo(e));
  // The entry for a new source is offered even with nothing stored, so this list opens where the
  // author list did not.
  EXPECT_EQ(Entries(e->SOList), QStringList{" New Source"});

  // The two references spell one author differently, "smith, j a" and "Smith, J. A.". Both count
  // under one entry, which the list below shows as "smith j a [2]".
  Register(0, "AU smith, j a; Jones, B.\r\nSO j am chem soc\r\nPY 1979\r\nKW NMR");
  Register(0, "AU Smith, J. A.\r\nSO Angew. Chem.\r\nPY 1980");
  e->SetText(QStringLiteral("PY 2001\r\nau Miller, K."));
  e->CList_Click(Row(tags, "AU"));
  // Opening one list closes the other.
  EXPECT_FALSE(e->SOList->isVisibleTo(e));
  ASSERT_TRUE(e->AUList->isVisibleTo(e));
  EXPECT_EQ(Entries(e->AUList), (QStringList{" New Author", "jones b [1]", "smith j a [2]"}));
  // The list opens at the right edge of the tag list.
  EXPECT_EQ(e->AUList->x(), e->CList->x() + e->CList->width());
  // The arrow keys move without choosing; Enter chooses.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(e->AUList, &down);
  // The down key is still held at this point, so the click handler must treat the changed row as
  // movement and leave the text alone. The key release that follows ends this state.
  e->AUList->setCurrentRow(2);
  e->PickList_Click(e->AUList);
  EXPECT_EQ(e->Text(), QStringLiteral("PY 2001\r\nau Miller, K."));
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(e->AUList, &up);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(e->AUList, &enter);
  // The entry "smith j a [2]" loses its count, becomes "Smith, J. A." and joins the author already
  // typed; the line moves to the top and its small "au" becomes "AU".
  EXPECT_EQ(e->Text(), QStringLiteral("AU Miller, K.; Smith, J. A.\r\nPY 2001"));
  EXPECT_FALSE(e->AUList->isVisibleTo(e));
  // The list is emptied as well as hidden, and filled afresh at the next click on a tag.
  EXPECT_EQ(e->AUList->count(), 0);

  e->CList_Click(Row(tags, "SO"));
  EXPECT_EQ(Entries(e->SOList), (QStringList{" New Source", "angew chem [1]", "j am chem soc [1]"}));
  e->SOList->setCurrentRow(2);
  e->PickList_Click(e->SOList);
  // There was no SO line, so one is made on top and the AU line moves down to second place.
  EXPECT_EQ(e->Text(), QStringLiteral("SO J. Am. Chem. Soc.\r\nAU Miller, K.; Smith, J. A.\r\nPY 2001"));
  e->CList_Click(Row(tags, "KW"));
  ASSERT_TRUE(e->KWList->isVisibleTo(e));
  // Row 1 is the stored keyword, listed as "nmr" although it was registered as "NMR".
  e->KWList->setCurrentRow(1);
  e->PickList_Click(e->KWList);
  EXPECT_TRUE(e->Text().startsWith(QStringLiteral("KW nmr\r\nSO J. Am. Chem. Soc.\r\n")));
  // The chosen lines register as they stand.
  answers = {6};
  e->CommandOK_Click();
  EXPECT_EQ(messages.last(), QStringLiteral("ok"));
  EXPECT_EQ(e->RecordId, 3);
  EXPECT_EQ(core::DefaultReferenceId, 3);
  e->CList_Click(Row(tags, "AU"));
  // The counts take in the reference just saved: "miller k" is new and "smith j a" rises from 2 to
  // 3.
  EXPECT_EQ(Entries(e->AUList),
            (QStringList{" New Author", "jones b [1]", "miller k [1]", "smith j a [3]"}));
}

TEST_F(ReferenceEngineTest, LoadSaveRoundTripChangeSinceLoadAndDeletedMeanwhile) {
  // The entity &#321; stands for the character U+0141, which has no place in Latin-1, while 0xFC
  // does. The test needs both kinds.
  const std::string text =
      "AU M\xfcller, H.; Smith, J. A.\r\nED Jones, B.; &#321;ukasz, A.\r\nSO J. Am. Chem. Soc.\r\nVO 101\r\nPA 34-38\r\n"
      "PY 1979\r\nKW NMR; synthesis";
  ASSERT_EQ(Register(0, text), 1);
  core::CurrentReferenceId = 1;
  ReferenceEditor* e = Editor();
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit reference 1"));
  EXPECT_EQ(e->RecordEditMode(), EditModeExisting);
  const QString loaded = e->Text();
  // Two authors stored in one line come back as one AU line each, so the loaded text is not the
  // text registered. The comparisons below therefore use the loaded one.
  EXPECT_TRUE(loaded.startsWith(QString::fromLatin1("AU M\xfcller, H.\r\nAU Smith, J. A.\r\n"))) << loaded.toStdString();
  // A character outside Latin-1 survives the load and the save.
  EXPECT_TRUE(loaded.contains(QString(QChar(0x141)) + QStringLiteral("ukasz, A."))) << loaded.toStdString();
  // An unchanged save gives the same text back.
  e->CommandOK_Click();
  EXPECT_EQ(messages.last(), QStringLiteral("ok"));
  EXPECT_EQ(e->Text(), loaded);

  // Another window changes reference 1 meanwhile: asked, No keeps the text.
  Register(1, "AU Other, A.");
  // The write above went past the editor, which still holds what it noted at load. The extra
  // keyword marks this text as the editor's own.
  e->SetText(loaded + QStringLiteral("\r\nKW mine"));
  messages.clear();
  answers = {7};
  e->CommandOK_Click();
  EXPECT_EQ(messages, QStringList{QStringLiteral("Reference #1 was changed since it was loaded. Overwrite?")});
  EXPECT_EQ(styles.back(), 52 + platform::MbDefaultButton2) << "Enter keeps the other edit";
  EXPECT_EQ(e->Text(), loaded + QStringLiteral("\r\nKW mine"));
  // After No nothing in the editor has moved on, so the same OK asks again and Yes lets it
  // through.
  answers = {6};
  e->CommandOK_Click();
  EXPECT_EQ(messages.last(), QStringLiteral("ok"));
  EXPECT_TRUE(e->Text().contains(QStringLiteral("mine")));

  // Deleted meanwhile: refused with the reason, the text stays; as a new
  // entry it saves.
  ASSERT_EQ(DELETEREFERENCE(1, core::MainClient), EngineOk);
  const QString mine = e->Text();
  messages.clear();
  e->CommandOK_Click();
  // One message and no question: a deleted reference cannot be overwritten by confirming.
  EXPECT_EQ(messages, QStringList{QStringLiteral("Reference #1 does not exist or has been deleted")});
  EXPECT_EQ(e->Text(), mine);
  // Changes the mode and keeps the text, so the same content can be stored under another number.
  e->SetMode(EditModeNew);
  EXPECT_FALSE(e->TextNum->isVisibleTo(e));
  e->CommandOK_Click();
  EXPECT_EQ(messages.last(), QStringLiteral("ok"));
  // The new entry gets 2; the number of the deleted reference is not used again.
  EXPECT_EQ(e->RecordId, 2);

  // The number box: Enter loads what it names, and shows 0 for nothing.
  e->TextNum->setText(QStringLiteral("77"));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(e->TextNum, &enter);
  // No reference 77 exists. The box falls back to 0, while the editor keeps the record it had.
  EXPECT_EQ(e->TextNum->text(), QStringLiteral("0"));
  EXPECT_EQ(e->RecordId, 2);
  // Clearing drops the link to the record as well as the text, so the next save makes a new
  // reference.
  e->CommandClear_Click();
  EXPECT_EQ(e->RecordId, 0);
  EXPECT_EQ(e->Text(), QString());
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit new reference"));
}

// A reference dropped from the template database lends its text to the one being edited, whose
// number and mode stay.
TEST_F(ReferenceEngineTest, TemplateReferenceDropReplacesTheTextOnly) {
  ASSERT_EQ(Register(0, "AU Main, A.\r\nPY 2000"), 1);
  const std::filesystem::path templateFile = dir.filePath(QStringLiteral("t.0zt")).toStdString();
  ASSERT_EQ(CREATEDATABASEZT(templateFile, "", "", "", "", "", 0, core::MainClient), EngineOk);
  // A second session under the same client keeps the template file open beside the main database.
  const int32_t other = GETSECONDARYUSERID(core::MainClient);
  std::string c, i;
  int32_t id = 0, attr = 0;
  int32_t ref = 0, flags = 0;
  std::string answer;
  // Gives the main database a reference 2. The first drop below then names an existing record, so
  // it is ignored for its session and not for a missing number.
  ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Other, O.", answer, flags, 0, core::MainClient), -1);
  // A reference in the template file, written before it is opened as the
  // template.
  ASSERT_EQ(OPENDATABASEZT(templateFile, c, i, "(default)", "", 0, id, attr, other), 4);
  // The call before left 2 in ref, which would address an existing record; 0 asks for a new one.
  ref = 0;
  ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Template, T.\r\nPY 1999", answer, flags, 0, other), -1) << answer;
  ASSERT_EQ(CLOSEDATABASEZT(other), EngineOk);
  ASSERT_GE(OPENDATABASEZT(templateFile, c, i, "(default)", "", 2, id, attr, other), 2);
  core::TemplateSession = other;

  core::CurrentReferenceId = 1;
  ReferenceEditor* e = Editor();
  const QString mine = e->Text();
  // From the main database: ignored.
  core::HandOver.ReferenceId = 2;
  core::HandOver.Session = core::MainClient;
  e->DropOnText();
  EXPECT_EQ(e->Text(), mine);
  // Number 1 exists in both databases with different authors, so the text shows that the session
  // was used to look it up.
  core::HandOver.ReferenceId = 1;
  core::HandOver.Session = other;
  e->DropOnText();
  EXPECT_TRUE(e->Text().startsWith(QStringLiteral("AU Template, T.\r\nPY 1999"))) << e->Text().toStdString();
  // Still the main database's reference 1, so a later OK would update that one with the template's
  // text.
  EXPECT_EQ(e->RecordId, 1);
  EXPECT_EQ(e->RecordEditMode(), EditModeExisting);
  EXPECT_EQ(e->TextNum->text(), QStringLiteral("1"));
  // Both are shared state outside the fixture, so the test puts them back itself.
  core::TemplateSession = 0;
  core::ClearHandOverRecord();
}

TEST_F(ReferenceEngineTest, ReadLevelIsRefusedAndTheTextStays) {
  // The fixture's database is closed first, so the same client can open the protected file.
  ASSERT_EQ(CLOSEDATABASEZT(core::MainClient), EngineOk);
  const std::filesystem::path protectedFile = dir.filePath(QStringLiteral("p.0zt")).toStdString();
  ASSERT_EQ(CREATEDATABASEZT(protectedFile, "", "", "r", "e", "m", 0, core::MainClient), EngineOk);
  std::string c, i;
  int32_t id = 0, attr = 0;
  // Opened with "r" the file gives level 2 and not 4, and the slot is set to match.
  ASSERT_EQ(OPENDATABASEZT(protectedFile, c, i, "(default)", "r", 0, id, attr, core::MainClient), 2);
  core::Slots[core::SlotMain].SlotLevel = 2;
  ReferenceEditor* e = Editor();
  e->SetText(QStringLiteral("AU Smith, J."));
  e->CommandOK_Click();
  // The refusal is the one message: no question and no "ok" come with it.
  EXPECT_EQ(messages, QStringList{QStringLiteral("Missing access rights\r\nEdit rights are required")});
  EXPECT_EQ(e->Text(), QStringLiteral("AU Smith, J."));
  // The refused save leaves the editor in new mode and the default reference at 0, as if OK had
  // not been pressed.
  EXPECT_EQ(e->RecordEditMode(), EditModeNew);
  EXPECT_EQ(core::DefaultReferenceId, 0);
}

}  // namespace
