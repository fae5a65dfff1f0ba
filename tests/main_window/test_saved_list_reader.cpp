// Reading saved hit-list files: the fit to the database, the refusals with
// their messages (the hit list untouched), the questions, the window that
// opens, round trips from the writer, and damaged files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <bit>
#include <deque>
#include <functional>
#include <random>
#include <set>

#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/shared_state.h"
#include "main_window/saved_list_reader.h"
#include "platform/message_box.h"
#include "results/saved_list.h"

using namespace mainwin;

namespace {

// Record r is bit r % 16 of word r / 16, so record 17 sets bit 1 of word 1. The bitmap is not
// grown, so words must exceed the highest record divided by 16.
HitBitmap bitmapOf(std::initializer_list<int32_t> records, size_t words) {
  HitBitmap b(words, 0);
  for (int32_t r : records) b[static_cast<size_t>(r / 16)] |= static_cast<uint16_t>(1u << (r % 16));
  return b;
}

// Undoes bitmapOf. Words and bits are walked upwards, so the records come out in ascending order
// and the lists compared with them must be sorted too.
std::vector<int32_t> recordsOf(std::span<const uint16_t> bits) {
  std::vector<int32_t> out;
  for (size_t w = 0; w < bits.size(); ++w)
    for (int b = 0; b < 16; ++b)
      if (bits[w] & (1u << b)) out.push_back(static_cast<int32_t>(16 * w + static_cast<size_t>(b)));
  return out;
}

int32_t lastWordOf(const HitBitmap& bits) {
  int32_t last = 0;
  for (size_t w = 0; w < bits.size(); ++w)
    if (bits[w]) last = static_cast<int32_t>(w);
  return last;
}

struct Pair {
  int32_t a, b, c;
  bool operator==(const Pair&) const = default;
};

// Rows are numbered from 1, so each column starts with an unused 0 and is one longer than the row
// count passed on. The default id 5 equals the main slot's DatabaseId in the fixture, which keeps
// the question about another database away.
QByteArray pairFile(int16_t columns, const std::vector<Pair>& rows, int32_t id = 5,
                    const QString& title = {}) {
  std::vector<int32_t> c1{0}, c2{0}, c3{0};
  for (const Pair& p : rows) {
    c1.push_back(p.a);
    c2.push_back(p.b);
    c3.push_back(p.c);
  }
  return results::BuildSavedPairList({core::WinPairList, "/data/Demo", id, title},
                                     static_cast<int32_t>(rows.size()), columns, c1, c2, c3)
      .bytes;
}

// 40000 words is far above the fixture's capacity, so a test can save records the reader has no
// room for. The file holds the words from the first to the last one in use: records 1 and 17 need
// words 0 and 1, which makes 1028 + 2 * 2 = 1032 bytes.
QByteArray bitmapFile(int16_t kind, std::initializer_list<int32_t> records, int32_t id = 5,
                      const QString& title = {}) {
  return results::BuildSavedBitmapList({kind, "/data/Demo", id, title}, bitmapOf(records, 40000))
      .bytes;
}

// Writes the low byte first, into a copy. Offsets 1024 and 1026 hold the first and last word
// number of a bitmap list, or the row count and column count of a pair list.
QByteArray withInt16(QByteArray b, qsizetype at, int16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  return b;
}

// Exchanges the first occurrence. The fields behind the header keep their offsets only if both
// texts are equally long, as with "spectra", which two blanks bring to the length of "compounds".
QByteArray replaced(QByteArray b, const QByteArray& from, const QByteArray& to) {
  const qsizetype at = b.indexOf(from);
  EXPECT_GE(at, 0) << from.toStdString();
  return b.replace(at, from.size(), to);
}

TEST(SavedListReaderRules, KindComesFromTheExtension) {
  const struct {
    const char* path;
    int16_t kind;
  } cases[] = {
      {"/a/list.zlc", 11}, {"/a/LIST.ZLP", 12}, {"/a/x.Zlr", 13}, {"/a/p.zl2", 21},
      {"/a/p.zl3", 0},     {"/a/p.txt", 0},     {"zlc", 0},       {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SavedListKindOf(c.path), c.kind) << c.path;
  // The caps follow from the layout: 1028 bytes before the body, then at most 32768 words of two
  // bytes, or 32767 rows of three columns of four bytes.
  EXPECT_EQ(SavedListSizeCap(core::WinCompoundList), 1028 + 65536);
  EXPECT_EQ(SavedListSizeCap(core::WinPairList), 1028 + 12 * 32767);
  EXPECT_EQ(SavedListOpenFilter(true, false, true),
            "Saved List (*.ZL*)|*.zl*|Compounds List (*.ZLC)|*.zlc|References List (*.ZLR)|*.zlr"
            "|Pairs List (*.ZL2)|*.zl2|Text Files (*.TXT)|*.txt");
}

// The verdict depends on records, not just on words: with 16 records in the database, record 31
// shares word 1 with record 16 and is still beyond the end. A list with some records inside may be
// reduced, one with none is refused.
TEST(SavedListReaderRules, CheckSavedListLength) {
  using V = SavedListFit::Verdict;
  const struct Case {
    std::initializer_list<int32_t> records;
    int32_t recordCount;
    V verdict;
    int32_t within;
    std::vector<int32_t> afterCut;
  } cases[] = {
      {{5, 32}, 32, V::Fits, 0, {}},                // the last record is the database's last
      {{5, 32, 33}, 32, V::AskReduce, 2, {5, 32}},  // one beyond: keep up to and with 32
      {{15}, 15, V::Fits, 0, {}},                   // last bit of a word
      {{15, 16}, 15, V::AskReduce, 1, {15}},
      {{16}, 15, V::BeyondDatabase, 0, {}},
      {{31}, 16, V::BeyondDatabase, 0, {}},         // same word as the last record, above it
      {{40, 41}, 32, V::BeyondDatabase, 0, {}},
      {{1}, 0, V::BeyondDatabase, 0, {}},           // an empty database
      {{5}, 1000, V::Fits, 0, {}},                  // last word below the database's
      {{3, 200, 5000}, 199, V::AskReduce, 1, {3}},  // cut across several words
  };
  for (const Case& c : cases) {
    HitBitmap bits = bitmapOf(c.records, 400);
    const int32_t last = lastWordOf(bits);
    const SavedListFit fit = CheckSavedListLength(bits, last, c.recordCount);
    EXPECT_EQ(fit.verdict, c.verdict) << c.recordCount << " " << *c.records.begin();
    if (fit.verdict == V::Fits) continue;
    EXPECT_EQ(fit.countWithin, c.within) << c.recordCount;
    if (fit.verdict != V::AskReduce) continue;
    // Works in place. For {3, 200, 5000} and 199 records the cut falls inside word 12, where bit 7
    // is record 199 and bit 8 is record 200, so that word must be masked and the later ones
    // cleared.
    CutSavedList(bits, last, c.recordCount);
    EXPECT_EQ(recordsOf(bits), c.afterCut) << c.recordCount;
  }
}

// A stand-in list window: what it read from the cells when it loaded.
class FakeList : public platform::Form {
 public:
  int16_t kind = 0, slot = 0;
  QString file, title;
  std::vector<int32_t> records;
  int32_t hitCount = 0;
  int16_t columns = 0;
  std::vector<Pair> pairs;

 protected:
  // Copies the shared cells at the moment of loading. The reader therefore has to fill them before
  // it loads the window; values set afterwards would not be seen here.
  void Form_Load() override {
    kind = core::NewWindowKind;
    slot = core::NewWindowSlot;
    file = core::NewWindowFile;
    title = core::NewWindowTitle;
    records = recordsOf(core::HitBitmap);
    hitCount = core::HitCount;
    columns = core::PairColumns;
    for (int32_t i = 1; i <= core::PairCount; ++i)
      pairs.push_back({core::PairFirst[static_cast<size_t>(i)], core::PairSecond[static_cast<size_t>(i)],
                       core::PairThird[static_cast<size_t>(i)]});
  }
};

// Gives OpenSavedList a database, an earlier hit list, a window factory and prepared answers, so
// that it runs without a user. The message texts gather in shown, and opened points at the window
// made last.
class SavedListReaderTest : public ::testing::Test {
 protected:
  // Counted in words: with word 0 there are 3001 of them, and the highest record that fits is 16 *
  // 3000 + 15 = 48015. That is below the 50000 compounds, so a list can outgrow the capacity and
  // still lie inside the database.
  static constexpr int32_t Capacity = 3000;

  void SetUp() override {
    core::ResetSharedState();
    core::ResetDatabaseSlots();
    core::ResetHitLists();
    ASSERT_TRUE(dir.isValid());
    core::CreateDisplayWindow = [this] {
      opened = new FakeList;
      return opened.data();
    };
    platform::SetMessageBoxHook([this](const QString& t, const QString&, int16_t style) {
      shown << t;
      // Anything but a yes/no question gets OK and takes nothing from answers, so notes between
      // questions do not shift the replies. A question with no answer left is declined, and its
      // text still shows up in the comparison.
      if (style != platform::MbYesNo + platform::MbIconQuestion) return platform::IdOk;
      const int16_t a = answers.empty() ? platform::IdNo : answers.front();
      if (!answers.empty()) answers.pop_front();
      return a;
    });
    core::DatabaseSlot& m = core::Slots[core::SlotMain];
    m.DatabaseId = 5;
    // These are the limits the lists are measured against: property records against 500, reference
    // records against 300, and the members of pairs against 50000.
    m.CompoundCount = 50000;
    m.PropertyCount = 500;
    m.ReferenceCount = 300;
    m.SlotLevel = core::LevelMaster;
    core::HitCapacity = Capacity;
    // Earlier hits and pairs that a refused file must leave as they are.
    core::HitBitmap = bitmapOf({7, 8, 9}, Capacity + 1);
    core::HitCount = 3;
    core::PairCount = 1;
    core::PairColumns = 3;
    core::PairFirst[1] = 11;
    core::PairSecond[1] = 12;
    core::PairThird[1] = 13;
  }
  void TearDown() override {
    platform::SetMessageBoxHook({});
    platform::Form::UnloadAll();
    // Deletions queued with deleteLater are carried out here, since no event loop runs between the
    // tests to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::ResetHitLists();
    core::ResetDatabaseSlots();
  }

  QString file(const QString& name, const QByteArray& bytes) {
    const QString p = dir.filePath(name);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return p;
  }
  bool untouched() const {
    return recordsOf(core::HitBitmap) == std::vector<int32_t>{7, 8, 9} && core::HitCount == 3 &&
           core::PairCount == 1 && core::PairColumns == 3 && core::PairFirst[1] == 11 &&
           core::PairSecond[1] == 12 && core::PairThird[1] == 13;
  }

  QTemporaryDir dir;
  QStringList shown;
  std::deque<int16_t> answers;
  QPointer<FakeList> opened;
};

const QString Other = "List was saved from a different Database\r\ncontinue loading";
const QString Reduce = "saved list is longer than total length of database\r\nload reduced list";

// The expected messages are complete and in order, so an extra note fails as well. The question
// about another database comes before the body is examined, as the case with two messages shows,
// and a pair list without rows is turned down silently.
TEST_F(SavedListReaderTest, RefusedFilesSayWhyAndLeaveTheHitListAlone) {
  // The first word is 0 and the last is 1, so a first word of 2 lies above the last. With 3001 and
  // 3002 the two-word length is still right, which leaves the capacity as the reason to refuse.
  const QByteArray c17 = bitmapFile(11, {1, 17});
  const QByteArray pairs = pairFile(2, {{1, 2, 0}, {3, 4, 0}});
  const struct Case {
    const char* what;
    const char* name;
    QByteArray bytes;
    std::deque<int16_t> answers;
    QStringList messages;
  } cases[] = {
      {"1027 bytes", "a.zlc", c17.left(1027), {}, {"wrong file type"}},
      {"header of 1028 bytes only", "a.zlc", c17.left(1028), {}, {"wrong data format"}},
      {"name in other case", "a.zlc", replaced(c17, "Zethra", "ZETHRA"), {}, {"wrong file type"}},
      {"foreign text", "a.zlc", QByteArray(2000, 'x'), {}, {"wrong file type"}},
      {"unknown extension", "a.zlx", c17, {}, {"wrong file type"}},
      {"another kind inside", "a.zlp", c17, {}, {"wrong file type: the file holds compounds, not properties"}},
      {"pairs named as compounds", "a.zlc", pairs, {}, {"wrong file type: the file holds pairs, not compounds"}},
      {"unknown kind inside", "a.zlc", replaced(c17, "Datatype=compounds", "Datatype=spectra  "), {},
       {"wrong file type: the file does not hold compounds"}},
      {"cut by one byte", "a.zlc", c17.chopped(1), {}, {"wrong data format"}},
      {"one byte more", "a.zlc", c17 + '\0', {}, {"wrong data format"}},
      {"first above last", "a.zlc", withInt16(c17, 1024, 2), {}, {"wrong data format"}},
      {"first below 0", "a.zlc", withInt16(c17, 1024, -1), {}, {"wrong data format"}},
      {"first beyond the capacity", "a.zlc",
       withInt16(withInt16(c17, 1024, Capacity + 1), 1026, Capacity + 2).left(1032), {},
       {"wrong data format"}},
      {"no record", "a.zlc", bitmapFile(11, {}), {}, {"List was empty"}},
      {"only record 0", "a.zlc", withInt16(bitmapFile(11, {}), 1028, 1), {}, {"List was empty"}},
      {"beyond the database", "a.zlr", bitmapFile(13, {301, 302}), {},
       {"First entry of list is higher than total length of database"}},
      {"reduced list declined", "a.zlr", bitmapFile(13, {3, 301}), {platform::IdNo}, {Reduce}},
      {"other database declined", "a.zlc", bitmapFile(11, {3}, 6), {platform::IdNo}, {Other}},
      {"other database, then damaged", "a.zlc", bitmapFile(11, {3}, 6).chopped(1),
       {platform::IdYes}, {Other, "wrong data format"}},
      {"no identifier line", "a.zlc", replaced(bitmapFile(11, {3}), "DatabaseID= 5", "Database#= 5"),
       {platform::IdNo}, {Other}},
      {"four columns", "a.zl2", withInt16(pairs, 1026, 4), {}, {"wrong file format"}},
      {"negative count", "a.zl2", withInt16(pairs, 1024, -1), {}, {"wrong data format"}},
      {"count beyond the pairs", "a.zl2", withInt16(pairs, 1024, 3), {}, {"wrong data format"}},
      {"pairs cut by one byte", "a.zl2", pairs.chopped(1), {}, {"wrong data format"}},
      {"no pair in range", "a.zl2", pairFile(2, {{50001, 1, 0}, {-1, 2, 0}}), {},
       {"some compound numbers were out of range"}},
      {"no pairs at all", "a.zl2", pairFile(2, {}), {}, {}},
  };
  for (const Case& c : cases) {
    const QString p = file(QLatin1String(c.name), c.bytes);
    shown.clear();
    answers = c.answers;
    EXPECT_EQ(OpenSavedList(p), nullptr) << c.what;
    EXPECT_EQ(shown, c.messages) << c.what;
    EXPECT_TRUE(untouched()) << c.what;
    EXPECT_TRUE(opened.isNull()) << c.what;
    QFile::remove(p);
  }
}

TEST_F(SavedListReaderTest, AFileThatCannotBeReadIsReportedOnce) {
  const QString missing = dir.filePath("gone.zlc");
  EXPECT_EQ(OpenSavedList(missing), nullptr);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith("Cannot read " + missing + "\r\n"));
  // Some text has to follow the line break, but its wording is left open.
  EXPECT_GT(shown[0].size(), ("Cannot read " + missing + "\r\n").size());
  EXPECT_TRUE(untouched());
}

// Titles lose the blanks at both ends and nothing else: the euro sign, the tag and the text "&#1;"
// come back as written. A 0 is a legal member of a pair, so the row {0, 7} survives.
TEST_F(SavedListReaderTest, EachKindComesBackAsItWasSaved) {
  const struct Case {
    const char* name;
    QByteArray bytes;
    int16_t kind;
    QString title;
    std::vector<int32_t> records;
    int16_t columns;
    std::vector<Pair> pairs;
  } cases[] = {
      {"c.zlc", bitmapFile(11, {1, 17, 40000}, 5, "Mass 100-200"), 11, "Mass 100-200", {1, 17, 40000}, 0, {}},
      {"p.ZLP", bitmapFile(12, {3, 500}, 5, "  Melting \u20ac <b>&#1;  "), 12, "Melting \u20ac <b>&#1;",
       {3, 500}, 0, {}},
      {"r.zlr", bitmapFile(13, {300}), 13, "", {300}, 0, {}},
      {"two.zl2", pairFile(2, {{1, 2, 0}, {0, 7, 0}, {40000, 5, 0}}, 5, "Pairs"), 21, "Pairs", {}, 2,
       {{1, 2, 0}, {0, 7, 0}, {40000, 5, 0}}},
      {"three.zl2", pairFile(3, {{1, 2, 3}, {4, 0, 6}}), 21, "", {}, 3, {{1, 2, 3}, {4, 0, 6}}},
  };
  for (const Case& c : cases) {
    const QString p = file(QLatin1String(c.name), c.bytes);
    shown.clear();
    platform::Form* w = OpenSavedList(p);
    ASSERT_NE(w, nullptr) << c.name;
    ASSERT_EQ(w, opened.data()) << c.name;
    EXPECT_TRUE(shown.isEmpty()) << c.name;
    EXPECT_EQ(opened->kind, c.kind) << c.name;
    EXPECT_GE(opened->slot, 1) << c.name;
    EXPECT_EQ(opened->file, p) << c.name;
    EXPECT_EQ(opened->title, c.title) << c.name;
    if (c.kind == core::WinPairList) {
      EXPECT_EQ(opened->columns, c.columns) << c.name;
      EXPECT_EQ(opened->pairs, c.pairs) << c.name;
    } else {
      EXPECT_EQ(opened->records, c.records) << c.name;
      EXPECT_EQ(opened->hitCount, static_cast<int32_t>(c.records.size())) << c.name;
    }
  }
}

// These files load in spite of a note or question. Rows with a member outside 0 to 50000 and
// repeated rows are dropped, the others keep their order, and the range note comes before the one
// on repeats.
TEST_F(SavedListReaderTest, NotesAndQuestionsBeforeALoadedList) {
  // A file with more pairs than a list holds (the writer never makes one).
  std::vector<Pair> firstMany;
  for (int32_t i = 1; i <= core::MaxPairs; ++i) firstMany.push_back({i, i + 1, 0});
  // The count is raised by five and five rows of eight bytes are added below, so size and count
  // agree. The surplus is then dropped because of MaxPairs, not refused as damage.
  QByteArray many = withInt16(pairFile(2, firstMany), 1024, core::MaxPairs + 5);
  for (int k = 0; k < 5; ++k) many += QByteArray::fromHex("0100000005000000");
  // Empty pairs mark a bitmap case, for which the loop compares records instead. In the capacity
  // case 48015 is the last bit of word 3000 and is kept, while 48016 starts word 3001 and is
  // dropped.
  const struct Case {
    const char* what;
    const char* name;
    QByteArray bytes;
    std::deque<int16_t> answers;
    QStringList messages;
    std::vector<int32_t> records;
    std::vector<Pair> pairs;
  } cases[] = {
      {"other database accepted", "a.zlc", bitmapFile(11, {3}, -2), {platform::IdYes}, {Other}, {3}, {}},
      {"reduced list accepted", "a.zlp", bitmapFile(12, {4, 500, 501, 900}), {platform::IdYes},
       {Reduce}, {4, 500}, {}},
      {"longer than the capacity", "a.zlc", bitmapFile(11, {5, 16 * Capacity + 15, 16 * Capacity + 16}),
       {}, {"List is cutted\r\nList might be created from a longer Database version"},
       {5, 16 * Capacity + 15}, {}},
      {"one pair out of five out of range", "a.zl2",
       pairFile(2, {{1, 2, 0}, {3, 4, 0}, {5, 50001, 0}, {6, 7, 0}, {8, 9, 0}}), {},
       {"some compound numbers were out of range"}, {},
       {{1, 2, 0}, {3, 4, 0}, {6, 7, 0}, {8, 9, 0}}},
      {"repeats of the first pair", "a.zl2", pairFile(3, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}), {},
       {"some pairs were twice recorded"}, {}, {{1, 2, 3}}},
      {"both notes, in order", "a.zl2", pairFile(2, {{1, 2, 0}, {1, 2, 0}, {0, -5, 0}}), {},
       {"some compound numbers were out of range", "some pairs were twice recorded"}, {},
       {{1, 2, 0}}},
      {"more pairs than a list holds", "a.zl2", many, {}, {}, {}, firstMany},
  };
  for (const Case& c : cases) {
    const QString p = file(QLatin1String(c.name), c.bytes);
    shown.clear();
    answers = c.answers;
    ASSERT_NE(OpenSavedList(p), nullptr) << c.what;
    EXPECT_EQ(shown, c.messages) << c.what;
    if (c.pairs.empty()) {
      EXPECT_EQ(opened->records, c.records) << c.what;
      EXPECT_EQ(opened->hitCount, static_cast<int32_t>(c.records.size())) << c.what;
    } else {
      EXPECT_TRUE(opened->pairs == c.pairs) << c.what;
    }
    QFile::remove(p);
  }
}

