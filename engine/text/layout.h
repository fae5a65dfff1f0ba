// Layout of marked-up text: one routine for measuring and drawing, so a
// text measured with a width takes exactly the lines it is drawn in.
#pragma once

#include <QFont>
#include <QString>
#include <vector>

#include "engine/text/markup.h"

class QPaintDevice;
class QPainter;
class QColor;

namespace zt1::text {

// The four faces of a base font on a device.
struct TextFonts {
  QFont plain, bold, smallPlain, smallBold;
  double ascent = 0;       // of the plain face
  int lineHeight = 1;      // the height of every line, whole pixels
  double tabWidth = 8;     // distance between tab stops
  const QFont& face(const Style& s) const;
};

TextFonts MakeFonts(const QFont& base, QPaintDevice* device);

struct Fragment {
  QString text;
  Style style;
  double x = 0;            // from the left edge
  double width = 0;
  int line = 0;
};

struct TextLayout {
  std::vector<Fragment> fragments;
  int lines = 0;
  double widest = 0;       // the widest line, trailing blanks included
};

// wrapWidth <= 0 with `wrap` false: no wrapping.  With `wrap`, words wrap at
// blanks and a word wider than the width breaks inside.
TextLayout Layout(const std::vector<Token>& tokens, const TextFonts& fonts, QPaintDevice* device,
                  bool wrap, double wrapWidth);

// Draws a layout with its top left corner at (x, y).
void Paint(QPainter& painter, const TextLayout& layout, const TextFonts& fonts, double x, double y,
           const QColor& colour);

}  // namespace zt1::text
