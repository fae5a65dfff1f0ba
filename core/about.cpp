/*
 * Builds a fixed-size window from a picture painted at run time, with text labels lying on it, and
 * uses it both as a dialog and as a start-up splash. The constructor only creates and positions
 * the parts; Form_Load then sizes the window to the picture and centres it. New data texts run
 * through layoutLines, which repaints the picture at the height they need and places the window
 * again if it is already loaded. A click, the button, a key or the timer all end in Unload.
 */
#include "core/about.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "core/shared_state.h"

namespace core {

// Does not own the window: the pointer turns null once the object is destroyed, so CloseSplash
// cannot reach a deleted one.
QPointer<About> Splash;

namespace {

constexpr int PictureWidth = 420;
constexpr int PictureHeight = 260;

// The window's picture: the product name over a drawn ring.
QPixmap makePicture(int height) {
  // Only the height varies: the band and title stay within the top 92 pixels, so a taller picture
  // just gains plain background below them.
  QPixmap pm(PictureWidth, height);
  pm.fill(QColor(246, 248, 252));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, PictureWidth, 0);
  band.setColorAt(0, QColor(32, 74, 135));
  band.setColorAt(1, QColor(52, 101, 164));
  p.fillRect(0, 0, PictureWidth, 92, band);

  // A benzene ring with its inner double bonds.
  const QPointF c(70, 46);
  const double r = 30;
  QPointF v[6];
  for (int i = 0; i < 6; ++i) {
    // Corners start at 30 degrees and follow every 60, so the ring stands on a corner; its centre
    // at y 46 is the middle of the 92 pixel band.
    const double a = M_PI / 6 + i * M_PI / 3;
    v[i] = c + QPointF(r * std::cos(a), r * std::sin(a));
  }
  p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 6; ++i) p.drawLine(v[i], v[(i + 1) % 6]);
  // Every second side gets an inner line: its corners are pulled in to 78 % of the radius, then
  // each end is cut by a tenth of the length so that the lines stay clear of one another.
  for (int i = 0; i < 6; i += 2) {
    const QPointF a = c + (v[i] - c) * 0.78, b = c + (v[(i + 1) % 6] - c) * 0.78;
    p.drawLine(a + (b - a) * 0.1, b - (b - a) * 0.1);
  }

  QFont title = QApplication::font();
  title.setPointSizeF(26);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRect(120, 8, PictureWidth - 130, 76), Qt::AlignVCenter | Qt::AlignLeft,
             AppTitle);
  return pm;
}

QLabel* centredLine(QWidget* parent, const QString& name, int top, const QString& text = {}) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  // Plain text keeps any markup characters in the data texts visible as typed.
  l->setTextFormat(Qt::PlainText);
  l->setAlignment(Qt::AlignHCenter);
  l->setGeometry(10, top, PictureWidth - 20, 20);
  return l;
}

}  // namespace

About::About(bool splash, QWidget* parent)
    : platform::Form(parent, splash ? (Qt::SplashScreen | Qt::FramelessWindowHint |
                                       Qt::WindowStaysOnTopHint)
                                    : (Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::MSWindowsFixedSizeDialogHint)),
      splash_(splash) {
  setObjectName(QStringLiteral("About"));
  Picture1 = new QLabel(this);
  Picture1->setObjectName(QStringLiteral("Picture1"));
  Picture1->setPixmap(makePicture(PictureHeight));
  Picture1->setGeometry(0, 0, PictureWidth, PictureHeight);
  Picture1->installEventFilter(this);
  Label1 = centredLine(Picture1, QStringLiteral("Label1"), 104);
  Label2 = centredLine(Picture1, QStringLiteral("Label2"), 126);
  Label3 = centredLine(Picture1, QStringLiteral("Label3"), 158,
                       QStringLiteral("Chemical and spectroscopic databases"));
  Label4 = centredLine(Picture1, QStringLiteral("Label4"), 180,
                       QStringLiteral("Version %1").arg(ProgramVersion));
  Label5 = centredLine(Picture1, QStringLiteral("Label5"), 202,
                       QStringLiteral("Compounds, properties and references"));
  Command1 = new QPushButton(QStringLiteral("Close"), this);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setDefault(true);
  // The button exists in both forms, so placeInWindow can position it without asking which one
  // this is.
  Command1->setVisible(!splash);
  connect(Command1, &QPushButton::clicked, this, [this] { Unload(); });
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, [this] { Unload(); });
}

