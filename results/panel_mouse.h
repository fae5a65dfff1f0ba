// The data panels answer the mouse: the current row and the selection, the
// enlarged view while the right button is held, copies with Ctrl and the
// right button, single windows by double-click, dragging records, pairs and
// drawings onto other lists, taking such drops, and turning the structure of
// a single window while Shift is held with a button.
//
// Every handler takes the window and the press as plain values, so the
// window's event filter (InstallPanelMouse) and the tests drive the same
// code.  A press that drags only fills HandOver and notes the drag; the drag
// itself starts once the pointer has moved far enough with the button held.
#pragma once

#include <QPixmap>
#include <QString>
#include <cstdint>

#include "engine/engine_types.h"

class QMimeData;
class QWidget;

namespace results {

class Display;

struct PanelPress {
  int x = 0;
  int y = 0;
  bool right = false;   // the right button; otherwise the left one
  bool shift = false;
  bool ctrl = false;
};

// --- Hit tests (0 = nothing there) ---------------------------------------------------

// The row of the compound table at y: rows of rowHeight from y = 0, 1 to
// rowsOnPage.
int CompoundRowAt(int y, int rowHeight, int rowsOnPage);
// The line within a compound row: 0 the label line, 1.. the property lines,
// at most dataRows (and never beyond the 30 lines a row keeps); -1 outside.
int CompoundLineAt(int y, int rowTop, int lineHeight, int dataRows);
// The line of the property table (0 the header, r row r) at y.
int PropertyTableLineAt(int y, int lineHeight);
// The line of a single compound's property panel (lines from y = 2), 1 to
// 30; 0 outside.
int PropertyPanelLineAt(int y, int lineHeight);
// The two-line row of a reference table or panel at y, from 1.
int ReferenceRowAt(int y, int lineHeight);
// The identification line meant by a press at y: 1 to lineCount, a press
// below the last line meaning the last one; 0 when there are no lines.
int IdLineAt(int y, int lineHeight, int scrollValue, int lineCount);

// A record's rank in number order among the set bits of hits (1 for the
// lowest); 0 when its bit is clear.
int64_t RankOf(const HitBitmap& hits, int32_t record);

// The identification text of a compound row's enlarged view: its label,
// then the CAS number and the formula that the row's information line holds
// ("CAS-RN: n / formula", "CAS-RN: n" or the formula alone), each on a line
// of label and value.
QString CompoundIdentificationText(const QString& label, const QString& info);

// --- The idiom every panel shares ------------------------------------------------------

// Clears the enlarged view and lays it over the window below the page strip
// (over the whole window, page strip included, with wholeWindow), in front
// of every other control.  The caller draws into it and shows it.
void PrepareEnlargedView(Display& w, bool wholeWindow = false);
void HideEnlargedView(Display& w);

// The bond-length cap of the enlarged view, in millimetres: a bond may take
// a third of the view's shorter side, so that a small molecule fills the
// view, but never less than the screen's cap nor more than the engine's 50.
int32_t EnlargedViewBondMm(int width, int height, double dpi, int32_t screenMm);

// Sets that cap on the window's session while a drawing goes into the
// enlarged view, and the screen's cap again afterwards.
class EnlargedBondCap {
 public:
  explicit EnlargedBondCap(const Display& w);
  ~EnlargedBondCap();
  EnlargedBondCap(const EnlargedBondCap&) = delete;
  EnlargedBondCap& operator=(const EnlargedBondCap&) = delete;

 private:
  int32_t session_;
};

// Draws a reference's full text into the enlarged view from y as two
// columns: labels and values, at most 40 lines.  Returns the x where the
// values start.
int DrawReferenceColumns(Display& w, const QString& text, int y);

// Adds a record dropped on a list of compounds, properties or references
// and moves to its page; reloads only when the count or the page changed.
void AddDroppedRecord(Display& w, int32_t record);

// Whether a panel takes the drag now: it comes from this program (ownDrop)
// as an item, and the panel is the drop target of its window's list.
bool TakesDrag(const Display& w, const QWidget* panel, bool ownDrop);

// --- Compound table ----------------------------------------------------------------------

void PellinDraw_MouseDown(Display& w, const PanelPress& p);
void PellinDraw_MouseMove(Display& w);
void PellinDraw_DblClick(Display& w);
void PellinDraw_DragOver(Display& w);
void PellinDraw_DragDrop(Display& w);
void PellinData_MouseDown(Display& w, const PanelPress& p);
void PellinData_MouseMove(Display& w, int x, int y);
void PellinData_DblClick(Display& w);

// --- Property and reference tables and panels ------------------------------------------------

void PicturePropList_MouseDown(Display& w, const PanelPress& p);
void PicturePropList_MouseMove(Display& w, int x);
void PicturePropList_DblClick(Display& w);
void PicturePropList_DragOver(Display& w);
void PicturePropList_DragDrop(Display& w);
void PictureRefList_MouseDown(Display& w, const PanelPress& p);
void PictureRefList_MouseMove(Display& w);
void PictureRefList_DblClick(Display& w);
void PictureRefList_DragOver(Display& w);
void PictureRefList_DragDrop(Display& w);

// --- Single-record panels ---------------------------------------------------------------------

void PictureSingleComp_MouseDown(Display& w, const PanelPress& p);
void PictureSingleComp_MouseMove(Display& w);
void PictureSingleComp_DblClick(Display& w);
// A key released, or the panel losing the focus: the rotation stops.
void PictureSingleComp_KeyUp(Display& w);
void Timer2_Timer(Display& w);
void PictureSingleProp_MouseDown(Display& w, const PanelPress& p);
void PictureSingleProp_MouseMove(Display& w);
void PictureSingleRef_MouseDown(Display& w, const PanelPress& p);
void PictureSingleRef_MouseMove(Display& w);
void PictureSingleRef_DblClick(Display& w);
void PictureCompID_MouseDown(Display& w, const PanelPress& p);
void PictureCompID_MouseMove(Display& w);

// Timer2's intervals: which way the structure turns (2 degrees a tick).
inline constexpr int RotateClockwise = 10;
inline constexpr int RotateCounterclockwise = 11;

// --- Binary data panel ----------------------------------------------------------------------

void CGraph_MouseDown(Display& w, const PanelPress& p);
void CGraph_MouseMove(Display& w);
void CGraph_DblClick(Display& w);

// --- Wiring ------------------------------------------------------------------------------

// The drag the last left press prepared: the panel it starts from and its
// icon (no panel: none).
struct PendingDrag {
  QWidget* panel = nullptr;
  QPixmap icon;
};
PendingDrag PendingDragOf(const Display& w);

// Connects the window's panels, the enlarged view and Timer2 to the
// handlers above; called once by the window as it makes its controls.
void InstallPanelMouse(Display& w);

}  // namespace results
