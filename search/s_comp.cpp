/*
 * Turns the text of three input boxes into engine criteria and runs one engine search for each
 * criterion that is filled in. The readers ReadFormula, ReadMass and ReadNameParts work without
 * the window: each returns a struct with either a refusal message or the converted values.
 * CommandStart_Click calls them in turn, stores their results in the window's members and only
 * then starts the searches, so a refusal means that no search is made. MakeEngineSearch reads
 * those members back according to SearchType and leaves its hits in the shared core::HitCount and
 * core::HitBitmap.
 */
#include "search/s_comp.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "core/database_slots.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace search {

const QString MsgFormulaStartsWithNumber = QStringLiteral("don't start a formula with numbers");
const QString MsgTooManyFormulaEntries = QStringLiteral("too many entries in formula");
const QString MsgFormulaNumbersTooBig = QStringLiteral("numbers in formula are too big");
const QString MsgWrongMass = QStringLiteral(
    "wrong molecular weights\r\nType a mass such as 180.2, or a range such as 100-200, >100 or <200 (at most 10000)");
const QString MsgTooManyNameParts = QStringLiteral("too much name parts");
const QString MsgExactWithManyParts = QStringLiteral("don't use 'exact' with multiple parts");

QString MsgElementNotFound(const QString& symbol) {
  return QStringLiteral("element '") + symbol + QStringLiteral("' not found");
}

namespace {

constexpr int32_t HelpTopicCompoundSearch = core::HelpCompoundSearch;
constexpr int FirstElement = 1;
constexpr int LastElement = 136;
// One below NoUpperBound, so a typed maximum can never be mistaken for "no limit".
constexpr double MaxFormulaCount = 255;

// The decimal point is not among these characters, so a count text is built from whole numbers,
// comparison signs and hyphens.
bool IsCountCharacter(QChar c) { return QStringView(u"1234567890<>-=").contains(c); }

bool IsLetter(QChar c) {
  const QChar lower = c.toLower();
  return lower >= QLatin1Char('a') && lower <= QLatin1Char('z');
}

// Whether the first character after position `from` that is no blank is a
// letter.
bool LetterFollows(const QString& text, qsizetype from) {
  for (qsizetype i = from; i < text.size(); ++i)
    if (text[i] != QLatin1Char(' ')) return IsLetter(text[i]);
  return false;
}

// The atomic number of a chemical element's symbol (any case), 0 when none.
int ElementNumber(const QString& symbol) {
  // The table also has entries of other kinds and empty ones; both are passed over, so a symbol
  // that belongs only to such an entry counts as not found.
  for (int z = FirstElement; z <= LastElement; ++z) {
    if (core::ElementKinds[z] != 0 || core::ElementSymbols[z].isEmpty()) continue;
    if (core::ElementSymbols[z].compare(symbol, Qt::CaseInsensitive) == 0) return z;
  }
  return 0;
}

struct FormulaEntry {
  QString symbol;
  QString count;
};

// Cuts the formula into entries of a symbol and a count text: a symbol ends
// at a count or at a blank that a letter follows.  Returns the message of a
// refusal, or an empty text.
QString ScanFormula(const QString& text, std::vector<FormulaEntry>& entries) {
  // With the placeholder at index 0, real entries have the indexes 1 to MaxFormulaEntries, and
  // current is both the index and the number of entries started.
  entries.assign(1, FormulaEntry{});   // entry 0 stands for "none started yet"
  size_t current = 0;
  // True means that the next letter opens a new entry. It starts as true so that the first letter
  // does so, and a count character sets it again: in "C6H12" the 6 closes C, and H opens entry 2.
  bool countMode = true;
  auto startEntry = [&]() -> bool {
    ++current;
    if (current > static_cast<size_t>(MaxFormulaEntries)) return false;
    entries.emplace_back();
    return true;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char(',') || c == QLatin1Char(';')) continue;
    if (IsCountCharacter(c)) {
      // No symbol has been read yet, so the count would have no element to belong to.
      if (current == 0) return MsgFormulaStartsWithNumber;
      entries[current].count += c;
      countMode = true;
      continue;
    }
    if (c == QLatin1Char(' ')) {
      // In "C H4" the blank gives C the count ">=1" and opens the entry for H at once. countMode
      // stays false here, because otherwise the H would open yet another entry. In "C 6" no letter
      // follows, so the blank is skipped and the 6 still belongs to C.
      if (!countMode && LetterFollows(text, i + 1)) {
        entries[current].count = QStringLiteral(">=1");
        if (!startEntry()) return MsgTooManyFormulaEntries;
      }
      continue;
    }
    if (countMode) {
      if (!startEntry()) return MsgTooManyFormulaEntries;
      countMode = false;
    }
    entries[current].symbol += c;
  }
  return QString();
}

