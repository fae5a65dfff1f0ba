// WRITETEXTVB: measuring, drawing and wrapping marked-up text, in all modes.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include "common/sheet_output.h"
#include "engine/device_context.h"
#include "engine/engine.h"
#include "test_draw_recorder.h"

namespace {

// Checks the text call against itself: expected sizes come from measuring calls made through the
// same engine function, so the tests need few fixed pixel values. Write runs one call on a
// recording device and hands back the box as the call left it; Measure and LineHeight build on it,
// and Lines turns recorded positions into line numbers that two runs can be compared by. The
// clipping, PDF and panel tests create their own DeviceContext, because they need real pixels or a
// device whose painter has not begun.
const std::string NL = Markup::NewLine, TAB = Markup::Tab, BOLD = Markup::BoldOn,
                  PLAIN = Markup::Plain, SUB = Markup::Subscript, SUP = Markup::Superscript;

// The size is in points, so its pixel size follows the resolution of the device; the 600 dpi
// comparison further down depends on that.
QFont TestFont() {
  QFont f("DejaVu Sans");
  f.setPointSize(10);
  return f;
}

// Serves as input and output: the corners go in, and what the call wrote into them comes back. The
// zero defaults let a test pass {} where the box does not matter.
struct Box { int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0; };

// Runs one call on a fresh recording device; the recording comes back.
Box Write(ztest::RecordingDevice& dev, const std::string& text, int32_t mode, Box in,
          int32_t* result = nullptr) {
  QPainter p(&dev);
  DeviceContext dc(&p);
  dc.setFont(TestFont());
  // The coordinates are passed as variables the call may overwrite. They belong to this function's
  // own copy of the box, so the caller's values stay as they were and the changes are seen only in
  // the returned box.
  const int32_t rc = WRITETEXTVB(dc, text, mode, in.x1, in.y1, in.x2, in.y2);
  if (result) *result = rc;
  return in;
}

// In mode 4 x2 and y2 come back as width and height, not as a corner.
Box Measure(const std::string& text) {
  ztest::RecordingDevice dev(1000, 1000);
  return Write(dev, text, 4, {});
}

int LineHeight() { return Measure("A").y2; }

// The drawn texts as (text, x, line) with lines counted from y1.
struct Drawn { QString text; double x; int line; bool operator==(const Drawn&) const = default; };
std::vector<Drawn> Lines(const ztest::Recording& rec, int32_t y1) {
  std::vector<Drawn> out;
  for (const auto& t : rec.texts)
    out.push_back({t.text, t.at.x(), static_cast<int>(std::floor((t.at.y() - y1) / LineHeight()))});
  return out;
}

TEST(TextLayoutTest, HeightsCountLinesOfOneLineHeight) {
  const int lh = LineHeight();
  // With a line height of zero the products below would all be zero and the comparisons would
  // prove nothing, so the test stops here.
  ASSERT_GT(lh, 5);
  struct Case { const char* name; std::string text; int lines; };
  // The NUL case passes its length, 5, because a string built from the bare literal would already
  // end at the NUL and the bytes after it would never reach the call.
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"one blank", " ", 1},
      {"one line", "Acetone", 1},
      {"trailing break adds no line", "Acetone" + NL, 1},
      {"a lone break is one empty line", NL, 1},
      {"two breaks", "a" + NL + NL + "b", 3},
      {"markup only changes style", BOLD + "a" + PLAIN + SUB + "2" + PLAIN, 1},
      {"plain CR LF breaks too", "a\r\nb", 2},
      {"NUL ends the text", std::string("a\0" "\x01\x0D" "b", 5), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Measure(c.text).y2, c.lines * lh);
    // Mode 36 without a width gives the same, from y1.
    ztest::RecordingDevice dev(1000, 1000);
    // An x2 to the left of x1 means there is no width to wrap at. Equal values are different: they
    // are a width of zero, which breaks after each character.
    const Box b = Write(dev, c.text, 36, {10, 7, 0, 0});
    EXPECT_EQ(b.y2, 7 + c.lines * lh);
    // Without a width x2 comes back as the text's width and not as a right edge: x1 is 10 here,
    // yet the value equals the one measured from 0. y2, in contrast, is a position that includes
    // y1.
    EXPECT_EQ(b.x2, Measure(c.text).x2);
  }
  EXPECT_EQ(Measure("").x2, 0);
}

