// Related records of every window kind against the relations of the SD
// fixture, the compounds of chosen pair columns, the selection as a new
// list, the Stop rule and what code 50 hands over.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "core/command_channel.h"
#include "core/progress.h"
#include "jobs_fixture.h"
#include "results/display_jobs.h"
#include "results/extraction.h"
#include "results/sel_row.h"

using namespace results;
using admintest::Script;

namespace {

// Gives the window in a slot of a kind's registry, or null if the slot is empty, because
// qobject_cast passes null through. The tests use null to show that no list was opened.
results::Display* ListIn(int16_t kind, int16_t slot = 1) {
  return qobject_cast<results::Display*>(core::RegistryOf(kind).Windows[static_cast<size_t>(slot)].data());
}

// Tells a Script step which widget to answer. The handlers cast to Sel_Row without a check of
// their own and depend on this test.
bool IsChooser(QWidget* w) { return qobject_cast<Sel_Row*>(w) != nullptr; }

}  // namespace

// The tests open a window, send it a command and then look at what it left behind: the list in the
// registry, the shared hit state and the texts collected in messages. The expected records come
// from relations, which follows the links between compounds, properties and references
// independently of the command being tested.
class ExtractionTest : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    OpenCopy();
  }
};

// The other tests take their expected results from relations, so it is first compared with what
// the engine returns for every property. If this test fails, the results of the others mean
// little.
TEST_F(ExtractionTest, TheFixtureHoldsTheRelationsOfItsSdText) {
  ASSERT_EQ(relations.compounds, 6);
  ASSERT_EQ(relations.properties(), 6);
  ASSERT_EQ(relations.references, 3);
  for (int32_t p = 1; p <= relations.properties(); ++p) {
    int32_t compound = 0, reference = 0, next = 0, value = 0;
    int16_t binKind = 0;
    std::string cl, rl, text;
    ASSERT_EQ(GETSINGLEPROPERTY(p, compound, reference, cl, rl, text, next, 1, binKind, value,
                                core::MainClient),
              EngineOk);
    // compoundOf and referenceOf are indexed by the property number, which starts at 1.
    EXPECT_EQ(compound, relations.compoundOf[static_cast<size_t>(p)]) << p;
    EXPECT_EQ(reference, relations.referenceOf[static_cast<size_t>(p)]) << p;
  }
}

TEST_F(ExtractionTest, EveryWindowKindListsItsRelatedRecords) {
  const Relations& r = relations;
  struct Case {
    int16_t kind;
    Records shown;   // the record of a single window, the hits of a list
    int16_t code;
    Records expected;
  };
  // Chosen with gaps, so that a command working on a whole range instead of the hits would be
  // noticed.
  const Records someCompounds{1, 3, 4}, someProperties{3, 5, 6}, someReferences{1, 3};
  const Case cases[] = {
      {core::WinSingleCompound, {1}, core::CmdExtractCompounds, {1}},
      {core::WinSingleCompound, {1}, core::CmdExtractProperties, r.propertiesOfCompounds({1})},
      {core::WinSingleCompound, {1}, core::CmdExtractReferences,
       r.referencesOfProperties(r.propertiesOfCompounds({1}))},
      {core::WinSingleProperty, {3}, core::CmdExtractCompounds, r.compoundsOfProperties({3})},
      {core::WinSingleProperty, {3}, core::CmdExtractProperties, {3}},
      {core::WinSingleProperty, {3}, core::CmdExtractReferences, r.referencesOfProperties({3})},
      {core::WinSingleReference, {2}, core::CmdExtractCompounds,
       r.compoundsOfProperties(r.propertiesOfReferences({2}))},
      {core::WinSingleReference, {2}, core::CmdExtractProperties, r.propertiesOfReferences({2})},
      {core::WinSingleReference, {2}, core::CmdExtractReferences, {2}},
      {core::WinCompoundList, someCompounds, core::CmdExtractProperties,
       r.propertiesOfCompounds(someCompounds)},
      {core::WinCompoundList, someCompounds, core::CmdExtractReferences,
       r.referencesOfProperties(r.propertiesOfCompounds(someCompounds))},
      {core::WinPropertyList, someProperties, core::CmdExtractCompounds,
       r.compoundsOfProperties(someProperties)},
      {core::WinPropertyList, someProperties, core::CmdExtractReferences,
       r.referencesOfProperties(someProperties)},
      {core::WinReferenceList, someReferences, core::CmdExtractCompounds,
       r.compoundsOfProperties(r.propertiesOfReferences(someReferences))},
      {core::WinReferenceList, someReferences, core::CmdExtractProperties,
       r.propertiesOfReferences(someReferences)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", code " << c.code);
    // Starting without windows puts the new list into slot 1 of its kind, where ListIn looks. No
    // list case extracts its own kind, so the source window does not take that slot.
    CloseAllWindows();
    messages.clear();
    // A list kind gets all the records as hits, while a single window shows the one record of its
    // case.
    results::Display* d = core::IsListKind(c.kind) ? OpenListOf(c.kind, c.shown)
                                           : OpenSingle(c.kind, *c.shown.begin());
    ASSERT_NE(d, nullptr);
    // An empty result opens no window, so such a case could not pass the checks below.
    ASSERT_FALSE(c.expected.empty()) << "a case that finds something";
    core::SendCommand(d, c.code);
    const int16_t target = ExtractionTargetKind(c.code);
    results::Display* list = ListIn(target);
    ASSERT_NE(list, nullptr) << "a new list of the target kind";
    EXPECT_EQ(HitsOf(list), c.expected);
    EXPECT_EQ(list->HitTotal, static_cast<int32_t>(c.expected.size()));
    // A run that was not stopped leaves the title empty.
    EXPECT_EQ(list->ListTitle, QString());
    ASSERT_EQ(messages.size(), 1u);
    // Only the ending is compared, because the count and the noun before it differ from case to
    // case.
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral(" found"))) << messages[0].toStdString();
  }
}

