/*
 * Renders marked-up text as plain text, RTF or HTML. The two rich forms share a path: Lines parses
 * the markup into lines of cells of styled runs, and a run writer for each format escapes the
 * characters and wraps them in style codes. PlainText works on the raw bytes instead, so it leaves
 * numeric references as they stand and keeps a final line break.
 */
#include "engine/text/rtf.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <vector>

#include "engine/text/markup.h"

namespace zt1::text {
namespace {

// Tab stops of the rich text: every 8 average character widths of its
// 10-point sans-serif font (about 5 points each), in twips.
constexpr int RtfTabTwips = 800;

using Cell = std::vector<Token>;     // text runs
using Line = std::vector<Cell>;      // parts between tabs

// The text as lines of tab-separated cells.  A final line break adds no
// empty line, as in the text output.
std::vector<Line> Lines(const std::string& markup) {
  // Starts with one line of one empty cell, and each break adds another such line. A line thus has
  // at least one cell, which HtmlText relies on when it takes front().
  std::vector<Line> lines(1, Line(1));
  for (const Token& t : ParseMarkup(markup)) {
    switch (t.kind) {
      case Token::Text: lines.back().back().push_back(t); break;
      case Token::Tab: lines.back().emplace_back(); break;
      case Token::Break: lines.emplace_back(1); break;
    }
  }
  if (lines.size() > 1 && lines.back().size() == 1 && lines.back().front().empty())
    lines.pop_back();
  return lines;
}

bool EmptyLine(const Line& line) {
  for (const Cell& c : line)
    if (!c.empty()) return false;
  return true;
}

std::string RtfEscaped(const QString& s) {
  std::string out;
  for (const QChar ch : s) {
    const char16_t u = ch.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u >= 0x20 && u < 0x7F) {
      out += static_cast<char>(u);
    } else {
      // \uN takes a signed 16-bit number; "?" is the fallback of old readers.
      out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
    }
  }
  return out;
}

std::string HtmlEscaped(const QString& s) {
  std::string out;
  // Goes by whole code points, since a reference to half a surrogate pair is not valid HTML;
  // U+1F600 becomes the single reference &#128512;.
  for (const char32_t u : s.toUcs4()) {
    switch (u) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (u >= 0x20 && u < 0x7F)
          out += static_cast<char>(u);
        else
          out += "&#" + std::to_string(static_cast<uint32_t>(u)) + ";";
    }
  }
  return out;
}

std::string RtfRun(const Token& t) {
  const std::string text = RtfEscaped(t.text);
  if (t.style == Style()) return text;
  std::string codes;
  if (t.style.bold) codes += "\\b";
  if (t.style.script == Script::Sub) codes += "\\sub";
  if (t.style.script == Script::Super) codes += "\\super";
  // The braces confine the style to this run, and the blank ends the last code without being
  // shown: a bold 2 is {\b 2}.
  return "{" + codes + " " + text + "}";
}

std::string HtmlRun(const Token& t) {
  std::string out = HtmlEscaped(t.text);
  if (t.style.script == Script::Sub) out = "<sub>" + out + "</sub>";
  if (t.style.script == Script::Super) out = "<sup>" + out + "</sup>";
  if (t.style.bold) out = "<b>" + out + "</b>";
  return out;
}

std::string HtmlCell(const Cell& cell) {
  std::string out;
  for (const Token& t : cell) out += HtmlRun(t);
  return out;
}

}  // namespace

std::string PlainText(const std::string& markup) {
  std::string out;
  // A two-byte code gives at most two bytes of output, so the reserved size is enough.
  out.reserve(markup.size());
  for (size_t i = 0; i < markup.size(); ++i) {
    const char c = markup[i];
    if (c == '\0') break;
    if (c != '\x01') {
      out += c;
      continue;
    }
    if (i + 1 >= markup.size() || markup[i + 1] == '\0') break;   // a lone code byte
    const char code = markup[++i];
    if (code == '\x09') out += '\t';
    else if (code == '\x0D') out += "\r\n";
  }
  return out;
}

std::string RtfText(const std::string& markup) {
  // The blank after \fs20 ends that code; without it a text starting with 5 would read as \fs205.
  std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}\\deftab" +
                    std::to_string(RtfTabTwips) + "\\f0\\fs20 ";
  const std::vector<Line> lines = Lines(markup);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\\par\n";
    for (size_t j = 0; j < lines[i].size(); ++j) {
      if (j > 0) out += "\\tab ";
      for (const Token& t : lines[i][j]) out += RtfRun(t);
    }
  }
  out += "}";
  return out;
}

std::string HtmlText(const std::string& markup) {
  const std::vector<Line> lines = Lines(markup);
  size_t columns = 1;
  for (const Line& l : lines) columns = std::max(columns, l.size());
  std::string body;
  if (columns == 1) {
    body = "<div style=\"white-space:pre\">";
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) body += "<br>";
      body += HtmlCell(lines[i].front());
    }
    body += "</div>";
  } else {
    body = "<table cellspacing=\"0\" cellpadding=\"0\">";
    for (const Line& l : lines) {
      body += "<tr>";
      // A row without text gets a blank of its own to keep its height, even when the line holds
      // only tabs.
      if (EmptyLine(l)) {
        body += "<td colspan=\"" + std::to_string(columns) + "\">&nbsp;</td></tr>";
        continue;
      }
      for (size_t j = 0; j < l.size(); ++j) {
        body += "<td";
        // The last cell of a short row spans the columns left: with three columns and two cells,
        // the second gets colspan 2. A line without tabs thus runs across the whole table instead
        // of widening the first column.
        if (j + 1 == l.size() && l.size() < columns)
          body += " colspan=\"" + std::to_string(columns - j) + "\"";
        body += " style=\"white-space:pre;padding-right:1em;vertical-align:top\">";
        body += HtmlCell(l[j]) + "</td>";
      }
      body += "</tr>";
    }
    body += "</table>";
  }
  return "<html><head><meta charset=\"utf-8\"></head><body style=\"font-family:sans-serif\">" +
         body + "</body></html>";
}

}  // namespace zt1::text
