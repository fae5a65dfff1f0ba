/*
 * Breaks styled tokens into lines of measured fragments and draws the result. Layout splits the
 * tokens at breaks into hard lines of words, blanks and tabs; a Builder then places each hard line
 * in turn, wrapping where asked, and hands over the finished layout. Paint only adds an origin to
 * the stored positions, so it must get the fonts that Layout measured with. MakeFonts comes first
 * and should be given the same device.
 */
#include "engine/text/layout.h"

#include <algorithm>

#include <QColor>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace zt1::text {
namespace {

constexpr double ScriptSize = 0.7;

QFontMetricsF Metrics(const QFont& f, QPaintDevice* device) {
  return device ? QFontMetricsF(f, device) : QFontMetricsF(f);
}

// A character with its style, the unit of wrapping.
struct Glyph {
  QChar c;
  Style style;
};

struct Item {
  enum Kind { Word, Space, Tab } kind = Word;
  std::vector<Glyph> glyphs;   // Word: its characters; Space: the blank
};

// The cursor state carries over between hard lines: x_ is the next free position, line_ the
// zero-based index of the current line and layout_.lines the count of finished ones. Call take
// last, since it moves the layout out.
class Builder {
 public:
  Builder(const TextFonts& fonts, QPaintDevice* device, bool wrap, double width)
      : fonts_(fonts), device_(device), wrap_(wrap), width_(width) {}

  void hardLine(const std::vector<Item>& items) {
    x_ = 0;
    overflow_ = false;
    for (const Item& item : items) {
      switch (item.kind) {
        case Item::Space: {
          const double w = advance(item.glyphs);
          if (wrap_ && (overflow_ || x_ + w > width_)) {
            // A blank at the wrap point is dropped; the break comes with
            // whatever follows it.
            overflow_ = true;
            break;
          }
          place(item.glyphs, w);
          break;
        }
        case Item::Tab: {
          if (overflow_) newLine();
          // The next stop strictly right of the cursor: with stops 40 apart, both 40 and 45 go to
          // 80. The small addend makes a cursor a rounding error short of a stop count as on it.
          const double stop = (std::floor(x_ / fonts_.tabWidth + 1e-9) + 1) * fonts_.tabWidth;
          // A stop beyond the width starts a new line and uses the tab up. At the left edge the
          // cursor moves anyway, as a fresh line would have no more room.
          if (wrap_ && stop > width_ && x_ > 0) {
            newLine();
          } else {
            x_ = stop;
          }
          break;
        }
        case Item::Word: {
          const double w = advance(item.glyphs);
          // The test of x_ keeps a word at the left edge from leaving an empty line above it.
          if (wrap_ && (overflow_ || x_ + w > width_) && x_ > 0) newLine();
          overflow_ = false;
          if (!wrap_ || x_ + w <= width_) {
            place(item.glyphs, w);
          } else {
            breakInside(item.glyphs);
          }
          break;
        }
      }
    }
    endLine();
    ++layout_.lines;
    line_ = layout_.lines;
  }

  TextLayout take() { return std::move(layout_); }

 private:
  // Measures each run of one style as a whole string, so kerning between its characters counts as
  // it does when drawn.
  double advance(const std::vector<Glyph>& gs) const {
    double w = 0;
    size_t i = 0;
    while (i < gs.size()) {
      size_t j = i;
      QString s;
      while (j < gs.size() && gs[j].style == gs[i].style) s += gs[j++].c;
      w += Metrics(fonts_.face(gs[i].style), device_).horizontalAdvance(s);
      i = j;
    }
    return w;
  }

  // Places glyphs at the cursor as fragments of one style each.  `known`
  // is their advance when measured already (>= 0): glyphs of one style are
  // then not shaped again.
  void place(const std::vector<Glyph>& gs, double known = -1) {
    const bool oneStyle =
        std::all_of(gs.begin(), gs.end(), [&](const Glyph& g) { return g.style == gs.front().style; });
    size_t i = 0;
    while (i < gs.size()) {
      size_t j = i;
      Fragment f;
      f.style = gs[i].style;
      while (j < gs.size() && gs[j].style == f.style) f.text += gs[j++].c;
      f.width = oneStyle && known >= 0 ? known
                                       : Metrics(fonts_.face(f.style), device_).horizontalAdvance(f.text);
      f.x = x_;
      f.line = line_;
      x_ += f.width;
      layout_.fragments.push_back(f);
      i = j;
    }
    layout_.widest = std::max(layout_.widest, x_);
  }

