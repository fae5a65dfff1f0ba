// The property search window: the definitions it lists and in which order,
// the modes by data type, the query history, the remembered compound-list
// choice, and searches on the NCI sample file whose SD fields become the
// properties of the SD group, checked against the values in the file.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/profile.h"
#include "search/s_prop.h"
#include "search_fixture.h"
#include "common/sample_database.h"

using namespace searchtest;

namespace {

// The import in SetUpTestSuite and SdFields both read this path, so the expected values come from
// the same records as the database. SetUp compares the imported compound count with SampleSize.
const char* const SampleFile = "/usr/share/RDKit/Data/NCI/first_200.props.sdf";
constexpr int32_t SampleSize = 200;

// Name and Description are fixed-width and padded with blanks. The name is copied without its
// terminating zero and cut at the field width, so a longer literal cannot write past the array.
PropertyDefinition Def(int16_t id, int16_t dataType, int16_t parent, int16_t sortOrder,
                       const char* name, int32_t usage, uint8_t flags = 0) {
  PropertyDefinition d;
  d.Flags = flags;
  d.Id = id;
  d.DataType = dataType;
  d.ParentId = parent;
  d.SortOrder = sortOrder;
  d.UsageCount = usage;
  d.Name.fill(' ');
  std::memcpy(d.Name.data(), name, std::min(std::strlen(name), d.Name.size()));
  d.Description.fill(' ');
  return d;
}

// The field values of the records of an SD file, record by record from 1.
std::map<int32_t, std::map<std::string, std::string>> SdFields(const char* file) {
  // A record number gets a key here only when a value line is stored for it. A record without
  // field values is therefore missing from the map, and RecordsWhere never visits it.
  std::map<int32_t, std::map<std::string, std::string>> out;
  std::ifstream in(file);
  std::string line, field;
  int32_t record = 1;
  bool value = false;
  while (std::getline(in, line)) {
    // With CRLF line ends getline leaves the '\r' on the line. Without this step "$$$$" would not
    // match and a blank line would not end a value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "$$$$") {
      ++record;
      value = false;
    } else if (line.rfind(">", 0) == 0 && line.find('<') != std::string::npos) {
      // For "> <P1>" the '<' is at 2, so a is 3; the next '>' is at 5, and substr(3, 2) gives
      // "P1".
      const size_t a = line.find('<') + 1;
      field = line.substr(a, line.find('>', a) - a);
      value = true;
    } else if (value) {
      if (line.empty()) {
        value = false;
      } else {
        // The lines of a longer value are joined by a newline, with none in front of the first. A
        // header followed directly by a blank line stores nothing, so count() for that field stays
        // 0.
        std::string& v = out[record][field];
        v += (v.empty() ? "" : "\n") + line;
      }
    }
  }
  return out;
}

}  // namespace

// UPDATE has a usage of 9, so only its flag 0x08 can keep it out, while NMR.standard has no flag
// and fails on its usage of 0. [New] has neither reason: it is in use and carries no flag.
TEST(PropertyList, LeavesOutHiddenFreeAndUnusedAndSortsChildrenBySortOrder) {
  const std::vector<PropertyDefinition> table{
      Def(1, 1, 0, 0, "CONTAINER", 0, 0x48),
      Def(2001, 3, 0, 0, "Melting_point", 4),
      Def(1100, 1, 0, 0, "NMR", 3),
      Def(1101, 25, 1100, 2, "NMR.Shift", 2),
      Def(1102, 2, 1100, 1, "NMR.Solvent", 1),
      Def(1103, 2, 1100, 3, "NMR.standard", 0),      // unused
      Def(16, 24, 0, 0, "UPDATE", 9, 0x08),           // hidden
      Def(15, 0, 0, 0, "[New]", 5),                   // free
      Def(2002, 2, 0, 0, "alpha", 1),
      Def(2003, 9, 0, 0, "Nmr_date", 1),
  };
  const std::vector<search::PropertyListEntry> entries = search::PropertyListEntries(table);
  std::vector<QString> names;
  std::vector<int16_t> positions;
  for (const auto& e : entries) {
    names.push_back(e.name);
    positions.push_back(e.position);
  }
  // Keys: alpha, melting_point, nmr, nmr.01solvent, nmr.02shift, nmr_date.
  EXPECT_EQ(names, (std::vector<QString>{"alpha", "Melting_point", "NMR", "NMR.Solvent", "NMR.Shift",
                                         "Nmr_date"}));
  // Positions are zero-based rows of the table passed in, in the order of the names. NMR.Solvent
  // stands in row 4 and NMR.Shift in row 3, but their sort orders 1 and 2 put Solvent first.
  // Nmr_date follows the children because '.' sorts before '_'.
  EXPECT_EQ(positions, (std::vector<int16_t>{8, 1, 2, 4, 3, 9}));
  EXPECT_TRUE(search::PropertyListEntries({table[0], table[5], table[6], table[7]}).empty());
  // More than a hundred in use are all listed.
  std::vector<PropertyDefinition> many;
  for (int16_t k = 0; k < 150; ++k)
    many.push_back(Def(static_cast<int16_t>(3000 + k), 2, 0, 0, ("F" + std::to_string(1000 + k)).c_str(), 1));
  EXPECT_EQ(search::PropertyListEntries(many).size(), 150u);
}

