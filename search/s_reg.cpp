/*
 * Offers a list of number kinds and runs one search by the chosen kind and the typed query. The
 * kind code steers everything: its tens digit picks the record type, hit list and engine call, its
 * units digit how the query is read. Start clears the former criteria, fills in the one that
 * applies, and either sets a single bit in the shared hit bitmap or goes through the frame's
 * runner, which calls back into MakeEngineSearch. Both ways leave their result in core::HitCount
 * and core::HitBitmap, from which the hits or a message are then shown.
 */
#include "search/s_reg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <string>

#include "core/database_slots.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace search {

const QString MsgInvalidValue = QStringLiteral("Invalid value ");
const QString MsgLooksLikeCas =
    QStringLiteral("The search string looks as CAS-RN, but is used differently ?");
const QString MsgNothingFound = QStringLiteral("nothing found");
const QString SearchReportTitle = QStringLiteral("Search Report");

namespace {

constexpr int32_t HelpTopicRegistrySearch = core::HelpRegistrySearch;

// A kind code holds two digits that the functions below take apart: 24 gives 24 / 10 = 2,
// properties, and 24 % 10 = 4, date. A new row must keep to this scheme, since the list, the hints
// and the engine calls all follow from it.
struct KindRow {
  int16_t kind;
  const char* caption;
};

// In list order.
constexpr KindRow KindTable[] = {
    {KindCompoundRunning, "Compounds: Running Number"},
    {KindCompoundRegistry, "Compounds: Registration Number"},
    {KindCompoundCas, "Compounds: CAS-RN"},
    {KindCompoundDate, "Compounds: Registration Date"},
    {KindCompoundClient, "Compounds: Registration Client"},
    {KindPropertyRunning, "Properties: Running Number"},
    {KindPropertyDate, "Properties: Registration Date"},
    {KindPropertyClient, "Properties: Registration Client"},
    {KindReferenceRunning, "References: Running Number"},
    {KindReferenceRegistry, "References: Registration Number"},
    {KindReferenceCasAn, "References: CAS-AN"},
    {KindReferenceDate, "References: Registration Date"},
    {KindReferenceClient, "References: Registration Client"},
};

// The record kind of a number kind: 1 compounds, 2 properties, 3 references.
int RecordKind(int16_t kind) { return kind / 10; }
// The criterion: 1 running number, 2 registration number, 3 CAS, 4 date,
// 6 client.
int Criterion(int16_t kind) { return kind % 10; }

bool NeedsMaster(int16_t kind) { return Criterion(kind) == 4 || Criterion(kind) == 6; }

// Read from the main slot at each call, so the hint and the range check follow the counts of the
// moment.
int32_t RecordCount(int16_t kind) {
  const core::DatabaseSlot& main = core::Slots[core::SlotMain];
  switch (RecordKind(kind)) {
    case 1: return main.CompoundCount;
    case 2: return main.PropertyCount;
    case 3: return main.ReferenceCount;
    default: return 0;
  }
}

}  // namespace

// A record type with a count below 1 drops out with all its kinds; with no records at all the
// result is empty, and FillNumberKinds then closes the window.
std::vector<int16_t> OfferedNumberKinds(int32_t compounds, int32_t properties,
                                        int32_t references, int16_t level) {
  std::vector<int16_t> kinds;
  for (const KindRow& row : KindTable) {
    const int32_t count = RecordKind(row.kind) == 1   ? compounds
                          : RecordKind(row.kind) == 2 ? properties
                                                      : references;
    if (count < 1) continue;
    if (NeedsMaster(row.kind) && level != core::LevelMaster) continue;
    kinds.push_back(row.kind);
  }
  return kinds;
}

// An empty result also marks a code that is not in the table; IdSearchOf relies on that.
QString NumberKindCaption(int16_t kind) {
  for (const KindRow& row : KindTable)
    if (row.kind == kind) return QString::fromLatin1(row.caption);
  return QString();
}

