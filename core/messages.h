// Standard ways of talking to the user: message boxes captioned with the
// product name, the choice dialog, the pop-up menu, centring, 3-D frames.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <cstdint>

class QPainter;
class QWidget;

namespace platform { class Form; }

namespace core {

// An OK box captioned "Zethra", owned by the main window when there is one.
void ShowMessage(const QString& text);
// The same box with a message-box style; returns the pressed button's code
// (1 OK, 2 Cancel, 6 Yes, 7 No ...).
int16_t AskMessage(const QString& text, int16_t style);
// Tells that the number box named box holds no number: 'box: "text" is
// not a number', or 'box: enter a number' when it is empty.
void ShowNotANumber(const QString& box, const QString& text);

// "Discard the changes?" with Yes and No, No the default: true for Yes.
// Asked before a window that holds unsaved changes of the user closes; the
// window comes to the front first, so that the user sees which one is meant.
bool AskDiscardChanges(platform::Form* window);

// The font that dialogs take from the settings (set by the main window when
// it has read them).
void SetScreenFont(const QFont& font);
QFont ScreenFont();

// The choice dialog: k for the k-th option, 0 for Cancel, Esc or closing the
// window; OK without a choice answers 1.
int16_t ChooseOption(const QString& title, const QString& info, const QStringList& options);
// The same, offering only the first six texts of a list.
int16_t ChooseOptionFromList(const QString& title, const QString& info, const QStringList& list);

// The pop-up menu at the mouse position over window: items before "--" are
// first-level entries; after "--" the next item titles a sub-menu (shown as
// the item and " ...") holding the items after it.  Returns the chosen
// entry's result text, or an empty text when the menu was dismissed.
QString PopupChoice(QWidget* window, const QStringList& items);
// The result texts of a first-level entry and of a sub-menu entry.
QString PopupEntryResult(const QString& caption);
QString PopupSubEntryResult(const QString& subTitle, const QString& caption);

// Moves the dialog to the centre of the main window, kept on the screen.
void CenterForm(QWidget* dialog);
// The position CenterForm chooses, from the rectangles involved.
QPoint CenteredPosition(const QRect& mainWindow, const QSize& dialog, const QSize& screen);

// A raised frame: white at the top and left, grey at the bottom and right.
void Draw3DFrame(QPainter& painter, int x1, int y1, int x2, int y2);

}  // namespace core
