// "2nd Program": the partner of the transfer.  It lists what it receives,
// answers requests with Yes, No or Cancel, and sends numbers, texts,
// requests, pokes and MOL files from disk to the first program.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/transfer_link.h"

namespace {

const QString Caption = QStringLiteral("2nd Program");

// Both directions of the transfer meet here. Buttons build a frame with command or poke and give
// it to send, which waits for the answer; incoming frames reach receive through the server's
// callback. Both write to the same list, so log_ must exist before the server does.
class PartnerWindow : public QWidget {
 public:
  PartnerWindow() {
    setWindowTitle(Caption);
    setObjectName(QStringLiteral("PartnerWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Received:"), this));
    log_ = new QListWidget(this);
    log_->setObjectName(QStringLiteral("Received"));
    layout->addWidget(log_, 1);
    auto* row = new QHBoxLayout;
    auto button = [this, row](const QString& caption, auto fn) {
      auto* b = new QPushButton(caption, this);
      connect(b, &QPushButton::clicked, this, fn);
      row->addWidget(b);
    };
    button(QStringLiteral("Send a &number"), [this] {
      bool ok = false;
      // The limits match the int32_t value that command takes, and ok tells Cancel apart from an
      // entered 0.
      const int n = QInputDialog::getInt(this, Caption, QStringLiteral("Number to send"), 0, INT32_MIN, INT32_MAX, 1, &ok);
      if (ok) send(command(1, n, {}), 5000);
    });
    button(QStringLiteral("Send a &text"), [this] {
      bool ok = false;
      const QString t = QInputDialog::getText(this, Caption, QStringLiteral("Text to send"), QLineEdit::Normal, {}, &ok);
      if (ok) send(command(2, 0, t), 5000);
    });
    // A person may have to decide on a request, so it gets 120000 ms, two minutes, where the other
    // frames get five seconds.
    button(QStringLiteral("Send a &request"), [this] { send(command(3, 0, {}), 120000); });
    button(QStringLiteral("Send text via &DDE"), [this] {
      bool ok = false;
      const QString t = QInputDialog::getText(this, Caption, QStringLiteral("Text to send"), QLineEdit::Normal, {}, &ok);
      if (ok) send(poke(1, t), 5000);
    });
    button(QStringLiteral("Send a &MOL file"), [this] {
      const QString path = QFileDialog::getOpenFileName(this, Caption, {}, QStringLiteral("MOL files (*.mol)"));
      if (path.isEmpty()) return;
      QFile f(path);
      // The size is tested before reading. It counts bytes, and decoding UTF-8 never yields more
      // QChars than bytes; a file of exactly MaxFrameText bytes still passes.
      if (!f.open(QIODevice::ReadOnly) || f.size() > platform::MaxFrameText) {
        add(QStringLiteral("Cannot read ") + path);
        return;
      }
      send(poke(1234, QString::fromUtf8(f.readAll())), 5000);
    });
    layout->addLayout(row);
    resize(640, 360);

    server_ = new platform::TransferServer([this](const platform::Frame& f) { return receive(f); }, this);
    QString reason;
    if (!server_->listen(platform::TransferSocketPath(QStringLiteral("Projekt2")), reason))
      add(QStringLiteral("Not listening: ") + reason);
  }

 private:
  static platform::Frame command(int32_t code, int32_t value, const QString& text) {
    platform::Frame f;
    f.code = code;
    f.value = value;
    f.text = text;
    return f;
  }
  static platform::Frame poke(int32_t item, const QString& text) {
    platform::Frame f;
    f.kind = platform::FramePoke;
    f.code = item;
    f.text = text;
    return f;
  }
  static void bringToFront(QWidget* w) {
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
  }
  void add(const QString& line) {
    log_->addItem(line);
    log_->scrollToBottom();
  }
  void send(const platform::Frame& f, int timeoutMs) {
    // The hold spans the whole exchange and is lifted before the answer is looked at, so the early
    // return below cannot leave the server held.
    server_->setHeld(true);
    const auto answer = platform::Exchange(platform::TransferSocketPath(QStringLiteral("Projekt1")), f, timeoutMs);
    server_->setHeld(false);
    if (!answer || answer->kind != platform::FrameAnswer) {
      add(QStringLiteral("The first program did not answer"));
      return;
    }
    if (f.kind == platform::FrameCommand && f.code == 3) {
      // These are the codes that the question in receive returns: 6 for Yes, 7 for No, 2 for
      // Cancel. Another code, say 0, is listed as "answered (0)".
      const char* said = answer->code == 6 ? "accepted" : answer->code == 7 ? "denied" : answer->code == 2 ? "cancelled" : "answered";
      add(QStringLiteral("The request was ") + QLatin1String(said) + QStringLiteral(" (%1)").arg(answer->code));
    } else {
      add(QStringLiteral("Sent; answer %1").arg(answer->code));
    }
  }
  platform::TransferServer::Reply receive(const platform::Frame& f) {
    platform::TransferServer::Reply r;
    // Pokes are sorted out first because their code is an item number: a poke to item 3 must not
    // be taken for command 3, the request.
    if (f.kind == platform::FramePoke) {
      add(QStringLiteral("Poke, item %1:").arg(f.code));
      // Splitting at line feeds and dropping carriage returns handles both kinds of line end. An
      // empty text still gives one blank row.
      for (const QString& l : f.text.split(QLatin1Char('\n'))) add(QStringLiteral("  ") + QString(l).remove(QLatin1Char('\r')));
      return r;
    }
    switch (f.code) {
      // A non-negative number gets an extra space where a minus sign would stand, so 5 and -5 line
      // up.
      case 1: add(QStringLiteral("You transmitted the number ") + (f.value >= 0 ? QStringLiteral(" ") : QString()) + QString::number(f.value)); break;
      case 2:
        add(QStringLiteral("Text-Transmission:"));
        for (const QString& l : f.text.split(QLatin1Char('\n'))) add(QStringLiteral("  ") + QString(l).remove(QLatin1Char('\r')));
        break;
      case 3:
        // The question is not asked inside receive; it goes back in the reply as a callback, whose
        // result is the answer code.
        r.ask = [this] {
          // The first program waits for the answer in front of this one:
          // the question stays on top of it and asks for the keys.  (A
          // window manager may keep the keys with the program the user
          // worked in last; the question is in view all the same.)
          bringToFront(this);
          QMessageBox box(QMessageBox::Question, Caption, QStringLiteral("Accept the transmission?"),
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
          box.setWindowFlag(Qt::WindowStaysOnTopHint);
          // The zero timer fires once exec has its event loop running, when the box is already
          // shown and can be raised. With the box as context, the call is dropped if the box is
          // gone.
          QTimer::singleShot(0, &box, [&box] { bringToFront(&box); });
          const int b = box.exec();
          const int32_t code = b == QMessageBox::Yes ? 6 : b == QMessageBox::No ? 7 : 2;
          add(QStringLiteral("Request answered %1").arg(code));
          return code;
        };
        break;
      case 100:
        r.later = [this] { bringToFront(this); };
        break;
      default: add(QStringLiteral("Command %1").arg(f.code)); break;
    }
    return r;
  }
  QListWidget* log_ = nullptr;
  platform::TransferServer* server_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Declared after app, so the window and its children are destroyed first; widgets must not
  // outlive the QApplication.
  PartnerWindow w;
  w.show();
  return app.exec();
}
