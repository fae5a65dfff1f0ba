/*
 * Edits a copy of the engine's user table: names, passwords, descriptions and the other users each
 * one is denied access to. Form_Load reads table_, FillUserList lists it and selects the first
 * row, and ListProperties_Click loads that record into the boxes. CommandChange_Click checks the
 * boxes and writes the record into table_; CommandUpdate_Click sends the table to the engine.
 * names_ runs parallel to the records, and denyMask_ collects the ticks until the change is
 * applied. Passwords held in table_ are overwritten with blanks when the form unloads or is
 * destroyed.
 */
#include "admin/edit_user_def.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cstring>
#include <string>

#include "admin/dialog_support.h"
#include "admin/edit_prop_def.h"
#include "core/database_slots.h"
#include "core/help.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace admin {
namespace {

constexpr int32_t HelpTopicEditUserDef = core::HelpUserDefinitions;
// Records 1 to 3 can be selected, but their boxes and the change and remove buttons stay disabled,
// and both handlers refuse them again.
constexpr int BuiltInUsers = 3;

// A text field up to its first zero byte, trailing blanks removed.
template <size_t N>
QString fieldText(const std::array<char, N>& field) {
  // A field of blanks only, or one that starts with a zero byte, gives an empty text; FillUserList
  // takes a record with such a user name as free.
  size_t end = 0;
  while (end < N && field[end] != 0) ++end;
  while (end > 0 && field[end - 1] == ' ') --end;
  return platform::fromEngine(std::string(field.data(), end));
}

// Expects a name already in lower case, because the comparison is exact.
bool reservedName(const QString& lower) {
  static const char* const names[] = {"master", "(default)", "masteruser", "edit",
                                      "edituser", "viewer", "[neu]"};
  for (const char* n : names)
    if (lower == QLatin1String(n)) return true;
  return false;
}

// User 1 has the value 1, user 4 the value 8 and user 32 the top bit. Other numbers give 0, as
// shifting a 32-bit value by 32 or more is undefined.
uint32_t bitOf(int user) { return user >= 1 && user <= 32 ? (uint32_t{1} << (user - 1)) : 0; }

}  // namespace

EditUserDef::EditUserDef(QWidget* parent) : platform::Form(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("EditUserDef"));
  setWindowTitle(QStringLiteral("Define Users"));

  ListProperties = new QListWidget(this);
  ListProperties->setObjectName(QStringLiteral("ListProperties"));
  ListProperties->setMinimumSize(200, 260);
  TextName = new QLineEdit(this);
  TextName->setObjectName(QStringLiteral("TextName"));
  TextName->setMaxLength(20);
  TextInfo = new QLineEdit(this);
  TextInfo->setObjectName(QStringLiteral("TextInfo"));
  TextInfo->setMaxLength(40);
  TextPassword = new QLineEdit(this);
  TextPassword->setObjectName(QStringLiteral("TextPassword"));
  TextPassword->setEchoMode(QLineEdit::Password);
  TextPassword->setMaxLength(20);
  TextPassword2 = new QLineEdit(this);
  TextPassword2->setObjectName(QStringLiteral("TextPassword2"));
  TextPassword2->setEchoMode(QLineEdit::Password);
  TextPassword2->setMaxLength(20);
  for (QLineEdit* box : {TextName, TextInfo, TextPassword, TextPassword2}) box->installEventFilter(this);
  ListDeny = new QListWidget(this);
  ListDeny->setObjectName(QStringLiteral("ListDeny"));
  ListDeny->setMinimumWidth(160);

  const detail::EditorButtons commands =
      detail::AddEditorButtons(this, QStringLiteral("Chan&ge User"), QStringLiteral("&Remove User"));
  CommandChange = commands.change;
  CommandRemove = commands.remove;
  CommandUpdate = commands.update;
  CommandClose = commands.close;

  auto label = [this](const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setBuddy(buddy);
    return l;
  };
  auto* grid = new QGridLayout;
  grid->addWidget(label(QStringLiteral("&User Name:"), ListProperties), 0, 0);
  grid->addWidget(ListProperties, 1, 0, 8, 1);
  grid->addWidget(label(QStringLiteral("&Name:"), TextName), 0, 1);
  grid->addWidget(TextName, 1, 1);
  grid->addWidget(label(QStringLiteral("&Description:"), TextInfo), 2, 1);
  grid->addWidget(TextInfo, 3, 1);
  grid->addWidget(label(QStringLiteral("&Password:"), TextPassword), 4, 1);
  grid->addWidget(TextPassword, 5, 1);
  grid->addWidget(label(QStringLiteral("Re&peat Password:"), TextPassword2), 6, 1);
  grid->addWidget(TextPassword2, 7, 1);
  grid->addWidget(label(QStringLiteral("&Deny access to:"), ListDeny), 0, 2);
  grid->addWidget(ListDeny, 1, 2, 8, 1);
  detail::StackGridOverButtons(this, grid, commands);

  connect(ListProperties, &QListWidget::currentRowChanged, this, [this] {
    if (!quiet_) ListProperties_Click();
  });
  // itemChanged is also sent when code sets a check mark, so quiet_ keeps the filling of the list
  // from being read as ticks by the user.
  connect(ListDeny, &QListWidget::itemChanged, this, [this] {
    if (!quiet_) ListDeny_ItemCheck();
  });
  connect(CommandChange, &QPushButton::clicked, this, [this] { CommandChange_Click(); });
  connect(CommandRemove, &QPushButton::clicked, this, [this] { CommandRemove_Click(); });
  connect(CommandUpdate, &QPushButton::clicked, this, [this] { CommandUpdate_Click(); });
  connect(CommandClose, &QPushButton::clicked, this, [this] { CommandClose_Click(); });
}

