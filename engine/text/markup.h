// The markup of display texts (MarkupNewLine, MarkupTab, MarkupBoldOn,
// MarkupPlain, MarkupSubscript, MarkupSuperscript) parsed into runs.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace zt1::text {

enum class Script { Normal, Sub, Super };

struct Style {
  bool bold = false;
  Script script = Script::Normal;
  bool operator==(const Style&) const = default;
};

struct Token {
  enum Kind { Text, Tab, Break } kind = Text;
  QString text;   // Text: characters with numeric references decoded
  Style style;
};

// Parses a Latin-1 text with markup.  A 0x00 ends the text.  0x01 followed
// by an unknown byte, and a lone 0x01 at the end, are dropped whole, so no
// code is ever split.  A plain tab is a tab; CR LF, CR and LF are line
// breaks; 0x7F (the separator of two parts) shows as a blank; other control
// bytes show nothing.
std::vector<Token> ParseMarkup(const std::string& text);

}  // namespace zt1::text
