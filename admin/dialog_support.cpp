#include "admin/dialog_support.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "core/help.h"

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

}  // namespace admin::detail
