/*
 * Shows a mixture as a list of components, three at a time. Components holds the data, counted
 * from 1, and slot k shows entry TopComponent + k + 1, so scrolling only moves TopComponent and
 * fills the slots again. Typing in a slot goes straight into Components, while a compound number
 * and its structure arrive through EnterComponent, after Enter or a drop. The mixture type picks
 * the condition, role and concentration lists. filling_ must be set while code fills the combo
 * boxes, or their signals would write display text into the components.
 */
#include "editors/mixture_editor.h"

#include <QComboBox>
#include <QDrag>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include "core/command_channel.h"
#include "core/hand_over.h"
#include "core/help.h"
#include "core/mdi.h"
#include "core/picture_box.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace editors {
namespace {

// The range of a code chooses the lists below: 203 gets the roles and concentrations for 200 to
// 299.
struct MixtureTypeEntry {
  const char* name;
  int16_t code;
};
constexpr MixtureTypeEntry Types[] = {
    {"homogenous mixture", 1}, {"heterogenous mixture", 2}, {"solid inclusion", 3},
    {"suspension", 4}, {"emulsion", 5}, {"smoke", 6}, {"equilibrium", 100},
    {"eq. of mesomers", 101}, {"eq. of tautomers", 102}, {"alternative structures", 103},
    {"copolymer", 200}, {"alternating copolymer", 201}, {"statistic copolymer", 202},
    {"block copolymer", 203}, {"graft copolymer", 204}, {"aggregate", 300},
    {"guest/host complex", 301}, {"target/substrat system", 302}, {"reaction", 400},
    {"reaction sequence", 500},
};
// A role code, not a mixture type; it is offered for types 400 to 499.
constexpr int16_t ReactionSolvent = 403;

QPointer<Edit_M> Instance;

}  // namespace

QStringList MixtureConditions(int16_t type) {
  if (type < 100)
    return {QStringLiteral("MixTemp"), QStringLiteral("MixTime"), QStringLiteral("eutectic"),
            QStringLiteral("azeotropic"), QStringLiteral("Comment")};
  return {QStringLiteral("Comment")};
}

// "unspecified" comes first for each type, as fillRoles falls back on entry 0. Type 202 gives the
// codes 0, 201 and 202; from 500 on only 0 is left.
std::vector<MixtureRole> MixtureRoles(int16_t type) {
  std::vector<MixtureRole> r{{QStringLiteral("unspecified"), 0}};
  if (type < 100)
    r.insert(r.end(), {{QStringLiteral("component"), 1}, {QStringLiteral("solvent/matrix"), 2},
                       {QStringLiteral("dissolved/enclosed"), 3}});
  else if (type < 200) r.push_back({QStringLiteral("structure"), 101});
  else if (type < 300)
    r.insert(r.end(), {{QStringLiteral("repeating group"), 201}, {QStringLiteral("end group"), 202}});
  else if (type < 400)
    r.insert(r.end(), {{QStringLiteral("host"), 301}, {QStringLiteral("guest"), 302}});
  else if (type < 500)
    r.insert(r.end(), {{QStringLiteral("starting material"), 401}, {QStringLiteral("product"), 402},
                       {QStringLiteral("solvent"), ReactionSolvent}});
  return r;
}

// Types 300 to 399 and those from 500 on get "?" alone; type 400 gets "?" and "# molar eq.".
QStringList MixtureConcentrations(int16_t type) {
  QStringList c{QStringLiteral("?")};
  const QStringList tail{QStringLiteral("< 0.04 wt%"), QStringLiteral("small impurity"),
                         QStringLiteral("minor component"), QStringLiteral("mayor component")};
  if (type < 100)
    c << QStringLiteral("# wt%") << QStringLiteral("# mol%") << QStringLiteral("# molar eq.") << tail
      << QStringLiteral("ad 100%");
  else if (type < 200)
    c << QStringLiteral("# wt%") << QStringLiteral("# mol%") << tail << QStringLiteral("ad 100%");
  else if (type < 300)
    c << QStringLiteral("# wt%") << QStringLiteral("# mol%") << tail;
  else if (type >= 400 && type < 500)
    c << QStringLiteral("# molar eq.");
  return c;
}

// The & marks the key that leads, through the label's buddy, to the slot's ID box. It stands
// before the last digit, 7 as &7 and 12 as 1&2, so three neighbouring slots have different keys.
QString ComponentCaption(int n) {
  const QString d = QString::number(n);
  if (n <= 9) return QLatin1Char('&') + d;
  return d.left(d.size() - 1) + QLatin1Char('&') + d.right(1);
}