QString NumberKindHint(int16_t kind) {
  switch (Criterion(kind)) {
    case 1: return QStringLiteral("use 1 - ") + QString::number(RecordCount(kind));
    case 3:
      return kind == KindCompoundCas ? QStringLiteral("Example: 12345-67-4")
                                     : QStringLiteral("Example: 101:34589a");
    case 4: return QStringLiteral("use (</>) yyyy/mm/dd, e.g. <2000/02/18");
    default: return QString();
  }
}

int16_t NumberKindList(int16_t kind) {
  switch (RecordKind(kind)) {
    case 1: return core::WinCompoundList;
    case 2: return core::WinPropertyList;
    case 3: return core::WinReferenceList;
    default: return 0;
  }
}

// The caption test keeps out codes the table lacks: 15 would otherwise pass as a compound search,
// because 15 / 10 is 1.
IdSearch IdSearchOf(int16_t kind) {
  if (NumberKindCaption(kind).isEmpty() || Criterion(kind) == 1) return IdSearch::None;
  switch (RecordKind(kind)) {
    case 1: return IdSearch::Compounds;
    case 2: return IdSearch::Properties;
    case 3: return IdSearch::References;
    default: return IdSearch::None;
  }
}

// --- The window -------------------------------------------------------------------------

S_Reg::S_Reg(QWidget* parent)
    : SearchFrame(Setup{0, Runner::Single, HelpTopicRegistrySearch,
                        QStringLiteral("Search by Registration Numbers"), QString()},
                  parent) {
  // The frame is given list kind 0 because the hit list depends on the kind chosen;
  // CommandStart_Click passes the right one to ShowHits itself.
  setObjectName(QStringLiteral("S_Reg"));

  ListRegs = new QListWidget(this);
  ListRegs->setObjectName(QStringLiteral("ListRegs"));
  ListRegs->setFixedSize(230, 190);
  // After the selection, not the current row: a click makes the row current
  // before it selects it.
  connect(ListRegs, &QListWidget::itemSelectionChanged, this, [this] { ListRegs_Click(); });

  TextReg = new QLineEdit(this);
  TextReg->setObjectName(QStringLiteral("TextReg"));
  TextReg->setMinimumWidth(170);
  Label1 = new QLabel(QStringLiteral("&Query:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setBuddy(TextReg);
  Example = new QLabel(QStringLiteral("Example:"), this);
  Example->setObjectName(QStringLiteral("Example"));
  Example->setTextFormat(Qt::PlainText);
  Example->setWordWrap(true);
  Example->setMinimumHeight(36);
  Example->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  connect(CommandStart, &QPushButton::clicked, this, [this] { CommandStart_Click(); });

  auto* right = new QVBoxLayout;
  right->addWidget(Label1);
  right->addWidget(TextReg);
  right->addWidget(Example);
  right->addStretch(1);
  right->addWidget(CommandStart, 0, Qt::AlignRight);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(ListRegs);
  layout->addLayout(right);
  // The window takes its size from the layout, so it follows when FitListToKinds enlarges the
  // list.
  layout->setSizeConstraint(QLayout::SetFixedSize);   // a fixed border

  setTabOrder(ListRegs, TextReg);
  setTabOrder(TextReg, CommandStart);
  FirstFocus = TextReg;
}

S_Reg::~S_Reg() = default;

// The font comes first, because filling the list also measures it in that font.
void S_Reg::Form_Load() {
  ApplyScreenFont();
  FillNumberKinds();
}

void S_Reg::ApplyScreenFont() {
  const QFont font = core::ScreenFont();
  ListRegs->setFont(font);
  TextReg->setFont(font);
}

// When this turns false, the frame answers a refresh by unloading the window.
bool S_Reg::HoldsRecords() const {
  const core::DatabaseSlot& main = core::Slots[core::SlotMain];
  return main.CompoundCount > 0 || main.PropertyCount > 0 || main.ReferenceCount > 0;
}

void S_Reg::RefreshFromDatabase() { FillNumberKinds(); }

// The current item counts only while it is also selected; 0 is free to mean none, as no kind has
// that code.
int16_t S_Reg::SelectedKind() const {
  const QListWidgetItem* item = ListRegs->currentItem();
  return item && item->isSelected() ? static_cast<int16_t>(item->data(Qt::UserRole).toInt()) : 0;
}

bool S_Reg::SelectKind(int16_t kind) {
  for (int row = 0; row < ListRegs->count(); ++row) {
    if (ListRegs->item(row)->data(Qt::UserRole).toInt() != kind) continue;
    ListRegs->setCurrentRow(row);
    ListRegs->item(row)->setSelected(true);
    return true;
  }
  return false;
}

// Rebuilds the list and keeps the user's choice if that kind is still offered, else takes the
// first entry. The choice has to be read before the list is cleared.
void S_Reg::FillNumberKinds() {
  const int16_t remembered = SelectedKind();
  const core::DatabaseSlot& main = core::Slots[core::SlotMain];
  {
    // Clearing and filling would otherwise run ListRegs_Click on half-built states.
    const QSignalBlocker quiet(ListRegs);
    ListRegs->clear();
    for (int16_t kind : OfferedNumberKinds(main.CompoundCount, main.PropertyCount,
                                           main.ReferenceCount, main.SlotLevel)) {
      auto* item = new QListWidgetItem(NumberKindCaption(kind), ListRegs);
      item->setData(Qt::UserRole, kind);
    }
  }
  if (ListRegs->count() == 0) {
    Unload();
    return;
  }
  // Needs at least one row, since the row height is taken from row 0.
  FitListToKinds();
  {
    const QSignalBlocker quiet(ListRegs);
    if (remembered == 0 || !SelectKind(remembered)) {
      ListRegs->setCurrentRow(0);
      ListRegs->item(0)->setSelected(true);
    }
  }
  // The selection was made with signals blocked, so the hint is brought up to date by hand.
  ListRegs_Click();
}

void S_Reg::FitListToKinds() {
  // Room for every kind there is, so that no caption is cut, neither by the
  // list's edge nor by a scroll bar, whichever kinds the database offers.
  const QFontMetrics fm = ListRegs->fontMetrics();
  int widest = 0;
  for (const KindRow& row : KindTable)
    widest = std::max(widest, fm.horizontalAdvance(QString::fromLatin1(row.caption)));
  const int frame = 2 * ListRegs->frameWidth();
  const int rows = static_cast<int>(std::size(KindTable)) * ListRegs->sizeHintForRow(0);
  // The list never gets smaller than the 230 by 190 of the constructor. With rows 17 high and a
  // frame 1 wide, 13 kinds need 13 * 17 + 2 = 223, which replaces 190.
  ListRegs->setFixedSize(std::max(230, widest + frame + 12), std::max(190, rows + frame));
}

void S_Reg::ListRegs_Click() {
  const int16_t kind = SelectedKind();
  if (kind != 0) Example->setText(NumberKindHint(kind));
}

// Runs one search from reading the query to showing the outcome. An empty query or a missing
// selection ends it without a message.
void S_Reg::CommandStart_Click() {
  RegistrationText = TrimBlanksAndTabs(TextReg->text());
  const int16_t kind = SelectedKind();
  if (RegistrationText.isEmpty() || kind == 0) return;
  SearchType = kind;
  const QString& query = RegistrationText;

  // Criteria of an earlier Start must go, because MakeEngineSearch hands several of them to the
  // engine together and a leftover would narrow the new search.
  core::HitCount = 0;
  RegistrationNumber = 0;
  CasText.clear();
  RegistrationDate.clear();
  RegistrationClient = 0;
  SearchReport.clear();
  // Also takes back an earlier Stop; otherwise RunSearch would return at once and the new hits
  // would be titled incomplete.
  BeginSearches();

  const double lead = core::LeadingNumber(query);
  // Zero means no usable number: not positive, too large, or rounded down to 0 as 0.5 is. Halves
  // go to the even neighbour, so 2.5 gives 2.
  const int32_t n = lead > 0 && lead < core::MaxLong ? core::RoundHalfEven(lead) : 0;
  // Two dashes after a leading number of 1 or more look like a CAS-RN. This is only a notice; the
  // search goes on with the chosen kind.
  const qsizetype dash = query.indexOf(QLatin1Char('-'));
  if (dash >= 0 && query.indexOf(QLatin1Char('-'), dash + 1) >= 0 && n >= 1 &&
      kind != KindCompoundCas)
    core::ShowMessage(MsgLooksLikeCas);

  bool search = true;
  switch (Criterion(kind)) {
    case 1: {
      // A running number is marked directly, without the engine.
      if (n < 1 || n > RecordCount(kind)) {
        core::ShowMessage(MsgInvalidValue + query);
        return;
      }
      // Record n is bit n % 16 of word n / 16: number 35 sets bit 3 of word 2, the value 8.
      const size_t word = static_cast<size_t>(n) / 16;
      core::HitBitmap.assign(static_cast<size_t>(std::max(core::HitCapacity, 0)) + 1, 0);
      // The capacity may be smaller than the record's word needs, so the bitmap grows before the
      // write.
      if (word >= core::HitBitmap.size()) core::HitBitmap.resize(word + 1, 0);
      core::HitBitmap[word] = static_cast<uint16_t>(1u << (n % 16));
      core::HitCount = 1;
      search = false;
      break;
    }
    case 2:
      // The codes -1 and -2 stay apart from 0, which stands for no number criterion.
      RegistrationNumber = query == QLatin1String("*") ? -1 : n == 0 ? -2 : n;
      break;
    case 3:
      CasText = query;
      break;
    case 4:
      RegistrationDate = query;
      break;
    case 6:
      // A client of 0 would mean no client criterion, so it is refused here.
      if (n == 0) {
        core::ShowMessage(MsgInvalidValue + query);
        return;
      }
      RegistrationClient = n;
      break;
    default:
      search = false;
      break;
  }

  if (search) {
    // The window can be closed while the job runs, so no member may be touched before this check.
    // The result of RunSearch is not used, because a stopped search still has to show its hits or
    // its message.
    QPointer<S_Reg> self(this);
    RunSearch(kind);
    if (!self || !IsLoaded()) return;
  }

  // Called only with hits, so the frame's own message for an empty stopped search does not come on
  // top of the one below.
  if (core::HitCount > 0) ShowHits(NumberKindList(kind));
  const QString report = core::TrimEngineText(SearchReport);
  if (!report.isEmpty()) core::ShowInfoText(SearchReportTitle, report);
  if (core::HitCount <= 0) {
    if (!Stopped())
      core::ShowMessage(report.isEmpty() ? MsgNothingFound : report);
    else
      core::ShowMessage(report.isEmpty() ? NothingFoundIncomplete
                                         : report + core::CrLf + NothingFoundIncomplete);
  }
}

// Called by the frame's RunCommand, which has just cleared the hit bitmap and count. The engine
// fills both, and the report goes back to CommandStart_Click through SearchReport.
void S_Reg::MakeEngineSearch() {
  std::string report;
  const std::string cas = platform::toEngine(CasText);
  const std::string date = platform::toEngine(RegistrationDate);
  switch (IdSearchOf(SearchType)) {
    case IdSearch::Compounds:
      SEARCHCOMPBYID(core::HitCount, core::HitBitmap, 0, 0,
                     SearchType == KindCompoundCas ? 0 : RegistrationNumber, cas, date,
                     RegistrationClient, report, core::MainClient);
      break;
    case IdSearch::Properties:
      // Takes neither number nor CAS text, in line with the table, which has no such kinds for
      // properties.
      SEARCHPROPBYID(core::HitCount, core::HitBitmap, 0, 0, date, RegistrationClient, report,
                     core::MainClient);
      break;
    case IdSearch::References:
      SEARCHREFSBYID(core::HitCount, core::HitBitmap, RegistrationNumber, cas, date,
                     RegistrationClient, report, core::MainClient);
      break;
    case IdSearch::None:
      core::HitCount = 0;
      return;
  }
  SearchReport = platform::fromEngine(report);
}

S_Reg* ShowRegistrySearch() {
  // The pointer turns null when the window is deleted, so a later call does not reach a dead
  // window.
  static QPointer<S_Reg> instance;
  return ShowTheWindow(instance);
}

}  // namespace search
