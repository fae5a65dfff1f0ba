// Text output: WRITETEXTVB.
#include <QPainter>

#include <cmath>
#include <limits>

#include "engine/device_context.h"
#include "engine/engine.h"
#include "engine/text/layout.h"
#include "engine/text/markup.h"

using namespace zt1;

namespace {

// Bit 1 is set in the modes that draw, bit 4 in those that return a height and bit 32 in those
// that can wrap. The code compares whole values, though, so a combination such as 5 is refused.
enum TextMode : int32_t {
  DrawUnwrapped = 1,
  Measure = 4,
  DrawClipped = 33,
  MeasureWrapped = 36,
  DrawWrapped = 37,
};

// The small allowance absorbs rounding noise: 12.0000001 gives 12, while 12.3 gives 13.
int32_t Ceil(double v) { return static_cast<int32_t>(std::ceil(v - 1e-6)); }

}  // namespace

int32_t WRITETEXTVB(DeviceContext& dc, const std::string& text, int32_t mode, int32_t& x1,
                    int32_t& y1, int32_t& x2, int32_t& y2) {
  try {
    // Every input is read before anything is written back, so callers may
    // pass one variable twice.
    const int32_t left = x1, top = y1, right = x2, bottom = y2;
    if (mode != DrawUnwrapped && mode != Measure && mode != DrawClipped &&
        mode != MeasureWrapped && mode != DrawWrapped)
      return ErrBadArgument;
    const bool draws = mode == DrawUnwrapped || mode == DrawClipped || mode == DrawWrapped;
    QPainter* painter = dc.painter();
    // Measuring works without a painter; only the drawing modes need one.
    if (draws && !painter) return ErrFailed;

    const auto tokens = text::ParseMarkup(text);
    const text::TextFonts fonts = text::MakeFonts(dc.font(), dc.device());
    // A right edge of 0 asks for the unwrapped text in every wrapping mode.
    const bool wrap = (mode == DrawClipped || mode == MeasureWrapped || mode == DrawWrapped) &&
                      right != 0;
    // The wrap width is the distance between the edges: left 20 and right 120 give 100.
    const text::TextLayout layout =
        text::Layout(tokens, fonts, dc.device(), wrap, static_cast<double>(right) - left);
    const int32_t height = layout.lines * fonts.lineHeight;

    switch (mode) {
      case Measure:
        x2 = Ceil(layout.widest);
        // A bare height, unlike the wrapped modes, which return a bottom edge: 3 lines of 14 from
        // top 10 give 42 here and 52 there.
        y2 = height;
        break;
      case MeasureWrapped:
        // Only an unwrapped layout returns its width; a given right edge stays as passed.
        if (right == 0) x2 = Ceil(layout.widest);
        y2 = top + height;
        break;
      case DrawUnwrapped:
        text::Paint(*painter, layout, fonts, left, top, dc.pen().color());
        break;
      case DrawClipped: {
        painter->save();
        const double big = 1e7;
        // Only the bottom edge really cuts: the rectangle starts at -1e7 and is bottom + 1e7 high,
        // so it ends at bottom. The save and restore around it keep the clip from later drawing.
        painter->setClipRect(QRectF(-big, -big, 2 * big, bottom + big), Qt::IntersectClip);
        text::Paint(*painter, layout, fonts, left, top, dc.pen().color());
        painter->restore();
        break;
      }
      case DrawWrapped:
        text::Paint(*painter, layout, fonts, left, top, dc.pen().color());
        y2 = top + height;
        break;
      default: break;
    }
    return EngineOk;
  } catch (...) {
    return ErrFailed;
  }
}
