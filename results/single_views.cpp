/*
 * Lays out and paints the windows that show a single compound, property or reference. The free
 * functions at the top turn pixel sizes and display text into heights, scroll ranges, columns and
 * lines, and the Display methods apply them to the panels. For a compound, drawSingleCompound
 * places the panels, walks the property chain once to count lines and mark cited references, sets
 * the scroll bars and then calls the three scroll handlers, which do the painting. The handlers
 * depend on the line heights, visible counts and reference marks stored there, so the layout has
 * to run first. Property text is drawn once to measure it and again if a scroll bar narrows it.
 */
#include "results/single_views.h"

#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cstdint>

#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/settings.h"
#include "engine/engine.h"
#include "platform/text_codec.h"
#include "results/display.h"
#include "results/list_views.h"
#include "results/page_strip.h"
#include "results/paging.h"
#include "results/picture_box.h"

namespace results {

// --- Rules ------------------------------------------------------------------------

SingleCompoundHeights SingleCompoundLayout(int32_t available, int32_t idLines, int32_t lineHeight) {
  // The block asks for room for one to four identification lines but gets at most a third of the
  // height. With 300 available and 3 lines of 15 it wants 3 * 16 + 4 = 52, which leaves 124 for
  // each of the other panels. With 4 lines of 24 it wants 104, more than 100, so all three get
  // 100.
  SingleCompoundHeights h;
  const int32_t third = available / 3;
  const int32_t wanted = std::min<int32_t>(std::max(idLines, 1), 4) * (lineHeight + 1) + 4;
  if (wanted > third) {
    h.block = third;
    h.properties = third;
  } else {
    h.block = wanted;
    h.properties = (available - wanted) / 2;
  }
  // The references panel takes what is left, so the rounding of the divisions ends up here and the
  // three heights add up to available.
  h.references = available - h.block - h.properties;
  return h;
}

// Reverses the height formula of SingleCompoundLayout: a block of 52 with lines of 15 gives 48 /
// 16 = 3. A block cut to a third can hold fewer lines than there are: 100 with lines of 24 gives
// 96 / 25 = 3, so a fourth line has to be scrolled to.
int32_t IdLinesFitting(int32_t blockHeight, int32_t lineHeight) {
  return std::max(0, blockHeight - 4) / std::max(1, lineHeight + 1);
}

std::vector<std::pair<QString, QString>> SplitFieldLines(const QString& text, size_t maxLines) {
  std::vector<std::pair<QString, QString>> out;
  QStringList lines = text.split(QChar(13));
  // A closing line break leaves one empty piece after the split, which is no line of its own.
  // Empty lines in the middle are kept, and an empty text gives no lines at all.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (QString line : lines) {
    if (out.size() >= maxLines) break;
    if (line.endsWith(QChar(1))) line.chop(1);   // the lead byte of the line break
    const qsizetype tab = line.indexOf(QChar(9));
    if (tab < 0) {
      out.emplace_back(line, QString());
      continue;
    }
    // The tab carries the same lead byte as the line break, here at the end of the label. Only the
    // first tab splits, so later ones stay in the value.
    QString label = line.left(tab);
    if (label.endsWith(QChar(1))) label.chop(1);
    out.emplace_back(label, line.mid(tab + 1));
  }
  return out;
}

// Rounds the hidden pixels up to whole lines, so the last line can be scrolled fully into view.
// With bottom 130, inner height 100 and lines of 15, hidden is 32 and the range is (32 + 14) / 15
// = 3.
int32_t FieldLinesScrollRange(int32_t bottom, int32_t innerHeight, int32_t lineHeight) {
  const int32_t hidden = bottom + 2 - innerHeight;
  if (hidden <= 0) return 0;
  const int32_t lh = std::max<int32_t>(1, lineHeight);
  return (hidden + lh - 1) / lh;
}