// Form_Unload wipes too; doing it here covers a form that is destroyed without being unloaded.
EditUserDef::~EditUserDef() { wipeTable(); }

void EditUserDef::wipeTable() {
  for (UserDefinition& u : table_) std::memset(u.Password.data(), ' ', u.Password.size());
}

void EditUserDef::Form_Load() {
  setFont(core::ScreenFont());
  const int32_t n = GETUSERCOUNT(core::MainClient);
  if (n <= 0 || GETUSERDEFINITIONS(table_, core::MainClient) != EngineOk || table_.empty()) {
    detail::ShowEngineMessageOr(QStringLiteral("The user definitions cannot be read"));
    table_.clear();
    Unload();
    return;
  }
  FillUserList();
  adjustSize();
  core::CenterForm(this);
}

void EditUserDef::Form_Unload() {
  // A write to the engine must come before this, since table_ holds only blank passwords from here
  // on.
  wipeTable();
  detail::WipeBox(TextPassword);
  detail::WipeBox(TextPassword2);
}

int EditUserDef::selected() const {
  const QListWidgetItem* item = ListProperties->currentItem();
  return item ? item->data(Qt::UserRole).toInt() : 0;
}

void EditUserDef::FillUserList() {
  quiet_ = true;
  ListProperties->clear();
  // The empty entry at 0 shifts the list so that names_[i] belongs to record i.
  names_ = QStringList{QString()};
  int freeRecord = 0;
  for (int i = 1; i <= static_cast<int>(table_.size()); ++i) {
    const UserDefinition& u = table_[static_cast<size_t>(i - 1)];
    const QString name = fieldText(u.UserName);
    names_ << name;
    if (!name.isEmpty()) {
      // The row shows the use count after the name, as in "Anna [2]", so other methods take the
      // bare name from names_ and not from the item.
      auto* item = new QListWidgetItem(name + QStringLiteral(" [") + QString::number(u.UseCount) +
                                           QLatin1Char(']'),
                                       ListProperties);
      item->setData(Qt::UserRole, i);
    } else if (freeRecord == 0) {
      freeRecord = i;
    }
  }
  if (freeRecord) {
    auto* item = new QListWidgetItem(QStringLiteral("[New]"));
    item->setData(Qt::UserRole, freeRecord);
    // The new entry goes to row 0, so the selection below lands on it whenever a free record
    // exists.
    ListProperties->insertItem(0, item);
  }
  ListProperties->setCurrentRow(ListProperties->count() > 0 ? 0 : -1);
  quiet_ = false;
  if (ListProperties->count() > 0) ListProperties_Click();
}

void EditUserDef::ListProperties_Click() {
  const int c = selected();
  if (c < 1 || c > static_cast<int>(table_.size())) return;
  const UserDefinition& u = table_[static_cast<size_t>(c - 1)];
  TextName->setText(names_.value(c));
  TextInfo->setText(fieldText(u.Description));
  // A password is never shown: both boxes start empty.
  detail::WipeBox(TextPassword);
  detail::WipeBox(TextPassword2);
  CommandRemove->setEnabled(false);
  const bool editable = c > BuiltInUsers;
  for (QWidget* w : {static_cast<QWidget*>(TextName), static_cast<QWidget*>(TextInfo),
                     static_cast<QWidget*>(TextPassword), static_cast<QWidget*>(TextPassword2),
                     static_cast<QWidget*>(CommandChange), static_cast<QWidget*>(ListDeny)})
    w->setEnabled(editable);
  if (editable) CommandRemove->setEnabled(u.UseCount <= 0);

  // A working copy: ticks change only denyMask_, and the record gets it when the change is
  // applied. Selecting another user before that drops the ticks.
  denyMask_ = u.DenyMask;
  quiet_ = true;
  ListDeny->clear();
  for (int i = 1; i <= static_cast<int>(table_.size()); ++i) {
    // Record 3, the user itself and records without a name get no row; ListDeny_ItemCheck leaves
    // their bits as they are.
    if (i == 3 || i == c || names_.value(i).isEmpty()) continue;
    auto* item = new QListWidgetItem(names_.value(i), ListDeny);
    item->setData(Qt::UserRole, i);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState((denyMask_ & bitOf(i)) ? Qt::Checked : Qt::Unchecked);
  }
  quiet_ = false;
}

