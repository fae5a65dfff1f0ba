// The mouse idiom of the data panels, the compound table's handlers and the
// wiring of the panels' events.  The other panels are in record_panels.cpp.
#include "results/panel_mouse.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <bit>
#include <cmath>

#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "platform/text_codec.h"
#include "results/display.h"
#include "results/icons.h"
#include "results/page_strip.h"
#include "results/paging.h"
#include "results/panel_mouse_internal.h"
#include "results/picture_box.h"
#include "results/single_views.h"

namespace results {

// --- Hit tests ---------------------------------------------------------------------------

int CompoundRowAt(int y, int rowHeight, int rowsOnPage) {
  // Rows count from 1 so that 0 can mean a miss. At a row height of 60, y = 130 is row 130 / 60 +
  // 1 = 3, or 0 if the page has only two rows. A height of 0 is refused before it can divide.
  if (y < 0 || rowHeight < 1) return 0;
  const int row = y / rowHeight + 1;
  return row <= std::min(rowsOnPage, MaxRows) ? row : 0;
}

int CompoundLineAt(int y, int rowTop, int lineHeight, int dataRows) {
  if (lineHeight < 1 || y < rowTop) return -1;
  const int line = (y - rowTop) / lineHeight;
  return line <= std::min(dataRows, MaxPropertyLines) ? line : -1;
}

// Counts from 0 and has no upper limit, so the caller has to compare the result with the lines
// really present.
int PropertyTableLineAt(int y, int lineHeight) {
  if (y < 0 || lineHeight < 1) return -1;
  return y / lineHeight;
}

int PropertyPanelLineAt(int y, int lineHeight) {
  if (y < 0 || lineHeight < 1) return 0;
  // The first line starts at y = 2; the two pixels above it belong to it.
  const int line = std::max(0, y - 2) / lineHeight + 1;
  return line <= MaxPropertyLines ? line : 0;
}

// Each reference takes two text lines: at a line height of 15, y = 65 is row 65 / 30 + 1 = 3. As
// there is no upper limit, the caller has to check the row against the page.
int ReferenceRowAt(int y, int lineHeight) {
  if (y < 0 || lineHeight < 1) return 0;
  return y / (2 * lineHeight) + 1;
}

int IdLineAt(int y, int lineHeight, int scrollValue, int lineCount) {
  if (lineCount < 1) return 0;
  const int line = (y - 2) / std::max(1, lineHeight);   // truncated, as the block draws from y = 2
  const int i = line < 0 ? scrollValue : scrollValue + line;
  return std::clamp(i, 0, lineCount - 1) + 1;
}

// Counts the hits up to and including record, so the first hit has rank 1, and 0 says that record
// is not in the list. It undoes RecordsFromRank, which lets a rank be turned into a page.
int64_t RankOf(const HitBitmap& hits, int32_t record) {
  if (!bitIsSet(hits, record)) return 0;
  const size_t word = static_cast<size_t>(record) / 16;
  int64_t rank = 0;
  for (size_t i = 0; i < word; ++i) rank += std::popcount(hits[i]);
  // Record 35 is bit 3 of word 2, so the mask is 16 - 1 = 15. For bit 15 the shift gives 65536,
  // and the mask covers the full word without a special case.
  const unsigned below = (2u << (record % 16)) - 1u;   // bits 0 .. record's own
  return rank + std::popcount(static_cast<uint16_t>(hits[word] & below));
}

// Reverses CompoundRowInfo: "CAS-RN: 50-00-0 / CH2O" becomes a CAS line and a formula line. An
// info text without the CAS head, as with the abbreviation setting on, is taken as formula
// entirely.
QString CompoundIdentificationText(const QString& label, const QString& info) {
  QString text = QStringLiteral("Comp. ID:") + core::MarkupTab + label + core::MarkupNewLine;
  const QString casHead = QStringLiteral("CAS-RN: ");
  QString cas, formula;
  if (info.startsWith(casHead)) {
    // Only the first " / " separates, so a formula that contains the same characters stays whole.
    const qsizetype sep = info.indexOf(QStringLiteral(" / "));
    cas = sep < 0 ? info : info.left(sep);
    formula = sep < 0 ? QString() : info.mid(sep + 3);
  } else {
    formula = info;
  }
  if (!cas.isEmpty()) {
    const qsizetype colon = cas.indexOf(QStringLiteral(": "));
    text += cas.left(colon) + QLatin1Char(':') + core::MarkupTab + cas.mid(colon + 2) +
            core::MarkupNewLine;
  }
  if (!formula.isEmpty()) text += QStringLiteral("Formula:") + core::MarkupTab + formula;
  return text;
}

// --- Shared pieces ------------------------------------------------------------------------

namespace mouse {

// A window inside an MDI area is activated through the area, a free-standing one directly; a
// hidden free-standing window is left alone.
void TakeFocus(Display& w) {
  if (QMdiSubWindow* sub = w.SubWindow()) {
    if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
  } else if (w.isVisible()) {
    w.activateWindow();
  }
}

const core::DatabaseSlot& CountsOf(const Display& w) {
  return core::Slots[static_cast<size_t>(w.SourceSlot == core::SlotTemplate ? core::SlotTemplate
                                                                            : core::SlotMain)];
}

// Only prepares a drag: the caller writes the ids into the returned shared record, and eventFilter
// starts the QDrag once the pointer has moved far enough. Clearing first matters, since drop
// handlers decide by which ids are set and one left from an earlier drag would mislead them.
core::HandOverRecord& BeginDrag(Display& w, QWidget* panel, const QPixmap& icon) {
  core::ClearHandOverRecord();
  core::HandOver.Kind = core::HandOverItem;
  core::HandOver.Session = w.DisplaySession;
  SetPendingDrag(w, panel, icon);
  return core::HandOver;
}

// Any result other than 1 leaves the status line as it was.
void Copied(int32_t result) {
  if (result == 1) core::SetStatusMessage(core::MsgCopied);
}

void CopyText(const QString& text) { Copied(COPYRTF(platform::toEngine(text))); }

// Reads the property and, if it names a reference, that reference's text as well. The binary item
// is released here at once, so the view carries only a note that there is one.
PropertyView ReadPropertyView(const Display& w, int32_t property) {
  PropertyView v;
  int32_t compound = 0, next = 0, value = 0;
  int16_t kind = 0;
  std::string compoundLabel, referenceLabel, text;
  GETSINGLEPROPERTY(property, compound, v.reference, compoundLabel, referenceLabel, text, next,
                    core::ShowUpdate | 2, kind, value, w.DisplaySession);
  // The item the full read handed out is the view's, not the window's.
  const bool binary = kind != core::BinNone;
  core::ReleaseBinaryItem(kind, value, w.DisplaySession);
  v.text = TrimEngineText(platform::fromEngine(text));
  if (binary)
    v.text += core::MarkupNewLine + QStringLiteral("[ + binary data, see in single display]");
  if (v.reference >= 1) {
    std::string label, full;
    GETSINGLEREFERENCE(v.reference, label, full, core::ShowUpdate + 2, w.DisplaySession);
    v.referenceText = TrimEngineText(platform::fromEngine(full));
  }
  return v;
}

// Gives the text alone, for copying; a binary item that comes with the read still has to be
// released.
QString ShortPropertyText(const Display& w, int32_t property) {
  int32_t compound = 0, reference = 0, next = 0, value = 0;
  int16_t kind = 0;
  std::string compoundLabel, referenceLabel, text;
  GETSINGLEPROPERTY(property, compound, reference, compoundLabel, referenceLabel, text, next, 1,
                    kind, value, w.DisplaySession);
  core::ReleaseBinaryItem(kind, value, w.DisplaySession);
  return TrimEngineText(platform::fromEngine(text));
}

// referenceGap is the distance in text lines between the property and its reference columns;
// without a reference text the property stands alone.
void ShowPropertyViewOf(Display& w, const PropertyView& v, int referenceGap) {
  PrepareEnlargedView(w);
  int y = 2, h = 1;
  {
    // The inner block ends this painter before DrawReferenceColumns creates its own on the same
    // picture.
    PanelPainter p(*w.Lupe);
    y = p.ValueColumn(v.text, 2, 2, w.Lupe->innerWidth() - 2);
    h = p.LineHeight();
  }
  if (!v.referenceText.isEmpty()) DrawReferenceColumns(w, v.referenceText, y + referenceGap * h);
  ShowView(w);
}

void ShowView(Display& w) {
  w.Lupe->Refresh();
  w.Lupe->show();
  w.Lupe->raise();
}

void OpenOn(Display& w, int16_t kind, int32_t record) {
  OpenSingleWindowOn(kind, record, w.DisplaySession);
}

}  // namespace mouse

using namespace mouse;

// Sizes and empties the view but does not show it. Callers draw next and finish with ShowView;
// measurements of Lupe are right only after this call. Unless wholeWindow is set, a band as high
// as PageScroll stays uncovered at the top.
void PrepareEnlargedView(Display& w, bool wholeWindow) {
  const int top = wholeWindow ? 0 : w.PageScroll->height();
  w.Lupe->setGeometry(0, top, w.width(), std::max(0, w.height() - top));
  w.Lupe->Cls();
  w.Lupe->raise();
}

void HideEnlargedView(Display& w) { w.Lupe->hide(); }

// Takes a third of the shorter side in millimetres: 600 by 480 pixels at 96 dpi gives 160 pixels,
// 42.3 mm, hence 42. The result never exceeds 50 and falls below the screen setting only when that
// setting itself is above 50.
int32_t EnlargedViewBondMm(int width, int height, double dpi, int32_t screenMm) {
  if (dpi <= 0) return screenMm;
  const double mm = std::min(width, height) / 3.0 * 25.4 / dpi;
  // The inner min keeps the lower bound from passing the upper one, which std::clamp does not
  // allow.
  return std::clamp(static_cast<int32_t>(mm), std::min<int32_t>(screenMm, 50), 50);
}

// Changes the graphic options of the whole session while the object lives, so it should enclose
// nothing but the enlarged drawing. Lupe must have its final size before, since the limit is
// measured from it.
EnlargedBondCap::EnlargedBondCap(const Display& w) : session_(w.DisplaySession) {
  SETGRAPHICOPTIONS(EnlargedViewBondMm(w.Lupe->innerWidth(), w.Lupe->innerHeight(),
                                       w.Lupe->logicalDpiX(), core::MaxBondScreen),
                    core::MaxBondPrinter, core::CASAbbreviation, session_);
}

// Puts back the current core settings, not values remembered by the constructor.
EnlargedBondCap::~EnlargedBondCap() {
  SETGRAPHICOPTIONS(core::MaxBondScreen, core::MaxBondPrinter, core::CASAbbreviation, session_);
}

// Goes through the lines twice, first to find the widest label and then to draw, so that all
// values start in one column. Returns the x of that column.
int DrawReferenceColumns(Display& w, const QString& text, int y) {
  const auto lines = SplitFieldLines(text);
  PanelPainter p(*w.Lupe);
  const int h = p.LineHeight();
  int32_t widest = 0;
  for (const auto& line : lines) widest = std::max(widest, p.Measure(line.first).width);
  // Rounds up to the next multiple of the line height beyond the widest label: with h = 15 and a
  // label 50 wide, x = 15 * 4 + 2 = 62. A label that fits a multiple exactly still gets a gap.
  const int x = h * (widest / h + 1) + 2;
  const int W = w.Lupe->innerWidth();
  for (const auto& [label, value] : lines) {
    p.Text(label, 2, y, x - 2, y + h);
    // A line without a value still takes its line.
    y = std::max(p.ValueColumn(value, x, y, W - 2), y + h);
  }
  return x;
}

// A record already in the list is not counted again; the window only turns to its page. HitTotal
// has to match the number of set bits, because the page count is derived from it.
void AddDroppedRecord(Display& w, int32_t record) {
  if (record < 1) return;
  bool changed = false;
  if (!bitIsSet(w.Hits, record)) {
    setBit(w.Hits, record, true);
    ++w.HitTotal;
    // The changed list no longer matches the file it came from.
    w.ListFile.clear();
    changed = true;
  }
  const int64_t position = RankOf(w.Hits, record);
  // Rank 25 at 12 rows per page lies on page 24 / 12 + 1 = 3.
  const int32_t page = static_cast<int32_t>((position - 1) / std::max<int16_t>(1, w.RowsPerPage) + 1);
  if (page != w.CurrentPage) {
    w.CurrentPage = page;
    changed = true;
  }
  if (changed) w.FillPage(1);
}

// Decides by panel and window kind together, because each list panel can take only the records its
// own kind of window lists. Drags from outside the program are refused whatever they carry.
bool TakesDrag(const Display& w, const QWidget* panel, bool ownDrop) {
  if (!ownDrop || core::HandOver.Kind != core::HandOverItem || !panel) return false;
  if (panel == w.PellinDraw)
    return w.DisplayKind == core::WinCompoundList || w.DisplayKind == core::WinPairList;
  if (panel == w.PicturePropList) return w.DisplayKind == core::WinPropertyList;
  if (panel == w.PictureRefList) return w.DisplayKind == core::WinReferenceList;
  return false;
}

// --- Compound table ----------------------------------------------------------------------------

namespace {

// Limited to the property lines a row can store, since the line under the pointer is used as an
// index into RowPropertyIds.
int dataRows() { return std::clamp<int>(core::CompoundDataRows, 0, MaxPropertyLines); }

// The row under y, with a record; 0 otherwise.
int pressedCompoundRow(const Display& w, int y) {
  // A row is one information line plus the data lines high, which has to agree with the division
  // in CompoundLineAt.
  const int row = CompoundRowAt(y, (dataRows() + 1) * w.DataLineHeight, w.RowsOnPage);
  return row >= 1 && w.RowIds[static_cast<size_t>(row)] >= 1 ? row : 0;
}

// Name, flips and angle come from the given row but the structure from the window's own fields, so
// row has to be the selected one.
void showCompoundStructure(Display& w, int row, bool copy) {
  PrepareEnlargedView(w);
  const auto ri = static_cast<size_t>(row);
  {
    PanelPainter p(*w.Lupe);
    const int W = w.Lupe->innerWidth(), H = w.Lupe->innerHeight();
    const QString& name = w.RowNames[ri];
    int b = H - 4;
    if (!name.isEmpty()) {
      // With a structure the name gets the bottom line: at H = 300 and a line height of 15 the
      // drawing ends at 281 and the name starts at 285. Without one the name is centred at half
      // height.
      b = w.StructureNumber != 0 ? H - 4 - p.LineHeight() : H / 2;
      const int x0 = w.StructureNumber != 0 ? 0 : std::max(2, (W - p.Measure(name).width) / 2);
      p.Text(name, x0, b + 4, W - 2, H - 2);
    }
    if (w.StructureNumber > 0) {
      // Lives to the end of this block, so the drawing and the copy are both made with the
      // enlarged bond limit before the session gets its normal one back.
      const EnlargedBondCap cap(w);
      p.Structure(w.StructureKind, w.StructureNumber, w.RowFlipX[ri], w.RowFlipY[ri],
                  w.RowAngle[ri], 2, 2, W - 4, b, core::DrawingOptions, w.DisplaySession);
      // The table's copy goes without a status message.
      if (copy) COPYWMF(core::DrawingOptions, w.DisplaySession);
    }
  }
  ShowView(w);
}

}  // namespace

// A left press prepares a drag and a right press shows the enlarged view, with Ctrl also copying
// the drawing. Presses on an empty row change nothing.
void PellinDraw_MouseDown(Display& w, const PanelPress& p) {
  const int row = pressedCompoundRow(w, p.y);
  if (row == 0) return;
  w.CurrentRow = static_cast<int16_t>(row);
  // Comes before both branches because they read StructureNumber and StructureKind, which belong
  // to the selected row.
  w.SelectCompoundRow();
  if (!p.right) {
    w.PressX = static_cast<int16_t>(p.x);
    w.PressY = static_cast<int16_t>(p.y);
    core::HandOverRecord& h = BeginDrag(w, w.PellinDraw, CompoundIcon());
    h.CompoundId = w.RowIds[static_cast<size_t>(row)];
    h.Drawing = w.StructureNumber;
    h.DrawingKind = w.StructureKind;
    // The whole pair travels along with the pressed compound, so another pair list can look up or
    // append the pair while a compound list takes just the one record. A two-column list sends 0
    // as third member.
    if (w.DisplayKind == core::WinPairList) {
      h.PairMember1 = w.RowIds[1];
      h.PairMember2 = w.RowIds[2];
      h.PairMember3 = w.PairColumnCount == 3 ? w.RowIds[3] : 0;
    }
    return;
  }
  // A right press never opens anything by a following double-click.
  w.PressX = w.PressY = 0;
  TakeFocus(w);
  showCompoundStructure(w, row, p.ctrl);
}

void PellinDraw_MouseMove(Display& w) {
  w.ShowHoverHint(w.PellinDraw,
                  QStringLiteral("Left mouse: drag compound/structure | Right mouse: enlarge view | "
                                 "Double click: open single compound window"));
}

void PellinDraw_DblClick(Display& w) {
  // PressX is 0 after a right press, so the double-click opens nothing then.
  if (w.PressX == 0 || w.CurrentRow < 1 || w.CurrentRow > MaxRows) return;
  const int32_t id = w.RowIds[static_cast<size_t>(w.CurrentRow)];
  if (id > 0) OpenOn(w, core::WinSingleCompound, id);
}

// Called once as the drag enters the panel, to bring the window forward if the drag has something
// for it. Drags of another session leave the focus alone.
void PellinDraw_DragOver(Display& w) {
  const core::HandOverRecord& h = core::HandOver;
  if (h.Session != w.DisplaySession) return;
  if (h.CompoundId > 0 ||
      (w.DisplayKind == core::WinPairList && h.PairMember1 > 0 && h.PairMember2 > 0))
    TakeFocus(w);
}

namespace {

// An index outside the column reads as 0, so columns of unequal length can be compared without
// separate checks.
int32_t pairAt(const std::vector<int32_t>& column, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < column.size() ? column[static_cast<size_t>(i)] : 0;
}

// A dropped pair is searched for and appended if it is new; a single compound is only searched for
// and never changes the list. Pairs are numbered from 1, and a pair's number is also its page.
void dropOnPairList(Display& w) {
  const core::HandOverRecord& h = core::HandOver;
  const bool three = w.PairColumnCount == 3;
  if (h.PairMember1 >= 1 && h.PairMember2 >= 1) {
    int32_t target = 0;
    for (int32_t i = 1; i <= w.HitTotal && target == 0; ++i)
      if (pairAt(w.PairColumn1, i) == h.PairMember1 && pairAt(w.PairColumn2, i) == h.PairMember2 &&
          (!three || pairAt(w.PairColumn3, i) == h.PairMember3))
        target = i;
    if (target == 0) {
      // Checked before any field is changed, so a full list stays exactly as it was.
      if (w.HitTotal >= core::MaxPairs) {
        core::ShowMessage(QStringLiteral("List is too long"));
        return;
      }
      // HitTotal and PageCount grow together because each pair is a page.
      target = ++w.HitTotal;
      ++w.PageCount;
      const auto t = static_cast<size_t>(target);
      // Element 0 is unused, so pair 5 needs a column of size 6. The third column is left alone in
      // a two-column list.
      for (auto* column : {&w.PairColumn1, &w.PairColumn2, &w.PairColumn3})
        if (column->size() <= t && (column != &w.PairColumn3 || three)) column->resize(t + 1, 0);
      w.PairColumn1[t] = h.PairMember1;
      w.PairColumn2[t] = h.PairMember2;
      if (three) w.PairColumn3[t] = h.PairMember3;
      // Like every other change of the list, it is no longer the saved one.
      w.ListFile.clear();
      w.CurrentPage = target;
      w.FillPage(1);
      return;
    }
    if (target == w.CurrentPage) return;
    w.CurrentPage = target;
    w.FillPage(1);
    return;
  }
  if (h.CompoundId < 1) return;
  auto holds = [&](int32_t i) {
    return pairAt(w.PairColumn1, i) == h.CompoundId || pairAt(w.PairColumn2, i) == h.CompoundId ||
           (three && pairAt(w.PairColumn3, i) == h.CompoundId);
  };
  int32_t found = 0;
  // Begins with the page on show and wraps around: from page 3 of 5 the order is 3, 4, 5, 1, 2. A
  // compound already visible therefore keeps its page.
  for (int32_t i = std::max(1, w.CurrentPage); i <= w.PageCount && found == 0; ++i)
    if (holds(i)) found = i;
  for (int32_t i = 1; i < w.CurrentPage && found == 0; ++i)
    if (holds(i)) found = i;
  if (found == 0) {
    core::SetStatusMessage(core::MsgNotFound);
    return;
  }
  w.CurrentPage = found;
  w.FillPage(1);
}

}  // namespace

void PellinDraw_DragDrop(Display& w) {
  // Record numbers mean something only within their own session, so a drag from another one is
  // turned down before any id is used.
  if (core::HandOver.Session != w.DisplaySession) {
    core::SetStatusMessage(core::MsgOtherDatabase);
    return;
  }
  if (w.DisplayKind == core::WinCompoundList) {
    if (core::HandOver.CompoundId > 0) AddDroppedRecord(w, core::HandOver.CompoundId);
  } else if (w.DisplayKind == core::WinPairList) {
    dropOnPairList(w);
  }
}

void PellinData_MouseDown(Display& w, const PanelPress& p) {
  const int row = pressedCompoundRow(w, p.y);
  if (row == 0) return;
  const auto ri = static_cast<size_t>(row);
  const int line = CompoundLineAt(p.y, w.RowTop[ri], w.DataLineHeight, dataRows());
  if (line < 0) return;
  if (w.CurrentRow != row) {
    w.CurrentRow = static_cast<int16_t>(row);
    w.SelectCompoundRow();
  }
  // Reset on each press that hits a line, so a double-click on the information line finds no
  // property and opens the compound.
  core::CurrentPropertyId = 0;
  const int32_t property = line >= 1 ? w.RowPropertyIds[ri][static_cast<size_t>(line)] : 0;
  if (!p.right) {
    w.PressX = static_cast<int16_t>(p.x);
    w.PressY = static_cast<int16_t>(p.y);
    if (line == 0 && p.x <= w.LabelColumnWidth) {
      w.ToggleCurrentRowSelection();
    } else if (line >= 1) {
      core::CurrentPropertyId = property;
      // An empty property line has id 0 and starts no drag.
      if (property >= 1) BeginDrag(w, w.PellinData, PropertyIcon()).PropertyId = property;
    }
    return;
  }
  TakeFocus(w);
  w.PressX = w.PressY = 0;
  if (line == 0) {
    if (p.ctrl) {
      QString text = w.RowLabel[ri];
      if (!w.RowInfo[ri].isEmpty()) text += core::MarkupTab + w.RowInfo[ri];
      CopyText(text);
      return;
    }
    PrepareEnlargedView(w);
    {
      PanelPainter painter(*w.Lupe);
      painter.Text(CompoundIdentificationText(w.RowLabel[ri], w.RowInfo[ri]), 2, 2,
                   w.Lupe->innerWidth() - 2, w.Lupe->innerHeight() - 2);
    }
    ShowView(w);
    return;
  }
  if (property < 1) return;
  if (p.ctrl) {
    // The copy takes the short property text alone, whereas the enlarged view below reads the full
    // one together with its reference.
    CopyText(ShortPropertyText(w, property));
    return;
  }
  ShowPropertyViewOf(w, ReadPropertyView(w, property), 1);
}

void PellinData_MouseMove(Display& w, int x, int y) {
  const int row = CompoundRowAt(y, (dataRows() + 1) * w.DataLineHeight, w.RowsOnPage);
  if (row == 0) return;
  const int line = CompoundLineAt(y, w.RowTop[static_cast<size_t>(row)], w.DataLineHeight,
                                  dataRows());
  if (line == 0 && x <= w.LabelColumnWidth)
    w.ShowHoverHint(w.PellinData, QStringLiteral("Click to select/unselect entry"));
  else if (line >= 1)
    w.ShowHoverHint(w.PellinData,
                    QStringLiteral("Left mouse: drag property | Right mouse: enlarge view | "
                                   "Double click: open single property window"));
}

void PellinData_DblClick(Display& w) {
  // A right press sets both coordinates to 0, which marks that there is nothing to open.
  if (w.PressX == 0 && w.PressY == 0) return;
  const int32_t property = core::CurrentPropertyId;
  // A property number outside the present count is not opened; the double-click then falls through
  // to the compound of the current row.
  if (property >= 1 && property <= CountsOf(w).PropertyCount) {
    OpenOn(w, core::WinSingleProperty, property);
    return;
  }
  if (w.CurrentRow < 1 || w.CurrentRow > MaxRows) return;
  const int32_t id = w.RowIds[static_cast<size_t>(w.CurrentRow)];
  if (id > 0) OpenOn(w, core::WinSingleCompound, id);
}

// --- Wiring ------------------------------------------------------------------------------

namespace {

// The event filter of the window's panels, and what a press left for the
// drag to come.
class PanelMouse : public QObject {
 public:
  // The window is the parent and so deletes the filter with itself; the object name is how
  // panelMouseOf finds it again.
  explicit PanelMouse(Display& w) : QObject(&w), w_(w) {
    setObjectName(QStringLiteral("PanelMouse"));
  }