Edit_M::Edit_M(QWidget* parent) : platform::Form(parent) {
  setObjectName(QStringLiteral("Edit_M"));
  setWindowTitle(QStringLiteral("Edit Mixtures"));
  auto* grid = new QGridLayout(this);
  auto* labelIdm = new QLabel(QStringLiteral("Compound &ID:"), this);
  TextIDM = new QLineEdit(this);
  labelIdm->setBuddy(TextIDM);
  auto* label1 = new QLabel(QStringLiteral("Mixture &Type"), this);
  ComboMixType = new QComboBox(this);
  label1->setBuddy(ComboMixType);
  Command1 = new QPushButton(QStringLiteral("Close"), this);
  Save = new QPushButton(QStringLiteral("Save"), this);
  Command2 = new QPushButton(QStringLiteral("Search"), this);
  for (QPushButton* b : {Save, Command2}) {
    b->setEnabled(false);
    b->setToolTip(QStringLiteral("Mixtures are not stored"));
  }
  auto* frame = new QLabel(QStringLiteral("Con&dition"), this);
  ListCond = new QListWidget(this);
  TextCond = new QPlainTextEdit(this);
  frame->setBuddy(TextCond);
  ScrollComponent = new QScrollBar(Qt::Horizontal, this);
  // At the far end TopComponent is MaxComponents - 3, and the third slot shows entry MaxComponents
  // - 3 + 2 + 1 = MaxComponents, the highest index used.
  ScrollComponent->setRange(0, MaxComponents - 3);
  grid->addWidget(labelIdm, 0, 0);
  grid->addWidget(TextIDM, 0, 1);
  grid->addWidget(label1, 1, 0);
  grid->addWidget(ComboMixType, 1, 1);
  grid->addWidget(Command1, 0, 2);
  grid->addWidget(Save, 1, 2);
  grid->addWidget(Command2, 2, 2);
  grid->addWidget(frame, 0, 3);
  grid->addWidget(ListCond, 1, 3, 2, 1);
  grid->addWidget(TextCond, 1, 4, 2, 1);
  grid->addWidget(ScrollComponent, 3, 0, 1, 5);
  // Each slot is a column of its own: the captions beside their boxes, the
  // structure below them taking the height the window gives.
  auto* slotRow = new QHBoxLayout;
  for (int k = 0; k < 3; ++k) {
    Slot& s = Slots[k];
    s.LabelNum = new QLabel(this);
    s.TextID = new QLineEdit(this);
    s.LabelNum->setBuddy(s.TextID);
    s.ComboRole = new QComboBox(this);
    s.ComboConc = new QComboBox(this);
    s.ComboConc->setEditable(true);
    s.Structure = new core::PictureBox(this, true);
    s.Structure->setMinimumSize(200, 160);
    s.Structure->show();
    s.LabelID = new QLabel(QStringLiteral("Comp ID"), this);
    auto* idLabel = s.LabelID;
    auto* roleLabel = new QLabel(QStringLiteral("Comp &Role"), this);
    roleLabel->setBuddy(s.ComboRole);
    auto* concLabel = new QLabel(QStringLiteral("Conc"), this);
    auto* slotGrid = new QGridLayout;
    slotGrid->addWidget(s.LabelNum, 0, 0);
    slotGrid->addWidget(idLabel, 0, 1);
    slotGrid->addWidget(s.TextID, 0, 2);
    slotGrid->addWidget(roleLabel, 1, 1);
    slotGrid->addWidget(s.ComboRole, 1, 2);
    slotGrid->addWidget(concLabel, 2, 1);
    slotGrid->addWidget(s.ComboConc, 2, 2);
    slotGrid->addWidget(s.Structure, 3, 0, 1, 3);
    slotGrid->setColumnStretch(2, 1);
    slotGrid->setRowStretch(3, 1);
    slotRow->addLayout(slotGrid, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{s.LabelNum, s.TextID, s.ComboRole, s.ComboConc,
                                                      s.Structure, idLabel, roleLabel, concLabel}) {
      // Each widget carries the number of its slot, so a drop on a label or a box reaches the
      // right slot in eventFilter.
      w->setAcceptDrops(true);
      w->setProperty("slot", k);
      w->installEventFilter(this);
    }
    // textEdited comes only from the user's typing, not from setText, so no filling_ check is
    // needed. Code that sets the box must set LabelText itself, as DropOnSlot does.
    connect(s.TextID, &QLineEdit::textEdited, this, [this, k](const QString& t) {
      Components[TopComponent + k + 1].LabelText = t;
    });
    // editTextChanged comes from code too; without the check the "?" shown for an empty
    // concentration would be stored.
    connect(s.ComboConc, &QComboBox::editTextChanged, this, [this, k](const QString& t) {
      if (!filling_) Components[TopComponent + k + 1].ConcentrationText = t;
    });
    // The code from the item data is stored, since the same index means another role in another
    // type's list.
    connect(s.ComboRole, &QComboBox::currentIndexChanged, this, [this, k](int i) {
      if (!filling_ && i >= 0)
        Components[TopComponent + k + 1].Role = static_cast<int16_t>(Slots[k].ComboRole->itemData(i).toInt());
    });
  }
  grid->addLayout(slotRow, 4, 0, 1, 5);
  grid->setRowStretch(4, 1);
  connect(Command1, &QPushButton::clicked, this, [this] { Unload(); });
  connect(ComboMixType, &QComboBox::currentIndexChanged, this, [this] { ComboMixType_Click(); });
  connect(ScrollComponent, &QScrollBar::valueChanged, this, [this] { ScrollComponent_Change(); });
}

