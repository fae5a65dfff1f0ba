// The unit converter: conversions through the boxes, the display format and
// its boundaries, the number a box holds (a comma as the decimal sign, no
// conversion beside a text that is no number), and the overflow outcome.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "chemtools/convert.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "platform/message_box.h"

using chemtools::Convert;
namespace units = chemtools::units;

namespace {

// Types into the converter's boxes as a user would and checks the box texts, the status line and
// the message boxes; the ConvertFormat tests call the unit functions directly. Boxes 1 to 3 form
// the temperature frame (Celsius, Kelvin, Fahrenheit) and boxes 4 to 7 the pressure frame (pascal,
// bar, atmosphere, torr). Enter in one box fills the others of its frame and leaves the other
// frame alone. The hooks installed in SetUp write into the fixture's lists, so TearDown has to
// remove them before the fixture goes away.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    // Answers every message box at once, so that no modal window holds up the test, and keeps its
    // text for the checks.
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      shown << text;
      return platform::IdOk;
    });
    core::RegisterStatusLine({[this](int16_t code) { statusCodes.push_back(code); }, {},
                              [this](const QString& text) { statusTexts << text; }});
    form = new Convert;
    form->Show();
  }
  // The status line is detached first, so that closing the form adds nothing to the lists.
  // Deferred deletes are sent by hand because no event loop runs between the tests to deliver
  // them.
  void TearDown() override {
    core::RegisterStatusLine({});
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::SetMessageBoxHook({});
    core::ResetSharedState();
  }
  // Types text into a box (replacing what it held) and presses Enter.
  void enter(int box, const QString& text) {
    QLineEdit* edit = form->Box(box);
    edit->clear();
    // Real key events are used so that the text takes the same path as typing; clear() above only
    // removes the old content.
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // Box b lands at index b - 1, which the expected lists rely on.
  std::vector<QString> boxes() const {
    std::vector<QString> out;
    for (int b = 1; b <= 7; ++b) out.push_back(form->Box(b)->text());
    return out;
  }

  Convert* form = nullptr;
  QStringList shown;
  std::vector<int16_t> statusCodes;
  QStringList statusTexts;
};

struct EnterCase {
  int box;
  const char* typed;
  std::vector<QString> expected;   // Text1 .. Text7 afterwards
};

TEST_F(ConvertTest, EnterFillsTheOtherBoxesOfItsFrame) {
  const EnterCase cases[] = {
      {1, "100", {"100", "373.15", "212", "", "", "", ""}},
      {1, "-40", {"-40", "233.15", "-40", "", "", "", ""}},
      {1, "25,5", {"25,5", "298.65", "77.9", "", "", "", ""}},   // a decimal comma
      {1, " 37.5 ", {" 37.5 ", "310.65", "99.5", "", "", "", ""}},
      {2, "0", {"-273.15", "0", "-459.67", "", "", "", ""}},
      {3, "212", {"100", "373.15", "212", "", "", "", ""}},
      {6, "1", {"", "", "", "1.01325E+05", "1.01325", "1", "760.002"}},
      {5, "1", {"", "", "", "100000", "1", "0.986923", "750.064"}},
      {5, "2", {"", "", "", "2.0E+05", "2", "1.97385", "1500.13"}},
      {7, "1", {"", "", "", "133.322", "0.00133322", "0.00131579", "1"}},
      {4, "1000000", {"", "", "", "1000000", "10", "9.86923", "7500.64"}},
      {4, "1e-3", {"", "", "", "1e-3", "1.0E-08", "9.86923E-09", "7.50064E-06"}},
  };
  for (const EnterCase& c : cases) {
    // All seven boxes are emptied before each case, so the blanks expected in the other frame show
    // that nothing was written there.
    for (int b = 1; b <= 7; ++b) form->Box(b)->clear();
    enter(c.box, QString::fromUtf8(c.typed));
    // The typed box must keep its text as entered: 1000000 stays, although the display format
    // would turn that number into 1.0E+06.
    EXPECT_EQ(boxes(), c.expected) << "typed " << c.typed << " into Text" << c.box;
  }
  // The cases include 0, -40 and -459.67, values for which LOG10 would put up its warning box.
  EXPECT_TRUE(shown.isEmpty()) << "no warning on the way";
  EXPECT_TRUE(statusTexts.isEmpty());
}

