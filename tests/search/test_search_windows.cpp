// The search windows around their engine calls: the runner's order of the
// criteria, the combining of one Start, the Stop rule, the refusals, the
// command slot, and the registration-number window's kinds.  The engine
// searches are scripted (the progress window and its protocol are real);
// the searches on a real database are in test_engine_search.cpp.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <map>

#include "core/shared_state.h"
#include "platform/help_viewer.h"
#include "search/s_comp.h"
#include "search/s_reg.h"
#include "search_fixture.h"

using namespace searchtest;
using search::S_Comp;
using search::S_Reg;

namespace {

// The compound window with its engine searches scripted: each search type
// finds the records given for it; Stop can be pressed during the k-th
// search.
class ScriptedComp : public S_Comp {
 public:
  // A copy of the criterion fields as they stood during one search, so that a test can look at
  // each search after the Start has ended.
  struct Made {
    int16_t type;
    QString nameQuery;
    int32_t massLow, massHigh;
    FormulaBounds min, max;
  };
  std::vector<Made> made;
  std::map<int16_t, std::vector<int32_t>> finds;
  // Counts from 1. With 0 no Stop is pressed, because made already holds the running search when
  // the two are compared.
  size_t stopDuring = 0;

  // Replaces the engine call only. Hits go back the way the window expects them, as bits in
  // HitBitmap and their number in HitCount; the combining of the criteria stays with the real
  // code.
  void MakeEngineSearch() override {
    made.push_back({SearchType, NameQuery, MassLow, MassHigh, FormulaMin, FormulaMax});
    if (made.size() == stopDuring) PressStop();
    int32_t n = 0;
    // Indexing the map creates an empty entry for a type without a script, so such a search finds
    // nothing.
    for (int32_t r : finds[SearchType]) {
      Mark(core::HitBitmap, {r});
      ++n;
    }
    core::HitCount = n;
  }
  std::vector<int16_t> Types() const {
    std::vector<int16_t> out;
    for (const Made& m : made) out.push_back(m.type);
    return out;
  }
};

class CompoundWindowTest : public SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    // A window without compounds searches nothing, so the count is set before the window is made.
    Counts(10);
    w = new ScriptedComp;
    w->Show();
  }

  void Enter(const char* names, const char* formula, const char* mass) {
    w->NameParts->setPlainText(QString::fromUtf8(names));
    w->TextFormula->setText(QString::fromUtf8(formula));
    w->Text2->setText(QString::fromUtf8(mass));
  }

  // Becomes null when the window is destroyed, which lets a test check that an unloaded window is
  // really gone.
  QPointer<ScriptedComp> w;
};

}  // namespace

TEST_F(CompoundWindowTest, CriteriaAreSearchedNamesMassFormulaAndAnded) {
  Enter("benz\nacid", "C6 H>=6", "100-200");
  // Names and mass share 2, 3, 4 and 40; the formula then removes 2 and leaves 3, 4 and 40.
  // Records 1, 5 and 6 are each missing from at least one search.
  w->finds = {{search::SearchByNames, {1, 2, 3, 4, 40}},
              {search::SearchByMass, {2, 3, 4, 5, 40}},
              {search::SearchByFormula, {3, 4, 6, 40}}};
  w->CommandStart_Click();

  EXPECT_EQ(w->Types(), (std::vector<int16_t>{search::SearchByNames, search::SearchByMass,
                                              search::SearchByFormula}));
  ASSERT_EQ(w->made.size(), 3u);
  // Every search had its criterion in the window's fields when it ran.
  EXPECT_EQ(w->made[0].nameQuery, QStringLiteral("benz?acid"));
  // Masses are passed in thousandths, so 100-200 becomes 100000 to 200000.
  EXPECT_EQ(w->made[1].massLow, 100000);
  EXPECT_EQ(w->made[1].massHigh, 200000);
  // The bounds are indexed by atomic number, 6 for carbon and 1 for hydrogen. "H>=6" names no
  // upper limit, and the bound for it is 256.
  EXPECT_EQ(w->made[2].min[6], 6);
  EXPECT_EQ(w->made[2].max[1], 256);
  EXPECT_EQ(w->made[2].min[0], -1);
  EXPECT_EQ(w->SearchesRun, 3);

  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].kind, core::WinCompoundList);
  EXPECT_EQ(lists[0].records, (std::vector<int32_t>{3, 4, 40}));
  // The last search alone reports four hits, so passing on its HitCount unchanged would show up
  // here.
  EXPECT_EQ(lists[0].hitCount, 3) << "the count of the combined bitmap";
  EXPECT_EQ(lists[0].title, QString());
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("3 compounds found")});
  // The normalised criteria stay in their boxes.
  EXPECT_EQ(w->TextFormula->text(), QStringLiteral("C 6 H >=6 "));
  // The boxes are rewritten in the form the window read, which makes visible how an entry was
  // understood.
  EXPECT_EQ(w->Text2->text(), QStringLiteral("100.0 - 200.0"));
}

