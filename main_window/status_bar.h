// The main window's status line: the hover hint drawn at its left, the
// yellow message label at its right end, and the two hidden value slots
// through which every window writes them.
#pragma once

#include <QWidget>

#include "platform/value_slot.h"

class QLabel;

namespace mainwin {

class StatusBar : public QWidget {
 public:
  explicit StatusBar(QWidget* parent = nullptr);

  QLabel* ShortMessage = nullptr;
  platform::ValueSlot ShortMessageBar;
  platform::ValueSlot ShortInfoBar;

  // The hint text drawn on the bar now (empty when erased).
  QString drawnHint() const { return drawn_; }

  static QString MessageText(int16_t code);
  // A message of its own text (ShowStatusText); MsgNone removes it.
  void ShowText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShortMessageBar_Change();
  void ShortInfoBar_Change();
  void placeMessage();
  void showMessage(const QString& text);

  QString drawn_;
  QString text_;   // the message of MsgText
};

}  // namespace mainwin
