/*
 * Turns a form with source, volume, page, years, types and free search lines into a series of
 * engine searches that share one result. A picked entry passes through PickedLine and
 * InsertSearchLine into the text box, and Start splits that text again with SearchLines, so both
 * sides must agree on the three-character tags. CommandStart_Click puts the checked criteria into
 * members and calls RunSearch for each in turn; MakeEngineSearch reads those members to choose the
 * engine call. The first engine failure is kept in SearchFailure and shown in place of a result.
 */
#include "search/s_ref.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "core/database_slots.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace search {

// The limits are written out in this text, so it has to change together with LowestYear and
// HighestYear.
const QString MsgInvalidYears = QStringLiteral(
    "invalid years!\r\nuse only years between 1780 and 2030\r\nExamples: 1978 or 1978-1983 or -1983");
const QString MsgNoRange = QStringLiteral("no 'Range' defined");
const QString NothingAvailable = QStringLiteral("[nothing available]");

namespace {

constexpr int32_t HelpTopicReferenceSearch = core::HelpReferenceSearch;
constexpr int32_t PickListEntries = 500;
constexpr int16_t LowestYear = 1780, HighestYear = 2030;
// Each type's code is one bit of the 32-bit TypeMask, which allows no more than 32 types.
constexpr int MaxReferenceTypes = 32;
// Stands on both sides of a query that must match exactly. It is taken out again before a query is
// shown in a message.
const QChar ExactMark(0x7F);

// The kind is the field number used for the index list, the tag and the search. The -1 stands for
// no single field: the pick list then offers tags instead of index entries.
struct OtherField {
  const char* caption;
  int16_t kind;
};
constexpr OtherField OtherFields[] = {
    {"Authors", 0}, {"Editors", 5}, {"Keywords", 4}, {"[Search Terms]", -1}};

// The blank belongs to the tag: SearchLines compares and cuts exactly three characters. A kind
// without a tag gives an empty string, which leaves a picked line as it is.
QString TagOf(int16_t field) {
  switch (field) {
    case 0: return QStringLiteral("AU ");
    case 1: return QStringLiteral("SO ");
    case 4: return QStringLiteral("KW ");
    case 5: return QStringLiteral("ED ");
    default: return QString();
  }
}

// Index entries in the order the controls show them: case-blind.
QStringList SortedEntries(const std::vector<std::string>& entries) {
  QStringList out;
  for (const std::string& e : entries) out << platform::fromEngine(e);
  // The stable sort keeps entries that differ only in case in the order the engine gave them.
  std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  return out;
}

QString Exact(const QString& text) { return ExactMark + text + ExactMark; }

}  // namespace

// Whether this window is the main window's active child (or, without a
// main window, the active window).
static bool ActiveChildIs(const QWidget* w) {
  if (QMdiArea* area = core::MainMdiArea()) {
    const QMdiSubWindow* sub = area->activeSubWindow();
    return sub && sub->widget() == w;
  }
  return w->isActiveWindow();
}

namespace {

}  // namespace