TEST_F(SavedListReaderTest, KeysCountOnlyAtTheStartOfAHeaderLine) {
  // A database path holding the keys' texts does not stand in for them.
  const QByteArray bytes =
      results::BuildSavedBitmapList({11, "/d/Label=evil/DatabaseID= 9", 5, ""}, bitmapOf({3}, 10)).bytes;
  // Had the path been searched for keys, the title would be "evil" and identifier 9 would raise
  // the question about another database. No message and an empty title rule out both.
  ASSERT_NE(OpenSavedList(file("k.zlc", bytes)), nullptr);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_EQ(opened->title, "");
  // Keys and the kind word in any letter case.
  const QByteArray cased = replaced(replaced(bitmapFile(11, {3}, 5, "T"), "Label=", "LABEL="),
                                    "Datatype=compounds", "datatype=Compounds");
  ASSERT_NE(OpenSavedList(file("c.zlc", cased)), nullptr);
  EXPECT_EQ(opened->title, "T");
}

TEST_F(SavedListReaderTest, NoSlotGivenOpensNothing) {
  for (size_t s = 1; s <= 5; ++s) core::RegistryOf(core::WinCompoundList).Kept[s] = -1;
  // Set before the call, because a modal dialog blocks until it is closed. The timer fires inside
  // the dialog's own event loop and rejects it, so no slot is chosen.
  QTimer::singleShot(0, [] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
  });
  EXPECT_EQ(OpenSavedList(file("a.zlc", bitmapFile(11, {3}))), nullptr);
  EXPECT_TRUE(opened.isNull());
  // The file itself is valid, so the slot has to be settled before its records go into the shared
  // cells.
  EXPECT_TRUE(untouched());
}

