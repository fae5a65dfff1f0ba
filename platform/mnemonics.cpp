#include "platform/mnemonics.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <vector>

namespace platform {
namespace {

// A widget of a child window that underlines the letter, and the widget that
// takes the caret when the letter is pressed.
struct Claim {
  QWidget* target = nullptr;
  QAbstractButton* button = nullptr;   // pressed when it is the only claim
};

bool CanTakeFocus(const QWidget* w) {
  return w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}

// The first widget inside the frame in the tab order that can take the caret.
QWidget* FirstFocusableIn(QGroupBox* frame) {
  for (QWidget* w = frame->nextInFocusChain(); w && w != frame; w = w->nextInFocusChain())
    if (frame->isAncestorOf(w) && CanTakeFocus(w) && (w->focusPolicy() & Qt::TabFocus)) return w;
  return nullptr;
}

std::vector<Claim> ClaimsIn(QWidget* child, QChar letter) {
  std::vector<Claim> claims;
  if (!child || !child->isVisible()) return claims;
  for (QWidget* w : child->findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled()) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (CanTakeFocus(label->buddy()) && MnemonicLetter(label->text()) == letter)
        claims.push_back({label->buddy(), nullptr});
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      if (MnemonicLetter(button->text()) == letter) claims.push_back({button, button});
    } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
      if (MnemonicLetter(frame->title()) != letter) continue;
      if (QWidget* first = FirstFocusableIn(frame)) claims.push_back({first, nullptr});
    }
  }
  return claims;
}

// The letter of a key pressed with Alt, upper case; null for other keys.
QChar LetterOfKey(int key) {
  if (key <= 0 || key > 0xFF) return {};
  const QChar c(key);
  return c.isLetterOrNumber() ? c.toUpper() : QChar();
}

enum class Route { Toolkit, Child, Menu, Nothing };

}  // namespace

QChar MnemonicLetter(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toUpper();
    ++i;   // "&&" shows one ampersand
  }
  return {};
}

ChildWindowMnemonics::ChildWindowMnemonics(QWidget* frame, QMdiArea* area, QMenuBar* menuBar)
    : QObject(frame), frame_(frame), area_(area), menuBar_(menuBar) {
  if (qApp) qApp->installEventFilter(this);
}

ChildWindowMnemonics::~ChildWindowMnemonics() {
  if (qApp) qApp->removeEventFilter(this);
}

bool ChildWindowMnemonics::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() != Qt::AltModifier || !frame_ || !area_) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != frame_ || QApplication::activePopupWidget()) return false;
  const QChar letter = LetterOfKey(key->key());
  if (letter.isNull()) return false;

  // Who claims the letter.
  QMdiSubWindow* active = area_->activeSubWindow();
  const std::vector<Claim> mine = active ? ClaimsIn(active->widget(), letter) : std::vector<Claim>{};
  QAction* menu = nullptr;
  Route route = Route::Child;
  if (mine.empty()) {
    bool hiddenMenu = false;
    if (menuBar_) {
      for (QAction* a : menuBar_->actions()) {
        if (MnemonicLetter(a->text()) != letter) continue;
        if (a->isVisible() && a->isEnabled()) {
          menu = a;
          break;
        }
        hiddenMenu = true;
      }
    }
    bool others = false;
    for (QMdiSubWindow* sub : area_->subWindowList())
      if (sub != active && !ClaimsIn(sub->widget(), letter).empty()) others = true;
    // With nobody else to meet, the menu bar's own handling stays.
    if (menu) route = others ? Route::Menu : Route::Toolkit;
    else route = hiddenMenu || others ? Route::Nothing : Route::Toolkit;
  }
  if (route == Route::Toolkit) return false;
  // The key is ours: no shortcut of the toolkit sees it; the key press that
  // follows does what the letter means.
  if (type == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  if (route == Route::Menu) {
    menuBar_->setActiveAction(menu);
  } else if (route == Route::Child) {
    // Claimed twice in the window: each press moves the caret on to the
    // next claimant, and presses no button.
    size_t next = 0;
    for (size_t i = 0; i < mine.size(); ++i)
      if (mine[i].target == QApplication::focusWidget()) next = (i + 1) % mine.size();
    const Claim& claim = mine[next];
    if (mine.size() == 1 && claim.button) {
      claim.button->animateClick();
    } else {
      claim.target->setFocus(Qt::ShortcutFocusReason);
      frame_->setAttribute(Qt::WA_KeyboardFocusChange);
    }
  }
  return true;
}

}  // namespace platform
