// Database slots: opening into the four slots, logins, counts and the
// hit-list capacity.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

using namespace core;

namespace {

// Opens database files through the slot functions and checks what the slots, the sessions and the
// shared cells hold afterwards. The fixture connects one engine client as MainClient, creates
// databases on it in a temporary folder and collects message box texts in shown, so a refused open
// can be judged by what the user would read. The slots and cells are global, so they are reset
// before and after a test, and the client has to be connected before the first database is made.
// Small forms play the windows that close with the database or hear that the hit list grew.
class SlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    ResetDatabaseSlots();
    zt1::session::ResetForTests();
    int32_t version = 0;
    // A fatal failure in SetUp keeps the test body from running, so no test works on a client that
    // was never connected.
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, MainClient), EngineOk);
    // Answers OK at once, so no box waits for a user. The hook holds this fixture's address, which
    // is why TearDown takes it out again.
    platform::SetMessageBoxHook([this](const QString& t, const QString&, int16_t) {
      shown << t;
      return platform::IdOk;
    });
  }
  void TearDown() override {
    platform::SetMessageBoxHook({});
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FREECLIENT(MainClient);
    ResetDatabaseSlots();
    ResetSharedState();
  }
  // With no passwords given the database later opens at Master level. A failed create is only an
  // EXPECT, since ASSERT cannot be used in a function that returns a value; the path is returned
  // either way.
  QString make(const char* name, const char* read = "", const char* edit = "",
               const char* master = "") {
    const QString path = dir.filePath(name);
    EXPECT_EQ(CREATEDATABASEZT(platform::toPath(path), "(c) test", "test data", read, edit, master,
                               0, MainClient),
              0);
    return path;
  }
  QTemporaryDir dir;
  QStringList shown;
};

TEST_F(SlotsTest, OpensTheMainDatabaseWithCountsAndCapacity) {
  const QString path = make("Main Data.0zt");
  OpenDatabase(path, OpenMain);
  const DatabaseSlot& s = Slots[SlotMain];
  EXPECT_EQ(s.SlotLevel, LevelMaster) << "no password: Master";
  EXPECT_EQ(s.Name, dir.filePath("Main Data")) << "the name keeps its case";
  EXPECT_EQ(s.FileName, path);
  EXPECT_EQ(s.Copyright, "(c) test");
  EXPECT_EQ(s.Info, "test data");
  EXPECT_GT(s.DatabaseId, 0);
  EXPECT_EQ(s.CompoundCount + s.PropertyCount + s.ReferenceCount, 0);
  EXPECT_EQ(HitCapacity, 5000) << "even an empty database allocates the hit list";
  // One element more than the capacity: 5000 gives 5001.
  EXPECT_EQ(core::HitBitmap.size(), 5001u);
  EXPECT_EQ(CurrentSession, MainClient);
}

TEST_F(SlotsTest, WrongNamesAreRefusedBeforeAnythingCloses) {
  const QString path = make("a.0zt");
  OpenDatabase(path, OpenTemplate);
  ASSERT_EQ(Slots[SlotTemplate].SlotLevel, LevelMaster);
  const int32_t session = TemplateSession;
  // A foreign extension, an extension with no name before it, and a name with no extension.
  for (const char* bad : {"a.sdf", ".0zt", "x"}) {
    OpenDatabase(bad, OpenTemplate);
    EXPECT_EQ(shown.last(), "wrong database name") << bad;
  }
  EXPECT_EQ(Slots[SlotTemplate].SlotLevel, LevelMaster) << "the open template stays";
  EXPECT_EQ(TemplateSession, session) << "and keeps its session";
}