// The order of the modes counts, since the vectors are compared element by element. The
// preselected mode need not be the first: type 4 starts with 1 and 2 but selects 8. Type 77 gets
// the same short choice as type 1.
TEST(PropertyList, ModesByDataType) {
  const struct {
    int16_t dataType;
    std::vector<int32_t> modes;
    int32_t selected;
  } cases[] = {
      {-1, {3, 4, 5, 6}, 3},       {-2, {8}, 8},        {2, {1, 2, 3, 4, 5, 6}, 3},
      {24, {1, 2, 3, 4, 5, 6}, 3}, {4, {1, 2, 8, 3, 4, 5, 6}, 8},
      {3, {1, 2, 8}, 8},           {41, {1, 2, 8}, 8},  {9, {1, 2, 10}, 10},
      {25, {1, 2, 9}, 9},          {1, {1, 2}, 1},      {77, {1, 2}, 1},
  };
  for (const auto& c : cases) {
    const search::ModeChoice m = search::ModesForDataType(c.dataType);
    EXPECT_EQ(m.modes, c.modes) << c.dataType;
    EXPECT_EQ(m.selected, c.selected) << c.dataType;
  }
  EXPECT_EQ(search::ModeHint(8), QStringLiteral("examples: 0.3, -6, 7-8, >67,  <7"));
}

// The sample database is built once for the suite, and each test opens and closes it in the main
// slot. The tests share that file, so anything a test wrote to it would reach the tests after it.
class PropertyWindowTest : public SearchFixture {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    path = dir->filePath(QStringLiteral("props.0zt"));
    // A failed import is kept as text and not asserted here. SetUp then reports it in every test
    // of the suite.
    failure = testdb::BuildAlone(platform::toPath(path), {SampleFile},
                                 platform::toPath(dir->filePath("import.txt")));
    if (!failure.empty()) return;
    fields = SdFields(SampleFile);
  }
  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir also removes its directory with the database, the import report
    // and the ini file.
    delete dir;
    dir = nullptr;
  }

  void SetUp() override {
    SearchFixture::SetUp();
    // A failed ASSERT ends SetUp and skips the test body, but googletest still calls TearDown.
    // That is why TearDown looks at failure before it closes the slot.
    ASSERT_EQ(failure, "") << "the sample database could not be made";
    core::IniPath = dir->filePath(QStringLiteral("zethra.ini"));
    // The suite shares one directory, so settings written by an earlier test would still be there.
    // One test also relies on the file not existing at its start.
    QFile::remove(core::IniPath);
    core::OpenDatabase(path, core::OpenMain);
    ASSERT_EQ(core::Slots[core::SlotMain].CompoundCount, SampleSize);
  }
  void TearDown() override {
    if (failure.empty()) core::CloseSlot(core::SlotMain);
    SearchFixture::TearDown();
  }

  search::S_Prop* Window() {
    // The pointer is kept after the first call. A test that unloads the window has to set it back
    // to null, or the next call returns the old window.
    if (!window) window = search::ShowPropertySearch();
    return window;
  }
  bool Choose(const QString& entry, const QString& mode) {
    search::S_Prop* w = Window();
    // The property is chosen first because the mode list is looked up for the property that is
    // current. The exact match keeps "exist" from also finding "exist not".
    const auto found = w->ListProperties->findItems(entry, Qt::MatchExactly);
    if (found.isEmpty()) return false;
    w->ListProperties->setCurrentItem(found.front());
    const auto modes = w->ListMode->findItems(mode, Qt::MatchExactly);
    if (modes.isEmpty()) return false;
    w->ListMode->setCurrentItem(modes.front());
    return true;
  }
  // Starts a search; the records of the list it opened (empty when none).
  std::vector<int32_t> Start(const QString& query, bool asCompounds = false) {
    // The fixture collects lists and messages across searches. Without clearing them, a Start that
    // opens no list would return the records of the one before.
    lists.clear();
    messages.clear();
    Window()->ComboQuery->setEditText(query);
    // The box is set on every call, so a remembered choice has no influence on searches made
    // through Start.
    Window()->chk_NoPropList->setChecked(asCompounds);
    Window()->CommandStart_Click();
    return lists.empty() ? std::vector<int32_t>{} : lists.back().records;
  }
  static std::vector<int32_t> RecordsWhere(const std::function<bool(const std::map<std::string, std::string>&)>& meets) {
    std::vector<int32_t> out;
    // The map is walked by rising record number, so the result can be compared directly with the
    // records of a list.
    for (const auto& [n, f] : fields)
      if (meets(f)) out.push_back(n);
    return out;
  }

  search::S_Prop* window = nullptr;
  static inline QTemporaryDir* dir = nullptr;
  static inline QString path;
  // The text is not empty from the start, so SetUp also fails when SetUpTestSuite never got as far
  // as assigning it.
  static inline std::string failure = "the suite's set-up did not run";
  static inline std::map<int32_t, std::map<std::string, std::string>> fields;
};