// Comparison signs are first rewritten as an open range, so that one reader handles all forms:
// "<1990" becomes "-1990" with the upper year lowered by one, giving 1780 to 1989, and ">=1990"
// becomes "1990-", giving 1990 to 2030. Blank input returns the default criterion before any range
// check.
YearCriterion ReadYears(const QString& typed) {
  YearCriterion y;
  QString t = TrimBlanksAndTabs(typed);
  if (t.isEmpty()) return y;
  bool lowerUpper = false, raiseLower = false;
  // The two-character signs are tested before their one-character beginnings; otherwise the "="
  // would stay in the text and stand before the year.
  if (t.startsWith(QLatin1String("<="))) {
    t = QLatin1Char('-') + t.mid(2);
  } else if (t.startsWith(QLatin1Char('<'))) {
    t = QLatin1Char('-') + t.mid(1);
    lowerUpper = true;
  } else if (t.startsWith(QLatin1String(">="))) {
    t = t.mid(2) + QLatin1Char('-');
  } else if (t.startsWith(QLatin1Char('>'))) {
    t = t.mid(1) + QLatin1Char('-');
    raiseLower = true;
  }
  qsizetype separator = t.indexOf(QLatin1Char('-'));
  if (separator < 0) {
    separator = t.indexOf(QLatin1String(".."));
    if (separator >= 0) t.remove(separator, 1);
  }
  const auto number = [](const QString& s) { return core::LeadingNumber(s); };
  const YearCriterion invalid{false, 0, 0};
  int32_t from = 0, to = 0;
  // Nothing before the separator leaves the lower end open, so "-1983" starts at 1780.
  if (separator == 0) {
    from = LowestYear;
  } else {
    const double n = number(t);
    if (n < LowestYear || n > HighestYear) return invalid;
    // An exclusive lower bound moves up by one: ">1990" starts at 1991.
    from = core::RoundHalfEven(n) + (raiseLower ? 1 : 0);
  }
  // Nothing after the separator leaves the upper end open. A lone "-" meets this test and the one
  // for the lower end, and gives 1780 to 2030.
  if (separator >= 0 && separator == t.size() - 1) {
    to = HighestYear;
  } else if (separator >= 0) {
    const double n = number(t.mid(separator + 1));
    // A short second year takes its century from the first: for "1978-83", 1978 / 100 * 100 is
    // 1900, and adding 83 gives 1983.
    if (n > 0 && n < 100 && from > 0) {
      to = from / 100 * 100 + core::RoundHalfEven(n);
    } else {
      if (n < 0 || n > HighestYear) return invalid;
      to = core::RoundHalfEven(n) - (lowerUpper ? 1 : 0);
    }
  } else {
    // A single year is a range of one: "1978" gives 1978 to 1978.
    to = from;
  }
  y.from = static_cast<int16_t>(from);
  y.to = static_cast<int16_t>(to);
  return y;
}

// Each line that is not blank becomes one search, in the order typed. With authors chosen (kind
// 0), "kw benzene" gives type 4 with the text "benzene", while a plain "benzene" gives type 0.
std::vector<SearchLine> SearchLines(const QString& text, int16_t otherFieldKind) {
  std::vector<SearchLine> out;
  QString all = text;
  // All line breaks, including the Unicode paragraph separator, are reduced to one form before the
  // split. The pair must go first, or it would count as two breaks.
  all.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  all.replace(QChar(0x2029), QLatin1Char('\n'));
  for (const QString& raw : all.split(QLatin1Char('\n'))) {
    const QString line = TrimBlanksAndTabs(raw);
    if (line.isEmpty()) continue;
    // The blank is part of the comparison, so a word that merely begins with the letters, such as
    // "Austin", is not read as a tag.
    const QString tag = line.left(3).toUpper();
    SearchLine s;
    if (tag == QLatin1String("AU ")) s.type = 0;
    else if (tag == QLatin1String("ED ")) s.type = 5;
    else if (tag == QLatin1String("KW ")) s.type = 4;
    else if (tag == QLatin1String("SO ")) s.type = 1;
    else s.type = otherFieldKind < 0 ? SearchTerms : otherFieldKind;
    const bool tagged = tag == QLatin1String("AU ") || tag == QLatin1String("ED ") ||
                        tag == QLatin1String("KW ") || tag == QLatin1String("SO ");
    s.text = tagged ? line.mid(3) : line;
    out.push_back(s);
  }
  return out;
}

// Turns a pick list entry into a search line. With kind 4, "benzene [12]" loses everything from "
// [" on and becomes "KW benzene". An entry that begins with a bracket, such as the notice for an
// empty list, gives an empty line, which InsertSearchLine refuses.
QString PickedLine(const QString& entry, int16_t otherFieldKind) {
  if (entry.startsWith(QLatin1Char('['))) return QString();
  QString line = entry;
  const qsizetype annotation = line.indexOf(QLatin1String(" ["));
  if (annotation >= 0) {
    line.truncate(annotation);
  } else {
    // The sample entries "AU authors", "ED editors" and "KW keyword" shrink to the tag and its
    // blank, ready for the user to type on. The fourth, lower-case letter is what marks them.
    const QString head = line.left(4);
    if (head == QLatin1String("AU a") || head == QLatin1String("ED e") ||
        head == QLatin1String("KW k") || head == QLatin1String("SO s"))
      line = line.left(3);
  }
  line = TagOf(otherFieldKind) + line;
  return line;
}

