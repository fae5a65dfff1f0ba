/*
 * Edits a copy of the engine's property table in a dialog. Form_Load reads it into table_,
 * FillDefinitionLists builds both lists from it, and selecting a row loads that record into the
 * boxes. While a name is typed, TextName_Change works out the parent and any record of the same
 * name; apply() uses both to check the whole change before writeChange touches a record. List
 * items carry record numbers counted from 1, which rec() turns into indexes, and quiet_ lets code
 * refill the controls without running their handlers. CommandUpdate_Click hands the table to the
 * engine.
 */
#include "admin/edit_prop_def.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <string>

#include "admin/dialog_support.h"
#include "core/database_slots.h"
#include "core/help.h"
#include "core/messages.h"
#include "core/property_definitions.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace admin {

using core::DataTypeContainer;

namespace propdef {

int CountChildren(const std::vector<PropertyDefinition>& table, int16_t id) {
  // Records without a parent have a ParentId below 1, so an id of 0 must not count them all as its
  // children.
  if (id <= 0) return 0;
  int n = 0;
  for (const PropertyDefinition& d : table)
    if (d.ParentId == id) ++n;
  return n;
}

// With siblings at places 1, 2, 3 and 4 and r at 2, those at 3 and 4 go to 2 and 3. As r keeps its
// old place, which a sibling now holds too, the caller must give r a new parent or overwrite it
// afterwards.
void ClosePlace(std::vector<PropertyDefinition>& table, size_t r) {
  const int16_t parent = table[r].ParentId;
  if (parent <= 0) return;
  const int16_t place = table[r].SortOrder;
  for (size_t i = 0; i < table.size(); ++i)
    if (i != r && table[i].ParentId == parent && table[i].SortOrder > place) --table[i].SortOrder;
}

// Shifts only the siblings between the old place o and the new place v, by one towards the gap r
// leaves. From 2 to 4, those at 3 and 4 go to 2 and 3; from 4 to 2, those at 2 and 3 go to 3 and
// 4. With v equal to o nothing shifts.
void MoveAmongSiblings(std::vector<PropertyDefinition>& table, size_t r, int16_t parentId, int v) {
  const int o = table[r].SortOrder;
  for (size_t i = 0; i < table.size(); ++i) {
    if (i == r || table[i].ParentId != parentId) continue;
    const int c = table[i].SortOrder;
    if (o < c && c <= v) --table[i].SortOrder;
    else if (v <= c && c < o) ++table[i].SortOrder;
  }
  table[r].SortOrder = static_cast<int16_t>(v);
}

// Expects r to hold no place in this group yet, since its old place is not closed here. With
// siblings at 1, 2 and 3, v = 2 pushes 2 and 3 to 3 and 4, while v = 4 shifts nobody and appends
// r.
void InsertAmongSiblings(std::vector<PropertyDefinition>& table, size_t r, int16_t parentId,
                         int v) {
  for (size_t i = 0; i < table.size(); ++i)
    if (i != r && table[i].ParentId == parentId && table[i].SortOrder >= v) ++table[i].SortOrder;
  table[r].SortOrder = static_cast<int16_t>(v);
}

void WriteField(std::span<char> field, const QString& text) {
  std::string bytes = platform::toEngine(text);
  const size_t width = field.size();
  if (bytes.size() > width) {
    size_t cut = width;
    // A reference "&#n;" that the cut would split goes as a whole.
    const size_t amp = bytes.rfind('&', width - 1);
    if (amp != std::string::npos && bytes.compare(amp, 2, "&#") == 0) {
      const size_t end = bytes.find(';', amp);
      // With width 20, "&#8364;" starting at byte 16 has its ";" at 22, so the text is cut to 16
      // bytes. If the ";" sits at byte 19 or before, the reference fits and the cut stays at 20.
      if (end != std::string::npos && end >= width) cut = amp;
    }
    bytes.resize(cut);
  }
  core::StringToFixed(field, QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

int StoredLength(const QString& text) { return static_cast<int>(platform::toEngine(text).size()); }

}  // namespace propdef

namespace {

constexpr int32_t HelpTopicEditPropDef = core::HelpPropertyDefinitions;
// Records filled here get the base plus their record number as id, so record 7 gets 10007. An
// int16_t holds this up to record 22767.
constexpr int16_t NewIdBase = 10000;
constexpr int NameWidth = 20;

const QString FreeName = QStringLiteral("[New]");

bool isFree(const PropertyDefinition& d) { return d.Id == FreeDefinitionId; }
bool isType(const PropertyDefinition& d) { return (d.Flags & DefinitionIsType) != 0; }

// The name a text gets once stored, as the engine compares it.
QString storedForm(const QString& name) {
  // A scratch record goes through the same WriteField and DefinitionName as a real one, so a name
  // too long for the field is compared in its cut form and not as typed.
  PropertyDefinition d;
  propdef::WriteField(d.Name, name);
  return core::DefinitionName(d);
}

QLabel* caption(const QString& text, const QString& name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

QLabel* value(const QString& name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  return l;
}

}  // namespace

EditPropDef::EditPropDef(QWidget* parent) : platform::Form(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("EditPropDef"));
  setWindowTitle(QStringLiteral("Define Properties"));

  ListProperties = new QListWidget(this);
  ListProperties->setObjectName(QStringLiteral("ListProperties"));
  ListProperties->setMinimumSize(220, 300);
  ListTypes = new QListWidget(this);
  ListTypes->setObjectName(QStringLiteral("ListTypes"));
  ListTypes->setMinimumWidth(160);
  TextName = new QLineEdit(this);
  TextName->setObjectName(QStringLiteral("TextName"));
  // Limits characters, not engine bytes, so WriteField may still have to cut a name that the box
  // accepts.
  TextName->setMaxLength(NameWidth);
  TextName->installEventFilter(this);
  TextInfo = new QLineEdit(this);
  TextInfo->setObjectName(QStringLiteral("TextInfo"));
  TextInfo->setMaxLength(40);
  TextInfo->installEventFilter(this);
  LabelType = caption(QStringLiteral("Type description:"), QStringLiteral("LabelType"), this);
  LabelInfo = value(QStringLiteral("LabelInfo"), this);
  LabelInfo->setWordWrap(true);
  LabelInfo->setMinimumHeight(40);
  LabelUse = value(QStringLiteral("LabelUse"), this);
  LabelSortOrder = caption(QStringLiteral("Sort &Order:"), QStringLiteral("LabelSortOrder"), this);
  LabelSOrder = value(QStringLiteral("LabelSOrder"), this);
  LabelSOrder->setFrameShape(QFrame::Box);
  LabelSOrder->setMinimumWidth(40);
  LabelSOrder->setAlignment(Qt::AlignCenter);
  LabelSOrder->setText(QStringLiteral("1"));
  ScrollSOrder = new QScrollBar(Qt::Horizontal, this);
  ScrollSOrder->setObjectName(QStringLiteral("ScrollSOrder"));
  ScrollSOrder->setRange(1, 1);
  ScrollSOrder->setMinimumWidth(120);
  LabelSortOrder->setBuddy(ScrollSOrder);

  const detail::EditorButtons commands =
      detail::AddEditorButtons(this, QStringLiteral("Chan&ge Propert&y"), QStringLiteral("&Remove Property"));
  CommandChange = commands.change;
  CommandRemove = commands.remove;
  CommandUpdate = commands.update;
  CommandClose = commands.close;

  auto* nameCaption = caption(QStringLiteral("&Property Name:"), QStringLiteral("LabelList"), this);
  nameCaption->setBuddy(ListProperties);
  auto* typeCaption = caption(QStringLiteral("Property &Type:"), QStringLiteral("LabelTypes"), this);
  typeCaption->setBuddy(ListTypes);
  auto* textCaption = caption(QStringLiteral("&Name:"), QStringLiteral("LabelName"), this);
  textCaption->setBuddy(TextName);
  auto* infoCaption = caption(QStringLiteral("&Description:"), QStringLiteral("LabelDescription"), this);
  infoCaption->setBuddy(TextInfo);
  auto* useCaption = caption(QStringLiteral("Current usage:"), QStringLiteral("LabelUsage"), this);

  auto* grid = new QGridLayout;
  grid->addWidget(nameCaption, 0, 0);
  grid->addWidget(ListProperties, 1, 0, 9, 1);
  grid->addWidget(textCaption, 0, 1, 1, 2);
  grid->addWidget(TextName, 1, 1, 1, 2);
  grid->addWidget(infoCaption, 2, 1, 1, 2);
  grid->addWidget(TextInfo, 3, 1, 1, 2);
  grid->addWidget(typeCaption, 4, 1);
  grid->addWidget(ListTypes, 5, 1, 4, 1);
  grid->addWidget(LabelType, 4, 2);
  // The description and the usage stand together at the top of the type
  // list's height; the list of names sets the rows' heights.
  auto* usage = new QHBoxLayout;
  usage->addWidget(useCaption);
  usage->addWidget(LabelUse, 1);
  auto* typeText = new QVBoxLayout;
  typeText->addWidget(LabelInfo);
  typeText->addLayout(usage);
  typeText->addStretch(1);
  grid->addLayout(typeText, 5, 2, 4, 1);
  auto* order = new QHBoxLayout;
  order->addWidget(LabelSortOrder);
  order->addWidget(LabelSOrder);
  order->addWidget(ScrollSOrder, 1);
  grid->addLayout(order, 9, 1, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);
  detail::StackGridOverButtons(this, grid, commands);

  connect(ListProperties, &QListWidget::currentRowChanged, this, [this] {
    if (!quiet_) ListProperties_Click();
  });
  connect(ListTypes, &QListWidget::currentRowChanged, this, [this] {
    if (!quiet_) ListTypes_Click();
  });
  // textEdited reports typing but not setText, so loading a record into the boxes does not start a
  // search for a parent, and no quiet_ test is needed.
  connect(TextName, &QLineEdit::textEdited, this, [this] { TextName_Change(); });
  connect(TextInfo, &QLineEdit::textEdited, this, [this] {
    if (editing_) CommandChange->setEnabled(true);
  });
  connect(ScrollSOrder, &QScrollBar::valueChanged, this, [this] {
    if (!quiet_) ScrollSOrder_Change();
  });
  connect(CommandChange, &QPushButton::clicked, this, [this] { CommandChange_Click(); });
  connect(CommandRemove, &QPushButton::clicked, this, [this] { CommandRemove_Click(); });
  connect(CommandUpdate, &QPushButton::clicked, this, [this] { CommandUpdate_Click(); });
  connect(CommandClose, &QPushButton::clicked, this, [this] { CommandClose_Click(); });
}

EditPropDef::~EditPropDef() = default;

void EditPropDef::Form_Load() {
  setFont(core::ScreenFont());
  if (!core::ReadDefinitionTable(core::MainClient, table_)) {
    // A refused read: nothing to edit and nothing to write back.
    detail::ShowEngineMessageOr(QStringLiteral("The property definitions cannot be read"));
    Unload();
    return;
  }
  FillDefinitionLists(0);
  adjustSize();
  core::CenterForm(this);
}

int EditPropDef::selectedRecord() const {
  const QListWidgetItem* item = ListProperties->currentItem();
  return item ? item->data(Qt::UserRole).toInt() : 0;
}

int16_t EditPropDef::selectedTypeId() const {
  const QListWidgetItem* item = ListTypes->currentItem();
  if (!item) return 0;
  const int k = item->data(Qt::UserRole).toInt();
  return k >= 1 && k <= static_cast<int>(table_.size()) ? table_[static_cast<size_t>(k - 1)].Id : 0;
}

void EditPropDef::FillDefinitionLists(int16_t id) {
  // Without a given id the selected record's id is looked up now, before the lists are cleared.
  // After CommandRemove_Click that record already holds what replaced it.
  if (id < 1) {
    const int r = selectedRecord();
    id = r >= 1 && r <= static_cast<int>(table_.size()) ? rec(r).Id : -1;
  }
  struct Entry {
    QString key;
    QString name;
    int index;
  };
  std::vector<Entry> entries;
  bool freeListed = false;
  for (int i = 1; i <= static_cast<int>(table_.size()); ++i) {
    const PropertyDefinition& d = rec(i);
    if (d.Flags & DefinitionHidden) continue;
    const QString name = core::DefinitionName(d);
    QString key = core::DefinitionSortKey(name, d.SortOrder);
    if (isFree(d)) {
      // However many free records there are, the list shows one, the lowest numbered that is not
      // hidden. Its key starts with character 1, which puts it ahead of keys that start with a
      // printable character.
      if (freeListed) continue;
      freeListed = true;
      key.prepend(QChar(1));
    }
    entries.push_back({key, name, i});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  quiet_ = true;
  ListProperties->clear();
  for (const Entry& e : entries) {
    auto* item = new QListWidgetItem(e.name, ListProperties);
    item->setData(Qt::UserRole, e.index);
  }
  ListTypes->clear();
  for (int i = 1; i <= static_cast<int>(table_.size()); ++i) {
    const PropertyDefinition& d = rec(i);
    const QString name = core::DefinitionName(d);
    if (name.isEmpty() || !isType(d)) continue;
    auto* item = new QListWidgetItem(name, ListTypes);
    item->setData(Qt::UserRole, i);
  }
  int row = -1;
  for (int k = 0; k < ListProperties->count(); ++k)
    if (rec(ListProperties->item(k)->data(Qt::UserRole).toInt()).Id == id) {
      row = k;
      break;
    }
  if (row < 0 && ListProperties->count() > 0) row = 0;
  ListProperties->setCurrentRow(row);
  quiet_ = false;
  // Called directly because the signal was held back. This also drops an edit in progress and
  // loads the record into the boxes.
  if (row >= 0) ListProperties_Click();
}

// Leaves quiet_ false at its end, so it must not be called in the middle of a stretch that relies
// on quiet_ being true.
void EditPropDef::setSortOrderControls(int maximum, int shown, bool enabled) {
  quiet_ = true;
  // The range comes first, since the bar limits a value to the range it has at that moment. With
  // maximum 3 and shown 5 the bar stands at 3 while the label reads 5; a maximum of 0 is raised to
  // 1.
  ScrollSOrder->setMaximum(std::max(1, maximum));
  // A stored order outside the range is shown as it is; the bar stops at its end.
  ScrollSOrder->setValue(std::clamp(shown, 1, std::max(1, maximum)));
  quiet_ = false;
  LabelSOrder->setText(QString::number(shown));
  for (QWidget* w : {static_cast<QWidget*>(LabelSortOrder), static_cast<QWidget*>(LabelSOrder),
                     static_cast<QWidget*>(ScrollSOrder)})
    w->setEnabled(enabled);
}

void EditPropDef::ListProperties_Click() {
  editing_ = false;
  CommandChange->setText(QStringLiteral("Change Propert&y"));
  ListTypes->setEnabled(false);
  TextName->setEnabled(false);
  TextInfo->setEnabled(false);
  const int b = selectedRecord();
  if (b < 1 || b > static_cast<int>(table_.size())) return;
  const PropertyDefinition& r = rec(b);
  for (int k = 0; k < ListTypes->count(); ++k) {
    if (rec(ListTypes->item(k)->data(Qt::UserRole).toInt()).Id != r.DataType) continue;
    ListTypes->setCurrentRow(k);
    // Choosing a row that is already current sends no signal, so the description is refreshed by a
    // direct call.
    ListTypes_Click();
    break;
  }
  // The boxes always show the selected record: a free record starts a new
  // definition with empty boxes, so that nothing of the record shown before
  // ends up in it unnoticed.
  LabelUse->setText(QStringLiteral("[%1]").arg(r.UsageCount));
  TextName->setText(isFree(r) ? QString() : core::DefinitionName(r));
  TextInfo->setText(isFree(r) ? QString() : core::DefinitionDescription(r));
  // Only children have a place; a record without a parent shows 1 on a disabled bar.
  if (r.ParentId < 1)
    setSortOrderControls(1, 1, false);
  else
    setSortOrderControls(propdef::CountChildren(table_, r.ParentId), r.SortOrder, false);
  CommandChange->setEnabled(true);
  if (isFree(r)) {
    // Must follow setSortOrderControls, because enterEditState reads the bar's maximum and the
    // label.
    enterEditState();
    CommandRemove->setEnabled(false);
  } else {
    CommandRemove->setEnabled(r.UsageCount == 0);
  }
  // Until the name is edited, the record counts as its own namesake and its listed parent as the
  // parent, so a change of only the description or the place is not taken for a clash or a new
  // parent.
  sameNameIndex_ = b;
  parentIndex_ = -1;
  if (r.ParentId >= 1)
    for (int k = 1; k < ListProperties->count(); ++k) {
      const int i = ListProperties->item(k)->data(Qt::UserRole).toInt();
      if (rec(i).Id == r.ParentId) {
        parentIndex_ = i;
        break;
      }
    }
}

void EditPropDef::ListTypes_Click() {
  const QListWidgetItem* item = ListTypes->currentItem();
  if (!item) return;
  LabelInfo->setText(core::DefinitionDescription(rec(item->data(Qt::UserRole).toInt())));
  CommandChange->setEnabled(true);
}

void EditPropDef::ScrollSOrder_Change() {
  LabelSOrder->setText(QString::number(ScrollSOrder->value()));
  CommandChange->setEnabled(true);
}

// The button turns into "Apply" and stays disabled until the name, the description, the type or
// the place is changed; their handlers enable it.
void EditPropDef::enterEditState() {
  editing_ = true;
  TextName->setEnabled(true);
  TextInfo->setEnabled(true);
  CommandChange->setText(QStringLiteral("&Apply"));
  CommandChange->setEnabled(false);
  const int b = selectedRecord();
  const bool unused = b >= 1 && b <= static_cast<int>(table_.size()) && rec(b).UsageCount == 0;
  // A type can be changed only while no usage is counted for the record; name and description are
  // open either way.
  ListTypes->setEnabled(unused);
  // With fewer than two places there is nothing to reorder. The label is read instead of the bar,
  // as it also keeps a stored order beyond the bar's end.
  if (ScrollSOrder->maximum() >= 2) {
    const int shown = LabelSOrder->text().toInt();
    setSortOrderControls(ScrollSOrder->maximum(), shown, true);
  }
}

void EditPropDef::CommandChange_Click() {
  if (!editing_) {
    enterEditState();
    TextName->setFocus();
    return;
  }
  apply();
}

void EditPropDef::TextName_Change() {
  if (!editing_) return;
  CommandChange->setEnabled(true);
  const QString typed = TextName->text();
  const QString full = typed.toLower();
  // For "Size.Width" the prefix is "size" and the full name "size.width"; without a dot both are
  // the same. Only the first dot divides the name.
  const qsizetype dot = full.indexOf(QLatin1Char('.'));
  const QString prefix = dot >= 0 ? full.left(dot) : full;
  if (dot >= 0 && typed.endsWith(QLatin1Char('.'))) CommandChange->setEnabled(false);
  parentIndex_ = sameNameIndex_ = -1;

  int stop = -1;
  const int count = ListProperties->count();
  for (int k = 1; k < count; ++k) {
    const QString entry = ListProperties->item(k)->text().toLower();
    if (entry == prefix) {
      // In "Size." the dot is the last character, so no parent is set yet; "Size.W" sets it.
      if (dot >= 0 && dot < full.size() - 1)
        parentIndex_ = ListProperties->item(k)->data(Qt::UserRole).toInt();
      stop = k;
      break;
    }
    if (entry > prefix) {
      stop = k;
      break;
    }
  }
  if (stop < 0) {
    if (count > 0) ListProperties->scrollToItem(ListProperties->item(count - 1),
                                                QAbstractItemView::PositionAtTop);
  } else {
    ListProperties->scrollToItem(ListProperties->item(stop), QAbstractItemView::PositionAtTop);
    // The namesake is looked for from the stop row to the end, without stopping at a greater name,
    // since SortOrder also goes into the key that orders the list.
    for (int k = stop; k < count; ++k)
      if (ListProperties->item(k)->text().toLower() == full) {
        sameNameIndex_ = ListProperties->item(k)->data(Qt::UserRole).toInt();
        break;
      }
  }

  if (parentIndex_ < 0) {
    setSortOrderControls(1, 1, false);
    return;
  }
  const PropertyDefinition& parent = rec(parentIndex_);
  const int children = propdef::CountChildren(table_, parent.Id);
  const int b = selectedRecord();
  // Under a parent with 3 children, an existing name shows that record's place out of 3, while a
  // definition new to this parent gets a range of 4 and starts at 4, the end.
  if (sameNameIndex_ >= 1) {
    setSortOrderControls(children, rec(sameNameIndex_).SortOrder, true);
  } else if (b >= 1 && rec(b).ParentId == parent.Id) {
    // A new name under the same parent: the definition keeps its place.
    setSortOrderControls(children, rec(b).SortOrder, true);
  } else {
    setSortOrderControls(children + 1, children + 1, true);
  }
}

// What apply() checks before the table changes, and then writes.
struct EditPropDef::Change {
  int b = 0;              // the record edited
  QString name;           // as typed, without blanks at the end
  int16_t t = 0;          // its type
  qsizetype dot = -1;     // in name
  bool wasChild = false;
  QString finalName;      // the name written
  int autoParent = 0;     // record index of a parent to make
  QString stored;         // finalName as stored
  QString parentPart;     // name before the dot
  bool renameContainer = false;
};

namespace {

void ShowExists(const QString& other) {
  core::ShowMessage(QStringLiteral("A property with the name \"") + other + QStringLiteral("\" exists already!"));
}

// Names are unique as stored: cut to the field, without regard to case.
// The record (1 to N) other than except of a definition of that kind with
// the stored name, else 0.
int Clash(const std::vector<PropertyDefinition>& table, const QString& stored, bool typeDefinition, int except) {
  for (int i = 1; i <= static_cast<int>(table.size()); ++i) {
    const PropertyDefinition& d = table[static_cast<size_t>(i - 1)];
    if (i == except || isFree(d) || isType(d) != typeDefinition) continue;
    if (core::DefinitionName(d).compare(stored, Qt::CaseInsensitive) == 0) return i;
  }
  return 0;
}

// A child's name (old) once its container is named containerName.
QString RenamedChild(const QString& containerName, const QString& old) {
  // For "Box" and "Size.Width" the part after the dot is kept, giving "Box.Width". Without a dot
  // indexOf gives -1 and mid(0) keeps the whole old name.
  return containerName + QLatin1Char('.') + old.mid(old.indexOf(QLatin1Char('.')) + 1);
}

}  // namespace

bool EditPropDef::nameAndTypeAccepted(const Change& c) {
  if (c.name.contains(QLatin1Char(' '))) {
    core::ShowMessage(QStringLiteral("The name of a property must not contain spaces!"));
    return false;
  }
  if (c.name.isEmpty() || c.name == FreeName || c.name.startsWith(QLatin1Char('.'))) {
    core::ShowMessage(QStringLiteral("You must give a name to your property!"));
    return false;
  }
  if (c.t <= 0) {
    // A new definition whose type was never chosen.
    core::ShowMessage(QStringLiteral("Choose a type for your property!"));
    return false;
  }
  if (sameNameIndex_ >= 1 && sameNameIndex_ != c.b) {
    ShowExists(core::DefinitionName(rec(sameNameIndex_)));
    return false;
  }
  return true;
}

// Tells apart a name under a known parent, a dotted name whose parent has to be made, and the
// rest. It fills in dot, wasChild and finalName, so it must run before namesFree and writeChange.
bool EditPropDef::placeAccepted(Change& c) {
  c.dot = c.name.indexOf(QLatin1Char('.'));
  c.wasChild = rec(c.b).ParentId >= 1;
  c.finalName = c.name;
  if (parentIndex_ >= 1) {
    const PropertyDefinition& p = rec(parentIndex_);
    if (p.DataType != DataTypeContainer) {
      core::ShowMessage(QStringLiteral("Can't create a subfield to a property which is not a container!"));
      return false;
    }
    if (c.t == DataTypeContainer) {
      core::ShowMessage(QStringLiteral("You can't use the type \"container\" in a child-property!"));
      return false;
    }
    // The part before the dot is taken from the parent as stored, so "size.Width" under "Size"
    // becomes "Size.Width".
    c.finalName = core::DefinitionName(p) + QLatin1Char('.') + c.name.mid(c.dot + 1);
  } else if (!c.wasChild && c.dot >= 0) {
    // The search starts behind the edited record, which may be a free one itself and is about to
    // be filled.
    for (int k = c.b + 1; k <= static_cast<int>(table_.size()); ++k)
      if (isFree(rec(k))) {
        c.autoParent = k;
        break;
      }
    if (c.autoParent && c.t == DataTypeContainer) {
      core::ShowMessage(QStringLiteral("You can't use the type \"container\" in a child-property!"));
      return false;
    }
  }
  return true;
}

bool EditPropDef::namesFree(Change& c) {
  const PropertyDefinition& r = rec(c.b);
  c.stored = storedForm(c.finalName);
  if (const int other = Clash(table_, c.stored, isType(r), c.b)) {
    ShowExists(core::DefinitionName(rec(other)));
    return false;
  }
  c.parentPart = c.name.left(c.dot);
  if (c.autoParent) {
    if (const int other = Clash(table_, storedForm(c.parentPart), false, c.b)) {
      ShowExists(core::DefinitionName(rec(other)));
      return false;
    }
  }
  // True for a record that had no parent, gets none and changes its stored name, whether or not it
  // is a container; for one without children the later loops find nothing.
  c.renameContainer = parentIndex_ < 1 && !c.wasChild && c.dot < 0 && c.stored != core::DefinitionName(r);
  return !(c.renameContainer && r.Id > 0) || childNamesFree(c);
}

bool EditPropDef::childNamesFree(const Change& c) {
  const PropertyDefinition& r = rec(c.b);
  for (const PropertyDefinition& child : table_) {
    if (child.ParentId != r.Id) continue;
    const QString old = core::DefinitionName(child);
    const QString renamed = RenamedChild(c.name, old);
    // Renaming "Box" to "Container1" turns "Box.Description" into "Container1.Description", 22
    // bytes, and is refused. Refusing instead of cutting keeps siblings apart, as they differ only
    // after the dot.
    if (propdef::StoredLength(renamed) > NameWidth) {
      core::ShowMessage(QStringLiteral("The name of the subfield \"") + old +
                        QStringLiteral("\" would be longer than 20 characters!"));
      return false;
    }
    const QString storedChild = storedForm(renamed);
    for (int i = 1; i <= static_cast<int>(table_.size()); ++i) {
      const PropertyDefinition& d = rec(i);
      // The siblings are renamed in the same way and the container takes a new name too, so their
      // present names do not count.
      if (d.ParentId == r.Id || i == c.b || isFree(d) || isType(d)) continue;
      if (core::DefinitionName(d).compare(storedChild, Qt::CaseInsensitive) == 0) {
        ShowExists(core::DefinitionName(d));
        return false;
      }
    }
  }
  return true;
}

void EditPropDef::writeChange(const Change& c) {
  PropertyDefinition& r = rec(c.b);
  const size_t ri = static_cast<size_t>(c.b - 1);
  if (parentIndex_ < 1) {
    if (c.wasChild) {
      // ClosePlace reads the parent and place of r, so it has to run before they are reset.
      propdef::ClosePlace(table_, ri);
      r.ParentId = 0;
      r.SortOrder = 0;
    } else if (c.dot < 0) {
      if (c.renameContainer && r.Id > 0)
        for (PropertyDefinition& child : table_) {
          if (child.ParentId != r.Id) continue;
          propdef::WriteField(child.Name, RenamedChild(c.name, core::DefinitionName(child)));
          propdef::WriteField(child.UpperName, core::DefinitionName(child).toUpper());
        }
    } else if (c.autoParent) {
      // When "Size.Width" is typed into record 5 and record 6 is the next free one, 6 becomes the
      // container "Size" with Id 10006, and 5 its first child with ParentId 10006 and place 1.
      PropertyDefinition& p = rec(c.autoParent);
      propdef::WriteField(p.Name, c.parentPart);
      propdef::WriteField(p.UpperName, core::DefinitionName(p).toUpper());
      p.DataType = DataTypeContainer;
      propdef::WriteField(p.Description, QStringLiteral("New Parent Property, automatically added"));
      p.Id = static_cast<int16_t>(NewIdBase + c.autoParent);
      p.ParentId = 0;
      p.SortOrder = 0;
      r.ParentId = p.Id;
      r.SortOrder = 1;
    }
  } else {
    const PropertyDefinition& p = rec(parentIndex_);
    const int16_t pid = p.Id;
    const int v = ScrollSOrder->value();
    // A change of parent first closes the gap in the old group; ParentId 0 then leads to the
    // insertion below instead of the move.
    if (c.wasChild && r.ParentId != pid) {
      propdef::ClosePlace(table_, ri);
      r.ParentId = 0;
    }
    if (r.ParentId == pid) {
      // Its own name or a new one under the same parent: a move.
      propdef::MoveAmongSiblings(table_, ri, pid, v);
    } else {
      r.ParentId = pid;
      propdef::InsertAmongSiblings(table_, ri, pid, v);
    }
  }
  // Ids of existing records stay as they are, since ParentId and DataType of other records refer
  // to them.
  if (isFree(r)) r.Id = static_cast<int16_t>(NewIdBase + c.b);
  propdef::WriteField(r.Name, c.finalName);
  // Made from the name read back out of the record, so it matches the stored text even where
  // WriteField cut it.
  propdef::WriteField(r.UpperName, core::DefinitionName(r).toUpper());
  r.DataType = c.t;
  propdef::WriteField(r.Description, TextInfo->text());
  FillDefinitionLists(r.Id);
}

void EditPropDef::apply() {
  // c passes through the checks in a fixed order, each using what was filled in before: name and
  // type here, then finalName in placeAccepted, then the stored form in namesFree.
  Change c;
  c.b = selectedRecord();
  if (c.b < 1 || c.b > static_cast<int>(table_.size())) return;
  c.name = core::RightTrimmed(TextName->text());
  c.t = ListTypes->currentItem() ? selectedTypeId() : rec(c.b).DataType;
  // Everything is checked before the table changes.
  if (!nameAndTypeAccepted(c) || !placeAccepted(c) || !namesFree(c)) return;
  writeChange(c);
}

void EditPropDef::CommandRemove_Click() {
  const int b = selectedRecord();
  if (b < 1 || b > static_cast<int>(table_.size())) return;
  PropertyDefinition& r = rec(b);
  const PropertyDefinition last = table_.back();
  const size_t ri = static_cast<size_t>(b - 1);
  if (r.Id > 0 && propdef::CountChildren(table_, r.Id) > 0) {
    if (core::AskMessage(QStringLiteral("Do you want to delete the entire property \"") +
                             core::DefinitionName(r) + QStringLiteral("\" with all its subfields?"),
                         36 + platform::MbDefaultButton2) != 6)
      return;
    const int16_t id = r.Id;
    for (PropertyDefinition& c : table_)
      if (c.ParentId == id) c = last;
  } else if (r.ParentId >= 1) {
    // The gap a child leaves is closed first, while the record still holds its parent and place.
    propdef::ClosePlace(table_, ri);
  }
  // The record is overwritten and not erased, so the table keeps its size and the other records
  // keep their numbers.
  table_[ri] = last;
  FillDefinitionLists(0);
}

void EditPropDef::CommandUpdate_Click() {
  if (SETPROPERTYDEFINITIONS(table_, core::MainClient) != EngineOk) {
    // The engine keeps its table; the user keeps the edited one.
    detail::ShowEngineMessageOr(QStringLiteral("The property definitions were not written"));
    return;
  }
  core::RefreshDatabaseCounts(this);
  Unload();
}

// Closes without a question; table_ is a copy, so changes not yet written are dropped with the
// form.
void EditPropDef::CommandClose_Click() { Unload(); }

void EditPropDef::keyPressEvent(QKeyEvent* event) {
  if (!detail::HandleOkCancelKey(event, CommandChange, CommandClose, HelpTopicEditPropDef))
    platform::Form::keyPressEvent(event);
}

bool EditPropDef::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TextName || watched == TextInfo) detail::SelectAllOnFocus(watched, event);
  return platform::Form::eventFilter(watched, event);
}

void ShowPropertyDefinitionEditor() {
  detail::ShowModalOnce(new EditPropDef);
}

}  // namespace admin