TEST_F(ExtractionTest, ACompoundWithoutPropertiesFindsNothing) {
  // The window itself is valid. Only the extraction comes back empty, which must give one message
  // and no list.
  results::Display* d = OpenSingle(core::WinSingleCompound, 3);   // no data fields in its record
  ASSERT_TRUE(relations.propertiesOfCompounds({3}).empty());
  core::SendCommand(d, core::CmdExtractProperties);
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("nothing found")});
  EXPECT_EQ(ListIn(core::WinPropertyList), nullptr);
}

TEST_F(ExtractionTest, PairListsGiveTheCompoundsOfTheChosenRowsOrOfAllMembers) {
  // (1, 2, 3), (4, 2, 0), (5, 2, 1)
  core::PairCount = 3;
  core::PairColumns = 3;
  // The 0 in the second pair stands for no compound in the third column and must not turn up among
  // the results.
  const int32_t members[3][3] = {{1, 2, 3}, {4, 2, 0}, {5, 2, 1}};
  for (size_t i = 0; i < 3; ++i) {
    core::PairFirst[i + 1] = members[i][0];
    core::PairSecond[i + 1] = members[i][1];
    core::PairThird[i + 1] = members[i][2];
  }
  results::Display* d = Open(core::WinPairList);
  ASSERT_NE(d, nullptr);
  Draw(d);

  struct Case {
    std::vector<int> unchecked;
    Records expected;
  };
  // The expected sets follow from the columns left checked. Without rows 1 and 3 only the second
  // column remains, 2 in every pair, giving {2}. Without row 2 the columns 1, 4, 5 and 3, 0, 1
  // remain, giving {1, 3, 4, 5}.
  const Case cases[] = {
      {{}, {1, 2, 3, 4, 5}},
      {{1, 3}, {2}},   // the second compound once, however often it occurs
      {{2}, {1, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.size());
    messages.clear();
    Script script;
    // The step is prepared before the command is sent, because the chooser opens and is answered
    // while SendCommand runs. script.done() afterwards shows that it really appeared.
    script.then(IsChooser, [&](QWidget* w) {
      auto* chooser = static_cast<Sel_Row*>(w);
      EXPECT_FALSE(chooser->CheckRow[3]->isHidden()) << "three columns offer the third row";
      for (int row : c.unchecked) chooser->CheckRow[static_cast<size_t>(row)]->setChecked(false);
      chooser->CommandOK->click();
    });
    core::SendCommand(d, core::CmdExtractCompounds);
    EXPECT_TRUE(script.done());
    // No window is closed between the cases, so slot 1 has to show the result of each case in
    // turn.
    results::Display* list = ListIn(core::WinCompoundList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(HitsOf(list), c.expected);
    EXPECT_EQ(core::HitCount, static_cast<int32_t>(c.expected.size()));
  }

  // A cancelled chooser, or one with no row left, ends the command quietly.
  for (bool cancel : {true, false}) {
    // Remembered so that the list in slot 1 can be compared afterwards. Both ways out of the
    // chooser must leave it in place and show no message.
    platform::Form* before = ListIn(core::WinCompoundList);
    messages.clear();
    Script script;
    script.then(IsChooser, [&](QWidget* w) {
      auto* chooser = static_cast<Sel_Row*>(w);
      if (cancel) {
        chooser->CommandCancel->click();
        return;
      }
      for (int row = 1; row <= 3; ++row) chooser->CheckRow[static_cast<size_t>(row)]->setChecked(false);
      chooser->CommandOK->click();
    });
    core::SendCommand(d, core::CmdExtractCompounds);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ListIn(core::WinCompoundList), before) << "no new window";
  }

  // Properties and references are extracted for all members of the pairs, without a chooser, so no
  // script is prepared for the two commands below.
  const Records all{1, 2, 3, 4, 5};
  core::SendCommand(d, core::CmdExtractProperties);
  ASSERT_NE(ListIn(core::WinPropertyList), nullptr);
  EXPECT_EQ(HitsOf(ListIn(core::WinPropertyList)), relations.propertiesOfCompounds(all));
  core::SendCommand(d, core::CmdExtractReferences);
  ASSERT_NE(ListIn(core::WinReferenceList), nullptr);
  EXPECT_EQ(HitsOf(ListIn(core::WinReferenceList)),
            relations.referencesOfProperties(relations.propertiesOfCompounds(all)));
}

TEST_F(ExtractionTest, TwoColumnPairListsOfferTwoRowsBothChecked) {
  // The two pairs are (1, 101) and (2, 102). With both columns checked, all four members become
  // hits.
  results::Display* d = OpenPairs(2, 2);
  ASSERT_NE(d, nullptr);
  Script script;
  script.then(IsChooser, [](QWidget* w) {
    auto* chooser = static_cast<Sel_Row*>(w);
    EXPECT_TRUE(chooser->CheckRow[3]->isHidden());
    EXPECT_TRUE(chooser->CheckRow[1]->isChecked());
    EXPECT_TRUE(chooser->CheckRow[2]->isChecked());
    // Entry 0 is no row of the chooser. The rows are counted from 1, as in the pair columns.
    EXPECT_FALSE(chooser->CheckRow[0]->isChecked());
    chooser->CommandOK->click();
  });
  core::SendCommand(d, core::CmdExtractCompounds);
  EXPECT_TRUE(script.done());
  EXPECT_EQ(Bits(core::HitBitmap), (Records{1, 2, 101, 102}));
}

TEST_F(ExtractionTest, AStoppedExtractionIsShownAsIncomplete) {
  struct Case {
    bool stopped;
    int32_t hits;
    QString message;   // the message shown
    QString title;     // the title of the list opened; none without a window
    bool window;
  };
  // A stopped run that found something keeps the normal message and marks the list's title. When
  // nothing was found there is no window to carry the mark, so the message itself says that the
  // result is incomplete.
  const Case cases[] = {
      {false, 2, QStringLiteral("2 compounds found"), QString(), true},
      {true, 2, QStringLiteral("2 compounds found"), QStringLiteral("(incomplete)"), true},
      {true, 0, QStringLiteral("nothing found (incomplete)"), QString(), false},
      {false, 0, QStringLiteral("nothing found"), QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    CloseAllWindows();
    messages.clear();
    // The result is set up by hand, bits 1 to hits and the matching HitCount, so the display of
    // the outcome is tested without running a job.
    ClearHitBitmap();
    for (int32_t r = 1; r <= c.hits; ++r) setBit(core::HitBitmap, static_cast<size_t>(r));
    core::HitCount = c.hits;
    ShowExtractionResult(core::WinCompoundList, c.stopped);
    EXPECT_EQ(messages, std::vector<QString>{c.message});
    results::Display* list = ListIn(core::WinCompoundList);
    // The guard on the next line is needed because two of the cases expect no window at all.
    ASSERT_EQ(list != nullptr, c.window);
    if (list) { EXPECT_EQ(list->ListTitle, c.title); }
  }
}

TEST_F(ExtractionTest, StopBeforeTheJobStartsReportsNothingFoundIncomplete) {
  results::Display* d = OpenListOf(core::WinCompoundList, {1, 2});
  // Stop is pressed as the progress window comes up, before the engine's
  // start signal is delivered.
  struct Stopper : QObject {
    // Installed on the application, the filter sees the events of every object and acts only when
    // a progress window is shown. Returning false lets each event continue as usual.
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show)
        if (auto* progress = qobject_cast<core::SuchStatus*>(o)) {
          pressed = true;
          progress->Ende_Click();
        }
      return false;
    }
    bool pressed = false;
  } stopper;
  qApp->installEventFilter(&stopper);
  core::SendCommand(d, core::CmdExtractProperties);
  qApp->removeEventFilter(&stopper);
  // Without this check the test could pass although the progress window never came up and nothing
  // was stopped.
  ASSERT_TRUE(stopper.pressed);
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("nothing found (incomplete)")});
  EXPECT_EQ(ListIn(core::WinPropertyList), nullptr);
}

