/*
 * Builds the strip of picture buttons and carries out what each one does. ToolBar creates a button
 * for every entry of TaskBarIndexes, taking its hint, position and picture from functions that
 * switch on the index, and passes clicks and pointer moves to its parent when that is a Zethra.
 * The Zethra handlers then run a menu command, forward a code to the active child window, show
 * help or open the transfer chooser. Where a window must first say whether a command applies,
 * core::CommandReply carries the question and the answer, so it has to be set before each such
 * send and read straight after it.
 */
#include "main_window/tool_bar.h"

#include <QApplication>
#include <QEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <cmath>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/help.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/transfer.h"
#include "main_window/zethra.h"

namespace mainwin {

namespace {

constexpr int ButtonTwips = 345;
constexpr int BarTwips = 360;

// Adding half of tpp before dividing rounds to the nearest pixel: at 15 twips per pixel, 345 gives
// 352 / 15 = 23 and 360 gives 367 / 15 = 24. The bar is built in Zethra's constructor, before
// Form_Load fills core::TwipsPerPixelX, so a value that is not positive falls back to 15.
int twipsToPixels(int twips) {
  const int tpp = core::TwipsPerPixelX > 0 ? core::TwipsPerPixelX : 15;
  return (twips + tpp / 2) / tpp;
}

// An index is not a position: 777 stands in slot 11. Gives -1 for an index that is not in the
// table.
int slotOf(int16_t index) {
  for (size_t i = 0; i < TaskBarIndexes.size(); ++i)
    if (TaskBarIndexes[i] == index) return static_cast<int>(i);
  return -1;
}

// A small page with lines, the common part of several pictures.
void drawPage(QPainter& p, const QRectF& r) {
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setPen(QPen(QColor(90, 90, 90), 1));
  // The lines start 3 below the top edge and stop more than 1 above the bottom. A page from 1.5 to
  // 8.5 gets one line, at 4.5; one from 1.5 to 18.5 gets five, the last at 16.5.
  for (qreal y = r.top() + 3; y < r.bottom() - 1; y += 3) p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

void drawLetter(QPainter& p, const QRectF& r, const QString& letter, const QColor& fill) {
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(fill);
  p.drawEllipse(r);
  QFont f = p.font();
  f.setBold(true);
  // The size is cut to whole pixels: a circle 17 high gives 11.9, so 11. The painter keeps the
  // changed font and pen, which matters to anything drawn after the letter.
  f.setPixelSize(static_cast<int>(r.height() * 0.7));
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(r, Qt::AlignCenter, letter);
}

}  // namespace

QString TaskBarHint(int16_t index) {
  switch (index) {
    case 0: return QStringLiteral("Open a user file of any kind.");
    case 1: return QStringLiteral("Save current hit list as file.");
    case 2: return QStringLiteral("Print current hit list.");
    case 3: return QStringLiteral("Copy the text of the current window to the clipboard.");
    case 4: return QStringLiteral("Copy the picture of the current window to the clipboard.");
    case 5: return QStringLiteral("Invoke the help function.");
    case 6: return QStringLiteral("Extract selected hits to a new window.");
    case 7: return QStringLiteral("Extract all compounds related to the current hit list.");
    case 8: return QStringLiteral("Extract all properties related to the current hit list.");
    case 9: return QStringLiteral("Extract all references related to the current hit list.");
    case 10: return QStringLiteral("Create a graphical display of data.");
    // Button 777 ends here too, so it gets no tooltip.
    default: return QString();
  }
}

// Neighbouring buttons are 360 twips apart, 15 more than a button is wide; larger steps, such as
// 1440 to 2160, leave the gaps between groups. An unknown index shares 0 with the first button.
int TaskBarLeftTwips(int16_t index) {
  switch (index) {
    case 0: return 0;
    case 1: return 360;
    case 2: return 720;
    case 3: return 1080;
    case 4: return 1440;
    case 5: return 2160;
    case 6: return 2880;
    case 7: return 3240;
    case 8: return 3600;
    case 9: return 3960;
    case 10: return 4680;
    case 777: return 7440;
    default: return 0;
  }
}

QPixmap TaskBarPicture(int16_t index) {
  const int size = 20;
  QPixmap pm(size, size);
  // A new pixmap has undefined content, so it is cleared first. An index without a picture returns
  // it fully transparent.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel offsets put a one-pixel pen on pixel centres, which keeps straight edges sharp
  // under antialiasing.
  const QRectF all(1.5, 1.5, size - 3, size - 3);
  switch (index) {
    case 0: {  // an open folder
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(230, 190, 60));
      QPainterPath back;
      back.moveTo(2, 5); back.lineTo(7, 5); back.lineTo(9, 7); back.lineTo(16, 7); back.lineTo(16, 16);
      back.lineTo(2, 16); back.closeSubpath();
      p.drawPath(back);
      p.setBrush(QColor(250, 215, 90));
      QPainterPath front;
      front.moveTo(2, 16); front.lineTo(5, 10); front.lineTo(19, 10); front.lineTo(16, 16); front.closeSubpath();
      p.drawPath(front);
      break;
    }
    case 1: {  // a disk
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(40, 70, 150));
      p.drawRect(QRectF(2.5, 2.5, 15, 15));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(5.5, 2.5, 9, 6));
      p.setBrush(QColor(180, 180, 180));
      p.drawRect(QRectF(5.5, 11.5, 9, 6));
      break;
    }
    case 2: {  // a printer
      drawPage(p, QRectF(5.5, 1.5, 9, 7));
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(170, 170, 170));
      p.drawRect(QRectF(1.5, 8.5, 17, 7));
      drawPage(p, QRectF(5.5, 13.5, 9, 5));
      break;
    }
    case 3: {  // the text of a window
      drawPage(p, QRectF(3.5, 1.5, 13, 17));
      break;
    }
    case 4: {  // a picture
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(200, 230, 250));
      p.drawRect(QRectF(1.5, 3.5, 17, 13));
      p.setBrush(QColor(60, 150, 60));
      QPainterPath hill;
      hill.moveTo(2, 16); hill.lineTo(8, 9); hill.lineTo(12, 13); hill.lineTo(14, 11); hill.lineTo(18, 16);
      hill.closeSubpath();
      p.drawPath(hill);
      p.setBrush(QColor(240, 200, 0));
      p.drawEllipse(QRectF(12.5, 5.5, 3, 3));
      break;
    }
    case 5: drawLetter(p, all, QStringLiteral("?"), QColor(40, 90, 190)); break;
    case 6: {  // selected rows into a new window
      drawPage(p, QRectF(1.5, 1.5, 10, 13));
      p.setPen(QPen(QColor(200, 0, 0), 2));
      p.drawLine(QPointF(8, 12), QPointF(17, 12));
      p.drawLine(QPointF(14, 9), QPointF(17, 12));
      p.drawLine(QPointF(14, 15), QPointF(17, 12));
      break;
    }
    case 7: drawLetter(p, all, QStringLiteral("C"), QColor(0, 120, 0)); break;
    case 8: drawLetter(p, all, QStringLiteral("P"), QColor(0, 80, 170)); break;
    case 9: drawLetter(p, all, QStringLiteral("R"), QColor(160, 60, 0)); break;
    case 10: {  // a curve on axes
      p.setPen(QPen(Qt::black, 1));
      p.drawLine(QPointF(3, 2), QPointF(3, 17));
      p.drawLine(QPointF(3, 17), QPointF(18, 17));
      p.setPen(QPen(QColor(200, 0, 0), 1.5));
      QPainterPath curve;
      curve.moveTo(4, 15);
      // Half a sine wave, turned upwards because y grows downwards: x = 4 gives y = 15, x = 11
      // gives about 5, and x = 18 comes back to about 14.6.
      for (int x = 4; x <= 18; ++x) curve.lineTo(x, 15 - 10 * std::sin((x - 4) / 14.0 * 3.1));
      p.drawPath(curve);
      break;
    }
    case 777: {  // two arrows, there and back
      p.setPen(QPen(QColor(0, 100, 0), 2));
      p.drawLine(QPointF(2, 7), QPointF(17, 7));
      p.drawLine(QPointF(13, 3), QPointF(17, 7));
      p.setPen(QPen(QColor(0, 0, 160), 2));
      p.drawLine(QPointF(3, 13), QPointF(18, 13));
      p.drawLine(QPointF(3, 13), QPointF(7, 17));
      break;
    }
    default: break;
  }
  return pm;
}