TEST(TextLayoutTest, MeasuredAndDrawnLayoutsAgreeForEveryWidth) {
  const std::vector<std::string> texts = {
      "Benzene, 1,2-dimethyl-",
      "C" + SUB + "6" + PLAIN + "H" + SUB + "12" + PLAIN + "O" + SUB + "6" + PLAIN + " and Ca" +
          SUP + "+2" + PLAIN,
      BOLD + "Properties: " + PLAIN + "melting point 5.5 C, boiling point 80.1 C, density .8765",
      "Smith, J. A.; Jones, B." + NL + TAB + "J. Chem. Soc. 1999, 12, 345-356" + NL + NL + "end",
      "Averyveryverylongwordwithoutanyblankthatmustbreakinside and more",
      "trailing blanks     ",
  };
  for (const std::string& text : texts) {
    for (int width : {40, 75, 120, 200, 333, 2000}) {
      SCOPED_TRACE(text + " @" + std::to_string(width));
      ztest::RecordingDevice m(3000, 3000), d37(3000, 3000), d33(3000, 3000);
      const Box measured = Write(m, text, 36, {5, 20, 5 + width, 0});
      EXPECT_TRUE(m.rec.texts.empty());
      // The bottom passed in is far from the real one, so the equality below shows that mode 37
      // works out y2 itself.
      const Box drawn = Write(d37, text, 37, {5, 20, 5 + width, 99999});
      EXPECT_EQ(drawn.y2, measured.y2);
      EXPECT_EQ(drawn.x2, 5 + width);   // mode 37 writes only y2
      // Mode 33 with the measured bottom draws exactly what 37 draws.
      Write(d33, text, 33, {5, 20, 5 + width, measured.y2});
      // Text and x must match exactly, without tolerance; the vertical position is compared only
      // as a line number.
      EXPECT_EQ(Lines(d33.rec, 20), Lines(d37.rec, 20));
      // Every line that was drawn lies above the measured bottom.
      for (const auto& t : d37.rec.texts) EXPECT_LT(t.at.y(), measured.y2);
      // No word juts out past the right edge unless it is a single character.
      for (const auto& t : d37.rec.texts) {
        // A line takes at least one character even if that is wider than the box, so single
        // characters are exempt. Runs of blanks trim to nothing and are not checked either.
        if (t.text.trimmed().size() > 1) {
          EXPECT_LE(t.at.x() + t.width, 5 + width + 0.5) << t.text.toStdString();
        }
      }
    }
  }
}

TEST(TextLayoutTest, WordsWrapAtBlanksAndLongWordsBreakInside) {
  const std::string text = "alpha beta gamma";
  const int32_t alphaBeta = Measure("alpha beta").x2;
  ztest::RecordingDevice dev(1000, 1000);
  // The one spare pixel keeps rounding from pushing "beta" to the next line, while "gamma" still
  // cannot fit.
  const Box b = Write(dev, text, 37, {10, 0, 10 + alphaBeta + 1, 0});
  EXPECT_EQ(b.y2, 2 * LineHeight());
  const auto lines = Lines(dev.rec, 0);
  // "gamma" starts the second line at x1; the blank before it is not drawn.
  auto gamma = std::find_if(lines.begin(), lines.end(), [](const Drawn& d) { return d.text.contains("gamma"); });
  ASSERT_NE(gamma, lines.end());
  EXPECT_EQ(gamma->line, 1);
  EXPECT_NEAR(gamma->x, 10, 0.01);
  EXPECT_FALSE(gamma->text.startsWith(' '));

  // A word wider than the width breaks inside, with nothing lost.
  ztest::RecordingDevice narrow(1000, 1000);
  // Sixteen letters at about four to a line need 4 lines. The check is a lower bound because
  // letters differ in width and a line may hold fewer.
  const Box n = Write(narrow, "abcdefghijklmnop", 37, {0, 0, Measure("abcd").x2, 0});
  EXPECT_GE(n.y2, 4 * LineHeight());
  QString joined;
  for (const auto& t : narrow.rec.texts) joined += t.text;
  EXPECT_EQ(joined, "abcdefghijklmnop");
  // Even a width of zero pixels terminates, one character a line.
  ztest::RecordingDevice zero(1000, 1000);
  const Box z = Write(zero, "abc de", 37, {50, 0, 50, 0});
  // Five letters give five lines; the blank at the break takes none of its own.
  EXPECT_EQ(z.y2, 5 * LineHeight());
}