TEST_F(ConvertTest, OverflowingConversionsShowOverflow) {
  // The largest double is about 1.8e308. So 1.7e308 * 9/5 = 3.06e308 is out of range, and 1e304
  // bar is lost on its way through 1e309 Pa although the result in atmospheres would fit. A
  // negative overflow shows the same word without a sign.
  const EnterCase cases[] = {
      // Beyond the range of a double already when typed.
      {1, "1e400", {"1e400", "overflow", "overflow", "", "", "", ""}},
      {2, "-1e400", {"overflow", "-1e400", "overflow", "", "", "", ""}},
      // Fits as Kelvin, but 9/5 of it does not.
      {1, "1.7e308", {"1.7e308", "1.7E+308", "overflow", "", "", "", ""}},
      // The intermediate Pascal value overflows; only the last step would fit.
      {5, "1e304", {"", "", "", "overflow", "1e304", "overflow", "overflow"}},
      {4, "1e308", {"", "", "", "1e308", "1.0E+303", "9.86923E+302", "7.50064E+305"}},
      // Below the smallest double: 0.
      {1, "1e-400", {"1e-400", "273.15", "32", "", "", "", ""}},
  };
  for (const EnterCase& c : cases) {
    for (int b = 1; b <= 7; ++b) form->Box(b)->clear();
    enter(c.box, QString::fromUtf8(c.typed));
    EXPECT_EQ(boxes(), c.expected) << "typed " << c.typed << " into Text" << c.box;
  }
}

// A box that holds no number converts nothing: what stood beside it goes,
// so that no result of an earlier number stays beside the new text.
TEST_F(ConvertTest, TextThatIsNoNumberEmptiesTheOtherBoxesAndAsksForOne) {
  // Each text fails in its own way: no digits, nothing at all, a unit behind the number, two
  // commas, a point together with a comma, and an exponent without a number before it.
  const struct {
    int box;
    const char* typed;
  } cases[] = {{1, "abc"}, {1, ""}, {2, "37.5 K"}, {3, "1,5,0"}, {4, "1.000,5"}, {7, "e5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "typed " << c.typed << " into Text" << c.box);
    // Both frames start with valid results, so that a value left standing in the typed frame or
    // lost from the other one is noticed.
    enter(1, "100");
    enter(5, "1");
    // Cleared after the two valid entries, so that the lists hold just what the bad text causes.
    statusTexts.clear();
    statusCodes.clear();
    std::vector<QString> expected = boxes();
    enter(c.box, QString::fromUtf8(c.typed));
    // Finds the frame of the typed box; typing into box 5, for example, gives 4 to 7, which are
    // indexes 3 to 6 of the list.
    const int first = c.box <= 3 ? 1 : 4, last = c.box <= 3 ? 3 : 7;
    for (int b = first; b <= last; ++b) expected[static_cast<size_t>(b - 1)] = "";
    // Has to follow the loop above, which blanked the typed box's entry as well.
    expected[static_cast<size_t>(c.box - 1)] = QString::fromUtf8(c.typed);
    EXPECT_EQ(boxes(), expected) << "the other frame keeps its values";
    EXPECT_EQ(statusTexts, QStringList{"Enter a number"});
  }
  // A number afterwards converts again and takes the request away.
  enter(1, "0");
  EXPECT_EQ(form->Box(2)->text(), "273.15");
  // The codes were last cleared in the final pass of the loop, so the bad text of that pass sent
  // none and this entry sent exactly one.
  EXPECT_EQ(statusCodes, std::vector<int16_t>{core::MsgNone});
}

TEST_F(ConvertTest, OnlyEnterActsAndTheTypedBoxKeepsItsText) {
  QLineEdit* kelvin = form->Box(2);
  QTest::keyClicks(kelvin, "300");
  QTest::keyClick(kelvin, Qt::Key_Tab);
  EXPECT_EQ(form->Box(1)->text(), "") << "other keys convert nothing";
  QTest::keyClick(kelvin, Qt::Key_Enter);   // the keypad's Enter
  EXPECT_EQ(kelvin->text(), "300");
  // 300 - 273.15 = 26.85, and 26.85 * 9/5 + 32 = 80.33.
  EXPECT_EQ(form->Box(1)->text(), "26.85");
  EXPECT_EQ(form->Box(3)->text(), "80.33");

  // Entering a box selects its whole text, ready to be typed over.
  QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
  // QLineEdit by itself selects its text when focus comes by the Tab key but not by the mouse, so
  // with the mouse reason the selection has to come from the form.
  QCoreApplication::sendEvent(form->Box(3), &focus);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->Box(3)->selectedText(), "80.33");
}

TEST_F(ConvertTest, CloseUnloadsAndTheMenuKeepsOneWindow) {
  Convert* shownByMenu = chemtools::ShowUnitConverter();
  EXPECT_EQ(chemtools::ShowUnitConverter(), shownByMenu);
  EXPECT_EQ(shownByMenu->windowTitle(), "Unit Converter");
  shownByMenu->Command1->click();
  EXPECT_FALSE(platform::Form::IsOpen(shownByMenu));
  // Delivers the deferred delete, so that the next call cannot come upon the closed window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Convert* again = chemtools::ShowUnitConverter();
  EXPECT_TRUE(platform::Form::IsOpen(again));
  EXPECT_EQ(again->Box(1)->text(), "") << "closing discarded the texts";
}