QCursor TaskBarDragCursor(int16_t index) {
  if (index < 7 || (index > 10 && index != 777)) return QCursor(Qt::ArrowCursor);
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the pixmap before QCursor
    // takes it.
    QPainter p(&pm);
    // The arrow at the hot spot, the button's picture beside it.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    const QPointF arrow[] = {{0, 0}, {0, 12}, {3, 9}, {6, 14}, {8, 13}, {5, 8}, {9, 8}};
    p.drawPolygon(arrow, 7);
    p.drawPixmap(10, 10, TaskBarPicture(index));
  }
  // The hot spot 0, 0 is the first point of the arrow polygon, its tip.
  return QCursor(pm, 0, 0);
}

// The control's topic wins unless the window's is negative: 5 and 12 give 12, 5 and 0 give 5, but
// -1 and 12 give -1, which leads to the contents page.
int32_t ChooseHelpTopic(int32_t windowTopic, int32_t controlTopic) {
  if (windowTopic >= 0 && controlTopic > 0) return controlTopic;
  return windowTopic;
}

int32_t HelpContextOf(const QWidget* w) {
  if (!w) return 0;
  bool ok = false;
  // A missing property or one that is no number leaves ok false and counts as 0, the same as no
  // topic.
  const int32_t v = w->property("HelpContextID").toInt(&ok);
  return ok ? v : 0;
}

