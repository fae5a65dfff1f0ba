/*
 * Compares compounds by two name patterns, a search string and a compare string.
 * CommandStart_Click passes both texts to ReadNameComparison, which splits each with
 * SplitNamePattern and returns either a refusal to show or the head and tail of both. The parts
 * are kept in the window's fields before StartComparison is called, and MakeEngineSearch converts
 * them for COMPAREBYNAME. Upper and lower case make no difference, as patterns are lowered first.
 */
#include "search/c_name.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace search {

const QString MsgOneQuestionMark = QStringLiteral("use only one '?' in a query");
const QString MsgSearchTooShort = QStringLiteral("Search string is too short.");
const QString MsgCompareTooShort = QStringLiteral("compare string is too short");
const QString MsgSameSearchCompare = QStringLiteral("search and compare is identical");
const QString MsgQuestionMarksDiffer =
    QStringLiteral("the numbers of '?' in both searches do not match");

namespace {

constexpr int32_t HelpTopicCompareByNames = core::HelpCompareNames;
const QLatin1Char QuestionMark('?');
const QLatin1String Dash("-");

// Only an empty head or a lone dash is too short; a single letter passes.
bool TooShort(const QString& head) { return head.isEmpty() || head == Dash; }

}  // namespace

NamePatternParts SplitNamePattern(const QString& typed) {
  NamePatternParts p;
  QString text = typed.toLower();
  if (text.startsWith(QuestionMark)) text.remove(0, 1);
  if (text.endsWith(QuestionMark)) text.chop(1);
  const qsizetype mark = text.indexOf(QuestionMark);
  if (mark >= 0 && text.indexOf(QuestionMark, mark + 1) >= 0) {
    p.tooMany = true;
    return p;
  }
  if (mark >= 0) {
    p.questionMark = true;
    p.head = text.left(mark);
    p.tail = text.mid(mark + 1);
    // A tail that is only a dash counts as empty, but questionMark stays true: "chloro?-" has head
    // "chloro" and no tail.
    if (p.tail == Dash) p.tail.clear();
  } else {
    p.head = text;
  }
  return p;
}

// Checks the search string completely before the compare string, so the first message is about the
// first box. An empty refusal means success, and only then are the four parts filled. Only heads
// are tested for length; tails may be empty.
NameComparison ReadNameComparison(const QString& search, const QString& compare) {
  NameComparison r;
  const NamePatternParts s = SplitNamePattern(search);
  if (s.tooMany) {
    r.refusal = MsgOneQuestionMark;
    return r;
  }
  if (TooShort(s.head)) {
    r.refusal = MsgSearchTooShort;
    return r;
  }
  const NamePatternParts c = SplitNamePattern(compare);
  if (c.tooMany) {
    r.refusal = MsgOneQuestionMark;
    return r;
  }
  if (TooShort(c.head)) {
    r.refusal = MsgCompareTooShort;
    return r;
  }
  // Compares the parts and not the typed texts, so "Chloro" and "?chloro?" are identical. It runs
  // before the question mark test: "chloro" against "chloro?-" is refused as identical, although
  // only one of them has an inner mark.
  if (s.head == c.head && s.tail == c.tail) {
    r.refusal = MsgSameSearchCompare;
    return r;
  }
  // Both patterns need an inner question mark or neither, so that a tail never stands against a
  // pattern without one.
  if (s.questionMark != c.questionMark) {
    r.refusal = MsgQuestionMarksDiffer;
    return r;
  }
  r.searchHead = s.head;
  r.searchTail = s.tail;
  r.compareHead = c.head;
  r.compareTail = c.tail;
  return r;
}

// --- The window -------------------------------------------------------------------------