// Leaves a line that is already there in place and only moves the caret to its end; a new line
// goes on top. With "KW a" and "KW b" in the text, picking "KW b" gives caret 9: 4 characters, 1
// line break, 4 characters. False means that neither text nor caret was changed. The size is
// tested before inserting, so the result may exceed the limit by one line.
bool InsertSearchLine(QString& text, const QString& line, int& caret) {
  if (line.isEmpty() || text.size() > MaxSearchLineText) return false;
  const QStringList lines = text.split(QLatin1Char('\n'));
  qsizetype at = 0;
  for (const QString& l : lines) {
    if (l == line) {
      caret = static_cast<int>(at + l.size());
      return true;
    }
    at += l.size() + 1;
  }
  text = text.isEmpty() ? line : line + QLatin1Char('\n') + text;
  caret = static_cast<int>(line.size());
  return true;
}

// With two bracketed parts the text is cut before the second, so "Journal [A] [12]" becomes
// "Journal [A]"; with one it is cut before that, so "Journal [12]" becomes "Journal". A mark at
// the very start is not cut, as nothing would remain.
QString CutSourceAnnotation(const QString& source) {
  const QString mark = QStringLiteral(" [");
  const qsizetype first = source.indexOf(mark);
  if (first < 0) return source;
  const qsizetype second = source.indexOf(mark, first + 1);
  const qsizetype cut = second >= 0 ? second : first;
  return cut > 0 ? source.left(cut) : source;
}

// --- The window -----------------------------------------------------------------------

