/*
 * Runs the dialog that maps the fields of an import file onto database fields and collects the
 * import options. Form_Load fills both lists from the engine, and each entry carries its field id
 * under Qt::UserRole. Clicking a database field rewrites the text and id of the current import
 * field, so ListSDF itself holds the mapping until OK sends it back. A tab in an entry's text
 * parts field from target, and MappedEntryDelegate draws the two as columns. The answers hide the
 * dialog instead of destroying it, which leaves CheckCancel readable for the caller.
 */
#include "admin/transfer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "core/messages.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace admin {

// CommandAll_Click sets this and the dialog does not reset it, so the value outlives the dialog.
int16_t ImportOkToAll = 0;

namespace {

// Plain format keeps QLabel from reading a file name with angle brackets as markup.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// The item has no owner until addItem hands it to a list.
QListWidgetItem* Entry(const std::string& text, int16_t id) {
  // An entry's tab shows as a column (MappedEntryDelegate).
  auto* item = new QListWidgetItem(platform::fromEngine(text));
  item->setData(Qt::UserRole, static_cast<int>(id));
  return item;
}

// The style's room left and right of an item's text.
int TextMargin(const QWidget* widget) {
  const QStyle* style = widget ? widget->style() : QApplication::style();
  // The same margin as Qt's common style uses beside item text. Both paint and entryWidth rely on
  // it, so that the measured width matches what is drawn.
  return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

}  // namespace

void MappedEntryDelegate::fitColumn(const QListWidget& list) {
  const QFontMetrics metrics(list.font());
  int widest = 0;
  for (int i = 0; i < list.count(); ++i) {
    const QString text = list.item(i)->text();
    // Without a tab indexOf gives -1, and left(-1) returns the whole string, so an unmapped entry
    // counts in full.
    widest = std::max(widest, metrics.horizontalAdvance(text.left(text.indexOf(QLatin1Char('\t')))));
  }
  // Two spaces keep the widest name clear of its target: with a widest name of 80 pixels and a
  // space of 4, the column starts at 88. An empty list still gets the two spaces.
  column_ = widest + 2 * metrics.horizontalAdvance(QLatin1Char(' '));
}

// The target starts at the column or, for a name wider than that, behind the name. With a column
// of 88, a name of 60, a target of 50 and a margin of 3, the result is 88 + 50 + 6 + 1 = 145.
int MappedEntryDelegate::entryWidth(const QString& text, const QFontMetrics& metrics,
                                    const QWidget* widget) const {
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  const int used = tab < 0 ? metrics.horizontalAdvance(text)
                           : std::max(column_, metrics.horizontalAdvance(text.left(tab))) +
                                 metrics.horizontalAdvance(text.mid(tab + 1));
  return used + 2 * TextMargin(widget) + 1;
}

void MappedEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyleOptionViewItem o(option);
  initStyleOption(&o, index);
  const qsizetype tab = o.text.indexOf(QLatin1Char('\t'));
  // Entries without a tab need no columns and take the standard drawing with the untouched option.
  if (tab < 0) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QString name = o.text.left(tab), target = o.text.mid(tab + 1);
  // The style draws the background, selection and focus; the two parts are
  // drawn here, each at its own place.
  o.text.clear();
  const QWidget* widget = o.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &o, painter, widget);
  const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &o, widget)
                         .adjusted(TextMargin(widget), 0, -TextMargin(widget), 0);
  // Picks the palette group by the item's state, so the hand-drawn text greys out or dims along
  // with the background drawn by the style.
  const QPalette::ColorGroup group = !(o.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (o.state & QStyle::State_Active)  ? QPalette::Normal
                                                                         : QPalette::Inactive;
  // The view uses one painter for many items, so font and pen must be restored afterwards.
  painter->save();
  painter->setFont(o.font);
  painter->setPen(o.palette.color(group, (o.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                           : QPalette::Text));
  const QFontMetrics& metrics = o.fontMetrics;
  // A row narrower than the column cuts the name down to the row, and the outer max keeps a
  // negative width out of the rectangle.
  const int nameWidth = std::max(0, std::min(column_, text.width()));
  painter->drawText(QRect(text.left(), text.top(), nameWidth, text.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(name, Qt::ElideRight, nameWidth));
  // The target starts at the column whatever the length of its own name, which lines up all rows;
  // its width falls to 0 when the row ends before the column.
  const QRect rest(text.left() + column_, text.top(), std::max(0, text.width() - column_), text.height());
  painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(target, Qt::ElideRight, rest.width()));
  painter->restore();
}

// The base class measures the text as one run, so only the width is replaced for entries with a
// tab; the height stays.
QSize MappedEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  QStyleOptionViewItem o(option);
  initStyleOption(&o, index);
  if (o.text.contains(QLatin1Char('\t'))) size.setWidth(entryWidth(o.text, o.fontMetrics, o.widget));
  return size;
}

