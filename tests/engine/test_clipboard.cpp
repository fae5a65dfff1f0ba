// Marked-up texts on their way out: the plain form, and the clipboard
// copies of texts and of the structure drawing.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSvgRenderer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <cmath>
#include <map>
#include <memory>

#include "engine/draw/chemistry.h"
#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/exchange/structure_files.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"

namespace {

// Markup in a record text is a \x01 byte followed by one code byte. End closes bold, subscript and
// superscript alike.
const std::string NL = "\x01\x0D", Tab = "\x01\x09", Bold = "\x01\x84", End = "\x01\x80";
const std::string Sub = "\x01\x88", Sup = "\x01\x89";

// An empty array stands for both an empty clipboard and a format that is not offered; tests that
// need the difference ask hasFormat.
QByteArray Format(const char* mime) {
  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  return d ? d->data(QString::fromLatin1(mime)) : QByteArray();
}

std::string Text(const char* mime) { return Format(mime).toStdString(); }

// Braces outside escapes are balanced: the document is one well-formed group.
bool BalancedRtf(const std::string& rtf) {
  // Depth of open groups. It may reach zero only at the last byte, so "{a}{b}" fails at the first
  // closing brace although its braces match.
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    // A backslash takes the next byte with it, so the escaped braces \{ and \} of a record text do
    // not count as group braces.
    if (rtf[i] == '\\') {
      ++i;
      continue;
    }
    if (rtf[i] == '{') ++depth;
    if (rtf[i] == '}' && --depth < 0) return false;
    if (depth == 0 && i + 1 < rtf.size()) return false;
  }
  return depth == 0;
}

TEST(PlainText, MarkupGoesAndEverythingElseStays) {
  struct Case {
    std::string text, plain;
  };
  const std::vector<Case> cases{
      {"C" + Sub + "2" + End + "H" + Sub + "6" + End + "O", "C2H6O"},
      {"Ca" + Sup + "+2" + End, "Ca+2"},
      {"Name:" + Tab + "Water" + NL + Bold + "Properties: " + End + NL, "Name:\tWater\r\nProperties: \r\n"},
      {"first\x7Fsecond", "first\x7Fsecond"},                 // the separator stays
      {"a\tb\r\nc", "a\tb\r\nc"},                              // plain tab and line break stay
      {"x\x01\x42y", "xy"},                                    // an unknown code is dropped whole
      {"end\x01", "end"},                                      // so is a lone code byte at the end
      {"cut\0here", "cut"},
      {"&#945;-\xE4", "&#945;-\xE4"},                          // references are not markup
      {"", ""},
  };
  for (const Case& c : cases) {
    // The output starts with other content, so a conversion that left it untouched, for the empty
    // text say, would show.
    std::string plain = "junk";
    EXPECT_EQ(CONVERTTOASCII(c.text, plain), EngineOk);
    EXPECT_EQ(plain, c.plain) << c.text;
    // Removing markup cannot lengthen a text: a line break code takes two bytes and becomes two, a
    // tab code becomes one, the others vanish.
    EXPECT_LE(plain.size(), c.text.size());
  }
  // A text with an embedded zero byte: the zero ends it.
  std::string plain;
  // The length is given because a string built from the bare literal would already end at the zero
  // byte.
  CONVERTTOASCII(std::string("ab\0cd", 5), plain);
  EXPECT_EQ(plain, "ab");
}

// The clipboard is shared by the whole program, so it is emptied before each test; otherwise a
// format left by an earlier test could satisfy a check.
class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override { QGuiApplication::clipboard()->clear(); }
};

