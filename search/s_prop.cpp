/*
 * Fills a list from the engine's property definitions, derives the search modes from the chosen
 * entry's data type, and turns both plus the query text into one engine search. Control runs down
 * a chain: FillPropertyList selects an entry and calls ListProperties_Click, which rebuilds the
 * modes and calls ListMode_Click, which sets the query box and the hint. List rows index
 * DefinitionOfEntry, whose values are the negative "any" selectors or positions in Definitions, so
 * these three must be rebuilt together. CommandStart_Click clears SearchResult and SearchMessage,
 * runs the search, and reads what MakeEngineSearch left in them.
 */
#include "search/s_prop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <string>

#include "core/database_slots.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/property_definitions.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace search {

namespace {

constexpr int32_t HelpTopicPropertySearch = core::HelpPropertySearch;
const QString AnyTextCaption = QStringLiteral("any text");
const QString AnyValueCaption = QStringLiteral("any value");
const QString AllPropertiesInfo = QStringLiteral("search all properties");

}  // namespace

// The position kept is the place in the full table, not in the filtered list, because it later
// serves as index into Definitions and as selector for the engine. The indexes from
// UsedDefinitions are used unchecked, so they must come from this same table.
std::vector<PropertyListEntry> PropertyListEntries(const std::vector<PropertyDefinition>& table) {
  std::vector<PropertyListEntry> out;
  for (const core::ListedDefinition& listed : core::UsedDefinitions(table)) {
    const PropertyDefinition& d = table[static_cast<size_t>(listed.index)];
    out.push_back({listed.name, d.DataType, static_cast<int16_t>(listed.index), d.Id});
  }
  return out;
}

// The preselected mode must be one of those in the list, otherwise SelectMode finds nothing and
// the entry starts without a mode. The negative "any" selectors share the parameter with the data
// types, which works as long as no data type is negative.
ModeChoice ModesForDataType(int16_t dataType) {
  switch (dataType) {
    case EntryAnyText: return {{3, 4, 5, 6}, 3};
    case EntryAnyValue: return {{8}, 8};
    case 2:
    case 24: return {{1, 2, 3, 4, 5, 6}, 3};
    // This type takes value queries as well as text queries, and 8 stands before the text modes,
    // so the list order is not the numeric order.
    case 4: return {{1, 2, 8, 3, 4, 5, 6}, 8};
    case 3:
    case 5:
    case 40:
    case 41:
    case 42: return {{1, 2, 8}, 8};
    case 9: return {{1, 2, 10}, 10};
    case 25: return {{1, 2, 9}, 9};
    // Types not named above can only be tested for presence, so they need no query.
    default: return {{1, 2}, 1};
  }
}

// The caption is for display only; the mode number travels in the list item's user data. A number
// without a caption, such as 7, gives a null string.
QString ModeCaption(int32_t mode) {
  switch (mode) {
    case 1: return QStringLiteral("exist");
    case 2: return QStringLiteral("exist not");
    case 3: return QStringLiteral("substring, case insensitive");
    case 4: return QStringLiteral("substring, case sensitive");
    case 5: return QStringLiteral("exact string, case insensitive");
    case 6: return QStringLiteral("exact string, case sensitive");
    case 8: return QStringLiteral("value");
    case 9: return QStringLiteral("value(s)");
    case 10: return QStringLiteral("date");
    default: return QString();
  }
}

// Modes 1 and 2 fall to the default on purpose of the label: an empty hint clears what the mode
// before them showed.
QString ModeHint(int32_t mode) {
  switch (mode) {
    case 3:
    case 4:
    case 5:
    case 6: return QStringLiteral("any text");
    case 8: return QStringLiteral("examples: 0.3, -6, 7-8, >67,  <7");
    case 9: return QStringLiteral("use a list of values, e.g.: 12-15 67-68 90");
    case 10: return QStringLiteral("use [</>] YYYY/MM/DD hh:mm, e.g.: >1999");
    default: return QString();
  }
}

