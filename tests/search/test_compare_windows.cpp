// The two compare windows: the pattern checks of the name comparison as a
// table, the element lists, the refusals of both windows, and both on a
// database imported from the benzodiazepine sample with the pairs the list
// window is given, a Stop, and the refresh that leaves them open.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <filesystem>

#include "search/c_ele.h"
#include "search/c_name.h"
#include "search_fixture.h"
#include "common/sample_database.h"

using namespace searchtest;

namespace {

const char* const BzrFile = "/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf";

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// A pattern is cut at its one inner question mark into a lower-case head and tail. "chlor?benzene"
// against "Brom?Benzene" gives chlor and benzene, brom and benzene; a pattern without an inner
// mark, such as "Ro05-", is a head alone. The rows go straight to search::ReadNameComparison, so
// this test needs neither a window nor a database.
TEST(NamePatterns, TheChecksOfStart) {
  const struct {
    // An empty refusal marks an accepted row. Only then do the last four columns count: head and
    // tail of the search pattern, then head and tail of the compare pattern.
    const char *search, *compare, *refusal, *sh, *st, *ch, *ct;
  } cases[] = {
      // The outer question marks go: plain names are compared.
      {"?chloro", "?bromo", "", "chloro", "", "bromo", ""},
      {"2?", "3?", "", "2", "", "3", ""},
      {"Ro05-", "RO07-", "", "ro05-", "", "ro07-", ""},
      {"chlor?benzene", "Brom?Benzene", "", "chlor", "benzene", "brom", "benzene"},
      // A tail of "-" alone is empty.
      {"x?-", "y?-", "", "x", "", "y", ""},
      {"?x?-?", "y?z", "", "x", "", "y", "z"},
      {"a?b?c", "", "use only one '?' in a query", "", "", "", ""},
      {"ab", "a?b?c", "use only one '?' in a query", "", "", "", ""},
      {"?", "x", "Search string is too short.", "", "", "", ""},
      {"??", "x", "Search string is too short.", "", "", "", ""},
      {"-?x", "y?x", "Search string is too short.", "", "", "", ""},
      {"", "x", "Search string is too short.", "", "", "", ""},
      {"x", "", "compare string is too short", "", "", "", ""},
      {"x", "-", "compare string is too short", "", "", "", ""},
      {"Ethyl?ol", "ethyl?ol", "search and compare is identical", "", "", "", ""},
      {"x?-", "x?", "search and compare is identical", "", "", "", ""},
      {"a?b", "ab", "the numbers of '?' in both searches do not match", "", "", "", ""},
      {"ab", "a?b", "the numbers of '?' in both searches do not match", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.search) + " / " + c.compare);
    const search::NameComparison r =
        search::ReadNameComparison(QString::fromLatin1(c.search), QString::fromLatin1(c.compare));
    EXPECT_EQ(r.refusal, QString::fromLatin1(c.refusal));
    // For a refused row the four empty parts are mere filler, so what the reader leaves in its
    // parts after a refusal is not checked.
    if (!r.refusal.isEmpty()) continue;
    EXPECT_EQ(r.searchHead, QString::fromLatin1(c.sh));
    EXPECT_EQ(r.searchTail, QString::fromLatin1(c.st));
    EXPECT_EQ(r.compareHead, QString::fromLatin1(c.ch));
    EXPECT_EQ(r.compareTail, QString::fromLatin1(c.ct));
  }
}

// What a pair list window was given.
struct OpenedPairs {
  QString title;
  int16_t columns = 0;
  Pairs pairs;
};

// Replaces the factory of the display window by a recorder. A comparison hands its result over
// through shared variables of core, so the recorder copies them at the moment the window is asked
// for; a later comparison can then overwrite them without changing what was recorded.
class CompareWindows : public SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    // The lambda holds the fixture's this pointer, so it may be called only while the fixture
    // lives. It returns a plain form, because the caller expects a window of its own to work with.
    core::CreateDisplayWindow = [this]() -> platform::Form* {
      OpenedPairs o{core::NewWindowTitle, core::PairColumns, {}};
      // The pair arrays are used from index 1 up to and including PairCount; element 0 holds no
      // pair.
      for (int32_t i = 1; i <= core::PairCount; ++i)
        o.pairs.emplace_back(core::PairFirst[static_cast<size_t>(i)],
                             core::PairSecond[static_cast<size_t>(i)]);
      opened.push_back(o);
      return new platform::Form;
    };
  }
  std::vector<OpenedPairs> opened;
};

