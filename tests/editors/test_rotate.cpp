// The rotate dialog: loading from the cells, the scroll bar and the typed
// angle, and what OK, Cancel, Esc, Enter and the close box leave in the
// cells; its place over the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/editor_types.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "editors/rotate.h"

using editors::Rotate;

namespace {

// Drives the rotate dialog through the cells core::RotateFlipX, RotateFlipY and RotateAngle, which
// are both its input and its result. Widget checks take an unshown dialog from loaded(); checks of
// what closing leaves behind go through showAndDo(), which runs the dialog modally. In both cases
// the cells must be set first, because the dialog reads them as it loads. TearDown closes the
// forms and zeroes the cells so that no test sees another's state.
class RotateTest : public ::testing::Test {
 protected:
  void SetUp() override { core::ResetSharedState(); }
  void TearDown() override {
    platform::Form::UnloadAll();
    // Deferred deletions normally wait for an event loop, and none runs between tests, so they are
    // flushed here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setCells(0, 0, 0);
  }
  static void setCells(int16_t x, int16_t y, int16_t angle) {
    core::RotateFlipX = x;
    core::RotateFlipY = y;
    core::RotateAngle = angle;
  }
  // A dialog loaded from the cells, not shown.
  Rotate* loaded() {
    // The caller unloads the dialog or leaves it to TearDown's UnloadAll.
    auto* d = new Rotate;
    d->Load();
    return d;
  }
  // Shows the dialog modally and acts on it once it is up.
  void showAndDo(std::function<void(Rotate*)> act) {
    bool acted = false;
    // Queued before the modal call, the timer fires inside that call's event loop. The captures by
    // reference stay valid because showAndDo is still waiting there.
    QTimer::singleShot(0, [&] {
      for (platform::Form* f : platform::Form::OpenForms())
        if (auto* d = qobject_cast<Rotate*>(f)) {
          acted = true;
          act(d);
          // Leaves the loop at once, since act may have closed the dialog and so changed the set
          // of open forms.
          return;
        }
    });
    // Blocks until the dialog closes, so act has to close it or the test hangs.
    editors::ShowRotateDialog();
    EXPECT_TRUE(acted);
  }
};

// Halves round to the even neighbour: 22.5 gives 22 and 23.5 gives 24. The range of -360 to 360
// applies to the rounded number, so 360.5 passes as 360. An empty result means "no new angle" and
// differs from 0: a lone "-" is 0, while an empty text or a single space is refused.
TEST(RotateRules, TypedAngle) {
  const struct {
    const char* text;
    std::optional<int16_t> angle;
  } cases[] = {
      {"-45", -45}, {"45", 45},     {"22.5", 22},   {"23.5", 24},   {"-22.5", -22}, {"0.5", 0},
      {"-", 0},     {"abc", 0},     {"  ", 0},      {" 90", 90},    {"45deg", 45},  {"1e2", 100},
      {"+15", 15},  {"360", 360},   {"-360", -360}, {"360.4", 360}, {"360.5", 360}, {"361.5", std::nullopt},
      {"400", std::nullopt},        {"-361", std::nullopt},         {"1e9", std::nullopt},
      {"1e400", std::nullopt},      {"1e-400", 0},                  {"", std::nullopt},
      {" ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(editors::TypedAngle(c.text), c.angle) << c.text;
  EXPECT_EQ(editors::AngleText(0), "");
  EXPECT_EQ(editors::AngleText(-45), "-45");
  EXPECT_EQ(editors::AngleText(30), "30");
}

TEST_F(RotateTest, LoadsFromTheCells) {
  const struct {
    int16_t x, y, angle;
    const char* text;
  } cases[] = {{0, 0, 0, ""}, {1, 0, -45, "-45"}, {0, 1, 360, "360"}, {1, 1, 15, "15"}};
  for (const auto& c : cases) {
    setCells(c.x, c.y, c.angle);
    Rotate* d = loaded();
    EXPECT_EQ(d->FlipX->isChecked(), c.x == 1) << c.angle;
    EXPECT_EQ(d->FlipY->isChecked(), c.y == 1) << c.angle;
    EXPECT_EQ(d->HAngle->value(), c.angle);
    EXPECT_EQ(d->Angle->text(), c.text) << c.angle;
    // Unloaded in each round so that the next one starts with a fresh dialog and the new cells.
    d->Unload();
  }
  setCells(0, 0, 0);
  Rotate* d = loaded();
  EXPECT_EQ(d->HAngle->minimum(), -360);
  EXPECT_EQ(d->HAngle->maximum(), 360);
  EXPECT_EQ(d->HAngle->value(), 0) << "in the middle";
  EXPECT_EQ(d->windowTitle(), "Rotate Structure");
  EXPECT_FALSE(d->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(d->minimumSize(), d->maximumSize()) << "fixed size";
}

TEST_F(RotateTest, ScrollBarStepsAndTheBoxFollows) {
  setCells(0, 0, 0);
  Rotate* d = loaded();
  // The rows form one sequence, each starting from the value the row before left, so their order
  // matters. A single step is 15 and a page 30: 0, 15, 45, back to 30, then 0 and -30. Steps past
  // an end stay at 360, and zero shows as an empty box.
  const struct {
    std::function<void(QScrollBar*)> act;
    int value;
    const char* text;
  } steps[] = {
      {[](QScrollBar* s) { s->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 15, "15"},
      {[](QScrollBar* s) { s->triggerAction(QAbstractSlider::SliderPageStepAdd); }, 45, "45"},
      {[](QScrollBar* s) { QTest::keyClick(s, Qt::Key_Left); }, 30, "30"},
      {[](QScrollBar* s) { QTest::keyClick(s, Qt::Key_PageUp); }, 0, ""},
      {[](QScrollBar* s) { QTest::keyClick(s, Qt::Key_PageUp); }, -30, "-30"},
      {[](QScrollBar* s) { QTest::keyClick(s, Qt::Key_Right); }, -15, "-15"},
      {[](QScrollBar* s) { QTest::keyClick(s, Qt::Key_PageDown); }, 15, "15"},
      {[](QScrollBar* s) { QTest::keyClick(s, Qt::Key_Up); }, 0, ""},
      {[](QScrollBar* s) { QTest::keyClick(s, Qt::Key_Down); }, 15, "15"},
      {[](QScrollBar* s) { s->triggerAction(QAbstractSlider::SliderSingleStepSub); }, 0, ""},
      {[](QScrollBar* s) { QTest::keyClick(s, Qt::Key_End); }, 360, "360"},
      {[](QScrollBar* s) { QTest::keyClick(s, Qt::Key_Right); }, 360, "360"},
      {[](QScrollBar* s) { QTest::keyClick(s, Qt::Key_Home); }, -360, "-360"},
      {[](QScrollBar* s) { s->triggerAction(QAbstractSlider::SliderPageStepAdd); }, -330, "-330"},
  };
  for (const auto& s : steps) {
    s.act(d->HAngle);
    EXPECT_EQ(d->HAngle->value(), s.value);
    EXPECT_EQ(d->Angle->text(), s.text) << s.value;
  }
}

TEST_F(RotateTest, TypingMovesTheScrollBarAndKeepsTheText) {
  setCells(0, 0, 30);
  Rotate* d = loaded();
  const struct {
    const char* typed;
    int value;   // the scroll bar afterwards
  } cases[] = {
      // Each key counts: "400" passes 4 and 40, and 400 is then refused.
      {"-45", -45}, {"400", 40}, {"22.5", 22}, {"23.5", 24}, {"-", 0}, {"90", 90},
      {" ", 90},    {"abc", 0},  {"361", 36},  {"-360", -360},
  };
  for (const auto& c : cases) {
    d->Angle->selectAll();
    // Emptying the box is itself an edit, but empty text gives no angle, so the bar keeps the
    // previous row's value. That is why " " expects the 90 typed just before it.
    QTest::keyClick(d->Angle, Qt::Key_Backspace);
    // Keys arrive one at a time and each moves the bar if it can: "361" passes 3 and 36, then is
    // refused, leaving 36.
    QTest::keyClicks(d->Angle, QLatin1String(c.typed));
    EXPECT_EQ(d->HAngle->value(), c.value) << c.typed;
    // The bar's move must not rewrite the box here, or "22.5" would turn into "22" while being
    // typed.
    EXPECT_EQ(d->Angle->text(), QLatin1String(c.typed)) << "the typed text stays";
  }
}

TEST_F(RotateTest, OkTakesTheScrollBarNotTheText) {
  setCells(0, 1, 30);
  showAndDo([](Rotate* d) {
    d->FlipX->click();
    d->FlipY->click();
    QTest::keyClicks(d->Angle, "0");   // the box holds "300"
    d->setFunktionen(26);              // command codes are ignored
    d->CommandOK->click();
  });
  EXPECT_EQ(core::RotateFlipX, 1);
  EXPECT_EQ(core::RotateFlipY, 0);
  EXPECT_EQ(core::RotateAngle, 300);

  setCells(0, 0, 30);
  showAndDo([](Rotate* d) {
    d->Angle->selectAll();
    // The first key replaces the selected "30"; the bar then takes 4 and 40 and refuses 400.
    QTest::keyClicks(d->Angle, "400");
    QTest::keyClick(d->Angle, Qt::Key_Return);   // Enter means OK
  });
  EXPECT_EQ(core::RotateAngle, 40) << "the scroll bar's last value, not 400";
}

TEST_F(RotateTest, CancelEscAndTheCloseBoxLeaveTheCells) {
  const struct {
    const char* how;
    std::function<void(Rotate*)> close;
  } cases[] = {
      {"Cancel", [](Rotate* d) { d->CommandCancel->click(); }},
      {"Esc", [](Rotate* d) { QTest::keyClick(d->Angle, Qt::Key_Escape); }},
      {"close box", [](Rotate* d) { d->close(); }},
      {"Enter on Cancel", [](Rotate* d) {
         // With the focus on Cancel, Enter has to press that button and not the OK that Enter
         // means in the angle box.
         d->CommandCancel->setFocus();
         QTest::keyClick(d->CommandCancel, Qt::Key_Return);
       }},
  };
  for (const auto& c : cases) {
    // Each value differs from what the dialog is then changed to (0, 1 and 45), so any write-back
    // would show.
    setCells(1, 0, -90);
    showAndDo([&](Rotate* d) {
      d->FlipX->click();
      d->FlipY->click();
      d->HAngle->setValue(45);
      c.close(d);
    });
    EXPECT_EQ(core::RotateFlipX, 1) << c.how;
    EXPECT_EQ(core::RotateFlipY, 0) << c.how;
    EXPECT_EQ(core::RotateAngle, -90) << c.how;
    EXPECT_TRUE(platform::Form::OpenForms().empty()) << c.how;
  }
}

TEST_F(RotateTest, CentredOverTheMainWindow) {
  auto* main = new platform::Form;
  main->setGeometry(100, 80, 900, 700);
  main->Show();
  // Set before the dialog opens, which takes its owner and its position from this form.
  core::MainForm = main;
  QPoint expected, actual;
  showAndDo([&](Rotate* d) {
    const QSize screen = d->screen()->geometry().size();
    // Uses the shared placement function, so this checks that the dialog applies it, not the
    // arithmetic inside. Both points are taken while the dialog is still up.
    expected = core::CenteredPosition(main->frameGeometry(), d->frameGeometry().size(), screen);
    actual = d->frameGeometry().topLeft();
    EXPECT_EQ(d->parentWidget(), main) << "owned by the main window";
    d->CommandCancel->click();
  });
  EXPECT_EQ(actual, expected);
  // Cleared before the form is unloaded so that the global never points to a dead window.
  core::MainForm = nullptr;
  main->Unload();
}

}  // namespace
