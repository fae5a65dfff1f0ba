// The transfer link with the partner program: frames, refusals, what this
// program shows of what it receives, and the sends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/socket_folder.h"
#include "core/shared_state.h"
#include "core/startup.h"
#include "core/transfer.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "platform/message_box.h"
#include "platform/transfer_link.h"

using namespace platform;

namespace {

// Builds the 20 header bytes by hand: magic, kind, reserved byte, two zero bytes, then code, value
// and length with the highest byte first. A length of 0x100001 becomes 00 10 00 01. Tests can thus
// send headers with fields that break the rules.
QByteArray Header(const char* magic, uint8_t kind, int32_t code, int32_t value, uint32_t length,
                  uint8_t reserved = 0) {
  QByteArray h(magic, 4);
  h.append(static_cast<char>(kind));
  h.append(static_cast<char>(reserved));
  h.append(2, '\0');
  for (uint32_t v : {static_cast<uint32_t>(code), static_cast<uint32_t>(value), length})
    for (int shift = 24; shift >= 0; shift -= 8) h.append(static_cast<char>((v >> shift) & 0xFF));
  return h;
}

// Sends raw bytes, optionally closing the writing side, and collects the
// reply until the other side closes or 2 s pass.
QByteArray RawExchange(const QString& path, const QByteArray& bytes, bool closeAfter = false) {
  // Client and server share one thread, so after connecting the server gets its turn through
  // processEvents. A blocking read here would keep it from ever answering.
  QLocalSocket s;
  s.connectToServer(path);
  if (!s.waitForConnected(1000)) return "not connected";
  s.write(bytes);
  s.flush();
  if (closeAfter) {
    // Closing cuts the message off, and one round of events lets the server notice. No reply is
    // awaited.
    s.disconnectFromServer();
    QCoreApplication::processEvents();
    return {};
  }
  QByteArray got;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 2000 && s.state() == QLocalSocket::ConnectedState) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    got += s.readAll();
    int used = 0;
    int32_t reason = 0;
    // A whole frame ends the wait early. What DecodeFrame says about length and reason does not
    // matter here, as the caller decodes the reply again.
    if (DecodeFrame(got, used, reason)) break;
  }
  got += s.readAll();
  return got;
}

// The server under test answers 0 to what it accepts and keeps the frame in handled, so a test
// sees both the reply on the wire and what reached the handler.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("link");
    server = std::make_unique<TransferServer>([this](const Frame& f) {
      handled.push_back(f);
      TransferServer::Reply r;
      r.answer = 0;
      return r;
    });
    QString reason;
    ASSERT_TRUE(server->listen(path, reason)) << reason.toStdString();
  }
  QTemporaryDir dir;
  QString path;
  std::unique_ptr<TransferServer> server;
  std::vector<Frame> handled;
};

TEST_F(LinkTest, MalformedFramesAreRefusedWithTheirReasonAndTheNextMessageIsServed) {
  Frame good;
  good.code = 2;
  good.text = QStringLiteral("caf\u00e9");
  const QByteArray goodBytes = EncodeFrame(good);
  // Each case spoils one thing in a message that is otherwise in order, so the reason returned can
  // be traced to it. The overlong one sends no text at all: the length in the header is enough to
  // refuse it. In the UTF-8 case C3 opens a two-byte letter, but 28 cannot be its second byte.
  struct Case {
    const char* what;
    QByteArray bytes;
    int32_t reason;
  } cases[] = {
      {"bad magic", Header("ABCD", 1, 1, 5, 0), RefusedMagic},
      {"other version", Header("ZTX2", 1, 1, 5, 0), RefusedMagic},
      {"unknown kind", Header("ZTX1", 9, 1, 5, 0), RefusedKind},
      {"an answer sent as a message", Header("ZTX1", 3, 0, 0, 0), RefusedKind},
      {"reserved byte set", Header("ZTX1", 1, 1, 5, 0, 7), RefusedKind},
      {"1 MiB + 1", Header("ZTX1", 2, 1, 0, MaxFrameText + 1), RefusedTooLong},
      {"not UTF-8", Header("ZTX1", 1, 2, 0, 2) + QByteArray("\xC3\x28", 2), RefusedNotUtf8},
      {"extra bytes", goodBytes + "x", RefusedExtraBytes},
  };
  for (const Case& c : cases) {
    // Each case opens a connection of its own, so a refusal must leave the server ready for the
    // next one.
    const QByteArray reply = RawExchange(path, c.bytes);
    int used = 0;
    int32_t reason = 0;
    const auto f = DecodeFrame(reply, used, reason);
    ASSERT_TRUE(f) << c.what;
    EXPECT_EQ(f->kind, FrameRefusal) << c.what;
    EXPECT_EQ(f->code, c.reason) << c.what;
  }
  // Closed before the frame was whole: nothing comes of it.
  RawExchange(path, Header("ZTX1", 2, 2, 0, 10) + "abc", true);
  // Neither the refused frames nor the one that announced 10 bytes and sent 3 got as far as the
  // handler.
  EXPECT_TRUE(handled.empty());

  const auto answer = Exchange(path, good, 2000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, FrameAnswer);
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].text, QStringLiteral("caf\u00e9"));
  // Exactly 1 MiB is taken.
  Frame big;
  big.kind = FramePoke;
  big.code = 1;
  // Plain ASCII makes one byte per letter in UTF-8, so the text is exactly as long as the limit.
  big.text = QString(static_cast<qsizetype>(MaxFrameText), QLatin1Char('a'));
  ASSERT_TRUE(Exchange(path, big, 5000));
  EXPECT_EQ(handled.size(), 2u);
}