  // Filled by a press handler through SetPendingDrag, used up by the first move that is long
  // enough, and emptied by the release.
  PendingDrag pending;
  // In inner coordinates like the points of later moves, so that the two can be subtracted.
  QPoint pressedAt;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void press(QObject* panel, const PanelPress& p);
  void doubleClick(QObject* panel);
  void hover(QObject* panel, QPoint at);
  void dragOver(QObject* panel);
  void drop(QObject* panel);

  Display& w_;
};

// The class has no Q_OBJECT of its own, so findChild can tell it from other children only by name;
// no other direct child of the window may use that name.
PanelMouse* panelMouseOf(const Display& w) {
  return w.findChild<PanelMouse*>(QStringLiteral("PanelMouse"), Qt::FindDirectChildrenOnly);
}

// A point of a panel in its inner coordinates, rounded to whole pixels.
QPoint innerPoint(QObject* panel, QPointF at) {
  auto* frame = qobject_cast<QFrame*>(panel);
  // Removes the frame border: with a border of 2 pixels, (10.6, 5.2) is rounded to (11, 5) and
  // becomes (9, 3), which is what the hit tests count from.
  const QPoint origin = frame ? frame->contentsRect().topLeft() : QPoint();
  return QPoint(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y()))) -
         origin;
}

