// The mouse on the property and reference tables and panels, the single
// windows' structure, text and identification panels, and the binary data
// panel of a single property window.
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/hand_over.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/structure_editor_open.h"
#include "core/status.h"
#include "engine/engine.h"
#include "platform/text_codec.h"
#include "results/display.h"
#include "results/icons.h"
#include "results/page_strip.h"
#include "results/paging.h"
#include "results/panel_mouse.h"
#include "results/panel_mouse_internal.h"
#include "results/picture_box.h"

namespace results {

using namespace mouse;

namespace {

// Rejects 0, the value for no record, as well as numbers beyond the database's count, so callers
// can test an id and its range in one step.
bool inCount(int32_t n, int32_t count) { return n >= 1 && n <= count; }

// The two parts of a reference's short text (before and after its
// separator; a text without one is all first part).
std::pair<QString, QString> splitShort(const QString& text) {
  const qsizetype sep = text.indexOf(QChar(0x7F));
  if (sep < 0) return {text, QString()};
  // Splits at the first separator only; a later one stays in the second part.
  return {text.left(sep), text.mid(sep + 1)};
}

// The flag separated tells a text with an empty second part from one without a separator; the two
// strings alone look the same in both cases.
struct ShortReference {
  QString label;
  QString first, second;
  bool separated = false;
};

ShortReference readShortReference(const Display& w, int32_t reference) {
  std::string label, text;
  GETSINGLEREFERENCE(reference, label, text, 1, w.DisplaySession);
  ShortReference r;
  r.label = platform::fromEngine(label).trimmed();
  const QString t = TrimEngineText(platform::fromEngine(text));
  r.separated = t.contains(QChar(0x7F));
  std::tie(r.first, r.second) = splitShort(t);
  return r;
}

// Asks with ShowUpdate + 2 where readShortReference asks with 1; the enlarged view shows this
// longer text, while copying uses the short one.
QString fullReference(const Display& w, int32_t reference) {
  std::string label, text;
  GETSINGLEREFERENCE(reference, label, text, core::ShowUpdate + 2, w.DisplaySession);
  return TrimEngineText(platform::fromEngine(text));
}

const QString PropertyHint = QStringLiteral(
    "Left mouse: drag property | Right mouse: enlarge view | Double click: open single property "
    "window");
const QString ReferenceHint = QStringLiteral(
    "Left mouse: drag reference | Right mouse: enlarge view | Double click: open single reference "
    "window");

// The property a line of the property table or panel shows; 0 for none.
int32_t propertyOfLine(const Display& w, int y) {
  // A single compound window lists its properties as lines of row 1, whereas a property list has
  // one property per row. The same position therefore leads to different arrays.
  if (w.DisplayKind == core::WinSingleCompound) {
    const int k = PropertyPanelLineAt(y, w.PropertyLineHeight);
    return k >= 1 ? w.RowPropertyIds[1][static_cast<size_t>(k)] : 0;
  }
  const int j = PropertyTableLineAt(y, w.PropertyLineHeight);
  // Rows below the last filled one on a short page give 0, so old ids beyond RowsOnPage are not
  // picked up.
  return j >= 1 && j <= std::min<int>(w.RowsOnPage, MaxRows) ? w.RowIds[static_cast<size_t>(j)] : 0;
}

// The reference a row of the reference table or panel shows; 0 for none.
int32_t referenceOfRow(const Display& w, int row) {
  // In a single compound window the rows are reference lines with ids of their own; in the list
  // they are the page's records.
  if (w.DisplayKind == core::WinSingleCompound)
    return row >= 1 && row <= MaxReferenceRows ? w.RefLineIds[static_cast<size_t>(row)] : 0;
  return row >= 1 && row <= std::min<int>(w.RowsOnPage, MaxRows) ? w.RowIds[static_cast<size_t>(row)]
                                                                 : 0;
}

}  // namespace

// --- Property table and panel ------------------------------------------------------------------

void PicturePropList_MouseDown(Display& w, const PanelPress& p) {
  // The left button's position is kept because the double click handler receives none and works
  // from PressX and PressY.
  if (!p.right) {
    w.PressX = static_cast<int16_t>(p.x);
    w.PressY = static_cast<int16_t>(p.y);
    // This panel has no selection column, so a press on any property line can start a drag.
    if (w.DisplayKind == core::WinSingleCompound) {
      const int32_t property = propertyOfLine(w, p.y);
      if (property >= 1) BeginDrag(w, w.PicturePropList, PropertyIcon()).PropertyId = property;
      return;
    }
    const int row = PropertyTableLineAt(p.y, w.PropertyLineHeight);
    if (row < 1 || row > std::min<int>(w.RowsOnPage, MaxRows)) return;
    // SelectPropertyRow and ToggleCurrentRowSelection take no row number, so the current row must
    // be set before either is called.
    w.CurrentRow = static_cast<int16_t>(row);
    w.SelectPropertyRow();
    // Three zones: with PropCompoundX 30 and PropTextX 200, a press at 20 toggles the selection,
    // one at 250 starts a drag, and one at 100 only makes the row current.
    if (p.x < w.PropCompoundX - 4)
      w.ToggleCurrentRowSelection();
    else if (p.x > w.PropTextX && w.RowIds[static_cast<size_t>(row)] >= 1)
      BeginDrag(w, w.PicturePropList, PropertyIcon()).PropertyId = w.RowIds[static_cast<size_t>(row)];
    return;
  }
  TakeFocus(w);
  // Zero in both marks that no left press is pending, and the double click handler then does
  // nothing.
  w.PressX = w.PressY = 0;
  const int32_t property = propertyOfLine(w, p.y);
  if (property < 1) return;
  // With Ctrl the short text goes to the clipboard and no enlarged view opens.
  if (p.ctrl) {
    CopyText(ShortPropertyText(w, property));
    return;
  }
  ShowPropertyViewOf(w, ReadPropertyView(w, property), 2);
}

void PicturePropList_MouseMove(Display& w, int x) {
  if (w.DisplayKind == core::WinSingleCompound) {
    w.ShowHoverHint(w.PicturePropList, PropertyHint);
    return;
  }
  // The hint's region is in screen coordinates, so the panel's corner is mapped first and the
  // column positions are added to it.
  const QPoint tl = w.PicturePropList->mapToGlobal(QPoint(0, 0));
  core::ScreenRegion r;
  r.Top = static_cast<int16_t>(tl.y());
  r.Bottom = static_cast<int16_t>(tl.y() + w.PicturePropList->height());
  // The same border as in the mouse press, so the hint names what a click there does. Between this
  // column and the text column no hint is set.
  if (x < w.PropCompoundX - 4) {
    r.Left = static_cast<int16_t>(tl.x());
    r.Right = static_cast<int16_t>(tl.x() + w.PropCompoundX - 4);
    core::ShowHint(QStringLiteral("Click to select/unselect entry"), r);
  } else if (x >= w.PropTextX) {
    r.Left = static_cast<int16_t>(tl.x() + w.PropTextX);
    r.Right = static_cast<int16_t>(tl.x() + w.PropTextX + w.PicturePropList->width());
    core::ShowHint(PropertyHint, r);
  }
}

void PicturePropList_DblClick(Display& w) {
  if (w.PressX == 0 && w.PressY == 0) return;
  // At most one of the three is filled in below. The others stay 0, which inCount rejects, so the
  // chain at the end opens one window at most.
  int32_t property = 0, compound = 0, reference = 0;
  if (w.DisplayKind == core::WinSingleCompound) {
    property = propertyOfLine(w, w.PressY);
  } else {
    const int j = PropertyTableLineAt(w.PressY, w.PropertyLineHeight);
    // A double click in the selection column opens nothing; its presses have already toggled the
    // row.
    if (j < 1 || j > std::min<int>(w.RowsOnPage, MaxRows) || w.PressX < w.PropCompoundX) return;
    const auto ji = static_cast<size_t>(j);
    // The column decides what opens: with the compound column at 30, references at 100 and text at
    // 200, a press at 120 opens the reference and one at 50 the compound.
    if (w.PressX < w.PropReferenceX)
      compound = w.RowCompoundIds[ji];
    else if (w.PressX < w.PropTextX)
      reference = w.RowReferenceIds[ji];
    else
      property = w.RowIds[ji];
  }
  const core::DatabaseSlot& counts = CountsOf(w);
  if (inCount(property, counts.PropertyCount))
    OpenOn(w, core::WinSingleProperty, property);
  else if (inCount(compound, counts.CompoundCount))
    OpenOn(w, core::WinSingleCompound, compound);
  else if (inCount(reference, counts.ReferenceCount))
    OpenOn(w, core::WinSingleReference, reference);
}

void PicturePropList_DragOver(Display& w) {
  // A drag that carries no property leaves the focus where it is.
  if (core::HandOver.PropertyId > 0) TakeFocus(w);
}

void PicturePropList_DragDrop(Display& w) {
  // The session must match because the record number is added as it stands, with no translation
  // from another session's numbering. Other window kinds ignore the drop.
  if (w.DisplayKind != core::WinPropertyList || core::HandOver.PropertyId < 1 ||
      core::HandOver.Session != w.DisplaySession)
    return;
  AddDroppedRecord(w, core::HandOver.PropertyId);
}

// --- Reference table and panel -----------------------------------------------------------------

void PictureRefList_MouseDown(Display& w, const PanelPress& p) {
  // The row is needed for both buttons; referenceOfRow or the range test below turns a row outside
  // the table into no action.
  const int row = ReferenceRowAt(p.y, w.ReferenceLineHeight);
  if (!p.right) {
    w.PressX = static_cast<int16_t>(p.x);
    w.PressY = static_cast<int16_t>(p.y);
    if (w.DisplayKind == core::WinSingleCompound) {
      const int32_t r = referenceOfRow(w, row);
      if (r >= 1) BeginDrag(w, w.PictureRefList, ReferenceIcon()).ReferenceId = r;
      return;
    }
    if (row < 1 || row > std::min<int>(w.RowsOnPage, MaxRows)) return;
    // Set before the two calls that work on the current row, as in the property table.
    w.CurrentRow = static_cast<int16_t>(row);
    w.SelectReferenceRow();
    // There are two zones here: with RefLabelX 30 a press at 28 starts a drag and one at 27
    // toggles the selection.
    if (p.x >= w.RefLabelX - 2) {
      const int32_t r = w.RowIds[static_cast<size_t>(row)];
      if (r >= 1) BeginDrag(w, w.PictureRefList, ReferenceIcon()).ReferenceId = r;
    } else {
      w.ToggleCurrentRowSelection();
    }
    return;
  }
  TakeFocus(w);
  w.PressX = w.PressY = 0;
  const int32_t r = referenceOfRow(w, row);
  if (r < 1) return;
  if (p.ctrl) {
    const ShortReference s = readShortReference(w, r);
    // The tab after the line break puts the second part under the first, in the column beside the
    // label. Without a separator the copy is a single line.
    const QString text = s.separated ? s.label + core::MarkupTab + s.first + core::MarkupNewLine +
                                           core::MarkupTab + s.second
                                     : s.label + core::MarkupTab + s.first;
    CopyText(text);
    return;
  }
  // The view is filled between PrepareEnlargedView and ShowView, so it does not appear before its
  // text is drawn.
  const QString full = fullReference(w, r);
  PrepareEnlargedView(w);
  DrawReferenceColumns(w, full, 2);
  ShowView(w);
}

void PictureRefList_MouseMove(Display& w) { w.ShowHoverHint(w.PictureRefList, ReferenceHint); }

void PictureRefList_DblClick(Display& w) {
  if (w.PressX == 0 && w.PressY == 0) return;
  // The part left of the label is the selection column in a list; a single compound window has
  // none, so there the whole line opens the reference.
  if (w.DisplayKind != core::WinSingleCompound && w.PressX < w.RefLabelX) return;
  const int32_t r = referenceOfRow(w, ReferenceRowAt(w.PressY, w.ReferenceLineHeight));
  if (inCount(r, CountsOf(w).ReferenceCount)) OpenOn(w, core::WinSingleReference, r);
}

// As with properties, the focus moves only for a drag of the matching record type.
void PictureRefList_DragOver(Display& w) {
  if (core::HandOver.ReferenceId > 0) TakeFocus(w);
}

void PictureRefList_DragDrop(Display& w) {
  // Accepts a drop only in a reference list, with a reference in the record, and from the window's
  // own session.
  if (w.DisplayKind != core::WinReferenceList || core::HandOver.ReferenceId < 1 ||
      core::HandOver.Session != w.DisplaySession)
    return;
  AddDroppedRecord(w, core::HandOver.ReferenceId);
}

// --- Structure panel and rotation ------------------------------------------------------------------

namespace {

// The interval serves as speed and direction at once: Timer2_Timer reads it back to choose the
// sign of the step, so the two rotation values must differ. The focus goes to the panel so that
// the key release which stops the turning arrives there.
void startRotation(Display& w, int interval) {
  w.PictureSingleComp->setFocus(Qt::MouseFocusReason);
  w.Timer2->setInterval(interval);
  w.Timer2->start();
}

}  // namespace

void PictureSingleComp_MouseDown(Display& w, const PanelPress& p) {
  // Tested before the button, so a press with Shift neither drags nor enlarges, and the stored
  // press position stays as it was.
  if (p.shift) {
    startRotation(w, p.right ? RotateCounterclockwise : RotateClockwise);
    return;
  }
  if (!p.right) {
    w.PressX = static_cast<int16_t>(p.x);
    w.PressY = static_cast<int16_t>(p.y);
    if (w.ShownCompoundId >= 1) {
      core::HandOverRecord& h = BeginDrag(w, w.PictureSingleComp, CompoundIcon());
      // BeginDrag returns the record to fill. It gets both the compound and its drawing, so that a
      // receiver can use either.
      h.CompoundId = w.ShownCompoundId;
      h.Drawing = w.StructureNumber;
      h.DrawingKind = w.StructureKind;
    }
    return;
  }
  TakeFocus(w);
  w.PressX = w.PressY = 0;
  PrepareEnlargedView(w);
  // Stays true unless a structure is copied; with Ctrl but no structure the view with the names
  // still appears.
  bool show = true;
  {
    // The inner block ends the painter's life before ShowView is called.
    PanelPainter painter(*w.Lupe);
    const int W = w.Lupe->innerWidth(), H = w.Lupe->innerHeight();
    // b is the lower edge left for the structure, the whole height less a margin when there are no
    // names.
    int b = H - 4;
    if (!w.CompoundNames.isEmpty()) {
      const int32_t t = painter.MeasureWrapped(w.CompoundNames, 0, W - 4).height;
      int x = 4;
      // With a structure the names go to the foot: height 400 and text 30 give b = 364, and the
      // names start at 368. Without one they start just below the middle.
      if (w.StructureNumber != 0) {
        b = H - 6 - t;
      } else {
        const int32_t s = painter.MeasureWrapped(w.CompoundNames, 0, 0).width;
        // Centres the names: width 300 and text 200 give x = 50. A text too wide for the view
        // would start left of its edge, so it falls back to 4.
        x = (W - s) / 2;
        if (x < 2) x = 4;
        b = (H + 1) / 2;
      }
      painter.Wrapped(w.CompoundNames, x, b + 4, W - 2, H - 2);
    }
    if (w.StructureNumber > 0) {
      // Lives to the end of this block, so it is in force for the drawing and also for the copy
      // made from it.
      const EnlargedBondCap cap(w);
      painter.Structure(w.StructureKind, w.StructureNumber, w.RowFlipX[1], w.RowFlipY[1],
                        w.RowAngle[1], 2, 2, W - 4, b, core::DrawingOptions, w.DisplaySession);
      if (p.ctrl) {
        // COPYWMF is given only options and session, not a drawing, so the Structure call above
        // has to run even when the view will not be shown.
        Copied(COPYWMF(core::DrawingOptions, w.DisplaySession));
        show = false;
      }
    }
  }
  if (show) ShowView(w);
}

void PictureSingleComp_MouseMove(Display& w) {
  w.ShowHoverHint(w.PictureSingleComp,
                  QStringLiteral("Left mouse: drag compound/structure | Right mouse: enlarge view | "
                                 "Left/Right mouse and Shift: Rotate clock-/counterclockwise"));
}

void PictureSingleComp_DblClick(Display& w) {
  // Only a single property window opens the compound from here; the position test leaves out
  // double clicks without a left press.
  if (w.DisplayKind != core::WinSingleProperty || (w.PressX == 0 && w.PressY == 0)) return;
  if (w.ShownCompoundId > 0) OpenOn(w, core::WinSingleCompound, w.ShownCompoundId);
}

void PictureSingleComp_KeyUp(Display& w) {
  w.Timer2->stop();
  // An interval of 0 matches neither direction, so a tick still arriving after the stop turns
  // nothing.
  w.Timer2->setInterval(0);
}

void Timer2_Timer(Display& w) {
  int step = 0;
  // Two degrees per tick. 358 + 2 becomes 0, while 0 - 2 stays -2, since % keeps the sign; angles
  // can therefore be negative.
  if (w.Timer2->interval() == RotateClockwise) step = -2;
  else if (w.Timer2->interval() == RotateCounterclockwise) step = 2;
  if (step == 0) return;
  // A current row outside the arrays is brought to the nearest valid one, so 0 turns row 1, the
  // row a single window draws from.
  const auto row = static_cast<size_t>(std::clamp<int>(w.CurrentRow, 1, MaxRows));
  // Kept within one turn, so a long rotation never runs out of range.
  w.RowAngle[row] = static_cast<int16_t>((w.RowAngle[row] + step) % 360);
  w.Form_Resize();
}

// --- Property and reference text panels ----------------------------------------------------------

void PictureSingleProp_MouseDown(Display& w, const PanelPress& p) {
  // In a single property window the page number is the property number, which is why CurrentPage
  // serves as the record id below.
  if (w.DisplayKind != core::WinSingleProperty) return;
  if (!p.right) {
    if (w.CurrentPage >= 1)
      BeginDrag(w, w.PictureSingleProp, PropertyIcon()).PropertyId = w.CurrentPage;
    return;
  }
  TakeFocus(w);
  const PropertyView v = ReadPropertyView(w, w.CurrentPage);
  // An empty text ends here, so Ctrl does not replace the clipboard with nothing and no empty view
  // opens.
  if (v.text.isEmpty()) return;
  if (p.ctrl) {
    CopyText(v.text);
    return;
  }
  ShowPropertyViewOf(w, v, 2);
}

void PictureSingleProp_MouseMove(Display& w) {
  w.ShowHoverHint(w.PictureSingleProp, QStringLiteral("Left mouse: drag property | Right mouse: enlarge view"));
}

void PictureSingleRef_MouseDown(Display& w, const PanelPress& p) {
  if (!p.right) {
    w.PressX = static_cast<int16_t>(p.x);
    w.PressY = static_cast<int16_t>(p.y);
    if (w.ShownReferenceId >= 1)
      BeginDrag(w, w.PictureSingleRef, ReferenceIcon()).ReferenceId = w.ShownReferenceId;
    return;
  }
  TakeFocus(w);
  w.PressX = w.PressY = 0;
  // The left button's drag works in the other window kinds too, but copying and enlarging are for
  // the single property window.
  if (w.DisplayKind != core::WinSingleProperty || w.ShownReferenceId < 1) return;
  if (p.ctrl) {
    CopyText(w.ReferenceText);
    return;
  }
  PrepareEnlargedView(w);
  DrawReferenceColumns(w, w.ReferenceText, 2);
  ShowView(w);
}

void PictureSingleRef_MouseMove(Display& w) {
  // The hint mentions the enlarged view only for the window kind in which the right button opens
  // one.
  w.ShowHoverHint(w.PictureSingleRef, w.DisplayKind == core::WinSingleProperty
                                          ? QStringLiteral("Left mouse: drag reference | Right mouse: enlarge view")
                                          : QStringLiteral("Left mouse: drag reference"));
}

void PictureSingleRef_DblClick(Display& w) {
  // A single reference window already shows this reference, so a double click there opens no
  // second one.
  if (w.DisplayKind == core::WinSingleReference || (w.PressX == 0 && w.PressY == 0)) return;
  if (inCount(w.ShownReferenceId, CountsOf(w).ReferenceCount))
    OpenOn(w, core::WinSingleReference, w.ShownReferenceId);
}

// --- Identification block ----------------------------------------------------------------------

void PictureCompID_MouseDown(Display& w, const PanelPress& p) {
  if (!p.right) return;
  const int line = IdLineAt(p.y, w.IdLineHeight, w.IDScroll->value(),
                            std::min<int>(w.IdLineCount, static_cast<int>(w.IdLabels.size()) - 1));
  // The values are a separate array, so the line is checked against their size as well before it
  // is used as an index.
  if (line < 1 || static_cast<size_t>(line) >= w.IdValues.size()) return;
  const auto li = static_cast<size_t>(line);
  // The copy holds the value alone; the enlarged view shows the label in front of it.
  if (p.ctrl) {
    CopyText(w.IdValues[li]);
    return;
  }
  PrepareEnlargedView(w);
  {
    PanelPainter painter(*w.Lupe);
    painter.Wrapped(w.IdLabels[li] + QStringLiteral("   ") + w.IdValues[li], 2, 2,
                    w.Lupe->innerWidth() - 2, w.Lupe->innerHeight() - 2);
  }
  ShowView(w);
}

void PictureCompID_MouseMove(Display& w) {
  w.ShowHoverHint(w.PictureCompID, QStringLiteral("Right mouse: enlarge view | Ctrl Key + Right mouse: "
                                                  "copy line to clipboard"));
}

// --- Binary data panel ---------------------------------------------------------------------------

void CGraph_MouseDown(Display& w, const PanelPress& p) {
  const core::DatabaseSlot& counts = CountsOf(w);
  if (!p.right) {
    w.PressX = static_cast<int16_t>(p.x);
    w.PressY = static_cast<int16_t>(p.y);
    // The kind of the data decides what a drag carries. Graphs and metafiles start none, and a
    // link outside the database's count is ignored.
    switch (w.BinKind) {
      case core::BinCompoundLink:
        if (inCount(w.BinValue, counts.CompoundCount))
          BeginDrag(w, w.CGraph, CompoundIcon()).CompoundId = w.BinValue;
        break;
      case core::BinReferenceLink:
        if (inCount(w.BinValue, counts.ReferenceCount))
          BeginDrag(w, w.CGraph, ReferenceIcon()).ReferenceId = w.BinValue;
        break;
      case core::BinStructure:
        if (w.BinValue >= 1) {
          // The slot belongs to the window's session, which the record says.
          core::HandOverRecord& h = BeginDrag(w, w.CGraph, CompoundIcon());
          h.Drawing = w.BinValue;
          // The same kind is given with BinValue to SETDRAWING and Structure in the cases below;
          // the pair belongs together.
          h.DrawingKind = 1;
        }
        break;
      default: break;
    }
    return;
  }
  w.PressX = w.PressY = 0;
  if (w.BinKind == core::BinNone) return;
  PrepareEnlargedView(w, true);
  const int W = w.Lupe->innerWidth(), H = w.Lupe->innerHeight();
  // False from the start with Ctrl, and the cases below can only switch it off, so a copy does not
  // open the view.
  bool show = !p.ctrl;
  switch (w.BinKind) {
    case core::BinGraph:
      if (p.ctrl) {
        // The graph tool is not part of this program: nothing is copied.
        core::GraphCtrlClick();
        core::SetStatusMessage(core::MsgNoData);
      } else {
        core::GraphDraw();
      }
      break;
    case core::BinReferenceLink: {
      // Checked before the read, so a link to no existing reference neither copies nor draws.
      if (!inCount(w.BinValue, counts.ReferenceCount)) {
        show = false;
        break;
      }
      const ShortReference s = readShortReference(w, w.BinValue);
      if (p.ctrl) {
        // Two line breaks leave a blank line between the parts, unlike the copy from the reference
        // table, which indents the second part with a tab.
        CopyText(s.label + core::MarkupTab + s.first + core::MarkupNewLine + core::MarkupNewLine +
                 s.second);
        break;
      }
      PanelPainter painter(*w.Lupe);
      const TextSize size = painter.Measure(s.label);
      // An empty label may measure 0 high; the line height takes over because the next line
      // divides by h.
      const int h = size.height > 0 ? size.height : painter.LineHeight();
      // The same column rule as in the printed layout: a label 48 wide with h 16 gives 4.5 * 16 =
      // 72.
      const int x = core::RoundHalfEven((size.width / h + 1.5) * h);
      painter.Text(s.label, 2, 2, x - 2, h + 2);
      painter.Text(s.first, x + 2, 0, W - 2, h + 2);
      painter.Text(s.second, x + 2, h, W - 2, h + 2);
      break;
    }
    case core::BinCompoundLink: {
      if (!inCount(w.BinValue, counts.CompoundCount)) {
        show = false;
        break;
      }
      int32_t registry = 0, structure = 0, first = 0, cas = 0, mass = 0;
      int16_t kind = 0;
      std::string label, names, formula;
      // The link holds just a compound number, so its structure, kind and label are read here
      // before anything can be drawn or copied.
      GETSINGLECOMPOUND(w.BinValue, registry, label, kind, structure, first, names, formula, cas,
                        mass, w.DisplaySession);
      if (p.ctrl) {
        // A compound without a structure leaves the clipboard untouched.
        if (structure >= 1) {
          // Nothing has been drawn on this path, so the drawing is set explicitly before COPYWMF
          // takes it. The flips and angle are 0: linked structures do not follow the rotation of
          // the window's own compound.
          SETDRAWING(kind, structure, 0, 0, 0, core::DrawingOptions, w.DisplaySession);
          Copied(COPYWMF(core::DrawingOptions, w.DisplaySession));
        }
        break;
      }
      PanelPainter painter(*w.Lupe);
      // Without a structure the label takes its place in the view.
      if (structure < 1)
        painter.Text(platform::fromEngine(label).trimmed(), 0, 0, W, H);
      else
        painter.Structure(kind, structure, 0, 0, 0, 2, 2, W - 4, H - 4, core::DrawingOptions,
                          w.DisplaySession);
      break;
    }
    case core::BinMetafile:
      if (p.ctrl) {
        Copied(SETMETAFILETOCLIPBOARD(w.BinValue));
      } else {
        PanelPainter painter(*w.Lupe);
        painter.Metafile(w.BinValue, 0, 0, W, H);
      }
      break;
    case core::BinStructure: {
      // A value below 1 names no slot, so the drawing calls are not reached.
      if (w.BinValue < 1) {
        show = false;
        break;
      }
      PanelPainter painter(*w.Lupe);
      if (p.ctrl) {
        SETDRAWING(1, w.BinValue, 0, 0, 0, core::DrawingOptions, w.DisplaySession);
        Copied(COPYWMF(core::DrawingOptions, w.DisplaySession));
      } else {
        painter.Structure(1, w.BinValue, 0, 0, 0, 2, 2, W - 4, H - 4, core::DrawingOptions,
                          w.DisplaySession);
      }
      break;
    }
    default:
      show = false;
      break;
  }
  if (show) ShowView(w);
}

void CGraph_MouseMove(Display& w) {
  if (w.BinKind == core::BinNone) return;
  w.ShowHoverHint(w.CGraph, w.BinKind == core::BinGraph
                                ? QStringLiteral("Doubleclick left mouse button to start Curvane "
                                                 "with current data")
                                : QString());
}

void CGraph_DblClick(Display& w) {
  if (w.PressX == 0 || w.BinValue == 0) return;
  const core::DatabaseSlot& counts = CountsOf(w);
  switch (w.BinKind) {
    case core::BinGraph: core::GraphShowData(); break;
    case core::BinStructure:
      // Cleared before it is filled, so that a record left from an earlier drag does not reach the
      // editor. All fields are set before OpenStructureEditor, which takes no arguments and so
      // depends on this shared record.
      core::ClearHandOverRecord();
      core::HandOver.DrawingKind = 1;
      core::HandOver.Drawing = w.BinValue;
      core::HandOver.Session = w.DisplaySession;
      core::OpenStructureEditor();
      break;
    case core::BinCompoundLink:
      if (inCount(w.BinValue, counts.CompoundCount))
        OpenOn(w, core::WinSingleCompound, w.BinValue);
      break;
    case core::BinReferenceLink:
      if (inCount(w.BinValue, counts.ReferenceCount))
        OpenOn(w, core::WinSingleReference, w.BinValue);
      break;
    default: break;
  }
}

}  // namespace results