// Whether a parsed file agrees with the bytes it came from.
void expectConsistent(const SavedListContents& r, const QByteArray& bytes, int32_t capacity,
                      int32_t compounds, const std::string& what) {
  // Each byte passes through uint8_t first: a plain char such as 0xFF may be negative, and its
  // sign bits would then cover the high byte when the two are joined.
  auto i16 = [&](qsizetype at) {
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
  };
  if (r.kind == core::WinPairList) {
    ASSERT_EQ(bytes.size(), 1028 + 4 * i16(1026) * i16(1024)) << what;
    // Dropped rows can bring pairCount below the count in the file, so the rows are checked
    // against the rules instead of the bytes. A list left without a row must not be loadable.
    ASSERT_GE(r.pairCount, 1) << what;
    std::set<std::array<int32_t, 3>> seen;
    for (int32_t i = 1; i <= r.pairCount; ++i) {
      const std::array<int32_t, 3> row{r.pairFirst[static_cast<size_t>(i)],
                                       r.pairSecond[static_cast<size_t>(i)],
                                       r.pairThird[static_cast<size_t>(i)]};
      for (int32_t m : row) ASSERT_TRUE(m >= 0 && m <= compounds) << what;
      ASSERT_TRUE(seen.insert(row).second) << what;
    }
    return;
  }
  const int32_t first = i16(1024), last = i16(1026);
  ASSERT_EQ(bytes.size(), 1028 + 2 * (last - first + 1)) << what;
  ASSERT_EQ(r.bits.size(), static_cast<size_t>(capacity) + 1) << what;
  HitBitmap expected(static_cast<size_t>(capacity) + 1, 0);
  // The file's first word is stored at offset 1028, hence w - first. Words above the capacity are
  // left out here, though they count towards the file size checked above.
  for (int32_t w = first; w <= std::min(last, capacity); ++w)
    expected[static_cast<size_t>(w)] = static_cast<uint16_t>(i16(1028 + 2 * (w - first)));
  // Bit 0 of word 0 would be record 0, which is not a valid record. A file may have it set, and
  // the parser must clear it before counting the hits.
  expected[0] &= 0xFFFE;
  ASSERT_EQ(r.bits, expected) << what;
  int32_t count = 0;
  for (uint16_t w : expected) count += std::popcount(w);
  ASSERT_EQ(r.hitCount, count) << what;
  ASSERT_GT(count, 0) << what;
}