void EditUserDef::ListDeny_ItemCheck() {
  // Only the bits of the listed users follow the ticks; the others stay.
  uint32_t listed = 0, ticked = 0;
  // With mask 20 (users 3 and 5) and rows for users 1, 2 and 5, listed becomes 19. If only user 1
  // is ticked, the result is (20 & ~19) | 1 = 5: user 5 is cleared, user 1 set and user 3 kept.
  for (int k = 0; k < ListDeny->count(); ++k) {
    const QListWidgetItem* item = ListDeny->item(k);
    const uint32_t bit = bitOf(item->data(Qt::UserRole).toInt());
    listed |= bit;
    if (item->checkState() == Qt::Checked) ticked |= bit;
  }
  denyMask_ = (denyMask_ & ~listed) | ticked;
}

void EditUserDef::CommandChange_Click() {
  const int c = selected();
  if (c <= BuiltInUsers || c > static_cast<int>(table_.size())) return;
  UserDefinition& u = table_[static_cast<size_t>(c - 1)];
  const QString name = detail::TrimBlanks(TextName->text());
  if (name.size() < 3) {
    core::ShowMessage(QStringLiteral("Name is too short!"));
    return;
  }
  // The name has at least 3 characters by now, so it cannot match the empty entries that free
  // records have in names_.
  for (int i = 1; i < names_.size(); ++i)
    if (i != c && names_[i].compare(name, Qt::CaseInsensitive) == 0) {
      core::ShowMessage(QStringLiteral("Name is already used!"));
      return;
    }
  if (reservedName(name.toLower())) {
    core::ShowMessage(QStringLiteral("Name is not valid!"));
    return;
  }
  const QString password = TextPassword->text();
  if (password != TextPassword2->text()) {
    core::ShowMessage(QStringLiteral("Passwords don't match, please try again!"));
    return;
  }
  // An existing user keeps its password when both boxes stay empty.
  const bool keep = u.UserKey != 0 && password.isEmpty();
  // Removing a user sets UserKey to 0, so whoever is entered in that record next must be given a
  // password.
  if (!keep && password.size() < 3) {
    core::ShowMessage(QStringLiteral("Password is too short!"));
    return;
  }
  propdef::WriteField(u.UserName, name);
  propdef::WriteField(u.Password, keep ? QString() : password);
  propdef::WriteField(u.Description, detail::TrimBlanks(TextInfo->text()));
  u.DenyMask = denyMask_;
  // Rebuilds names_ as well, which the next name check and the deny list depend on, and goes back
  // to the first row.
  FillUserList();
}

void EditUserDef::CommandRemove_Click() {
  const int c = selected();
  if (c <= BuiltInUsers || c > static_cast<int>(table_.size())) return;
  UserDefinition& u = table_[static_cast<size_t>(c - 1)];
  if (u.UseCount > 0) return;
  for (auto* f : {u.UserName.data(), u.Password.data()}) std::memset(f, ' ', 20);
  std::memset(u.Description.data(), ' ', u.Description.size());
  // The blank name above makes the record free again; the key of 0 keeps it from passing as an
  // existing user.
  u.UserKey = 0;
  u.DenyMask = 0;
  FillUserList();
}

void EditUserDef::CommandUpdate_Click() {
  if (PUTUSERDEFINITIONS(table_, core::MainClient) != EngineOk) {
    detail::ShowEngineMessageOr(QStringLiteral("The user definitions were not written"));
    return;
  }
  // A named user makes a login meaningful: the slot follows, so that the
  // login dialog offers its name and password boxes.
  int32_t passwordsSet = 0;
  GETDATABASEATTRIBUTES(passwordsSet, core::MainClient);
  // Looks at records 4 and up only, so the names of the built-in users do not count.
  bool named = false;
  for (int i = BuiltInUsers + 1; i <= static_cast<int>(table_.size()); ++i)
    named = named || !fieldText(table_[static_cast<size_t>(i - 1)].UserName).isEmpty();
  // The bit is set when the engine reports passwords or a named user exists, and cleared
  // otherwise; the other attribute bits stay as they are.
  int32_t& attributes = core::Slots[core::SlotMain].Attributes;
  attributes = (passwordsSet != 0 || named) ? (attributes | core::AttrPasswords)
                                            : (attributes & ~core::AttrPasswords);
  Unload();
}

// Edits not yet written to the engine are dropped, as table_ is only a copy.
void EditUserDef::CommandClose_Click() { Unload(); }

void EditUserDef::keyPressEvent(QKeyEvent* event) {
  if (!detail::HandleDialogKey(this, event, CommandClose, HelpTopicEditUserDef)) platform::Form::keyPressEvent(event);
}

bool EditUserDef::eventFilter(QObject* watched, QEvent* event) {
  // The constructor installs the filter on the four text boxes only, so watched is passed on
  // without a check.
  detail::SelectAllOnFocus(watched, event);
  return platform::Form::eventFilter(watched, event);
}

void ShowUserDefinitionEditor() {
  detail::ShowModalOnce(new EditUserDef);
}

}  // namespace admin