TEST_F(Clipboard, TextGoesOutInFourFormatsWithRecordTextsLiteral) {
  // A copied compound: identification lines, a rule, a bold section, a
  // formula, and names that look like markup of the target formats.
  const std::string text = "Name:" + Tab + "<b>&amp; {\\} tag" + NL + "Formula:" + Tab + "C" + Sub +
                           "2" + End + "H" + Sub + "6" + End + "O" + NL + "Charge:" + Tab + "Ca" +
                           Sup + "+2" + End + NL + std::string(50, '_') + NL + NL + Bold +
                           "Properties: " + End + NL + "\xE4ther &#945; &#38;#1;" + NL;
  ASSERT_EQ(COPYRTF(text), 1);

  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(d);
  for (const char* mime : {"text/rtf", "text/html", "text/plain", "application/x-zt1-text"})
    EXPECT_TRUE(d->hasFormat(QString::fromLatin1(mime))) << mime;
  // The plain text is the CONVERTTOASCII form, the private type the text itself.
  std::string plain;
  CONVERTTOASCII(text, plain);
  // Character references are resolved once: &#945; becomes alpha, and &#38;#1; becomes the text
  // &#1; without being read again. The byte E4 comes out as UTF-8, while &amp; stays as typed.
  EXPECT_EQ(d->text().toStdString(),
            "Name:\t<b>&amp; {\\} tag\r\nFormula:\tC2H6O\r\nCharge:\tCa+2\r\n" +
                std::string(50, '_') + "\r\n\r\nProperties: \r\n\xC3\xA4ther \xCE\xB1 &#1;\r\n");
  // The private type keeps the markup codes byte for byte, so pasting back loses nothing.
  EXPECT_EQ(Text("application/x-zt1-text"), text);

  // HTML: the names read back literally; tabs make columns, the markup
  // makes bold, sub- and superscripts.
  QTextDocument html;
  // Qt's own HTML reader serves as the judge, so the checks hold for what a reader sees and not
  // for one spelling of the tags.
  html.setHtml(d->html());
  const QString shown = html.toPlainText();
  EXPECT_TRUE(shown.contains(QStringLiteral("<b>&amp; {\\} tag"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QString::fromUtf8("\xC3\xA4ther \xCE\xB1 &#1;"))) << shown.toStdString();
  QTextTable* table = QTextCursor(&html).currentTable();
  // The document may begin with an empty block ahead of the table; the cursor then moves on by one
  // block to get into it.
  if (!table) {
    QTextCursor c(&html);
    c.movePosition(QTextCursor::NextBlock);
    table = c.currentTable();
  }
  ASSERT_TRUE(table);
  // One tab in a line gives two columns: the label and its value.
  EXPECT_EQ(table->columns(), 2);
  EXPECT_EQ(table->cellAt(0, 0).firstCursorPosition().block().text(), QStringLiteral("Name:"));
  EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().block().text(), QStringLiteral("C2H6O"));
  // charFormat() describes the character before the cursor, hence the + 1: offset 1 in "C2H6O"
  // puts the cursor behind the 2 and returns the format of that digit.
  auto formatAt = [&](const QString& needle, int offset) {
    QTextCursor c = html.find(needle);
    EXPECT_FALSE(c.isNull()) << needle.toStdString();
    c.setPosition(c.selectionStart() + offset + 1);
    return c.charFormat();
  };
  EXPECT_EQ(formatAt(QStringLiteral("C2H6O"), 1).verticalAlignment(), QTextCharFormat::AlignSubScript);
  // The H after the digit is back on the line, so End has closed the subscript.
  EXPECT_NE(formatAt(QStringLiteral("C2H6O"), 2).verticalAlignment(), QTextCharFormat::AlignSubScript);
  EXPECT_EQ(formatAt(QStringLiteral("Ca+2"), 2).verticalAlignment(), QTextCharFormat::AlignSuperScript);
  EXPECT_GT(formatAt(QStringLiteral("Properties"), 0).fontWeight(), QFont::Normal);
  // "tag" follows the literal <b> of the name; a normal weight shows that the <b> was not taken as
  // a tag.
  EXPECT_EQ(formatAt(QStringLiteral("tag"), 0).fontWeight(), QFont::Normal);

  // RTF: one balanced group; the record text's braces and backslash are
  // escaped, characters outside ASCII written as \u.
  const std::string rtf = Text("text/rtf");
  EXPECT_TRUE(BalancedRtf(rtf)) << rtf;
  // rfind from position 0 can match at the start alone, so this is a test for the prefix.
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  // As bytes, the name {\} is written \{\\\}, while < and & need no escape in RTF.
  EXPECT_NE(rtf.find("Name:\\tab <b>&amp; \\{\\\\\\} tag\\par"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("C{\\sub 2}H{\\sub 6}O"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("Ca{\\super +2}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("{\\b Properties: }"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\u228?ther \\u945? &#1;"), std::string::npos) << rtf;
  for (unsigned char c : rtf) EXPECT_LT(c, 0x80);
}

TEST_F(Clipboard, EmptyAndOddTexts) {
  struct Case {
    std::string text, plain;
  };
  const std::vector<Case> cases{
      {"", ""},                                  // an empty page
      {"lone\x01", "lone"},
      {std::string("zero\0tail", 9), "zero"},
      {"two" + NL + NL, "two\r\n\r\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(COPYRTF(c.text), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.plain);
    EXPECT_TRUE(BalancedRtf(Text("text/rtf"))) << Text("text/rtf");
    // A zero byte ends the private text too, but a lone \x01 at the end stays in it, although the
    // plain form drops it.
    EXPECT_EQ(Text("application/x-zt1-text"), c.plain.empty() ? "" : c.text.substr(0, c.text.find('\0')));
  }
}

// Gives each test a fresh session without a database, whose current drawing is empty, and an empty
// clipboard. The session state is reset before and after, so no drawing or slot passes from one
// test to the next.
class StructureCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    zt1::session::ResetForTests();
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, client), EngineOk);
    QGuiApplication::clipboard()->clear();
  }
  void TearDown() override {
    FREECLIENT(client);
    zt1::session::ResetForTests();
  }
  int32_t client = 0;
};