S_Ref::S_Ref(QWidget* parent)
    : SearchFrame(Setup{core::WinReferenceList, Runner::Combined, HelpTopicReferenceSearch,
                        QStringLiteral("Search References"), QStringLiteral("References")},
                  parent) {
  setObjectName(QStringLiteral("S_Ref"));
  auto label = [this](const char* name, const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setObjectName(QLatin1String(name));
    l->setBuddy(buddy);
    return l;
  };
  auto line = [this](const char* name) {
    auto* f = new QFrame(this);
    f->setObjectName(QLatin1String(name));
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
  };

  Source = new QComboBox(this);
  Source->setObjectName(QStringLiteral("Source"));
  Source->setEditable(true);
  Source->setInsertPolicy(QComboBox::NoInsert);
  Source->setMinimumWidth(330);
  // The keyboard focus of an editable box can be reported for the box or for its line edit, so
  // both are watched for the loss of focus.
  Source->installEventFilter(this);
  Source->lineEdit()->installEventFilter(this);
  Label3 = label("Label3", "So&urce:", Source);
  SourceExact = new QCheckBox(QStringLiteral("e&xact"), this);
  SourceExact->setObjectName(QStringLiteral("SourceExact"));
  TextVol = new QLineEdit(this);
  TextVol->setObjectName(QStringLiteral("TextVol"));
  TextVol->setFixedWidth(70);
  Label4 = label("Label4", "&Volume:", TextVol);
  TextPage = new QLineEdit(this);
  TextPage->setObjectName(QStringLiteral("TextPage"));
  TextPage->setFixedWidth(70);
  Label6 = label("Label6", "&Page:", TextPage);
  TextYear = new QLineEdit(this);
  TextYear->setObjectName(QStringLiteral("TextYear"));
  TextYear->setFixedWidth(90);
  Label5 = label("Label5", "&Year:", TextYear);
  DataTypes = new QListWidget(this);
  DataTypes->setObjectName(QStringLiteral("DataTypes"));
  DataTypes->setSelectionMode(QAbstractItemView::MultiSelection);
  DataTypes->setFixedSize(200, 84);
  Label1 = label("Label1", "Ty&pe:", DataTypes);
  CheckAllTypes = new QCheckBox(QStringLiteral("a&ll"), this);
  CheckAllTypes->setObjectName(QStringLiteral("CheckAllTypes"));
  connect(DataTypes, &QListWidget::itemSelectionChanged, this, [this] { DataTypes_Click(); });
  // Connected to clicked, which setChecked does not emit. DataTypes_Click can therefore set the
  // tick without the list being changed in return.
  connect(CheckAllTypes, &QCheckBox::clicked, this, [this] { CheckAllTypes_Click(); });
  Line1 = line("Line1");

  ComboOther = new QComboBox(this);
  ComboOther->setObjectName(QStringLiteral("ComboOther"));
  ComboOther->setEditable(false);
  Label7 = label("Label7", "&Other fields:", ComboOther);
  FrameSelect = new QGroupBox(QStringLiteral("Select &from"), this);
  FrameSelect->setObjectName(QStringLiteral("FrameSelect"));
  ListSelect = new QListWidget(FrameSelect);
  ListSelect->setObjectName(QStringLiteral("ListSelect"));
  ListSelect->setFixedSize(220, 170);
  auto* frameLayout = new QVBoxLayout(FrameSelect);
  frameLayout->addWidget(ListSelect);
  // A click (or Enter) on an entry picks it; moving through the list with
  // the keys picks nothing.
  connect(ListSelect, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { ListSelect_Click(item->text()); });
  // One click can raise both signals where the platform activates on a single click. The second
  // pick does no harm, because InsertSearchLine finds the line already present.
  connect(ListSelect, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { ListSelect_Click(item->text()); });
  TextAuthors = new QPlainTextEdit(this);
  TextAuthors->setObjectName(QStringLiteral("TextAuthors"));
  TextAuthors->setFixedSize(260, 170);
  TextAuthors->setLineWrapMode(QPlainTextEdit::NoWrap);
  TextAuthors->installEventFilter(this);
  OptionAnd = new QRadioButton(QStringLiteral("and"), this);
  OptionAnd->setObjectName(QStringLiteral("OptionAnd"));
  OptionOr = new QRadioButton(QStringLiteral("or"), this);
  OptionOr->setObjectName(QStringLiteral("OptionOr"));
  OptionAnd->setChecked(true);
  Line2 = line("Line2");
  CommandClear = new QPushButton(QStringLiteral("&Clear Form"), this);
  CommandClear->setObjectName(QStringLiteral("CommandClear"));
  connect(CommandClear, &QPushButton::clicked, this, [this] { CommandClear_Click(); });
  connect(CommandStart, &QPushButton::clicked, this, [this] { CommandStart_Click(); });
  // The activated signal comes only from the user's choice, so Form_Load calls ComboOther_Click
  // itself after setting the index.
  connect(ComboOther, &QComboBox::activated, this, [this] { ComboOther_Click(); });

  auto* top = new QGridLayout;
  top->addWidget(Label3, 0, 0);
  top->addWidget(Source, 0, 1, 1, 5);
  top->addWidget(SourceExact, 0, 6);
  top->addWidget(Label4, 1, 0);
  top->addWidget(TextVol, 1, 1);
  top->addWidget(Label6, 1, 2);
  top->addWidget(TextPage, 1, 3);
  top->addWidget(Label5, 1, 4);
  top->addWidget(TextYear, 1, 5);
  top->addWidget(Label1, 2, 0, Qt::AlignTop);
  top->addWidget(DataTypes, 2, 1, 1, 3);
  top->addWidget(CheckAllTypes, 2, 4, Qt::AlignTop);
  auto* other = new QHBoxLayout;
  other->addWidget(Label7);
  other->addWidget(ComboOther);
  other->addStretch(1);
  other->addWidget(OptionAnd);
  other->addWidget(OptionOr);
  auto* picks = new QHBoxLayout;
  picks->addWidget(FrameSelect);
  picks->addWidget(TextAuthors, 0, Qt::AlignBottom);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CommandClear);
  buttons->addStretch(1);
  buttons->addWidget(CommandStart);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Line1);
  layout->addLayout(other);
  layout->addLayout(picks);
  layout->addWidget(Line2);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);   // a fixed border

  setTabOrder(Source, SourceExact);
  setTabOrder(SourceExact, TextVol);
  setTabOrder(TextVol, TextPage);
  setTabOrder(TextPage, TextYear);
  setTabOrder(TextYear, DataTypes);
  setTabOrder(DataTypes, CheckAllTypes);
  setTabOrder(CheckAllTypes, ComboOther);
  setTabOrder(ComboOther, ListSelect);
  setTabOrder(ListSelect, TextAuthors);
  setTabOrder(TextAuthors, OptionAnd);
  setTabOrder(OptionAnd, CommandClear);
  setTabOrder(CommandClear, CommandStart);
  FirstFocus = TextAuthors;
  // Without tracking, mouseMoveEvent would come only while a button is held, and the hint would
  // not be cleared by passing over the window.
  setMouseTracking(true);
}