TEST(TextLayoutTest, MarkupSetsBoldSubscriptAndSuperscript) {
  ztest::RecordingDevice dev(1000, 1000);
  Write(dev, "H" + SUB + "2" + PLAIN + "O " + BOLD + "bold" + SUP + "+" + PLAIN + " plain", 1,
        {0, 0, 0, 0});
  // The map points into the recording, so dev must outlive it. Equal texts would overwrite each
  // other, which is why the pieces of the sample all differ.
  std::map<QString, const ztest::RecordedText*> by;
  for (const auto& t : dev.rec.texts) by[t.text.trimmed()] = &t;
  // Looking up a missing text with [] would insert a null pointer that the lines below
  // dereference, so presence is asserted first.
  ASSERT_TRUE(by.count("H") && by.count("2") && by.count("bold") && by.count("+") && by.count("plain"));
  const auto& h = *by["H"];
  EXPECT_LT(by["2"]->pixelSize, 0.8 * h.pixelSize);
  EXPECT_GT(by["2"]->at.y(), h.at.y());          // subscript below the baseline
  EXPECT_LT(by["+"]->at.y(), h.at.y());          // superscript above it
  EXPECT_TRUE(by["+"]->bold);                   // still bold
  EXPECT_TRUE(by["bold"]->bold);
  EXPECT_FALSE(by["plain"]->bold);              // Plain ends everything
  EXPECT_DOUBLE_EQ(by["plain"]->pixelSize, h.pixelSize);
  // Scripts stay within the line.
  EXPECT_LT(by["2"]->at.y(), LineHeight());
  // Takes three quarters of the pixel size as the height above the baseline; the line starts at y
  // 0, so the result must stay positive.
  EXPECT_GT(by["+"]->at.y() - by["+"]->pixelSize * 0.75, 0);
}