// Applies a count text to the bounds of one element.  Returns false when a
// number is above 255.
bool ApplyCount(const QString& c, int16_t& min, int16_t& max) {
  // The number is read from positions 0, 1 and 2, to suit a bare number, a sign of one character
  // and a sign of two. Each branch below uses the one that fits its form.
  const double o = core::LeadingNumber(c);
  const double u = core::LeadingNumber(c.mid(1));
  const double v = core::LeadingNumber(c.mid(2));
  if (o > MaxFormulaCount || u > MaxFormulaCount || v > MaxFormulaCount) return false;
  auto n = [](double x) { return static_cast<int16_t>(x); };
  // The pair -1 and 0 says that the element must not occur. Plain zeros cannot say it, since they
  // are the initial values and mean that the element was not named.
  if (c == QLatin1String("0")) {
    min = -1;
    // The signs of two characters are tested before "<" and ">", which would otherwise match them
    // as well. "<=5" gives 1 to 5, so the element has to be present.
    max = 0;
  } else if (c.startsWith(QLatin1String("<="))) {
    if (v > 0) min = 1, max = n(v);
  } else if (c.startsWith(QLatin1String(">="))) {
    // Only the minimum is set; a maximum left at 0 is turned into NoUpperBound by ReadFormula.
    if (v > 0) min = n(v);
  } else if (c.startsWith(QLatin1Char('<'))) {
    // The bound itself is excluded: "<5" gives 1 to 4, while "<1" leaves no count but zero and so
    // forbids the element.
    if (u > 1)
      min = 1, max = n(u - 1);
    else
      min = -1, max = 0;
  } else if (c.startsWith(QLatin1Char('>'))) {
    if (u >= 0) min = n(u + 1);
  } else if (c.startsWith(QLatin1Char('-'))) {
    if (u > 0) min = 1, max = n(u);
  } else if (c.endsWith(QLatin1Char('-'))) {
    if (o > 0) min = n(o);
  } else if (c.contains(QLatin1Char('-'))) {
    // The second number can start beyond position 2, as in "10-300", where the check at the top
    // does not see it; it is therefore read and checked here. The two ends may come in either
    // order: "5-2" gives 2 to 5.
    const double d = core::LeadingNumber(c.mid(c.indexOf(QLatin1Char('-')) + 1));
    if (d > MaxFormulaCount) return false;
    const double low = std::min(o, d), high = std::max(o, d);
    if (low > 0) min = n(low);
    if (high > 0) max = n(high);
  } else {
    if (o > 0) min = n(o), max = n(o);
  }
  return true;
}

}  // namespace

QString MassText(float value) {
  QString t = QString::number(static_cast<double>(value), 'f', 3);
  while (t.endsWith(QLatin1Char('0')) && !t.endsWith(QLatin1String(".0"))) t.chop(1);
  return t;
}

