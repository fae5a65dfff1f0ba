// The Combine dialog's flows, and combining a list with the other lists of
// its kind by each method.
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "admin/admin_fixture.h"
#include "core/command_channel.h"
#include "jobs_fixture.h"
#include "platform/message_box.h"
#include "results/combine.h"

using namespace results;
using admintest::Script;

namespace {

bool IsCombine(QWidget* w) { return qobject_cast<Combine*>(w) != nullptr; }

// How the user leaves the dialog.
enum Leave { ByOk, ByCancel, ByEscape, ByCloseBox };

void LeaveDialog(Combine* c, Leave how) {
  switch (how) {
    case ByOk: c->CommandOK->click(); break;
    case ByCancel: c->CommandCancel->click(); break;
    case ByEscape: {
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(c, &esc);
      break;
    }
    case ByCloseBox: c->close(); break;
  }
}

const std::vector<CombineEntry> ThreeLists = {
    {QStringLiteral("List of Compounds B (3 hits)"), 2},
    {QStringLiteral("List of Compounds C (1 hit)"), 3},
    {QStringLiteral("List of Compounds E (7 hits)"), 5}};

}  // namespace

class CombineTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages.push_back(text);
      return platform::IdOk;
    });
  }
  void TearDown() override {
    platform::SetMessageBoxHook({});
    DisplayTest::TearDown();
  }
  std::vector<QString> messages;
};

TEST_F(CombineTest, WithoutOtherListsOnlyInvertIsOffered) {
  Script script;
  script.then(IsCombine, [](QWidget* w) {
    auto* c = static_cast<Combine*>(w);
    EXPECT_EQ(c->windowTitle(), QStringLiteral("Combine Lists"));
    EXPECT_EQ(c->Label1->text(), QStringLiteral("List of Compounds A (2 hits)"));
    EXPECT_TRUE(c->OptionMethod[MethodInvert]->isChecked());
    for (int i = MethodAddAll; i <= MethodSubtract; ++i)
      EXPECT_FALSE(c->OptionMethod[static_cast<size_t>(i)]->isEnabled()) << i;
    EXPECT_FALSE(c->List1->isEnabled());
    ASSERT_EQ(c->List1->count(), 1);
    EXPECT_EQ(c->List1->item(0)->text(), QStringLiteral("Nothing available."));
    c->CommandOK->click();
  });
  const CombineChoice choice = AskCombine(QStringLiteral("List of Compounds A (2 hits)"), {});
  EXPECT_TRUE(script.done());
  EXPECT_EQ(choice.method, MethodInvert);
  EXPECT_TRUE(choice.listSlots.empty());
}