Edit_M::~Edit_M() = default;

void Edit_M::Form_Load() {
  for (auto& c : Components) c = MixtureComponent{};
  TopComponent = 0;
  for (const MixtureTypeEntry& t : Types)
    ComboMixType->addItem(QString::fromLatin1(t.name), static_cast<int>(t.code));
  // The first item added is already current, so this call sends no signal, nor does the scroll bar
  // resting at 0. Both handlers are therefore called directly, once the type list is complete.
  ComboMixType->setCurrentIndex(0);
  ComboMixType_Click();
  ScrollComponent_Change();
}

// A role the type does not know is shown as "unspecified" but kept in the component: role 2 looks
// unspecified under type 100 and is "solvent/matrix" again under a type below 100.
void Edit_M::fillRoles(int k) {
  const MixtureComponent& c = Components[TopComponent + k + 1];
  QComboBox* box = Slots[k].ComboRole;
  filling_ = true;
  box->clear();
  int chosen = 0;
  for (const MixtureRole& r : MixtureRoles(MixtureType)) {
    if (r.code == c.Role) chosen = box->count();
    box->addItem(r.name, static_cast<int>(r.code));
  }
  box->setCurrentIndex(chosen);
  filling_ = false;
}

void Edit_M::ComboMixType_Click() {
  if (ComboMixType->currentIndex() < 0) return;
  MixtureType = static_cast<int16_t>(ComboMixType->currentData().toInt());
  ListCond->clear();
  ListCond->addItems(MixtureConditions(MixtureType));
  for (int k = 0; k < 3; ++k) {
    fillRoles(k);
    // Set only after fillRoles, which leaves it false. Clearing and refilling an editable box
    // changes its text, so the text shown is kept and put back.
    filling_ = true;
    QComboBox* conc = Slots[k].ComboConc;
    const QString shown = conc->currentText();
    conc->clear();
    conc->addItems(MixtureConcentrations(MixtureType));
    conc->setEditText(shown);
    filling_ = false;
  }
}

void Edit_M::ScrollComponent_Change() {
  TopComponent = static_cast<int16_t>(ScrollComponent->value());
  for (int k = 0; k < 3; ++k) ShowComponentSlot(k);
}

void Edit_M::ShowComponentSlot(int k) {
  const int n = TopComponent + k + 1;
  const MixtureComponent& c = Components[n];
  Slot& s = Slots[k];
  s.LabelNum->setText(ComponentCaption(n));
  s.TextID->setText(c.LabelText);
  filling_ = true;
  s.ComboConc->setEditText(c.ConcentrationText.isEmpty() ? QStringLiteral("?") : c.ConcentrationText);
  filling_ = false;
  fillRoles(k);
  s.Structure->Cls();
  // An entry without a structure leaves the picture cleared. The painter ends with this block,
  // before Refresh.
  if (c.StructureNumber >= 1) {
    core::PanelPainter p(*s.Structure);
    p.Structure(c.StructureKind, c.StructureNumber, 0, 0, 0, 1, 1, s.Structure->innerWidth() - 1,
                s.Structure->innerHeight() - 1, core::DrawingOptions, core::MainClient);
  }
  s.Structure->Refresh();
}

