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

// Restores the window (or its sub-window) to its normal state and makes it
// the active one.
void BringUp(platform::Form* form);

// For an opener that replaces the one window of its kind: unloads form
// when it is open and its QueryUnload agrees.  False when it stays open
// (it is then brought up); true when no such window is open any more.
bool UnloadForReopening(platform::Form* form);

}  // namespace core