// A widest label of 50 with lines of 15 gives (3 + 1) * 15 + 2 = 62. A panel 100 wide caps that at
// 40. The lower bound of one line height plus 2 wins over the cap in very narrow panels: at a
// width of 30 the cap is 12 but the result is 17.
int32_t FieldValueColumn(int32_t widestLabel, int32_t lineHeight, int32_t panelWidth) {
  const int32_t lh = std::max<int32_t>(1, lineHeight);
  const int32_t wanted = (widestLabel / lh + 1) * lh + 2;
  return std::max<int32_t>(lh + 2, std::min(wanted, panelWidth * 2 / 5));
}

QString ShortenedLabel(const QString& label, int32_t maxWidth,
                       const std::function<int32_t(const QString&)>& measure) {
  if (label.contains(QChar(1)) || measure(label) <= maxWidth) return label;
  const QString dots = QStringLiteral("...");
  // The longest head that fits with the dots.
  qsizetype lo = 0, hi = label.size();
  // Binary search that relies on the width growing with the length. Heads up to lo are taken to
  // fit and heads beyond hi are not. Rounding mid up matters: with lo = 3 and hi = 4, rounding
  // down would give 3 again and the loop would not end. If no head fits, lo stays 0 and only the
  // dots are returned.
  while (lo < hi) {
    const qsizetype mid = (lo + hi + 1) / 2;
    if (measure(label.left(mid) + dots) <= maxWidth) lo = mid;
    else hi = mid - 1;
  }
  return label.left(lo) + dots;
}

QString PropertyLineWithReference(const QString& text, int32_t reference,
                                  const QString& referenceLabel) {
  if (reference > 0 && !referenceLabel.startsWith(QLatin1Char('I')))
    return text + QStringLiteral(", ref=") + referenceLabel;
  return text;
}

namespace {

constexpr int ScrollWidth = 16;

// A message shown once the drawing is over.
void showLater(QWidget* owner, const QString& text) {
  // A delay of 0 runs the lambda from the event loop, after the current drawing call has returned.
  // With owner as context, Qt drops the call if the owner is destroyed first.
  QTimer::singleShot(0, owner, [text] { core::ShowMessage(text); });
}

// Every slot number other than SlotTemplate is answered with the main slot.
const core::DatabaseSlot& slotOf(int16_t sourceSlot) {
  return core::Slots[static_cast<size_t>(sourceSlot == core::SlotTemplate ? core::SlotTemplate
                                                                          : core::SlotMain)];
}

struct PropertyRead {
  int32_t reference = 0;
  int32_t next = 0;
  QString referenceLabel;
  QString text;
};

// Reads one link of a property chain. A failure message takes the place of the text, so it shows
// up in the panel as a line. The caller goes on with next, which starts as 0, the value that ends
// the chain.
PropertyRead readPropertyLine(int32_t id, int32_t session) {
  PropertyRead r;
  int32_t compound = 0, value = 0;
  int16_t kind = 0;
  std::string compoundLabel, referenceLabel, text;
  const QString failed = ReadFailure(GETSINGLEPROPERTY(id, compound, r.reference, compoundLabel,
                                                       referenceLabel, text, r.next, 1, kind,
                                                       value, session),
                                     session);
  r.referenceLabel = platform::fromEngine(referenceLabel).trimmed();
  r.text = failed.isEmpty() ? TrimEngineText(platform::fromEngine(text)) : failed;
  return r;
}

}  // namespace

// --- Single compound ------------------------------------------------------------------