TEST_F(StructureCopy, DrawingGoesOutAsPictureAndStructure) {
  // Three atoms in a chain, C-C-O, with two single bonds 1.5 units long.
  const std::string mol =
      "ethanol\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    2.2500    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "  1  2  1  0\n  2  3  1  0\nM  END\n";
  auto drawing = zt1::draw::DrawingFromMolBlock(mol, nullptr);
  ASSERT_TRUE(drawing);
  // Atom indexes count from 0, so this marks the oxygen. The value is looked for again in the
  // sketch below.
  drawing->setAttribute(zt1::draw::ObjectKind::Atom, 2, "CL", "Dark Blue");
  zt1::session::SetCurrentDrawing(client, drawing);
  // The 8 is the bond length in millimetres on which the width limits below rest.
  ASSERT_EQ(SETGRAPHICOPTIONS(10, 8, 0, client), EngineOk);
  ASSERT_EQ(COPYWMF(0, client), 1);

  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(d);
  for (const char* mime : {"image/svg+xml", "image/png", "application/x-zt1-sketch",
                           "chemical/x-mdl-molfile", "text/plain"})
    EXPECT_TRUE(d->hasFormat(QString::fromLatin1(mime))) << mime;

  QSvgRenderer svg(Format("image/svg+xml"));
  ASSERT_TRUE(svg.isValid());
  QImage png;
  ASSERT_TRUE(png.loadFromData(Format("image/png"), "PNG"));
  EXPECT_EQ(png.size(), svg.viewBox().size());
  // PNG stores whole dots per metre, so 300 dpi comes back slightly off: 11811 * 0.0254 =
  // 299.9994.
  EXPECT_NEAR(png.dotsPerMeterX() * 0.0254, 300, 1);
  // 300 dpi over a bond of 8 mm: the picture is a few centimetres wide.
  EXPECT_GT(png.width(), 8 / 25.4 * 300);
  EXPECT_LT(png.width(), 80 / 25.4 * 300);

  // The structure comes back whole from the sketch, and the MOL text twice.
  std::string reason;
  auto sketch = zt1::exchange::DrawingFromSketchFile(Text("application/x-zt1-sketch"), &reason);
  ASSERT_TRUE(sketch) << reason;
  EXPECT_EQ(sketch->atomCount(), 3);
  // The sketch format carries the attributes of the atoms as well as the structure.
  EXPECT_EQ(sketch->attribute(zt1::draw::ObjectKind::Atom, 2, "CL"), "Dark Blue");
  const std::string molText = Text("chemical/x-mdl-molfile");
  EXPECT_EQ(d->text().toStdString(), molText);
  auto back = zt1::exchange::DrawingFromMolFile(molText, &reason);
  ASSERT_TRUE(back) << reason;
  EXPECT_EQ(back->atomCount(), 3);
  EXPECT_EQ(back->bondCount(), 2);
}