TEST_F(CompareWindows, NamesWithoutCompoundsOnlySetTheStatus) {
  Counts(0, 5);
  auto* w = new search::C_Name;
  w->Show();
  // This pattern would be refused for its two question marks if it were read. That no message
  // appears proves that the missing compounds are noticed first.
  w->SText->setText(QStringLiteral("a?b?c"));
  w->CommandStart_Click();
  EXPECT_TRUE(messages.empty()) << "the patterns are not looked at";
  ASSERT_FALSE(statusMessages.empty());
  EXPECT_EQ(statusMessages.back(), core::MsgNoRecords);
  EXPECT_TRUE(opened.empty());
  // A refresh, even without compounds, leaves the window open; closing the
  // database is answered.
  Send(w, core::CmdRefresh, 0);
  EXPECT_TRUE(platform::Form::IsOpen(w));
  EXPECT_EQ(Send(w, core::CmdDatabaseClosing, 0), core::ReplyApplies);
  // Both boxes get text first, otherwise the Clear button would have nothing to remove and the two
  // checks below would pass without it.
  w->SText->setText(QStringLiteral("x"));
  w->CText->setText(QStringLiteral("y"));
  w->CommandClear_Click();
  EXPECT_TRUE(w->SText->text().isEmpty());
  EXPECT_TRUE(w->CText->text().isEmpty());
}

TEST_F(CompareWindows, ElementListsAndRefusals) {
  Counts(0);
  auto* w = new search::C_Ele;
  w->Show();
  const QComboBox* list = w->ComboEle[0];
  ASSERT_GT(list->count(), 100);
  EXPECT_EQ(list->currentIndex(), -1) << "nothing chosen at start";
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  // Comparing the items with a sorted copy of themselves checks the order without a second list of
  // symbols to maintain.
  QStringList sorted = items;
  sorted.sort();
  EXPECT_EQ(items, sorted);
  // Atomic number 89 is actinium, "Ac", which sorts before every other element symbol. Helium is
  // the lowest atomic number in the list and would come first if the list were left in the order
  // of the table.
  EXPECT_EQ(items.first(), core::ElementSymbols[89]) << "the alphabetically first, not helium";
  EXPECT_FALSE(items.contains(QStringLiteral("H")));
  EXPECT_TRUE(items.contains(QStringLiteral("He")));
  // The loop starts at 2 because hydrogen is checked by itself above: it is a real element and
  // still not offered. A kind other than 0 marks an entry that is no chemical element.
  for (int z = 2; z <= 136; ++z)
    if (core::ElementKinds[z] != 0 && !core::ElementSymbols[z].isEmpty()) {
      EXPECT_FALSE(items.contains(core::ElementSymbols[z])) << "pseudo element " << z;
    }
  EXPECT_TRUE(w->Option1[0]->isChecked());

  // The first Start has only one element chosen, the second has the same element twice. Messages
  // are not cleared in between, so the check below sees both refusals in their order.
  w->ComboEle[0]->setCurrentText(QStringLiteral("Cl"));
  w->CommandStart_Click();
  w->ComboEle[1]->setCurrentText(QStringLiteral("Cl"));
  w->CommandStart_Click();
  EXPECT_EQ(messages, (std::vector<QString>{search::MsgSelectElements, search::MsgDifferentElements}));
  EXPECT_EQ(search::ComparedElementNumber(QStringLiteral("Br")), 35);
  // Hydrogen is not in the lists, and its symbol gives 0 instead of its atomic number 1.
  EXPECT_EQ(search::ComparedElementNumber(QStringLiteral("H")), 0);
  Send(w, core::CmdRefresh, 0);
  EXPECT_TRUE(platform::Form::IsOpen(w)) << "a refresh without compounds leaves it open";
}

// The element window whose comparison the user stops before it begins.
class StoppedEle : public search::C_Ele {
 public:
  // The Stop is pressed before the base class runs, so the search starts with the stop already
  // requested. This makes the interruption independent of how fast the engine is.
  void MakeEngineSearch() override {
    PressStop();
    C_Ele::MakeEngineSearch();
  }
};