FormulaCheck ReadFormula(const QString& typed, bool exact) {
  FormulaCheck r;
  // Trimmed first, so that the test of the last character sees the end of the formula and not a
  // blank.
  QString text = TrimBlanksAndTabs(typed);
  // A final element without a count means "at least one".
  if (!text.isEmpty() && IsLetter(text.back())) text += QStringLiteral(">=1");

  std::vector<FormulaEntry> entries;
  r.message = ScanFormula(text, entries);
  if (!r.message.isEmpty()) return r;

  // Starts at 1 because entry 0 is only the placeholder of ScanFormula.
  for (size_t i = 1; i < entries.size(); ++i) {
    const int z = ElementNumber(entries[i].symbol);
    if (z == 0) {
      r.message = MsgElementNotFound(entries[i].symbol);
      return r;
    }
    // An element named twice uses the same two bounds, so the later count overwrites those it sets
    // and keeps the other: "C2-8 C>=4" ends as 4 to 8.
    if (!ApplyCount(entries[i].count, r.min[static_cast<size_t>(z)], r.max[static_cast<size_t>(z)])) {
      r.message = MsgFormulaNumbersTooBig;
      return r;
    }
  }

  // Carbon first, then hydrogen, then the others by atomic number.
  std::vector<int> order{6, 1};
  for (int z = 2; z <= LastElement; ++z)
    if (z != 6) order.push_back(z);
  for (int z : order) {
    // References, because the branch for an open upper end below also changes the stored maximum.
    int16_t& min = r.min[static_cast<size_t>(z)];
    int16_t& max = r.max[static_cast<size_t>(z)];
    // Both still at their initial 0: the formula does not name this element.
    if (min == 0 && max == 0) continue;
    r.rewritten += core::ElementSymbols[z];
    if (min == -1 && max == 0) {
      r.rewritten += QStringLiteral(" 0 ");
    } else if (min == max) {
      r.rewritten += core::SignedNumber(min) + QLatin1Char(' ');
    } else if (max == 0) {
      // For "H>=10" the bounds arrive as 10 and 0; the box gets " >=10" and the engine's maximum
      // becomes 256. A typed ">5" was stored as minimum 6 and is therefore shown as ">=6".
      r.rewritten += QStringLiteral(" >=") + QString::number(min) + QLatin1Char(' ');
      max = NoUpperBound;
    } else {
      // The negated maximum brings the hyphen with it, so 2 and 5 are written as a range that
      // ApplyCount can read again.
      r.rewritten += core::SignedNumber(min) + core::SignedNumber(-max) + QLatin1Char(' ');
    }
    ++r.elements;
  }
  // Index 0 belongs to no element, as atomic numbers start at 1. The flags are set after the loop
  // because the exact one depends on the number of elements written: "C6 H>=10 O" has three, which
  // gives 6.
  r.min[0] = -1;
  r.max[0] = exact ? static_cast<int16_t>(2 * r.elements) : 0;
  return r;
}