// Looks up what stands in the ID box and fills the component from it. A label that is not found
// leaves the component's number and structure as they were and selects the text for retyping.
void Edit_M::EnterComponent(int k) {
  Slot& s = Slots[k];
  std::string label = platform::toEngine(s.TextID->text().trimmed());
  const int32_t n = LABELCOMPTOCURR(label, core::MainClient);
  if (n < 1) {
    s.TextID->selectAll();
    return;
  }
  MixtureComponent& c = Components[TopComponent + k + 1];
  // label is read after the lookup, so the slot shows what the engine leaves in it. The
  // structure's kind and number go straight into the component below.
  c.LabelText = platform::fromEngine(label);
  c.CompoundNumber = n;
  int32_t regNo = 0, first = 0, cas = 0, mass = 0;
  std::string l, names, formula;
  GETSINGLECOMPOUND(n, regNo, l, c.StructureKind, c.StructureNumber, first, names, formula, cas,
                    mass, core::MainClient);
  ShowComponentSlot(k);
}

// A dropped compound goes the way of a typed one: number 42 becomes #42 and is looked up. Other
// sessions are refused, since EnterComponent looks up in MainClient.
void Edit_M::DropOnSlot(int k) {
  if (core::HandOver.CompoundId <= 0 || core::HandOver.Session != core::MainClient) return;
  Slots[k].TextID->setText(QLatin1Char('#') + QString::number(core::HandOver.CompoundId));
  Components[TopComponent + k + 1].LabelText = Slots[k].TextID->text();
  EnterComponent(k);
}

bool Edit_M::eventFilter(QObject* watched, QEvent* event) {
  // Watched objects without this property go straight to the base class.
  const QVariant slot = watched->property("slot");
  if (slot.isValid()) {
    const int k = slot.toInt();
    const bool wanted = core::HandOver.CompoundId > 0 && core::HandOver.Session == core::MainClient;
    if (core::FilterOwnDrop(event, this, wanted, [&] { DropOnSlot(k); })) return true;
    switch (event->type()) {
      case QEvent::KeyPress:
        if (watched == Slots[k].TextID) {
          const int key = static_cast<QKeyEvent*>(event)->key();
          if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            EnterComponent(k);
            return true;
          }
        }
        break;
      case QEvent::MouseButtonPress:
        if (watched == Slots[k].Structure) {
          const MixtureComponent& c = Components[TopComponent + k + 1];
          if (c.StructureNumber >= 1) {
            // Compound and drawing both go out, so the target takes what it needs: the compound
            // editor's text box reads CompoundId, its picture Drawing. The record must be complete
            // before exec, which runs until the drop.
            core::ClearHandOverRecord();
            core::HandOver.Kind = core::HandOverItem;
            core::HandOver.Session = core::MainClient;
            core::HandOver.CompoundId = c.CompoundNumber;
            core::HandOver.Drawing = c.StructureNumber;
            core::HandOver.DrawingKind = c.StructureKind;
            auto* drag = new QDrag(Slots[k].Structure);
            drag->setMimeData(core::NewHandOverMimeData());
            drag->exec(Qt::CopyAction);
            return true;
          }
        }
        break;
      default: break;
    }
  }
  return platform::Form::eventFilter(watched, event);
}

void Edit_M::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    core::ShowHelpTopic(core::HelpMixtureEditor);
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    Unload();
    return;
  }
  platform::Form::keyPressEvent(event);
}

void Edit_M::Funktionen_Change() {
  // 0 is the rest state set again at the end and does nothing. Of the other codes only
  // CmdDatabaseClosing gets a reply.
  const int16_t code = Funktionen();
  if (code == 0) return;
  core::SetStatusMessage(0);
  if (code == core::CmdDatabaseClosing) core::CommandReply = core::ReplyApplies;
  setFunktionen(0);
}

Edit_M* ShowMixtureEditor() {
  // An open window is brought up with its contents as they are; a new one gets its size before it
  // is shown.
  if (!platform::Form::IsOpen(Instance)) {
    Instance = new Edit_M;
    if (QMdiSubWindow* sub = core::AddChildWindow(Instance)) sub->resize(860, 560);
    Instance->Show();
  }
  core::BringUp(Instance);
  return Instance;
}

}  // namespace editors
