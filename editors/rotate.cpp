/*
 * Lets the user set two flips and an angle from -360 to 360 degrees in a modal dialog. Form_Load
 * copies the shared values into the controls and OK writes them back, so Cancel or Escape leaves
 * them untouched. The scroll bar holds the angle that counts; the text box mirrors it, and typed
 * text moves the bar through TypedAngle. A flag held during that move keeps the bar from rewriting
 * what is being typed.
 */
#include "editors/rotate.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/editor_types.h"
#include "core/messages.h"
#include "core/shared_state.h"

namespace editors {
namespace {

constexpr int MinAngle = -360, MaxAngle = 360;
// The designed size in twips.
constexpr int DesignWidth = 4575, DesignHeight = 2280;

// The leading number of a text: blanks, a sign, digits with an optional
// fraction and exponent.  No digits give 0.
double leadingNumber(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  // QChar::isDigit also accepts digits of other scripts; the limit of 128 leaves 0 to 9.
  auto digitAt = [&](qsizetype k) { return k < n && text[k].isDigit() && text[k].unicode() < 128; };
  while (i < n && text[i] == QLatin1Char(' ')) ++i;
  const qsizetype start = i;
  if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) ++i;
  qsizetype digits = 0;
  for (; digitAt(i); ++i) ++digits;
  if (i < n && text[i] == QLatin1Char('.'))
    for (++i; digitAt(i); ++i) ++digits;
  if (digits == 0) return 0;
  // The number ends here unless a complete exponent follows: "12e" and "12e+" read as 12, "1e2x"
  // as 100.
  qsizetype end = i;
  bool tiny = false;   // a negative exponent
  if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
    qsizetype k = i + 1;
    if (k < n && (text[k] == QLatin1Char('-') || text[k] == QLatin1Char('+')))
      tiny = text[k++] == QLatin1Char('-');
    if (digitAt(k)) {
      while (digitAt(k)) ++k;
      end = k;
    } else {
      tiny = false;
    }
  }
  bool ok = false;
  const double v = text.mid(start, end - start).toDouble(&ok);
  if (ok) return v;
  // Beyond the range of a double: too small is 0, too large is no angle.
  return tiny ? 0 : std::numeric_limits<double>::infinity();
}

}  // namespace

std::optional<int16_t> TypedAngle(const QString& text) {
  // No angle at all, so that emptying the box does not move the bar; a lone "-" on the other hand
  // reads as 0.
  if (text.isEmpty() || text == QLatin1String(" ")) return std::nullopt;
  const double v = std::nearbyint(leadingNumber(text));   // halves to even
  // Tested after rounding, so 360.5 becomes 360 and passes while 360.6 becomes 361 and fails. The
  // infinity for huge numbers is refused here too, before the cast to 16 bits.
  if (!(v >= MinAngle && v <= MaxAngle)) return std::nullopt;
  return static_cast<int16_t>(v);
}

QString AngleText(int value) { return value == 0 ? QString() : QString::number(value); }