// --- The window ---------------------------------------------------------------------------

S_Prop::S_Prop(QWidget* parent)
    : SearchFrame(Setup{core::WinPropertyList, Runner::Single, HelpTopicPropertySearch,
                        QStringLiteral("Search Properties"), QStringLiteral("S Prop")},
                  parent) {
  setObjectName(QStringLiteral("S_Prop"));

  auto bordered = [this](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(QLatin1String(name));
    l->setFrameShape(QFrame::Box);
    // Plain text keeps characters such as the < in the mode hints, or in a property's description,
    // from being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setFixedSize(210, 40);
    return l;
  };
  Label3 = new QLabel(QStringLiteral("Info on Property:"), this);
  Label3->setObjectName(QStringLiteral("Label3"));
  LabelPropInfo = bordered("LabelPropInfo");
  Label4 = new QLabel(QStringLiteral("Info on Search Mode:"), this);
  Label4->setObjectName(QStringLiteral("Label4"));
  LabelModeInfo = bordered("LabelModeInfo");
  Line1 = new QFrame(this);
  Line1->setObjectName(QStringLiteral("Line1"));
  Line1->setFrameShape(QFrame::HLine);
  Line1->setFrameShadow(QFrame::Sunken);

  ListProperties = new QListWidget(this);
  ListProperties->setObjectName(QStringLiteral("ListProperties"));
  ListProperties->setFixedSize(210, 200);
  Label1 = new QLabel(QStringLiteral("&Property:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setBuddy(ListProperties);
  ListMode = new QListWidget(this);
  ListMode->setObjectName(QStringLiteral("ListMode"));
  ListMode->setFixedSize(210, 200);
  Label2 = new QLabel(QStringLiteral("Search &Mode:"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setBuddy(ListMode);
  // After the selection, not the current row: a click makes the row current
  // before it selects it.
  connect(ListProperties, &QListWidget::itemSelectionChanged, this, [this] { ListProperties_Click(); });
  // Deselecting a mode arrives here too; SelectedMode then gives 0 and the query box is disabled.
  connect(ListMode, &QListWidget::itemSelectionChanged, this, [this] { ListMode_Click(); });

  chk_NoPropList = new QCheckBox(QStringLiteral("Show as &Compound List"), this);
  chk_NoPropList->setObjectName(QStringLiteral("chk_NoPropList"));
  ComboQuery = new QComboBox(this);
  ComboQuery->setObjectName(QStringLiteral("ComboQuery"));
  // The line edit and its completer exist only in an editable box, so this must come before the
  // calls below that reach through lineEdit() and completer().
  ComboQuery->setEditable(true);
  // The history is added by Start itself, case-sensitive, and completes
  // what is typed only in its own case: the box would otherwise put an
  // entry in another case in place of the typed query once the typing ends.
  ComboQuery->setInsertPolicy(QComboBox::NoInsert);
  ComboQuery->setDuplicatesEnabled(true);
  ComboQuery->completer()->setCaseSensitivity(Qt::CaseSensitive);
  ComboQuery->setMinimumWidth(300);
  ComboQuery->lineEdit()->setMaxLength(20000);
  LabelQuery = new QLabel(QStringLiteral("&Query:"), this);
  LabelQuery->setObjectName(QStringLiteral("LabelQuery"));
  LabelQuery->setBuddy(ComboQuery);
  // Enter in the query box reaches the window, whose default button Start
  // starts the search (SearchFrame::keyPressEvent), once.
  connect(CommandStart, &QPushButton::clicked, this, [this] { CommandStart_Click(); });

  auto* info = new QGridLayout;
  info->addWidget(Label3, 0, 0);
  info->addWidget(Label4, 0, 1);
  info->addWidget(LabelPropInfo, 1, 0);
  info->addWidget(LabelModeInfo, 1, 1);
  auto* lists = new QGridLayout;
  lists->addWidget(Label1, 0, 0);
  lists->addWidget(Label2, 0, 1);
  lists->addWidget(ListProperties, 1, 0);
  lists->addWidget(ListMode, 1, 1);
  auto* query = new QHBoxLayout;
  query->addWidget(LabelQuery);
  query->addWidget(ComboQuery, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chk_NoPropList);
  bottom->addStretch(1);
  bottom->addWidget(CommandStart);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(info);
  layout->addWidget(Line1);
  layout->addLayout(lists);
  layout->addLayout(query);
  layout->addLayout(bottom);
  layout->setSizeConstraint(QLayout::SetFixedSize);   // a fixed border

  setTabOrder(ListProperties, ListMode);
  setTabOrder(ListMode, ComboQuery);
  setTabOrder(ComboQuery, chk_NoPropList);
  setTabOrder(chk_NoPropList, CommandStart);
  FirstFocus = ListProperties;
}

S_Prop::~S_Prop() = default;

void S_Prop::Form_Load() {
  ApplyScreenFont();
  FillPropertyList();
  // Any value but 0 reads as ticked; Start writes it back as "1".
  chk_NoPropList->setChecked(core::ReadPropAsComp() != 0);
}

void S_Prop::ApplyScreenFont() {
  const QFont font = core::ScreenFont();
  ListProperties->setFont(font);
  ListMode->setFont(font);
  ComboQuery->setFont(font);
}

// Goes by the properties alone: a database with compounds but no properties holds nothing for this
// window.
bool S_Prop::HoldsRecords() const { return core::Slots[core::SlotMain].PropertyCount > 0; }

void S_Prop::RefreshFromDatabase() { FillPropertyList(); }

// The 0 for "nothing selected" is also the position of the first definition, so the result alone
// cannot tell the two apart. FillPropertyList and ListProperties_Click therefore test the selected
// item themselves.
int16_t S_Prop::SelectedSelector() const {
  const int row = ListProperties->currentRow();
  const QListWidgetItem* item = ListProperties->currentItem();
  if (!item || !item->isSelected() || row < 0 || static_cast<size_t>(row) >= DefinitionOfEntry.size())
    return 0;
  return DefinitionOfEntry[static_cast<size_t>(row)];
}

// Here 0 is unambiguous, because the modes start at 1.
int32_t S_Prop::SelectedMode() const {
  const QListWidgetItem* item = ListMode->currentItem();
  return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : 0;
}

// The row is made both current and selected, since SelectedSelector accepts an entry only when it
// is both. While the list's signals are not blocked, a change made here also runs
// ListProperties_Click.
bool S_Prop::SelectSelector(int16_t selector) {
  for (size_t row = 0; row < DefinitionOfEntry.size() && row < static_cast<size_t>(ListProperties->count());
       ++row) {
    if (DefinitionOfEntry[row] != selector) continue;
    ListProperties->setCurrentRow(static_cast<int>(row));
    ListProperties->item(static_cast<int>(row))->setSelected(true);
    return true;
  }
  return false;
}

// When the mode is not listed the selection stays as it was. FillPropertyList relies on this: an
// old mode that the entry no longer offers leaves the preselected one in place.
bool S_Prop::SelectMode(int32_t mode) {
  for (int row = 0; row < ListMode->count(); ++row) {
    if (ListMode->item(row)->data(Qt::UserRole).toInt() != mode) continue;
    ListMode->setCurrentRow(row);
    ListMode->item(row)->setSelected(true);
    return true;
  }
  return false;
}

// The old choice has to be read before Definitions and the list are cleared, as both are needed to
// find the chosen definition's Id. The list is never left without a selection: "any text" is taken
// when the old entry cannot be found.
void S_Prop::FillPropertyList() {
  // The box stays as the user left it; without compounds there is nothing
  // to show it for.
  chk_NoPropList->setVisible(core::Slots[core::SlotMain].CompoundCount > 0);

  // The entry chosen before, by selector for the "any" entries and by Id
  // for a definition (positions may hold other records after an edit).
  const int16_t previous = SelectedSelector();
  int16_t previousId = 0;
  if (previous >= 0 && static_cast<size_t>(previous) < Definitions.size())
    previousId = Definitions[static_cast<size_t>(previous)].Id;
  // Needed beside the selector, because with nothing selected SelectedSelector answers 0 and
  // previousId then holds the first definition's Id, which nobody chose.
  const bool hadSelection = ListProperties->currentItem() && ListProperties->currentItem()->isSelected();
  const int32_t previousMode = SelectedMode();

  // With a count of 0 or less the table is not requested and Definitions stays empty.
  const int32_t n = GETPROPERTYDEFINITIONCOUNTS(core::MainClient);
  Definitions.clear();
  if (n > 0) GETPROPERTYDEFINITIONS(Definitions, core::MainClient);
  const std::vector<PropertyListEntry> entries = PropertyListEntries(Definitions);

  int16_t reselect = EntryAnyText;
  {
    // Clearing and selecting would otherwise call ListProperties_Click while the rows and
    // DefinitionOfEntry do not yet match.
    const QSignalBlocker quiet(ListProperties);
    ListProperties->clear();
    // One element per row, in the order the items are added. If the definitions at positions 0 and
    // 3 are in use, this ends as -1, -2, 0, 3, and row 3 stands for position 3.
    DefinitionOfEntry.assign({EntryAnyText, EntryAnyValue});
    auto* anyText = new QListWidgetItem(AnyTextCaption, ListProperties);
    anyText->setData(Qt::UserRole, static_cast<int>(EntryAnyText));
    auto* anyValue = new QListWidgetItem(AnyValueCaption, ListProperties);
    anyValue->setData(Qt::UserRole, static_cast<int>(EntryAnyValue));
    if (hadSelection && previous == EntryAnyValue) reselect = EntryAnyValue;
    for (const PropertyListEntry& e : entries) {
      auto* item = new QListWidgetItem(e.name, ListProperties);
      item->setData(Qt::UserRole, static_cast<int>(e.dataType));
      DefinitionOfEntry.push_back(e.position);
      // Matching by Id follows a definition that has moved: if position 4 held Id 12 and Id 12 now
      // stands at 3, reselect becomes 3. An Id of 0 is not followed.
      if (hadSelection && previous >= 0 && previousId != 0 && e.id == previousId) reselect = e.position;
    }
    SelectSelector(reselect);
  }
  // Called by hand because the selection above was made with signals blocked. It also has to come
  // before the old mode is restored, since it fills the mode list that SelectMode searches.
  ListProperties_Click();
  // The same entry again keeps its mode while the entry offers it.
  if (hadSelection && previousMode != 0 && (reselect == previous || reselect == EntryAnyValue))
    SelectMode(previousMode);
}

void S_Prop::ListProperties_Click() {
  const QListWidgetItem* item = ListProperties->currentItem();
  if (!item || !item->isSelected()) return;
  const int16_t selector = SelectedSelector();
  const auto dataType = static_cast<int16_t>(item->data(Qt::UserRole).toInt());
  if (selector < 0) {
    LabelPropInfo->setText(AllPropertiesInfo);
  } else if (static_cast<size_t>(selector) < Definitions.size()) {
    LabelPropInfo->setText(core::DefinitionDescription(Definitions[static_cast<size_t>(selector)]));
  }
  // A definition goes in by its data type, an "any" entry by its selector. For example, type 25
  // offers 1, 2 and 9 with 9 selected, while selector -1 offers 3 to 6 with 3 selected.
  const ModeChoice choice = ModesForDataType(selector < 0 ? selector : dataType);
  {
    // Keeps ListMode_Click from running for the cleared and half-filled list; it is called once at
    // the end instead.
    const QSignalBlocker quiet(ListMode);
    ListMode->clear();
    for (int32_t mode : choice.modes) {
      auto* m = new QListWidgetItem(ModeCaption(mode), ListMode);
      m->setData(Qt::UserRole, mode);
    }
    SelectMode(choice.selected);
  }
  ListMode_Click();
}

// Modes 1 and 2 ask only whether the property is there, and 0 means no mode, so the query box is
// open from 3 upwards. The typed text stays in the box while it is disabled.
void S_Prop::ListMode_Click() {
  const int32_t mode = SelectedMode();
  const bool query = mode > 2;
  ComboQuery->setEnabled(query);
  LabelQuery->setEnabled(query);
  LabelModeInfo->setText(ModeHint(mode));
}

void S_Prop::CommandStart_Click() {
  // The history: a text not yet in the list (case-sensitive) goes at its end.
  const QString text = ComboQuery->currentText();
  // Case counts here, so "Abc" and "abc" become two entries. The text is kept even if the checks
  // below prevent a search.
  if (!text.isEmpty() && ComboQuery->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
    const QSignalBlocker quiet(ComboQuery);
    ComboQuery->addItem(text);
    ComboQuery->setCurrentIndex(ComboQuery->count() - 1);
  }
  if (SelectedMode() == 0 || !ListProperties->currentItem()) return;

  // Reset before the run, so that a result or message of an earlier search cannot be taken for
  // this one.
  SearchResult = EngineOk;
  SearchMessage.clear();
  BeginSearches();
  // The window may be destroyed while the search runs. The pointer then turns null, and no member
  // may be touched before it has been checked.
  QPointer<S_Prop> self(this);
  RunSearch(1);
  if (!self || !IsLoaded() || SearchesRun == 0) return;
  if (SearchResult != EngineOk) {
    // A query the engine cannot read, or a failed search: its reason, and
    // no list.
    core::ShowMessage(SearchMessage.isEmpty() ? QStringLiteral("Error, function failed or not allowed")
                                              : SearchMessage);
    return;
  }
  const bool asCompounds = chk_NoPropList->isChecked();
  // The box is hidden when the database has no compounds, and its tick then has no effect on the
  // list. isHidden tells this apart from a box that is invisible merely because its window is.
  core::PropertyHitsAsCompounds = asCompounds && !chk_NoPropList->isHidden() ? 1 : 0;
  ShowHits(ListKind());
  // The flag is shared state, not a member, so it is put back before the check of self and also
  // when the window has gone.
  core::PropertyHitsAsCompounds = 0;
  if (!self) return;
  // Saves the tick itself, not its effect: a ticked but hidden box still writes "1". After a
  // failed search nothing is written.
  core::WriteSetting(QStringLiteral("Search"), QStringLiteral("PropAsComp"),
                     asCompounds ? QStringLiteral("1") : QStringLiteral("0"));
}

// Does the engine call for the run started in CommandStart_Click and hands the outcome back
// through members, since it returns nothing. On failure the hit count is set to 0, so that no
// stale number is taken for hits.
void S_Prop::MakeEngineSearch() {
  const int16_t selector = SelectedSelector();
  const int32_t mode = SelectedMode();
  // The query is passed in every mode, also while the box is disabled.
  SearchResult = SEARCHPROPBYDATA(core::HitCount, core::HitBitmap, selector,
                                  platform::toEngine(ComboQuery->currentText()), mode,
                                  core::MainClient);
  if (SearchResult != EngineOk) {
    std::string message;
    GETENGINEMESSAGE(message, core::MainClient);
    SearchMessage = platform::fromEngine(message);
    core::HitCount = 0;
  }
}

// The pointer turns null by itself when the window is destroyed, so the next call can tell that a
// new one is needed.
S_Prop* ShowPropertySearch() {
  static QPointer<S_Prop> instance;
  return ShowTheWindow(instance);
}

}  // namespace search