S_Ref::~S_Ref() = default;

// Filling an empty combo box makes its first entry current, so the index and the text of Source
// are reset afterwards; otherwise the form would open with a source criterion nobody entered. The
// closing ComboOther_Click fills the pick list and ends PickListFilling.
void S_Ref::Form_Load() {
  ApplyScreenFont();
  PickListFilling = true;
  std::vector<std::string> sources;
  REFLISTBOX(sources, 1, PickListEntries, core::MainClient);
  Source->addItems(SortedEntries(sources));
  Source->setCurrentIndex(-1);
  Source->setEditText(QString());
  FillReferenceTypes();
  for (const OtherField& f : OtherFields) ComboOther->addItem(QString::fromLatin1(f.caption), f.kind);
  ComboOther->setCurrentIndex(0);
  ComboOther_Click();
}

void S_Ref::ApplyScreenFont() {
  const QFont font = core::ScreenFont();
  for (QWidget* w : std::initializer_list<QWidget*>{Source, TextVol, TextPage, TextYear, DataTypes,
                                                    ListSelect, TextAuthors})
    w->setFont(font);
}

QString S_Ref::NothingToSearchText() const {
  return QStringLiteral("Nothing to search: fill in Source, Volume, Page or Year, or pick entries under Other fields");
}

bool S_Ref::HoldsRecords() const { return core::Slots[core::SlotMain].ReferenceCount > 0; }

void S_Ref::RefreshFromDatabase() { ComboOther_Click(); }

// ListSelect_Click ignores picks while PickListFilling is set, so the flag is cleared once the
// window becomes active.
void S_Ref::changeEvent(QEvent* event) {
  SearchFrame::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) PickListFilling = false;
}

void S_Ref::mouseMoveEvent(QMouseEvent* event) {
  // The pointer over the window itself ends any hint of another control.
  core::SetStatusHint(core::HintClear);
  SearchFrame::mouseMoveEvent(event);
}

// Watches without consuming: the event goes on to the base class in each case, and the controls
// still handle their own focus.
bool S_Ref::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TextAuthors) {
    // The search lines take Enter for their line breaks.
    if (event->type() == QEvent::FocusIn) CommandStart->setDefault(false);
    if (event->type() == QEvent::FocusOut) CommandStart->setDefault(true);
  }
  if ((watched == Source || watched == Source->lineEdit()) && event->type() == QEvent::FocusOut)
    Source_LostFocus();
  return SearchFrame::eventFilter(watched, event);
}

// Rows of the list and elements of ReferenceTypeCodes correspond by index, so an entry is skipped
// or added in both at once. On the first call the list is empty and every type starts selected.
void S_Ref::FillReferenceTypes() {
  // Entries not selected before stay unselected.
  std::vector<int16_t> unselected;
  for (int row = 0; row < DataTypes->count() && static_cast<size_t>(row) < ReferenceTypeCodes.size(); ++row)
    if (!DataTypes->item(row)->isSelected()) unselected.push_back(ReferenceTypeCodes[static_cast<size_t>(row)]);
  std::vector<ReferenceType> types;
  GETREFDATACOUNTS(types, core::MainClient);
  {
    const QSignalBlocker quiet(DataTypes);
    DataTypes->clear();
    ReferenceTypeCodes.clear();
    for (const ReferenceType& t : types) {
      if (static_cast<int>(ReferenceTypeCodes.size()) == MaxReferenceTypes) break;
      // The code is later used as a shift count on a 32-bit value, which is defined only for 0 to
      // 31.
      if (t.code < 0 || t.code > 31 || t.name.empty()) continue;
      ReferenceTypeCodes.push_back(t.code);
      auto* item = new QListWidgetItem(platform::fromEngine(t.name), DataTypes);
      item->setSelected(std::find(unselected.begin(), unselected.end(), t.code) == unselected.end());
    }
  }
  // The signals were blocked during the fill, so the "all" tick is brought up to date here.
  DataTypes_Click();
}

// An empty list counts as all selected, so a database without types does not stop Start with the
// "no range" message.
void S_Ref::DataTypes_Click() {
  bool all = true;
  for (int row = 0; row < DataTypes->count(); ++row) all = all && DataTypes->item(row)->isSelected();
  const QSignalBlocker quiet(CheckAllTypes);
  CheckAllTypes->setChecked(all);
}