C_Name::C_Name(QWidget* parent)
    : CompareFrame(Setup{core::WinPairList, Runner::Single, HelpTopicCompareByNames,
                        QStringLiteral("Compare Compounds by Names"), QStringLiteral("Compare")},
                  parent) {
  setObjectName(QStringLiteral("C_Name"));
  // Without mouse tracking Qt reports moves only while a button is held, and mouseMoveEvent would
  // not clear the status hint on a plain move.
  setMouseTracking(true);

  SText = new QLineEdit(this);
  SText->setObjectName(QStringLiteral("SText"));
  SText->setMinimumWidth(260);
  Label1 = new QLabel(QStringLiteral("Search String:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setBuddy(SText);
  CText = new QLineEdit(this);
  CText->setObjectName(QStringLiteral("CText"));
  CText->setMinimumWidth(260);
  Label2 = new QLabel(QStringLiteral("Compare String:"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setBuddy(CText);
  // Both boxes send their events through eventFilter, which needs this to see the clicks that give
  // them focus.
  for (QLineEdit* box : {SText, CText}) box->installEventFilter(this);

  Line1 = new QFrame(this);
  Line1->setObjectName(QStringLiteral("Line1"));
  Line1->setFrameShape(QFrame::HLine);
  Line1->setFrameShadow(QFrame::Sunken);

  CommandClear = new QPushButton(QStringLiteral("&Clear Window"), this);
  CommandClear->setObjectName(QStringLiteral("CommandClear"));
  CommandClear->setAutoDefault(false);
  connect(CommandClear, &QPushButton::clicked, this, [this] { CommandClear_Click(); });
  connect(CommandStart, &QPushButton::clicked, this, [this] { CommandStart_Click(); });

  auto* boxes = new QGridLayout;
  boxes->addWidget(Label1, 0, 0);
  boxes->addWidget(SText, 0, 1);
  boxes->addWidget(Label2, 1, 0);
  boxes->addWidget(CText, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CommandClear);
  buttons->addStretch(1);
  buttons->addWidget(CommandStart);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(boxes);
  layout->addWidget(Line1);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Tab goes from the boxes to Start before Clear, although Clear stands first in the button row.
  setTabOrder(SText, CText);
  setTabOrder(CText, CommandStart);
  setTabOrder(CommandStart, CommandClear);
  FirstFocus = SText;
}

C_Name::~C_Name() = default;

void C_Name::Form_Load() { ApplyScreenFont(); }

void C_Name::ApplyScreenFont() {
  const QFont font = core::ScreenFont();
  SText->setFont(font);
  CText->setFont(font);
}

bool C_Name::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && (watched == SText || watched == CText) &&
      static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
    // A click into a box selects its text, after the click has placed the
    // cursor; the Tab key selects it by itself.  The window coming back
    // leaves the caret where it was.
    auto* box = static_cast<QLineEdit*>(watched);
    // With the box as context, the selection is dropped if the box is destroyed before the timer
    // fires.
    QTimer::singleShot(0, box, [box] { box->selectAll(); });
  }
  // The event is passed on and not swallowed, so the box still gets its focus as usual.
  return CompareFrame::eventFilter(watched, event);
}

void C_Name::mouseMoveEvent(QMouseEvent* event) {
  core::SetStatusHint(core::HintClear);
  CompareFrame::mouseMoveEvent(event);
}

void C_Name::CommandClear_Click() {
  SText->clear();
  CText->clear();
}

void C_Name::CommandStart_Click() {
  // An empty main database is reported in the status line before the patterns are looked at.
  // Otherwise the status message is reset first, so an old one does not stay beside the new run.
  if (core::Slots[core::SlotMain].CompoundCount <= 0) {
    core::SetStatusMessage(core::MsgNoRecords);
    return;
  }
  core::SetStatusMessage(core::MsgNone);
  const NameComparison c = ReadNameComparison(SText->text(), CText->text());
  // A refusal returns before the fields are touched, so they keep the parts of the last accepted
  // patterns.
  if (!c.refusal.isEmpty()) {
    core::ShowMessage(c.refusal);
    return;
  }
  SearchHead = c.searchHead;
  SearchTail = c.searchTail;
  CompareHead = c.compareHead;
  CompareTail = c.compareTail;
  StartComparison();
}

void C_Name::MakeEngineSearch() {
  MakeComparison([this](PairList& rows) {
    // Only the four parts go to the engine, not whether a question mark was typed. "chloro?-"
    // against "bromo?x" sends the tails "" and "x".
    return COMPAREBYNAME(rows, core::MaxPairs, platform::toEngine(SearchHead),
                         platform::toEngine(SearchTail), platform::toEngine(CompareHead),
                         platform::toEngine(CompareTail), core::MainClient);
  });
}

C_Name* ShowCompareByNames() {
  // The pointer lives across calls and turns null when the window is deleted.
  static QPointer<C_Name> instance;
  return ShowTheWindow(instance);
}

}  // namespace search