std::optional<int32_t> TransferNumberEntry(const QString& entry) {
  const std::optional<double> typed = core::NumberInBox(entry);
  if (!typed) return std::nullopt;
  // Rounding comes before the range check, so 2147483647.4 still passes as 2147483647. In the
  // default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  const double v = std::nearbyint(*typed);
  // The limits must be checked before the cast, since converting a double outside the int32_t
  // range is undefined. NaN would slip through both comparisons, hence the isfinite test.
  if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0) return std::nullopt;
  return static_cast<int32_t>(v);
}

// The order is fixed by transferChooser, whose switch takes the options by position, counted from
// 1. The structure options come last so that the first four keep their numbers without them.
QStringList TransferChoices(bool withStructure) {
  QStringList options{QStringLiteral("Send a text"), QStringLiteral("Send a number"),
                      QStringLiteral("Send a 'request'"), QStringLiteral("Send Text via DDE ('binary')")};
  if (withStructure) options << QStringLiteral("Send MOLfile as Text") << QStringLiteral("Send MOLfile via DDE");
  return options;
}

ToolBar::ToolBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Picture1"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(pal);
  setFixedHeight(twipsToPixels(BarTwips));
  const int side = twipsToPixels(ButtonTwips);
  // The buttons are children of the bar, so Qt deletes them; buttons_ only keeps the pointers, in
  // the order of TaskBarIndexes. They stand at fixed positions, not in a layout.
  for (size_t i = 0; i < TaskBarIndexes.size(); ++i) {
    const int16_t index = TaskBarIndexes[i];
    auto* b = new QToolButton(this);
    b->setObjectName(QStringLiteral("TaskBar_%1").arg(index));
    b->setIcon(QIcon(TaskBarPicture(index)));
    b->setIconSize(QSize(side - 5, side - 5));
    b->setAutoRaise(false);
    // A click must not take the focus from the child window, because the help button looks for the
    // topic of the control that has it.
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(twipsToPixels(TaskBarLeftTwips(index)), 0, side, side);
    b->setToolTip(TaskBarHint(index));
    // Without tracking, move events would arrive only while a mouse button is held down, and
    // hovering would not refresh the hint.
    b->setMouseTracking(true);
    b->installEventFilter(this);
    // The index is captured by value because the loop variable is gone by the time of a click. The
    // parent is looked up at each click, and one that is no Zethra gets nothing.
    connect(b, &QToolButton::clicked, this, [this, index] {
      if (auto* main = qobject_cast<Zethra*>(parentWidget())) main->TaskBar_Click(index);
    });
    buttons_[i] = b;
  }
}

