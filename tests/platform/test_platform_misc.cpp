// Message boxes, the single-instance guard, help pages, engine texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "common/as_root.h"
#include "common/socket_folder.h"
#include "platform/clipboard.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/single_instance.h"
#include "platform/text_codec.h"

using namespace platform;

namespace {

// Presses a button of the message box that is about to open (or Esc).
void answerNextBox(QMessageBox::StandardButton button, QString* seenText = nullptr,
                   Qt::TextFormat* seenFormat = nullptr) {
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    if (seenText) *seenText = box->text();
    if (seenFormat) *seenFormat = box->textFormat();
    if (button == QMessageBox::NoButton)
      QTest::keyClick(box, Qt::Key_Escape);
    else
      box->button(button)->click();
  });
}

TEST(MessageBox, ReturnsTheOldButtonCodes) {
  struct Case {
    int16_t style;
    QMessageBox::StandardButton press;
    int16_t expected;
  } cases[] = {
      {MbOk, QMessageBox::Ok, IdOk},
      {MbOkCancel, QMessageBox::Cancel, IdCancel},
      {int16_t(MbYesNo | MbIconQuestion), QMessageBox::Yes, IdYes},
      {int16_t(MbYesNo | MbIconQuestion), QMessageBox::No, IdNo},
      {MbYesNoCancel, QMessageBox::NoButton, IdCancel},   // Esc
      {MbYesNo, QMessageBox::NoButton, IdNo},             // Esc without a Cancel button
      {MbRetryCancel, QMessageBox::Retry, IdRetry},
  };
  for (const auto& c : cases) {
    answerNextBox(c.press);
    EXPECT_EQ(MessageBox(nullptr, "text", "Zethra", c.style), c.expected) << c.style;
  }
}

TEST(MessageBox, EnterPressesTheDefaultButton) {
  // The second button is the default when asked for: No of a question that
  // deletes or overwrites, so that Enter keeps the data.
  const struct {
    int16_t style;
    int16_t expected;
  } cases[] = {
      {MbYesNo, IdYes},
      {int16_t(MbYesNo | MbIconExclamation | MbDefaultButton2), IdNo},
      {int16_t(MbYesNoCancel | MbDefaultButton2), IdNo},
      {int16_t(MbOkCancel | MbIconQuestion | MbDefaultButton2), IdCancel},
  };
  for (const auto& c : cases) {
    QTimer::singleShot(0, [] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(MessageBox(nullptr, "text", "Zethra", c.style), c.expected) << c.style;
  }
}

TEST(MessageBox, ShowsTextFromOutsideAsPlainText) {
  QString seen;
  Qt::TextFormat format = Qt::AutoText;
  answerNextBox(QMessageBox::Ok, &seen, &format);
  MessageBox(nullptr, "<b>not bold</b>", "Zethra", MbOk);
  EXPECT_EQ(seen, "<b>not bold</b>");
  EXPECT_EQ(format, Qt::PlainText);
}

TEST(SingleInstance, SecondStartRaisesTheFirstOnlyOnceItHasItsMarker) {
  SocketFolder runtime;
  SingleInstance first("Zethra", runtime.path());
  ASSERT_EQ(first.Claim(), SingleInstance::Outcome::First);

  {
    // Running, but its main window is not there yet: it cannot be reached.
    SingleInstance second("Zethra", runtime.path());
    EXPECT_EQ(second.Claim(500), SingleInstance::Outcome::OtherUnreachable);
  }

  QWidget main;
  main.showMinimized();
  first.SetMarker(&main);
  SingleInstance third("Zethra", runtime.path());
  EXPECT_EQ(third.Claim(), SingleInstance::Outcome::RaisedOther);
  EXPECT_FALSE(main.isMinimized()) << "a minimised first window is restored";
}

TEST(SingleInstance, StaleSocketFileDoesNotBlockTheStart) {
  SocketFolder runtime;
  QString name;
  {
    SingleInstance crashed("Zethra", runtime.path());
    name = crashed.ServerName();
  }
  QFile stale(name);   // a file left behind, nobody listening
  stale.open(QIODevice::WriteOnly);
  stale.close();
  SingleInstance next("Zethra", runtime.path());
  EXPECT_EQ(next.Claim(300), SingleInstance::Outcome::First);
}

// A process of another user listening at `path`, which answers every
// connection as an instance that has raised its window; the socket file is
// that user's too when `ownsFile`.  Needs root.
pid_t ForeignInstance(const QString& path, bool ownsFile) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const QByteArray name = QFile::encodeName(path);
  const pid_t child = ::fork();
  if (child == 0) {
    const uid_t other = 65534;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
    // Bound before the user changes, so that the file is root's unless
    // handed over; the peer is the user that listens.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (ownsFile && ::chown(name.constData(), other, other) != 0) || ::setgid(other) != 0 ||
        ::setuid(other) != 0 || ::listen(fd, 4) != 0)
      ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) {
      const int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) continue;
      (void)!::write(c, "raised\n", 7);
      ::close(c);
    }
  }
  ::close(ready[1]);
  char x = 0;
  const bool up = child > 0 && ::read(ready[0], &x, 1) == 1;
  ::close(ready[0]);
  if (!up && child > 0) ::waitpid(child, nullptr, 0);
  return up ? child : -1;
}

