// The command channel: sends, queries and the broadcasts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <string>
#include <vector>

#include "core/command_channel.h"
#include "core/shared_state.h"

using namespace core;

namespace {

// Checks the sending, querying and broadcasting of command codes against small forms that record
// what reaches them. A test opens forms through the fixture, sends or broadcasts a code, and then
// reads the journal, the performed counts and the CommandReply cell. A command and a query arrive
// by the same path, and mostly the cell alone tells the form which it is. The journal is shared by
// the forms of a test, so its order is the order in which they were reached.
std::vector<std::string> journal;

// A window that answers the codes given to it and logs what it performs.
class Window : public platform::Form {
 public:
  Window(std::string name, std::vector<int16_t> knows, bool keepsMode = false)
      : name_(std::move(name)), knows_(std::move(knows)), keepsMode_(keepsMode) {}
  // Runs inside a performed command, after the count and the journal entry but before the code is
  // cleared, so a test can close other windows in mid-broadcast.
  std::function<void(int16_t)> onPerform;
  int performed = 0;

 protected:
  // Except for CmdShowsMainDatabase, a nonzero CommandReply makes the code a query: the window
  // writes ReplyApplies and performs nothing. Clearing the code at the end can lead back in here,
  // where code 0 returns at once.
  void Funktionen_Change() override {
    const int16_t code = Funktionen();
    if (code == 0) return;
    if (std::find(knows_.begin(), knows_.end(), code) != knows_.end()) {
      if (code == CmdShowsMainDatabase) {   // answered whatever the cell holds
        CommandReply = ReplyApplies;
        ++performed;
      } else if (CommandReply != 0) {
        CommandReply = ReplyApplies;
        journal.push_back(name_ + "?" + std::to_string(code));
      } else {
        ++performed;
        journal.push_back(name_ + ":" + std::to_string(code));
        if (onPerform) onPerform(code);
      }
    }
    // onPerform may have unloaded this window, hence the test before the write. Without the
    // clearing, a second send of the same code would be no change and would not arrive.
    if (!keepsMode_ && platform::Form::IsOpen(this)) setFunktionen(0);
  }

 private:
  std::string name_;
  std::vector<int16_t> knows_;
  bool keepsMode_;
};

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    journal.clear();
  }
  void TearDown() override {
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  Window* open(std::string name, std::vector<int16_t> knows, bool keepsMode = false) {
    auto* w = new Window(std::move(name), std::move(knows), keepsMode);
    w->Load();
    return w;
  }
};

TEST_F(ChannelTest, SameCodeTwicePerformsTwice) {
  Window* w = open("a", {CmdCopyText});
  SendCommand(w, CmdCopyText);
  SendCommand(w, CmdCopyText);
  EXPECT_EQ(w->performed, 2);
  EXPECT_EQ(w->Funktionen(), 0);
}

TEST_F(ChannelTest, QueriesReadAsYesOnlyWhenTheWindowAnswers) {
  Window* w = open("a", {CmdPrint});
  EXPECT_TRUE(QueryCommand(w, CmdPrint));
  EXPECT_FALSE(QueryCommand(w, CmdSave)) << "an unknown code leaves -1: no";
  EXPECT_FALSE(QueryCommand(nullptr, CmdPrint));
  EXPECT_EQ(CommandReply, 0) << "the asker resets the cell";
  EXPECT_EQ(w->performed, 0) << "a query performs nothing";
  // The window performs this code only while the cell holds 0, which the queries above must have
  // put back.
  SendCommand(w, CmdPrint);
  EXPECT_EQ(w->performed, 1);
}

TEST_F(ChannelTest, ModeKeepingWindowKeepsItsValue) {
  Window* create = open("create", {CmdCreateNew, CmdCreateDescriptions}, true);
  SendCommand(create, CmdCreateDescriptions);
  EXPECT_EQ(create->Funktionen(), CmdCreateDescriptions);
  SendCommand(create, CmdCreateDescriptions);
  EXPECT_EQ(create->performed, 1) << "writing the mode it holds does nothing";
}

TEST_F(ChannelTest, RefreshSkipsTheSenderAndSurvivesUnloads) {
  Window* a = open("a", {CmdRefresh});
  Window* b = open("b", {CmdRefresh});
  Window* c = open("c", {CmdRefresh});
  open("d", {CmdRefresh});
  a->onPerform = [c](int16_t) { c->Unload(); };   // a's refresh closes c
  BroadcastRefresh(b);
  // b is the sender and c is gone before its turn, yet d behind the gap must still be reached.
  EXPECT_EQ(journal, (std::vector<std::string>{"a:26", "d:26"}));
  journal.clear();
  BroadcastResizeHitLists();
  EXPECT_TRUE(journal.empty()) << "nobody here knows 67";
}

TEST_F(ChannelTest, DatabaseClosingWalksBackwardsAndUnloadsAnswerers) {
  open("a", {CmdDatabaseClosing});
  Window* b = open("b", {});
  open("c", {CmdDatabaseClosing});
  BroadcastDatabaseClosing();
  EXPECT_EQ(journal, (std::vector<std::string>{"c?56", "a?56"})) << "last to first";
  EXPECT_EQ(platform::Form::OpenForms(), (std::vector<platform::Form*>{b}));
  EXPECT_EQ(CommandReply, 0);
  // A command right after the broadcast performs.
  Window* e = open("e", {CmdPrint});
  SendCommand(e, CmdPrint);
  EXPECT_EQ(e->performed, 1);
}

TEST_F(ChannelTest, ShowsMainDatabaseStopsAtTheLastAnswerer) {
  Window* a = open("a", {CmdShowsMainDatabase});
  open("b", {});
  Window* c = open("c", {CmdShowsMainDatabase});
  EXPECT_EQ(BroadcastShowsMainDatabase(), c);
  EXPECT_EQ(CommandReply, 0);
  EXPECT_EQ(a->performed, 0) << "the broadcast stops at the first answer";
  EXPECT_EQ(c->performed, 1);
}

}  // namespace