TEST_F(PropertyWindowTest, ListsTheSdGroupAndItsFieldsAfterTheAnyEntries) {
  search::S_Prop* w = Window();
  ASSERT_NE(w, nullptr);
  // Ends the test before item(0) to item(2) could return null.
  ASSERT_GE(w->ListProperties->count(), 3);
  EXPECT_EQ(w->ListProperties->item(0)->text(), QStringLiteral("any text"));
  EXPECT_EQ(w->ListProperties->item(1)->text(), QStringLiteral("any value"));
  EXPECT_EQ(w->ListProperties->item(2)->text(), QStringLiteral("SD"));
  // Every field of the file (names cut to the definition's 20 characters),
  // and nothing unused (the NMR seeds).
  std::set<QString> listed;
  for (int row = 3; row < w->ListProperties->count(); ++row) {
    listed.insert(w->ListProperties->item(row)->text());
    EXPECT_TRUE(w->ListProperties->item(row)->text().startsWith(QStringLiteral("SD.")));
  }
  std::set<std::string> names;
  for (const auto& [n, f] : fields)
    for (const auto& [name, value] : f) names.insert(name);
  // The counts are compared and not the names, because the listed ones carry the "SD." prefix and
  // may be cut.
  EXPECT_EQ(listed.size(), names.size());
  EXPECT_TRUE(listed.count(QStringLiteral("SD.NUM_RINGS")));
  EXPECT_EQ(w->LabelPropInfo->text(), QStringLiteral("search all properties"));
  EXPECT_EQ(w->SelectedMode(), 3);
  EXPECT_TRUE(w->ComboQuery->isEnabled());
  ASSERT_TRUE(Choose("SD.P1", "exist"));
  // The mode "exist" needs no query, so the query box is disabled.
  EXPECT_FALSE(w->ComboQuery->isEnabled());
}