MassCheck ReadMass(const QString& typed) {
  MassCheck r;
  QString t = TrimBlanksAndTabs(typed);
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  if (t.isEmpty()) return r;
  r.present = true;
  // Inner blanks go as well, so that the text this function writes into the box, such as "179.5 -
  // 180.5", can be read again on the next Start.
  t.remove(QLatin1Char(' '));
  // The comparison signs are rewritten as open ranges, so that only the hyphen form has to be
  // handled later: "<200" becomes "-200" and ">100" becomes "100-". The bound itself is included
  // either way.
  if (t.startsWith(QLatin1String("<=")))
    t = QLatin1Char('-') + t.mid(2);
  else if (t.startsWith(QLatin1Char('<')))
    t = QLatin1Char('-') + t.mid(1);
  else if (t.startsWith(QLatin1String(">=")))
    t = t.mid(2) + QLatin1Char('-');
  else if (t.startsWith(QLatin1Char('>')))
    t = t.mid(1) + QLatin1Char('-');

  qsizetype separator = t.indexOf(QLatin1Char('-'));
  if (separator < 0) {
    separator = t.indexOf(QLatin1String(".."));
    // Taking out one of the two points leaves a separator of one character, as with the hyphen:
    // "100..200" becomes "100.200" with the separator at 3, and the halves are "100" and "200".
    if (separator >= 0) t.remove(separator, 1);
  }
  const bool range = separator >= 0;

  bool valid = true;
  float low = 0, high = 0, half = 0.5f;
  // A separator at position 0 means that there is no lower bound, and low stays 0. Without a
  // separator the value is -1, which takes this branch too.
  if (separator != 0) {
    const double lead = core::LeadingNumber(t);
    if (lead < 0 || lead > MaxMass) {
      valid = false;
    } else if (range) {
      low = static_cast<float>(core::LeadingNumber(t.left(separator)));
    } else {
      if (t.contains(QLatin1Char('.'))) {
        // Half a unit of the last decimal place: 180.16 gives 000.005.
        QString unit = t;
        for (QChar& c : unit)
          if (c.isDigit()) c = QLatin1Char('0');
        half = static_cast<float>(core::LeadingNumber(unit + QLatin1Char('5')));
      }
      // A single mass stands for everything that rounds to it: "180" gives 179.5 to 180.5, and
      // "180.16" gives 180.155 to 180.165.
      low = static_cast<float>(lead) - half;
    }
  }
  // Nothing follows the separator, as in "100-", so the range is open and ends at the largest mass
  // accepted.
  if (range && separator == t.size() - 1) {
    high = MaxMass;
  } else if (range) {
    const double after = core::LeadingNumber(t.mid(separator + 1));
    if (after < 0 || after > MaxMass) valid = false;
    high = static_cast<float>(after);
  } else {
    high = low + 2 * half;
  }
  // A range typed backwards, such as "200-100", is accepted and put in order.
  if (high < low) std::swap(low, high);
  // The test for a negative bound also refuses a single 0, whose lower end would be -0.5.
  if (!valid || low < 0 || high < 0) {
    r.message = MsgWrongMass;
    return r;
  }
  r.low = low;
  r.high = high;
  r.text = MassText(low) + QStringLiteral(" - ") + MassText(high);
  const float lowThousandths = low * 1000.0f;
  const float highThousandths = high * 1000.0f;
  // The engine takes whole thousandths, so 179.5 is passed as 179500.
  r.massLow = core::RoundHalfEven(static_cast<double>(lowThousandths));
  r.massHigh = core::RoundHalfEven(static_cast<double>(highThousandths));
  return r;
}

NameCheck ReadNameParts(const QString& text, bool exact) {
  NameCheck r;
  QString all = text;
  all.replace(QChar(0xDF), QLatin1Char('b'));   // "ß"
  QStringList parts;
  // A line end of "\r\n" is split twice and yields an empty piece, which is skipped below like any
  // blank line.
  for (const QString& line : all.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
    const QString part = TrimBlanksAndTabs(line);
    if (part.isEmpty()) continue;
    // Tested after the blank lines are dropped, so only a further part with text gives the
    // warning. The first MaxNameParts parts are kept and still searched.
    if (parts.size() == MaxNameParts) {
      r.warning = MsgTooManyNameParts;
      break;
    }
    parts << part;
  }
  r.parts = static_cast<int16_t>(parts.size());
  r.query = parts.join(QLatin1Char('?'));
  if (exact && r.parts > 1) {
    r.message = MsgExactWithManyParts;
    return r;
  }
  // Without a part the query stays empty; separators around nothing would look like a name to
  // search for.
  if (exact && r.parts == 1) r.query = core::MarkupSeparator + r.query + core::MarkupSeparator;
  return r;
}

// --- The window -------------------------------------------------------------------------