TEST_F(CompoundWindowTest, StopEndsTheStartAndTheListIsMarkedIncomplete) {
  Enter("benz", "C6", "180");
  w->finds = {{search::SearchByNames, {1, 2, 3}},
              {search::SearchByMass, {2, 3}},
              {search::SearchByFormula, {3}}};
  // Stop falls into the mass search. Its hits still count, so names and mass give 2 and 3; the
  // formula search, which would leave only 3, is not made.
  w->stopDuring = 2;
  w->CommandStart_Click();

  EXPECT_EQ(w->Types(), (std::vector<int16_t>{search::SearchByNames, search::SearchByMass}))
      << "no search after the one that was stopped";
  EXPECT_TRUE(w->Stopped());
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].records, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(lists[0].title, search::IncompleteTitle);

  // The next Start is a new one: nothing of the Stop is left.
  lists.clear();
  w->stopDuring = 0;
  // made is emptied so that its size counts the searches of the second Start alone.
  w->made.clear();
  w->CommandStart_Click();
  EXPECT_EQ(w->made.size(), 3u);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].records, (std::vector<int32_t>{3}));
  EXPECT_EQ(lists[0].title, QString());
}

TEST_F(CompoundWindowTest, StoppedSearchThatFoundNothingIsNotReportedAsComplete) {
  Enter("benz", "", "");
  // No hits are scripted, so the stopped search opens no list that could carry the incomplete
  // title. The message has to say it instead.
  w->stopDuring = 1;
  w->CommandStart_Click();
  EXPECT_TRUE(lists.empty());
  EXPECT_EQ(messages, std::vector<QString>{search::NothingFoundIncomplete});
}

TEST_F(CompoundWindowTest, OneCriterionFindingNothingEmptiesTheCombination) {
  Enter("benz", "", "180");
  // The name search finds two records, but an empty second set leaves nothing to combine. No empty
  // list is opened.
  w->finds = {{search::SearchByNames, {1, 2}}, {search::SearchByMass, {}}};
  w->CommandStart_Click();
  EXPECT_EQ(w->made.size(), 2u);
  EXPECT_TRUE(lists.empty());
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("nothing found")});
}

TEST_F(CompoundWindowTest, NothingEnteredOrNoCompoundsSearchesNothing) {
  // Blanks and line ends alone count as an empty box. The status line is cleared first and then
  // names the three boxes to fill in.
  Enter(" \n ", "  ", " ");
  w->CommandStart_Click();
  EXPECT_TRUE(w->made.empty());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(statusMessages, (std::vector<int16_t>{core::MsgNone, core::MsgNothingToSearch}));
  EXPECT_EQ(core::StatusMessageText(),
            QStringLiteral("Nothing to search: fill in Name Parts, Molecular Formula or Molecular Mass"));

  statusMessages.clear();
  Counts(0);
  Enter("benz", "C6", "180");
  w->CommandStart_Click();
  EXPECT_TRUE(w->made.empty());
  EXPECT_TRUE(messages.empty());
  // Without compounds the Start ends before the status line is cleared, so there is one entry and
  // no MsgNone in front of it.
  EXPECT_EQ(statusMessages, std::vector<int16_t>{core::MsgNoRecords});
  EXPECT_EQ(w->TextFormula->text(), QStringLiteral("C6")) << "nothing was read";
}