void Display::drawSingleCompound() {
  const int T = PageScroll->height();
  const int W = width(), H = height();
  PictureSingleComp->setGeometry(0, T, W / 2, std::max(0, H - T));

  {
    Measurer m(PictureCompID->font());
    IdLineHeight = m.LineHeight();
  }
  // The 2 added pixels pay for the two places where the stacked panels overlap by one pixel. The
  // tops below subtract 1 each time, so the references panel ends exactly at H.
  const SingleCompoundHeights h = SingleCompoundLayout(H - T + 2, IdLineCount, IdLineHeight);
  const int left = W / 2 - 1, panelWidth = W - W / 2;
  PictureCompID->setGeometry(left, T, panelWidth, h.block);
  PictureCompID->placeChild(IDScroll, PictureCompID->innerWidth() - ScrollWidth, 0, ScrollWidth,
                            PictureCompID->innerHeight());
  {
    // Signals are blocked while value and range change, so no handler runs on a half-set scroll
    // bar. The explicit IDScroll_Change afterwards paints the block once.
    const QSignalBlocker block(IDScroll);
    IDScroll->setValue(0);
    const int32_t fitting = IdLinesFitting(h.block, IdLineHeight);
    if (fitting < IdLineCount) {
      IDScroll->setRange(0, IdLineCount - fitting);
      IDScroll->setPageStep(std::max(1, fitting));
      IDScroll->show();
    } else {
      IDScroll->setRange(0, 0);
      IDScroll->hide();
    }
  }
  IDScroll_Change();

  PicturePropList->setGeometry(left, T + h.block - 1, panelWidth, h.properties);
  PictureRefList->setGeometry(left, T + h.block - 1 + h.properties - 1, panelWidth, h.references);
  PicturePropList->Cls();
  PictureRefList->Cls();
  PicturePropList->placeChild(PropScroll, PicturePropList->innerWidth() - ScrollWidth, 0,
                              ScrollWidth, PicturePropList->innerHeight());
  PictureRefList->placeChild(RefScroll, PictureRefList->innerWidth() - ScrollWidth, 0, ScrollWidth,
                             PictureRefList->innerHeight());

  // Marks are indexed by the reference number itself, which starts at 1, hence the extra element.
  // They are cleared for each layout, as RefScroll_Change takes its rows from them.
  UsedReferences.assign(static_cast<size_t>(std::max(0, core::HitCapacity)) + 1, 0);
  UsedReferenceCount = 0;

  // Properties: the whole chain is walked to count the lines and collect the
  // references cited; the panel then draws from its scroll position.
  {
    Measurer m(PicturePropList->font());
    PropertyLineHeight = m.LineHeight();
  }
  // At least one line counts as visible even in a tiny panel, and at most MaxPropertyLines, the
  // limit up to which PropScroll_Change records property ids.
  PropertyLinesVisible = std::clamp((PicturePropList->innerHeight() - 2) / PropertyLineHeight, 1,
                                    MaxPropertyLines);
  RowPropertyIds[1].fill(0);
  RowLineCount[1] = 0;
  const int32_t referenceCount = slotOf(SourceSlot).ReferenceCount;
  int32_t n = 0;
  for (int32_t id = FirstPropertyId; id > 0;) {
    // Bounds the walk, so a chain that runs in a circle also ends. The lines counted so far remain
    // usable.
    if (n >= ChainLimit) {
      showLater(this, QStringLiteral("Number of Properties out of Limit"));
      break;
    }
    ++n;
    const PropertyRead r = readPropertyLine(id, DisplaySession);
    // A reference counts only the first time it is cited, when setBit returns false. Numbers
    // outside 1..ReferenceCount of the slot are not marked.
    if (r.reference >= 1 && r.reference <= referenceCount && !setBit(UsedReferences, r.reference, true))
      ++UsedReferenceCount;
    id = r.next;
  }
  RowLineCount[1] = n;
  {
    const QSignalBlocker block(PropScroll);
    if (PropertyLinesVisible < n) {
      PropScroll->setRange(0, n - PropertyLinesVisible);
      PropScroll->setPageStep(PropertyLinesVisible);
      PropScroll->setEnabled(true);
      PropScroll->show();
    } else {
      PropScroll->setRange(0, 0);
      PropScroll->setEnabled(false);
      PropScroll->hide();
    }
  }
  PropScroll_Change();

  // References.
  {
    Measurer m(PictureRefList->font());
    ReferenceLineHeight = m.LineHeight();
  }
  // Each reference takes two text lines, so an inner height of 204 with lines of 15 shows 202 / 30
  // = 6 references.
  ReferenceLinesVisible = std::clamp((PictureRefList->innerHeight() - 2) / (2 * ReferenceLineHeight),
                                     1, MaxReferenceRows);
  RefLineIds.fill(0);
  for (auto* a : {&RefText2, &RefText1, &RefLabels})
    for (QString& s : *a) s.clear();
  // The count is taken again from the marks themselves, because RefScroll_Change picks its rows by
  // rank among them and the scroll range has to match.
  int64_t count = countSetBits(UsedReferences);
  if (count > ChainLimit) {
    showLater(this, QStringLiteral("Number of References out of Limit"));
    count = ChainLimit;
  }
  UsedReferenceCount = static_cast<int32_t>(count);
  {
    const QSignalBlocker block(RefScroll);
    RefScroll->setEnabled(false);
    RefScroll->setValue(0);
    if (ReferenceLinesVisible < UsedReferenceCount) {
      RefScroll->setRange(0, UsedReferenceCount - ReferenceLinesVisible);
      RefScroll->setPageStep(ReferenceLinesVisible);
      RefScroll->setEnabled(true);
      RefScroll->show();
    } else {
      RefScroll->setRange(0, 0);
      RefScroll->hide();
    }
  }
  RefScroll_Change();
}