void PanelMouse::press(QObject* o, const PanelPress& p) {
  Display& w = w_;
  if (o == w.PellinDraw) PellinDraw_MouseDown(w, p);
  else if (o == w.PellinData) PellinData_MouseDown(w, p);
  else if (o == w.PicturePropList) PicturePropList_MouseDown(w, p);
  else if (o == w.PictureRefList) PictureRefList_MouseDown(w, p);
  else if (o == w.PictureSingleComp) PictureSingleComp_MouseDown(w, p);
  else if (o == w.PictureSingleProp) PictureSingleProp_MouseDown(w, p);
  else if (o == w.PictureSingleRef) PictureSingleRef_MouseDown(w, p);
  else if (o == w.PictureCompID) PictureCompID_MouseDown(w, p);
  else if (o == w.CGraph) CGraph_MouseDown(w, p);
}

// PictureSingleProp and PictureCompID have no action here, yet the filter consumes their
// double-clicks too.
void PanelMouse::doubleClick(QObject* o) {
  Display& w = w_;
  if (o == w.PellinDraw) PellinDraw_DblClick(w);
  else if (o == w.PellinData) PellinData_DblClick(w);
  else if (o == w.PicturePropList) PicturePropList_DblClick(w);
  else if (o == w.PictureRefList) PictureRefList_DblClick(w);
  else if (o == w.PictureSingleComp) PictureSingleComp_DblClick(w);
  else if (o == w.PictureSingleRef) PictureSingleRef_DblClick(w);
  else if (o == w.CGraph) CGraph_DblClick(w);
}

