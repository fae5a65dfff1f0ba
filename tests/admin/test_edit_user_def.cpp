// The user definitions editor: the list, built-in users, the checks of
// "Chan&ge User" in their order, deny ticks, and passwords that are only
// ever written.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "admin/edit_user_def.h"
#include "admin_fixture.h"
#include "core/text_helpers.h"

using admin::EditUserDef;
using admintest::EngineFixture;

namespace {

// The fixture gives each test a new database with r, e and m as its Read, Edit and Master
// passwords, opened in the main slot with the Master password because the editor shows its table
// at that level and refuses below it.
class EditUserDefTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    file = path("users.0zt");
    makeDatabase(file, "r", "e", "m");
    openMain(file, "m");
  }
  // Load runs without a show, and it can end with the form closed again, as it does below Master.
  // A test that expects a refusal therefore asks Form::IsOpen before it touches the widgets.
  EditUserDef* open() {
    auto* d = new EditUserDef;
    d->Load();
    return d;
  }
  // The first item that starts with the prefix wins, so "user1" would also find "user10" if that
  // came first. The match is case-sensitive, and -1 means no such row.
  static int row(EditUserDef* d, const QString& prefix) {
    for (int k = 0; k < d->ListProperties->count(); ++k)
      if (d->ListProperties->item(k)->text().startsWith(prefix)) return k;
    return -1;
  }
  static void fill(EditUserDef* d, const QString& name, const QString& p1, const QString& p2) {
    d->TextName->setText(name);
    d->TextPassword->setText(p1);
    d->TextPassword2->setText(p2);
  }
  // Makes a user through "[New]".
  void add(EditUserDef* d, const QString& name, const QString& password) {
    d->ListProperties->setCurrentRow(row(d, "[New]"));
    fill(d, name, password, password);
    // The slot is called directly instead of clicking the button, so a disabled button would not
    // stop it.
    d->CommandChange_Click();
  }
  QString file;
};

TEST_F(EditUserDefTest, ChangeChecksInOrderAndLeavesTheRecord) {
  EditUserDef* d = open();
  ASSERT_EQ(d->ListProperties->item(0)->text(), "[New]");
  add(d, "alice", "secret");
  ASSERT_TRUE(messages.empty());
  // The name is judged before the passwords. Outer spaces do not count in a name, so "  ab  " is
  // two characters and too short, while "bob" passes and reaches the password checks. In passwords
  // they do count: "abc " and "abc" differ.
  const struct {
    const char* name;
    const char* p1;
    const char* p2;
    const char* message;
  } cases[] = {
      {"  ab  ", "xyz", "xyz", "Name is too short!"},
      {"ALICE", "xyz", "xyz", "Name is already used!"},
      {"ViEwEr", "xyz", "xyz", "Name is already used!"},   // built-in user 3
      {"eDiT", "xyz", "xyz", "Name is not valid!"},
      {"(default)", "xyz", "xyz", "Name is not valid!"},
      {"bob", "abc ", "abc", "Passwords don't match, please try again!"},
      {"bob", "ab", "ab", "Password is too short!"},
      {"bob", "", "", "Password is too short!"},   // a new user needs one
  };
  for (const auto& c : cases) {
    messages.clear();
    d->ListProperties->setCurrentRow(row(d, "[New]"));
    // The table is copied after the row is selected, so the comparison below sees what the refused
    // change did and not what the selection did.
    const std::vector<UserDefinition> before = d->Table();
    fill(d, QString::fromLatin1(c.name), QString::fromLatin1(c.p1), QString::fromLatin1(c.p2));
    d->CommandChange_Click();
    // This has to be an ASSERT, because the next line reads messages[0].
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_EQ(messages[0].text, QString::fromLatin1(c.message)) << c.name;
    EXPECT_EQ(d->TextName->text(), QString::fromLatin1(c.name));
    EXPECT_EQ(0, std::memcmp(before.data(), d->Table().data(), before.size() * sizeof before[0]));
  }
  // Its own name in other capitals is accepted; two empty boxes keep the password.
  d->CommandUpdate_Click();
  d = open();
  messages.clear();
  d->ListProperties->setCurrentRow(row(d, "alice"));
  EXPECT_TRUE(d->TextPassword->text().isEmpty() && d->TextPassword2->text().isEmpty());
  // "ALICE" was refused above for a new record; here the clash would be with the record being
  // edited, so it is no clash.
  fill(d, "Alice", "", "");
  d->CommandChange_Click();
  EXPECT_TRUE(messages.empty());
  d->CommandUpdate_Click();
  // Logging in with the old password under the new spelling proves both halves at once: the name
  // was changed and the password survived.
  EXPECT_EQ(levelOf(file, "secret", "Alice"), core::LevelEdit);
}