// The import is done once for the suite, and each test then opens the finished file in the main
// slot. Set-up errors are kept as text in failure, which SetUp turns into a failed assertion for
// each test.
class CompareOnBzr : public CompareWindows {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    path = dir->filePath(QStringLiteral("bzr.0zt"));
    int32_t client = 0;
    failure = testdb::Connect(client);
    if (failure.empty())
      failure = testdb::Build(client, platform::toPath(path), {BzrFile},
                              platform::toPath(dir->filePath(QStringLiteral("import.txt"))));
    // A client exists here only if the connection succeeded and the build failed; the value 0
    // means there is nothing to free.
    if (!failure.empty()) {
      if (client) FREECLIENT(client);
      return;
    }
    std::string copyright, info;
    int32_t id = 0, attributes = 0;
    // The return value is the access level reached, so anything below the read level counts as a
    // failure, not just a negative number.
    if (OPENDATABASEZT(platform::toPath(path), copyright, info, "", "", 0, id, attributes, client) <
        core::LevelRead)
      failure = "OPENDATABASEZT failed: " + testdb::EngineReason(client);
    // The compounds by name, for the expectations.
    for (const char* name : {"Ro05-2750", "Ro07-2750", "Alprazolam", "Triazolam"}) {
      if (!failure.empty()) break;
      HitBitmap hits;
      int32_t count = 0;
      // The separator is a literal of its own because a hex escape takes in every hex digit after
      // it: written as one literal, "\x7FAlprazolam" would lose its "A" to the escape.
      if (SEARCHCOMPBYNAME(count, hits, std::string("\x7F") + name + "\x7F", client) != 0)
        failure = std::string("SEARCHCOMPBYNAME ") + name + " failed: " + testdb::EngineReason(client);
      const std::vector<int32_t> found = RecordsOf(hits);
      // A name is kept only if the count and the bitmap agree on exactly one compound. A name that
      // is missed or ambiguous stays out of the map, and the size check after the loop reports it.
      if (count == 1 && found.size() == 1) numbers[name] = found[0];
    }
    // The suite's own client lets go of the file here, before the tests open it through core. The
    // client is freed last, since closing still needs it.
    CLOSEDATABASEZT(client);
    FREECLIENT(client);
    if (failure.empty() && numbers.size() != 4)
      failure = "found " + std::to_string(numbers.size()) + " of the four compounds by name";
  }
  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir removes the directory with the database in it. Resetting the
    // pointer and the map lets the suite be set up again in the same process.
    delete dir;
    dir = nullptr;
    numbers.clear();
  }

  void SetUp() override {
    CompareWindows::SetUp();
    ASSERT_EQ(failure, "") << "the sample database could not be made";
    core::OpenDatabase(path, core::OpenMain);
    ASSERT_GT(core::Slots[core::SlotMain].CompoundCount, 100);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when an assertion in SetUp has failed. With a failure text
    // the slot was never opened by this fixture, so there is nothing to close.
    if (failure.empty()) core::CloseSlot(core::SlotMain);
    CompareWindows::TearDown();
  }

  static inline QTemporaryDir* dir = nullptr;
  static inline QString path;
  static inline std::string failure = "the suite's set-up did not run";
  static inline std::map<std::string, int32_t> numbers;
};

TEST_F(CompareOnBzr, NamePairsOpenAsAListOfPairs) {
  auto* w = new search::C_Name;
  w->Show();
  const struct {
    const char *search, *compare, *first, *second;
  } cases[] = {{"Ro05-", "Ro07-", "Ro05-2750", "Ro07-2750"},
               {"alpra", "tria", "Alprazolam", "Triazolam"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    opened.clear();
    messages.clear();
    w->SText->setText(QString::fromLatin1(c.search));
    w->CText->setText(QString::fromLatin1(c.compare));
    w->CommandStart_Click();
    // When no list window was opened, the last message of the comparison is printed as the likely
    // reason. The assertion must be fatal because opened[0] is read next.
    ASSERT_EQ(opened.size(), 1u) << (messages.empty() ? "" : messages.back().toStdString());
    EXPECT_EQ(opened[0].columns, 2);
    EXPECT_TRUE(opened[0].title.isEmpty());
    const std::pair<int32_t, int32_t> pair{numbers[c.first], numbers[c.second]};
    // The pair is searched for, not expected alone: other compounds of the sample may differ by
    // the same name parts. The order matters, with the compound of the search pattern first.
    EXPECT_NE(std::find(opened[0].pairs.begin(), opened[0].pairs.end(), pair), opened[0].pairs.end());
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.front().endsWith(QStringLiteral("found")));
    EXPECT_EQ(w->SearchHead, QString::fromLatin1(c.search).toLower());
  }
  // No pair: "nothing found", two columns all the same.
  opened.clear();
  messages.clear();
  // The wrong value 3 is planted so that the check for 2 at the end shows the window setting the
  // column count itself, even when no pair is found.
  core::PairColumns = 3;
  w->SText->setText(QStringLiteral("zzzq"));
  w->CText->setText(QStringLiteral("qzzz"));
  w->CommandStart_Click();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(messages, (std::vector<QString>{QStringLiteral("nothing found")}));
  EXPECT_EQ(core::PairColumns, 2);
}