S_Comp::S_Comp(QWidget* parent)
    : SearchFrame(Setup{core::WinCompoundList, Runner::Combined, HelpTopicCompoundSearch,
                        QStringLiteral("Search Compounds"), QStringLiteral("S Comp")},
                  parent) {
  setObjectName(QStringLiteral("S_Comp"));

  NameParts = new QPlainTextEdit(this);
  NameParts->setObjectName(QStringLiteral("NameParts"));
  // Without this, Tab would insert a tab character into the name parts instead of moving to the
  // next field.
  NameParts->setTabChangesFocus(true);
  NameParts->setFixedHeight(62);
  NameParts->installEventFilter(this);
  Label2 = new QLabel(QStringLiteral("&Name Parts:"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  // The buddy receives the focus when the label's underlined letter is pressed with Alt.
  Label2->setBuddy(NameParts);
  OptionExact = new QCheckBox(QStringLiteral("e&xact name"), this);
  OptionExact->setObjectName(QStringLiteral("OptionExact"));

  TextFormula = new QLineEdit(this);
  TextFormula->setObjectName(QStringLiteral("TextFormula"));
  TextFormula->installEventFilter(this);
  Label6 = new QLabel(QStringLiteral("Molecular &Formula :"), this);
  Label6->setObjectName(QStringLiteral("Label6"));
  Label6->setBuddy(TextFormula);
  CheckExact = new QCheckBox(QStringLiteral("&exact"), this);
  CheckExact->setObjectName(QStringLiteral("CheckExact"));

  Text2 = new QLineEdit(this);
  Text2->setObjectName(QStringLiteral("Text2"));
  Text2->installEventFilter(this);
  Label5 = new QLabel(QStringLiteral("Molecular &Mass :"), this);
  Label5->setObjectName(QStringLiteral("Label5"));
  Label5->setBuddy(Text2);

  Line1 = new QFrame(this);
  Line1->setObjectName(QStringLiteral("Line1"));
  Line1->setFrameShape(QFrame::HLine);
  Line1->setFrameShadow(QFrame::Sunken);

  CommandClear = new QPushButton(QStringLiteral("&Clear Window"), this);
  CommandClear->setObjectName(QStringLiteral("CommandClear"));
  CommandClear->setAutoDefault(true);   // Enter on the focused button clears
  connect(CommandClear, &QPushButton::clicked, this, [this] { CommandClear_Click(); });
  // CommandStart is inherited, but its click is connected here, to the Start of this window.
  connect(CommandStart, &QPushButton::clicked, this, [this] { CommandStart_Click(); });

  auto* grid = new QGridLayout;
  grid->addWidget(Label2, 0, 0, Qt::AlignTop);
  grid->addWidget(NameParts, 0, 1);
  grid->addWidget(OptionExact, 0, 2, Qt::AlignTop);
  grid->addWidget(Label6, 1, 0);
  grid->addWidget(TextFormula, 1, 1);
  grid->addWidget(CheckExact, 1, 2);
  grid->addWidget(Label5, 2, 0);
  grid->addWidget(Text2, 2, 1);
  grid->setColumnMinimumWidth(1, 170);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CommandClear);
  buttons->addStretch(1);
  buttons->addWidget(CommandStart);
  // Becomes the layout of the window; the grid and the button row were made without a parent and
  // pass into its ownership when they are added.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(Line1);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);   // a fixed border

  setTabOrder(NameParts, OptionExact);
  setTabOrder(OptionExact, TextFormula);
  setTabOrder(TextFormula, CheckExact);
  setTabOrder(CheckExact, Text2);
  setTabOrder(Text2, CommandClear);
  setTabOrder(CommandClear, CommandStart);
  FirstFocus = NameParts;
}

S_Comp::~S_Comp() = default;

void S_Comp::Form_Load() {
  core::SetStatusHint(core::HintClear);
  ApplyScreenFont();
}

void S_Comp::ApplyScreenFont() {
  const QFont font = core::ScreenFont();
  NameParts->setFont(font);
  TextFormula->setFont(font);
  Text2->setFont(font);
}

QString S_Comp::NothingToSearchText() const {
  return QStringLiteral("Nothing to search: fill in Name Parts, Molecular Formula or Molecular Mass");
}

bool S_Comp::HoldsRecords() const { return core::Slots[core::SlotMain].CompoundCount > 0; }

// Watches the focus of the three input boxes and then passes the event on, so their own handling
// still takes place. The delayed selection is tied to the box itself and is dropped if the box is
// destroyed before the timer fires.
bool S_Comp::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (watched == NameParts && (type == QEvent::FocusIn || type == QEvent::FocusOut)) {
    // Enter makes a new line in the name parts and starts the search
    // everywhere else.
    if (type == QEvent::FocusIn) NameParts->selectAll();
    CommandStart->setDefault(type == QEvent::FocusOut);
  } else if ((watched == TextFormula || watched == Text2) && type == QEvent::FocusIn) {
    // After the click that gave the focus, so that it does not undo it.
    QTimer::singleShot(0, static_cast<QLineEdit*>(watched), &QLineEdit::selectAll);
  }
  return SearchFrame::eventFilter(watched, event);
}

