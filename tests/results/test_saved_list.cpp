// Saved hit-list files: the bytes the writer builds (against expected files
// made independently by tests/data/saved_lists/make_golden.py), the header's
// fitting rules, the record limit and the safe write.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"
#include "results/saved_list.h"

using namespace results;

namespace {

// The folder is worked out from this source file's own path as compiled in, so the source tree
// must still be in place when the tests run.
QString goldenPath(const QString& name) {
  return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../data/saved_lists/")) +
         name;
}

// A file that cannot be opened reads as empty, the same as one with no bytes, so a caller that
// depends on the file has to check for emptiness first.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Record r sits in word r / 16 at bit r % 16: record 17 sets bit 1 of word 1, record 40000 bit 0
// of word 2500. There is no bounds check, so words must be greater than r / 16; the default 3000
// reaches record 47999.
HitBitmap bitmapOf(std::initializer_list<int32_t> records, size_t words = 3000) {
  HitBitmap b(words, 0);
  for (int32_t r : records) b[static_cast<size_t>(r / 16)] |= static_cast<uint16_t>(1u << (r % 16));
  return b;
}

struct Pair {
  int32_t a, b, c;
};

// The columns count from 1: each starts with a 0 at index 0 that the row count leaves out. All
// three are passed even when columns is 2.
SavedListBytes pairList(const SavedListHeader& h, int16_t columns, std::vector<Pair> rows) {
  std::vector<int32_t> c1{0}, c2{0}, c3{0};
  for (const Pair& p : rows) {
    c1.push_back(p.a);
    c2.push_back(p.b);
    c3.push_back(p.c);
  }
  return BuildSavedPairList(h, static_cast<int32_t>(rows.size()), columns, c1, c2, c3);
}

class SavedListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    // Message boxes are answered with OK at once and their texts kept, so a test can check what
    // the user would have been told.
    platform::SetMessageBoxHook([this](const QString& t, const QString&, int16_t) {
      shown << t;
      return platform::IdOk;
    });
    core::RegisterStatusLine({[this](int16_t code) { status.push_back(code); }, {}, {}});
    ASSERT_TRUE(dir.isValid());
  }
  // The hooks set here and in the tests capture the fixture or local variables, so they must be
  // gone before those are destroyed.
  void TearDown() override {
    platform::SetMessageBoxHook({});
    platform::SetFileDialogHook({});
    core::RegisterStatusLine({});
  }
  QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
  // A failed ASSERT ends only this helper, not the test that called it. The file is closed on
  // return, so its bytes are on disk for the next step.
  void writeFile(const QString& p, const QByteArray& bytes) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  QTemporaryDir dir;
  QStringList shown;
  std::vector<int16_t> status;
};

TEST(SavedListBytesTest, MatchTheExpectedFiles) {
  const QString demo = QStringLiteral("/data/Demo");
  struct Case {
    const char* file;
    SavedListBytes built;
  };
  // The 9s of the two-column case stand in the third column and must not reach the file, which has
  // room for two numbers a row.
  const Case cases[] = {
      {"compounds_1_17.ZLC", BuildSavedBitmapList({11, demo, 5, ""}, bitmapOf({1, 17}))},
      {"compound_40000.ZLC", BuildSavedBitmapList({11, demo, 5, "Mass 100-200"}, bitmapOf({40000}))},
      {"references_empty.ZLR", BuildSavedBitmapList({13, demo, 0, ""}, bitmapOf({}))},
      {"pairs_2_columns.ZL2", pairList({21, demo, -3, "Pairs"}, 2, {{1, 2, 9}, {0, 7, 9}, {5, 0, 9}})},
      {"pairs_3_columns.ZL2", pairList({21, demo, 5, ""}, 3, {{1, 2, 3}, {4, 0, 6}})},
      {"properties_text.ZLP",
       BuildSavedBitmapList({12, QStringLiteral("/data/M\u00fcller/\u03a9mega"), 5,
                             QStringLiteral("a\tb\u20ac &#1; x\u0085y")},
                            bitmapOf({3}))},
      {"long_label.ZLC",
       BuildSavedBitmapList({11, "/" + QString(700, 'N'), 5,
                             QString(952, 'T') + QStringLiteral("\u20actail")},
                            bitmapOf({2}))},
      {"long_name.ZLC", BuildSavedBitmapList({11, "/" + QString(1000, 'N'), 5, "Short"}, bitmapOf({2}))},
  };
  for (const Case& c : cases) {
    const QByteArray expected = readAll(goldenPath(QLatin1String(c.file)));
    // Without this check a missing expected file would show up as a difference in the bytes.
    ASSERT_FALSE(expected.isEmpty()) << c.file;
    EXPECT_TRUE(c.built.refusal.isEmpty()) << c.file;
    EXPECT_EQ(c.built.bytes, expected) << c.file;
  }
  // The sizes the layout gives, read off independently of the files.
  EXPECT_EQ(cases[0].built.bytes.size(), 1032);   // words 0 and 1
  EXPECT_EQ(cases[2].built.bytes.size(), 1030);   // an empty list writes one zero word
  // After 1028 bytes come the rows, four bytes a number: three rows of two and two rows of three
  // both make 24 bytes, 1052 in all.
  EXPECT_EQ(cases[3].built.bytes.size(), 1028 + 3 * 8);
  EXPECT_EQ(cases[4].built.bytes.size(), 1028 + 2 * 12);
}

