#include "platform/message_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <vector>

#include "platform/placement.h"

namespace platform {
namespace {

MessageBoxHook& hook() {
  static MessageBoxHook h;
  return h;
}

struct ButtonDef {
  QMessageBox::StandardButton button;
  int16_t result;
};

std::vector<ButtonDef> buttonsOf(int16_t style) {
  switch (style & 0x0F) {
    case MbOkCancel: return {{QMessageBox::Ok, IdOk}, {QMessageBox::Cancel, IdCancel}};
    case MbAbortRetryIgnore:
      return {{QMessageBox::Abort, IdAbort}, {QMessageBox::Retry, IdRetry},
              {QMessageBox::Ignore, IdIgnore}};
    case MbYesNoCancel:
      return {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo},
              {QMessageBox::Cancel, IdCancel}};
    case MbYesNo: return {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}};
    case MbRetryCancel: return {{QMessageBox::Retry, IdRetry}, {QMessageBox::Cancel, IdCancel}};
    default: return {{QMessageBox::Ok, IdOk}};
  }
}

// The box fixes its size to its text when it is shown, with little room for
// its title: then it is made wide enough for the whole title, and put wholly
// on the screen.
class Box final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    PlaceOnScreen(this);
  }
};

// What Esc or the title bar mean for a button set.
int16_t escapeResult(int16_t style) {
  switch (style & 0x0F) {
    case MbAbortRetryIgnore: return IdAbort;
    case MbYesNo: return IdNo;
    case MbOk: return IdOk;
    default: return IdCancel;
  }
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook h) { hook() = std::move(h); }

int16_t MessageBox(QWidget* owner, const QString& text, const QString& caption, int16_t style) {
  if (hook()) return hook()(text, caption, style);

  Box box(owner);
  box.setTextFormat(Qt::PlainText);
  box.setWindowTitle(caption);
  box.setText(text);
  switch (style & 0x70) {
    case MbIconCritical: box.setIcon(QMessageBox::Critical); break;
    case MbIconQuestion: box.setIcon(QMessageBox::Question); break;
    case MbIconExclamation: box.setIcon(QMessageBox::Warning); break;
    case MbIconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  const auto defs = buttonsOf(style);
  std::vector<std::pair<QAbstractButton*, int16_t>> made;
  for (const auto& d : defs) made.emplace_back(box.addButton(d.button), d.result);
  size_t def = (style & MbDefaultButton3) ? 2 : (style & MbDefaultButton2) ? 1 : 0;
  if (def < made.size()) box.setDefaultButton(static_cast<QPushButton*>(made[def].first));
  const int16_t esc = escapeResult(style);
  for (const auto& m : made)
    if (m.second == esc) box.setEscapeButton(m.first);
  box.exec();
  for (const auto& m : made)
    if (box.clickedButton() == m.first) return m.second;
  return esc;
}

}  // namespace platform
