// Deleting a window's current record (from the database or only from the
// list) and one action for every property of a property list, on fresh
// copies of the fixture database; the modify-properties dialog is a
// stand-in that answers as the user would.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "core/command_channel.h"
#include "core/editor_types.h"
#include "jobs_fixture.h"
#include "results/delete_modify.h"
#include "results/display_jobs.h"

using namespace results;
using admintest::Script;

namespace {

const QString Crlf = QStringLiteral("\r\n");

// The object name tells the choice dialog apart from other windows while a script runs.
bool IsChoice(QWidget* w) { return w->objectName() == QLatin1String("DecideFrm"); }

// Answers the "Delete" choice with option k (0 = Cancel); reports the text
// it showed.
Script::Act Choose(int k, QString* shown) {
  // The act runs later, while the command is being handled, so the string behind shown must still
  // exist then. A null pointer means the caller does not want the text.
  return [k, shown](QWidget* w) {
    // Read before a button is clicked, because the click ends the dialog.
    if (auto* info = w->findChild<QLabel*>(QStringLiteral("LabelInfo")); info && shown)
      *shown = info->text();
    if (k == 0) {
      w->findChild<QPushButton*>(QStringLiteral("CommandCancel"))->click();
      return;
    }
    // The radio button is found by its number: k = 2 looks for "Option1_2".
    w->findChild<QRadioButton*>(QStringLiteral("Option1_%1").arg(k))->click();
    w->findChild<QPushButton*>(QStringLiteral("CommandOK"))->click();
  };
}

// Works on its own copy of the set, and a number that is not in it is simply passed over.
Records Without(Records all, const Records& gone) {
  for (int32_t r : gone) all.erase(r);
  return all;
}

}  // namespace

// Shared by the delete and modify tests. Expected results are written as the full set of records
// less those that should be gone, so a record lost by mistake shows up as well.
class DeleteTest : public JobsTest {
 protected:
  void TearDown() override {
    // The registered function may hold a pointer to the test object, so it must not stay behind in
    // the global after the test.
    core::PropRedefine = nullptr;
    JobsTest::TearDown();
  }

  // The rows of a list page start at row 1; this moves the mark to row.
  static void MarkRow(results::Display* d, int row) { d->CurrentRow = static_cast<int16_t>(row); }

  // In a fresh copy the numbers run from 1 without gaps, so the whole set follows from the count.
  Records allProperties() const { return OneTo(relations.properties()); }
  Records allCompounds() const { return OneTo(relations.compounds); }
  Records allReferences() const { return OneTo(relations.references); }
};

TEST_F(DeleteTest, ACompoundIsDeletedWithItsPropertiesOnlyAfterBothQuestions) {
  OpenCopy();
  const Records ofCompound = relations.propertiesOfCompounds({1});
  // The wording of the second question depends on this number, so it is confirmed first.
  ASSERT_EQ(ofCompound.size(), 2u);
  const QString question = QStringLiteral("Compound has 2 property entries") + Crlf +
                           QStringLiteral("These entries will also be deleted") + Crlf +
                           QStringLiteral("Continue");
  struct Case {
    std::deque<int16_t> answers;
    std::vector<QString> asked;
    bool deleted;
  };
  // The case that deletes must stay last. All three use the same copy of the database, and
  // compound 1 is gone after it.
  const Case cases[] = {
      {{platform::IdNo}, {QStringLiteral("Delete record from database")}, false},
      {{platform::IdYes, platform::IdNo}, {QStringLiteral("Delete record from database"), question}, false},
      {{platform::IdYes, platform::IdYes}, {QStringLiteral("Delete record from database"), question}, true},
  };
  for (const Case& c : cases) {
    // Gives each case its own number in a failure message: 10 for No, 20 for Yes and No, 21 for
    // Yes twice.
    SCOPED_TRACE(c.answers.size() * 10 + c.deleted);
    CloseAllWindows();
    messages.clear();
    styles.clear();
    results::Display* d = OpenSingle(core::WinSingleCompound, 1);
    answers = c.answers;
    core::SendCommand(d, core::CmdDelete);
    EXPECT_EQ(messages, c.asked);
    // Covers the question about the property entries as well as the first one; both must have the
    // second button, No, as their default.
    for (int16_t style : styles)
      EXPECT_EQ(style, platform::MbYesNo + platform::MbIconExclamation + platform::MbDefaultButton2)
          << "Enter keeps the records";
    const Records goneCompounds = c.deleted ? Records{1} : Records{};
    const Records goneProperties = c.deleted ? ofCompound : Records{};
    EXPECT_EQ(LiveCompounds(), Without(allCompounds(), goneCompounds));
    EXPECT_EQ(LiveProperties(), Without(allProperties(), goneProperties));
    // The references cited by the deleted properties stay in the database.
    EXPECT_EQ(LiveReferences(), allReferences());
  }
  // The numbers stay: the counts do not go down.
  EXPECT_EQ(core::Slots[core::SlotMain].CompoundCount, relations.compounds);
}

