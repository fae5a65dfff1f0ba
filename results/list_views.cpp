/*
 * Draws the compound, property and reference tables of the window and keeps the geometry that goes
 * with them. Form_Resize clears the panels, calls the drawing method of the current kind and sets
 * the visibility of the panels last. The drawing methods store row tops, row bottoms and column
 * positions in the window; the Select and Mark methods and the scroll handler work on single rows
 * from these stored values, so they need a table that has been drawn before. Resizing is set
 * around each height change made here, so that Form_Resize does not run inside itself.
 */
#include "results/list_views.h"

#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "platform/text_codec.h"
#include "results/display.h"
#include "results/page_strip.h"
#include "results/paging.h"
#include "results/picture_box.h"

namespace results {

int32_t TextColumnWidth(int32_t widest, int32_t lineHeight) {
  // Keeps the division below from failing when the line height is 0. With widest 50 and line
  // height 16, 50 / 16 gives 3 whole lines, and (3 + 1.5) * 16 makes the column 72 pixels wide.
  const int32_t lh = std::max(1, lineHeight);
  return core::RoundHalfEven((widest / lh + 1.5) * lh);
}

int32_t CompoundTableHeight(int32_t stripHeight, int32_t rowsPerPage, int32_t dataRows,
                            int32_t dataLineHeight) {
  // With a strip of 20, 5 rows, 3 property lines and a line height of 15 this is 20 + 5 * 4 * 15 +
  // 1 = 321. The extra 1 in the brackets is the label line of each row.
  return stripHeight + rowsPerPage * (dataRows + 1) * dataLineHeight + 1;
}

int32_t PropertyTableHeight(int32_t stripHeight, int32_t rowsPerPage, int32_t lineHeight) {
  // The added row is the header. A strip of 20, 10 rows and a line height of 16 give 20 + 11 * 16
  // + 2 = 198.
  return stripHeight + (rowsPerPage + 1) * lineHeight + 2;
}

namespace {

// CompoundDataRows as the table can hold it.
int dataRowsSetting() { return std::clamp<int>(core::CompoundDataRows, 0, MaxPropertyLines); }

constexpr int ScrollWidth = 16;

}  // namespace

// --- The drawing step --------------------------------------------------------------

void Display::Form_Resize() {
  // Resizing is true while this code sets the height itself; a resize arriving then is dropped,
  // because the drawing that caused it is still under way.
  if (Resizing || !IsLoaded()) return;
  Lupe->hide();
  // When this returns false the redraw ends here, with the panels not yet cleared.
  if (!BuildCaption()) return;

  const int T = PageScroll->height();
  {
    Measurer m(WindowFont);
    // The window keeps room for the strip and six text lines; a lower window is raised to that
    // height before anything is drawn.
    const int minimum = 6 * m.LineHeight() + T;
    if (height() < minimum) {
      Resizing = true;
      SetInnerHeight(minimum);
      Resizing = false;
    }
  }

  LabelPageMax->setText(QStringLiteral("of ") + QString::number(PageCount));
  // These panels are cleared whatever the kind, so that nothing of an earlier record stays on a
  // panel that the current kind does not redraw.
  for (PictureBox* p : {PictureSingleComp, PictureSingleProp, PictureSingleRef, PellinDraw, PellinData})
    p->Cls();
  PictureSingleProp->setGeometry(PictureSingleProp->x(), PictureSingleProp->y(), width(),
                                 PictureSingleProp->height());
  PictureSingleRef->setGeometry(PictureSingleRef->x(), PictureSingleRef->y(), width(),
                                PictureSingleRef->height());

  switch (DisplayKind) {
    case core::WinSingleCompound: drawSingleCompound(); break;
    case core::WinSingleProperty: drawSingleProperty(); break;
    case core::WinSingleReference: drawSingleReference(); break;
    case core::WinCompoundList:
    case core::WinPairList: drawCompoundTable(); break;
    case core::WinPropertyList: drawPropertyTable(); break;
    case core::WinReferenceList: drawReferenceTable(); break;
    default: break;
  }
  // The two record panels depend on the record shown and not on the kind, so they are drawn after
  // the switch and can accompany any kind.
  if (ShownCompoundId > 0) drawStructurePanel();
  if (ShownReferenceId > 0) drawReferencePanel();
  showPanelsOfKind();
}

// Visibility follows from DisplayKind, with two further conditions: the graph needs a BinKind
// above 0, and the row marks of the property and reference lists need at least one row on the
// page. A single compound shows both lists beside its structure, and a single property shows the
// reference panel too.
void Display::showPanelsOfKind() {
  const int16_t k = DisplayKind;
  PictureSingleComp->setVisible(k == core::WinSingleCompound || k == core::WinSingleProperty);
  PictureCompID->setVisible(k == core::WinSingleCompound);
  PicturePropList->setVisible(k == core::WinSingleCompound || k == core::WinPropertyList);
  PictureRefList->setVisible(k == core::WinSingleCompound || k == core::WinReferenceList);
  PictureSingleProp->setVisible(k == core::WinSingleProperty);
  PictureSingleRef->setVisible(k == core::WinSingleProperty || k == core::WinSingleReference);
  CGraph->setVisible(k == core::WinSingleProperty && BinKind > 0);
  PellinDraw->setVisible(k == core::WinCompoundList || k == core::WinPairList);
  PellinData->setVisible(k == core::WinCompoundList || k == core::WinPairList);
  PropSelection->setVisible(k == core::WinPropertyList && RowsOnPage >= 1);
  RefSelection->setVisible(k == core::WinReferenceList && RowsOnPage >= 1);
}

// --- Compound table ------------------------------------------------------------------

void Display::drawCompoundTable() {
  // A changed number of property lines alters the height of every row, so the window height must
  // be fitted again below.
  if (core::CompoundDataRows != lastDataRows_) {
    lastDataRows_ = core::CompoundDataRows;
    LayoutPending = true;
  }
  const int dataRows = dataRowsSetting();
  const int T = PageScroll->height();
  {
    Measurer m(PellinData->font());
    int32_t widest = 0;
    // Index 0 is measured along with the rows of the page, so the column is wide enough for that
    // label as well.
    for (int r = 0; r <= RowsOnPage && r <= MaxRows; ++r)
      widest = std::max(widest, m.Measure(RowLabel[static_cast<size_t>(r)]).width);
    LabelColumnWidth = widest + 5;
    DataLineHeight = m.LineHeight() + 2;
  }
  const int rowHeight = (dataRows + 1) * DataLineHeight;
  // The height is fitted only when a new layout was asked for. In other redraws the current window
  // height stays, so a height set by hand is not undone.
  if (LayoutPending) {
    Resizing = true;
    SetInnerHeight(CompoundTableHeight(T, RowsPerPage, dataRows, DataLineHeight));
    Resizing = false;
    LayoutPending = false;
  }

  const int W = width(), H = height();
  PellinDraw->setGeometry(0, T, W / 2, std::max(0, H - T));
  // The right panel takes W - W / 2, so an odd width leaves no gap: 301 splits into 150 and 151.
  PellinData->setGeometry(W / 2, T, W - W / 2, std::max(0, H - T));
  PellinDraw->Cls();
  PellinData->Cls();
  RowTop.fill(0);
  RowBottom.fill(0);
  // Row 1 takes its top from RowBottom[0] + 1, so -1 here makes it start at 0. With a row height
  // of 60, row 1 runs from 0 to 59 and row 2 from 60 to 119.
  RowBottom[0] = -1;
  {
    PanelPainter draw(*PellinDraw);
    PanelPainter data(*PellinData);
    const int drawW = PellinDraw->innerWidth(), drawH = PellinDraw->innerHeight();
    const int dataW = PellinData->innerWidth(), dataH = PellinData->innerHeight();
    draw.Line(0, 0, drawW, 0, RowSeparator);
    data.Line(0, 0, dataW, 0, RowSeparator);
    int y = 0;
    for (int r = 1; r <= RowsOnPage && r <= MaxRows; ++r) {
      const auto ri = static_cast<size_t>(r);
      for (int k = 1; k <= dataRows; ++k)
        data.Line(0, y + k * DataLineHeight, dataW, y + k * DataLineHeight, LineSeparator);
      // This upright line is only as high as the label line; it parts the row label from the row
      // information, while the property lines below use the full width.
      data.Line(LabelColumnWidth, y + 1, LabelColumnWidth, y + DataLineHeight, LineSeparator);
      y += rowHeight;
      draw.Line(0, y, drawW, y, RowSeparator);
      data.Line(0, y, dataW, y, RowSeparator);
      RowTop[ri] = RowBottom[ri - 1] + 1;
      RowBottom[ri] = y - 1;

      // A row without a compound id gets no name and no structure, but its label and its
      // properties are still drawn.
      if (RowIds[ri] > 0) {
        int bottom = RowBottom[ri];
        const QString& name = RowNames[ri];
        if (!name.isEmpty()) {
          // With a structure the name moves to the last line of the row and the structure gets the
          // space above it. For a row from 0 to 59 and a line height of 15 the name starts at 44
          // and the structure ends at 43. Without a structure the name is centred across the panel
          // and starts just below the middle of the row.
          if (RowStructureNumber[ri] > 0) {
            draw.Text(name, 2, RowBottom[ri] - DataLineHeight, drawW - 2, drawH - 2);
            bottom = RowBottom[ri] - DataLineHeight - 1;
          } else {
            const int x = std::max(2, (drawW - draw.Measure(name).width) / 2);
            draw.Text(name, x, (RowBottom[ri] + RowBottom[ri - 1]) / 2 + 1, drawW - 2, drawH - 2);
          }
        }
        if (RowStructureNumber[ri] > 0)
          draw.Structure(RowStructureKind[ri], RowStructureNumber[ri], RowFlipX[ri], RowFlipY[ri],
                         RowAngle[ri], 2, RowTop[ri] + 1, drawW - 4, bottom, core::DrawingOptions,
                         DisplaySession);
      }
      drawCompoundRowLabel(data, r);
      if (!RowInfo[ri].isEmpty())
        data.Text(RowInfo[ri], LabelColumnWidth + 3, RowTop[ri] + 1, drawW - 2, drawH - 2);

      // The row's properties: all are counted, the first dataRows drawn.
      int32_t id = RowFirstPropertyId[ri];
      int32_t n = 0;
      // The properties form a chain in which each record gives the id of the next. ChainLimit ends
      // the walk even if the chain runs in a circle. The walk goes on past the lines that fit,
      // because SelectCompoundRow needs the full count for the scroll range.
      while (id > 0 && n < ChainLimit) {
        ++n;
        // next starts at 0, so a call that leaves it untouched ends the chain.
        int32_t compound = 0, reference = 0, next = 0, value = 0;
        int16_t kind = 0;
        std::string compoundLabel, referenceLabel, text;
        const QString failed =
            ReadFailure(GETSINGLEPROPERTY(id, compound, reference, compoundLabel, referenceLabel,
                                          text, next, 1, kind, value, DisplaySession),
                        DisplaySession);
        if (n <= dataRows) {
          const QString line =
              failed.isEmpty() ? TrimEngineText(platform::fromEngine(text)).trimmed() : failed;
          data.Text(line, 2, RowTop[ri] + 1 + n * DataLineHeight, dataW - 2, dataH - 2);
          RowPropertyIds[ri][static_cast<size_t>(n)] = id;
        }
        id = next;
      }
      RowLineCount[ri] = n;
    }
    // The clamp keeps the index inside the array when the page is empty; RowBottom[0] is then
    // used, which is -1.
    const int lastBottom = RowBottom[static_cast<size_t>(std::clamp<int>(RowsOnPage, 0, MaxRows))];
    draw.Line(drawW - 1, 0, drawW - 1, lastBottom, RowSeparator);
  }
  PellinDraw->Refresh();
  PellinData->Refresh();

  if (RowsOnPage >= 1) {
    // All rows are equally high, so row 1 supplies the bar's height: the row without its label
    // line. SelectCompoundRow later moves the bar and reuses this height, so the bar must be sized
    // before that call. With no property lines the area is negative and the bar is left as it is.
    const int area = RowBottom[1] - RowTop[1] - DataLineHeight;
    if (area > 1)
      PellinData->placeChild(PellinPhysScroll, PellinData->innerWidth() - ScrollWidth, 0,
                             ScrollWidth, area);
  }
  SelectCompoundRow();
}

void Display::SelectCompoundRow() {
  // Without a valid current row the mark and the bar are hidden and the current structure is set
  // to 0, so that no structure of an earlier row stays current.
  const bool valid = RowsOnPage >= 1 && CurrentRow >= 1 && CurrentRow <= RowsOnPage &&
                     CurrentRow <= MaxRows;
  if (!valid) {
    SelectionMark->hide();
    PellinPhysScroll->hide();
    StructureNumber = 0;
    StructureKind = 0;
    return;
  }
  const auto row = static_cast<size_t>(CurrentRow);
  PellinDraw->placeChild(SelectionMark, 1, RowTop[row] + 1, 10, 10);
  SelectionMark->show();
  SelectionMark->raise();

  const int dataRows = dataRowsSetting();
  const int32_t remembered = RowScrollValue[row];
  PellinPhysScroll->hide();
  PellinPhysScroll->setEnabled(false);
  {
    // Moving the bar to another row must not reset that row's position.
    const QSignalBlocker block(PellinPhysScroll);
    PellinPhysScroll->setValue(0);
  }
  PellinData->placeChild(PellinPhysScroll, PellinData->innerWidth() - ScrollWidth,
                         RowTop[row] + DataLineHeight + 1, ScrollWidth,
                         std::max(PellinPhysScroll->height(), 1));
  // The bar appears only when some properties do not fit. With 10 properties and 3 lines its
  // values run from 0 to 7, and 7 shows properties 8 to 10.
  if (RowLineCount[row] > dataRows) {
    PellinPhysScroll->setMaximum(RowLineCount[row] - dataRows);
    PellinPhysScroll->setPageStep(std::max(1, dataRows));
    PellinPhysScroll->show();
    PellinPhysScroll->setEnabled(true);
    // Signals are no longer blocked here, so restoring a position above 0 is announced as a
    // change. The smaller of the two values keeps a remembered position inside the range after the
    // number of lines has grown.
    PellinPhysScroll->setValue(std::min<int32_t>(remembered, RowLineCount[row] - dataRows));
  }
  StructureNumber = RowStructureNumber[row];
  StructureKind = RowStructureKind[row];
}

void Display::DrawCompoundRowLabel(int row) {
  if (row < 1 || row > RowsOnPage || row > MaxRows) return;
  {
    // The painter lives in its own block so that it is finished before the panel is refreshed.
    PanelPainter p(*PellinData);
    drawCompoundRowLabel(p, row);
  }
  PellinData->Refresh();
}

void Display::drawCompoundRowLabel(PanelPainter& p, int row) {
  const auto ri = static_cast<size_t>(row);
  const int y = RowTop[ri] + 1;
  // In a pair list the selection goes by the page number and not by compound, so all row labels of
  // the page are coloured alike.
  const bool selected = DisplayKind == core::WinPairList ? IsSelected(CurrentPage)
                                                         : IsSelected(RowIds[ri]);
  // The box stays inside the separator lines, so recolouring a label does not wipe them out. The
  // text must follow, since the fill covers it.
  p.FillBox(0, y, LabelColumnWidth - 1, y + DataLineHeight - 2,
            selected ? SelectedColour : PanelBackground);
  p.Text(RowLabel[ri], 2, y, LabelColumnWidth, y + DataLineHeight);
}

void Display::PellinPhysScroll_Change() {
  if (CurrentRow < 1 || CurrentRow > RowsOnPage || CurrentRow > MaxRows) return;
  if (!(DisplayKind == core::WinCompoundList || DisplayKind == core::WinPairList)) return;
  const auto row = static_cast<size_t>(CurrentRow);
  const int32_t v = PellinPhysScroll->value();
  // Kept for each row, so that SelectCompoundRow can bring back the position when the row becomes
  // current again.
  RowScrollValue[row] = v;
  const int dataRows = dataRowsSetting();
  const int y0 = RowTop[row] + 1;
  {
    PanelPainter p(*PellinData);
    const int w = PellinData->innerWidth(), h = PellinData->innerHeight();
    int32_t id = RowFirstPropertyId[row];
    int32_t n = 0;
    while (id > 0 && n < v + dataRows && n < ChainLimit) {
      ++n;
      int32_t compound = 0, reference = 0, next = 0, value = 0;
      int16_t kind = 0;
      std::string compoundLabel, referenceLabel, text;
      GETSINGLEPROPERTY(id, compound, reference, compoundLabel, referenceLabel, text, next, 1,
                        kind, value, DisplaySession);
      if (n > v) {
        const int k = n - v;
        const int y = y0 + k * DataLineHeight;
        // The old text is wiped line by line; the box stops short of the scroll bar and leaves the
        // separators above and below alone.
        p.FillBox(2, y, w - ScrollWidth - 1, y + DataLineHeight - 2, PanelBackground);
        p.Text(TrimEngineText(platform::fromEngine(text)).trimmed(), 2, y, w - 2, h - 2);
        // The ids move with the text, so a line on the screen still leads to the property it
        // shows.
        if (k <= MaxPropertyLines) RowPropertyIds[row][static_cast<size_t>(k)] = id;
      }
      id = next;
    }
  }
  PellinData->Refresh();
}

// --- Property table -------------------------------------------------------------------

void Display::drawPropertyTable() {
  RowTop.fill(0);
  RowBottom.fill(0);
  const int T = PageScroll->height();
  // The height is fitted once per request; the flag is cleared at once, so later redraws keep the
  // height the window has then.
  if (fitPropertyList_) {
    fitPropertyList_ = false;
    Measurer m(PicturePropList->font());
    Resizing = true;
    // The panel's frame comes on top, so that the last grid line shows.
    SetInnerHeight(PropertyTableHeight(T, RowsPerPage, m.LineHeight()) +
                   2 * PicturePropList->frameWidth());
    Resizing = false;
  }
  PicturePropList->setGeometry(0, T, width(), std::max(0, height() - T));
  PicturePropList->Cls();

  // All texts are read before any is drawn, because the column widths depend on the widest labels
  // of the page.
  for (int r = 1; r <= RowsOnPage && r <= MaxRows; ++r) {
    const auto ri = static_cast<size_t>(r);
    int32_t next = 0, value = 0;
    int16_t kind = 0;
    std::string compoundLabel, referenceLabel, text;
    // Cleared first, so that a failed read does not leave ids of the previous page in the row.
    RowCompoundIds[ri] = 0;
    RowReferenceIds[ri] = 0;
    const QString failed =
        ReadFailure(GETSINGLEPROPERTY(RowIds[ri], RowCompoundIds[ri], RowReferenceIds[ri],
                                      compoundLabel, referenceLabel, text, next, 1, kind, value,
                                      DisplaySession),
                    DisplaySession);
    RowInfo[ri] = failed.isEmpty() ? TrimEngineText(platform::fromEngine(text)).trimmed() : failed;
    RowLabel[ri] = TrimEngineText(platform::fromEngine(compoundLabel));
    RowText2[ri] = TrimEngineText(platform::fromEngine(referenceLabel));
  }
  // Row 0 is the header. It takes part in the measuring below, so a column is never narrower than
  // its heading.
  RowLabel[0] = QStringLiteral("Comp.");
  RowText2[0] = QStringLiteral("Ref.");
  RowInfo[0] = QStringLiteral("Property");

  {
    PanelPainter p(*PicturePropList);
    const int lh = p.LineHeight();
    PropertyLineHeight = lh;
    int32_t w1 = 0, w2 = 0;
    for (int r = 0; r <= RowsOnPage && r <= MaxRows; ++r) {
      w1 = std::max(w1, p.Measure(RowLabel[static_cast<size_t>(r)]).width);
      w2 = std::max(w2, p.Measure(RowText2[static_cast<size_t>(r)]).width);
    }
    const int c1 = TextColumnWidth(w1, lh), c2 = TextColumnWidth(w2, lh);
    // The first column is left free for the row mark. With a line height of 16 and widest labels
    // of 50 and 30 the columns are 72 and 40 wide, so the texts start at 20, 92 and 132.
    PropCompoundX = lh + 4;
    PropReferenceX = PropCompoundX + c1;
    PropTextX = PropReferenceX + c2;
    const int W = PicturePropList->innerWidth();
    int y = 0;
    for (int r = 0; r <= RowsOnPage && r <= MaxRows; ++r) {
      const auto ri = static_cast<size_t>(r);
      if (r >= 1) RowTop[ri] = y;
      p.Text(RowLabel[ri], PropCompoundX, y, c1 - 2, y + lh);
      p.Text(RowText2[ri], PropReferenceX, y, c2 - 2, y + lh);
      p.Text(RowInfo[ri], PropTextX, y, W - 2, y + lh);
      y += lh;
      p.Line(0, y, W, y, GridColour);
      if (r >= 1) {
        RowBottom[ri] = y - 1;
        // This uses RowTop and PropertyLineHeight, so both must be set before it.
        markPropertyRow(p, r);
      }
    }
    // Drawn last, because only now is y the bottom of the table.
    for (int x : {PropCompoundX - 4, PropReferenceX - 4, PropTextX - 4}) p.Line(x, 0, x, y, GridColour);
  }
  PicturePropList->Refresh();
  SelectPropertyRow();
}

void Display::placeRowMark(PictureBox* panel, QWidget* mark, int columnRight) {
  if (RowsOnPage < 1 || CurrentRow < 1 || CurrentRow > RowsOnPage || CurrentRow > MaxRows) {
    mark->hide();
    return;
  }
  // The mark is centred between the panel's left edge and columnRight: a mark 10 wide in a column
  // of 16 stands at x = 3. A mark wider than the column starts at 0.
  const int x = std::max(0, (columnRight - mark->width()) / 2);
  const int y = RowTop[static_cast<size_t>(CurrentRow)] + 1;
  panel->placeChild(mark, x, y, mark->width(), mark->height());
  mark->raise();
}

void Display::SelectPropertyRow() { placeRowMark(PicturePropList, PropSelection, PropCompoundX - 4); }

void Display::MarkPropertyRow(int row) {
  if (row < 1 || row > RowsOnPage || row > MaxRows) return;
  {
    PanelPainter p(*PicturePropList);
    markPropertyRow(p, row);
  }
  PicturePropList->Refresh();
}

void Display::markPropertyRow(PanelPainter& p, int row) {
  const auto ri = static_cast<size_t>(row);
  // The fill ends one pixel before the first upright line and keeps off the lines above and below,
  // so the grid survives a change of selection.
  p.FillBox(0, RowTop[ri] + 1, PropCompoundX - 5, RowTop[ri] + PropertyLineHeight - 1,
            IsSelected(RowIds[ri]) ? SelectedColour : PanelBackground);
}

// --- Reference table ------------------------------------------------------------------

void Display::drawReferenceTable() {
  const int T = PageScroll->height();
  PictureRefList->setGeometry(0, T, width(), std::max(0, height() - T));
  PictureRefList->Cls();
  // All entries are emptied, not just those of this page, so a shorter page keeps no texts of a
  // longer one.
  for (auto* a : {&RefText2, &RefText1, &RefLabels})
    for (QString& s : *a) s.clear();

  for (int r = 1; r <= RowsOnPage && r <= MaxRows; ++r) {
    const auto ri = static_cast<size_t>(r);
    std::string label, text;
    const QString failed =
        ReadFailure(GETSINGLEREFERENCE(RowIds[ri], label, text, 1, DisplaySession), DisplaySession);
    RefLabels[ri] = TrimEngineText(platform::fromEngine(label));
    const QString t = failed.isEmpty() ? TrimEngineText(platform::fromEngine(text)) : failed;
    // The character 0x7F parts the text into its two lines. Only the first one counts; without it
    // the whole text goes on the first line and the second stays empty.
    const qsizetype sep = t.indexOf(QChar(0x7F));
    RefText1[ri] = sep < 0 ? t : t.left(sep);
    RefText2[ri] = sep < 0 ? QString() : t.mid(sep + 1);
  }

  {
    PanelPainter p(*PictureRefList);
    const int lh = p.LineHeight();
    ReferenceLineHeight = lh;
    int32_t w = 0;
    for (int r = 1; r <= RowsOnPage && r <= MaxRows; ++r)
      w = std::max(w, p.Measure(RefLabels[static_cast<size_t>(r)]).width);
    RefLabelX = lh + 4;
    // With a line height of 16 and a widest label of 50, the labels start at 20 and the texts at
    // 92.
    RefTextX = TextColumnWidth(w, lh) + RefLabelX;
    const int W = PictureRefList->innerWidth();
    int bottom = 0;
    for (int r = 1; r <= RowsOnPage && r <= MaxRows; ++r) {
      const auto ri = static_cast<size_t>(r);
      // There is no header, so row 1 starts at 0. Each row is two lines high: with a line height
      // of 16, row 3 runs from 64 to 95.
      RowTop[ri] = (r - 1) * 2 * lh;
      RowBottom[ri] = RowTop[ri] + 2 * lh - 1;
      // RowText2 holds the reference labels in the property table too, so both tables fill it the
      // same way.
      RowText2[ri] = RefLabels[ri];
      markReferenceRow(p, r);
      p.Text(RefLabels[ri], RefLabelX, RowTop[ri], RefTextX - 2, RowTop[ri] + lh + 2);
      p.Text(RefText1[ri], RefTextX, RowTop[ri], W - 2, RowTop[ri] + lh + 2);
      p.Text(RefText2[ri], RefTextX, RowTop[ri] + lh, W - 2, RowTop[ri] + 2 * lh + 2);
      bottom = RowTop[ri] + 2 * lh;
      p.Line(0, bottom, W, bottom, GridColour);
    }
    p.Line(RefLabelX - 2, 0, RefLabelX - 2, bottom, GridColour);
    p.Line(RefTextX - 2, 0, RefTextX - 2, bottom, GridColour);
  }
  PictureRefList->Refresh();
  SelectReferenceRow();
}

void Display::SelectReferenceRow() { placeRowMark(PictureRefList, RefSelection, RefLabelX - 2); }

void Display::MarkReferenceRow(int row) {
  if (row < 1 || row > RowsOnPage || row > MaxRows) return;
  {
    PanelPainter p(*PictureRefList);
    markReferenceRow(p, row);
  }
  PictureRefList->Refresh();
}

void Display::markReferenceRow(PanelPainter& p, int row) {
  const auto ri = static_cast<size_t>(row);
  // As in the property table, but two lines high, since a reference takes two lines.
  p.FillBox(0, RowTop[ri] + 1, RefLabelX - 3, RowTop[ri] + 2 * ReferenceLineHeight - 1,
            IsSelected(RowIds[ri]) ? SelectedColour : PanelBackground);
}

}  // namespace results
