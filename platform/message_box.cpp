#include "platform/message_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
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

// The box fixes its size to its contents each time it lays itself out (when
// it is shown, and again when the window manager has framed it or its font
// or style change), with no room for its title.  A row as wide as the title
// needs, below the buttons, keeps it wide enough through every layout.
// Called once the box holds everything, for its layout is made anew when
// the icon changes.
void MakeRoomForTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  const QMargins margins = grid->contentsMargins();
  const int width = TitleWidth(box.windowTitle(), QApplication::font()) - margins.left() - margins.right();
  grid->addItem(new QSpacerItem(std::max(width, 0), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

// Put wholly on the screen when it is shown.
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
  MakeRoomForTitle(box);
  box.exec();
  for (const auto& m : made)
    if (box.clickedButton() == m.first) return m.second;
  return esc;
}

}  // namespace platform