TEST_F(ExtractionTest, ExtractSelectedCopiesTheSelectedPairsInOrder) {
  results::Display* d = OpenPairs(6, 3);
  ASSERT_NE(d, nullptr);
  // In a pair list each pair has its own element in Selection. In a compound list each record is
  // one bit, set with setBit.
  d->Selection[2] = d->Selection[5] = 0xFFFF;
  d->SelectedCount = 2;
  answers = {platform::IdNo};
  // Cleared beforehand, so the values checked below can only come from the command.
  core::HitCount = 0;
  core::NewWindowKind = 0;
  core::SendCommand(d, core::CmdExtractSelected);
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("keep old list")});
  EXPECT_EQ(styles[0], platform::MbYesNoCancel + platform::MbIconQuestion);
  EXPECT_EQ(core::NewWindowKind, core::WinPairList);
  ASSERT_EQ(core::PairCount, 2);
  EXPECT_EQ(core::PairColumns, 3);
  // The selected pairs move to the front in their old order. Pair 2 becomes number 1 and pair 5
  // becomes number 2, which reads (5, 105, 205).
  for (int32_t i = 1; i <= 2; ++i) {
    const int32_t old = i == 1 ? 2 : 5;
    EXPECT_EQ(core::PairFirst[static_cast<size_t>(i)], old);
    EXPECT_EQ(core::PairSecond[static_cast<size_t>(i)], 100 + old);
    EXPECT_EQ(core::PairThird[static_cast<size_t>(i)], 200 + old);
  }
  EXPECT_EQ(core::RegistryOf(core::WinPairList).Kept[1], 0) << "No leaves the window unkept";
}