void S_Comp::CommandClear_Click() {
  NameParts->clear();
  Text2->clear();
  TextFormula->clear();
  CheckExact->setChecked(false);
}

void S_Comp::CommandStart_Click() {
  if (core::Slots[core::SlotMain].CompoundCount < 1) {
    core::SetStatusMessage(core::MsgNoRecords);
    return;
  }
  core::SetStatusMessage(core::MsgNone);
  // Bounds of an earlier Start must not remain when the formula box is now empty.
  FormulaMin.fill(0);
  FormulaMax.fill(0);

  // The checks, in the order formula, mass, name parts; the first that
  // fails ends the Start.
  bool formula = false;
  if (!TrimBlanksAndTabs(TextFormula->text()).isEmpty()) {
    const FormulaCheck f = ReadFormula(TextFormula->text(), CheckExact->isChecked());
    if (!f.message.isEmpty()) {
      core::ShowMessage(f.message);
      return;
    }
    // The box shows the normalised formula even if the mass or the name parts are refused
    // afterwards.
    TextFormula->setText(f.rewritten);
    FormulaMin = f.min;
    FormulaMax = f.max;
    formula = true;
  }

  const MassCheck mass = ReadMass(Text2->text());
  if (!mass.message.isEmpty()) {
    core::ShowMessage(mass.message);
    return;
  }
  // An empty box leaves both bounds at 0, which is how the mass search below is recognised as not
  // wanted.
  MassLow = mass.massLow;
  MassHigh = mass.massHigh;
  // Once written back as a range, the mass is not widened by half a unit again when Start is
  // repeated.
  if (mass.present) Text2->setText(mass.text);

  // Reset before the check, so that a refusal leaves no name criterion from an earlier Start.
  NamePartCount = 0;
  NameQuery.clear();
  const NameCheck names = ReadNameParts(NameParts->toPlainText(), OptionExact->isChecked());
  if (!names.warning.isEmpty()) core::ShowMessage(names.warning);
  if (!names.message.isEmpty()) {
    core::ShowMessage(names.message);
    return;
  }
  NameQuery = names.query;
  NamePartCount = names.parts;

  // The searches, in the order name parts, mass, formula.  After a Stop the
  // remaining ones are not made.
  QPointer<S_Comp> self(this);
  BeginSearches();
  if (NamePartCount >= 1) RunSearch(SearchByNames);
  if (self && (MassLow != 0 || MassHigh != 0)) RunSearch(SearchByMass);
  if (self && formula) RunSearch(SearchByFormula);
  if (self) ShowSearchResult();
}

void S_Comp::MakeEngineSearch() {
  switch (SearchType) {
    case SearchByNames:
      SEARCHCOMPBYNAME(core::HitCount, core::HitBitmap, platform::toEngine(NameQuery),
                       core::MainClient);
      break;
    case SearchByMass: {
      std::string report;
      // The mass bounds are the only criterion in this call; its report text is received but not
      // used.
      SEARCHCOMPBYID(core::HitCount, core::HitBitmap, MassLow, MassHigh, 0, std::string(),
                     std::string(), 0, report, core::MainClient);
      break;
    }
    case SearchByFormula:
      SEARCHCOMPBYFORMULA(core::HitCount, core::HitBitmap, FormulaMin, FormulaMax,
                          core::MainClient);
      break;
    default:
      // A type without a search yields no hits, instead of leaving the count of the search before.
      core::HitCount = 0;
      break;
  }
}

S_Comp* ShowCompoundSearch() {
  // The pointer turns null by itself when the window is destroyed, so a later call does not find a
  // dangling one.
  static QPointer<S_Comp> instance;
  return ShowTheWindow(instance);
}

}  // namespace search