// Repaints the identification lines from the scroll position on. It does not test Loading, which
// the property and reference handlers do.
void Display::IDScroll_Change() {
  if (DisplayKind != core::WinSingleCompound) return;
  PictureCompID->Cls();
  {
    PanelPainter p(*PictureCompID);
    const int lh = std::max<int32_t>(1, IdLineHeight);
    int32_t w = 0;
    // Measures all labels, not just the visible ones, so the value column does not jump while
    // scrolling.
    for (int i = 1; i <= IdLineCount && static_cast<size_t>(i) < IdLabels.size(); ++i)
      w = std::max(w, p.Measure(IdLabels[static_cast<size_t>(i)]).width);
    const int W = PictureCompID->innerWidth(), H = PictureCompID->innerHeight();
    const int x = FieldValueColumn(w, lh, W);
    const int v = IDScroll->value();
    for (int i = v + 1; i <= IdLineCount && static_cast<size_t>(i) < IdLabels.size(); ++i) {
      const int r = i - v - 1;
      // Stops at the first row of which less than the upper half would show. With lines of 15 and
      // H = 50, row 2 is drawn (39.5) and row 3 is not (54.5). The first row is drawn in any case.
      if (r > 0 && (r + 0.5) * lh + 2 > H) break;
      p.Text(IdLabels[static_cast<size_t>(i)], 2, r * lh + 2, x - 2, (r + 1) * lh + 2);
      p.Text(IdValues[static_cast<size_t>(i)], x, r * lh + 2, W - 2, (r + 1) * lh + 2);
    }
  }
  PictureCompID->Refresh();
}

// The chain can only be followed from its start, so each scroll step reads the lines above the
// visible ones again. With v = 3 and 5 visible lines it reads 1 to 8 and draws 4 to 8 as rows 1 to
// 5.
void Display::PropScroll_Change() {
  if (Loading || DisplayKind != core::WinSingleCompound) return;
  const int32_t v = PropScroll->value();
  PicturePropList->Cls();
  RowPropertyIds[1].fill(0);
  {
    PanelPainter p(*PicturePropList);
    const int plh = std::max<int32_t>(1, PropertyLineHeight);
    const int W = PicturePropList->innerWidth();
    int32_t n = 0;
    for (int32_t id = FirstPropertyId; id > 0 && n < v + PropertyLinesVisible && n < ChainLimit;) {
      ++n;
      const PropertyRead r = readPropertyLine(id, DisplaySession);
      if (n > v) {
        const int k = n - v;
        p.Text(PropertyLineWithReference(r.text, r.reference, r.referenceLabel), 2,
               (k - 1) * plh + 2, W - 2, k * plh + 2);
        // Ties the visible row to its property id. The array is cleared at the start of the
        // handler, so rows without a line hold 0.
        if (k <= MaxPropertyLines) RowPropertyIds[1][static_cast<size_t>(k)] = id;
      }
      id = r.next;
    }
  }
  PicturePropList->Refresh();
}

