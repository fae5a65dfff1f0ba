// The registry numbers dialog: the offered start, the bounds and rounding of
// the starting number, a start that is no number, the remove mode, and what
// it reports.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include "admin/make_reg.h"
#include "admin_fixture.h"

using admin::MakeReg;
using admintest::EngineFixture;

namespace {

TEST(MakeRegBounds, StartingNumbers) {
  // The start plus the count may reach 2147483647 but not pass it: 2147483642 + 5 fits, 2147483643
  // + 5 does not. -0.5 is refused although it would round to 0, so the sign is judged before any
  // rounding.
  const struct {
    double v;
    int32_t count;
    bool ok;
  } cases[] = {{0, 5, true},           {-1, 5, false},          {-0.5, 5, false},
               {2147483642.0, 5, true}, {2147483643.0, 5, false}, {2147483647.0, 0, true}};
  for (const auto& c : cases) EXPECT_EQ(admin::StartingNumberValid(c.v, c.count), c.ok) << c.v;
}

// The fixture imports records from an SD file, because the dialog needs compounds to number. The
// passwords are r, e and m, and the main slot is opened with the Master one.
class MakeRegTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    file = path("reg.0zt");
    makeDatabase(file, "r", "e", "m");
    openMain(file, "m");
    // The data file is located from the path of this source file and not from the working
    // directory.
    const QString sd = QFileInfo(QStringLiteral(__FILE__)).dir().filePath(
        QStringLiteral("../data/related_records.sdf"));
    std::string report;
    int16_t percent = 0;
    ASSERT_EQ(ANALYSESDF(platform::toPath(sd), report, percent, core::MainClient), EngineOk);
    int32_t hits = 0;
    HitBitmap problems;
    ASSERT_GT(UPDATESDFFILE(platform::toPath(sd), platform::toPath(path("import.txt")), 3, hits,
                            problems, core::MainClient),
              0);
    core::DatabaseSlot& m = core::Slots[core::SlotMain];
    // The import changes the database, so the counts are read into the slot again; the tests take
    // their expected totals from CompoundCount.
    GETDATABASECOUNTS(m.CompoundCount, m.PropertyCount, m.ReferenceCount, core::MainClient);
    ASSERT_GT(m.CompoundCount, 1);
  }
  // The dialog starts in mode 1, which creates numbers. The remove command is sent after Load and
  // switches it to mode 2.
  MakeReg* open(bool remove = false) {
    auto* d = new MakeReg;
    d->Load();
    if (remove) d->setFunktionen(admin::CmdRegistryRemove);
    return d;
  }
  // The engine returns two maxima and the second is dropped here. The result is 0 while no
  // compound has a number.
  int32_t highestCompound() {
    int32_t c = 0, r = 0;
    GETMAXREGNUMS(c, r, core::MainClient);
    return c;
  }
  QString file;
};

TEST_F(MakeRegTest, NumbersFromTheRoundedStartAndOffersTheNextOne) {
  const int32_t count = core::Slots[core::SlotMain].CompoundCount;
  // Halves round to the even neighbour, so 2.5 starts at 2 and 3.5 at 4. Outer spaces are ignored,
  // and 0 starts at 1.
  const struct {
    const char* typed;
    int32_t first;
  } cases[] = {{"2.5", 2}, {"3.5", 4}, {" 501 ", 501}, {"0", 1}};
  for (const auto& c : cases) {
    // Compounds that already have a number are not numbered again, so without this removal the
    // second case would create 0 numbers.
    REMOVECOMPREG(core::MainClient);
    messages.clear();
    MakeReg* d = open();
    EXPECT_EQ(d->Mode(), 1);
    d->TextNum->setText(QString::fromLatin1(c.typed));
    d->CommandOK_Click();
    EXPECT_FALSE(platform::Form::IsOpen(d));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QString::number(count) + " numbers created") << c.typed;
    // The numbers run on without gaps: 5 compounds from 501 end at 501 + 5 - 1 = 505.
    EXPECT_EQ(highestCompound(), c.first + count - 1) << c.typed;
  }
  MakeReg* d = open();
  // The last case started at 1 and used up the numbers to count, so the next free one is offered.
  EXPECT_EQ(d->TextNum->text(), QString::number(1 + count));
  // Nothing left to number: 0 created.
  messages.clear();
  d->CommandOK_Click();
  EXPECT_EQ(messages[0].text, "0 numbers created");
}

TEST_F(MakeRegTest, RefusalsAndRemoval) {
  const int32_t count = core::Slots[core::SlotMain].CompoundCount;
  // One dialog serves all the refusals below, since a refused start leaves it open for another
  // try.
  MakeReg* d = open();
  // A start that is no number numbers nothing: it is not read as 0.
  const std::pair<const char*, const char*> notNumbers[] = {
      {"abc", "starting with: \"abc\" is not a number"},
      {"x12", "starting with: \"x12\" is not a number"},
      {"12abc", "starting with: \"12abc\" is not a number"},
      {" ", "starting with: enter a number"}};
  for (const auto& [typed, said] : notNumbers) {
    messages.clear();
    d->TextNum->setText(QString::fromLatin1(typed));
    d->CommandOK_Click();
    ASSERT_EQ(messages.size(), 1u) << typed;
    EXPECT_EQ(messages[0].text, QString::fromLatin1(said));
    EXPECT_TRUE(platform::Form::IsOpen(d)) << typed;
    EXPECT_EQ(highestCompound(), 0) << typed;
  }
  // These are the two values just outside the range. With 5 compounds the second is 2147483643,
  // and the accepted start further down is 2147483642.
  for (const QString& bad : {QStringLiteral("-1"), QString::number(2147483647LL - count + 1)}) {
    messages.clear();
    d->TextNum->setText(bad);
    d->CommandOK_Click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Starting Number is invalid");
    EXPECT_TRUE(platform::Form::IsOpen(d));
  }
  d->TextNum->setText(QString::number(2147483647LL - count));
  d->CommandOK_Click();
  EXPECT_EQ(highestCompound(), 2147483646);

  messages.clear();
  d = open(true);
  EXPECT_EQ(d->Mode(), 2);
  // A child of a window that is not shown reports itself as invisible, so without this call the
  // check on TextNum would prove nothing.
  d->show();
  EXPECT_EQ(d->windowTitle(), "Remove Registry Numbers");
  EXPECT_FALSE(d->TextNum->isVisible());
  d->CommandOK_Click();
  EXPECT_EQ(messages[0].text, QString::number(count) + " numbers removed");
  EXPECT_EQ(highestCompound(), 0);

  // Below Master the engine refuses.
  openMain(file, "e");
  messages.clear();
  d = open();
  // The start is a valid one, so the refusal comes from the engine and not from the dialog's own
  // checks.
  d->TextNum->setText("1");
  d->CommandOK_Click();
  EXPECT_EQ(messages[0].text, "Error, function failed or not allowed");
}

}  // namespace
