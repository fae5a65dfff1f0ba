/*
 * Converts a number typed in one unit box into the other units of its frame and shows the results
 * there. Enter in a box reaches the form through an event filter, which calls Text_Enter; that
 * reads the text with BoxValue, looks up the sibling boxes and their conversion codes, and writes
 * each result through units::Convert and PFORMAT. The boxes are found by number, 1 to 3 for
 * temperature and 4 to 7 for pressure, through the array the constructor fills. ShowUnitConverter
 * keeps one window and reuses it while it is open.
 */
#include "chemtools/convert.h"
#include "core/mdi.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <utility>
#include <vector>

#include "core/help.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "platform/message_box.h"

namespace chemtools {

namespace units {

// Conversions without a direct formula take two steps, temperatures through Celsius and pressures
// through Pascal. FahToKel of 212 first gives 100, then 373.15. AtmToTor of 1 gives 101325 /
// 133.322, which PFORMAT shows as 760.002 and not 760, because the Torr factor is itself rounded.
double Convert(const QString& code, double x) {
  const double nineFifths = 9.0 / 5.0;
  const double fiveNinths = 5.0 / 9.0;
  const double barPascal = std::pow(10.0, 5);
  if (code == QLatin1String("CelToFah")) return nineFifths * x + 32;
  if (code == QLatin1String("FahToCel")) return fiveNinths * (x - 32);
  if (code == QLatin1String("KelToCel")) return x - 273.15;
  if (code == QLatin1String("CelToKel")) return x + 273.15;
  if (code == QLatin1String("KelToFah")) {
    const double t = x - 273.15;
    return nineFifths * t + 32;
  }
  if (code == QLatin1String("FahToKel")) {
    const double t = fiveNinths * (x - 32);
    return t + 273.15;
  }
  if (code == QLatin1String("BarToPas")) return barPascal * x;
  if (code == QLatin1String("PasToBar")) return x / barPascal;
  if (code == QLatin1String("AtmToPas")) return x * 101325;
  if (code == QLatin1String("AtmToBar")) {
    const double t = x * 101325;
    return t / barPascal;
  }
  if (code == QLatin1String("PasToAtm")) return x / 101325;
  if (code == QLatin1String("BarToAtm")) {
    const double t = barPascal * x;
    return t / 101325;
  }
  if (code == QLatin1String("PasToTor")) return x / 133.322;
  if (code == QLatin1String("BarToTor")) {
    const double t = barPascal * x;
    return t / 133.322;
  }
  if (code == QLatin1String("AtmToTor")) {
    const double t = x * 101325;
    return t / 133.322;
  }
  if (code == QLatin1String("TorToPas")) return x * 133.322;
  if (code == QLatin1String("TorToBar")) {
    const double t = x * 133.322;
    return t / barPascal;
  }
  if (code == QLatin1String("TorToAtm")) {
    const double t = x * 133.322;
    return t / 101325;
  }
  // A caller cannot tell this 0 from a true result of 0, so a misspelt code shows up as a
  // plausible "0" in a box and not as an error.
  return 0;
}

namespace {

// Plain decimal digits of a value with six significant digits.
QString PlainNumber(double v) {
  // Needs a finite v other than 0, since the logarithm of 0 has no integer value; PFORMAT returns
  // before the call in those cases. The text gets one decimal more than six digits need, and the
  // zeros are cut afterwards: 298.15 has magnitude 2, so four decimals give "298.1500" and then
  // "298.15".
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(v))));
  const int decimals = std::clamp(6 - magnitude, 0, 15);
  QString t = QString::number(v, 'f', decimals);
  // Zeros are cut only behind a point, because those at the end of a whole number are part of its
  // value.
  if (t.contains(QLatin1Char('.'))) {
    while (t.endsWith(QLatin1Char('0'))) t.chop(1);
    if (t.endsWith(QLatin1Char('.'))) t.chop(1);
  }
  return t;
}

// "#.0####E+00": one digit, point, one to five decimals, the exponent with
// its sign and at least two digits.
QString ScientificNumber(double v) {
  const QString e = QString::number(v, 'e', 5);
  const qsizetype at = e.indexOf(QLatin1Char('e'));
  QString mantissa = e.left(at);
  // One zero stays behind the point, so 20000000 goes from "2.00000" to "2.0" and ends as
  // "2.0E+07".
  while (mantissa.endsWith(QLatin1Char('0')) && !mantissa.endsWith(QLatin1String(".0")))
    mantissa.chop(1);
  QString exponent = e.mid(at + 1);
  const QChar sign = exponent.startsWith(QLatin1Char('-')) ? QLatin1Char('-') : QLatin1Char('+');
  if (exponent.startsWith(QLatin1Char('-')) || exponent.startsWith(QLatin1Char('+')))
    exponent.remove(0, 1);
  while (exponent.size() < 2) exponent.prepend(QLatin1Char('0'));
  return mantissa + QLatin1Char('E') + sign + exponent;
}

}  // namespace