TEST_F(SlotsTest, SecondarySlotsTakeAFreshSessionEachTime) {
  const QString a = make("a.0zt"), b = make("b.0zt");
  OpenDatabase(a, OpenTemplate);
  const int32_t first = TemplateSession;
  EXPECT_GT(first, 0);
  EXPECT_NE(first, MainClient);
  OpenDatabase(b, OpenTemplate);
  const int32_t second = TemplateSession;
  EXPECT_NE(second, first);
  std::string msg;
  // The engine is asked with the old number: ErrNoSession shows that the session is gone and not
  // merely replaced in TemplateSession.
  EXPECT_EQ(GETENGINEMESSAGE(msg, first), ErrNoSession) << "the old session was released";
  EXPECT_EQ(Slots[SlotTemplate].SlotLevel, LevelMaster);
  // The kind doubles as the slot number here, both for SessionOfSlot and as the index into Slots,
  // so the two numberings must stay equal.
  for (int16_t kind : {OpenImport, OpenExport}) {
    OpenDatabase(a, kind);
    EXPECT_GT(SessionOfSlot(kind), 0);
    EXPECT_GE(Slots[static_cast<size_t>(kind)].SlotLevel, LevelRead) << kind;
  }
  EXPECT_EQ(Slots[SlotMain].SlotLevel, LevelClosed) << "the main slot is untouched";
}

TEST_F(SlotsTest, ProtectedDatabaseOpensOnlyAfterALogin) {
  const QString path = make("p.0zt", "r", "e", "m");
  int shownLogins = 0;
  // A login dialog that logs in with the Edit password.
  ShowLoginDialog = [&] {
    ++shownLogins;
    DatabaseSlot& s = Slots[CurrentSlot];
    std::string c, i;
    s.SlotLevel = static_cast<int16_t>(OPENDATABASEZT(platform::toPath(s.FileName), c, i, "", "e", 0,
                                                      s.DatabaseId, s.Attributes, CurrentSession));
  };
  OpenDatabase(path, OpenMain);
  EXPECT_EQ(shownLogins, 1);
  EXPECT_EQ(Slots[SlotMain].SlotLevel, LevelEdit);

  // An abandoned login leaves the slot closed, and the engine holds nothing.
  ShowLoginDialog = [&] { ++shownLogins; };
  OpenDatabase(path, OpenMain);
  EXPECT_EQ(shownLogins, 2);
  EXPECT_EQ(Slots[SlotMain].SlotLevel, LevelClosed);
  EXPECT_TRUE(shown.empty()) << "an abandoned login is the user's choice, no failure";
  // Starting at -1 tells written zeros from a call that wrote nothing, which would leave a sum of
  // -3.
  int32_t c = -1, p = -1, r = -1;
  GETDATABASECOUNTS(c, p, r, MainClient);
  EXPECT_EQ(c + p + r, 0);

  // The slot's password is gone once the open has used it.
  Slots[SlotMain].Password = "m";
  OpenDatabase(path, OpenMain);
  EXPECT_EQ(Slots[SlotMain].SlotLevel, LevelMaster);
  EXPECT_TRUE(Slots[SlotMain].Password.isEmpty());
  EXPECT_EQ(shownLogins, 2) << "a correct password needs no dialog";
}

class Dependent : public platform::Form {
 protected:
  // Answers only the closing query, which gets the window unloaded with its database; other codes
  // are just cleared.
  void Funktionen_Change() override {
    if (Funktionen() == CmdDatabaseClosing && CommandReply != 0) CommandReply = ReplyApplies;
    if (Funktionen() != 0) setFunktionen(0);
  }
};

// A window that closes with the database and asks first.
class Staying : public Dependent {
 public:
  bool stays = true;
  int asked = 0;
  // Returning false refuses the unload. The count shows whether the window was asked at all, and
  // how often.
  bool QueryUnload() override {
    ++asked;
    return !stays;
  }
};

