#include "admin/dialog_support.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>

#include "core/help.h"
#include "core/text_helpers.h"

namespace admin::detail {

QString TrimBlanks(const QString& text) {
  qsizetype first = 0, last = text.size();
  while (first < last && text.at(first) == QLatin1Char(' ')) ++first;
  while (last > first && text.at(last - 1) == QLatin1Char(' ')) --last;
  return text.mid(first, last - first);
}

void WipeBytes(std::string& text) {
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

QString PathLabel::ShownText() const {
  return core::ShortenedPath(text(), fontMetrics(), contentsRect().width() - 2 * margin());
}

bool PathLabel::event(QEvent* event) {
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
  QFrame::paintEvent(event);
  QPainter p(this);
  style()->drawItemText(&p, contentsRect().adjusted(margin(), margin(), -margin(), -margin()),
                        QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), shown, foregroundRole());
}

}  // namespace admin::detail
