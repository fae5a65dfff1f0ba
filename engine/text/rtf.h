// Marked-up display texts in the forms the clipboard takes: plain text,
// rich text and HTML.  The markup is rendered as the text output draws it
// (line breaks, tabs as columns, bold, sub- and superscripts); every
// character of the text itself is escaped, so a text never becomes markup
// of the target format.
#pragma once

#include <string>

namespace zt1::text {

// The text without markup: MarkupTab becomes a tab, MarkupNewLine CR LF,
// the other codes disappear; every other byte stays (Chr(127) too).  A
// 0x00 ends the text.  Never longer than the input.
std::string PlainText(const std::string& markup);

// An RTF document of the text (ASCII; other characters as \uN).
std::string RtfText(const std::string& markup);

// An HTML document of the text (ASCII; other characters as &#n;).  Lines
// with tabs become the rows of a table, their tab-separated parts its cells.
std::string HtmlText(const std::string& markup);

}  // namespace zt1::text