void About::SetDataTexts(const QString& info, const QString& copyright) {
  Label1->setText(info);
  Label2->setText(copyright);
  layoutLines();
}

// For example, if Label1 needs 60 pixels and Label2 one line, top ends at 104 + 62 + 22 = 188;
// grown is 40, Label3 moves to 198 and the picture becomes 300 high.
void About::layoutLines() {
  // The data lines wrap; the lines below them and the window move down by
  // what they need beyond one line each.
  const int lineHeight = 20, gap = 2;
  int top = 104;
  for (QLabel* l : {Label1, Label2}) {
    // Wrapping is switched on before measuring, because the height for a given width depends on
    // it; an empty text still keeps one line of 20.
    l->setWordWrap(true);
    const int h = std::max(lineHeight, l->heightForWidth(l->width()));
    l->setGeometry(l->x(), top, l->width(), h);
    top += h + gap;
  }
  const int grown = top - 148;   // 148: below two single lines
  Label3->move(Label3->x(), 158 + grown);
  Label4->move(Label4->x(), 180 + grown);
  Label5->move(Label5->x(), 202 + grown);
  const int height = PictureHeight + grown;
  Picture1->setPixmap(makePicture(height));
  Picture1->setGeometry(0, 0, PictureWidth, height);
  // Before loading, the placing is left to Form_Load; afterwards the window must be resized and
  // centred again here.
  if (isLoaded_) placeInWindow();
}

void About::Form_Load() {
  isLoaded_ = true;
  placeInWindow();
}

void About::placeInWindow() {
  // The inner area equals the picture.
  setFixedSize(Picture1->size());
  // Falls back to the primary screen when the window has none; with no screen at all the position
  // is left alone, but the button is still placed.
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (s) {
    const QRect g = s->geometry();
    move(g.x() + g.width() / 2 - width() / 2, g.y() + g.height() / 2 - height() / 2);
  }
  Command1->adjustSize();
  Command1->resize(std::max(Command1->width(), 88), Command1->height());
  // Relies on the window size fixed above: a button 88 wide in a window of 420 starts at x 320.
  Command1->move(width() - Command1->width() - 12, height() - Command1->height() - 8);
}

bool About::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Picture1 && event->type() == QEvent::MouseButtonRelease) {
    Unload();
    return true;
  }
  return platform::Form::eventFilter(watched, event);
}

void About::keyPressEvent(QKeyEvent* event) {
  // The splash passes these keys on to the base class, so typing during start-up does not close
  // it.
  if (!splash_ && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
                   event->key() == Qt::Key_Enter)) {
    Unload();
    return;
  }
  platform::Form::keyPressEvent(event);
}

void ShowSplash(bool hidden, int ms) {
  auto* splash = new About(true);
  Splash = splash;
  splash->Load();
  splash->setWindowTitle(QString());
  // A hidden splash never starts its timer, so it stays loaded until CloseSplash or another
  // Unload.
  if (hidden) return;
  splash->show();
  splash->raise();
  // Paints at once instead of waiting for the event loop, which start-up work may hold up; the
  // timer still needs that loop to fire.
  splash->repaint();
  splash->Timer1->start(ms);
}

void CloseSplash() {
  // Clearing the pointer afterwards makes repeated calls harmless.
  if (Splash) Splash->Unload();
  Splash = nullptr;
}

}  // namespace core
