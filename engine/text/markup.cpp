/*
 * Splits a marked-up text into text runs, tabs and breaks in one pass over its bytes. Plain bytes
 * gather in pending, and a tab, a break, a style code or the end closes the run with the style in
 * force. References are decoded only when a run closes, so a decoded character never acts as
 * markup.
 */
#include "engine/text/markup.h"

#include "engine/text/latin1.h"

namespace zt1::text {

std::vector<Token> ParseMarkup(const std::string& in) {
  std::vector<Token> out;
  Style style;
  std::string pending;   // Latin-1 bytes of the current run
  auto flush = [&] {
    if (pending.empty()) return;
    Token t;
    t.kind = Token::Text;
    t.text = QString::fromStdString(FromBoundary(pending));
    t.style = style;
    out.push_back(t);
    pending.clear();
  };
  auto push = [&](Token::Kind kind) {
    flush();
    Token t;
    t.kind = kind;
    t.style = style;
    out.push_back(t);
  };
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == 0x00) break;
    if (c == 0x01) {
      if (i + 1 >= n || in[i + 1] == '\0') break;
      const unsigned char code = static_cast<unsigned char>(in[++i]);
      switch (code) {
        case 0x0D: push(Token::Break); break;
        case 0x09: push(Token::Tab); break;
        // The flush comes before the style changes, so the gathered text keeps its old style.
        // Subscript and superscript replace each other; bold stays until 0x80 clears both.
        case 0x84: flush(); style.bold = true; break;
        case 0x80: flush(); style = Style(); break;
        case 0x88: flush(); style.script = Script::Sub; break;
        case 0x89: flush(); style.script = Script::Super; break;
        default: break;
      }
      continue;
    }
    if (c == '\t') { push(Token::Tab); continue; }
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < n && in[i + 1] == '\n') ++i;
      push(Token::Break);
      continue;
    }
    if (c == 0x7F) { pending += ' '; continue; }
    if (c < 0x20) continue;
    pending += static_cast<char>(c);
  }
  flush();
  return out;
}

}  // namespace zt1::text