// No answer is queued, yet the compound goes: the fixture's reply to an unanswered box counts as
// consent here. Without property entries there is no second question.
TEST_F(DeleteTest, ACompoundWithoutPropertiesIsAskedOnce) {
  OpenCopy();
  ASSERT_TRUE(relations.propertiesOfCompounds({3}).empty());
  results::Display* d = OpenSingle(core::WinSingleCompound, 3);
  core::SendCommand(d, core::CmdDelete);
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("Delete record from database")});
  EXPECT_EQ(LiveCompounds(), Without(allCompounds(), {3}));
  EXPECT_EQ(LiveProperties(), allProperties());
}

// One row is marked and the choice dialog is answered in its three possible ways: 0 cancels, 1
// takes the record off the list only, and 2 deletes it from the database, after a question about
// the properties that cite it.
TEST_F(DeleteTest, AListAtMasterLevelOffersRemovingOrDeleting) {
  OpenCopy();
  const Records cited = relations.propertiesOfReferences({2});
  ASSERT_EQ(cited.size(), 2u);
  struct Case {
    int choice;
    std::vector<QString> asked;
    Records listed, liveReferences, liveProperties;
  };
  const QString question = QStringLiteral("Reference has 2 property entries") + Crlf +
                           QStringLiteral("These entries will also be deleted") + Crlf +
                           QStringLiteral("Continue");
  // Choice 2 changes the database that the cases share, so it comes last. Choices 0 and 1 leave it
  // complete for the next round.
  const Case cases[] = {
      {0, {}, {1, 2, 3}, allReferences(), allProperties()},
      {1, {}, {1, 3}, allReferences(), allProperties()},
      {2, {question}, {1, 3}, {1, 3}, Without(allProperties(), cited)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    CloseAllWindows();
    messages.clear();
    results::Display* d = OpenListOf(core::WinReferenceList, {1, 2, 3});
    // Only a marker, set by hand so that the test can see whether the command clears it.
    d->ListFile = QStringLiteral("/tmp/refs.ZLR");
    // With hits 1, 2 and 3 the second row holds reference 2.
    MarkRow(d, 2);
    QString shown;
    Script script;
    // Queued before the command is sent, since the command returns only when the dialog has been
    // answered.
    script.then(IsChoice, Choose(c.choice, &shown));
    core::SendCommand(d, core::CmdDelete);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(shown, QStringLiteral("Deleting entry: ") + Crlf + QStringLiteral("reference #2"));
    EXPECT_EQ(messages, c.asked);
    EXPECT_EQ(HitsOf(d), c.listed);
    // The total is kept apart from the hit bitmap, so both are checked: 3 after Cancel, 2 after
    // the other choices.
    EXPECT_EQ(d->HitTotal, static_cast<int32_t>(c.listed.size()));
    EXPECT_EQ(d->ListFile.isEmpty(), c.choice != 0) << "the list no longer matches its file";
    EXPECT_EQ(LiveReferences(), c.liveReferences);
    EXPECT_EQ(LiveProperties(), c.liveProperties);
    EXPECT_EQ(LiveCompounds(), allCompounds());
  }
}

TEST_F(DeleteTest, APropertyRowIsDescribedByItsPlainText) {
  OpenCopy();
  results::Display* d = OpenListOf(core::WinPropertyList, {1, 2});
  QString shown;
  Script script;
  // Cancel is enough here: the description is on show before the choice is made, and the database
  // stays as it was.
  script.then(IsChoice, Choose(0, &shown));
  core::SendCommand(d, core::CmdDelete);
  EXPECT_TRUE(script.done());
  ASSERT_TRUE(shown.startsWith(QStringLiteral("Deleting entry: ") + Crlf));
  // Skips the heading: "Deleting entry: " has 16 characters and the line break 2.
  const QString description = shown.mid(18);
  EXPECT_FALSE(description.isEmpty());
  EXPECT_FALSE(description.contains(QChar(1))) << "no markup";
  EXPECT_EQ(description, description.trimmed());
  EXPECT_EQ(LiveProperties(), allProperties());
}

// Below Master level there is no choice to offer, so the row leaves the list at once without a
// dialog or a question. The hits, the selection, both counts and the page must all follow, while
// the database keeps the compound.
TEST_F(DeleteTest, AtEditLevelAListOnlyRemovesTheRow) {
  OpenCopy(QStringLiteral("edit"));
  ASSERT_EQ(core::Slots[core::SlotMain].SlotLevel, core::LevelEdit);
  results::Display* d = OpenListOf(core::WinCompoundList, {1, 2, 3});
  d->ListFile = QStringLiteral("/tmp/c.ZLC");
  setBit(d->Selection, 2);
  setBit(d->Selection, 3);
  // The count is stored beside the bits, so a test that sets bits by hand has to set it too.
  d->SelectedCount = 2;
  MarkRow(d, 2);
  Script script;   // no dialog may come up
  core::SendCommand(d, core::CmdDelete);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(HitsOf(d), (Records{1, 3}));
  EXPECT_EQ(d->HitTotal, 2);
  EXPECT_FALSE(bitIsSet(d->Selection, 2)) << "the selection follows the list";
  EXPECT_EQ(d->SelectedCount, 1);
  EXPECT_TRUE(d->ListFile.isEmpty());
  // Compound 3 has moved up from the third row to the second.
  EXPECT_EQ(d->RowIds[2], 3) << "the page was read again";
  EXPECT_EQ(LiveCompounds(), allCompounds());

  // The same record again: its bit is gone, so the count stays.
  d->RowIds[1] = 2;
  MarkRow(d, 1);
  DeleteCurrentRecord(*d);
  EXPECT_EQ(d->HitTotal, 2);

  // Single windows at this level do not take part.
  results::Display* single = OpenSingle(core::WinSingleCompound, 1);
  EXPECT_FALSE(DeleteApplies(*single));
  // Called directly, past DeleteApplies, to show that the function checks the level itself and
  // explains its refusal.
  DeleteCurrentRecord(*single);
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("Missing access rights") + Crlf +
                                           QStringLiteral("Master rights are required")});
  EXPECT_EQ(LiveCompounds(), allCompounds());
}

