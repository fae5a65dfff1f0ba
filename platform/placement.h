// Top-level windows wholly on the screen they belong to, and wide enough for
// their titles.
#pragma once

#include <QRect>

class QFont;
class QString;
class QWidget;

namespace platform {

// Where a window's frame goes so that it lies wholly inside area: no larger
// than area, and moved in by the least distance.  An empty area changes
// nothing.
QRect FitIntoArea(const QRect& frame, const QRect& area);

// The width a window needs so that the title bar shows its whole title,
// beside the icon and the buttons.
int TitleWidth(const QString& title, const QFont& font);

// Widens a top-level window whose title would be cut (also one of a fixed
// size); one that the program placed keeps its middle.
void WidenForTitle(QWidget* window);

// For a top-level window about to be shown (from its show event) or shown:
// WidenForTitle, then moved (and where it is larger, made smaller) into the
// available area of its screen.  A window of an owner that the program did
// not place goes over the middle of its owner; one without an owner is left
// where the system puts it when it fits there.
void PlaceOnScreen(QWidget* window);

}  // namespace platform