// Cutting at the first tab drops an earlier target, so mapping again replaces it: "MW", tab, "->
// Mass" mapped to "Formula" becomes "MW", tab, "-> Formula".
QString MappedEntryText(const QString& sdEntry, const QString& databaseEntry) {
  const qsizetype tab = sdEntry.indexOf(QLatin1Char('\t'));
  return (tab < 0 ? sdEntry : sdEntry.left(tab)) + QStringLiteral("\t-> ") + databaseEntry;
}

// The number is padded to three places, so 7 gives "  7% &analysed". Values outside 1 to 99, 0
// included, read as 100% and offer no full check.
QString AnalysedText(int16_t percent, bool& offerFullCheck) {
  offerFullCheck = percent >= 1 && percent <= 99;
  return offerFullCheck ? QStringLiteral("%1% &analysed").arg(percent, 3)
                        : QStringLiteral("100% &analysed");
}

// A null item gives 0, the id that both click handlers treat as no field.
int16_t Transfer::FieldId(const QListWidgetItem* item) {
  return item ? static_cast<int16_t>(item->data(Qt::UserRole).toInt()) : 0;
}

Transfer::Transfer(QWidget* parent) : platform::Form(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("transfer"));
  setWindowTitle(QStringLiteral("Transfer information "));
  auto* v = new QVBoxLayout(this);
  auto* head = new QGridLayout;
  head->addWidget(PlainLabel(QStringLiteral("Import data from:"), this), 0, 0);
  LabelSDFile = PlainLabel(QString(), this);
  head->addWidget(LabelSDFile, 0, 1);
  head->addWidget(PlainLabel(QStringLiteral("to:"), this), 1, 0);
  LabelDB = PlainLabel(QString(), this);
  head->addWidget(LabelDB, 1, 1);
  head->setColumnStretch(1, 1);
  v->addLayout(head);
  auto* region = new QHBoxLayout;
  LabelRegion = new QLabel(this);   // its "&" is the mnemonic of the report
  region->addWidget(LabelRegion, 1);
  CommandContinue = new QPushButton(QStringLiteral("Full Chec&k"), this);
  region->addWidget(CommandContinue);
  v->addLayout(region);
  TextReport = new QPlainTextEdit(this);
  TextReport->setReadOnly(true);
  TextReport->setMinimumHeight(120);
  // The buddy makes the label's mnemonic move the focus to the report; the two list labels below
  // work the same way.
  LabelRegion->setBuddy(TextReport);
  v->addWidget(TextReport);
  auto* lists = new QGridLayout;
  auto* l4 = new QLabel(QStringLiteral("Import &fields"), this);
  auto* l5 = new QLabel(QStringLiteral("&Database fields"), this);
  ListSDF = new QListWidget(this);
  ListZethra = new QListWidget(this);
  // The list is the delegate's parent and deletes it, since setItemDelegate does not take
  // ownership.
  FieldDelegate = new MappedEntryDelegate(ListSDF);
  ListSDF->setItemDelegate(FieldDelegate);
  l4->setBuddy(ListSDF);
  l5->setBuddy(ListZethra);
  lists->addWidget(l4, 0, 0);
  lists->addWidget(l5, 0, 1);
  lists->addWidget(ListSDF, 1, 0);
  lists->addWidget(ListZethra, 1, 1);
  v->addLayout(lists, 1);
  CheckAddNew = new QCheckBox(QStringLiteral("Add &new compounds"), this);
  CheckAddExist = new QCheckBox(QStringLiteral("Add data to &existing compounds"), this);
  CheckHeaderID = new QCheckBox(QStringLiteral("Use &MOL Header IDs"), this);
  CheckHeaderID->setVisible(false);
  CheckSingle = new QCheckBox(QStringLiteral("E&very record as new compound"), this);
  CheckOver = new QCheckBox(QStringLiteral("&Overwrite structures"), this);
  // CheckHeaderID is left out of the layout because it is hidden; it only carries its option bit
  // from Form_Load to CommandOK_Click.
  for (QCheckBox* c : {CheckAddNew, CheckAddExist, CheckSingle, CheckOver}) v->addWidget(c);
  auto* buttons = new QHBoxLayout;
  CommandOK = new QPushButton(QStringLiteral("&OK"), this);
  CommandOK->setDefault(true);
  CommandAll = new QPushButton(QStringLiteral("OK to &All"), this);
  CommandCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  buttons->addStretch(1);
  for (QPushButton* b : {CommandOK, CommandAll, CommandCancel}) buttons->addWidget(b);
  v->addLayout(buttons);
  resize(620, 560);

  // itemClicked comes from the mouse, not from a change of the current row, so moving through a
  // list with the arrow keys maps nothing.
  connect(ListSDF, &QListWidget::itemClicked, this, [this] { ListSDF_Click(); });
  connect(ListZethra, &QListWidget::itemClicked, this, [this] { ListZethra_Click(); });
  connect(CommandOK, &QPushButton::clicked, this, &Transfer::CommandOK_Click);
  connect(CommandAll, &QPushButton::clicked, this, &Transfer::CommandAll_Click);
  connect(CommandCancel, &QPushButton::clicked, this, &Transfer::CommandCancel_Click);
  connect(CommandContinue, &QPushButton::clicked, this, &Transfer::CommandContinue_Click);
}