// The value is rounded to six digits first, so the choice between plain and scientific text is
// made on the number that will be shown. The tests for infinity and 0 come before the logarithm,
// which can take neither.
QString PFORMAT(double value) {
  if (!std::isfinite(value)) return QStringLiteral("overflow");
  // Six significant digits.
  const double v = QString::number(value, 'e', 5).toDouble();
  if (v == 0) return QStringLiteral("0");
  // For 298.15 the logarithm is 2.47, so e is 2 and the text is plain; for 101325 it is 5.006, so
  // e is 5 and the text is scientific. Exactly 100000 gives 4.5, which rounds to the even 4 and
  // stays plain.
  const int32_t e = core::RoundHalfEven(LOG10(std::fabs(v)) - 0.5);
  QString t = (e > -4 && e < 5) ? PlainNumber(v) : ScientificNumber(v);
  const qsizetype comma = t.indexOf(QLatin1Char(','));
  if (comma >= 0) t[comma] = QLatin1Char('.');
  return t;
}

double LOG10(double x) {
  if (x > 0) return std::log(x) / std::log(10.0);
  platform::MessageBox(core::MainForm.data(),
                       QStringLiteral("Attempt to use 0 or negative values for LOG!"),
                       core::AppTitle, platform::MbOk);
  return 1;
}

// A lone comma is taken as the decimal sign even where it was meant to group thousands: "1,234" is
// read as 1.234. Text with a point as well, or with several commas, is passed on unchanged.
std::optional<double> BoxValue(const QString& text) {
  QString t = text;
  if (t.count(QLatin1Char(',')) == 1 && !t.contains(QLatin1Char('.')))
    t.replace(QLatin1Char(','), QLatin1Char('.'));
  return core::NumberInBox(t);
}

}  // namespace units

namespace {

constexpr int32_t HelpTopicConvert = core::HelpUnitConverter;

// One box to fill: its number as Box() takes it, and a code that must match one in units::Convert
// letter for letter.
struct Target {
  int box;
  const char* code;
};

// The boxes that Enter in a box fills, in order, with their codes.
std::vector<Target> TargetsOf(int box) {
  // The source box is missing from its own list, so the typed text stays as the user wrote it.
  // Targets stay within one frame, because no code links a temperature to a pressure.
  switch (box) {
    case 1: return {{2, "CelToKel"}, {3, "CelToFah"}};
    case 2: return {{1, "KelToCel"}, {3, "KelToFah"}};
    case 3: return {{1, "FahToCel"}, {2, "FahToKel"}};
    case 4: return {{5, "PasToBar"}, {6, "PasToAtm"}, {7, "PasToTor"}};
    case 5: return {{4, "BarToPas"}, {6, "BarToAtm"}, {7, "BarToTor"}};
    case 6: return {{5, "AtmToBar"}, {4, "AtmToPas"}, {7, "AtmToTor"}};
    case 7: return {{5, "TorToBar"}, {4, "TorToPas"}, {6, "TorToAtm"}};
    default: return {};
  }
}

}  // namespace