void PanelMouse::hover(QObject* o, QPoint at) {
  Display& w = w_;
  if (o == w.PellinDraw) PellinDraw_MouseMove(w);
  else if (o == w.PellinData) PellinData_MouseMove(w, at.x(), at.y());
  else if (o == w.PicturePropList) PicturePropList_MouseMove(w, at.x());
  else if (o == w.PictureRefList) PictureRefList_MouseMove(w);
  else if (o == w.PictureSingleComp) PictureSingleComp_MouseMove(w);
  else if (o == w.PictureSingleProp) PictureSingleProp_MouseMove(w);
  else if (o == w.PictureSingleRef) PictureSingleRef_MouseMove(w);
  else if (o == w.PictureCompID) PictureCompID_MouseMove(w);
  else if (o == w.CGraph) CGraph_MouseMove(w);
}

void PanelMouse::dragOver(QObject* o) {
  if (o == w_.PellinDraw) PellinDraw_DragOver(w_);
  else if (o == w_.PicturePropList) PicturePropList_DragOver(w_);
  else if (o == w_.PictureRefList) PictureRefList_DragOver(w_);
}

void PanelMouse::drop(QObject* o) {
  if (o == w_.PellinDraw) PellinDraw_DragDrop(w_);
  else if (o == w_.PicturePropList) PicturePropList_DragDrop(w_);
  else if (o == w_.PictureRefList) PictureRefList_DragDrop(w_);
}