void Transfer::Form_Load() {
  // Import is the answer from the start, and CommandOK_Click relies on it by not setting
  // CheckCancel itself.
  CheckCancel = TransferImport;
  std::vector<ImportFieldEntry> sd, database;
  GETIMPORTFIELDS(sd, database, core::MainClient);
  for (const ImportFieldEntry& e : sd) ListSDF->addItem(Entry(e.text, e.id));
  for (const ImportFieldEntry& e : database) ListZethra->addItem(Entry(e.text, e.id));
  // Has to follow the filling of both lists, because it measures their entries.
  fitFieldList();
  const int16_t o = core::ImportOptions;
  // Each box tests its own bit: options of 17 are 16 + 1 and tick CheckSingle and CheckAddNew.
  CheckAddNew->setChecked(o & OptAddNew);
  CheckAddExist->setChecked(o & OptAddToExisting);
  CheckHeaderID->setChecked(o & OptUseMolHeaderIds);
  CheckSingle->setChecked(o & OptEveryRecordNew);
  CheckOver->setChecked(o & OptOverwriteStructures);
  core::CenterForm(this);
  CommandOK->setFocus();
}

void Transfer::fitFieldList() {
  // Comes first, as entryWidth reads the column this sets.
  FieldDelegate->fitColumn(*ListSDF);
  // Wide enough for the widest field mapped to the widest target, as far as
  // half the screen allows; beyond that the list scrolls sideways.  The
  // database fields' list is only as wide as its own widest entry.
  const QFontMetrics metrics(ListSDF->font());
  int widest = 0;
  for (int i = 0; i < ListSDF->count(); ++i)
    widest = std::max(widest, FieldDelegate->entryWidth(ListSDF->item(i)->text(), metrics, ListSDF));
  // An empty name in front of each target gives the column plus that target, so a later mapping
  // fits without measuring again.
  for (int i = 0; i < ListZethra->count(); ++i)
    widest = std::max(widest, FieldDelegate->entryWidth(MappedEntryText(QString(), ListZethra->item(i)->text()),
                                                        metrics, ListSDF));
  int widestTarget = 0;
  for (int i = 0; i < ListZethra->count(); ++i)
    widestTarget = std::max(widestTarget, FieldDelegate->entryWidth(ListZethra->item(i)->text(), metrics, ListZethra));
  // Room for the frame on both sides and for a vertical scroll bar, which would otherwise cover
  // the end of the text.
  const int chrome = 2 * ListSDF->frameWidth() + ListSDF->verticalScrollBar()->sizeHint().width();
  const QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
  // Without a screen, twice the wanted width makes the half below equal to it, so that limit has
  // no effect. On a screen 1920 wide the lists are held to 960 and 640.
  const int room = screen ? screen->availableGeometry().width() : 2 * (widest + chrome);
  ListSDF->setMinimumWidth(std::min(widest + chrome, room / 2));
  // The targets whole as well, in what is left of the screen.
  ListZethra->setMinimumWidth(std::min(widestTarget + chrome, room / 3));
  // Only widens the dialog; a width that is already enough stays.
  resize(std::max(width(), minimumSizeHint().width()), height());
}