TEST(TextLayoutTest, UnknownCodesAndControlBytesDrawNothing) {
  struct Case { const char* name; std::string text; QString shown; };
  // References are decoded once: &#38; becomes an ampersand, and the "#945;" after it stays plain
  // text. Some literals are split because a hex escape would otherwise swallow a following letter
  // such as b or D.
  const std::vector<Case> cases = {
      {"unknown code", std::string("a\x01\x41" "b"), "ab"},
      {"lone lead at the end", std::string("ab\x01"), "ab"},
      {"other control bytes", std::string("a\x02\x05\x07" "b"), "ab"},
      {"separator shows as a blank", std::string("Acetone\x7F" "Dimethyl ketone"), "Acetone Dimethyl ketone"},
      {"numeric reference", "&#945;-pinene", QString(QChar(0x3B1)) + "-pinene"},
      {"escaped reference", "a &#38;#945; b", "a &#945; b"},
      {"Latin-1", "\xC4" "ther", QString::fromUtf8("\xC3\x84") + "ther"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::RecordingDevice dev(1000, 1000);
    Write(dev, c.text, 1, {});
    QString joined;
    for (const auto& t : dev.rec.texts) joined += t.text;
    EXPECT_EQ(joined, c.shown);
  }
  // What is dropped takes no room either.
  EXPECT_EQ(Measure(std::string("a\x01\x41" "b")).x2, Measure("ab").x2);
  EXPECT_EQ(Measure(std::string("ab\x01")).x2, Measure("ab").x2);
}

TEST(TextLayoutTest, TabsStopEveryEightAverageCharactersFromX1) {
  QImage probe(10, 10, QImage::Format_ARGB32);
  const double stop = 8 * QFontMetricsF(TestFont(), &probe).averageCharWidth();
  for (const std::string& tab : {TAB, std::string("\t")}) {
    // The second start, 37, shows that stops are counted from x1 and not from the device's left
    // edge.
    for (int32_t x1 : {0, 37}) {
      SCOPED_TRACE(x1);
      ztest::RecordingDevice dev(1000, 1000);
      Write(dev, "ab" + tab + "c" + tab + tab + "d", 1, {x1, 0, 0, 0});
      std::map<QString, double> x;
      for (const auto& t : dev.rec.texts) x[t.text] = t.at.x();
      EXPECT_NEAR(x["c"], x1 + stop, 0.01);
      // "c" sits just after stop 1, so the first of the two tabs goes to stop 2 and the second to
      // stop 3.
      EXPECT_NEAR(x["d"], x1 + 3 * stop, 0.01);
    }
  }
  // A tab right on a stop moves to the next one.
  ztest::RecordingDevice dev(1000, 1000);
  Write(dev, TAB + "x" + TAB + "y", 1, {});
  std::map<QString, double> x;
  for (const auto& t : dev.rec.texts) x[t.text] = t.at.x();
  EXPECT_NEAR(x["x"], stop, 0.01);
  EXPECT_NEAR(x["y"], 2 * stop, 0.01);
}

TEST(TextLayoutTest, ModesWriteBackOnlyWhatTheyOwe) {
  const std::string text = "two" + NL + "lines that are long enough";
  const int lh = LineHeight();
  ztest::RecordingDevice d1(1000, 1000);
  const Box one = Write(d1, text, 1, {3, 4, 5, 6});
  EXPECT_EQ(one.x1, 3); EXPECT_EQ(one.y1, 4); EXPECT_EQ(one.x2, 5); EXPECT_EQ(one.y2, 6);
  // Mode 1 neither wraps at x2 nor clips at y2: two lines, the second far
  // past x2 and below y2.
  int lastLine = 0;
  double right = 0;
  for (const Drawn& d : Lines(d1.rec, 4)) {
    lastLine = std::max(lastLine, d.line);
    // d.x is where a piece starts, not where it ends. A second line drawn as one piece would give
    // only x1, which is 3, so the check below relies on the line being drawn in several pieces.
    if (d.line == 1) right = std::max(right, d.x);
  }
  EXPECT_EQ(lastLine, 1);
  EXPECT_GT(right, 100);
  ztest::RecordingDevice d4(1000, 1000);
  const Box four = Write(d4, text, 4, {3, 4, 5, 6});
  EXPECT_EQ(four.x1, 3); EXPECT_EQ(four.y1, 4);
  EXPECT_EQ(four.y2, 2 * lh);
  EXPECT_EQ(four.x2, Measure("lines that are long enough").x2);
  EXPECT_TRUE(d4.rec.texts.empty());
  // y1 is read before y2 is written: the same variable may serve both.
  {
    ztest::RecordingDevice dev(1000, 1000);
    QPainter p(&dev);
    DeviceContext dc(&p);
    dc.setFont(TestFont());
    int32_t x1 = 0, y = 100, x2 = 1000;
    // Had y2 been written before y1 was read, the starting 100 would be lost from the result.
    EXPECT_EQ(WRITETEXTVB(dc, text, 37, x1, y, x2, y), EngineOk);
    EXPECT_EQ(y, 100 + 2 * lh);
  }
  int32_t rc = 0;
  ztest::RecordingDevice bad(100, 100);
  Write(bad, text, 2, {}, &rc);
  EXPECT_EQ(rc, ErrBadArgument);
  EXPECT_TRUE(bad.rec.texts.empty());
}

TEST(TextLayoutTest, ClippedModeDrawsNothingBelowTheBottom) {
  QImage img(400, 200, QImage::Format_ARGB32);
  img.fill(Qt::white);
  const int lh = LineHeight();
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&img);
    DeviceContext dc(&p);
    dc.setFont(TestFont());
    // The box has room for exactly one of the three lines.
    int32_t x1 = 10, y1 = 10, x2 = 390, y2 = 10 + lh;
    ASSERT_EQ(WRITETEXTVB(dc, "first" + NL + "second" + NL + "third", 33, x1, y1, x2, y2), EngineOk);
  }
  auto inkBetween = [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, y)) < 128) return true;
    return false;
  };
  EXPECT_TRUE(inkBetween(10, 10 + lh));
  EXPECT_FALSE(inkBetween(10 + lh, img.height()));
}

