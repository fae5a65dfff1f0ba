// The reference search window: source, volume, page, year and reference
// type, and search lines for authors, editors, keywords, sources and search
// terms, with pick lists from the database's reference index.  Every
// criterion given is one engine search; the search lines are combined by
// AND or OR as the user chooses, everything else by AND, and the hits are
// shown as a list of references.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "search/search_frame.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace search {

// SearchType of the reference window: a field search of that
// ReferenceField (0 authors, 1 source, 2 volume, 3 page, 4 keywords,
// 5 editors), the search terms, or the year-and-type search.
inline constexpr int16_t SearchTerms = -1;
inline constexpr int16_t SearchYearAndType = -10;
inline constexpr int32_t MaxSearchLineText = 19999;   // a pick adds nothing beyond it

extern const QString MsgInvalidYears;    // "invalid years!" and the two lines of help
extern const QString MsgNoRange;         // "no 'Range' defined"
extern const QString NothingAvailable;   // "[nothing available]"

// A year criterion read from the Year box: both 0 for an empty box.
struct YearCriterion {
  bool valid = true;
  int16_t from = 0, to = 0;
};
YearCriterion ReadYears(const QString& text);

// One search line in the engine's form.
struct SearchLine {
  int16_t type = 0;    // ReferenceField, or SearchTerms
  QString text;        // without the tag
};
// The lines of the search box: trimmed, empty ones skipped; a line tagged
// "AU ", "ED ", "KW " or "SO " searches that field, any other the field of
// otherFieldKind.
std::vector<SearchLine> SearchLines(const QString& text, int16_t otherFieldKind);

// The line a pick-list entry puts into the search box ("" for none): the
// index annotation " [n]" cut, the tag of the field in front.
QString PickedLine(const QString& entry, int16_t otherFieldKind);
// Puts line on top of the search text unless it is there as a whole line;
// caret receives where the caret goes.  False when the text is too long.
bool InsertSearchLine(QString& text, const QString& line, int& caret);

// The source as searched: an annotation in brackets cut (before the second
// " [" when there are two, else before the first; never at the start).
QString CutSourceAnnotation(const QString& source);

class S_Ref : public SearchFrame {
  Q_OBJECT

 public:
  explicit S_Ref(QWidget* parent = nullptr);
  ~S_Ref() override;

  QLabel* Label3 = nullptr;              // "So&urce:"
  QComboBox* Source = nullptr;
  QCheckBox* SourceExact = nullptr;      // "e&xact"
  QLabel* Label4 = nullptr;              // "&Volume:"
  QLineEdit* TextVol = nullptr;
  QLabel* Label6 = nullptr;              // "&Page:"
  QLineEdit* TextPage = nullptr;
  QLabel* Label1 = nullptr;              // "Ty&pe:"
  QListWidget* DataTypes = nullptr;
  QCheckBox* CheckAllTypes = nullptr;    // "a&ll"
  QLabel* Label5 = nullptr;              // "&Year:"
  QLineEdit* TextYear = nullptr;
  QLabel* Label7 = nullptr;              // "&Other fields:"
  QComboBox* ComboOther = nullptr;
  QGroupBox* FrameSelect = nullptr;      // "Select &from"
  QListWidget* ListSelect = nullptr;
  QPlainTextEdit* TextAuthors = nullptr;
  QRadioButton* OptionAnd = nullptr;
  QRadioButton* OptionOr = nullptr;
  QPushButton* CommandClear = nullptr;   // "&Clear Form"
  QFrame* Line1 = nullptr;
  QFrame* Line2 = nullptr;

  int16_t YearFrom = 0, YearTo = 0;
  int32_t TypeMask = 0;
  std::vector<int16_t> ReferenceTypeCodes;   // per DataTypes entry
  QString SourceQuery, VolumeQuery, PageQuery;
  QString SearchText;
  int16_t OtherFieldKind = 0;
  bool PickListFilling = false;
  // The first engine refusal of the current Start.
  QString SearchFailure;

  void FillReferenceTypes();
  void ComboOther_Click();
  void ListSelect_Click(const QString& entry);
  void DataTypes_Click();
  void CheckAllTypes_Click();
  void Source_LostFocus();
  void CommandClear_Click();
  void CommandStart_Click();

 protected:
  void Form_Load() override;
  void MakeEngineSearch() override;
  bool HoldsRecords() const override;
  QString NothingToSearchText() const override;
  void RefreshFromDatabase() override;
  void ApplyScreenFont() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

// The Search menu's "&References": the one reference search window,
// created when needed, restored and focused.  Null when it closed at once.
S_Ref* ShowReferenceSearch();

}  // namespace search