// Null for an unknown index; callers that pass a fixed index from the table use the result without
// a check.
QToolButton* ToolBar::TaskBar(int16_t index) const {
  const int i = slotOf(index);
  return i < 0 ? nullptr : buttons_[static_cast<size_t>(i)];
}

bool ToolBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
    for (int16_t index : TaskBarIndexes) {
      if (watched != TaskBar(index)) continue;
      // An Enter event reports the corner 0, 0 instead of the real position. That is enough, since
      // TaskBar_MouseMove works out the same button rectangle from any point.
      QPoint local(0, 0);
      if (event->type() == QEvent::MouseMove) local = static_cast<QMouseEvent*>(event)->position().toPoint();
      if (auto* main = qobject_cast<Zethra*>(parentWidget())) main->TaskBar_MouseMove(index, local);
      break;
    }
  }
  // The event goes on to the button even after it was reported, so its own hover and press
  // behaviour stays intact.
  return QWidget::eventFilter(watched, event);
}

// --- The main window's handlers -------------------------------------------------------------

void Zethra::UpdateToolbar() {
  if (!toolBar_) return;
  toolBar_->update();
  for (int16_t index : {7, 8, 9, 10, 777}) toolBar_->TaskBar(static_cast<int16_t>(index))->setVisible(true);
  for (int16_t index = 0; index <= 9; ++index) toolBar_->TaskBar(index)->setEnabled(true);
  // The graph button starts disabled after every update; results::EnableGraphButton, set in
  // Form_Load, switches it on again.
  toolBar_->TaskBar(10)->setEnabled(false);
}

void Zethra::TaskBar_MouseMove(int16_t index, const QPoint& inButton) {
  // Leaves out 777, which has no hint text.
  if (index < 0 || index > 10) return;
  QToolButton* b = toolBar_->TaskBar(index);
  const QPoint cursor = b->mapToGlobal(inButton);
  core::ScreenRegion r;
  // Taking the position inside the button from the global one gives the button's global corner: a
  // pointer at 104, 56 that is 4, 6 inside the button gives 100, 50. The hint thus gets the whole
  // button's rectangle, wherever the pointer is.
  r.Left = static_cast<int16_t>(cursor.x() - inButton.x());
  r.Top = static_cast<int16_t>(cursor.y() - inButton.y());
  r.Right = static_cast<int16_t>(r.Left + b->width());
  r.Bottom = static_cast<int16_t>(r.Top + b->height());
  core::ShowHint(TaskBarHint(index), r);
}

void Zethra::ShowHelpOfActiveWindow() {
  platform::Form* target = CommandTarget();
  // The focus widget may be the window itself; it then counts as having no control topic, so that
  // the window's topic is not taken twice.
  QWidget* focused = target->focusWidget();
  const int32_t topic =
      ChooseHelpTopic(HelpContextOf(target), focused && focused != target ? HelpContextOf(focused) : 0);
  if (topic >= 1)
    core::ShowHelpTopic(topic);
  else
    core::ShowHelpContents();
}

void Zethra::keyPressEvent(QKeyEvent* event) {
  // A child window that has no F1 of its own passes it up to here.
  if (event->key() == Qt::Key_F1) {
    ShowHelpOfActiveWindow();
    return;
  }
  platform::Form::keyPressEvent(event);
}