// What COPYWMF put on the clipboard reads back as the same structure; a
// SMILES line reads with coordinates; a copied record text and a broken MOL
// block are no structure and leave the drawing as it was.
TEST_F(StructureCopy, ClipboardStructuresReadBack) {
  // The molecule has a positive nitrogen and a negative oxygen, so the comparison of charges below
  // has something to find.
  auto drawing = zt1::draw::DrawingFromSmiles("C[N+](C)(C)CC(=O)[O-]", nullptr);
  ASSERT_TRUE(drawing);
  // A SMILES has no coordinates, and positions are compared further down, so they are made before
  // the copy.
  ASSERT_TRUE(drawing->ensureCoordinates());
  zt1::session::SetCurrentDrawing(client, drawing);
  ASSERT_EQ(COPYWMF(0, client), 1);
  // An empty drawing takes the place of the copied one, so whatever is read afterwards must come
  // from the clipboard.
  zt1::session::SetCurrentDrawing(client, std::make_shared<zt1::draw::Drawing>());

  EXPECT_EQ(READCLIPBOARDSTRUCTURE(-1, client), 1);
  int32_t atoms = -1, bonds = -1;
  GETSTRUCTURECOUNTS(atoms, bonds, client);
  EXPECT_EQ(atoms, 0) << "-1 only probes";
  // With 0 the structure goes into a slot, whose number is returned; with -2 it becomes the
  // current drawing.
  const int32_t slot = READCLIPBOARDSTRUCTURE(0, client);
  ASSERT_GT(slot, 0);
  EXPECT_EQ(READCLIPBOARDSTRUCTURE(-2, client), 1);
  // The first pass checks the drawing that -2 made current, the second the one fetched from the
  // slot. Both must keep the order of atoms and bonds, since they are compared by index.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) { ASSERT_EQ(CALLDRAWING(slot, 0, 0, 0, client), EngineOk); }
    const auto back = zt1::session::CurrentDrawing(client);
    ASSERT_EQ(back->atomCount(), drawing->atomCount());
    ASSERT_EQ(back->bondCount(), drawing->bondCount());
    for (int i = 0; i < back->atomCount(); ++i) {
      EXPECT_EQ(back->atomicNumber(i), drawing->atomicNumber(i)) << i;
      EXPECT_EQ(back->charge(i), drawing->charge(i)) << i;
      EXPECT_NEAR(back->position(i).first, drawing->position(i).first, 1e-3) << i;
      EXPECT_NEAR(back->position(i).second, drawing->position(i).second, 1e-3) << i;
    }
    for (int b = 0; b < back->bondCount(); ++b) {
      EXPECT_EQ(back->bondAtoms(b), drawing->bondAtoms(b)) << b;
      EXPECT_EQ(back->bondType(b), drawing->bondType(b)) << b;
    }
  }

  // The clipboard takes ownership of the QMimeData, so it is not deleted here. An empty map gives
  // a clipboard without formats.
  auto set = [](std::map<QString, QByteArray> formats) {
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : formats) data->setData(type, bytes);
    QGuiApplication::clipboard()->setMimeData(data);
  };
  set({{QStringLiteral("text/plain"), "OC(=O)c1ccccc1"}});
  ASSERT_EQ(READCLIPBOARDSTRUCTURE(-2, client), 1);
  GETSTRUCTURECOUNTS(atoms, bonds, client);
  // Benzoic acid has seven carbons and two oxygens, with six ring bonds and three outside the
  // ring.
  EXPECT_EQ(std::make_pair(atoms, bonds), std::make_pair(9, 9));
  const auto acid = zt1::session::CurrentDrawing(client);
  // Atoms 0 and 1 are bonded; without a layout they could lie on one point and the sum would be 0.
  EXPECT_GT(std::abs(acid->position(0).first - acid->position(1).first) +
                std::abs(acid->position(0).second - acid->position(1).second), 0.5)
      << "2D coordinates";

  // Texts that must not be taken for structures: a name, two MOL blocks whose counts line promises
  // atoms that do not follow, and nothing at all.
  const std::vector<std::map<QString, QByteArray>> none = {
      {{QStringLiteral("text/plain"), "Benzoic acid"}, {QStringLiteral("application/x-zt1-text"), "Benzoic acid"}},
      {{QStringLiteral("chemical/x-mdl-molfile"), "\n  x\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\nM  END\n"}},
      {{QStringLiteral("text/plain"), "\n  x\n\n  9  9  0  0  0  0  0  0  0  0999 V2000\nM  END\n"}},
      {},
  };
  for (const auto& formats : none) {
    set(formats);
    EXPECT_EQ(READCLIPBOARDSTRUCTURE(-1, client), 0) << formats.size();
    EXPECT_EQ(READCLIPBOARDSTRUCTURE(-2, client), 0) << formats.size();
    EXPECT_EQ(READCLIPBOARDSTRUCTURE(0, client), 0) << formats.size();
    // Pointers are compared: the same object must still be current, not an equal copy.
    EXPECT_EQ(zt1::session::CurrentDrawing(client), acid) << "the drawing stays";
  }
  FREEDRAWING(slot, client);
}

TEST_F(StructureCopy, NothingToCopyLeavesTheClipboard) {
  // Known content goes in first, so a failed copy that cleared the clipboard would be noticed.
  ASSERT_EQ(COPYRTF("kept"), 1);
  EXPECT_EQ(COPYWMF(0, client), 0);   // the current drawing is empty
  EXPECT_EQ(COPYWMF(0, 987654), 0);   // no such session
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "kept");
}

}  // namespace