TEST(ConvertFormat, SixSignificantDigitsAndTheRangeOfPlainNumbers) {
  // Plain notation covers magnitudes from 0.001 to 100000 and zero. Outside that range the
  // mantissa keeps at least one decimal and the exponent at least two digits. For 999999.5 the
  // mantissa 9.999995 rounds up to 10, so it has to become 1.0 with the exponent raised to 6.
  // Infinities of either sign and NaN share one text.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {373.15000000000003, "373.15"},
      {0.1234567, "0.123457"},
      {-2.5, "-2.5"},
      {100000, "100000"},         // the top of the plain range
      {100001, "1.00001E+05"},
      {1234567, "1.23457E+06"},
      {-250000, "-2.5E+05"},
      {0.0011, "0.0011"},
      {0.001, "0.001"},           // its logarithm comes out just above -3
      {0.00099, "9.9E-04"},
      {0.000123456789, "1.23457E-04"},
      {1e-5, "1.0E-05"},
      {1e100, "1.0E+100"},
      {-1e-100, "-1.0E-100"},
      {std::numeric_limits<double>::max(), "1.79769E+308"},
      {std::numeric_limits<double>::denorm_min(), "4.94066E-324"},
      {999999.5, "1.0E+06"},      // rounding to six digits carries over
      {std::numeric_limits<double>::infinity(), "overflow"},
      {-std::numeric_limits<double>::infinity(), "overflow"},
      {std::numeric_limits<double>::quiet_NaN(), "overflow"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(units::PFORMAT(value), text) << value;
}

TEST(ConvertFormat, EveryCodeByItsFormula) {
  // Each value is the conversion of 1.0. FahToCel gives (1 - 32) * 5/9 = -155/9, and the pressure
  // codes are quotients of the pascal values 1e5, 101325 and 133.322.
  const std::pair<const char*, double> cases[] = {
      {"CelToFah", 33.8},           {"FahToCel", -155.0 / 9.0},  {"KelToCel", -272.15},
      {"CelToKel", 274.15},         {"KelToFah", -457.87},       {"FahToKel", 255.92777777777778},
      {"BarToPas", 1e5},            {"PasToBar", 1e-5},          {"AtmToPas", 101325},
      {"AtmToBar", 1.01325},        {"PasToAtm", 1 / 101325.0},  {"BarToAtm", 1e5 / 101325},
      {"PasToTor", 1 / 133.322},    {"BarToTor", 1e5 / 133.322}, {"AtmToTor", 101325 / 133.322},
      {"TorToPas", 133.322},        {"TorToBar", 133.322e-5},    {"TorToAtm", 133.322 / 101325},
  };
  // The tolerance scales with the expected value, since the results run from about 1e-5 to 1e5 and
  // one fixed bound would not suit both ends.
  for (const auto& [code, expected] : cases)
    EXPECT_NEAR(units::Convert(code, 1.0), expected, std::fabs(expected) * 1e-14) << code;
  // An unknown code gives 0 and no error, so a misspelt one looks like a genuine result.
  EXPECT_EQ(units::Convert("celtofah", 1.0), 0) << "codes are exact";
  EXPECT_EQ(units::Convert("", 5.0), 0);
}

TEST(ConvertFormat, BoxValueIsTheWholeTextWithPointOrComma) {
  const double inf = std::numeric_limits<double>::infinity();
  // An empty optional means the text is no number, while a number too large is infinity, which
  // PFORMAT shows as "overflow", and one too small is 0. A comma stands only for the decimal sign
  // and may occur once, so "1,000.5" is refused and not read as a thousand.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12.5", 12.5}, {"12,5", 12.5},  {" -,5 ", -0.5}, {"+7", 7},      {"1e3", 1000},
      {"2E-2", 0.02}, {"5.", 5},       {"1e400", inf},  {"-1e400", -inf}, {"1e-400", 0},
      {"", {}},       {"abc", {}},     {"12.5kg", {}},  {"1 000", {}},  {"1,000.5", {}},
      {"1,2,3", {}},  {",", {}},       {"e5", {}},      {"1e", {}},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(units::BoxValue(QString::fromUtf8(text)), expected) << text;
  // These are the Arabic-Indic digits one and two, which Unicode also classes as decimal digits.
  EXPECT_EQ(units::BoxValue(QString::fromUtf8("\u0661\u0662")), std::nullopt) << "only ASCII digits";
}

TEST(ConvertFormat, LogOfZeroOrLessWarnsAndGivesOne) {
  QStringList shown;
  platform::SetMessageBoxHook([&shown](const QString& text, const QString&, int16_t style) {
    shown << text;
    EXPECT_EQ(style, platform::MbOk);
    return platform::IdOk;
  });
  EXPECT_NEAR(units::LOG10(1000), 3, 1e-12);
  EXPECT_TRUE(shown.isEmpty());
  // The result for an invalid argument is 1, the same as for 10, so the message is the only sign
  // of it.
  EXPECT_EQ(units::LOG10(0), 1);
  EXPECT_EQ(units::LOG10(-5), 1);
  EXPECT_EQ(shown, QStringList({"Attempt to use 0 or negative values for LOG!",
                                "Attempt to use 0 or negative values for LOG!"}));
  // The hook refers to the local list, so it must not outlive this test.
  platform::SetMessageBoxHook({});
}

}  // namespace
