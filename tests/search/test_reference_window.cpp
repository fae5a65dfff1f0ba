// The reference search window: the year grammar with its message, the
// search-line tags, the pick-list lines, and searches on a dozen references
// written through the reference writer, combined by and and or.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include "search/s_ref.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

using Ids = std::vector<int32_t>;

// Ten references; 11 is deleted again.
const char* const References[] = {
    "AU Smith, J. A.; Jones, B.\r\nSO J. Am. Chem. Soc.\r\nVO 101\r\nPA 34-38\r\nPY 1979\r\nKW polymer\r\nDT journal",
    "AU Smith, J. A.\r\nSO Tetrahedron\r\nVO 5\r\nPA 101\r\nPY 1983\r\nKW polymers\r\nDT book",
    "AU Jones, B.\r\nSO J. Org. Chem.\r\nVO 12\r\nPA 1-10\r\nPY 1978\r\nKW kinetics\r\nDT journal",
    "AU Jones, B.; Miller, K.\r\nSO Angew. Chem.\r\nVO 101\r\nPA 200\r\nPY 1990\r\nDT patent",
    "AU Miller, K.\r\nSO Chem. Ber.\r\nVO 3\r\nPA 5\r\nPY 2001\r\nKW catalysis\r\nDT thesis",
    "ED Smith, J. A.\r\nSO J. Am. Chem. Soc.\r\nVO 102\r\nPA 38\r\nPY 1984\r\nDT journal",
    "AU Brown, C.\r\nSO Report Series\r\nDT report",
    "AU Smith, J. A.; Brown, C.\r\nSO J. Am. Chem. Soc.\r\nVO 101\r\nPA 40\r\nPY 1979\r\nDT journal",
    "AU Adams, D.\r\nSO J. Am. Chem. Soc.\r\nVO 7\r\nPA 1\r\nPY 1950\r\nDT journal",
    "AU Zorn, E.\r\nSO Nature\r\nVO 300\r\nPA 12\r\nPY 1982\r\nKW polymer\r\nDT other",
    "AU Smith, J. A.\r\nSO Nature\r\nVO 301\r\nPA 1\r\nPY 1980\r\nDT journal",
};

}  // namespace

// An open end takes the limit 1780 or 2030, and < and > leave out the year they name, so "<1983"
// ends at 1982. A two-digit second year takes the century of the first: "1978-83" ends at 1983.
// Empty text is valid and gives 0 and 0. One year out of range refuses the whole text, as in
// "1990-2040".
TEST(ReferenceYears, TheGrammarOfTheYearBox) {
  const struct {
    const char* text;
    bool valid;
    int16_t from, to;
  } cases[] = {
      {"", true, 0, 0},
      {"1990", true, 1990, 1990},
      {" 1990 ", true, 1990, 1990},
      {"1978-1983", true, 1978, 1983},
      {"1978..1983", true, 1978, 1983},
      {"1978-83", true, 1978, 1983},
      {"-1983", true, 1780, 1983},
      {"<=1983", true, 1780, 1983},
      {"<1983", true, 1780, 1982},
      {">=1990", true, 1990, 2030},
      {">1990", true, 1991, 2030},
      {"1990-", true, 1990, 2030},
      {"1990-1980", true, 1990, 1980},       // the engine swaps them
      {"1700", false, 0, 0},
      {"2031", false, 0, 0},
      {"1990-2040", false, 0, 0},
      {"abc", false, 0, 0},
  };
  for (const auto& c : cases) {
    const search::YearCriterion y = search::ReadYears(QString::fromLatin1(c.text));
    EXPECT_EQ(y.valid, c.valid) << c.text;
    // The zeros in the refused rows are fillers; from and to are not checked when the text is
    // invalid.
    if (c.valid) {
      EXPECT_EQ(y.from, c.from) << c.text;
      EXPECT_EQ(y.to, c.to) << c.text;
    }
  }
  EXPECT_EQ(search::MsgInvalidYears,
            QStringLiteral("invalid years!\r\nuse only years between 1780 and 2030\r\n"
                           "Examples: 1978 or 1978-1983 or -1983"));
}