TEST_F(ExtractionTest, ExtractSelectedAsksToKeepTheOldList) {
  struct Case {
    int16_t answer;
    bool kept;
    bool result;
  };
  // Yes and No both carry out the extraction and differ only in whether the old window is kept.
  // Cancel does neither, so the kind and the hit count stay at 0.
  const Case cases[] = {
      {platform::IdYes, true, true}, {platform::IdNo, false, true}, {platform::IdCancel, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    CloseAllWindows();
    // Each case begins with empty lists, and the display window is registered again after the
    // reset.
    core::ResetHitLists();
    results::RegisterDisplayWindow();
    messages.clear();
    results::Display* d = OpenListOf(core::WinCompoundList, {1, 2, 4, 5});
    setBit(d->Selection, 2);
    setBit(d->Selection, 5);
    d->SelectedCount = 2;
    answers = {c.answer};
    core::HitCount = 0;
    core::NewWindowKind = 0;
    core::SendCommand(d, core::CmdExtractSelected);
    ASSERT_EQ(messages.size(), 1u);
    // A kept window is marked with -1 in the registry, and its label becomes visible at the same
    // time.
    EXPECT_EQ(core::RegistryOf(core::WinCompoundList).Kept[1] == -1, c.kept);
    EXPECT_EQ(d->LabelKeep->isHidden(), !c.kept);
    EXPECT_EQ(core::NewWindowKind, c.result ? core::WinCompoundList : 0);
    EXPECT_EQ(core::HitCount, c.result ? 2 : 0);
    if (c.result) { EXPECT_EQ(Bits(core::HitBitmap), (Records{2, 5})); }
  }
  // A kept window is not asked again.
  messages.clear();
  // This is the window of the last case, where the answer was Cancel, so it is still open and not
  // kept until the button handler runs.
  results::Display* d = ListIn(core::WinCompoundList);
  ASSERT_NE(d, nullptr);
  d->CommandKeep_Click();
  // The old selection of 2 and 5 has to go, or the count of 1 below would not match the bits.
  std::fill(d->Selection.begin(), d->Selection.end(), 0);
  setBit(d->Selection, 1);
  d->SelectedCount = 1;
  core::SendCommand(d, core::CmdExtractSelected);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(core::HitCount, 1);
}

TEST_F(ExtractionTest, ContributeHandsOverTheRecordOrThePairs) {
  results::Display* single = OpenSingle(core::WinSingleReference, 2);
  core::CurrentReferenceId = 0;
  ContributeList(*single);
  EXPECT_EQ(core::CurrentReferenceId, 2);

  results::Display* pairs = OpenPairs(3, 2);
  core::PairCount = 0;
  // Set to a value the list does not have, so the 2 found afterwards shows that the command hands
  // over the column count along with the pairs.
  core::PairColumns = 3;
  core::SendCommand(pairs, core::CmdContributeList);
  EXPECT_EQ(core::PairCount, 3);
  EXPECT_EQ(core::PairColumns, 2);
  EXPECT_EQ(core::PairFirst[3], 3);
  EXPECT_EQ(core::PairSecond[3], 103);
}