TEST_F(EditUserDefTest, BelowMasterTheTableIsNotShown) {
  openMain(file, "e");
  EditUserDef* d = open();
  EXPECT_FALSE(platform::Form::IsOpen(d));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.indexOf("Missing access rights"), -1) << messages[0].text.toStdString();
}

TEST_F(EditUserDefTest, BuiltInUsersAreShownButNotEditable) {
  EditUserDef* d = open();
  for (int k = 0; k < d->ListProperties->count(); ++k) {
    d->ListProperties->setCurrentRow(k);
    // The item's data holds the record number, which need not equal the row. Records up to 3 are
    // the built-in users.
    const int c = d->ListProperties->item(k)->data(Qt::UserRole).toInt();
    if (c > 3) continue;
    EXPECT_FALSE(d->TextName->isEnabled() || d->TextPassword->isEnabled() ||
                 d->CommandChange->isEnabled() || d->CommandRemove->isEnabled() ||
                 d->ListDeny->isEnabled())
        << c;
    EXPECT_TRUE(d->CommandUpdate->isEnabled() && d->CommandClose->isEnabled());
  }
}

TEST_F(EditUserDefTest, DenyTicksSetOnlyTheirOwnBitsAndAFullTableHasNoNew) {
  EditUserDef* d = open();
  add(d, "alice", "secret");
  add(d, "bobby", "secret");
  d->ListProperties->setCurrentRow(row(d, "bobby"));
  const int alice = d->ListProperties->item(row(d, "alice"))->data(Qt::UserRole).toInt();
  QListWidgetItem* tick = nullptr;
  for (int k = 0; k < d->ListDeny->count(); ++k) {
    EXPECT_NE(d->ListDeny->item(k)->data(Qt::UserRole).toInt(), 3);
    if (d->ListDeny->item(k)->text() == "alice") tick = d->ListDeny->item(k);
  }
  ASSERT_TRUE(tick);
  // The mask is read before the tick, so bits that were already set must survive both the tick and
  // its removal.
  const uint32_t before = d->EditedDenyMask();
  tick->setCheckState(Qt::Checked);
  // User n owns bit n - 1: if alice has record 4, her bit is 1 << 3 = 8.
  EXPECT_EQ(d->EditedDenyMask(), before | (1u << (alice - 1)));
  tick->setCheckState(Qt::Unchecked);
  EXPECT_EQ(d->EditedDenyMask(), before);
  d->CommandClose_Click();

  // All 32 records named: no "[New]", the first user selected.
  d = open();
  // Each pass fills one free record until "[New]" disappears. The limit of 40 exceeds the 32
  // records and ends the loop if the entry should stay.
  for (int i = 0; row(d, "[New]") >= 0 && i < 40; ++i) add(d, QStringLiteral("user%1").arg(i), "pass");
  EXPECT_LT(row(d, "[New]"), 0);
  EXPECT_EQ(d->ListProperties->currentRow(), 0);
}

TEST_F(EditUserDefTest, AddedUserLogsInUntilRemovedAndNoPasswordIsStoredOrShown) {
  EditUserDef* d = open();
  add(d, "carol", "Wh1sper-Word");
  d->CommandUpdate_Click();
  EXPECT_EQ(levelOf(file, "Wh1sper-Word", "carol"), core::LevelEdit);

  d = open();
  for (const UserDefinition& u : d->Table())
    EXPECT_EQ(std::string(u.Password.begin(), u.Password.end()), std::string(20, ' '));
  d->ListProperties->setCurrentRow(row(d, "carol"));
  ASSERT_TRUE(d->CommandRemove->isEnabled());
  d->CommandRemove_Click();
  EXPECT_LT(row(d, "carol"), 0);
  d->CommandUpdate_Click();
  EXPECT_EQ(levelOf(file, "Wh1sper-Word", "carol"), core::LevelProtected);
  // The engine closes the database before the raw bytes of the file are searched.
  CLOSEDATABASEZT(core::MainClient);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().indexOf("Wh1sper-Word"), -1);
}

TEST_F(EditUserDefTest, ANamedUserMakesTheLoginMeaningful) {
  // This local name hides the fixture's open(), which is why the dialog is opened through
  // this->open() below.
  const QString open = path("open.0zt");
  makeDatabase(open, "", "", "");
  openMain(open, "");
  // A reference and not a copy, so the checks below see the attributes change as the dialog saves.
  const int32_t& attributes = core::Slots[core::SlotMain].Attributes;
  ASSERT_EQ(attributes & core::AttrPasswords, 0);
  EditUserDef* d = this->open();
  add(d, "dora", "secret");
  d->CommandUpdate_Click();
  EXPECT_NE(attributes & core::AttrPasswords, 0);
  d = this->open();
  d->ListProperties->setCurrentRow(row(d, "dora"));
  d->CommandRemove_Click();
  d->CommandUpdate_Click();
  EXPECT_EQ(attributes & core::AttrPasswords, 0);
}

}  // namespace
