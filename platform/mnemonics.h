// Alt and an underlined letter in a frame window with child windows: the
// child windows of an MDI area all live in the frame's one top-level window,
// so that the letters of every child and of the menu bar meet there, and the
// toolkit hands a letter claimed twice to one claimant after the other.
// Here the active child's letter wins: a caption moves the caret to its box,
// a button is pressed, a frame's caption moves the caret into the frame.
// Without one in the active child the menu bar's letter opens its menu; a
// letter of an inactive child or of a hidden menu does nothing, so that the
// keys typed next still reach the box with the caret.
#pragma once

#include <QObject>
#include <QPointer>

class QEvent;
class QMdiArea;
class QMenuBar;
class QWidget;

namespace platform {

// The underlined letter of a caption ("Molecular &Formula :" gives 'F',
// "&&" is no mark), upper case; a null character when there is none.
QChar MnemonicLetter(const QString& text);

// The letter's router for frame, watching the whole application while it
// lives (a child of frame, as a rule).
class ChildWindowMnemonics : public QObject {
 public:
  ChildWindowMnemonics(QWidget* frame, QMdiArea* area, QMenuBar* menuBar);
  ~ChildWindowMnemonics() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> frame_;
  QPointer<QMdiArea> area_;
  QPointer<QMenuBar> menuBar_;
};

}  // namespace platform