// Unticking changes nothing in the list: the selected rows stay selected, and Start then builds
// its mask from them.
void S_Ref::CheckAllTypes_Click() {
  if (!CheckAllTypes->isChecked()) return;
  {
    const QSignalBlocker quiet(DataTypes);
    for (int row = 0; row < DataTypes->count(); ++row) DataTypes->item(row)->setSelected(true);
  }
  DataTypes_Click();
}

// Filling the list picks nothing by itself, and the flag also holds off a pick that arrives
// meanwhile. The row made current at the end is only a starting point for the keys.
void S_Ref::ComboOther_Click() {
  OtherFieldKind = static_cast<int16_t>(ComboOther->currentData().toInt());
  PickListFilling = true;
  ListSelect->clear();
  if (OtherFieldKind >= 0) {
    std::vector<std::string> entries;
    REFLISTBOX(entries, OtherFieldKind, PickListEntries, core::MainClient);
    ListSelect->addItems(SortedEntries(entries));
  } else {
    ListSelect->addItems({QStringLiteral("AU authors"), QStringLiteral("ED editors"),
                          QStringLiteral("KW keyword")});
  }
  if (ListSelect->count() == 0) ListSelect->addItem(NothingAvailable);
  ListSelect->setCurrentRow(0);
  // Focus moves only within the active window, so a refresh after a database change does not pull
  // it away from another one.
  if (TextAuthors->isVisible() && ActiveChildIs(this)) TextAuthors->setFocus();
  PickListFilling = false;
}

void S_Ref::ListSelect_Click(const QString& entry) {
  if (PickListFilling) return;
  const QString line = PickedLine(entry, OtherFieldKind);
  QString text = TextAuthors->toPlainText();
  int caret = 0;
  if (InsertSearchLine(text, line, caret)) {
    // setPlainText discards the undo history and the caret, so it is left out when the line was
    // already there.
    if (text != TextAuthors->toPlainText()) TextAuthors->setPlainText(text);
    QTextCursor c = TextAuthors->textCursor();
    // The character count includes the closing paragraph mark, so the last valid caret position is
    // one less.
    c.setPosition(std::min(caret, static_cast<int>(TextAuthors->document()->characterCount() - 1)));
    TextAuthors->setTextCursor(c);
  }
  TextAuthors->setFocus();
}

void S_Ref::Source_LostFocus() {
  const QString cut = CutSourceAnnotation(Source->currentText());
  if (cut != Source->currentText()) Source->setEditText(cut);
}

// The tick has to be set first, since CheckAllTypes_Click returns at once for an unticked box, and
// it must be called by hand because setChecked does not emit clicked. The chosen other field and
// the and/or choice are kept.
void S_Ref::CommandClear_Click() {
  CheckAllTypes->setChecked(true);
  CheckAllTypes_Click();
  TextAuthors->clear();
  Source->setEditText(QString());
  TextVol->clear();
  TextYear->clear();
  TextPage->clear();
  SourceExact->setChecked(false);
}