// The formula is read before the mass and the name parts are judged. In the first two rows it is
// refused and stays as typed; in the last two it has already been rewritten when another criterion
// is refused. Names that are valid in themselves are not searched either.
TEST_F(CompoundWindowTest, RefusedCriterionEndsTheStartBeforeAnySearch) {
  const struct {
    const char* names;
    bool exactName;
    const char* formula;
    const char* mass;
    QString message;
    const char* formulaAfter;   // what the formula box holds afterwards
  } cases[] = {
      {"benz", false, "6C", "180", search::MsgFormulaStartsWithNumber, "6C"},
      {"benz", false, "CH4", "", QStringLiteral("element 'CH' not found"), "CH4"},
      {"", false, "C6H6", "0", search::MsgWrongMass, "C 6 H 6 "},
      {"benz\nacid", true, "C6H6", "78", search::MsgExactWithManyParts, "C 6 H 6 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    messages.clear();
    Enter(c.names, c.formula, c.mass);
    // One window serves all rows, so the option is set each time and does not carry over from the
    // row before.
    w->OptionExact->setChecked(c.exactName);
    w->CommandStart_Click();
    EXPECT_TRUE(w->made.empty());
    EXPECT_TRUE(lists.empty());
    EXPECT_EQ(messages, std::vector<QString>{c.message});
    EXPECT_EQ(w->TextFormula->text(), QString::fromUtf8(c.formulaAfter));
  }
}

TEST_F(CompoundWindowTest, TooManyNamePartsWarnsAndSearchesTheFirstTwenty) {
  QString lines;
  for (int i = 1; i <= 22; ++i) lines += QStringLiteral("part%1\n").arg(i);
  w->NameParts->setPlainText(lines);
  w->finds = {{search::SearchByNames, {7}}};
  w->CommandStart_Click();
  ASSERT_EQ(w->made.size(), 1u);
  // The parts are joined by '?', so 20 parts have 19 of them. The query ends with part20, and the
  // last two lines are left out.
  EXPECT_EQ(w->made[0].nameQuery.count(QLatin1Char('?')), 19);
  EXPECT_TRUE(w->made[0].nameQuery.endsWith(QLatin1String("?part20")));
  EXPECT_EQ(w->NamePartCount, 20);
  // The warning comes first and does not stop the search, so the result message follows it.
  EXPECT_EQ(messages, (std::vector<QString>{search::MsgTooManyNameParts,
                                            QStringLiteral("1 compound found")}));
}

TEST_F(CompoundWindowTest, ExactOptionsReachTheEngine) {
  Enter(" Ethanol ", "C2H6O1", "");
  w->OptionExact->setChecked(true);
  w->CheckExact->setChecked(true);
  w->CommandStart_Click();
  ASSERT_EQ(w->made.size(), 2u);
  // The blanks around the name are removed before it is enclosed in separators on both sides.
  EXPECT_EQ(w->made[0].nameQuery, core::MarkupSeparator + QStringLiteral("Ethanol") + core::MarkupSeparator);
  EXPECT_EQ(w->made[1].max[0], 6);
  // A second Start reads the rewritten formula back to the same bounds.
  const FormulaBounds min = w->made[1].min, max = w->made[1].max;
  // min and max are copies and survive the clearing of made.
  w->made.clear();
  w->CommandStart_Click();
  ASSERT_EQ(w->made.size(), 2u);
  EXPECT_EQ(w->made[1].min, min);
  EXPECT_EQ(w->made[1].max, max);
}

TEST_F(CompoundWindowTest, ClearEmptiesTheCriteriaButKeepsTheExactName) {
  Enter("benz", "C6", "180");
  w->OptionExact->setChecked(true);
  w->CheckExact->setChecked(true);
  // click() goes through the button's connection, while most tests here call the handler directly.
  w->CommandClear->click();
  EXPECT_TRUE(w->NameParts->toPlainText().isEmpty());
  EXPECT_TRUE(w->TextFormula->text().isEmpty());
  EXPECT_TRUE(w->Text2->text().isEmpty());
  EXPECT_FALSE(w->CheckExact->isChecked());
  EXPECT_TRUE(w->OptionExact->isChecked());
}

TEST_F(CompoundWindowTest, EnterStartsTheSearchExceptInTheNameParts) {
  w->activateWindow();
  Enter("benz", "", "180");
  w->finds = {{search::SearchByNames, {1}}, {search::SearchByMass, {1}}};
  // The mass box has one line, so Return there has no meaning of its own and starts the two
  // searches entered.
  w->Text2->setFocus();
  QTest::keyClick(w->Text2, Qt::Key_Return);
  EXPECT_EQ(w->made.size(), 2u);

  w->made.clear();
  w->NameParts->setFocus();
  QTest::keyClick(w->NameParts, Qt::Key_Return);
  EXPECT_TRUE(w->made.empty());
  // Enter() wrote "benz" without a line end, so the one newline found comes from the key.
  EXPECT_EQ(w->NameParts->toPlainText().count(QLatin1Char('\n')), 1) << "a new line instead";
}

// Sends codes through the window's command slot and looks at the reply. A code the window does not
// handle must return the reply it was sent with, in both modes.
TEST_F(CompoundWindowTest, CommandSlot) {
  // A CmdRun that no Start of this window asked for searches nothing.
  EXPECT_EQ(Send(w, core::CmdRun, core::ReplyPerform), core::ReplyPerform);
  EXPECT_TRUE(w->made.empty());
  // 56 applies in query and in execute mode; other codes leave the reply.
  EXPECT_EQ(Send(w, core::CmdDatabaseClosing, core::ReplyAsk), core::ReplyApplies);
  EXPECT_EQ(Send(w, core::CmdDatabaseClosing, core::ReplyPerform), core::ReplyApplies);
  // These four, one CmdRun and two CmdDatabaseClosing make the seven status messages counted
  // below.
  for (int16_t code : {core::CmdCopyText, core::CmdPrint, core::CmdSave, core::CmdPaste})
    EXPECT_EQ(Send(w, code, core::ReplyAsk), core::ReplyAsk) << code;
  // Each non-zero code clears the status message; the slot goes back to 0.
  EXPECT_EQ(statusMessages.size(), 7u);
  EXPECT_EQ(w->Funktionen(), 0);

  Send(w, core::CmdRefresh, core::ReplyPerform);
  EXPECT_TRUE(platform::Form::IsOpen(w)) << "compounds are there";
  // Properties and references are still there, but this window depends on compounds alone and
  // closes.
  Counts(0, 5, 5);
  Send(w, core::CmdRefresh, core::ReplyPerform);
  EXPECT_FALSE(platform::Form::IsOpen(w)) << "no compounds left";
  Settle();
  EXPECT_TRUE(w.isNull());
}

TEST_F(CompoundWindowTest, CaptionFollowsTheWindowState) {
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Search Compounds"));
  w->showMinimized();
  // The change of the window state arrives as an event, so the caption is right only after the
  // events are processed.
  QCoreApplication::processEvents();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("S Comp"));
  w->showNormal();
  QCoreApplication::processEvents();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Search Compounds"));
}