// Returning true ends the event here; false lets the panel handle it as well. One filter serves
// all panels, so the watched object decides which handler runs.
bool PanelMouse::eventFilter(QObject* o, QEvent* event) {
  Display& w = w_;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* m = static_cast<QMouseEvent*>(event);
      // Any button closes the enlarged view, and the press does not reach the panel beneath.
      if (o == w.Lupe) {
        HideEnlargedView(w);
        return true;
      }
      if (m->button() != Qt::LeftButton && m->button() != Qt::RightButton) return false;
      const QPoint at = innerPoint(o, m->position());
      // Only the left button has double-click actions. A quick second right click arrives as a
      // double-click too and is treated as another press, so it enlarges again.
      if (event->type() == QEvent::MouseButtonDblClick && m->button() == Qt::LeftButton) {
        // The press before it already did what a press does.
        doubleClick(o);
        return true;
      }
      // Emptied before press() runs, because that call may set a new pending drag.
      pending = PendingDrag{};
      pressedAt = at;
      PanelPress p;
      p.x = at.x();
      p.y = at.y();
      p.right = m->button() == Qt::RightButton;
      p.shift = m->modifiers().testFlag(Qt::ShiftModifier);
      p.ctrl = m->modifiers().testFlag(Qt::ControlModifier);
      press(o, p);
      return true;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(event);
      const QPoint at = innerPoint(o, m->position());
      if (pending.panel == o && m->buttons().testFlag(Qt::LeftButton)) {
        // Small movements of a click must not start a drag; the distance is the horizontal plus
        // the vertical offset from the press.
        if ((at - pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
          // Emptied before exec, which handles events until the drop: a move arriving meanwhile
          // must not start a second drag. Qt deletes the QDrag object itself afterwards.
          const PendingDrag d = std::exchange(pending, PendingDrag{});
          auto* drag = new QDrag(d.panel);
          drag->setMimeData(core::NewHandOverMimeData());
          if (!d.icon.isNull()) drag->setPixmap(d.icon);
          drag->exec(Qt::CopyAction);
        }
        return true;
      }
      if (m->buttons() == Qt::NoButton) hover(o, at);
      return false;
    }
    case QEvent::MouseButtonRelease:
      // Wherever the pointer is: the panel that took the press gets the release.
      pending = PendingDrag{};
      // The enlarged view therefore lasts as long as the button that opened it is held down.
      HideEnlargedView(w);
      return o != w.Lupe ? false : true;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* d = static_cast<QDragMoveEvent*>(event);
      // Refused drags are still consumed, so the panel's own handling cannot accept them after
      // all.
      if (!TakesDrag(w, qobject_cast<QWidget*>(o), core::IsOwnDrop(d))) {
        d->ignore();
        return true;
      }
      d->acceptProposedAction();
      // Only on entering, since moves arrive continuously and would activate the window again and
      // again.
      if (event->type() == QEvent::DragEnter) dragOver(o);
      return true;
    }
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(event);
      if (!TakesDrag(w, qobject_cast<QWidget*>(o), core::IsOwnDrop(d))) {
        d->ignore();
        return true;
      }
      d->acceptProposedAction();
      drop(o);
      return true;
    }
    case QEvent::KeyRelease:
      // A held key produces repeated release events; counting them would stop the rotation while
      // the key is still down.
      if (o == w.PictureSingleComp && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
        PictureSingleComp_KeyUp(w);
      return false;
    case QEvent::FocusOut:
      // Once the focus is gone the real key release goes to another widget, so losing it counts as
      // the release.
      if (o == w.PictureSingleComp) PictureSingleComp_KeyUp(w);
      return false;
    default:
      return false;
  }
}

}  // namespace