void Zethra::TaskBar_Click(int16_t index) {
  platform::Form* active = ActiveChild();
  platform::Form* target = CommandTarget();
  const core::DatabaseSlot& m = core::Slots[core::SlotMain];
  switch (index) {
    case 0:
      // With a main database open the button opens a file; without one it opens a database.
      if (m.SlotLevel != core::LevelClosed)
        MnuFOpen_Click();
      else
        MnuFDatabaseOpen_Click();
      break;
    case 1: ForwardToActive(core::CmdSave); break;
    case 2: ForwardToActive(core::CmdPrint); break;
    case 3: ForwardToActive(core::CmdCopyText); break;
    case 4: ForwardToActive(core::CmdCopyImage); break;
    case 5: ShowHelpOfActiveWindow(); break;
    case 6: MnuSExtract_Click(); break;
    // The three extract buttons stay enabled in UpdateToolbar, so an empty record kind is caught
    // here and the click does nothing.
    case 7: if (m.CompoundCount >= 1) ForwardToActive(core::CmdExtractCompounds); break;
    case 8: if (m.PropertyCount >= 1) ForwardToActive(core::CmdExtractProperties); break;
    case 9: if (m.ReferenceCount >= 1) ForwardToActive(core::CmdExtractReferences); break;
    case 10: {
      // The target is asked first and gets the same command again, as an order, only when it
      // answers that it applies. The question must be set anew because the reply is shared and may
      // hold an earlier answer.
      core::CommandReply = core::ReplyAsk;
      core::SendCommand(target, core::CmdGraph);
      if (core::CommandReply == core::ReplyApplies) {
        core::CommandReply = core::ReplyPerform;
        core::SendCommand(target, core::CmdGraph);
        break;
      }
      core::CommandReply = core::ReplyPerform;
      // Second attempt, for a target that does not take the graph command itself. The request goes
      // out as -1; only if the target changes it to 0 or more is the command sent once more, now
      // with -2.
      core::XYDataRequest = -1;
      core::SendCommand(target, core::CmdGraphData);
      if (core::XYDataRequest >= 0) {
        core::XYDataRequest = -2;
        core::SendCommand(target, core::CmdGraphData);
      }
      break;
    }
    case 777: transferChooser(); break;
    default: break;
  }
  // The focus goes back to the active window's control.
  if (QPointer<platform::Form> still = active; still && platform::Form::IsOpen(still))
    if (QWidget* w = still->focusWidget()) w->setFocus();
}

void Zethra::transferChooser() {
  platform::Form* active = ActiveChild();
  // Without an active child nobody changes the reply, so it stays a question and the structure
  // options are not offered.
  core::CommandReply = core::ReplyAsk;
  if (active) core::SendCommand(active, core::CmdSelectStructure);
  const bool withStructure = core::CommandReply == core::ReplyApplies;
  const int16_t choice = core::ChooseOption(QStringLiteral("Interprogram-Transfer"),
                                            QStringLiteral("Select, which type of transmission you want to do"),
                                            TransferChoices(withStructure));
  // Ends the question, so that the shared reply is not left at asking while the chosen transfer
  // runs.
  core::CommandReply = core::ReplyPerform;
  auto ask = [this](const QString& prompt) {
    return QInputDialog::getText(this, core::AppTitle, prompt);
  };
  switch (choice) {
    case 1: core::SendText(ask(QStringLiteral("Enter text to send"))); break;
    case 2: {
      bool ok = false;
      const QString entry = QInputDialog::getText(this, core::AppTitle, QStringLiteral("Enter a number to send"),
                                                  QLineEdit::Normal, QString(), &ok);
      // A cancelled dialog ends quietly, whereas an empty entry that was confirmed goes on to the
      // number check and its message.
      if (!ok) break;
      const std::optional<int32_t> n = TransferNumberEntry(entry);
      if (!n) {
        // TransferNumberEntry gives nothing in both failing cases. Parsing the entry again tells a
        // number that is too large, such as 3000000000, from a text that is no number.
        if (core::NumberInBox(entry))
          core::ShowMessage(QStringLiteral("Number out of range"));
        else
          core::ShowNotANumber(QStringLiteral("Number to send"), entry);
        break;
      }
      core::SendNumber(*n);
      break;
    }
    case 3: core::SendRequest(); break;
    case 4: core::SendTextViaDDE(ask(QStringLiteral("Enter text to send")), core::TransferItemText); break;
    // The argument selects the way the MOLfile goes: 0 as text, 1 via DDE, matching the last two
    // options of TransferChoices.
    case 5: if (withStructure) core::SendMolfile(0); break;
    case 6: if (withStructure) core::SendMolfile(1); break;
    default: break;
  }
}

}  // namespace mainwin