TEST_F(CompoundWindowTest, ShowingTheWindowKeepsOneInstance) {
  // Closes the scripted window from SetUp, so that ShowCompoundSearch has to make one of its own.
  platform::Form::UnloadAll();
  Settle();
  S_Comp* first = search::ShowCompoundSearch();
  ASSERT_NE(first, nullptr);
  first->TextFormula->setText(QStringLiteral("C6"));
  EXPECT_EQ(search::ShowCompoundSearch(), first);
  EXPECT_EQ(first->TextFormula->text(), QStringLiteral("C6")) << "the criteria stay";
  first->Unload();
  Settle();
  S_Comp* second = search::ShowCompoundSearch();
  ASSERT_NE(second, nullptr);
  // Criteria last as long as the window: showing it again keeps them, a new window after Unload
  // starts empty.
  EXPECT_TRUE(second->TextFormula->text().isEmpty());
}

// --- The registration-number window ---------------------------------------------------

namespace {

class ScriptedReg : public S_Reg {
 public:
  // Holds the fields of all number kinds, not just the one searched, so that a test can see a
  // value left over from an earlier Start.
  struct Call {
    int16_t kind;
    int32_t number;
    QString cas, date;
    int32_t client;
  };
  // One entry per engine search. It stays empty for kinds that are answered without the engine.
  std::vector<Call> calls;
  std::vector<int32_t> finds;
  QString report;
  bool stop = false;

  // The fields are copied before anything else happens. finds, report and stop stay as they are
  // between calls, so a test has to reset them itself.
  void MakeEngineSearch() override {
    calls.push_back({SearchType, RegistrationNumber, CasText, RegistrationDate, RegistrationClient});
    if (stop) PressStop();
    for (int32_t r : finds) Mark(core::HitBitmap, {r});
    core::HitCount = static_cast<int32_t>(finds.size());
    SearchReport = report;
  }
};

class RegistryWindowTest : public SearchFixture {
 protected:
  ScriptedReg* Open(int32_t compounds, int32_t properties, int32_t references, int16_t level) {
    // The window builds its list from these counts and the level, so they are set before it is
    // made.
    Counts(compounds, properties, references, level);
    w = new ScriptedReg;
    w->Show();
    return w;
  }

  std::vector<int16_t> Listed() const {
    std::vector<int16_t> out;
    for (int i = 0; i < w->ListRegs->count(); ++i)
      out.push_back(static_cast<int16_t>(w->ListRegs->item(i)->data(Qt::UserRole).toInt()));
    return out;
  }