TEST(TextLayoutTest, MeasuringWorksBeforeTheDocumentBeginsAndScalesWithTheDevice) {
  QTemporaryDir dir;
  QPdfWriter pdf(dir.filePath("t.pdf"));
  pdf.setResolution(600);
  DeviceContext printer(&pdf);
  printer.setFont(TestFont());
  ASSERT_EQ(printer.painter(), nullptr);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_EQ(WRITETEXTVB(printer, "Acetone", 4, x1, y1, x2, y2), EngineOk);
  const Box screen = Measure("Acetone");
  // A 10 point font is about 6.25 times as many pixels at 600 dpi as at 96.
  EXPECT_NEAR(double(x2) / screen.x2, 6.25, 0.4);
  EXPECT_NEAR(double(y2) / screen.y2, 6.25, 0.4);
  // Drawing needs the painter; after begin() it works and pages follow.
  x1 = y1 = 0;
  // Measuring worked without a painter, but drawing fails until begin() has been called.
  EXPECT_EQ(WRITETEXTVB(printer, "Acetone", 1, x1, y1, x2, y2), ErrFailed);
  ASSERT_TRUE(printer.begin());
  EXPECT_EQ(WRITETEXTVB(printer, "Acetone", 1, x1, y1, x2, y2), EngineOk);
  EXPECT_TRUE(printer.newPage());
  EXPECT_TRUE(printer.end());
  EXPECT_FALSE(printer.newPage());
}

}  // namespace

namespace {

// A panel of marked-up text under /tmp for a look: a table with tabs, a
// formula, bold headings and a paragraph wrapped to a box.
TEST(TextLayoutTest, WritesATextPng) {
  QImage img(520, 330, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  DeviceContext dc(&p);
  dc.setFont(TestFont());
  const std::string table = BOLD + "Compound" + PLAIN + TAB + TAB + "#12" + NL + "Formula" + TAB +
                            TAB + "C" + SUB + "9" + PLAIN + "H" + SUB + "8" + PLAIN + "O" + SUB +
                            "4" + PLAIN + NL + "Ion" + TAB + TAB + "SO" + SUB + "4" + PLAIN + SUP +
                            "-2" + PLAIN + NL + "Isotope" + TAB + TAB + SUP + "13" + PLAIN + "C" + NL +
                            "Name" + TAB + TAB + "&#945;-Pinene" + NL;
  // The bottom that mode 37 writes to y2 places the frame and the paragraph below the table. Five
  // lines of 16 would give 90, so the box would run from 100 to 240.
  int32_t x1 = 10, y1 = 10, x2 = 0, y2 = 0;
  ASSERT_EQ(WRITETEXTVB(dc, table, 37, x1, y1, x2, y2), EngineOk);
  const std::string para = BOLD + "Properties: " + PLAIN +
                           "melting point 135 C, boiling point 140 C (decomposes), solubility in "
                           "water 3 g/l at 20 C; pK" + SUB + "a" + PLAIN + " 3.5. A word like "
                           "Acetylsalicylsaeuremethylesterderivat breaks inside the box.";
  p.setPen(QColor(200, 200, 200));
  p.drawRect(10, y2 + 10, 300, 140);
  // These corners repeat the 300 by 140 frame drawn above; change both together, or the text no
  // longer wraps and clips at the visible border.
  int32_t px1 = 10, py1 = y2 + 10, px2 = 310, py2 = y2 + 150;
  ASSERT_EQ(WRITETEXTVB(dc, para, 33, px1, py1, px2, py2), EngineOk);
  p.end();
  EXPECT_TRUE(ztest::SaveSheet(img, QStringLiteral("zt_text.png")));
}

}  // namespace
