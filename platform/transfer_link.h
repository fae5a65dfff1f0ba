// The local link between this program and its partner: each side listens
// on a socket of its own in the user's runtime folder; a send connects to
// the other side's socket, writes one frame and reads one answer frame.
//
// Frame: a 20-byte big-endian header - magic "ZTX1" (the 1 is the
// version), kind (1 command, 2 poke, 3 answer, 4 refusal), three zero
// bytes, int32 code (command, item, answer or reason), int32 value (the
// number of command 1), uint32 length - then that many bytes of UTF-8
// text, at most 1 MiB.  The whole frame must arrive within 5 s.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace platform {

enum FrameKind : uint8_t { FrameCommand = 1, FramePoke = 2, FrameAnswer = 3, FrameRefusal = 4 };

// Why a frame was refused (the code of a refusal frame).
enum RefusalReason : int32_t {
  RefusedMagic = 1,      // bad magic or version
  RefusedKind = 2,       // unknown kind, or non-zero reserved bytes
  RefusedTooLong = 3,    // text above 1 MiB
  RefusedNotUtf8 = 4,
  RefusedTruncated = 5,  // closed or timed out before the frame was whole
  RefusedExtraBytes = 6,
  RefusedBusy = 7,
};

inline constexpr int FrameHeaderSize = 20;
inline constexpr uint32_t MaxFrameText = 1u << 20;
inline constexpr int FrameTimeoutMs = 5000;
inline constexpr int MaxWaitingMessages = 16;

struct Frame {
  uint8_t kind = FrameCommand;
  int32_t code = 0;
  int32_t value = 0;
  QString text;
};

QByteArray EncodeFrame(const Frame& f);
// Reads a frame from the front of bytes.  Complete: the frame and the
// bytes it took; incomplete: nullopt with reason 0; malformed: nullopt with
// the reason.
std::optional<Frame> DecodeFrame(const QByteArray& bytes, int& used, int32_t& reason);

// The socket path of a side ("Projekt1", "Projekt2"): in $XDG_RUNTIME_DIR,
// else the user's runtime folder.
QString TransferSocketPath(const QString& side);
// Whether path is a socket (not a link) that the user owns.
bool OwnSocket(const QString& path);
// Whether the process on the other end of a connected local socket runs
// under the user's uid (SO_PEERCRED); false when it cannot be told.
bool PeerIsSameUser(qintptr socketDescriptor);
// The rule on its own: a peer uid is accepted only when it is ours.
inline bool SameUser(uint32_t peerUid, uint32_t ownUid) { return peerUid == ownUid; }

// One exchange with the other side: connects (only to a socket the user
// owns), sends, waits up to timeoutMs for the answer frame while the event
// loop runs (user input excluded).  Nullopt when nothing or a broken frame
// came back; a refusal comes back as a frame of kind 4.  With pump given,
// each pass of the wait runs it instead of the event loop; the wait ends
// when it returns false.
std::optional<Frame> Exchange(const QString& socketPath, const Frame& f, int timeoutMs,
                              const std::function<bool()>& pump = {});

// The listening side.  Each connection carries one message; complete
// messages are handed to the handler one at a time: the handler's answer
// (a value) goes back at once, unless it defers it.  Commands 1, 2 and 100
// and pokes are answered before they are shown; the handler runs what it
// shows afterwards through `later`.
class TransferServer : public QObject {
  Q_OBJECT

 public:
  // What a handled message answers, and what runs after the answer went.
  struct Reply {
    int32_t answer = 0;
    std::function<void()> later;     // shown after the answer (may be empty)
    // Deferred: the answer is the result of `ask`, run in turn.
    std::function<int32_t()> ask;
  };
  using Handler = std::function<Reply(const Frame&)>;

  explicit TransferServer(Handler handler, QObject* parent = nullptr);
  ~TransferServer() override;

  // Listens on the path; a leftover socket there is removed only when no
  // one answers on it.  False with a reason.
  bool listen(const QString& path, QString& reason);
  void close();
  QString path() const { return path_; }

  // Holds back what is shown while this side sends itself.
  void setHeld(bool held);

  // Tests: the number of messages shown or waiting.
  int waiting() const { return static_cast<int>(queue_.size()); }

 private:
  struct Pending;
  void accept();
  void readFrom(Pending* p);
  void refuse(Pending* p, int32_t reason);
  void finish(Pending* p);
  void runQueue();

  Handler handler_;
  QLocalServer* server_ = nullptr;
  QString path_;
  QList<Pending*> reading_;
  QList<std::function<void()>> queue_;
  bool running_ = false;
  bool held_ = false;
};

}  // namespace platform