TEST(ReferenceLines, TagsPickListLinesAndInsertion) {
  // Both "\n" and "\r\n" end a line, and the blank line is dropped, which leaves six. A tag may be
  // in lower case and is taken off the text; lines without a tag get the type passed in, here 0.
  const auto lines = search::SearchLines(QStringLiteral(" KW polymer \n\nsmith\r\nau Jones\nSO nature\nED x\nlast"), 0);
  // The loop below indexes expected by the same i, so a different number of lines has to end the
  // test here.
  ASSERT_EQ(lines.size(), 6u);
  const std::vector<std::pair<int16_t, QString>> expected{
      {4, "polymer"}, {0, "smith"}, {0, "Jones"}, {1, "nature"}, {5, "x"}, {0, "last"}};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].type, expected[i].first) << i;
    EXPECT_EQ(search::TrimBlanksAndTabs(lines[i].text), expected[i].second) << i;
  }
  // With -1 an untagged line becomes a search-terms line; any other type passed in, such as 5, is
  // used as it is.
  EXPECT_EQ(search::SearchLines(QStringLiteral("polymer"), -1).front().type, search::SearchTerms);
  EXPECT_EQ(search::SearchLines(QStringLiteral("polymer"), 5).front().type, 5);

  const struct {
    const char* entry;
    int16_t kind;
    const char* line;
  } picks[] = {
      {"smith j a [12]", 0, "AU smith j a"},
      {"smith j [3] [4]", 5, "ED smith j"},
      {"polymer [2]", 4, "KW polymer"},
      {"AU authors", -1, "AU "},
      {"KW keyword", -1, "KW "},
      {"[nothing available]", 0, ""},
  };
  // The count in brackets is cut, and "smith j [3] [4]" loses both brackets. With kind -1 the
  // entry is a tag with its explanation, and only the tag and one blank remain. An entry that
  // starts with a bracket gives no line at all.
  for (const auto& p : picks)
    EXPECT_EQ(search::PickedLine(QString::fromLatin1(p.entry), p.kind), QString::fromLatin1(p.line)) << p.entry;

  QString text;
  int caret = -1;
  ASSERT_TRUE(search::InsertSearchLine(text, "AU smith j", caret));
  ASSERT_TRUE(search::InsertSearchLine(text, "AU jones b", caret));
  EXPECT_EQ(text, QStringLiteral("AU jones b\nAU smith j"));
  // The new line goes in front of the existing text, and the caret stands at its end: "AU jones b"
  // has 10 characters.
  EXPECT_EQ(caret, 10);
  ASSERT_TRUE(search::InsertSearchLine(text, "AU smith j", caret));   // there already
  EXPECT_EQ(text, QStringLiteral("AU jones b\nAU smith j"));
  // The line already there is found and the caret set to its end: 10 characters, the newline and
  // 10 more make 21.
  EXPECT_EQ(caret, 21);
  // The length is judged before the insertion: a text of 20000 characters is refused and left
  // unchanged, one of 19999 still takes a line.
  QString full(20000, QLatin1Char('x'));
  EXPECT_FALSE(search::InsertSearchLine(full, "AU smith j", caret));
  EXPECT_EQ(full.size(), 20000);
  QString almost(19999, QLatin1Char('x'));
  EXPECT_TRUE(search::InsertSearchLine(almost, "AU smith j", caret));

  EXPECT_EQ(search::CutSourceAnnotation("j am chem soc [4]"), QStringLiteral("j am chem soc"));
  // Only the last bracket is cut here, unlike in PickedLine. In the next case nothing but a blank
  // would remain, and the text stays as it is.
  EXPECT_EQ(search::CutSourceAnnotation("a [b] [4]"), QStringLiteral("a [b]"));
  EXPECT_EQ(search::CutSourceAnnotation(" [4]"), QStringLiteral(" [4]"));
}