TEST_F(SlotsTest, ANewMainDatabaseUnloadsTheWindowsOfTheOld) {
  OpenDatabase(make("one.0zt"), OpenMain);
  auto* w = new Dependent;
  w->Load();
  // A plain form gives no answer to the closing query, so it must outlive the change of database.
  auto* other = new platform::Form;
  other->Load();
  OpenDatabase(make("two.0zt"), OpenMain);
  EXPECT_FALSE(platform::Form::IsOpen(w));
  EXPECT_TRUE(platform::Form::IsOpen(other));
  EXPECT_EQ(Slots[SlotMain].Name, dir.filePath("two"));

  // A file that does not open leaves the database open and its windows.
  auto* kept = new Dependent;
  kept->Load();
  QFile garbage(dir.filePath("garbage.0zt"));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray(5000, 'x'));
  garbage.close();
  // One path without a file and one file that is no database. Name, level, window and the engine's
  // own counts call together show that the old database was really kept, not just its slot.
  for (const char* bad : {"missing.0zt", "garbage.0zt"}) {
    shown.clear();
    EXPECT_FALSE(OpenDatabase(dir.filePath(bad), OpenMain)) << bad;
    ASSERT_EQ(shown.size(), 1) << bad;
    EXPECT_TRUE(shown[0].contains(dir.filePath(bad))) << shown[0].toStdString();
    EXPECT_EQ(Slots[SlotMain].Name, dir.filePath("two")) << bad;
    EXPECT_EQ(Slots[SlotMain].SlotLevel, LevelMaster) << bad;
    EXPECT_TRUE(platform::Form::IsOpen(kept)) << bad;
    int32_t c = -1, p = -1, r = -1;
    EXPECT_EQ(GETDATABASECOUNTS(c, p, r, MainClient), EngineOk) << "the engine still holds it";
  }
  // A window that stays open keeps the database open.
  auto* staying = new Staying;
  staying->Load();
  // One refusal stops the whole change: kept must still be open too, though it alone would have
  // agreed to close.
  EXPECT_FALSE(OpenDatabase(make("three.0zt"), OpenMain));
  EXPECT_EQ(staying->asked, 1);
  EXPECT_TRUE(platform::Form::IsOpen(kept) && platform::Form::IsOpen(staying));
  EXPECT_EQ(Slots[SlotMain].Name, dir.filePath("two"));
  staying->stays = false;
  // The file was already created for the refused open above, so only the answer of staying differs
  // this time.
  EXPECT_TRUE(OpenDatabase(dir.filePath("three.0zt"), OpenMain));
  EXPECT_FALSE(platform::Form::IsOpen(kept) || platform::Form::IsOpen(staying));
  EXPECT_EQ(Slots[SlotMain].Name, dir.filePath("three"));
}

// A reason that already holds the path is shown as it is, another goes below a line with the path,
// and a reason of blanks adds no second line.
TEST(OpenFailure, TheMessageNamesTheFileOnce) {
  const QString file = QStringLiteral("/d/x.0zt");
  const struct {
    const char* reason;
    QString text;
  } cases[] = {
      {"/d/x.0zt is not a database of this program or is damaged\r\nIt is empty.",
       "/d/x.0zt is not a database of this program or is damaged\r\nIt is empty."},
      {"The file is locked by another program", "Cannot open the database /d/x.0zt\r\nThe file is locked by another program"},
      {"  ", "Cannot open the database /d/x.0zt"},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenFailureText(file, c.reason), c.text) << c.reason;
}