TEST_F(DeleteTest, ARefusalOfTheEngineDeletesNothingAndKeepsTheRecordListed) {
  // A stale level: the window believes it has Master rights, the engine
  // gave Edit rights.
  OpenCopy(QStringLiteral("edit"));
  // Only the slot's field changes; the engine still holds the database open with Edit rights. The
  // window therefore offers deletion, and the refusal comes from the engine.
  core::Slots[core::SlotMain].SlotLevel = core::LevelMaster;
  results::Display* d = OpenListOf(core::WinCompoundList, {1, 2, 3});
  Script script;
  script.then(IsChoice, Choose(2, nullptr));
  // Yes is for the question about the property entries, OK for the message that reports the
  // refusal.
  answers = {platform::IdYes, platform::IdOk};
  core::SendCommand(d, core::CmdDelete);
  EXPECT_TRUE(script.done());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Compound has 2 property entries")));
  EXPECT_TRUE(messages[1].contains(QStringLiteral("rights"))) << messages[1].toStdString();
  // The record leaves the list only after the engine has deleted it, so a refused deletion keeps
  // the bit and the total.
  EXPECT_EQ(HitsOf(d), (Records{1, 2, 3}));
  EXPECT_EQ(d->HitTotal, 3);
  EXPECT_EQ(LiveCompounds(), allCompounds());
  EXPECT_EQ(LiveProperties(), allProperties());
}

