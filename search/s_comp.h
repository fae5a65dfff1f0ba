// The compound search window: parts of a name, a molecular formula with
// count conditions per element, and a molecular mass or mass range.  Each
// criterion that is filled in is checked, put into the engine's form (the
// formula and the mass are written back normalised) and searched by its own
// engine call; the results are ANDed and shown as a list of compounds.
#pragma once

#include <QString>
#include <cstdint>

#include "engine/engine_types.h"
#include "search/search_frame.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace search {

// SearchType of the compound window.
enum CompoundSearch : int16_t { SearchByMass = 1, SearchByFormula = 2, SearchByNames = 3 };

inline constexpr int MaxFormulaEntries = 20;
inline constexpr int MaxNameParts = 20;
inline constexpr int16_t NoUpperBound = 256;   // a formula maximum that means "no limit"
inline constexpr float MaxMass = 10000.0f;

// The messages of the checks.
extern const QString MsgFormulaStartsWithNumber;   // "don't start a formula with numbers"
extern const QString MsgTooManyFormulaEntries;     // "too many entries in formula"
extern const QString MsgFormulaNumbersTooBig;      // "numbers in formula are too big"
extern const QString MsgWrongMass;                 // "wrong molecular weights", and the forms
extern const QString MsgTooManyNameParts;          // "too much name parts"
extern const QString MsgExactWithManyParts;        // "don't use 'exact' with multiple parts"
// "element '" + symbol + "' not found"
QString MsgElementNotFound(const QString& symbol);

// A formula criterion in the engine's form.
struct FormulaCheck {
  QString message;            // the refusal; empty when the formula was read
  QString rewritten;          // the normalised formula for the box
  FormulaBounds min{};        // per atomic number; index 0 carries the flags
  FormulaBounds max{};
  int16_t elements = 0;       // elements written into `rewritten`
};

// Reads a formula such as "C6 H>=10 O" (the box's text, not blank).
// Symbols are looked up among the chemical elements of ElementSymbols and
// ElementKinds.  exact: only the elements named may occur.
FormulaCheck ReadFormula(const QString& typed, bool exact);

// A mass criterion: bounds in g/mol and in thousandths.
struct MassCheck {
  bool present = false;       // false: an empty box, no mass criterion
  QString message;            // the refusal
  QString text;               // the bounds for the box: "180.155 - 180.165"
  float low = 0, high = 0;
  int32_t massLow = 0, massHigh = 0;
};

// Reads "180", "180.16", "100-200", "100..200", "<200", ">200" (a decimal
// comma is taken as a point).
MassCheck ReadMass(const QString& typed);

// The name criterion: parts joined by "?", a single exact part between two
// Chr(127).
struct NameCheck {
  QString message;            // the refusal
  QString warning;            // shown, and the search goes on
  QString query;
  int16_t parts = 0;          // 0: no name criterion
};

NameCheck ReadNameParts(const QString& text, bool exact);

// A mass bound as the box shows it: at least one and at most three decimals.
QString MassText(float value);

class S_Comp : public SearchFrame {
  Q_OBJECT

 public:
  explicit S_Comp(QWidget* parent = nullptr);
  ~S_Comp() override;

  QLabel* Label2 = nullptr;             // "&Name Parts:"
  QPlainTextEdit* NameParts = nullptr;  // one name part per line
  QCheckBox* OptionExact = nullptr;     // "e&xact name"
  QLabel* Label6 = nullptr;             // "Molecular &Formula :"
  QLineEdit* TextFormula = nullptr;
  QCheckBox* CheckExact = nullptr;      // "&exact"
  QLabel* Label5 = nullptr;             // "Molecular &Mass :"
  QLineEdit* Text2 = nullptr;           // mass or mass range
  QPushButton* CommandClear = nullptr;  // "&Clear Window"
  QFrame* Line1 = nullptr;

  // The criteria of the current Start in the engine's form.
  QString NameQuery;
  int16_t NamePartCount = 0;
  int32_t MassLow = 0, MassHigh = 0;
  FormulaBounds FormulaMin{};
  FormulaBounds FormulaMax{};

  void CommandStart_Click();
  void CommandClear_Click();

 protected:
  void Form_Load() override;
  void MakeEngineSearch() override;
  bool HoldsRecords() const override;
  QString NothingToSearchText() const override;
  void ApplyScreenFont() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The Search menu's "&Compounds": the one compound search window, created
// when needed, restored and focused.
S_Comp* ShowCompoundSearch();

}  // namespace search