// Does nothing until InstallPanelMouse has created the filter.
void mouse::SetPendingDrag(Display& w, QWidget* panel, const QPixmap& icon) {
  if (PanelMouse* m = panelMouseOf(w)) m->pending = PendingDrag{panel, icon};
}

PendingDrag PendingDragOf(const Display& w) {
  const PanelMouse* m = panelMouseOf(w);
  return m ? m->pending : PendingDrag{};
}

// A second call returns at once; otherwise a second filter would handle each event again and
// Timer2 would be connected twice.
void InstallPanelMouse(Display& w) {
  if (panelMouseOf(w)) return;
  auto* m = new PanelMouse(w);
  // Lupe is among them because it covers the panels while shown and then receives the clicks
  // itself.
  for (QWidget* panel : {static_cast<QWidget*>(w.PellinDraw), static_cast<QWidget*>(w.PellinData),
                         static_cast<QWidget*>(w.PicturePropList), static_cast<QWidget*>(w.PictureRefList),
                         static_cast<QWidget*>(w.PictureSingleComp), static_cast<QWidget*>(w.PictureSingleProp),
                         static_cast<QWidget*>(w.PictureSingleRef), static_cast<QWidget*>(w.PictureCompID),
                         static_cast<QWidget*>(w.CGraph), static_cast<QWidget*>(w.Lupe)})
    panel->installEventFilter(m);
  for (QWidget* target : {static_cast<QWidget*>(w.PellinDraw), static_cast<QWidget*>(w.PicturePropList),
                          static_cast<QWidget*>(w.PictureRefList)})
    target->setAcceptDrops(true);
  // A press gives the structure panel the focus, so the key release that
  // stops the rotation reaches it.
  w.PictureSingleComp->setFocusPolicy(Qt::ClickFocus);
  // With the window as context object the connection ends when the window is destroyed, so the
  // captured reference is not used after that.
  QObject::connect(w.Timer2, &QTimer::timeout, &w, [&w] { Timer2_Timer(w); });
}

}  // namespace results