// In a pair list a row is one place within a pair, and HitTotal counts pairs. Taking out a member
// writes 0 in its place, so that the other members keep their columns.
TEST_F(DeleteTest, RemovingAPairMemberLeavesAZeroInItsColumn) {
  OpenCopy(QStringLiteral("edit"));
  results::Display* d = OpenPairs(2, 3);
  ASSERT_NE(d, nullptr);
  // Row 2 is the second place of the first pair, so PairColumn2[1] becomes 0. Its neighbours 1 and
  // 201 stay, and so does 102 in the second pair.
  MarkRow(d, 2);
  core::SendCommand(d, core::CmdDelete);
  EXPECT_EQ(d->HitTotal, 2) << "the pair stays";
  EXPECT_EQ(d->PairColumn1[1], 1);
  EXPECT_EQ(d->PairColumn2[1], 0);
  EXPECT_EQ(d->PairColumn3[1], 201);
  EXPECT_EQ(d->PairColumn2[2], 102);
  // The emptied place is no record: the command on it does nothing.
  MarkRow(d, 2);
  // Record 0 stands for no record, which is how the delete command knows to leave the emptied
  // place alone.
  EXPECT_EQ(CurrentRecordOf(*d), 0);
}

TEST_F(DeleteTest, OnAnEmptyPageTheCommandDoesNothing) {
  OpenCopy();
  results::Display* d = OpenListOf(core::WinPropertyList, {});
  ASSERT_EQ(d->RowsOnPage, 0);
  Script script;
  // Tried as a command and as a direct call, so that an empty page is covered whichever way the
  // function is reached.
  core::SendCommand(d, core::CmdDelete);
  DeleteCurrentRecord(*d);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(d->HitTotal, 0);
}

// A list takes delete even at Read level, because removing a row touches only the list. A single
// window needs Master rights, since it can only delete from the database. Modify needs a property
// list, Master level and a registered dialog, all three together.
TEST_F(DeleteTest, WhichWindowsTakeDeleteAndModify) {
  OpenCopy();
  // Being registered is all that matters here; ModifyApplies asks whether a dialog exists, and its
  // answer is not used.
  core::PropRedefine = [](const QString&) { return core::PropRedefineAnswer{}; };
  struct Case {
    int16_t kind;
    int16_t level;
    bool deletes, modifies;
  };
  const Case cases[] = {
      {core::WinSingleCompound, core::LevelMaster, true, false},
      {core::WinSingleCompound, core::LevelEdit, false, false},
      {core::WinSingleProperty, core::LevelRead, false, false},
      {core::WinCompoundList, core::LevelRead, true, false},
      {core::WinPropertyList, core::LevelEdit, true, false},
      {core::WinPropertyList, core::LevelMaster, true, true},
      {core::WinReferenceList, core::LevelMaster, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", level " << c.level);
    CloseAllWindows();
    // The copy is opened once and only the slot's level is changed, before the window for the case
    // opens.
    core::Slots[core::SlotMain].SlotLevel = c.level;
    results::Display* d = core::IsListKind(c.kind) ? OpenListOf(c.kind, {1}) : OpenSingle(c.kind, 1);
    EXPECT_EQ(DeleteApplies(*d), c.deletes);
    EXPECT_EQ(ModifyApplies(*d), c.modifies);
  }
  core::PropRedefine = nullptr;
  results::Display* d = OpenListOf(core::WinPropertyList, {1});
  // Set to Master again so that the missing dialog is the only thing left to refuse the command.
  core::Slots[core::SlotMain].SlotLevel = core::LevelMaster;
  EXPECT_FALSE(ModifyApplies(*d)) << "no dialog registered";
}

// --- Modify properties ---------------------------------------------------------------