// The suite writes its references once through a client of its own, and the tests then open the
// finished file in the main slot. Reference numbers follow the order of the References array,
// which the expected lists rely on.
class ReferenceWindowTest : public SearchFixture {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    int32_t version = 0, client = 0;
    // Without a client nothing can be built; ready stays false and SetUp fails in each test.
    if (CONNECTCLIENT(EngineInterfaceVersion, version, 0, client) != EngineOk || !client) return;
    path = dir->filePath(QStringLiteral("refs.0zt"));
    // From here on made is chained with &&, so after a failure the remaining database calls are
    // skipped, while closing and freeing the client still take place. Success is not the same
    // value everywhere: 0 for this call, -1 for REGISTERREFERENCEMANUAL.
    bool made = CREATEDATABASEZT(platform::toPath(path), "", "", "", "", "", 0, client) == 0;
    std::string copyright, info;
    int32_t id = 0, attributes = 0;
    made = made && OPENDATABASEZT(platform::toPath(path), copyright, info, "", "", 0, id, attributes,
                                  client) >= core::LevelMaster;
    for (const char* text : References) {
      int32_t reference = 0, flags = -1;
      std::string answer;
      made = made && REGISTERREFERENCEMANUAL(reference, text, answer, flags, 0, client) == -1;
    }
    // Reference 11 is by Smith, from Nature, of 1980. It would match several searches below, so
    // its absence there shows that deleted references are not found.
    made = made && DELETEREFERENCE(11, client) == EngineOk;
    // The database is closed and the client freed before a test opens the same file.
    CLOSEDATABASEZT(client);
    FREECLIENT(client);
    ready = made;
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    SearchFixture::SetUp();
    ASSERT_TRUE(ready);
    core::OpenDatabase(path, core::OpenMain);
    // The deleted reference still counts, so the number is 11 and not 10.
    ASSERT_EQ(core::Slots[core::SlotMain].ReferenceCount, 11);
    window = search::ShowReferenceSearch();
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    core::CloseSlot(core::SlotMain);
    SearchFixture::TearDown();
  }

  Ids Start() {
    // What the previous search left has to go first, or a Start without a list would return the
    // old records.
    lists.clear();
    messages.clear();
    window->CommandStart_Click();
    return lists.empty() ? Ids{} : lists.back().records;
  }
  // The entries end in a count in brackets, so a prefix is enough to find one. The first match is
  // clicked; if there is none the test is marked as failed but runs on.
  void Pick(const QString& prefix) {
    for (int row = 0; row < window->ListSelect->count(); ++row)
      if (window->ListSelect->item(row)->text().startsWith(prefix)) {
        window->ListSelect_Click(window->ListSelect->item(row)->text());
        return;
      }
    ADD_FAILURE() << "no entry " << prefix.toStdString();
  }

  search::S_Ref* window = nullptr;
  static inline QTemporaryDir* dir = nullptr;
  static inline QString path;
  static inline bool ready = false;
};

TEST_F(ReferenceWindowTest, PickListsAndTypesComeFromTheDatabase) {
  QStringList entries;
  for (int row = 0; row < window->ListSelect->count(); ++row) entries << window->ListSelect->item(row)->text();
  // "smith j a" counts references 1, 2 and 8. Reference 6 names him as editor and 11 is deleted,
  // so neither adds to the three.
  EXPECT_EQ(entries, (QStringList{"adams d [1]", "brown c [2]", "jones b [3]", "miller k [2]",
                                  "smith j a [3]", "zorn e [1]"}));
  EXPECT_GE(window->Source->findText(QStringLiteral("j am chem soc [4]")), 0);
  EXPECT_EQ(window->DataTypes->count(), 9);
  EXPECT_TRUE(window->CheckAllTypes->isChecked());
  window->ComboOther->setCurrentIndex(3);
  // Setting the index is followed by a direct call of the handler, which fills ListSelect for the
  // chosen kind.
  window->ComboOther_Click();
  EXPECT_EQ(window->ListSelect->count(), 3);
  window->ComboOther->setCurrentIndex(1);   // Editors
  window->ComboOther_Click();
  // Only reference 6 has an ED line, so there is a single editor.
  ASSERT_EQ(window->ListSelect->count(), 1);
  EXPECT_EQ(window->ListSelect->item(0)->text(), QStringLiteral("smith j a [1]"));
}