Rotate::Rotate(QWidget* parent)
    : platform::Form(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                 Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Rotate"));
  setWindowTitle(QStringLiteral("Rotate Structure"));
  setFont(core::ScreenFont());

  FlipX = new QCheckBox(QStringLiteral("Flip &X-Axis"), this);
  FlipX->setObjectName(QStringLiteral("FlipX"));
  FlipY = new QCheckBox(QStringLiteral("Flip &Y-Axis"), this);
  FlipY->setObjectName(QStringLiteral("FlipY"));
  HAngle = new QScrollBar(Qt::Horizontal, this);
  HAngle->setObjectName(QStringLiteral("HAngle"));
  HAngle->setRange(MinAngle, MaxAngle);
  HAngle->setSingleStep(15);
  HAngle->setPageStep(30);
  HAngle->setValue(0);
  HAngle->setFocusPolicy(Qt::StrongFocus);
  HAngle->installEventFilter(this);
  Label1 = new QLabel(QStringLiteral("&Rotate"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setBuddy(HAngle);
  Angle = new QLineEdit(this);
  Angle->setObjectName(QStringLiteral("Angle"));
  Angle->setFixedWidth(Angle->fontMetrics().horizontalAdvance(QStringLiteral("-3600")) + 12);
  Label2 = new QLabel(QStringLiteral("deg"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  CommandOK = new QPushButton(QStringLiteral("OK"), this);
  CommandOK->setObjectName(QStringLiteral("CommandOK"));
  CommandCancel = new QPushButton(QStringLiteral("Cancel"), this);
  CommandCancel->setObjectName(QStringLiteral("CommandCancel"));
  // A focused button answers Enter itself; elsewhere Enter means OK.
  CommandOK->setAutoDefault(true);
  CommandOK->setDefault(true);
  CommandCancel->setAutoDefault(true);

  auto* grid = new QGridLayout(this);
  grid->addWidget(FlipX, 0, 0, 1, 2);
  grid->addWidget(FlipY, 0, 2, 1, 2);
  grid->addWidget(Label1, 1, 0);
  grid->addWidget(HAngle, 1, 1);
  grid->addWidget(Angle, 1, 2);
  grid->addWidget(Label2, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CommandOK);
  buttons->addWidget(CommandCancel);
  grid->addLayout(buttons, 2, 0, 1, 4);
  grid->setColumnStretch(1, 1);

  // At 15 twips per pixel this is 305 x 152. The max avoids a division by zero, and the fixed size
  // takes the larger of design and layout in each direction.
  const QSize design(DesignWidth / std::max<int>(1, core::TwipsPerPixelX),
                     DesignHeight / std::max<int>(1, core::TwipsPerPixelY));
  setFixedSize(sizeHint().expandedTo(design));

  connect(HAngle, &QScrollBar::valueChanged, this, [this] { HAngle_Change(); });
  // textEdited reports changes by the user and not setText, so the text written by HAngle_Change
  // does not come back through Angle_Change.
  connect(Angle, &QLineEdit::textEdited, this, [this] { Angle_Change(); });
  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
}

Rotate::~Rotate() = default;

void Rotate::Form_Load() {
  FlipX->setChecked(core::RotateFlipX != 0);
  FlipY->setChecked(core::RotateFlipY != 0);
  // Setting a value other than 0 fires HAngle_Change, which fills the text box. For 0 the new bar
  // does not change and no signal comes, but the box is then empty, just as AngleText(0) gives it.
  HAngle->setValue(std::clamp<int>(core::RotateAngle, MinAngle, MaxAngle));
  core::CenterForm(this);
}

void Rotate::showEvent(QShowEvent* event) {
  platform::Form::showEvent(event);
  // Again now that the window has its frame.
  core::CenterForm(this);
}

void Rotate::HAngle_Change() {
  // Without this, typing "-" over an angle of 30 would move the bar to 0 and empty the box, losing
  // the sign.
  if (AngleFromText == -1) return;
  Angle->setText(AngleText(HAngle->value()));
}

void Rotate::Angle_Change() {
  // Every change the user makes to the box (typed or pasted) is taken at
  // once; the typed text itself is left as it stands.
  const std::optional<int16_t> v = TypedAngle(Angle->text());
  if (!v) return;
  // setValue calls HAngle_Change before it returns, so the flag has to be set and reset around it.
  AngleFromText = -1;
  HAngle->setValue(*v);
  AngleFromText = 0;
}

void Rotate::CommandOK_Click() {
  core::RotateFlipX = FlipX->isChecked() ? 1 : 0;
  core::RotateFlipY = FlipY->isChecked() ? 1 : 0;
  // Taken from the bar, not the text: if the text gives no angle, the last valid position counts.
  core::RotateAngle = static_cast<int16_t>(HAngle->value());
  Unload();
}

void Rotate::CommandCancel_Click() { Unload(); }

void Rotate::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: CommandCancel_Click(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: CommandOK_Click(); return;
    default: platform::Form::keyPressEvent(event);
  }
}

bool Rotate::eventFilter(QObject* watched, QEvent* event) {
  // The keys of the focused scroll bar: left, up and page up turn back,
  // right, down and page down forward; Home and End go to the ends.
  if (watched == HAngle && event->type() == QEvent::KeyPress) {
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Left:
      case Qt::Key_Up: action = QAbstractSlider::SliderSingleStepSub; break;
      case Qt::Key_Right:
      case Qt::Key_Down: action = QAbstractSlider::SliderSingleStepAdd; break;
      case Qt::Key_PageUp: action = QAbstractSlider::SliderPageStepSub; break;
      case Qt::Key_PageDown: action = QAbstractSlider::SliderPageStepAdd; break;
      case Qt::Key_Home: action = QAbstractSlider::SliderToMinimum; break;
      case Qt::Key_End: action = QAbstractSlider::SliderToMaximum; break;
      default: break;
    }
    if (action != QAbstractSlider::SliderNoAction) {
      // The bar applies its own step, 15 or 30, and its limits, and the change reaches the text
      // box through HAngle_Change. Keys without an action here go on to the base class.
      HAngle->triggerAction(action);
      return true;
    }
  }
  return platform::Form::eventFilter(watched, event);
}

void ShowRotateDialog() {
  // Nothing is returned: the caller finds the outcome in the shared values, which are unchanged
  // after Cancel.
  auto* dialog = new Rotate(core::MainForm.data());
  dialog->ShowModal(core::MainForm.data());
}

}  // namespace editors