// All criteria are checked and stored before the first search, so an invalid year or an empty type
// selection stops the run before the engine is asked.
void S_Ref::CommandStart_Click() {
  CommandStart->setFocus();
  // The cut of a source taken from the index, whatever the order in which
  // the focus events came.
  Source_LostFocus();
  if (core::Slots[core::SlotMain].ReferenceCount < 1) {
    core::SetStatusMessage(core::MsgNoRecords);
    return;
  }
  core::SetStatusMessage(core::MsgNone);

  const YearCriterion years = ReadYears(TextYear->text());
  if (!years.valid) {
    core::ShowMessage(MsgInvalidYears);
    return;
  }
  YearFrom = years.from;
  YearTo = years.to;

  if (CheckAllTypes->isChecked()) {
    TypeMask = -1;
  } else {
    // Selected types with the codes 0 and 2 give 1 + 4 = 5.
    uint32_t mask = 0;
    for (int row = 0; row < DataTypes->count() && static_cast<size_t>(row) < ReferenceTypeCodes.size(); ++row)
      if (DataTypes->item(row)->isSelected()) mask |= 1u << ReferenceTypeCodes[static_cast<size_t>(row)];
    TypeMask = static_cast<int32_t>(mask);
    if (TypeMask == 0) {
      core::ShowMessage(MsgNoRange);
      return;
    }
  }
  // All types and no year limit would exclude nothing, so the mask is set to 0, which makes the
  // year and type search below be skipped.
  if (TypeMask == -1 && YearFrom == 0 && YearTo == 0) TypeMask = 0;

  const QString source = Source->currentText();
  SourceQuery = source.isEmpty() ? QString() : SourceExact->isChecked() ? Exact(source) : source;
  // Volume and page are marked as exact whenever they are filled in; only the source follows its
  // check box.
  VolumeQuery = TextVol->text().isEmpty() ? QString() : Exact(TextVol->text());
  PageQuery = TextPage->text().isEmpty() ? QString() : Exact(TextPage->text());

  CombineByOr = OptionOr->isChecked();
  SearchFailure.clear();
  BeginSearches();
  QPointer<S_Ref> self(this);
  // SearchText is set before the run because MakeEngineSearch reads it from there. The pointer is
  // tested after RunSearch, so a window destroyed during the run also ends the series.
  auto search = [&](int16_t type, const QString& text) {
    SearchText = text;
    return RunSearch(type) && self;
  };
  bool going = true;
  // The text is split into a list once, before the first search, so the loop does not return to
  // the text box while the window may be going away.
  for (const SearchLine& l : SearchLines(TextAuthors->toPlainText(), OtherFieldKind)) {
    if (!(going = search(l.type, l.text))) break;
  }
  if (!self) return;
  // The "or" holds among the search lines only; the year, type, source, volume and page searches
  // below run without it.
  CombineByOr = false;
  if (going && (TypeMask != 0 || YearFrom != 0 || YearTo != 0))
    going = search(SearchYearAndType, QString());
  if (going && !SourceQuery.isEmpty()) going = search(1, SourceQuery);
  if (going && !VolumeQuery.isEmpty()) going = search(2, VolumeQuery);
  if (going && !PageQuery.isEmpty()) going = search(3, PageQuery);
  if (!self || !IsLoaded()) return;
  if (!SearchFailure.isEmpty()) {
    // A criterion the engine could not search: its reason, and no list.
    core::ShowMessage(SearchFailure);
    return;
  }
  ShowSearchResult();
}

// The field types go to the engine as negative numbers, so editors, type 5, are passed as -5,
// while search terms are passed as 1. An empty search term and an unknown type count as no hits
// without asking the engine.
void S_Ref::MakeEngineSearch() {
  int32_t rc = EngineOk;
  const std::string text = platform::toEngine(SearchText);
  if (SearchType == SearchYearAndType) {
    rc = SEARCHREFBYYEAR(core::HitCount, core::HitBitmap, YearFrom, YearTo, TypeMask, core::MainClient);
  } else if (SearchType == SearchTerms) {
    if (SearchText.isEmpty()) {
      core::HitCount = 0;
      return;
    }
    rc = SEARCHREFBYSOURCE(core::HitCount, core::HitBitmap, 1, text, core::MainClient);
  } else if (SearchType >= 0 && SearchType <= 5) {
    rc = SEARCHREFBYSOURCE(core::HitCount, core::HitBitmap, -SearchType, text, core::MainClient);
  } else {
    core::HitCount = 0;
    return;
  }
  // Only the first failure of a series is kept, so a later one cannot cover the reason shown to
  // the user.
  if (rc != EngineOk && SearchFailure.isEmpty()) {
    std::string message;
    GETENGINEMESSAGE(message, core::MainClient);
    SearchFailure = platform::fromEngine(message);
    if (SearchFailure.isEmpty()) SearchFailure = QStringLiteral("Error, function failed or not allowed");
    QString shown = SearchText;
    // The marks were added by Start, not typed, so they do not belong in the message. The query
    // follows the reason on its own line; the year and type search has no text and adds none.
    shown.remove(ExactMark);
    if (!TrimBlanksAndTabs(shown).isEmpty()) SearchFailure += core::CrLf + TrimBlanksAndTabs(shown);
  }
}

// One window at a time: the static pointer outlives the call and becomes null when the window is
// destroyed.
S_Ref* ShowReferenceSearch() {
  static QPointer<S_Ref> instance;
  return ShowTheWindow(instance);
}

}  // namespace search