  // A word wider than the line: as many characters per line as fit, at
  // least one.
  void breakInside(const std::vector<Glyph>& gs) {
    // With a width of 25 and characters 10 wide, five characters split as two, two and one. The
    // last chunk leaves its line open, so what follows can continue behind it.
    std::vector<Glyph> chunk;
    double chunkWidth = 0;
    for (const Glyph& g : gs) {
      const double w = advance({g});
      if (!chunk.empty() && x_ + chunkWidth + w > width_) {
        place(chunk);
        chunk.clear();
        chunkWidth = 0;
        newLine();
      } else if (chunk.empty() && x_ > 0 && x_ + w > width_) {
        newLine();
      }
      chunk.push_back(g);
      chunkWidth += w;
    }
    if (!chunk.empty()) place(chunk);
  }

  void newLine() {
    endLine();
    ++layout_.lines;
    line_ = layout_.lines;
    x_ = 0;
    overflow_ = false;
  }

  // Needed for a line that ends in a tab, which moves the cursor without placing a fragment.
  void endLine() { layout_.widest = std::max(layout_.widest, x_); }

  const TextFonts& fonts_;
  QPaintDevice* device_;
  bool wrap_;
  double width_;
  TextLayout layout_;
  double x_ = 0;
  int line_ = 0;
  bool overflow_ = false;
};

// A font set in pixels reports no positive point size, so its size is converted through the
// resolution: 20 pixels at factor 0.7 and 96 dpi become 10.5 points.
QFont Scaled(const QFont& base, double factor, QPaintDevice* device) {
  QFont f = base;
  if (base.pointSizeF() > 0) {
    f.setPointSizeF(base.pointSizeF() * factor);
  } else {
    const double dpi = device ? device->logicalDpiY() : 96.0;
    f.setPointSizeF(std::max(0.5, base.pixelSize() * factor * 72.0 / dpi));
  }
  return f;
}

}  // namespace

const QFont& TextFonts::face(const Style& s) const {
  if (s.script != Script::Normal) return s.bold ? smallBold : smallPlain;
  return s.bold ? bold : plain;
}

TextFonts MakeFonts(const QFont& base, QPaintDevice* device) {
  TextFonts f;
  f.plain = base;
  f.plain.setBold(false);
  f.bold = base;
  f.bold.setBold(true);
  f.smallPlain = Scaled(f.plain, ScriptSize, device);
  f.smallBold = Scaled(f.bold, ScriptSize, device);
  const QFontMetricsF fm = Metrics(f.plain, device);
  f.ascent = fm.ascent();
  // The small deduction absorbs rounding noise: 16.0000001 gives 16 pixels, 16.2 gives 17.
  f.lineHeight = std::max(1, static_cast<int>(std::ceil(fm.height() - 1e-6)));
  f.tabWidth = std::max(1.0, 8 * fm.averageCharWidth());
  return f;
}

TextLayout Layout(const std::vector<Token>& tokens, const TextFonts& fonts, QPaintDevice* device,
                  bool wrap, double wrapWidth) {
  Builder builder(fonts, device, wrap, std::max(0.0, wrapWidth));
  // Hard lines; a trailing break adds no empty line and an empty text has
  // none.
  std::vector<std::vector<Item>> lines(1);
  bool any = false;
  for (const Token& t : tokens) {
    any = true;
    if (t.kind == Token::Break) {
      lines.emplace_back();
      continue;
    }
    auto& items = lines.back();
    if (t.kind == Token::Tab) {
      items.push_back({Item::Tab, {}});
      continue;
    }
    for (QChar c : t.text) {
      if (c == QLatin1Char(' ')) {
        items.push_back({Item::Space, {{c, t.style}}});
      } else {
        // A word goes on across tokens, so a change of style inside it, as before a subscript, is
        // no place to wrap.
        if (items.empty() || items.back().kind != Item::Word) items.push_back({Item::Word, {}});
        items.back().glyphs.push_back({c, t.style});
      }
    }
  }
  if (!any) return {};
  if (lines.size() > 1 && lines.back().empty() && tokens.back().kind == Token::Break) lines.pop_back();
  for (const auto& items : lines) builder.hardLine(items);
  return builder.take();
}

void Paint(QPainter& painter, const TextLayout& layout, const TextFonts& fonts, double x, double y,
           const QColor& colour) {
  painter.save();
  painter.setPen(colour);
  for (const Fragment& f : layout.fragments) {
    const double baseline = y + f.line * fonts.lineHeight + fonts.ascent;
    // y grows downwards: with an ascent of 10 a subscript drops by 2 and a superscript rises by
    // 3.8.
    double shift = 0;
    if (f.style.script == Script::Sub) shift = 0.2 * fonts.ascent;
    if (f.style.script == Script::Super) shift = -0.38 * fonts.ascent;
    painter.setFont(fonts.face(f.style));
    painter.drawText(QPointF(x + f.x, baseline + shift), f.text);
  }
  painter.restore();
}

}  // namespace zt1::text