// Shows the target of the clicked field by looking for the same id among the database fields. An
// id of 0 or one without a match leaves the selection there as it was.
void Transfer::ListSDF_Click() {
  if (mappingBusy_) return;
  const int16_t id = FieldId(ListSDF->currentItem());
  if (id == 0) return;
  for (int i = 0; i < ListZethra->count(); ++i) {
    if (FieldId(ListZethra->item(i)) != id) continue;
    // Marks a selection made by code, so that a click handler entered meanwhile returns at once.
    mappingBusy_ = true;
    ListZethra->setCurrentRow(i);
    mappingBusy_ = false;
    return;
  }
}

void Transfer::ListZethra_Click() {
  if (mappingBusy_) return;
  QListWidgetItem* target = ListZethra->currentItem();
  QListWidgetItem* field = ListSDF->currentItem();
  const int16_t id = FieldId(target);
  // Needs a real target and a current import field whose id is not 0; otherwise the click only
  // selects.
  if (id == 0 || !field || FieldId(field) == 0) return;
  mappingBusy_ = true;
  // The part before the tab stays the same, so the column measured in fitFieldList remains valid.
  field->setText(MappedEntryText(field->text(), target->text()));
  // The field takes over the target's id, which is how ListSDF_Click finds the new target next
  // time and what OK sends.
  field->setData(Qt::UserRole, static_cast<int>(id));
  mappingBusy_ = false;
}

void Transfer::CommandOK_Click() {
  // Starts from 0 and not from the stored options, so the result depends on the boxes alone; the
  // first and fourth ticked give 1 + 16 = 17.
  int16_t o = 0;
  if (CheckAddNew->isChecked()) o |= OptAddNew;
  if (CheckAddExist->isChecked()) o |= OptAddToExisting;
  if (CheckHeaderID->isChecked()) o |= OptUseMolHeaderIds;
  if (CheckSingle->isChecked()) o |= OptEveryRecordNew;
  if (CheckOver->isChecked()) o |= OptOverwriteStructures;
  core::ImportOptions = o;
  // Every import field goes back in list order, mapped or not, with its text as shown, tab and
  // target included.
  std::vector<ImportFieldEntry> mapping;
  for (int i = 0; i < ListSDF->count(); ++i)
    mapping.push_back({platform::toEngine(ListSDF->item(i)->text()), FieldId(ListSDF->item(i))});
  PUTIMPORTFIELDS(mapping, core::MainClient);
  hide();
}

// Apart from the flag this is a plain OK: options and mapping are stored the same way.
void Transfer::CommandAll_Click() {
  ImportOkToAll = -1;
  CommandOK_Click();
}

// Stores neither options nor mapping, so core::ImportOptions keeps its value from before the
// dialog.
void Transfer::CommandCancel_Click() {
  CheckCancel = TransferCancel;
  hide();
}

// Like Cancel this stores nothing; only the answer tells the caller that a full check is wanted.
void Transfer::CommandContinue_Click() {
  CheckCancel = TransferFullCheck;
  hide();
}

// Ignoring the event stops Qt from closing the window itself, so the close box ends in the same
// hide as the button and the object stays alive.
void Transfer::closeEvent(QCloseEvent* event) {
  // The close box means Cancel.
  event->ignore();
  CommandCancel_Click();
}

// Escape takes the same path as the Cancel button, so CheckCancel is set before the dialog
// disappears.
void Transfer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    CommandCancel_Click();
    return;
  }
  platform::Form::keyPressEvent(event);
}

}  // namespace admin