TEST(ModifyPlan, TheAnswerIsCheckedAndTurnedIntoOneAction) {
  using core::PropRedefineAnswer;
  // Fills in a whole dialog answer, including fields that do not belong to the chosen action.
  // Action -1 means nothing was chosen and has no name to look up.
  auto answer = [](int16_t action, const char* comp, const char* ref, const char* t1, const char* t2,
                   bool check1) {
    static const char* const names[4] = {"delete", "move to compound", "move to reference",
                                         "replace text"};
    PropRedefineAnswer a;
    a.Action = action;
    a.ActionText = action >= 0 ? QLatin1String(names[action]) : QString();
    a.TextComp = QLatin1String(comp);
    a.TextRef = QLatin1String(ref);
    a.Text1 = QLatin1String(t1);
    a.Text2 = QLatin1String(t2);
    a.Check1 = check1;
    return a;
  };
  struct Case {
    const char* name;
    PropRedefineAnswer answer;
    bool planned;
    QString question;
    // In a plan, -1 means that the compound or reference stays as it is. Mode 0 replaces no text,
    // 1 replaces it ignoring case, and 2 only where the case matches. Rows without a plan are not
    // compared on these values.
    int32_t compound, reference, mode;
  };
  // The numbers are tried at the limits passed to PlanModify, 20 compounds and 10 references: "20"
  // is accepted, "21" and reference "11" are not. A leading # and blanks are allowed, and "3.6" is
  // rounded to 4.
  const Case cases[] = {
      {"delete", answer(0, "", "", "", "", false), true, "Delete records from database", -1, -1, 0},
      {"#12", answer(1, " #12 ", "", "", "", false), true, "Move records to compound #12", 12, -1, 0},
      {"rounded", answer(1, "3.6", "", "", "", false), true, "Move records to compound #4", 4, -1, 0},
      {"the last compound", answer(1, "20", "", "", "", false), true, "Move records to compound #20", 20, -1, 0},
      {"0", answer(1, "0", "", "", "", false), false, "", 0, 0, 0},
      {"above the count", answer(1, "21", "", "", "", false), false, "", 0, 0, 0},
      {"no number", answer(1, "abc", "", "", "", false), false, "", 0, 0, 0},
      {"reference", answer(2, "", "#7", "", "", false), true, "Move records to reference #7", -1, 7, 0},
      {"reference above the count", answer(2, "", "11", "", "", false), false, "", 0, 0, 0},
      {"replace", answer(3, "", "", "mp", "m.p.", false), true,
       "Replace 'mp' with 'm.p.' in text and text/value fields", -1, -1, 1},
      {"case sensitive", answer(3, "", "", "mp", "MP", true), true,
       "Replace 'mp' with 'MP' in text and text/value fields", -1, -1, 2},
      {"equal texts", answer(3, "", "", "mp", "mp", false), false, "", 0, 0, 0},
      {"no old text", answer(3, "", "", "", "x", false), false, "", 0, 0, 0},
      {"no new text", answer(3, "", "", "x", "", false), false, "", 0, 0, 0},
      {"no action", answer(-1, "12", "", "", "", false), false, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ModifyPlan> plan = PlanModify(c.answer, 20, 10);
    ASSERT_EQ(plan.has_value(), c.planned);
    if (!plan) continue;
    EXPECT_EQ(plan->question, c.question);
    EXPECT_EQ(plan->compound, c.compound);
    EXPECT_EQ(plan->reference, c.reference);
    EXPECT_EQ(plan->mode, c.mode);
  }
  PropRedefineAnswer cancelled = answer(0, "", "", "", "", false);
  // The same answer gives a valid plan in the first row of the table, so it is the cancel flag
  // alone that stops it here.
  cancelled.CheckCancel = true;
  EXPECT_FALSE(PlanModify(cancelled, 20, 10));
}

// Adds a dialog that answers without a user. Its function is cleared again by the inherited
// TearDown, as it holds a pointer to this object.
class ModifyTest : public DeleteTest {
 protected:
  // The stand-in dialog: records what it was shown and gives the answer.
  void Answer(int16_t action, const QString& a = {}, const QString& b = {}, bool check1 = false) {
    static const char* const names[4] = {"delete", "move to compound", "move to reference",
                                         "replace text"};
    core::PropRedefineAnswer answer;
    answer.Action = action;
    answer.ActionText = QLatin1String(names[action]);
    if (action == core::RedefineMoveToCompound) answer.TextComp = a;
    if (action == core::RedefineMoveToReference) answer.TextRef = a;
    // Filled whatever the action is, so a move to "#5" also carries "#5" in Text1. The plan has to
    // read only the fields of its own action.
    answer.Text1 = a;
    answer.Text2 = b;
    answer.Check1 = check1;
    // The answer is copied into the function, so it outlives this call and serves as many commands
    // as the test sends.
    core::PropRedefine = [this, answer](const QString& label) {
      labels.push_back(label);
      return answer;
    };
  }
  // Captions the dialog was opened with; an empty list shows that it never came up.
  std::vector<QString> labels;
};

TEST_F(ModifyTest, DeleteRemovesEveryListedPropertyAndClosesTheEmptyList) {
  OpenCopy();
  results::Display* d = OpenListOf(core::WinPropertyList, {1, 3, 5});
  // A QPointer turns null when its window is destroyed, so the last check can be made whether the
  // window was deleted or merely unloaded.
  QPointer<results::Display> window(d);
  Answer(core::RedefineDelete);
  answers = {platform::IdYes};
  core::SendCommand(d, core::CmdModifyProperties);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0], d->WindowCaption);
  // The plan's question comes without a question mark; the box adds it, together with the line
  // about undo. The second box reports the result.
  EXPECT_EQ(messages, (std::vector<QString>{QStringLiteral("Delete records from database?") + Crlf +
                                                QStringLiteral("(no undo function available)"),
                                            QStringLiteral("3 properties deleted")}));
  EXPECT_EQ(LiveProperties(), (Records{2, 4, 6}));
  EXPECT_TRUE(!window || !window->IsLoaded()) << "the emptied list closes";
}

