// The window that compares the compounds of the main database by their
// elements: pairs whose element counts differ by replacing atoms of a first
// element with atoms of a second, once, several times or all of them; the
// pairs open as a list of pairs.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "search/compare_frame.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace search {

extern const QString MsgSelectElements;     // "Select elements first"
extern const QString MsgDifferentElements;  // "Choose different elements"

// The symbols the element lists offer: the chemical elements from 2 to 136
// of ElementSymbols, sorted alphabetically.
QStringList ComparedElementSymbols();
// The atomic number of a symbol among them (the last match), 0 when none.
int16_t ComparedElementNumber(const QString& symbol);

class C_Ele : public CompareFrame {
  Q_OBJECT

 public:
  explicit C_Ele(QWidget* parent = nullptr);
  ~C_Ele() override;

  QLabel* Label1 = nullptr;                  // "&1st Element:"
  QLabel* Label2 = nullptr;                  // "&2nd Element:"
  std::array<QComboBox*, 2> ComboEle{};
  QGroupBox* Frame1 = nullptr;               // "Way of Replacement"
  std::array<QRadioButton*, 3> Option1{};    // single, multiple, complete
  QFrame* Line1 = nullptr;

  // The criterion of the current Start.
  int16_t FirstElement = 0;
  int16_t SecondElement = 0;
  int16_t ReplaceMode = 0;

  void CommandStart_Click();

 protected:
  void Form_Load() override;
  void MakeEngineSearch() override;
  void ApplyScreenFont() override;
};

// The Analyse menu's "Compare Compounds by Chemical &Elements".
C_Ele* ShowCompareByElements();

}  // namespace search
