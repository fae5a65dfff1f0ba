#include "admin/dialog_support.h"

#include <QLineEdit>
#include <QPushButton>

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

}  // namespace admin::detail