TEST_F(ModifyTest, NoCancelAndMissingDataChangeNothing) {
  OpenCopy();
  results::Display* d = OpenListOf(core::WinPropertyList, {1, 3, 5});
  struct Case {
    const char* name;
    int16_t action;
    QString a, b;
    std::deque<int16_t> answers;
    std::vector<QString> shown;
  };
  const Case cases[] = {
      {"No", core::RedefineDelete, {}, {}, {platform::IdNo},
       {QStringLiteral("Delete records from database?") + Crlf + QStringLiteral("(no undo function available)")}},
      {"compound 0", core::RedefineMoveToCompound, QStringLiteral("0"), {}, {}, {QStringLiteral("Missing data")}},
      {"equal texts", core::RedefineReplaceText, QStringLiteral("sample"), QStringLiteral("sample"), {},
       {QStringLiteral("Missing data")}},
  };
  // One window serves all the cases, which works only because none of them may change its hits or
  // the database.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    Answer(c.action, c.a, c.b);
    answers = c.answers;
    core::SendCommand(d, core::CmdModifyProperties);
    EXPECT_EQ(messages, c.shown);
    EXPECT_TRUE(d->IsLoaded());
    EXPECT_EQ(HitsOf(d), (Records{1, 3, 5}));
    EXPECT_EQ(LiveProperties(), allProperties());
  }
  // Cancel in the dialog: nothing is asked.
  messages.clear();
  Answer(core::RedefineDelete);
  // Fetches the answer just registered by calling its function, sets the cancel flag in the copy,
  // and registers that in its place. Apart from the flag it is the complete delete answer used in
  // the first case.
  auto answer = core::PropRedefine(QString());
  answer.CheckCancel = true;
  core::PropRedefine = [answer](const QString&) { return answer; };
  core::SendCommand(d, core::CmdModifyProperties);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(LiveProperties(), allProperties());
}

