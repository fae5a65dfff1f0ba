// The window that compares the compounds of the main database by their
// names: a search pattern and a compare pattern, each with at most one "?"
// (head and tail), give the pairs of compounds whose names turn into each
// other; the pairs open as a list of pairs.
#pragma once

#include <QString>
#include <cstdint>

#include "search/compare_frame.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace search {

// The refusals of Start.
extern const QString MsgOneQuestionMark;     // "use only one '?' in a query"
extern const QString MsgSearchTooShort;      // "Search string is too short."
extern const QString MsgCompareTooShort;     // "compare string is too short"
extern const QString MsgSameSearchCompare;   // "search and compare is identical"
extern const QString MsgQuestionMarksDiffer; // "the numbers of '?' in both searches do not match"

// One pattern split at its "?": lower case, a leading and then a trailing
// "?" removed, a tail of "-" made empty.
struct NamePatternParts {
  QString head, tail;
  bool questionMark = false;   // the pattern holds a "?" between head and tail
  bool tooMany = false;        // a second "?": refused
};
NamePatternParts SplitNamePattern(const QString& typed);

// Both patterns checked as Start does; the refusal, or empty with the parts.
struct NameComparison {
  QString refusal;
  QString searchHead, searchTail, compareHead, compareTail;
};
NameComparison ReadNameComparison(const QString& search, const QString& compare);

class C_Name : public CompareFrame {
  Q_OBJECT

 public:
  explicit C_Name(QWidget* parent = nullptr);
  ~C_Name() override;

  QLabel* Label1 = nullptr;          // "Search String:"
  QLineEdit* SText = nullptr;
  QLabel* Label2 = nullptr;          // "Compare String:"
  QLineEdit* CText = nullptr;
  QPushButton* CommandClear = nullptr;   // "&Clear Window"
  QFrame* Line1 = nullptr;

  // The criterion of the current Start, lower case.
  QString SearchHead, SearchTail, CompareHead, CompareTail;

  void CommandStart_Click();
  void CommandClear_Click();

 protected:
  void Form_Load() override;
  void MakeEngineSearch() override;
  void ApplyScreenFont() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

// The Analyse menu's "Compare Compounds by &Names": the one window, created
// when needed, restored and focused.
C_Name* ShowCompareByNames();

}  // namespace search