TEST_F(LinkTest, OnlyTheSameUsersSocketsAndPeers) {
  // The user numbers must be equal. Number 0, the superuser, gets no exception in either
  // direction.
  EXPECT_TRUE(SameUser(1000, 1000));
  EXPECT_FALSE(SameUser(0, 1000));
  EXPECT_FALSE(SameUser(1000, 0));
  EXPECT_TRUE(OwnSocket(path));
  // A link to the socket is not taken, nor a plain file.
  const QString link = dir.filePath("alias");
  // The link points to a socket that is itself accepted, so the refusal is due to the link alone.
  ASSERT_EQ(::symlink(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
  EXPECT_FALSE(OwnSocket(link));
  EXPECT_FALSE(Exchange(link, Frame{}, 500));
  QFile plain(dir.filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  EXPECT_FALSE(OwnSocket(plain.fileName()));
  // A second listener on a live socket is refused; a dead one is replaced.
  TransferServer second([](const Frame&) { return TransferServer::Reply{}; });
  // The first server still listens at this path, so the second must leave its socket in place.
  QString reason;
  EXPECT_FALSE(second.listen(path, reason));
  // The live listener goes first, since bind fails while a file exists at the path.
  server.reset();
  // The socket file of a listener that went away without removing it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // The zeroed structure supplies the end of the string, because the copy below takes the name
  // without its terminator. The field sun_path is short, so the temporary path has to be short as
  // well.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
  // Binding creates the socket file, and closing the descriptor does not remove it. Without listen
  // nobody answers there, which is the state a crashed program leaves.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  // A dead socket still passes, as this check looks at the file and its owner, not at whether
  // someone listens.
  ASSERT_TRUE(OwnSocket(path));
  EXPECT_TRUE(second.listen(path, reason)) << reason.toStdString();
  EXPECT_TRUE(Exchange(path, Frame{}, 1000));
}

// Runs the event loop for at least this long, so that servers and sockets living in this thread
// can do their work.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The limit of 16 covers messages answered but not yet shown together with those still arriving.
// Ten of the first and six of the second fill it, so one more is refused.
TEST(LinkBusy, SixteenWaitAndTheSeventeenthIsRefusedAsBusy) {
  QTemporaryDir dir;
  const QString path = dir.filePath("link");
  std::vector<int32_t> shown;
  TransferServer server([&shown](const Frame& f) {
    TransferServer::Reply r;
    // The code is copied because this runs after the handler has returned, when the frame may be
    // gone. The counting vector belongs to the test and is taken by reference.
    r.later = [&shown, code = f.code] { shown.push_back(code); };
    return r;
  });
  QString reason;
  ASSERT_TRUE(server.listen(path, reason)) << reason.toStdString();
  server.setHeld(true);   // nothing is shown: the answered ones wait
  for (int32_t i = 1; i <= 10; ++i) {
    const auto a = Exchange(path, {FramePoke, i, 0, "x"}, 2000);
    ASSERT_TRUE(a) << i;
    EXPECT_EQ(a->kind, FrameAnswer) << i;
  }
  EXPECT_EQ(server.waiting(), 10);
  // Six more still arriving: their frames are not whole yet.
  std::vector<std::unique_ptr<QLocalSocket>> arriving;
  for (int i = 0; i < 6; ++i) {
    auto s = std::make_unique<QLocalSocket>();
    s->connectToServer(path);
    ASSERT_TRUE(s->waitForConnected(1000));
    // The header announces 5 bytes of text and none follow, so the server must keep the connection
    // open and count it.
    s->write(Header("ZTX1", FramePoke, 20 + i, 0, 5));
    s->flush();
    arriving.push_back(std::move(s));
  }
  // Gives the server time to accept the six and read their headers. Otherwise the next message
  // could arrive before they are counted.
  Pump(100);
  const auto busy = Exchange(path, {FramePoke, 17, 0, "x"}, 2000);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->kind, FrameRefusal);
  EXPECT_EQ(busy->code, RefusedBusy);
  // The arriving six end their frames and are answered; sixteen wait now.
  for (auto& s : arriving) {
    // Exactly the 5 bytes announced; a sixth would be refused as extra.
    s->write("hello");
    s->flush();
  }
  Pump(200);
  for (auto& s : arriving) {
    int used = 0;
    int32_t why = 0;
    const auto a = DecodeFrame(s->readAll(), used, why);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, FrameAnswer);
  }
  // Before, the six took up room without being part of this number; now that they are answered it
  // rises from 10 to 16.
  EXPECT_EQ(server.waiting(), 16);
  EXPECT_EQ(Exchange(path, {FramePoke, 18, 0, "x"}, 2000)->code, RefusedBusy);
  EXPECT_TRUE(shown.empty());
  // Shown in the order they were answered, the refused ones never; then
  // there is room again.
  server.setHeld(false);
  Pump(50);
  ASSERT_EQ(shown.size(), 16u);
  // The six were finished in one go, so their order among themselves is not fixed and is sorted
  // away. The first ten stay unsorted and do test the order.
  std::sort(shown.begin() + 10, shown.end());   // the six ended at once
  // The refused codes 17 and 18 are missing, and 20 to 25 are the six late ones.
  const std::vector<int32_t> order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 21, 22, 23, 24, 25};
  EXPECT_EQ(shown, order);
  const auto next = Exchange(path, {FramePoke, 19, 0, "x"}, 2000);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->kind, FrameAnswer);
  Pump(50);
  EXPECT_EQ(shown.back(), 19);
}