TEST(SavedListBytesTest, HeaderStaysExactlyOneBlockAndCutsOnlyBetweenCharacters) {
  // Titles of wide characters of every length around the limit: the label
  // line holds whole "&#8364;" only, and the mark Chr(26) follows it.
  for (int n = 0; n <= 160; ++n) {
    // Each of these characters is written as the seven bytes "&#8364;", so 136 of them take 952 of
    // the 1024 bytes.
    const QString title(n, QChar(0x20AC));
    const QByteArray h = SavedListHeaderBytes({11, QStringLiteral("/db"), 1, title});
    ASSERT_EQ(h.size(), 1024) << n;
    const qsizetype mark = h.indexOf('\x1a');
    ASSERT_GT(mark, 0) << n;
    // Blanks fill the block behind the mark: a mark at offset m leaves 1023 - m of them.
    EXPECT_EQ(h.mid(mark + 1), QByteArray(1023 - mark, ' ')) << n;
    if (n == 0) {
      EXPECT_FALSE(h.contains("Label=")) << "no title, no label line";
      continue;
    }
    const qsizetype label = h.indexOf("Label=") + 6;
    // The label text ends two bytes before the mark, because its CR LF stands between them.
    const QByteArray text = h.mid(label, mark - 2 - label);
    EXPECT_TRUE(h.mid(mark - 2, 2) == "\r\n") << n;
    // 136 of them fit beside the fixed lines; the database name gives way first.
    EXPECT_EQ(text, QByteArray("&#8364;").repeated(std::min(n, 136))) << n;
    // The database line is still there at 136 characters and gone from 137 on, where the label is
    // cut as well.
    EXPECT_EQ(h.contains("Database=/db\r\n"), n <= 136) << n;
  }
}

TEST(SavedListBytesTest, RecordsBeyondTheFormatAreRefused) {
  // The number of the last word is stored as a 16-bit signed value, at most 32767. Record 524287
  // is bit 15 of that word; 524288 would need word 32768.
  struct Case {
    int32_t record;
    bool refused;
    int16_t lastWord;
  } cases[] = {{524287, false, 32767}, {524288, true, 0}, {16 * 40000, true, 0}};
  for (const Case& c : cases) {
    // The capacity of 40001 words is there for the largest case, whose record 640000 lies in word
    // 40000.
    const HitBitmap hits = bitmapOf({5, c.record}, 40001);
    const SavedListBytes b = BuildSavedBitmapList({11, "/db", 1, ""}, hits);
    EXPECT_EQ(!b.refusal.isEmpty(), c.refused) << c.record;
    if (c.refused) {
      EXPECT_TRUE(b.bytes.isEmpty());
      continue;
    }
    // The last word number follows low byte first, FF 7F for 32767. The casts to unsigned keep FF
    // from being extended to a negative number.
    EXPECT_EQ(static_cast<uint8_t>(b.bytes[1026]) | (static_cast<uint8_t>(b.bytes[1027]) << 8),
              static_cast<uint16_t>(c.lastWord));
    EXPECT_EQ(b.bytes.size(), 1028 + 2 * (c.lastWord + 1));
  }
  // A large capacity alone is no reason to refuse.
  EXPECT_TRUE(BuildSavedBitmapList({11, "/db", 1, ""}, bitmapOf({5}, 50000)).refusal.isEmpty());
}

TEST(SavedListBytesTest, DialogFiltersPerKind) {
  EXPECT_EQ(SavedListFilter(core::WinCompoundList), "Compounds List (*.ZLC)|*.zlc");
  EXPECT_EQ(SavedListFilter(core::WinPropertyList), "Properties List (*.ZLP)|*.zlp");
  EXPECT_EQ(SavedListFilter(core::WinReferenceList), "References List (*.ZLR)|*.zlr");
  EXPECT_EQ(SavedListFilter(core::WinPairList), "Pairs List (*.ZL2)|*.zl2");
  EXPECT_EQ(SavedListFilter(core::WinSingleCompound), "");
}

TEST_F(SavedListTest, SavingOverALongerFileLeavesNothingOfIt) {
  const QString p = path("old.zlc");
  // The new list takes 1032 bytes, so writing over the start of the old file would leave 3968 of
  // these behind.
  writeFile(p, QByteArray(5000, 'x'));
  const SavedListBytes b = BuildSavedBitmapList({11, "/db", 1, ""}, bitmapOf({1, 17}));
  ASSERT_TRUE(WriteSavedList(p, b));
  EXPECT_EQ(readAll(p), b.bytes);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.zlc"}) << "no temporary left";
}

