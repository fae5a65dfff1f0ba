/*
 * Exchanges numbers, texts, questions and molfiles with a partner program over local sockets.
 * Outgoing calls first go through FindPartner, which starts the partner if needed and has it
 * answer one frame, and then through Send, which waits for the reply while events are still
 * processed. Incoming frames reach Receive, which turns them into work for the server to run. A
 * received molfile is pasted into an engine drawing slot and handed to the structure editor.
 */
#include "core/transfer.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLocalSocket>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <memory>

#include "core/command_channel.h"
#include "core/hand_over.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/startup.h"
#include "core/structure_editor_open.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/screen.h"
#include "platform/text_codec.h"
#include "platform/transfer_link.h"

namespace core {

int AnswerWaitMs = platform::FrameTimeoutMs;

namespace {

// Set only while this program listens; sending works without it, so its users test it first.
std::unique_ptr<platform::TransferServer> Server;

// This side listens under OwnSide and sends to PartnerSide; the partner must use the two names the
// other way round.
const QString OwnSide = QStringLiteral("Projekt1");
const QString PartnerSide = QStringLiteral("Projekt2");
const QString PlainCaption = QStringLiteral("1st Program");

void PlainBox(const QString& text) { platform::MessageBox(nullptr, text, PlainCaption, platform::MbOk); }

void NoAnswer() { PlainBox(QStringLiteral("The partner program did not answer")); }

// "Str": a blank before a number that is not negative.
QString Str(int32_t n) { return n >= 0 ? QStringLiteral(" ") + QString::number(n) : QString::number(n); }

// The main window comes forward; no handle crosses.
void RaiseMainWindow() {
  // MainForm is null until the main window has loaded and again once it is deleted; nothing is
  // raised then.
  if (QWidget* w = MainForm.data()) {
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
  }
}

// Shows no box and pastes nothing itself: it returns closures, in later for work and in ask for a
// question whose result is a number. They capture copies, so they do not depend on the frame's
// lifetime. An unknown code gives an empty reply.
platform::TransferServer::Reply Receive(const platform::Frame& f) {
  platform::TransferServer::Reply r;
  if (f.kind == platform::FramePoke) {
    const QString text = f.text;
    const int32_t item = f.code;
    r.later = [text, item] {
      if (item == TransferItemMolfile)
        PasteReceivedMolfile(text);
      else
        ShowMessage(QStringLiteral("DDE-Transmission!! - ") + QString::number(item) + CrLf + text);
    };
    return r;
  }
  switch (f.code) {
    case TransferNumber: {
      const int32_t n = f.value;
      r.later = [n] { ShowMessage(QStringLiteral("You transmitted the number ") + Str(n)); };
      break;
    }
    case TransferText: {
      const QString text = f.text;
      r.later = [text] {
        // A plain text frame has no item number, so a molfile is recognised by the word "MOLFILE"
        // in it; other text is just shown.
        if (text.contains(QLatin1String("MOLFILE")))
          PasteReceivedMolfile(text);
        else
          ShowMessage(QStringLiteral("Text-Transmission") + CrLf + text);
      };
      break;
    }
    case TransferRequest:
      r.ask = [] {
        // The button's id is the answer; SendRequest compares the answer it receives with the same
        // ids.
        return static_cast<int32_t>(AskMessage(QStringLiteral("Accept the transmission?"),
                                               platform::MbYesNoCancel + platform::MbIconQuestion));
      };
      break;
    case TransferGetMainWindow: r.later = [] { RaiseMainWindow(); }; break;
    default: break;
  }
  return r;
}

// How long an exchange runs under the wait cursor alone before the note
// comes up: a partner that answers at once shows nothing.
constexpr int WaitNoteDelayMs = 500;

// The note shown while a send waits for the partner (its user may be
// deciding on a question): modal, so that the rest of this program stays
// as it was, and with Cancel, which gives up the wait.
class WaitNote : public QDialog {
 public:
  explicit WaitNote(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TransferWaitNote"));
    setWindowTitle(PlainCaption);
    setWindowModality(Qt::ApplicationModal);
    auto* text = new QLabel(QStringLiteral("Waiting for the partner program\u2026"), this);
    text->setObjectName(QStringLiteral("LabelWaiting"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CommandCancel"));
    cancel->setDefault(true);
    auto* column = new QVBoxLayout(this);
    column->addWidget(text);
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected to rejected rather than to the button, so that Escape and closing the note also
    // count as giving up.
    connect(this, &QDialog::rejected, this, [this] { cancelled_ = true; });
  }
  bool cancelled() const { return cancelled_; }

 private:
  bool cancelled_ = false;
};

// One message to the partner; nullopt (after the box) when it did not
// answer or refused, and nullopt without a box when the user gave up the
// wait.
std::optional<int32_t> Send(const platform::Frame& f, int timeoutMs) {
  // Held for the whole exchange, during which pump processes events; released below before any box
  // is shown.
  if (Server) Server->setHeld(true);
  // Optional, so that pump can end the wait cursor early when the note takes over.
  std::optional<platform::WaitCursor> busy(std::in_place);
  std::unique_ptr<WaitNote> note;
  QElapsedTimer clock;
  clock.start();
  // Widgets need a QApplication; under a bare QCoreApplication the wait runs without a note.
  const bool windows = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  // Exchange is given this to call while it waits; the result turns false once the user has
  // cancelled the note.
  auto pump = [&] {
    if (!note && windows && clock.elapsed() >= WaitNoteDelayMs) {
      // The note says what goes on; the cursor need not.
      busy.reset();
      note = std::make_unique<WaitNote>(MainForm.data());
      note->show();
      note->raise();
    }
    // Only the modal note takes input, so a click reaches no other window.
    QCoreApplication::processEvents(note ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents,
                                    10);
    return !(note && note->cancelled());
  };
  const std::optional<platform::Frame> answer =
      platform::Exchange(platform::TransferSocketPath(PartnerSide), f, timeoutMs, pump);
  // Read before the note is destroyed, because the flag lives in it.
  const bool cancelled = note && note->cancelled();
  note.reset();
  busy.reset();
  if (Server) Server->setHeld(false);
  // Tested before the answer, so a cancelled wait shows no box, even if an answer came in at the
  // last moment.
  if (cancelled) return std::nullopt;
  if (!answer || answer->kind != platform::FrameAnswer) {
    NoAnswer();
    return std::nullopt;
  }
  return answer->code;
}

// Tests by a real connection, since a socket file can outlast its program. One call can block for
// up to 300 ms.
bool PartnerListens() {
  const QString path = platform::TransferSocketPath(PartnerSide);
  if (!platform::OwnSocket(path)) return false;
  QLocalSocket probe;
  probe.connectToServer(path);
  const bool up = probe.waitForConnected(300);
  probe.abort();
  return up;
}

}  // namespace

void InitTransferWindow() {
  if (Server) return;
  Server = std::make_unique<platform::TransferServer>(Receive);
  QString reason;
  // Without a listening socket the server is dropped, and a later call may try again.
  if (!Server->listen(platform::TransferSocketPath(OwnSide), reason)) Server.reset();
}

void CloseTransferWindow() { Server.reset(); }

// True only when the partner has answered a frame, not merely when its socket accepts a
// connection. That frame also asks the partner to bring its main window forward.
bool FindPartner() {
  if (!PartnerListens()) {
    const QString program = ProgramDir + QStringLiteral("inter2");
    const QFileInfo fi(program);
    int code = 0;
    QString why;
    // The order matters: the last condition is the one that starts the program, so it is reached
    // only for an existing, executable file.
    if (!fi.exists()) {
      code = 2;
      why = QStringLiteral(" not found");
    } else if (!fi.isExecutable() || fi.isDir()) {
      code = 5;
      why = QStringLiteral(" is not a program that can be run");
    } else if (!QProcess::startDetached(fi.absoluteFilePath(), {})) {
      code = 31;
      why = QStringLiteral(" could not be started");
    }
    if (code != 0) {
      PlainBox(QStringLiteral("Error launching program, code ") + Str(code) + CrLf +
               fi.absoluteFilePath() + why);
      return false;
    }
    // The partner's socket appears once it runs.
    QElapsedTimer clock;
    clock.start();
    // User input is held back during this wait of about ten seconds, so no second send can be
    // started by a click.
    while (!PartnerListens() && clock.elapsed() < 10000) {
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
      QThread::msleep(20);
    }
    // The loop also ends when its time is up, so the partner is probed once more.
    if (!PartnerListens()) {
      NoAnswer();
      return false;
    }
  }
  platform::Frame f;
  f.code = TransferGetMainWindow;
  return Send(f, AnswerWaitMs).has_value();
}

void SendNumber(int32_t n) {
  if (!FindPartner()) return;
  platform::Frame f;
  f.code = TransferNumber;
  f.value = n;
  // The result can be ignored, because Send has already told the user about a missing answer.
  Send(f, AnswerWaitMs);
}

void SendText(const QString& text) {
  if (!FindPartner()) return;
  platform::Frame f;
  f.code = TransferText;
  f.text = text;
  Send(f, AnswerWaitMs);
}

void SendRequest() {
  if (!FindPartner()) return;
  platform::Frame f;
  f.code = TransferRequest;
  // Two minutes instead of AnswerWaitMs, because a person on the other side has to decide.
  const std::optional<int32_t> answer = Send(f, 120000);
  // Done before the answer is looked at, so this program comes forward even after a failed or
  // cancelled wait.
  RaiseMainWindow();
  QApplication::processEvents();
  if (!answer) return;
  switch (*answer) {
    case platform::IdYes: PlainBox(QStringLiteral("The request was accepted")); break;
    case platform::IdNo: PlainBox(QStringLiteral("The request was denied")); break;
    case platform::IdCancel: PlainBox(QStringLiteral("The request was cancelled")); break;
    default: break;
  }
}

void SendTextViaDDE(const QString& text, int32_t item) {
  if (!FindPartner()) return;
  platform::Frame f;
  f.kind = platform::FramePoke;
  f.code = item;
  f.text = text;
  Send(f, AnswerWaitMs);
}

void SendMolfile(int16_t mode) {
  QWidget* main = MainForm.data();
  if (!main) return;
  platform::Form* active = nullptr;
  if (QMdiArea* area = MainMdiArea())
    if (QMdiSubWindow* sub = area->activeSubWindow()) active = qobject_cast<platform::Form*>(sub->widget());
  if (!active) return;
  // Set before the command, so that the window performs it instead of treating it as a query.
  CommandReply = ReplyPerform;
  SendCommand(active, CmdSelectStructure);
  std::string mol;
  // Here 0 means success, unlike the structure file calls, where 0 means failure.
  if (COPYMOLCG(mol, MainClient) != 0) {
    std::string reason;
    GETENGINEMESSAGE(reason, MainClient);
    ShowMessage(platform::fromEngine(reason));
    return;
  }
  const QString text = QString::fromUtf8(mol).trimmed();
  // Mode 0 sends a text frame, which a receiver like Receive pastes only if it holds "MOLFILE";
  // other modes name the item, so the content is not searched.
  if (mode == 0)
    SendText(text);
  else
    SendTextViaDDE(text, TransferItemMolfile);
}

void PasteReceivedMolfile(const QString& text) {
  const int32_t slot = PASTEMOLCG(text.toUtf8().toStdString(), MainClient);
  if (slot <= 0) {
    std::string reason;
    GETENGINEMESSAGE(reason, MainClient);
    ShowMessage(QStringLiteral("The received structure cannot be read") + CrLf + platform::fromEngine(reason));
    return;
  }
  // Cleared first, so no field of an earlier hand-over reaches the editor with this drawing.
  ClearHandOverRecord();
  HandOver.Session = MainClient;
  HandOver.Drawing = slot;
  HandOver.DrawingKind = 1;
  if (!OpenStructureEditor()) ShowMessage(QStringLiteral("The structure editor is not available"));
  // This function owns the slot and frees it whether or not an editor opened; OpenStructureEditor
  // no longer needs it once it has returned.
  FREEDRAWING(slot, MainClient);
}

}  // namespace core