Convert::Convert(QWidget* parent)
    : platform::Form(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                 Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Convert"));
  setWindowTitle(QStringLiteral("Unit Converter"));
  setProperty("HelpContextID", HelpTopicConvert);

  // Builds one frame with a row for each unit. The number in each row sets the object name and the
  // slot in boxes_, so it must agree with the numbers in TargetsOf.
  auto frame = [this](const QString& caption, const QString& name,
                      std::initializer_list<std::pair<int, const char*>> rows) {
    auto* box = new QGroupBox(caption, this);
    box->setObjectName(name);
    auto* grid = new QGridLayout(box);
    int r = 0;
    for (const auto& [index, unit] : rows) {
      auto* edit = new QLineEdit(box);
      edit->setObjectName(QStringLiteral("Text%1").arg(index));
      edit->setMinimumWidth(120);
      // Lets eventFilter see Enter and focus changes before the edit itself handles them.
      edit->installEventFilter(this);
      edit->setAcceptDrops(false);   // a unit box takes typed text only
      auto* label = new QLabel(QString::fromUtf8(unit), box);
      label->setObjectName(QStringLiteral("Label%1").arg(index));
      grid->addWidget(edit, r, 0);
      grid->addWidget(label, r, 1);
      boxes_[static_cast<size_t>(index)] = edit;
      ++r;
    }
    grid->setRowStretch(r, 1);
    return box;
  };
  Frame1 = frame(QStringLiteral("Temperature Units"), QStringLiteral("Frame1"),
                 {{1, "Celsius [°C]"}, {2, "Kelvin [K]"}, {3, "Fahrenheit [°F]"}});
  Frame2 = frame(QStringLiteral("Pressure Units"), QStringLiteral("Frame2"),
                 {{4, "Pascal [Pa]"}, {5, "Bar [bar]"}, {6, "Atmosphere [atm]"},
                  {7, "Torr [mmHg]"}});
  // These are second names for the same widgets and can be set only after both frames have filled
  // boxes_. Slot 0 stays null, so that the slot equals the box number.
  Text1 = boxes_[1];
  Text2 = boxes_[2];
  Text3 = boxes_[3];
  Text4 = boxes_[4];
  Text5 = boxes_[5];
  Text6 = boxes_[6];
  Text7 = boxes_[7];

  Command1 = new QPushButton(QStringLiteral("Close"), this);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setAutoDefault(false);
  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

  auto* frames = new QHBoxLayout;
  frames->addWidget(Frame1, 0, Qt::AlignTop);
  frames->addWidget(Frame2, 0, Qt::AlignTop);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Command1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(frames);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);   // a fixed border

  // Each call puts its second widget right after its first, so the chain has to be built from
  // front to back.
  setTabOrder(Text1, Text2);
  setTabOrder(Text2, Text3);
  setTabOrder(Text3, Text4);
  setTabOrder(Text4, Text5);
  setTabOrder(Text5, Text6);
  setTabOrder(Text6, Text7);
  setTabOrder(Text7, Command1);
}

// No widget is deleted by hand: each has a Qt parent that destroys it along with the form.
Convert::~Convert() = default;

QLineEdit* Convert::Box(int box) const {
  return box >= 1 && box <= 7 ? boxes_[static_cast<size_t>(box)] : nullptr;
}

// With 25 in box 1 the Kelvin box gets "298.15" and the Fahrenheit box "77". Setting the text
// sends no key press, so filling a box does not start another conversion.
void Convert::Text_Enter(int box) {
  QLineEdit* typed = Box(box);
  if (!typed) return;
  const std::optional<double> x = units::BoxValue(typed->text());
  for (const Target& t : TargetsOf(box))
    Box(t.box)->setText(x ? units::PFORMAT(units::Convert(QLatin1String(t.code), *x)) : QString());
  if (x)
    core::SetStatusMessage(core::MsgNone);
  else
    core::ShowStatusText(QStringLiteral("Enter a number"));
}

void Convert::Command1_Click() { Unload(); }

// Only Enter is kept from the edit; other keys and events go on to the base class, so normal
// typing still works.
bool Convert::eventFilter(QObject* watched, QEvent* event) {
  for (int box = 1; box <= 7; ++box) {
    if (watched != boxes_[static_cast<size_t>(box)]) continue;
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        Text_Enter(box);
        return true;   // consumed
      }
    } else if (event->type() == QEvent::FocusIn) {
      // After the click that gave the focus, so that it does not undo it.
      QTimer::singleShot(0, boxes_[static_cast<size_t>(box)], &QLineEdit::selectAll);
    }
    break;
  }
  return platform::Form::eventFilter(watched, event);
}

// An edit passes keys it does not use to its parents, so F1 pressed in a unit box arrives here
// too.
void Convert::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    core::ShowHelpTopic(HelpTopicConvert);
    return;
  }
  platform::Form::keyPressEvent(event);
}

Convert* ShowUnitConverter() {
  // The QPointer turns null when the window is destroyed, so no dangling pointer is left for the
  // next call.
  static QPointer<Convert> instance;
  Convert* form = platform::Form::IsOpen(instance) ? instance.data() : nullptr;
  const bool created = !form;
  if (created) {
    form = new Convert;
    instance = form;
    if (QMdiSubWindow* sub =
            core::AddChildWindow(form, core::ToolWindowFlags | Qt::MSWindowsFixedSizeDialogHint))
      sub->adjustSize();
    form->Show();
  }
  core::BringUp(form);
  // A new window takes typing in its first box; one brought back keeps the
  // caret where the user left it.
  if (created || !form->focusWidget()) form->Text1->setFocus();
  return form;
}

}  // namespace chemtools