// Only a socket of this user's with a process of this user's on its other
// end is an instance: a link to one is not, nor (where the runtime folder
// is the shared temporary folder) another user's socket of that name, nor
// one of this user's name that another user listens on.  Each answers
// "raised"; the start goes on as the first.
TEST(SingleInstance, OnlyThisUsersSocketsAndPeersAreInstancesAsRoot) {
  SocketFolder ours, other;
  SingleInstance running("Zethra", ours.path());
  ASSERT_EQ(running.Claim(), SingleInstance::Outcome::First);
  QWidget main;
  running.SetMarker(&main);
  SingleInstance linked("Zethra", other.path());
  ASSERT_EQ(::symlink(QFile::encodeName(running.ServerName()).constData(),
                      QFile::encodeName(linked.ServerName()).constData()), 0);
  EXPECT_EQ(linked.Claim(300), SingleInstance::Outcome::First) << "through a link";

  ZT_SKIP_UNLESS_ROOT();
  for (bool ownsFile : {true, false}) {
    SCOPED_TRACE(ownsFile ? "another user's socket" : "another user on this user's socket");
    SocketFolder shared;
    SingleInstance next("Zethra", shared.path());
    const pid_t foreign = ForeignInstance(next.ServerName(), ownsFile);
    ASSERT_GT(foreign, 0);
    EXPECT_EQ(next.Claim(300), SingleInstance::Outcome::First);
    ::kill(foreign, SIGKILL);
    ::waitpid(foreign, nullptr, 0);
  }
}

TEST(HelpViewer, MapsTopicsToPagesInsideTheFolder) {
  QTemporaryDir dir;
  auto put = [&](const QString& name, const QByteArray& text) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(text);
  };
  put("index.html", "<html><head><title>Contents</title></head><body>x</body></html>");
  put("file.html", "<html><head><title>File</title></head><body>f</body></html>");
  put("topics.map", "# topics\n101 file.html\n102 missing.html\n103 ../etc/passwd\n");
  EXPECT_EQ(HelpPageFor(dir.path(), 101), "file.html");
  EXPECT_EQ(HelpPageFor(dir.path(), 102), "index.html");   // no such page
  EXPECT_EQ(HelpPageFor(dir.path(), 103), "index.html");   // never outside the folder
  EXPECT_EQ(HelpPageFor(dir.path(), 0), "index.html");
  EXPECT_EQ(HelpPageFor(dir.filePath("none"), 101), "");

  EXPECT_EQ(ShowHelpWindow(nullptr, dir.path(), 101), 1);
  EXPECT_EQ(ShownHelpPage(), "file.html");
  auto caption = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "HelpWindow" && w->isVisible()) return w->windowTitle();
    return QString();
  };
  EXPECT_EQ(caption(), "Zethra Help - File");
  // A database's help page without a title is named by the database.
  put("demo.html", "<html><body>about the demo data</body></html>");
  EXPECT_EQ(ShowHelpPage(nullptr, dir.path(), "demo.html"), 1);
  EXPECT_EQ(caption(), "Zethra Help - demo");
  CloseHelpWindow();
  EXPECT_EQ(ShownHelpPage(), "");
  EXPECT_EQ(ShowHelpWindow(nullptr, dir.filePath("none"), 101), 0);
}

TEST(TextCodec, EngineTextsRoundTrip) {
  const QString markup = QString(QChar(1)) + QChar(132) + "Bold" + QChar(1) + QChar(136) + "suba";
  EXPECT_EQ(toEngine(markup).size(), 12u);
  EXPECT_EQ(fromEngine(toEngine(markup)), markup);
  EXPECT_EQ(toEngine(QString::fromUtf8("\xCE\xB1-Pinene")), "&#945;-Pinene");
  EXPECT_EQ(fromEngine("&#945;-Pinene"), QString::fromUtf8("\xCE\xB1-Pinene"));
  EXPECT_EQ(toEngine("A&#B"), "A&#38;#B");
  EXPECT_EQ(fromEngine("A&#38;#B"), "A&#B");
  EXPECT_EQ(fromEngine("\xE4"), QString(QChar(0xE4)));
  const QString odd = QString::fromUtf8("/tmp/d\xC3\xA4t|a b.0zt");
  EXPECT_EQ(fromPath(toPath(odd)), odd);
}

}  // namespace

TEST(Clipboard, APictureIsAnSvgOrAnImage) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  auto put = [&](const char* type, const QByteArray& bytes) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(type), bytes);
    clipboard->setMimeData(data);
  };
  put("image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  EXPECT_TRUE(platform::ClipboardHoldsPicture());
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  auto* data = new QMimeData;
  data->setImageData(image);
  clipboard->setMimeData(data);
  EXPECT_TRUE(platform::ClipboardHoldsPicture());
  put("text/plain", "not a picture");
  EXPECT_FALSE(platform::ClipboardHoldsPicture());
  clipboard->clear();
  EXPECT_FALSE(platform::ClipboardHoldsPicture());
}