TEST(SavedListParser, DamagedFilesNeverLoadPartly) {
  const SavedListTarget target{5, 1000, 200};
  const std::pair<int16_t, QByteArray> valid[] = {
      {11, bitmapFile(11, {1, 17, 999, 3000}, 5, "Title")},
      {13, bitmapFile(13, {40})},
      {21, pairFile(2, {{1, 2, 0}, {3, 0, 0}, {5, 6, 0}})},
      {21, pairFile(3, {{1, 2, 3}, {4, 5, 6}}, 7, "Three")},
  };
  // Every shorter copy of a valid file is refused.
  for (const auto& [kind, bytes] : valid)
    for (qsizetype n = 0; n < bytes.size(); ++n)
      ASSERT_FALSE(ParseSavedList(kind, bytes.left(n), target).loadable) << kind << " cut to " << n;

  // The fixed seed repeats the same changes from run to run with the same standard library, so the
  // round named in a failure can be reproduced.
  std::mt19937 random(20240611);
  int loaded = 0;
  for (int round = 0; round < 4000; ++round) {
    const auto& [kind, original] = valid[static_cast<size_t>(round) % std::size(valid)];
    QByteArray bytes = original;
    const auto pick = [&](qsizetype from, qsizetype to) {
      return std::uniform_int_distribution<qsizetype>(from, to)(random);
    };
    const int how = static_cast<int>(pick(0, 5));
    // Most changes land on the body fields and the body, some in the header.
    const auto place = [&] { return pick(0, 3) == 0 ? pick(0, 1023) : pick(1024, bytes.size() - 1); };
    // Cases 0 to 2 keep the length and the others always alter it: remove starts at an existing
    // byte, so it takes at least one away even near the end.
    switch (how) {
      case 0: bytes[place()] = static_cast<char>(pick(0, 255)); break;
      case 1:
        for (int k = 0; k < 4; ++k) bytes[place()] = static_cast<char>(pick(0, 255));
        break;
      case 2: bytes[place()] ^= static_cast<char>(1 << pick(0, 7)); break;
      case 3: bytes.insert(place(), static_cast<char>(pick(0, 255))); break;
      case 4: bytes.remove(place(), pick(1, 8)); break;
      default: bytes.append(QByteArray(pick(1, 8), static_cast<char>(pick(0, 255)))); break;
    }
    const SavedListContents r = ParseSavedList(kind, bytes, target);
    const std::string what = "round " + std::to_string(round);
    // A changed length no longer matches the counts in the body fields, so the file must be
    // refused. Changes that keep the length may still give a loadable one.
    if (bytes.size() != original.size() && how >= 3) { EXPECT_FALSE(r.loadable) << what; }
    if (!r.loadable) continue;
    ++loaded;
    // Compared with the changed bytes, not the original: a change can produce another valid list,
    // and the parser must then return that list.
    expectConsistent(r, bytes, target.hitCapacity, target.compoundCount, what);
  }
  // Without this a parser that refuses everything would pass, since the loop checks the contents
  // of loadable files only.
  EXPECT_GT(loaded, 100) << "the changes also make files that load";
}

}  // namespace