// Refills the visible rows from the marked references. The scroll value counts from 0 and ranks
// from 1, hence v + 1. The row arrays are filled from index 1 on.
void Display::RefScroll_Change() {
  if (Loading || DisplayKind != core::WinSingleCompound) return;
  const int32_t v = RefScroll->value();
  PictureRefList->Cls();
  for (auto* a : {&RefText2, &RefText1, &RefLabels})
    for (QString& s : *a) s.clear();
  RefLineIds.fill(0);
  const std::vector<int32_t> shown =
      RecordsFromRank(UsedReferences, static_cast<int64_t>(v) + 1,
                      std::min<int32_t>(ReferenceLinesVisible, MaxReferenceRows));
  for (size_t j = 0; j < shown.size(); ++j) {
    std::string label, text;
    GETSINGLEREFERENCE(shown[j], label, text, 1, DisplaySession);
    const QString t = TrimEngineText(platform::fromEngine(text));
    // Byte 0x7F separates the two lines of a reference. Without it the whole text goes on the
    // first line and the second stays empty.
    const qsizetype sep = t.indexOf(QChar(0x7F));
    RefLabels[j + 1] = platform::fromEngine(label).trimmed();
    RefText1[j + 1] = sep < 0 ? t : t.left(sep);
    RefText2[j + 1] = sep < 0 ? QString() : t.mid(sep + 1);
    RefLineIds[j + 1] = shown[j];
  }
  if (!shown.empty()) {
    PanelPainter p(*PictureRefList);
    const int h = std::max<int32_t>(1, ReferenceLineHeight);
    int32_t w = 0;
    for (size_t c = 1; c <= shown.size(); ++c) w = std::max(w, p.Measure(RefLabels[c]).width);
    const int x = TextColumnWidth(w, h);
    const int W = PictureRefList->innerWidth();
    for (int c = 1; c <= static_cast<int>(shown.size()); ++c) {
      const auto ci = static_cast<size_t>(c);
      // Row c takes two line heights. With h = 15, row 2 has its label and first text line ending
      // at 47 and its second line running from 45 to 62.
      p.Text(RefLabels[ci], 2, 2 * h * (c - 1) + 2, x - 2, h * (2 * c - 1) + 2);
      p.Text(RefText1[ci], x + 2, 2 * h * (c - 1), W - 2, h * (2 * c - 1) + 2);
      p.Text(RefText2[ci], x + 2, h * (2 * c - 1), W - 2, h * (2 * c) + 2);
    }
  }
  PictureRefList->Refresh();
}

// --- Single property ----------------------------------------------------------------

void Display::drawSingleProperty() {
  // Structure and reference panels share the upper half, and the property text takes the full
  // width below. The upper two are only placed and cleared here.
  const int T = PageScroll->height();
  const int W = width(), H = height();
  const int A = H - T + 2, half = A / 2;
  PictureSingleComp->setGeometry(0, T, W / 2, half);
  PictureSingleProp->setGeometry(0, T + half - 1, W, half);
  PictureSingleRef->setGeometry(W / 2 - 1, T, W - W / 2 + 1, A - half);
  PictureSingleComp->Cls();
  PictureSingleRef->Cls();

  // With binary data the property text shrinks to the left half and CGraph takes the right. This
  // must come before layoutPropertyText, which wraps the text to the panel's current inner width.
  if (BinKind > 0) {
    PictureSingleProp->setGeometry(0, T + half - 1, PictureSingleComp->width(), half);
    CGraph->setGeometry(PictureSingleRef->x(), PictureSingleProp->y(), PictureSingleRef->width(),
                        PictureSingleProp->height());
    drawBinaryPanel();
  }
  layoutPropertyText();
}

