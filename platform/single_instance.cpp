#include "platform/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

#include "platform/transfer_link.h"

namespace platform {
namespace {

const QByteArray RaiseRequest = "raise\n";
const QByteArray RaisedAnswer = "raised\n";

QString safeName(const QString& title) {
  QString s;
  for (QChar c : title) s += c.isLetterOrNumber() ? c : QLatin1Char('_');
  return s;
}

}  // namespace

SingleInstance::SingleInstance(const QString& title, const QString& runtimeDir, QObject* parent)
    : QObject(parent) {
  QString dir = runtimeDir;
  if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  name_ = QDir(dir).filePath(safeName(title) + QStringLiteral("-%1.instance").arg(getuid()));
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

SingleInstance::Outcome SingleInstance::Claim(int timeoutMs) {
  // Only a socket of this user's, with a process of this user's on its
  // other end, is another instance: without a runtime folder the name lies
  // in the temporary folder, where anyone may make a socket of that name.
  if (OwnSocket(name_)) {
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(timeoutMs / 4 + 1) && PeerIsSameUser(probe.socketDescriptor())) {
      probe.write(RaiseRequest);
      probe.flush();
      // Wait with a local event loop, so that an instance in this very
      // process (tests) can answer meanwhile.
      QEventLoop loop;
      QByteArray answer;
      QObject::connect(&probe, &QLocalSocket::readyRead, &loop, [&] {
        answer += probe.readAll();
        if (answer.contains('\n')) loop.quit();
      });
      QObject::connect(&probe, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
      QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
      if (!answer.contains('\n')) loop.exec();
      return answer == RaisedAnswer ? Outcome::RaisedOther : Outcome::OtherUnreachable;
    }
  }
  // Nobody of ours answers: a socket file left by a crashed run is removed
  // (another user's in a shared folder cannot be, and this instance then
  // answers no later start).
  QLocalServer::removeServer(name_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) return Outcome::First;
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
  return Outcome::First;
}

void SingleInstance::SetMarker(QWidget* owner) { owner_ = owner; }

void SingleInstance::onConnection() {
  while (QLocalSocket* s = server_->nextPendingConnection()) {
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QLocalSocket::readyRead, s, [this, s] {
      // Requests are one short line; anything longer is not ours.
      if (s->bytesAvailable() > 64) {
        s->abort();
        return;
      }
      if (!s->canReadLine()) return;
      const QByteArray line = s->readLine();
      if (line != RaiseRequest || !owner_) {
        s->disconnectFromServer();
        return;
      }
      QWidget* w = owner_;
      if (w->isMinimized()) w->showNormal();
      w->show();
      w->raise();
      w->activateWindow();
      s->write(RaisedAnswer);
      s->flush();
      s->disconnectFromServer();
    });
  }
}

}  // namespace platform
