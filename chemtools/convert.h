// The unit converter: a typed temperature between Celsius, Kelvin and
// Fahrenheit, a typed pressure between Pascal, Bar, Atmosphere and Torr.
// Enter in a unit box fills the other boxes of its frame; a box that holds
// no number empties them and the status line asks for one.
#pragma once

#include <QString>
#include <array>
#include <optional>

#include "platform/form.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace chemtools {

namespace units {

// The value converted by a conversion code ("CelToFah", "PasToBar" ...);
// an unknown code gives 0.  A result beyond the range of a double is an
// infinity, which PFORMAT shows as "overflow".
double Convert(const QString& code, double value);

// The display text: six significant digits, plain from just above 0.001 to
// 100000, else scientific ("1.01325E+05"); always a decimal point; "overflow"
// for a value that is not finite.
QString PFORMAT(double value);

// ln x / ln 10 for x above 0; otherwise a warning box and 1.
double LOG10(double x);

// The number a unit box holds: its whole text as a number, with "." or
// a single "," as the decimal sign; nothing for an empty text or one that
// is not a number; an infinity for a number beyond the range of a double.
std::optional<double> BoxValue(const QString& text);

}  // namespace units

class Convert : public platform::Form {
  Q_OBJECT

 public:
  explicit Convert(QWidget* parent = nullptr);
  ~Convert() override;

  QGroupBox* Frame1 = nullptr;   // "Temperature Units": Text1 to Text3
  QGroupBox* Frame2 = nullptr;   // "Pressure Units": Text4 to Text7
  QLineEdit* Text1 = nullptr;    // Celsius
  QLineEdit* Text2 = nullptr;    // Kelvin
  QLineEdit* Text3 = nullptr;    // Fahrenheit
  QLineEdit* Text4 = nullptr;    // Pascal
  QLineEdit* Text5 = nullptr;    // Bar
  QLineEdit* Text6 = nullptr;    // Atmosphere
  QLineEdit* Text7 = nullptr;    // Torr
  QPushButton* Command1 = nullptr;

  // Enter in unit box 1 to 7: converts its value into the other boxes of
  // its frame, or empties them when the box holds no number.
  void Text_Enter(int box);
  void Command1_Click();

  QLineEdit* Box(int box) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::array<QLineEdit*, 8> boxes_{};
};

// The Help menu's "&Unit Converter": creates the window when needed as a
// child of the main window, restores it and gives it the focus.
Convert* ShowUnitConverter();

}  // namespace chemtools
