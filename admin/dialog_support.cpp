/*
 * Gives the dialogs their shared behaviour for password wiping, keys, editor buttons and modal
 * showing, plus a label that shortens long paths. The key helpers turn key presses into button
 * clicks and return whether the key was used, so the calling form knows when to pass it on. The
 * functions keep no state of their own; they work on the widgets handed in and on the main client
 * and main window in core.
 */
#include "admin/dialog_support.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QPointer>
#include <QToolTip>
#include <QVBoxLayout>

#include "core/help.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "platform/form.h"
#include "platform/text_codec.h"

namespace admin::detail {

QString TrimBlanks(const QString& text) { return core::TrimmedOf(text, u" "); }

void WipeBytes(std::string& text) {
  // Writing through a volatile pointer keeps the compiler from dropping these writes as useless
  // ahead of clear, which by itself would leave the old bytes in memory.
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = '\0';
  text.clear();
}

void WipeBox(QLineEdit* box) {
  if (!box) return;
  // setText drops the undo history along with the text.
  box->setText(QString());
}

bool ClickDefaultButton(QWidget* form) {
  if (!form) return false;
  for (QPushButton* b : form->findChildren<QPushButton*>()) {
    // Visibility matters where a form holds two buttons for one place, as Create does with OK and
    // Confirm: a hidden default button is passed over.
    if (b->isDefault() && b->isVisible() && b->isEnabled()) {
      b->click();
      return true;
    }
  }
  return false;
}

bool HandleDialogKey(QWidget* form, QKeyEvent* event, QAbstractButton* cancel, int helpTopic) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // The key counts as used even when the cancel button is disabled and the click does nothing.
      cancel->click();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return ClickDefaultButton(form);
    case Qt::Key_F1:
      core::ShowHelpTopic(helpTopic);
      return true;
    default:
      return false;
  }
}

bool HandleOkCancelKey(QKeyEvent* event, QAbstractButton* ok, QAbstractButton* cancel,
                       std::optional<int> helpTopic) {
  switch (event->key()) {
    case Qt::Key_Escape:
      cancel->click();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      ok->click();
      return true;
    case Qt::Key_F1:
      if (!helpTopic) return false;
      core::ShowHelpTopic(*helpTopic);
      return true;
    default:
      return false;
  }
}

void SelectAllOnFocus(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn)
    if (auto* box = qobject_cast<QLineEdit*>(watched))
      QTimer::singleShot(0, box, [box] { box->selectAll(); });
}

EditorButtons AddEditorButtons(QWidget* form, const QString& changeText, const QString& removeText) {
  EditorButtons b;
  b.change = new QPushButton(changeText, form);
  b.change->setObjectName(QStringLiteral("CommandChange"));
  b.change->setDefault(true);
  b.remove = new QPushButton(removeText, form);
  b.remove->setObjectName(QStringLiteral("CommandRemove"));
  b.update = new QPushButton(QStringLiteral("&Update and Finish"), form);
  b.update->setObjectName(QStringLiteral("CommandUpdate"));
  b.close = new QPushButton(QStringLiteral("&Close and Cancel"), form);
  b.close->setObjectName(QStringLiteral("CommandClose"));
  return b;
}

void StackGridOverButtons(QWidget* form, QGridLayout* grid, const EditorButtons& b) {
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {b.change, b.remove, b.update, b.close}) buttons->addWidget(button);
  auto* column = new QVBoxLayout(form);
  column->addLayout(grid);
  column->addLayout(buttons);
}

void ShowEngineMessageOr(const QString& fallback) {
  std::string reason;
  GETENGINEMESSAGE(reason, core::MainClient);
  core::ShowMessage(reason.empty() ? fallback : platform::fromEngine(reason));
}

void ShowModalOnce(platform::Form* dialog) {
  // A dialog may unload itself while it is shown; the QPointer is then null and the second Unload
  // is skipped.
  QPointer<platform::Form> shown = dialog;
  shown->ShowModal(core::MainForm.data());
  if (shown) shown->Unload();
}

QString PathLabel::ShownText() const {
  // The margin is taken off on both sides: contents 360 wide with a margin of 2 leave 356 for the
  // path.
  return core::ShortenedPath(text(), fontMetrics(), contentsRect().width() - 2 * margin());
}

bool PathLabel::event(QEvent* event) {
  // The tip is made from the current text when it is asked for, so it needs no update when the
  // path changes.
  if (event->type() == QEvent::ToolTip) {
    if (text().isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    return true;
  }
  return QLabel::event(event);
}

void PathLabel::paintEvent(QPaintEvent* event) {
  const QString shown = ShownText();
  if (shown == text()) {
    QLabel::paintEvent(event);   // keeps the selection of a whole path
    return;
  }
  // QLabel's own painting would draw the whole path, so only the frame is painted by the base
  // class. The shortened text is then drawn with the label's alignment, palette and enabled state,
  // to look the same as a path that fits.
  QFrame::paintEvent(event);
  QPainter p(this);
  style()->drawItemText(&p, contentsRect().adjusted(margin(), margin(), -margin(), -margin()),
                        QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), shown, foregroundRole());
}

}  // namespace admin::detail