// One message with a reason; the main database open before stays open,
// another slot is left closed.
TEST_F(SlotsTest, RefusedOpensAreReportedWithAReason) {
  const QString good = make("good.0zt");
  QFile real(good);
  ASSERT_TRUE(real.open(QIODevice::ReadOnly));
  // The beginning of a real database, of which 1500 bytes go into cut.0zt: a file that starts
  // right but lacks the rest.
  const QByteArray head = real.read(4096);
  real.close();
  const struct {
    const char* name;
    QByteArray bytes;
  } files[] = {
      {"empty.0zt", QByteArray()},
      {"garbage.0zt", QByteArray(3000, '\x9c')},
      {"structures.0zt", QByteArray("benzene\n  test\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n")},
      {"cut.0zt", head.left(1500)},
  };
  for (const auto& f : files) {
    for (int16_t kind : {OpenMain, OpenTemplate}) {
      SCOPED_TRACE(std::string(f.name) + " kind " + std::to_string(kind));
      // Opened anew in each round, because a refused open leaves the template slot closed and the
      // next round needs something to lose.
      OpenDatabase(good, kind);
      const size_t slot = kind == OpenMain ? SlotMain : SlotTemplate;
      ASSERT_GE(Slots[slot].SlotLevel, LevelRead);
      const QString path = dir.filePath(f.name);
      QFile bad(path);
      ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
      bad.write(f.bytes);
      bad.close();
      shown.clear();
      OpenDatabase(path, kind);
      if (kind == OpenMain) {
        EXPECT_EQ(Slots[slot].SlotLevel, LevelMaster);
        EXPECT_EQ(Slots[slot].FileName, good);
      } else {
        EXPECT_EQ(Slots[slot].SlotLevel, LevelClosed);
        EXPECT_EQ(Slots[slot].CompoundCount, 0);
      }
      ASSERT_EQ(shown.size(), 1) << "one message for one refused open";
      EXPECT_TRUE(shown[0].contains(path)) << shown[0].toStdString();
      // The words "Cannot open the database " add 25 characters to the path, so a message without
      // a reason stays under the limit of 30 and fails here.
      EXPECT_GT(shown[0].size(), path.size() + 30) << "a reason beside the name: " << shown[0].toStdString();
    }
  }
}

// The expected rule: m is the largest of the three counts divided by 16, and once m + 1000 reaches
// the capacity, the list grows to m + 5000. So 130000 references give m = 8125; 9125 is past 9000,
// and the new capacity is 13125.
TEST_F(SlotsTest, HitListCapacityGrowth) {
  struct Step {
    int32_t compounds, properties, references;
    int32_t capacity;
  } steps[] = {
      {0, 0, 0, 5000},
      {63999, 0, 0, 5000},     // m = 3999: 4999 < 5000
      {0, 64000, 0, 9000},     // m = 4000: m + 1000 reaches 5000
      {10, 10, 10, 9000},      // a smaller database keeps the larger capacity
      {0, 0, 130000, 13125},   // m = 8125
  };
  int resized = 0;
  class Listener : public platform::Form {
   public:
    int* count = nullptr;

   protected:
    void Funktionen_Change() override {
      if (Funktionen() == CmdResizeHitLists) ++*count;
      if (Funktionen() != 0) setFunktionen(0);
    }
  };
  auto* l = new Listener;
  l->count = &resized;
  l->Load();
  int expectedResizes = 0;
  int32_t last = 0;
  for (const auto& s : steps) {
    Slots[SlotMain].CompoundCount = s.compounds;
    Slots[SlotMain].PropertyCount = s.properties;
    Slots[SlotMain].ReferenceCount = s.references;
    core::HitBitmap.assign(core::HitBitmap.size(), 0);
    // A mark that a growth must carry over. The list may still be empty in the first round, so
    // nothing is marked then and the check below waits until last is set.
    if (!core::HitBitmap.empty()) core::HitBitmap[1] = 0xBEEF;
    EnsureHitListCapacity();
    EXPECT_EQ(HitCapacity, s.capacity);
    EXPECT_EQ(core::HitBitmap.size(), static_cast<size_t>(s.capacity) + 1);
    if (last != 0) {
      EXPECT_EQ(core::HitBitmap[1], 0xBEEF) << "growing keeps the words";
    }
    // The first allocation counts as well, since last starts at 0: the changes to 5000, 9000 and
    // 13125 make three.
    if (s.capacity != last) ++expectedResizes;
    last = s.capacity;
    const int32_t m = std::max({s.compounds, s.properties, s.references}) / 16;
    // Room that must remain after every step, grown or not: at m = 3999 the capacity of 5000 is
    // just above 4999.
    EXPECT_GT(HitCapacity, m + 1000);
  }
  EXPECT_EQ(resized, expectedResizes) << "67 goes out only when the list grew";
}

}  // namespace
