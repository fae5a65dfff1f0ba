/*
 * Runs a requester's long engine call behind a modal window that shows progress and offers Stop.
 * RunLongJob records the requester and shows the window; showing or activating it hands the engine
 * a set of callbacks. The start callback sends CmdRun to the requester and stays inside that call,
 * while the progress callback updates the text and the bar. When the call returns, the window
 * unloads itself. CancelFlag carries the outcome of Stop beyond the window's life, and JobStarted
 * decides whether Stop closes the window or only asks the engine to cancel.
 */
#include "core/progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "core/command_channel.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace core {

// A QPointer, so it turns null by itself if the requester is destroyed.
QPointer<platform::Form> JobCaller;
int16_t CancelFlag = CancelNone;

namespace {
constexpr int BarLeft = 16;
constexpr int BarTop = 48;
constexpr int InnerWidth = 300;
}  // namespace

SuchStatus::SuchStatus(QWidget* parent)
    : platform::Form(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("SuchStatus"));
  setWindowTitle(QStringLiteral(".. working .."));
  MessagePic = new QWidget(this);
  MessagePic->setObjectName(QStringLiteral("MessagePic"));
  MessagePic->hide();
  Label1 = new QLabel(QStringLiteral("hits:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label1->setGeometry(BarLeft, 12, 60, 22);
  Label2 = new QLabel(QStringLiteral("0"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setTextFormat(Qt::PlainText);
  Label2->setGeometry(BarLeft + 68, 12, InnerWidth - BarLeft - 84, 22);
  Shape1 = new QWidget(this);
  Shape1->setObjectName(QStringLiteral("Shape1"));
  Shape1->setAutoFillBackground(true);
  QPalette pal = Shape1->palette();
  pal.setColor(QPalette::Window, QColor(0, 0, 255));
  Shape1->setPalette(pal);
  Ende = new QPushButton(QStringLiteral("St&op"), this);
  Ende->setObjectName(QStringLiteral("Ende"));
  Ende->setCursor(Qt::ArrowCursor);
  Ende->setGeometry(InnerWidth / 2 - 45, BarTop + 40, 90, 28);
  connect(Ende, &QPushButton::clicked, this, &SuchStatus::Ende_Click);
  Prozent.setHandler([this] { Prozent_Change(); });
  setFixedSize(InnerWidth, BarTop + 40 + 28 + 14);
}

void SuchStatus::Form_Load() {
  CancelFlag = CancelNone;
  JobStarted = false;
  const int barHeight = Ende->height() - 6;
  Shape1->setGeometry(BarLeft, BarTop, 0, barHeight);
  const int x1 = BarLeft - 3, x2 = width() - BarLeft + 3;
  // With a width of 300 this is 287 - 13 - 6 = 268, the space between the margins of 16.
  // Prozent_Change scales the bar by it.
  BarFullWidth = static_cast<int16_t>(x2 - x1 - 6);
  CenterForm(this);
}

void SuchStatus::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int x1 = BarLeft - 3, y1 = BarTop - 3, x2 = width() - BarLeft + 3, y2 = y1 + Ende->height() - 2;
  for (int k = 0; k < 3; ++k) Draw3DFrame(p, x1 - k, y1 - k, x2 + k, y2 + k);
}

void SuchStatus::activate() {
  // The callbacks hold a guarded pointer, so a signal arriving after the window is destroyed does
  // nothing.
  QPointer<SuchStatus> self(this);
  ProgressTarget target;
  target.jobStart = [self] { if (self) self->MessagePic_KeyDown(); };
  target.progress = [self] { if (self) self->MessagePic_MouseMove(2, 0); };
  target.pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
  CANCELSEARCHADDRESS(target, MainClient);
}

void SuchStatus::showEvent(QShowEvent* event) {
  platform::Form::showEvent(event);
  activate();
}

void SuchStatus::changeEvent(QEvent* event) {
  platform::Form::changeEvent(event);
  // Registration happens on showing and again on activation, so more than one start signal may
  // come; JobStarted keeps the job from running twice.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) activate();
}

void SuchStatus::MessagePic_KeyDown() {
  // Paints the window before the long call occupies the thread. The events handled next may
  // include a Stop that unloads the window, so the loaded state is tested only after them.
  repaint();
  QCoreApplication::processEvents();
  if (JobStarted || !IsLoaded()) return;
  // Must be set before the command goes out: from here on Ende_Click leaves the window open and
  // this method unloads it.
  JobStarted = true;
  {
    platform::WaitCursor busy;
    SendCommand(JobCaller, CmdRun);
  }
  Unload();
}

void SuchStatus::MessagePic_MouseMove(int x, int y) {
  if (x != 2 || y != 0) return;
  std::string text;
  // Stays -1 if the engine supplies no percentage; a value outside 0 to 100 leaves the bar as it
  // was.
  int32_t percent = -1;
  GETSEARCHINGSTATUS(text, percent, MainClient);
  Label2->setText(RightTrimmed(platform::fromEngine(text)));
  if (percent >= 0 && percent <= 100) Prozent.setValue(static_cast<int16_t>(percent));
}

void SuchStatus::Prozent_Change() {
  const int v = Prozent.value();
  // A negative value fills the whole bar. Otherwise integer division rounds down: 50 of 268 gives
  // 134, and 1 gives 2.
  const int w = v < 0 ? BarFullWidth : v * BarFullWidth / 100;
  Shape1->resize(w, Shape1->height());
  Shape1->setVisible(w > 0);
}

void SuchStatus::Ende_Click() {
  CancelFlag = CancelStopped;
  CANCELSEARCH(MainClient);
  // Before the engine has started the job there is nothing to wait for.
  if (!JobStarted) Unload();
}

void SuchStatus::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Ende_Click();
    return;
  }
  platform::Form::keyPressEvent(event);
}

void SuchStatus::closeEvent(QCloseEvent* event) {
  // The title bar means Stop; the window stays until the engine call returns.
  event->ignore();
  Ende_Click();
}

// An empty target replaces the callbacks that activate() registered.
void SuchStatus::Form_Unload() { CANCELSEARCHADDRESS({}, MainClient); }

void RunLongJob(platform::Form* requester) {
  // Set before the window is shown, because the start signal can arrive while it is showing.
  JobCaller = requester;
  auto* w = new SuchStatus;
  w->ShowModal(MainForm.data());
}

}  // namespace core