TEST_F(CombineTest, TheDialogAnswersWithTheMethodAndTheChosenLists) {
  struct Case {
    const char* name;
    int method;                // button clicked, -1 none
    std::vector<int> rows;     // rows selected
    Leave leave;
    int16_t expectedMethod;
    std::vector<int16_t> expectedSlots;
  };
  const Case cases[] = {
      {"add all is chosen as the dialog opens", -1, {0}, ByOk, MethodAddAll, {2}},
      {"OK without a list does nothing", -1, {}, ByOk, MethodNone, {}},
      {"intersection, slots top to bottom", MethodIntersection, {2, 0}, ByOk, MethodIntersection, {2, 5}},
      {"substract with every list", MethodSubtract, {0, 1, 2}, ByOk, MethodSubtract, {2, 3, 5}},
      {"invert needs no list", MethodInvert, {}, ByOk, MethodInvert, {}},
      {"Cancel", MethodIntersection, {1}, ByCancel, MethodNone, {}},
      {"Esc", MethodAddAll, {1}, ByEscape, MethodNone, {}},
      {"the close box", MethodSubtract, {1}, ByCloseBox, MethodNone, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.then(IsCombine, [&](QWidget* w) {
      auto* d = static_cast<Combine*>(w);
      EXPECT_TRUE(d->OptionMethod[MethodAddAll]->isChecked());
      EXPECT_TRUE(d->List1->isEnabled());
      ASSERT_EQ(d->List1->count(), 3);
      EXPECT_EQ(d->List1->item(1)->text(), ThreeLists[1].first);
      if (c.method >= 0) d->OptionMethod[static_cast<size_t>(c.method)]->click();
      for (int row : c.rows) d->List1->item(row)->setSelected(true);
      LeaveDialog(d, c.leave);
    });
    const CombineChoice choice = AskCombine(QStringLiteral("List of Compounds A"), ThreeLists);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(choice.method, c.expectedMethod);
    EXPECT_EQ(choice.listSlots, c.expectedSlots);
  }
}

TEST_F(CombineTest, InvertDisablesTheListAndTheOtherMethodsEnableItAgain) {
  Script script;
  script.then(IsCombine, [](QWidget* w) {
    auto* c = static_cast<Combine*>(w);
    c->OptionMethod[MethodInvert]->click();
    EXPECT_FALSE(c->List1->isEnabled());
    EXPECT_EQ(c->List1->count(), 3) << "the lists stay; nothing is added";
    c->OptionMethod[MethodAddAll]->click();
    EXPECT_TRUE(c->List1->isEnabled());
    EXPECT_FALSE(c->nix->isChecked());
    c->CommandCancel->click();
    EXPECT_TRUE(c->nix->isChecked());
    for (QRadioButton* b : c->OptionMethod) EXPECT_FALSE(b->isChecked());
  });
  AskCombine(QStringLiteral("List of Compounds A"), ThreeLists);
  EXPECT_TRUE(script.done());
}

TEST_F(CombineTest, EachMethodCombinesTheListWithTheChosenLists) {
  struct Case {
    const char* name;
    int16_t kind;
    int method;
    Records own;
    std::vector<Records> others;   // in slots 2, 3, ...
    std::vector<int> chosen;       // indexes into others
    Records expected;
    const char* message;
  };
  const Case cases[] = {
      {"add all", core::WinCompoundList, MethodAddAll, {1, 2}, {{3}, {2, 4}}, {0, 1}, {1, 2, 3, 4},
       "4 compounds found"},
      {"intersection keeps what all three have", core::WinCompoundList, MethodIntersection,
       {1, 2, 3, 4}, {{2, 3, 4}, {3, 4, 5}}, {0, 1}, {3, 4}, "2 compounds found"},
      {"intersection with one of two lists", core::WinPropertyList, MethodIntersection, {1, 2, 3},
       {{2, 3}, {1}}, {0}, {2, 3}, " 2 properties found"},
      {"substract takes both lists away", core::WinReferenceList, MethodSubtract, {1, 2, 3, 4, 5},
       {{1}, {4, 5}}, {0, 1}, {2, 3}, "2 references found"},
      {"substract of everything", core::WinCompoundList, MethodSubtract, {1, 2}, {{1, 2, 3}}, {0},
       {}, "nothing found"},
      {"invert in a database of five", core::WinCompoundList, MethodInvert, {1, 3}, {{2}}, {}, {2, 4, 5},
       "3 compounds found"},
  };
  core::Slots[core::SlotMain].CompoundCount = 5;
  core::Slots[core::SlotMain].PropertyCount = 5;
  core::Slots[core::SlotMain].ReferenceCount = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseAllWindows();
    core::ResetHitLists();
    results::RegisterDisplayWindow();
    messages.clear();
    auto open = [&](const Records& hits, int16_t slot) {
      std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
      for (int32_t r : hits) setBit(core::HitBitmap, static_cast<size_t>(r));
      core::HitCount = static_cast<int32_t>(hits.size());
      results::Display* d = Open(c.kind, slot);
      d->show();
      QApplication::processEvents();
      core::RegistryOf(c.kind).Kept[static_cast<size_t>(slot)] = -1;
      return d;
    };
    results::Display* own = open(c.own, 1);
    for (size_t i = 0; i < c.others.size(); ++i) open(c.others[i], static_cast<int16_t>(i + 2));
    // A list of another kind is never offered.
    HitsOneTo(1);
    Open(c.kind == core::WinCompoundList ? core::WinReferenceList : core::WinCompoundList, 4)->show();
    QApplication::processEvents();
    Script script;
    script.then(IsCombine, [&](QWidget* w) {
      auto* d = static_cast<Combine*>(w);
      ASSERT_EQ(d->List1->count(), static_cast<int>(c.others.size()));
      for (size_t i = 0; i < c.others.size(); ++i) {
        EXPECT_EQ(d->List1->item(static_cast<int>(i))->text(),
                  core::RegistryOf(c.kind).Titles[i + 2]);
        EXPECT_EQ(d->List1->item(static_cast<int>(i))->data(Qt::UserRole).toInt(), static_cast<int>(i + 2));
      }
      d->OptionMethod[static_cast<size_t>(c.method)]->click();
      for (int i : c.chosen) d->List1->item(i)->setSelected(true);
      d->CommandOK->click();
    });
    core::SendCommand(own, core::CmdCombineLists);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(Bits(core::HitBitmap), c.expected);
    EXPECT_EQ(core::HitCount, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(messages, std::vector<QString>{QLatin1String(c.message)});
  }
}