TEST_F(PropertyWindowTest, SearchesMatchTheValuesOfTheFile) {
  ASSERT_TRUE(Choose("SD.NUM_RINGS", "value"));
  // count() has to come before at(), which throws for a record without the field.
  const auto rings3 = RecordsWhere([](const auto& f) { return f.count("NUM_RINGS") && f.at("NUM_RINGS") == "3"; });
  // An empty expectation would let the comparisons below pass without any hit.
  ASSERT_FALSE(rings3.empty());
  EXPECT_EQ(Start("3", true), rings3);            // as compounds: record n is compound n
  EXPECT_EQ(lists.back().kind, core::WinCompoundList);
  // Only the count can be compared: this list holds property records, while rings3 holds compound
  // numbers.
  EXPECT_EQ(Start("3").size(), rings3.size());     // as properties
  EXPECT_EQ(lists.back().kind, core::WinPropertyList);

  ASSERT_TRUE(Choose("SD.P1", "exist"));
  const auto withP1 = Start("", true);
  EXPECT_EQ(withP1, RecordsWhere([](const auto& f) { return f.count("P1") > 0; }));
  // A fixed number from the file, independent of SdFields; a reader that lost fields could
  // otherwise agree with a search that did the same.
  EXPECT_EQ(withP1.size(), 30u);
  ASSERT_TRUE(Choose("SD.P1", "exist not"));
  EXPECT_EQ(Start("", true), RecordsWhere([](const auto& f) { return f.count("P1") == 0; }));

  // Every record holds an "n" in a text ("na;fingerprint"), not every one
  // an "N".
  ASSERT_TRUE(Choose("any text", "substring, case insensitive"));
  const size_t blind = Start("N").size();
  ASSERT_TRUE(Choose("any text", "substring, case sensitive"));
  // Start runs without asCompounds here, yet the count must equal the number of file records with
  // an 'N' in at least one value.
  const size_t sensitive = Start("N").size();
  EXPECT_EQ(sensitive, RecordsWhere([](const auto& f) {
              for (const auto& [name, value] : f)
                if (value.find('N') != std::string::npos) return true;
              return false;
            }).size());
  EXPECT_GT(blind, sensitive);
  EXPECT_GT(sensitive, 0u);
}

TEST_F(PropertyWindowTest, AnUnreadableQueryShowsTheReasonAndOpensNoList) {
  ASSERT_TRUE(Choose("SD.NUM_RINGS", "value"));
  EXPECT_TRUE(Start("abc", true).empty());
  // Start also returns an empty vector for a list without records, so the absence of a list is
  // checked separately.
  EXPECT_TRUE(lists.empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages.front().contains(QStringLiteral("is not a value"))) << messages.front().toStdString();
  // A failed Start writes no settings.
  EXPECT_FALSE(QFile::exists(core::IniPath));
}

TEST_F(PropertyWindowTest, HistoryAndTheRememberedChoice) {
  ASSERT_TRUE(Choose("SD.P1", "exist"));
  // The repeated query is stored once, while "Abc" and "abc" both stay because the comparison is
  // case-sensitive. The entries run from the oldest to the newest.
  Start("4711");
  Start("4711");
  Start("Abc");
  Start("abc");
  search::S_Prop* w = Window();
  QStringList history;
  for (int i = 0; i < w->ComboQuery->count(); ++i) history << w->ComboQuery->itemText(i);
  EXPECT_EQ(history, (QStringList{"4711", "Abc", "abc"}));

  Start("", true);
  EXPECT_EQ(platform::GetPrivateProfileString("Search", "PropAsComp", "", 10, core::IniPath), "1");
  Start("", false);
  EXPECT_EQ(platform::GetPrivateProfileString("Search", "PropAsComp", "", 10, core::IniPath), "0");

  // Another value than 0 and 1 reads as ticked when the window loads.
  platform::WritePrivateProfileString("Search", "PropAsComp", "7", core::IniPath);
  w->Unload();
  Settle();
  // The old window is gone after Unload and Settle; with null here, Window() opens a new one that
  // reads the ini file again.
  window = nullptr;
  EXPECT_TRUE(Window()->chk_NoPropList->isChecked());
  ASSERT_TRUE(Choose("SD.P1", "exist"));
  // Start() would set the check box itself, so the handler is called directly. The loaded 7 is
  // then written back as 1.
  Window()->CommandStart_Click();
  EXPECT_EQ(platform::GetPrivateProfileString("Search", "PropAsComp", "", 10, core::IniPath), "1");
}

TEST_F(PropertyWindowTest, RefreshKeepsTheChosenDefinition) {
  ASSERT_TRUE(Choose("SD.P1", "exist not"));
  Send(Window(), core::CmdRefresh, core::ReplyPerform);
  EXPECT_EQ(Window()->ListProperties->currentItem()->text(), QStringLiteral("SD.P1"));
  // Mode 2 is "exist not". Refilling the lists must bring back the chosen mode as well as the
  // property.
  EXPECT_EQ(Window()->SelectedMode(), 2);
  EXPECT_EQ(Send(Window(), core::CmdDatabaseClosing, core::ReplyAsk), core::ReplyApplies);
}