TEST_F(ModifyTest, MoveToCompoundMovesEveryListedProperty) {
  OpenCopy();
  results::Display* d = OpenListOf(core::WinPropertyList, {1, 3});
  Answer(core::RedefineMoveToCompound, QStringLiteral("#5"));
  core::SendCommand(d, core::CmdModifyProperties);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], QStringLiteral("Move records to compound #5?") + Crlf +
                             QStringLiteral("(no undo function available)"));
  EXPECT_EQ(messages[1], QStringLiteral("2 properties changed"));
  // Reads back all the properties, not just the listed ones: 1 and 3 must now belong to compound 5
  // and the others to the compound they had before.
  for (int32_t p = 1; p <= relations.properties(); ++p) {
    int32_t compound = 0, reference = 0, next = 0, value = 0;
    int16_t binKind = 0;
    std::string cl, rl, text;
    GETSINGLEPROPERTY(p, compound, reference, cl, rl, text, next, 1, binKind, value, core::MainClient);
    EXPECT_EQ(compound, p == 1 || p == 3 ? 5 : relations.compoundOf[static_cast<size_t>(p)]) << p;
  }
  EXPECT_TRUE(d->IsLoaded());
  // A moved property keeps its number, so the hits still name the same records.
  EXPECT_EQ(d->HitTotal, 2) << "the list keeps its hits";
}

TEST_F(ModifyTest, AContentRefusalLeavesThatPropertyAndTheRestGoOn) {
  OpenCopy();
  // Property 4 holds "sample" 100 times: the replacement would make it
  // longer than a text may be.
  ASSERT_NE(PropertyText(4).find("sample sample"), std::string::npos);
  results::Display* d = OpenListOf(core::WinPropertyList, {1, 4, 6});
  const std::string before4 = PropertyText(4);
  // Each "sample" of 6 characters becomes 250, so 100 of them add 24,400 characters to property 4.
  // Case is ignored because the last argument keeps its default, false.
  Answer(core::RedefineReplaceText, QStringLiteral("sample"), QString(250, QLatin1Char('b')));
  core::SendCommand(d, core::CmdModifyProperties);
  ASSERT_EQ(messages.size(), 2u);
  // Properties 1 and 6 lie on either side of the refused one, so a count of 2 shows that the run
  // went on after the refusal.
  EXPECT_TRUE(messages[1].startsWith(QStringLiteral("2 properties changed, 1 left unchanged") + Crlf))
      << messages[1].toStdString();
  // The first line and its line break take exactly 40 characters, so whatever goes beyond that is
  // the reason.
  EXPECT_GT(messages[1].size(), 40) << "with the reason";
  EXPECT_EQ(PropertyText(4), before4);
  EXPECT_NE(PropertyText(1).find(std::string(250, 'b')), std::string::npos);
  EXPECT_NE(PropertyText(6).find(std::string(250, 'b')), std::string::npos) << "ignoring case";
  EXPECT_EQ(PropertyText(1).find("sample"), std::string::npos);
}

// Unlike a text that grows too long, missing rights would stop every property alike, so the run
// ends at the first refusal and counts the rest as unchanged.
TEST_F(ModifyTest, ARefusalOfTheLevelStopsAtOnce) {
  // The window's level is stale; the engine refuses the first property.
  OpenCopy(QStringLiteral("edit"));
  core::Slots[core::SlotMain].SlotLevel = core::LevelMaster;
  results::Display* d = OpenListOf(core::WinPropertyList, {1, 3, 5});
  Answer(core::RedefineDelete);
  core::SendCommand(d, core::CmdModifyProperties);
  // One question and one report, not a message for each of the three properties.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[1].startsWith(QStringLiteral("0 properties deleted, 3 left unchanged") + Crlf))
      << messages[1].toStdString();
  EXPECT_TRUE(messages[1].contains(QStringLiteral("rights")));
  EXPECT_TRUE(d->IsLoaded()) << "a list that still holds its properties stays";
  EXPECT_EQ(HitsOf(d), (Records{1, 3, 5}));
  EXPECT_EQ(LiveProperties(), allProperties());

  // Told at a level below Master, the window refuses before the dialog.
  core::Slots[core::SlotMain].SlotLevel = core::LevelEdit;
  messages.clear();
  labels.clear();
  // Called directly on the window that is already open: the level is looked up at the time of the
  // call, so the change just made takes effect.
  ModifyProperties(*d);
  EXPECT_TRUE(labels.empty());
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("Missing access rights") + Crlf +
                                           QStringLiteral("Master rights are required")});
}