void Display::layoutPropertyText() {
  const int W = PictureSingleProp->innerWidth(), H = PictureSingleProp->innerHeight();
  // drawPropertyText also sets PropertyLineHeight, so it has to run before the range is computed
  // from that height.
  int32_t bottom = drawPropertyText(W, 0);
  int32_t range = FieldLinesScrollRange(bottom, H, PropertyLineHeight);
  if (range > 0) {
    // The scroll bar takes its width from the text, which may wrap further.
    bottom = drawPropertyText(W - ScrollWidth, 0);
    range = FieldLinesScrollRange(bottom, H, PropertyLineHeight);
  }
  {
    const QSignalBlocker block(PropTextScroll);
    PropTextScroll->setRange(0, range);
    PropTextScroll->setPageStep(std::max(1, H / std::max<int32_t>(1, PropertyLineHeight) - 1));
  }
  PictureSingleProp->placeChild(PropTextScroll, W - ScrollWidth, 0, ScrollWidth, H);
  PropTextScroll->setVisible(range > 0);
  if (PropTextScroll->value() > 0) PropTextScroll_Change();
}

// Draws the text moved up by firstLine lines and returns the bottom as if it were not scrolled.
// With lines of 15 and firstLine 2, drawing starts at -28; a text that ends at 100 on screen
// returns 130. SIZE_MAX lifts the default limit of 40 lines.
int32_t Display::drawPropertyText(int32_t width, int32_t firstLine) {
  PictureSingleProp->Cls();
  int32_t bottom = 0;
  {
    PanelPainter p(*PictureSingleProp);
    PropertyLineHeight = p.LineHeight();
    const int32_t shift = firstLine * PropertyLineHeight;
    bottom = drawFieldLines(p, SplitFieldLines(PropertyText, SIZE_MAX), width, 2 - shift) + shift;
  }
  PictureSingleProp->Refresh();
  return bottom;
}

void Display::PropTextScroll_Change() {
  if (Loading || DisplayKind != core::WinSingleProperty) return;
  // Uses the same width as layoutPropertyText; another width would wrap the text differently and
  // no longer fit the scroll range.
  drawPropertyText(PictureSingleProp->innerWidth() - (PropTextScroll->maximum() > 0 ? ScrollWidth : 0),
                   PropTextScroll->value());
}

// Draws labels and wrapped values in two columns and returns the y below the last line. Only
// labels that have a value set the column, so a long heading does not push the values to the
// right.
int32_t Display::drawFieldLines(PanelPainter& p, const std::vector<std::pair<QString, QString>>& lines,
                                int32_t width, int32_t top) {
  const int lh = p.LineHeight();
  int32_t widest = 0;
  for (const auto& [label, value] : lines)
    if (!value.isEmpty()) widest = std::max(widest, p.Measure(label).width);
  const int x = FieldValueColumn(widest, lh, width);
  const auto measure = [&p](const QString& t) { return p.Measure(t).width; };
  int y = top;
  for (const auto& [label, value] : lines) {
    if (value.isEmpty()) {
      // A heading or a line without a field name spans the panel.
      y = std::max(p.ValueColumn(label, 2, y, width - 2), y + lh);
      continue;
    }
    p.Text(ShortenedLabel(label, x - 6, measure), 2, y, x - 2, y + lh);
    y = std::max(p.ValueColumn(value, x, y, width - 2), y + lh);
  }
  return y;
}