  void Start(int16_t kind, const QString& query) {
    // A failed ASSERT leaves this helper but not the test that called it; the checks after the
    // call still run.
    ASSERT_TRUE(w->SelectKind(kind)) << kind;
    w->TextReg->setText(query);
    w->CommandStart_Click();
  }

  QPointer<ScriptedReg> w;
};

}  // namespace

// The tens digit of a kind is the record kind: 1 compounds, 2 properties, 3 references. The kinds
// ending in 4 and 6, date and client, need Master level. Properties have none ending in 2 or 3,
// which is why the full list has 13 entries and not 15.
TEST(RegistryKinds, OfferedByRecordsAndLevel) {
  using V = std::vector<int16_t>;
  const struct {
    int32_t c, p, r;
    int16_t level;
    V kinds;
  } cases[] = {
      {4, 0, 0, core::LevelEdit, V{11, 12, 13}},
      {4, 0, 0, core::LevelMaster, V{11, 12, 13, 14, 16}},
      {0, 3, 0, core::LevelRead, V{21}},
      {0, 3, 0, core::LevelMaster, V{21, 24, 26}},
      {0, 0, 2, core::LevelEdit, V{31, 32, 33}},
      {0, 0, 2, core::LevelMaster, V{31, 32, 33, 34, 36}},
      {1, 1, 1, core::LevelMaster, V{11, 12, 13, 14, 16, 21, 24, 26, 31, 32, 33, 34, 36}},
      {0, 0, 0, core::LevelMaster, V{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c << " " << c.p << " " << c.r << " level " << c.level);
    EXPECT_EQ(search::OfferedNumberKinds(c.c, c.p, c.r, c.level), c.kinds);
  }
}

// The running numbers 11, 21 and 31 need no engine search and give None, as do 15 and 22, which
// are not offered.
TEST(RegistryKinds, EachKindSearchesItsRecordKind) {
  using search::IdSearch;
  const std::pair<int16_t, IdSearch> cases[] = {
      {11, IdSearch::None},       {12, IdSearch::Compounds},  {13, IdSearch::Compounds},
      {14, IdSearch::Compounds},  {16, IdSearch::Compounds},  {21, IdSearch::None},
      {24, IdSearch::Properties}, {26, IdSearch::Properties}, {31, IdSearch::None},
      {32, IdSearch::References}, {33, IdSearch::References}, {34, IdSearch::References},
      {36, IdSearch::References}, {15, IdSearch::None},       {22, IdSearch::None},
  };
  for (const auto& [kind, call] : cases) EXPECT_EQ(search::IdSearchOf(kind), call) << kind;
  // Which list opens follows from the tens digit, whatever the last digit is.
  EXPECT_EQ(search::NumberKindList(14), core::WinCompoundList);
  EXPECT_EQ(search::NumberKindList(26), core::WinPropertyList);
  EXPECT_EQ(search::NumberKindList(33), core::WinReferenceList);
}

// For kinds 12 and 32 an asterisk becomes -1, and text without a usable number, or 0, becomes -2;
// blanks around a number are ignored. CAS numbers and dates go on as text, unread by the window.
// The fields of the other kinds have to be 0 or empty.
TEST_F(RegistryWindowTest, QueriesReachTheEngineInTheirKindsForm) {
  Open(60, 9, 9, core::LevelMaster);
  const struct {
    int16_t kind;
    const char* query;
    int32_t number;
    const char* cas;
    const char* date;
    int32_t client;
  } cases[] = {
      {12, "*", -1, "", "", 0},
      {12, "ABC", -2, "", "", 0},
      {12, " 17 ", 17, "", "", 0},
      {32, "*", -1, "", "", 0},
      {32, "0", -2, "", "", 0},
      {13, "12345-67-4", 0, "12345-67-4", "", 0},
      {33, "101:34589a", 0, "101:34589a", "", 0},
      {14, "<2000/02/18", 0, "", "<2000/02/18", 0},
      {24, ">=1999", 0, "", ">=1999", 0},
      {34, "2001/05", 0, "", "2001/05", 0},
      {16, "3", 0, "", "", 3},
      {26, "3", 0, "", "", 3},
      {36, "3", 0, "", "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.query);
    // One window runs through all rows, so calls and messages are emptied to hold just the current
    // row.
    w->calls.clear();
    messages.clear();
    Start(c.kind, QString::fromUtf8(c.query));
    ASSERT_EQ(w->calls.size(), 1u);
    const ScriptedReg::Call& call = w->calls[0];
    EXPECT_EQ(call.kind, c.kind);
    EXPECT_EQ(call.number, c.number);
    EXPECT_EQ(call.cas, QString::fromUtf8(c.cas));
    EXPECT_EQ(call.date, QString::fromUtf8(c.date));
    EXPECT_EQ(call.client, c.client);
    EXPECT_EQ(messages, std::vector<QString>{search::MsgNothingFound});
  }
}

TEST_F(RegistryWindowTest, InvalidValuesAndTheCasLookAlike) {
  // With 4 compounds and 3 properties, the queries 5 and 4 below lie one beyond the last number.
  Open(4, 3, 0, core::LevelMaster);
  const struct {
    int16_t kind;
    const char* query;
  } invalid[] = {{11, "5"}, {11, "0"}, {11, "-2"}, {21, "4"}, {16, "abc"}, {26, "0"}};
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.query);
    messages.clear();
    Start(c.kind, QString::fromUtf8(c.query));
    EXPECT_TRUE(w->calls.empty());
    EXPECT_TRUE(lists.empty());
    // The refused text is repeated in the message just as it was typed.
    EXPECT_EQ(messages, std::vector<QString>{search::MsgInvalidValue + QString::fromUtf8(c.query)});
  }

  // A running number is marked without the engine and without the
  // progress window.
  messages.clear();
  // 4 is the highest number allowed here, the counterpart of the refused 5. The same holds for
  // property 3 below.
  Start(11, QStringLiteral("4"));
  EXPECT_TRUE(w->calls.empty());
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].kind, core::WinCompoundList);
  EXPECT_EQ(lists[0].records, std::vector<int32_t>{4});
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("1 compound found")});

  lists.clear();
  Start(21, QStringLiteral("3"));
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].kind, core::WinPropertyList);
  EXPECT_EQ(lists[0].records, std::vector<int32_t>{3});

  // Two dashes warn, for every kind but the CAS registry number.
  Counts(60, 3, 0, core::LevelMaster);
  lists.clear();
  messages.clear();
  Start(11, QStringLiteral("50-00-0"));
  ASSERT_EQ(lists.size(), 1u);
  // Reading stops at the first dash, which gives 50. The count was raised to 60 above, as 50 would
  // otherwise be out of range.
  EXPECT_EQ(lists[0].records, std::vector<int32_t>{50});
  EXPECT_EQ(messages, (std::vector<QString>{search::MsgLooksLikeCas, QStringLiteral("1 compound found")}));
  messages.clear();
  Start(13, QStringLiteral("50-00-0"));
  // For kind 13 the dashes are expected, so there is no warning; the search simply has no scripted
  // hits.
  EXPECT_EQ(messages, std::vector<QString>{search::MsgNothingFound});
}

