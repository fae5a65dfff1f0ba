// Child windows of the main window: adding a form to its MDI area and
// bringing a child window up.
#pragma once

#include <Qt>

class QMdiArea;
class QMdiSubWindow;

namespace platform { class Form; }

namespace core {

// Title bar, system menu, minimise and close; no maximise.
inline constexpr Qt::WindowFlags ToolWindowFlags =
    Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// The main window's MDI area, or null (no main window, as in some tests).
QMdiArea* MainMdiArea();

// Adds the form to the MDI area with these flags and the program's icon;
// null without an area.
QMdiSubWindow* AddChildWindow(platform::Form* form, Qt::WindowFlags flags = ToolWindowFlags);

// Moves a child window so that it lies wholly inside its MDI area, and
// where it is larger than the area makes it smaller, as far as its contents
// let it; one that cannot be made small enough keeps its top left corner in
// the area.  A minimised or maximised window stays as it is.
void FitIntoArea(QMdiSubWindow* sub);

// For a child window that comes up: fitted into its area now, and again
// each time its size changes until the program next waits for input, for
// the load of a window can still make it larger.
void KeepInsideWhileOpening(QMdiSubWindow* sub);

// Restores the window (or its sub-window) to its normal state and makes it
// the active one.
void BringUp(platform::Form* form);

// For an opener that replaces the one window of its kind: unloads form
// when it is open and its QueryUnload agrees.  False when it stays open
// (it is then brought up); true when no such window is open any more.
bool UnloadForReopening(platform::Form* form);

}  // namespace core