// Paints the binary part of a property according to BinKind. A zero value gives a text for the
// first three kinds, while a link whose number is out of range leaves the panel empty.
void Display::drawBinaryPanel() {
  CGraph->Cls();
  {
    PanelPainter p(*CGraph);
    const int W = CGraph->innerWidth(), H = CGraph->innerHeight();
    const core::DatabaseSlot& counts = slotOf(SourceSlot);
    const QString unsupported = QStringLiteral("not supported binary type");
    switch (BinKind) {
      case core::BinStructure:
        if (BinValue != 0)
          p.Structure(1, BinValue, 0, 0, 0, 2, 2, W - 4, H - 4, core::DrawingOptions, DisplaySession);
        else
          p.Text(unsupported, 0, 0, W, H);
        break;
      case core::BinGraph:
        if (BinValue != 0)
          core::GraphDraw();   // no graph component in this program
        else
          p.Text(unsupported, 0, 0, W, H);
        break;
      case core::BinMetafile:
        if (BinValue != 0)
          p.Metafile(BinValue, 0, 0, W, H);
        else
          p.Text(unsupported, 0, 0, W, H);
        break;
      case core::BinCompoundLink:
        if (BinValue >= 1 && BinValue <= counts.CompoundCount) {
          int32_t registry = 0, structure = 0, first = 0, cas = 0, mass = 0;
          int16_t kind = 0;
          std::string label, names, formula;
          GETSINGLECOMPOUND(BinValue, registry, label, kind, structure, first, names, formula, cas,
                            mass, DisplaySession);
          // A linked compound without a structure is shown by its label instead.
          if (structure < 1)
            p.Text(platform::fromEngine(label).trimmed(), 0, 0, W, H);
          else
            p.Structure(2, structure, 0, 0, 0, 2, 2, W - 4, H - 4, core::DrawingOptions,
                        DisplaySession);
        }
        break;
      case core::BinReferenceLink:
        if (BinValue >= 1 && BinValue <= counts.ReferenceCount) {
          std::string label, text;
          GETSINGLEREFERENCE(BinValue, label, text, 1, DisplaySession);
          const QString l = platform::fromEngine(label).trimmed();
          const QString t = TrimEngineText(platform::fromEngine(text));
          // Same two-part split and layout as a row in RefScroll_Change, for this one reference.
          const qsizetype sep = t.indexOf(QChar(0x7F));
          const QString firstPart = sep < 0 ? t : t.left(sep);
          const QString secondPart = sep < 0 ? QString() : t.mid(sep + 1);
          const TextSize s = p.Measure(l);
          const int lh = s.height > 0 ? s.height : p.LineHeight();
          const int x = TextColumnWidth(s.width, lh);
          p.Text(l, 2, 2, x - 2, lh + 2);
          p.Text(firstPart, x + 2, 0, W - 2, lh + 2);
          p.Text(secondPart, x + 2, lh, W - 2, lh + 2);
        }
        break;
      default:
        p.Text(unsupported, 0, 0, W, H);
        break;
    }
  }
  CGraph->Refresh();
}

// --- Single reference --------------------------------------------------------------------

void Display::drawSingleReference() {
  // Only places and clears the panel; the text is painted by drawReferencePanel.
  const int T = PageScroll->height();
  PictureSingleRef->setGeometry(0, T, width(), std::max(0, height() - T));
  PictureSingleRef->Cls();
}

// --- Structure and reference panels ---------------------------------------------------------

void Display::drawStructurePanel() {
  PictureSingleComp->Cls();
  {
    PanelPainter p(*PictureSingleComp);
    const int W = PictureSingleComp->innerWidth(), H = PictureSingleComp->innerHeight();
    // Lower edge for the structure. Names below it move it up: with H = 200 and names 30 high it
    // becomes 164, and the names run from 168 to 198.
    int bottom = H - 4;
    if (!CompoundNames.isEmpty()) {
      const int32_t h = p.MeasureWrapped(CompoundNames, 0, W - 4).height;
      bottom = H - 6 - h;
      int x = 4;
      // Without a structure the names start just below the middle and are centred. With W = 200
      // and a width of 120, x is 40; at a width of 198 x would be 1, so the normal margin of 4 is
      // used.
      if (StructureNumber == 0) {
        const int32_t w = p.MeasureWrapped(CompoundNames, 0, 0).width;
        x = (W - w) / 2;
        if (x < 2) x = 4;
        bottom = H / 2;
      }
      p.Wrapped(CompoundNames, x, bottom + 4, W - 2, H - 2);
    }
    if (StructureNumber > 0)
      p.Structure(StructureKind, StructureNumber, RowFlipX[1], RowFlipY[1], RowAngle[1], 2, 2,
                  W - 4, bottom, core::DrawingOptions, DisplaySession);
  }
  PictureSingleComp->Refresh();
}

// Shows at most the 40 lines that SplitFieldLines returns by default, from the top and without a
// scroll offset.
void Display::drawReferencePanel() {
  PictureSingleRef->Cls();
  {
    PanelPainter p(*PictureSingleRef);
    drawFieldLines(p, SplitFieldLines(ReferenceText), PictureSingleRef->innerWidth(), 2);
  }
  PictureSingleRef->Refresh();
}

}  // namespace results