// The four Starts share one window. The 17 of the first must not show in the second, the date of
// the second not in the third, and the -1 that stands for the asterisk not in the fourth.
TEST_F(RegistryWindowTest, EachStartPassesOnlyItsOwnCriterion) {
  Open(10, 0, 10, core::LevelMaster);
  Start(12, QStringLiteral("17"));
  Start(14, QStringLiteral("<2000/02/18"));
  Start(32, QStringLiteral("*"));
  Start(36, QStringLiteral("2"));
  ASSERT_EQ(w->calls.size(), 4u);
  EXPECT_EQ(w->calls[1].number, 0);
  EXPECT_EQ(w->calls[2].date, QString());
  EXPECT_EQ(w->calls[3].number, 0);
  EXPECT_EQ(w->calls[3].client, 2);
}

TEST_F(RegistryWindowTest, HitsReportAndNothingFound) {
  Open(10, 0, 10, core::LevelMaster);
  // Hits and a report: the list, and the report in the information window.
  w->finds = {3, 5};
  // The blanks at the end are part of the test: they must be gone from the text in the information
  // window.
  w->report = QStringLiteral("Check digit of 64-17-4 is wrong (5 expected)   ");
  Start(13, QStringLiteral("64-17-4"));
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].records, (std::vector<int32_t>{3, 5}));
  // When there are hits, the message gives their number and the report goes to the information
  // window alone.
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("2 compounds found")});
  EXPECT_EQ(core::InfoTitles[static_cast<size_t>(core::NewestInfoEntry)], search::SearchReportTitle);
  EXPECT_EQ(core::InfoTexts[static_cast<size_t>(core::NewestInfoEntry)],
            QStringLiteral("Check digit of 64-17-4 is wrong (5 expected)"));

  // No hits with a report: the report instead of "nothing found".
  lists.clear();
  messages.clear();
  w->finds.clear();
  w->report = QStringLiteral("Date not understood: 2000-13 - use (</>) yyyy/mm/dd");
  Start(34, QStringLiteral("2000-13"));
  EXPECT_TRUE(lists.empty());
  EXPECT_EQ(messages, std::vector<QString>{w->report});
  // Without hits the report appears in both places, as the message and as the newest information
  // entry.
  EXPECT_EQ(core::InfoTexts[static_cast<size_t>(core::NewestInfoEntry)], w->report);

  // Stopped: never shown as complete.
  messages.clear();
  // A report left from before would take the place of the message expected here. stop stays on for
  // both Starts that follow.
  w->report.clear();
  w->stop = true;
  Start(32, QStringLiteral("*"));
  EXPECT_EQ(messages, std::vector<QString>{search::NothingFoundIncomplete});
  w->finds = {2};
  Start(32, QStringLiteral("*"));
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].kind, core::WinReferenceList);
  EXPECT_EQ(lists[0].title, search::IncompleteTitle);
}

