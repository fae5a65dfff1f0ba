/*
 * Passes single frames between processes of one user over local sockets. Exchange is the sending
 * side: it connects, writes a frame and waits for the answer, all within one time limit.
 * TransferServer is the listening side: accept takes in connections, readFrom gathers bytes until
 * DecodeFrame has a whole frame, and the handler's reply decides whether the answer goes out at
 * once or from the queue. runQueue works the queue off in order, one job at a time, and setHeld
 * pauses it.
 */
#include "platform/transfer_link.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void PutBE(QByteArray& out, uint32_t v) {
  out.append(static_cast<char>((v >> 24) & 0xFF));
  out.append(static_cast<char>((v >> 16) & 0xFF));
  out.append(static_cast<char>((v >> 8) & 0xFF));
  out.append(static_cast<char>(v & 0xFF));
}

// The caller must make sure that at + 3 lies within the array. The step through uint8_t keeps a
// byte of 0x80 or more from spreading its sign over the higher bits.
uint32_t GetBE(const QByteArray& in, int at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(in[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(in[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(in[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(in[at + 3]));
}

const char Magic[4] = {'Z', 'T', 'X', '1'};

}  // namespace

QByteArray EncodeFrame(const Frame& f) {
  const QByteArray text = f.text.toUtf8();
  QByteArray out;
  out.reserve(FrameHeaderSize + static_cast<int>(text.size()));
  out.append(Magic, 4);
  out.append(static_cast<char>(f.kind));
  out.append(3, '\0');
  PutBE(out, static_cast<uint32_t>(f.code));
  PutBE(out, static_cast<uint32_t>(f.value));
  PutBE(out, static_cast<uint32_t>(text.size()));
  out.append(text);
  return out;
}

// Each header field is checked as soon as its bytes are there, so a malformed frame is refused
// without waiting for the rest. used stays 0 unless a frame is returned.
std::optional<Frame> DecodeFrame(const QByteArray& bytes, int& used, int32_t& reason) {
  used = 0;
  reason = 0;
  const int have = static_cast<int>(bytes.size());
  for (int i = 0; i < 4 && i < have; ++i)
    if (bytes[i] != Magic[i]) {
      reason = RefusedMagic;
      return std::nullopt;
    }
  if (have >= 5 && (static_cast<uint8_t>(bytes[4]) < FrameCommand || static_cast<uint8_t>(bytes[4]) > FrameRefusal)) {
    reason = RefusedKind;
    return std::nullopt;
  }
  for (int i = 5; i < 8 && i < have; ++i)
    if (bytes[i] != '\0') {
      reason = RefusedKind;
      return std::nullopt;
    }
  if (have < FrameHeaderSize) return std::nullopt;
  const uint32_t length = GetBE(bytes, 16);
  // Tested before the text is awaited, so an overlong frame is refused on its header alone.
  if (length > MaxFrameText) {
    reason = RefusedTooLong;
    return std::nullopt;
  }
  // With a text of 3 bytes the frame needs 23; at 22 the result is empty with reason 0, which
  // tells the caller to read on.
  if (static_cast<uint64_t>(have) < FrameHeaderSize + static_cast<uint64_t>(length)) return std::nullopt;
  Frame f;
  f.kind = static_cast<uint8_t>(bytes[4]);
  f.code = static_cast<int32_t>(GetBE(bytes, 8));
  f.value = static_cast<int32_t>(GetBE(bytes, 12));
  // Stateless makes a character cut off at the end of the text an error instead of a remainder
  // kept for a next call.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  f.text = utf8(QByteArrayView(bytes.constData() + FrameHeaderSize, static_cast<qsizetype>(length)));
  if (utf8.hasError()) {
    reason = RefusedNotUtf8;
    return std::nullopt;
  }
  used = FrameHeaderSize + static_cast<int>(length);
  return f;
}

QString TransferSocketPath(const QString& side) {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QFileInfo(dir).isDir())
    dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return QDir(dir).filePath(QStringLiteral("zethra-transfer-") + side);
}

bool OwnSocket(const QString& path) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link to a socket does not pass.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
  return S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

bool PeerIsSameUser(qintptr socketDescriptor) {
  struct ucred cred {};
  socklen_t size = sizeof cred;
  if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  return SameUser(cred.uid, ::getuid());
}

std::optional<Frame> Exchange(const QString& socketPath, const Frame& f, int timeoutMs,
                              const std::function<bool()>& pump) {
  if (!OwnSocket(socketPath)) return std::nullopt;
  QLocalSocket s;
  s.connectToServer(socketPath);
  QElapsedTimer clock;
  clock.start();
  // One pass of the wait: the caller's pump, or up to 10 ms of the event loop without clicks and
  // keys. False ends the exchange.
  auto pass = [&pump] {
    if (pump) return pump();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    return true;
  };
  while (s.state() == QLocalSocket::ConnectingState && clock.elapsed() < timeoutMs)
    if (!pass()) {
      s.abort();
      return std::nullopt;
    }
  if (s.state() != QLocalSocket::ConnectedState) return std::nullopt;
  s.write(EncodeFrame(f));
  QByteArray got;
  while (clock.elapsed() < timeoutMs) {
    // Repeated each round, because a pump need not run the event loop that would otherwise send
    // what is still buffered.
    s.flush();
    if (!pass()) break;
    got += s.readAll();
    int used = 0;
    int32_t reason = 0;
    if (auto answer = DecodeFrame(got, used, reason)) {
      s.disconnectFromServer();
      if (answer->kind != FrameAnswer && answer->kind != FrameRefusal) return std::nullopt;
      return answer;
    }
    if (reason != 0) return std::nullopt;
    // Tested only after reading and decoding, so an answer sent just before the other side closed
    // still counts.
    if (s.state() == QLocalSocket::UnconnectedState && s.bytesAvailable() == 0) return std::nullopt;
    if (s.bytesAvailable() == 0) s.waitForReadyRead(5);
  }
  s.abort();
  return std::nullopt;
}

// --- The listening side -------------------------------------------------------------------------

// Lives as a child of its connection's socket.
struct TransferServer::Pending : QObject {
  explicit Pending(QLocalSocket* s) : QObject(s), socket(s) {}
  QPointer<QLocalSocket> socket;
  QByteArray bytes;
  QTimer* timer = nullptr;
  // Set once the message is handled or refused; later bytes, and the disconnect that follows, are
  // then ignored.
  bool done = false;
};

TransferServer::TransferServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

TransferServer::~TransferServer() { close(); }

bool TransferServer::listen(const QString& path, QString& reason) {
  close();
  // exists() follows links and is false for a dangling one, hence the second test.
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
    if (!OwnSocket(path)) {
      reason = QStringLiteral("Another file is in the way: ") + path;
      return false;
    }
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(300)) {
      probe.abort();
      reason = QStringLiteral("The transfer socket is in use: ") + path;
      return false;
    }
    QLocalServer::removeServer(path);
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->setMaxPendingConnections(MaxWaitingMessages * 2);
  if (!server_->listen(path)) {
    reason = server_->errorString();
    delete server_;
    // Back to null, so that close() and a later listen() find no half-made server.
    server_ = nullptr;
    return false;
  }
  path_ = path;
  connect(server_, &QLocalServer::newConnection, this, &TransferServer::accept);
  return true;
}

void TransferServer::close() {
  if (server_) {
    server_->close();
    // The connections handed out are children of the server and go with it; each Pending then
    // leaves reading_ through its destroyed signal. Jobs already in queue_ stay.
    delete server_;
    server_ = nullptr;
  }
  // Copied and emptied first, since abort() can run the disconnected handler, which edits reading_
  // during the loop.
  const QList<Pending*> open = reading_;
  reading_.clear();
  for (Pending* p : open)
    if (p->socket) p->socket->abort();
}

void TransferServer::setHeld(bool held) {
  held_ = held;
  // Started from the event loop, so no job runs inside the caller of setHeld.
  if (!held_ && !queue_.isEmpty()) QTimer::singleShot(0, this, &TransferServer::runQueue);
}

void TransferServer::accept() {
  while (server_ && server_->hasPendingConnections()) {
    QLocalSocket* s = server_->nextPendingConnection();
    if (!s) break;
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    if (!PeerIsSameUser(s->socketDescriptor())) {
      // Another user's connection is closed unread.
      s->abort();
      continue;
    }
    auto* p = new Pending(s);
    connect(p, &QObject::destroyed, this, [this, p] { reading_.removeOne(p); });
    // Unfinished frames and queued jobs share the limit of 16: with 10 being read and 6 queued,
    // the next connection is refused as busy.
    if (reading_.size() + queue_.size() >= MaxWaitingMessages) {
      refuse(p, RefusedBusy);
      continue;
    }
    reading_.append(p);
    p->timer = new QTimer(p);
    p->timer->setSingleShot(true);
    connect(p->timer, &QTimer::timeout, p, [this, p] { refuse(p, RefusedTruncated); });
    // Arriving bytes do not restart the timer, so the limit covers the whole frame and not the
    // gaps within it.
    p->timer->start(FrameTimeoutMs);
    connect(s, &QLocalSocket::readyRead, p, [this, p] { readFrom(p); });
    connect(s, &QLocalSocket::disconnected, p, [this, p] {
      if (!p->done) finish(p);   // closed before the frame was whole: nothing shown
    });
    // Bytes that came before readyRead was connected would raise no signal here, so they are read
    // now.
    if (s->bytesAvailable() > 0) readFrom(p);
  }
}

void TransferServer::readFrom(Pending* p) {
  if (p->done || !p->socket) return;
  p->bytes += p->socket->readAll();
  int used = 0;
  int32_t reason = 0;
  const std::optional<Frame> f = DecodeFrame(p->bytes, used, reason);
  if (reason != 0) return refuse(p, reason);
  if (!f) return;
  if (used < p->bytes.size()) return refuse(p, RefusedExtraBytes);
  if (f->kind != FrameCommand && f->kind != FramePoke) return refuse(p, RefusedKind);
  // Set before the handler runs: should it spin an event loop, neither more bytes nor a disconnect
  // can process this message a second time.
  p->done = true;
  if (p->timer) p->timer->stop();
  Reply r = handler_(*f);
  QPointer<QLocalSocket> socket = p->socket;
  reading_.removeOne(p);
  // Holds the socket by QPointer and not p, because a deferred answer may come due after the peer
  // has gone and both are deleted.
  auto answer = [socket](int32_t value) {
    if (!socket) return;
    Frame a;
    a.kind = FrameAnswer;
    a.code = value;
    socket->write(EncodeFrame(a));
    socket->flush();
    socket->disconnectFromServer();
  };
  // A deferred reply keeps the peer waiting until its turn in the queue; otherwise the answer is
  // sent before the follow-up work is even queued.
  if (r.ask) {
    auto ask = r.ask;
    queue_.append([answer, ask] { answer(ask()); });
  } else {
    answer(r.answer);
    if (r.later) queue_.append(r.later);
  }
  if (!queue_.isEmpty()) QTimer::singleShot(0, this, &TransferServer::runQueue);
}

void TransferServer::refuse(Pending* p, int32_t reason) {
  if (p->socket) {
    Frame r;
    r.kind = FrameRefusal;
    r.code = reason;
    p->socket->write(EncodeFrame(r));
    p->socket->flush();
    p->socket->disconnectFromServer();
  }
  // The disconnect above may already have led to finish(); a second call changes nothing, and p is
  // still alive because its socket is deleted only later, by deleteLater.
  finish(p);
}

void TransferServer::finish(Pending* p) {
  p->done = true;
  if (p->timer) p->timer->stop();
  reading_.removeOne(p);
}

void TransferServer::runQueue() {
  // A job that spins the event loop can bring in another runQueue call. That call returns here and
  // leaves the new jobs to the outer loop, which keeps them in order and unnested.
  if (running_ || held_) return;
  running_ = true;
  while (!queue_.isEmpty() && !held_) {
    const std::function<void()> job = queue_.takeFirst();
    job();
  }
  running_ = false;
}

}  // namespace platform
