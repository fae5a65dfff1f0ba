// The progress window of long engine operations and its protocol: the
// requester registers as JobCaller and shows the window; the engine's start
// signal makes the window send 16 to the requester, which makes its long
// call; progress arrives meanwhile; Stop asks the engine to cancel.
#pragma once

#include <QPointer>
#include <cstdint>

#include "platform/form.h"

class QLabel;
class QPushButton;
class QWidget;

namespace core {

enum CancelState : int16_t { CancelNone = 0, CancelStopped = -1, CancelImportAborted = -2 };

extern QPointer<platform::Form> JobCaller;
extern int16_t CancelFlag;

class SuchStatus : public platform::Form {
  Q_OBJECT

 public:
  explicit SuchStatus(QWidget* parent = nullptr);

  QWidget* MessagePic = nullptr;   // hidden: the engine's signals arrive here
  QLabel* Label1 = nullptr;        // "hits:"
  QLabel* Label2 = nullptr;        // the engine's status text
  QWidget* Shape1 = nullptr;       // the bar
  QPushButton* Ende = nullptr;     // "St&op"
  platform::ValueSlot Prozent;     // the percentage; writing it redraws the bar

  bool JobStarted = false;
  int16_t BarFullWidth = 0;

  // The engine's signals.
  void MessagePic_KeyDown();
  void MessagePic_MouseMove(int x, int y);
  void Ende_Click();

 protected:
  void Form_Load() override;
  void Form_Unload() override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void activate();
  void Prozent_Change();
};

// Runs a long operation for requester: sets JobCaller and shows the
// progress window modally; returns when the requester's CmdRun handler has
// made its call (or was stopped).  The requester reads its results and
// CancelFlag afterwards.
void RunLongJob(platform::Form* requester);

}  // namespace core