// --- What this program does with messages ----------------------------------------------------

class TransferTest : public ::testing::Test {
 protected:
  // The runtime folder must be set before the transfer window opens, because the socket paths are
  // formed from it. ProgramDir points to the same folder, where the partner program is looked for.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    core::ResetSharedState();
    core::ProgramDir = dir.path() + "/";
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, core::MainClient), EngineOk);
    platform::SetMessageBoxHook([this](const QString& text, const QString& caption, int16_t style) {
      boxes.push_back({text, caption, style});
      // Read when the box appears, so a test can change the button between two messages.
      return answerWith;
    });
    core::InitTransferWindow();
    ownSocket = TransferSocketPath("Projekt1");
    ASSERT_TRUE(OwnSocket(ownSocket));
  }
  void TearDown() override {
    // The link closes first, so no message can come in while the state it uses is reset.
    core::CloseTransferWindow();
    platform::SetMessageBoxHook({});
    core::ResetSharedState();
    zt1::session::ResetForTests();
  }
  // Sends to this program as the partner would and lets it show.
  std::optional<Frame> deliver(const Frame& f) {
    // The answer can arrive before the box is shown, so a few more rounds of events follow. For a
    // request it is the other way round: the answer carries the button and comes after the box.
    auto a = Exchange(ownSocket, f, 3000);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return a;
  }
  struct Box {
    QString text, caption;
    int16_t style;
  };
  SocketFolder dir;   // the runtime folder, with the program's sockets
  QString ownSocket;
  std::vector<Box> boxes;
  int16_t answerWith = platform::IdOk;
};

