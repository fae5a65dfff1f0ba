// Windows wholly on their screen and wide enough for their titles, and the
// underlined letters of captions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <string>

#include "platform/form.h"
#include "platform/message_box.h"
#include "platform/mnemonics.h"
#include "platform/placement.h"

using namespace platform;

namespace {

std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

TEST(Placement, FitIntoAreaMovesInByTheLeastAndShrinksWhatIsTooLarge) {
  const QRect screen(0, 0, 1440, 900);
  // A second screen to the right, below a panel of 30 pixels.
  const QRect second(1440, 30, 1280, 994);
  const struct {
    const char* name;
    QRect frame, area, expected;
  } cases[] = {
      {"inside", {100, 100, 640, 520}, screen, {100, 100, 640, 520}},
      {"filling the area", screen, screen, screen},
      {"bottom off the screen", {400, 395, 640, 520}, screen, {400, 380, 640, 520}},
      {"right and bottom off", {1000, 700, 640, 520}, screen, {800, 380, 640, 520}},
      {"above and left of it", {-50, -20, 300, 200}, screen, {0, 0, 300, 200}},
      {"taller than the area", {100, 50, 300, 1000}, screen, {100, 0, 300, 900}},
      {"larger than the area", {-10, -10, 2000, 1200}, screen, {0, 0, 1440, 900}},
      {"under the panel", {1500, 0, 400, 300}, second, {1500, 30, 400, 300}},
      {"off the second screen's right", {2600, 500, 400, 300}, second, {2320, 500, 400, 300}},
      {"no area", {5000, 5000, 10, 10}, QRect(), {5000, 5000, 10, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(FitIntoArea(c.frame, c.area), c.expected) << c.name;
}

TEST(Placement, MnemonicLetterOfACaption) {
  const struct {
    const char* text;
    QChar letter;
  } cases[] = {
      {"Molecular &Formula :", 'F'}, {"Co&mp ID:", 'M'}, {"&1", '1'},   {"e&xact", 'X'},
      {"A && B", QChar()},           {"A && &B", 'B'},   {"trailing &", QChar()},
      {"no letter", QChar()},
  };
  for (const auto& c : cases) EXPECT_EQ(MnemonicLetter(QString::fromLatin1(c.text)), c.letter) << c.text;
}

// A window shown where it would stick out (or larger than the screen) opens
// wholly inside the screen's available area; one that fits stays where the
// program put it.
TEST(Placement, AShownWindowOpensWhollyOnItsScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char* name;
    QRect geometry;
    bool fits;
  } cases[] = {
      {"fits", {area.left() + 40, area.top() + 60, 200, 150}, true},
      {"bottom right off", {area.right() - 100, area.bottom() - 50, 300, 200}, false},
      {"larger than the screen", {area.left() + 10, area.top(), area.width() + 200, area.height() + 100}, false},
  };
  for (const auto& c : cases) {
    Form form(nullptr, Qt::Window);
    form.setWindowTitle(QStringLiteral("W"));
    form.setGeometry(c.geometry);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form)) << c.name;
    EXPECT_TRUE(area.contains(form.frameGeometry())) << c.name << ": " << Text(form.frameGeometry()) << " in "
                                                     << Text(area);
    if (c.fits) EXPECT_EQ(form.geometry(), c.geometry) << c.name;
    else EXPECT_NE(form.geometry().topLeft(), c.geometry.topLeft()) << c.name;
  }
}

// A message box with a short text is wide enough for its whole title, and
// lies on the screen: also once it has laid itself out again, as it does
// when the window manager has framed it, or when its font or style change.
TEST(Placement, AMessageBoxIsWideEnoughForItsTitle) {
  const QString titles[] = {QStringLiteral("Zethra"), QStringLiteral("Make Registry Numbers")};
  for (const QString& title : titles)
    for (const QString& text : {QStringLiteral("ok"), QStringLiteral("nothing found")}) {
      const std::string what = title.toStdString() + ": " + text.toStdString();
      int shown = 0, again = 0;
      QRect frame;
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        // Under a window manager (scripts/with_window_manager.sh), once it
        // has framed the box and the box has answered.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
          EXPECT_TRUE(QTest::qWaitFor([box] { return !box->windowHandle()->frameMargins().isNull(); }))
              << "the window manager frames the box";
          QTest::qWait(100);
        }
        shown = box->width();
        frame = box->frameGeometry();
        for (const QEvent::Type change : {QEvent::FontChange, QEvent::StyleChange}) {
          QEvent event(change);
          QApplication::sendEvent(box, &event);
        }
        QCoreApplication::processEvents();
        again = box->width();
        box->button(QMessageBox::Ok)->click();
      });
      EXPECT_EQ(MessageBox(nullptr, text, title, MbOk), IdOk);
      const int needed = TitleWidth(title, QApplication::font());
      EXPECT_GE(shown, needed) << what;
      EXPECT_GE(again, needed) << what << ", laid out again";
      EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(frame)) << what;
    }
}

}  // namespace