TEST_F(RegistryWindowTest, EmptyQueryOrNoKindDoesNothing) {
  Open(10, 0, 0, core::LevelEdit);
  Start(12, QStringLiteral("   "));
  // Start has chosen a kind, so the selection is removed by hand. The query is now a valid number,
  // and only the missing kind can prevent the search.
  w->ListRegs->clearSelection();
  w->TextReg->setText(QStringLiteral("12"));
  w->CommandStart_Click();
  EXPECT_TRUE(w->calls.empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(RegistryWindowTest, ListFollowsTheDatabaseAndKeepsTheChosenKind) {
  Open(1234, 0, 0, core::LevelEdit);
  EXPECT_EQ(Listed(), (std::vector<int16_t>{11, 12, 13}));
  EXPECT_EQ(w->SelectedKind(), 11) << "the first entry";
  // The upper end of the hint is the number of compounds, so it has to change with the database.
  EXPECT_EQ(w->Example->text(), QStringLiteral("use 1 - 1234"));
  EXPECT_EQ(w->ListRegs->item(2)->text(), QStringLiteral("Compounds: CAS-RN"));
  w->ListRegs->setCurrentRow(2);
  EXPECT_EQ(w->Example->text(), QStringLiteral("Example: 12345-67-4"));

  // A login at Master level adds the date and client kinds.
  Counts(1234, 0, 7, core::LevelMaster);
  Send(w, core::CmdRefresh, core::ReplyPerform);
  EXPECT_EQ(Listed(), (std::vector<int16_t>{11, 12, 13, 14, 16, 31, 32, 33, 34, 36}));
  // Kind 13 is still offered after the refill, so it stays selected although the list has grown
  // around it.
  EXPECT_EQ(w->SelectedKind(), 13);
  ASSERT_TRUE(w->SelectKind(34));
  EXPECT_EQ(w->Example->text(), QStringLiteral("use (</>) yyyy/mm/dd, e.g. <2000/02/18"));
  ASSERT_TRUE(w->SelectKind(33));
  EXPECT_EQ(w->Example->text(), QStringLiteral("Example: 101:34589a"));
  ASSERT_TRUE(w->SelectKind(36));

  // Below Master the chosen client kind is gone: the first entry again.
  Counts(1234, 0, 7, core::LevelRead);
  Send(w, core::CmdRefresh, core::ReplyPerform);
  EXPECT_EQ(Listed(), (std::vector<int16_t>{11, 12, 13, 31, 32, 33}));
  // Kind 36 is no longer in the list, so the selection falls back to the first entry.
  EXPECT_EQ(w->SelectedKind(), 11);

  // Records of one kind left keep the window; none of any kind close it.
  Counts(0, 2, 0, core::LevelRead);
  Send(w, core::CmdRefresh, core::ReplyPerform);
  EXPECT_TRUE(platform::Form::IsOpen(w));
  EXPECT_EQ(Listed(), std::vector<int16_t>{21});
  Counts(0, 0, 0, core::LevelRead);
  Send(w, core::CmdRefresh, core::ReplyPerform);
  EXPECT_FALSE(platform::Form::IsOpen(w));
}

TEST_F(RegistryWindowTest, AKindClickedWithTheMouseShowsItsHint) {
  Open(1234, 0, 7, core::LevelMaster);
  // The window has to be laid out before the rectangles of the entries can be used for a click.
  QApplication::processEvents();
  const struct {
    int row;
    const char* hint;
  } clicks[] = {{2, "Example: 12345-67-4"}, {3, "use (</>) yyyy/mm/dd, e.g. <2000/02/18"},
                {7, "Example: 101:34589a"}, {0, "use 1 - 1234"}};
  for (const auto& c : clicks) {
    const QRect r = w->ListRegs->visualItemRect(w->ListRegs->item(c.row));
    // The rectangle is in viewport coordinates, so the click goes to the viewport and not to the
    // list widget.
    QTest::mouseClick(w->ListRegs->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(w->SelectedKind(), w->ListRegs->item(c.row)->data(Qt::UserRole).toInt());
    EXPECT_EQ(w->Example->text(), QString::fromLatin1(c.hint)) << "row " << c.row;
  }
}

TEST_F(RegistryWindowTest, AllThirteenKindsShowWholeWithoutAScrollBar) {
  // One kind of record fewer, or a lower level, would shorten the list. This is the fullest case
  // it has to fit.
  Open(10, 10, 10, core::LevelMaster);
  ASSERT_EQ(w->ListRegs->count(), 13);
  QApplication::processEvents();
  EXPECT_FALSE(w->ListRegs->verticalScrollBar()->isVisible());
  EXPECT_FALSE(w->ListRegs->horizontalScrollBar()->isVisible());
  const QRect viewport = w->ListRegs->viewport()->rect();
  const QFontMetrics fm = w->ListRegs->fontMetrics();
  for (int i = 0; i < w->ListRegs->count(); ++i) {
    const QListWidgetItem* item = w->ListRegs->item(i);
    const QRect r = w->ListRegs->visualItemRect(item);
    EXPECT_TRUE(viewport.contains(r)) << qPrintable(item->text());
    // An entry has to be wider than its text, as a text that just filled it would leave no room
    // for the margins.
    EXPECT_GT(r.width(), fm.horizontalAdvance(item->text())) << qPrintable(item->text());
  }
}

TEST_F(RegistryWindowTest, F1InEitherSearchWindowOpensItsOwnPage) {
  // Paths are made by appending to ProgramDir, so it has to end in a slash.
  core::ProgramDir = QCoreApplication::applicationDirPath() + "/";
  core::HelpFile = QStringLiteral("zethra.help");
  Open(10, 0, 0, core::LevelEdit);
  auto* comp = new S_Comp;
  comp->Show();
  const std::pair<QWidget*, const char*> windows[] = {{w->TextReg, "registration-search.html"},
                                                      {comp->TextFormula, "compound-search.html"}};
  for (const auto& [box, page] : windows) {
    // Closing the help window first makes sure that the page found below was opened by this F1.
    platform::CloseHelpWindow();
    QTest::keyClick(box, Qt::Key_F1);
    EXPECT_EQ(platform::ShownHelpPage(), page);
    // The help file is a directory of pages. This also catches a page name that has no page behind
    // it.
    EXPECT_TRUE(QFile::exists(core::ProgramDir + core::HelpFile + "/" + page));
  }
  platform::CloseHelpWindow();
}

TEST_F(RegistryWindowTest, NoRecordsAtAllClosesTheWindowAsItOpens) {
  Counts(0, 0, 0, core::LevelMaster);
  // With no records there is nothing to list; the window unloads itself while opening, and the
  // caller gets null and no pointer to a closed window.
  EXPECT_EQ(search::ShowRegistrySearch(), nullptr);
  Counts(0, 0, 1, core::LevelRead);
  S_Reg* shown = search::ShowRegistrySearch();
  ASSERT_NE(shown, nullptr);
  // A single reference is enough even at Read level, and 31 is then the first entry. A second call
  // returns the window already open.
  EXPECT_EQ(shown->SelectedKind(), 31);
  EXPECT_EQ(search::ShowRegistrySearch(), shown);
}

TEST_F(RegistryWindowTest, DatabaseClosingAppliesInBothModes) {
  Open(3, 0, 0, core::LevelEdit);
  EXPECT_EQ(Send(w, core::CmdDatabaseClosing, core::ReplyAsk), core::ReplyApplies);
  EXPECT_EQ(Send(w, core::CmdDatabaseClosing, core::ReplyPerform), core::ReplyApplies);
  EXPECT_EQ(Send(w, core::CmdCopyText, core::ReplyAsk), core::ReplyAsk);
  // No Start asked for this CmdRun, so the reply stays as it was sent and no engine search is
  // made.
  EXPECT_EQ(Send(w, core::CmdRun, core::ReplyPerform), core::ReplyPerform);
  EXPECT_TRUE(w->calls.empty());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Search by Registration Numbers"));
}