// A positive number brings a space in place of its sign, hence two spaces before 42 and one before
// -5. The word molfile in small letters stays plain text. An unknown code such as 77 is answered
// with 0 and shows nothing.
TEST_F(TransferTest, NumbersTextsAndRequestsAreShownAndAnswered) {
  struct Case {
    Frame f;
    QString shown;
  } cases[] = {
      {{FrameCommand, 1, 42, {}}, "You transmitted the number  42"},
      {{FrameCommand, 1, -5, {}}, "You transmitted the number -5"},
      {{FrameCommand, 2, 0, "hello\nmolfile"}, "Text-Transmission\r\nhello\nmolfile"},
      {{FramePoke, 1, 0, "via poke"}, "DDE-Transmission!! - 1\r\nvia poke"},
      {{FrameCommand, 77, 0, {}}, ""},
  };
  for (const Case& c : cases) {
    boxes.clear();
    const auto a = deliver(c.f);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, FrameAnswer);
    EXPECT_EQ(a->code, 0);
    if (c.shown.isEmpty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.shown.toStdString();
      EXPECT_EQ(boxes[0].text, c.shown);
      EXPECT_EQ(boxes[0].caption, "Zethra");
    }
  }
  for (int16_t button : {platform::IdYes, platform::IdNo, platform::IdCancel}) {
    boxes.clear();
    answerWith = button;
    const auto a = deliver({FrameCommand, 3, 0, {}});
    ASSERT_TRUE(a);
    // The button number itself is the answer, so the partner can tell No from Cancel.
    EXPECT_EQ(a->code, button);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Accept the transmission?");
  }
}

TEST_F(TransferTest, MolfileInCapitalsIsTakenAsAStructure) {
  // Unreadable as a structure: the reason is said, no editor opens.
  boxes.clear();
  deliver({FrameCommand, 2, 0, "MOLFILE but nothing else"});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith("The received structure cannot be read")) << boxes[0].text.toStdString();
  // A readable one without an editor in this program.
  boxes.clear();
  // The lines end in CR LF and the coordinates have decimal commas. The message about the missing
  // editor comes after reading, so it shows that this form was understood.
  const QString mol =
      "2,4-dinitrophenol\r\n  partner\r\nMOLFILE\r\n"
      "  2  1  0  0  0  0  0  0  0  0999 V2000\r\n"
      "    0,0000    0,0000    0,0000 C   0  0  0  0  0  0  0  0  0  0  0  0\r\n"
      "    1,5000    0,0000    0,0000 O   0  0  0  0  0  0  0  0  0  0  0  0\r\n"
      "  1  2  1  0\r\nM  END\r\n";
  deliver({FramePoke, core::TransferItemMolfile, 0, mol});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The structure editor is not available");
}

TEST_F(TransferTest, APartnerThatCannotStartOrNeverAnswers) {
  // The folder holds no partner yet, so the launch fails with code 2. The file made next exists
  // but cannot be run, which gives code 5.
  core::SendNumber(1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error launching program, code  2\r\n" + dir.filePath("inter2") + " not found");
  EXPECT_EQ(boxes[0].caption, "1st Program");
  QFile notExecutable(dir.filePath("inter2"));
  ASSERT_TRUE(notExecutable.open(QIODevice::WriteOnly));
  notExecutable.write("#!/bin/sh\n");
  notExecutable.close();
  // Sets the rights outright, without the right to execute, whatever the process gives new files
  // by default.
  notExecutable.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  boxes.clear();
  core::SendText("x");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error launching program, code  5\r\n" + dir.filePath("inter2") +
                               " is not a program that can be run");

  // A partner that takes the connection and says nothing.
  QLocalServer mute;
  // A live socket makes the send connect and not launch inter2, which is still not executable and
  // would bring up the other message.
  ASSERT_TRUE(mute.listen(TransferSocketPath("Projekt2")));
  boxes.clear();
  // The time-out is shared by the whole program, so it is put back right after the send. Later
  // tests depend on the normal value.
  const int wait = core::AnswerWaitMs;
  core::AnswerWaitMs = 300;
  QElapsedTimer t;
  t.start();
  core::SendNumber(7);
  core::AnswerWaitMs = wait;
  EXPECT_GE(t.elapsed(), 300) << "the send waits its time-out out";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The partner program did not answer");
  EXPECT_EQ(boxes[0].caption, "1st Program");
}