TEST_F(SavedListTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  const QByteArray old(1500, 'o');
  const QString p = path("kept.zlc");
  writeFile(p, old);
  // Records up to 16000 need a file of about 3 kB; the process may write 2 kB.
  const SavedListBytes big = BuildSavedBitmapList({11, "/db", 1, ""}, bitmapOf({1, 16000}));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the file size limit raises SIGXFSZ, which by default ends the process; ignored, it
  // lets the write fail with an error instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, since an ordinary process could not raise the hard one again.
  small.rlim_cur = 2048;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = WriteSavedList(p, big);
  // The limit holds for the whole process, so it is lifted before the checks, which may themselves
  // print to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(readAll(p), old);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.zlc"});
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith("Cannot write to " + p + core::CrLf)) << shown[0].toStdString();
  EXPECT_GT(shown[0].size(), ("Cannot write to " + p + core::CrLf).size()) << "a reason is given";

  shown.clear();
  // Here no file can even be created, whereas above the writing broke off partway; both must give
  // the same kind of message.
  const QString missing = path("no/such/folder/x.zlc");
  EXPECT_FALSE(WriteSavedList(missing, big));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith("Cannot write to " + missing + core::CrLf));
}

// A list of a database with passwords is its owner's alone, as the
// database is; one of a database without keeps the user's mask.
TEST_F(SavedListTest, AListOfAProtectedDatabaseIsItsOwnersOnly) {
  // A fixed mask makes the expected 0644 independent of whoever runs the tests. It belongs to the
  // process, so the old one is put back at the end.
  const mode_t previous = ::umask(022);
  const SavedListBytes b = BuildSavedBitmapList({11, "/db", 1, ""}, bitmapOf({1, 17}));
  for (const bool passwords : {false, true}) {
    // The main slot decides the file's rights, not the list: the same bytes are saved in all four
    // cases.
    core::Slots[core::SlotMain].Attributes = passwords ? core::AttrPasswords : 0;
    for (const bool existing : {false, true}) {
      const QString p = path(passwords ? (existing ? "p-old.zlc" : "p-new.zlc") : (existing ? "old.zlc" : "new.zlc"));
      // The earlier file gets 0644 from the mask, so with passwords the save has to narrow the
      // rights rather than take them over.
      if (existing) writeFile(p, "old");
      ASSERT_TRUE(WriteSavedList(p, b));
      struct stat st {};
      ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, passwords ? 0600u : 0644u) << p.toStdString() << std::oct << " 0" << (st.st_mode & 0777);
    }
  }
  ::umask(previous);
}

TEST_F(SavedListTest, SaveCommandAsksForAFileOnlyForASavableList) {
  const SavedListBytes good = BuildSavedBitmapList({12, "/db", 1, ""}, bitmapOf({4}));
  // Record 600000 is above the limit of 524287 and lies in word 37500, hence the larger bitmap.
  const SavedListBytes refused = BuildSavedBitmapList({12, "/db", 1, ""}, bitmapOf({600000}, 40000));
  struct Case {
    const char* what;
    const SavedListBytes* list;
    bool answer;        // the dialog chooses a file
    bool asked, saved;
  } cases[] = {
      {"chosen", &good, true, true, true},
      {"cancelled", &good, false, true, false},
      {"refused", &refused, true, false, false},
  };
  for (const Case& c : cases) {
    // Each case has its own file name, so a file saved by one cannot make the existence check of
    // another pass.
    const QString target = path(c.what) + QStringLiteral(".zlp");
    bool asked = false;
    platform::SetFileDialogHook([&](const platform::FileDialogRequest& r) {
      asked = true;
      EXPECT_EQ(r.kind, platform::FileDialogRequest::Save);
      EXPECT_EQ(r.title, "Save Hit List");
      EXPECT_EQ(r.filter, "Properties List (*.ZLP)|*.zlp");
      EXPECT_EQ(r.defaultExtension, "ZLP");
      // An empty list is how the dialog reports that the user cancelled.
      return c.answer ? QStringList{target} : QStringList{};
    });
    shown.clear();
    status.clear();
    const QString result = SaveHitList(core::WinPropertyList, *c.list);
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(result, c.saved ? target : QString()) << c.what;
    EXPECT_EQ(QFile::exists(target), c.saved) << c.what;
    // Cancelling is silent: it gives neither the saved message nor a box. The refused list alone
    // brings up a box, and does so without asking for a file.
    EXPECT_EQ(status, c.saved ? std::vector<int16_t>{core::MsgSaved} : std::vector<int16_t>{})
        << c.what;
    EXPECT_EQ(shown.size(), c.list == &refused ? 1 : 0) << c.what;
  }
}

}  // namespace