TEST_F(CompareOnBzr, ElementPairsByTheWayOfReplacement) {
  auto* w = new search::C_Ele;
  w->Show();
  w->ComboEle[0]->setCurrentText(QStringLiteral("Cl"));
  w->ComboEle[1]->setCurrentText(QStringLiteral("Br"));
  std::vector<size_t> found;
  // Mode 1 is the multiple replacement, the widest of the three. The counts are gathered by mode
  // and compared with each other after the loop, so no fixed number of pairs is tied to the
  // sample.
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    opened.clear();
    w->Option1[static_cast<size_t>(mode)]->setChecked(true);
    w->CommandStart_Click();
    EXPECT_EQ(w->FirstElement, 17);
    EXPECT_EQ(w->SecondElement, 35);
    EXPECT_EQ(w->ReplaceMode, mode);
    // Without pairs no list window is opened, and that counts as 0.
    found.push_back(opened.empty() ? 0 : opened[0].pairs.size());
  }
  // Every single and every complete replacement is a multiple one too.
  EXPECT_GE(found[1], found[0]);
  EXPECT_GE(found[1], found[2]);
}

TEST_F(CompareOnBzr, AStoppedComparisonIsShownIncomplete) {
  auto* w = new StoppedEle;
  w->Show();
  w->ComboEle[0]->setCurrentText(QStringLiteral("C"));
  w->ComboEle[1]->setCurrentText(QStringLiteral("N"));
  w->Option1[1]->setChecked(true);
  w->CommandStart_Click();
  ASSERT_TRUE(w->Stopped());
  // Either outcome is accepted, since some pairs may or may not be there when the Stop takes
  // effect. Both must tell the user that the result is incomplete.
  if (opened.empty()) {
    EXPECT_EQ(messages.back(), core::NothingFoundIncomplete);
  } else {
    EXPECT_EQ(opened[0].title, core::IncompleteTitle);
  }
}

// 150 chloromethanes and 150 bromomethanes: 22 500 pairs by elements, more
// than a list holds.
class CompareAtTheLimit : public CompareWindows {
 protected:
  // The chlorides are written first, so they become compounds 1 to 150 and the bromides 151 to
  // 300. Unlike the sample database, this one is built anew for each test, through the main
  // client.
  void SetUp() override {
    CompareWindows::SetUp();
    std::string sdf;
    for (const char* halogen : {"Cl", "Br"})
      for (int i = 0; i < 150; ++i)
        sdf += std::string(halogen) + "methane\n  test\n\n"
               "  2  1  0  0  0  0  0  0  0  0999 V2000\n"
               "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
               "    1.5000    0.0000    0.0000 " + std::string(halogen) + "  0  0  0  0  0  0  0  0  0  0  0  0\n"
               "  1  2  1  0\nM  END\n$$$$\n";
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("halides.sdf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(sdf.c_str());
    f.close();
    path = dir.filePath(QStringLiteral("halides.0zt"));
    ASSERT_EQ(CREATEDATABASEZT(platform::toPath(path), "", "", "", "", "", 0, core::MainClient), 0);
    std::string copyright, info, report;
    int32_t id = 0, attributes = 0, problems = 0;
    int16_t percent = 0;
    HitBitmap problemBits;
    // The file must be open at the edit level for the import. It is closed again below, because
    // core opens it by its own way into the main slot.
    ASSERT_GE(OPENDATABASEZT(platform::toPath(path), copyright, info, "", "", 0, id, attributes,
                             core::MainClient),
              core::LevelEdit);
    ASSERT_GE(ANALYSESDF(platform::toPath(file), report, percent, core::MainClient), 0);
    ASSERT_GE(UPDATESDFFILE(platform::toPath(file), platform::toPath(dir.filePath("i.txt")), 16,
                            problems, problemBits, core::MainClient),
              0);
    CLOSEDATABASEZT(core::MainClient);
    core::OpenDatabase(path, core::OpenMain);
    ASSERT_EQ(core::Slots[core::SlotMain].CompoundCount, 300);
  }
  void TearDown() override {
    core::CloseSlot(core::SlotMain);
    CompareWindows::TearDown();
  }
  QTemporaryDir dir;
  QString path;
};

TEST_F(CompareAtTheLimit, TheFullListIsShownIncomplete) {
  auto* w = new search::C_Ele;
  w->Show();
  w->ComboEle[0]->setCurrentText(QStringLiteral("Cl"));
  w->ComboEle[1]->setCurrentText(QStringLiteral("Br"));
  w->CommandStart_Click();
  // 150 times 150 gives 22500 pairs and the list takes 20000, so 2500 do not fit. The window is
  // still opened with the pairs it has, but under the title for incomplete results.
  EXPECT_TRUE(w->LimitReached);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].title, core::IncompleteTitle);
  EXPECT_EQ(opened[0].pairs.size(), static_cast<size_t>(core::MaxPairs));
  // Compound 1 is the first chloride and 151 the first bromide, so the pair also fixes which
  // element comes first.
  EXPECT_EQ(opened[0].pairs.front(), std::make_pair(1, 151));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), QStringLiteral(" 20000 pairs found"));
}

}  // namespace