TEST_F(ReferenceWindowTest, AuthorsByOrAndAndWithAVolume) {
  Pick("smith j a");
  EXPECT_EQ(window->TextAuthors->toPlainText(), QStringLiteral("AU smith j a"));
  Pick("smith j a");
  EXPECT_EQ(window->TextAuthors->toPlainText(), QStringLiteral("AU smith j a"));   // once
  EXPECT_EQ(Start(), (Ids{1, 2, 8}));
  Pick("jones b");
  window->OptionOr->setChecked(true);
  // Smith gives 1, 2, 8 and Jones 1, 3, 4; OR joins them, and AND below leaves the shared
  // reference 1.
  EXPECT_EQ(Start(), (Ids{1, 2, 3, 4, 8}));
  window->OptionAnd->setChecked(true);
  EXPECT_EQ(Start(), (Ids{1}));
  window->OptionOr->setChecked(true);
  window->TextVol->setText(QStringLiteral("101"));
  EXPECT_EQ(Start(), (Ids{1, 4, 8}));   // the volume is ANDed with the lines
  window->TextPage->setText(QStringLiteral("34"));
  // Of the three references in volume 101, only reference 1 begins on page 34; the others have
  // pages 200 and 40.
  EXPECT_EQ(Start(), (Ids{1}));
}

TEST_F(ReferenceWindowTest, YearsTypesSourceAndRefusals) {
  window->TextYear->setText(QStringLiteral("1978-83"));
  // The years are 1979, 1983, 1978, 1979 and 1982, so both ends of the range are included.
  EXPECT_EQ(Start(), (Ids{1, 2, 3, 8, 10}));
  window->CheckAllTypes->setChecked(false);
  // Unticking the box leaves the types selected. Taking away book then removes only reference 2
  // from the result.
  window->DataTypes->item(1)->setSelected(false);   // book
  EXPECT_EQ(Start(), (Ids{1, 3, 8, 10}));
  window->DataTypes->clearSelection();
  EXPECT_TRUE(Start().empty());
  EXPECT_EQ(messages, (std::vector<QString>{search::MsgNoRange}));
  // click() emits clicked as a user's click does, which setChecked would not. Ticking the box
  // selects all nine types again.
  window->CheckAllTypes->click();
  EXPECT_EQ(window->DataTypes->selectedItems().size(), 9);

  window->TextYear->setText(QStringLiteral("1700"));
  EXPECT_TRUE(Start().empty());
  EXPECT_EQ(messages, (std::vector<QString>{search::MsgInvalidYears}));

  window->TextYear->clear();
  window->Source->setEditText(QStringLiteral("j am chem soc [4]"));
  EXPECT_EQ(Start(), (Ids{1, 6, 8, 9}));
  // The count is cut in the box as well as in the query.
  EXPECT_EQ(window->Source->currentText(), QStringLiteral("j am chem soc"));
  window->Source->setEditText(QStringLiteral("chem"));
  // A part of the source is enough: "chem" also finds J. Org. Chem., Angew. Chem. and Chem. Ber.
  // With SourceExact ticked below, no source has just that name.
  EXPECT_EQ(Start(), (Ids{1, 3, 4, 5, 6, 8, 9}));
  window->SourceExact->setChecked(true);
  EXPECT_TRUE(Start().empty());
  EXPECT_EQ(messages, (std::vector<QString>{"nothing found"}));

  window->CommandClear_Click();
  EXPECT_TRUE(Start().empty());
  // Empty boxes give a status message and no message window.
  EXPECT_EQ(statusMessages.back(), core::MsgNothingToSearch);
  EXPECT_TRUE(core::StatusMessageText().startsWith(QStringLiteral("Nothing to search: fill in Source")));
  // The line is not empty, so it passes the check for empty boxes, but it contains no word to
  // search for. This refusal comes as a message.
  window->TextAuthors->setPlainText(QStringLiteral("AU ,"));
  EXPECT_TRUE(Start().empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages.front().contains(QStringLiteral("Nothing to search for")));
}

TEST_F(ReferenceWindowTest, SearchTermsAndTaggedLines) {
  window->ComboOther->setCurrentIndex(3);
  window->ComboOther_Click();
  window->TextAuthors->setPlainText(QStringLiteral("smi polym\nKW poly"));
  // The untagged line needs both word beginnings: Smith with polymer or polymers gives 1 and 2.
  // "KW poly" gives 1, 2 and 10, so AND leaves 1 and 2 and OR adds 10. Reference 8, by Smith but
  // without a keyword, stays out both times.
  EXPECT_EQ(Start(), (Ids{1, 2}));
  window->OptionOr->setChecked(true);
  EXPECT_EQ(Start(), (Ids{1, 2, 10}));
}
