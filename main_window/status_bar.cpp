/*
 * Draws the status line and reacts to two value slots, one for messages and one for hints. A
 * message code written to its slot is turned into text and shown in a label that lies over the
 * right end of the bar. A hint is copied into a string and painted by the bar itself at the left,
 * so the label covers it where the two meet. Own texts go through the same message slot under the
 * code MsgText.
 */
#include "main_window/status_bar.h"

#include <QLabel>
#include <QPainter>

#include "core/main_loop.h"
#include "core/shared_state.h"
#include "core/status.h"

namespace mainwin {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Picture2"));
  QFont f = font();
  f.setPointSizeF(8.25);
  f.setBold(true);
  setFont(f);
  // The height is 270 twips but at least 18 pixels: 15 twips per pixel give 18, 12 give 22. The
  // inner maximum keeps a zero scale from dividing.
  setFixedHeight(std::max(18, 270 / std::max<int>(1, core::TwipsPerPixelY)));
  ShortMessage = new QLabel(this);
  ShortMessage->setObjectName(QStringLiteral("ShortMessage"));
  ShortMessage->setTextFormat(Qt::PlainText);
  ShortMessage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ShortMessage->setAutoFillBackground(true);
  QPalette pal = ShortMessage->palette();
  pal.setColor(QPalette::Window, QColor(255, 255, 0));
  pal.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
  ShortMessage->setPalette(pal);
  ShortMessage->setFont(f);
  ShortMessage->hide();
  // The handlers use the label, so they are set only after it has been created.
  ShortMessageBar.setHandler([this] { ShortMessageBar_Change(); });
  ShortInfoBar.setHandler([this] { ShortInfoBar_Change(); });
}

// Gives the built-in wording of a code; the empty result for other codes is what makes
// ShortMessageBar_Change take the message down.
QString StatusBar::MessageText(int16_t code) {
  switch (code) {
    case core::MsgCopied: return QStringLiteral("Data is copied to clipboard");
    case core::MsgSaved: return QStringLiteral("Data have been saved");
    case core::MsgNoData: return QStringLiteral("No data for the requested function available.");
    case core::MsgNothingToSearch: return QStringLiteral("Nothing to search");
    case core::MsgWrongDragData: return QStringLiteral("Wrong data for drag-drop");
    case core::MsgDone: return QStringLiteral("Function successful");
    case core::MsgNotFound: return QStringLiteral("Entry not found");
    case core::MsgOtherDatabase: return QStringLiteral("Hits belong to different databases");
    case core::MsgFileDamaged: return QStringLiteral("The database file is damaged");
    default: return {};
  }
}

void StatusBar::ShortMessageBar_Change() {
  const int16_t code = ShortMessageBar.value();
  if (code == core::MsgNone) {
    ShortMessage->hide();
    ShortMessage->clear();
    return;
  }
  const QString own = core::StatusMessageText();
  // MsgText takes the text kept by ShowText. For other codes a non-empty StatusMessageText goes
  // before the built-in wording.
  const QString text = code == core::MsgText ? text_ : own.isEmpty() ? MessageText(code) : own;
  if (text.isEmpty()) {   // 6 and unknown codes remove the message
    ShortMessageBar.setValue(core::MsgNone);
    return;
  }
  showMessage(text);
}

void StatusBar::ShowText(const QString& text) {
  // Stored before the slot is written, because the slot's handler reads it.
  text_ = text;
  if (ShortMessageBar.value() == core::MsgText && !text.isEmpty())
    showMessage(text);   // the slot keeps its value: shown anew
  else
    ShortMessageBar.setValue(text.isEmpty() ? core::MsgNone : core::MsgText);
}

void StatusBar::showMessage(const QString& text) {
  ShortMessage->setText(QLatin1Char(' ') + text + QLatin1Char(' '));
  placeMessage();
  ShortMessage->show();
  ShortMessage->raise();
  core::MainLoop(core::LoopMessageShown);
}

void StatusBar::placeMessage() {
  // The label is as wide as its text plus 4 pixels and ends at the right edge: a bar of 600 and a
  // text of 96 put it at 500 with width 100. A text wider than the bar gets a negative left
  // position and loses its beginning, not its end.
  const int w = ShortMessage->fontMetrics().horizontalAdvance(ShortMessage->text()) + 4;
  ShortMessage->setGeometry(width() - w, 0, w, height());
}

void StatusBar::ShortInfoBar_Change() {
  const int16_t code = ShortInfoBar.value();
  if (code == core::HintClear) {
    drawn_.clear();
    update();
    return;
  }
  // Ignores HintShown, the value this handler itself writes once the hint is up.
  if (code != core::HintShow) return;
  drawn_ = QLatin1Char(' ') + core::InfoTipText;
  update();
  core::MainLoop(core::LoopHintShown);
  ShortInfoBar.setValue(core::HintShown);
}

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  p.setPen(QColor(160, 160, 160));
  p.drawLine(0, 0, width(), 0);
  // With no hint the bar stops after background and top line, which is how a cleared hint
  // disappears.
  if (drawn_.isEmpty()) return;
  p.setPen(palette().color(QPalette::WindowText));
  p.setFont(font());
  p.setClipRect(rect());
  p.drawText(QRect(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             drawn_);
}

void StatusBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Keeps a shown message at the right edge; a hidden one gets its place in showMessage.
  if (ShortMessage->isVisible()) placeMessage();
}

}  // namespace mainwin