// SendRequest blocks until it is over, so the user's click has to come from a timer that runs
// inside its wait.
TEST_F(TransferTest, AWaitForThePartnerShowsANoteWhoseCancelEndsIt) {
  // A partner that takes the request and leaves its user to decide.
  QLocalServer deciding;
  ASSERT_TRUE(deciding.listen(TransferSocketPath("Projekt2")));
  // The connections are kept and left open. A closed one would end the wait as a lost partner and
  // not through Cancel.
  QList<QLocalSocket*> held;
  QObject::connect(&deciding, &QLocalServer::newConnection, [&] {
    // One signal may stand for several connections, so they are taken until none is left.
    while (QLocalSocket* c = deciding.nextPendingConnection()) {
      held << c;
      // Comes forward at once; the request itself stays unanswered.
      QObject::connect(c, &QLocalSocket::readyRead, c, [c] {
        const QByteArray got = c->readAll();
        int used = 0;
        int32_t reason = 0;
        // The question for the main window is answered, as the request is not sent before that.
        // The request itself falls through and gets no reply.
        if (auto f = DecodeFrame(got, used, reason); f && f->code == core::TransferGetMainWindow)
          c->write(EncodeFrame({FrameAnswer, 0, 0, {}}));
      });
    }
  });
  bool noteShown = false;
  QString noteText;
  QTimer::singleShot(1500, [&] {
    // The test has no pointer to the note, so it looks among the open windows for the object name.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "TransferWaitNote" && w->isVisible()) {
        noteShown = true;
        noteText = w->findChild<QLabel*>("LabelWaiting")->text();
        EXPECT_TRUE(w->isModal());
        w->findChild<QPushButton*>("CommandCancel")->click();
      }
  });
  QElapsedTimer t;
  t.start();
  core::SendRequest();
  // The checks in the timer run only if the note was found, so this one makes sure they did.
  EXPECT_TRUE(noteShown);
  EXPECT_TRUE(noteText.startsWith("Waiting for the partner program")) << noteText.toStdString();
  // Ten seconds are far more than the 1.5 s to the click, yet still show that the wait did not
  // simply run on.
  EXPECT_LT(t.elapsed(), 10000) << "Cancel ends the wait";
  EXPECT_TRUE(boxes.empty()) << "a wait given up is not reported as a silent partner";
  // The note may still exist, waiting for deletion, so it is enough that it is no longer visible.
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->objectName() == "TransferWaitNote" && w->isVisible());
}

// The partner is a real server in the same process and records what it gets. The four sends make
// eight frames, since each is preceded by the call to come forward.
TEST_F(TransferTest, SendsReachAPartnerAndReportTheRequestsAnswer) {
  std::vector<Frame> got;
  int32_t requestAnswer = platform::IdNo;
  TransferServer partner([&](const Frame& f) {
    got.push_back(f);
    TransferServer::Reply r;
    // The chosen button goes back for the request alone; the other frames get the default answer.
    if (f.kind == FrameCommand && f.code == 3) r.answer = requestAnswer;
    return r;
  });
  QString reason;
  ASSERT_TRUE(partner.listen(TransferSocketPath("Projekt2"), reason));
  core::SendNumber(42);
  core::SendText("plain");
  core::SendTextViaDDE("poked", core::TransferItemText);
  core::SendRequest();
  std::vector<std::pair<int32_t, int32_t>> seen;
  for (const Frame& f : got) seen.emplace_back(f.kind, f.code);
  // Each send first asks the partner to come forward (100).
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{
                      {1, 100}, {1, 1}, {1, 100}, {1, 2}, {1, 100}, {2, 1}, {1, 100}, {1, 3}}));
  // Positions 0, 2, 4 and 6 are the calls to come forward, so the number is at 1 and the text at
  // 3.
  EXPECT_EQ(got[1].value, 42);
  EXPECT_EQ(got[3].text, "plain");
  // Guards the call to back, which needs at least one box. The last box belongs to the request,
  // whose answer No is reported as a denial.
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "The request was denied");
  EXPECT_EQ(boxes.back().caption, "1st Program");
}

}  // namespace
