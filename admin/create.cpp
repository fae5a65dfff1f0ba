/*
 * Builds the dialog once and then switches its behaviour by mode_, which Funktionen_Change takes
 * from the command slot and applyMode turns into visible, enabled and mirrored controls. On OK the
 * boxes are read and trimmed, and createDatabase or changeDescriptions runs. Either may open a
 * second Create through confirmPasswords before the engine is called. The text of LabelBase
 * doubles as the result: cancelling or a failed creation empties it, and the code that showed the
 * dialog reads it afterwards. So a dialog must be loaded and given its mode before it is shown,
 * and LabelBase must be read before Unload.
 */
#include "admin/create.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <string>
#include <utility>

#include "admin/dialog_support.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/help.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace admin {

using detail::TrimBlanks;
using detail::WipeBox;
using detail::WipeBytes;

namespace {

constexpr int32_t HelpTopicCreate = core::HelpCreate;
constexpr int16_t StyleExclamationOk = 48;

// Bits of GETDATABASEATTRIBUTES: which passwords are set.
constexpr int32_t ReadPasswordSet = 1, EditPasswordSet = 2, MasterPasswordSet = 4;

const QString CaptionCreate = QStringLiteral("Create a new database");
const QString CaptionDescriptions = QStringLiteral("Change Database Descriptions");
const QString CaptionConfirm = QStringLiteral("Confirm Passwords");

// The buddy takes the focus when Alt is pressed with the letter after "&" in the text. It has to
// exist already, so the constructor makes each box before its label.
QLabel* captionLabel(const QString& text, const QString& name, QWidget* buddy, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setBuddy(buddy);
  return l;
}

QLineEdit* passwordBox(const QString& name, QWidget* parent) {
  auto* t = new QLineEdit(parent);
  t->setObjectName(name);
  t->setEchoMode(QLineEdit::Password);
  return t;
}

QLabel* setMark(const QString& name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  return l;
}

QCheckBox* removeBox(const QString& name, QWidget* parent) {
  auto* c = new QCheckBox(QStringLiteral("remove"), parent);
  c->setObjectName(name);
  return c;
}

// Guards the use of CurrentSlot as an index into Slots; both ends of the range are valid.
bool validSlot(int16_t slot) { return slot >= core::SlotMain && slot <= core::SlotExport; }

// What a change did to the passwords, a line for each one set or removed
// ("Read Password set"), in the order Read, Edit, Master; empty when it
// kept them all.
QString PasswordsChangedText(const PasswordChange& read, const PasswordChange& edit,
                             const PasswordChange& master) {
  QString text;
  const std::pair<const PasswordChange*, const char*> rows[] = {
      {&read, "Read"}, {&edit, "Edit"}, {&master, "Master"}};
  for (const auto& [change, name] : rows) {
    if (change->action == PasswordChange::Keep) continue;
    // The break goes before every line but the first, so the text has none at its end. With Read
    // set, Edit kept and Master cleared the result is "Read Password set", a break, "Master
    // Password removed".
    if (!text.isEmpty()) text += core::CrLf;
    text += QLatin1String(name) + QStringLiteral(" Password ") +
            (change->action == PasswordChange::Set ? QStringLiteral("set") : QStringLiteral("removed"));
  }
  return text;
}

// A typed password becomes Set, a ticked "remove" Clear, an empty box Keep.
PasswordChange changeOf(const QCheckBox* remove, const QString& typed) {
  PasswordChange c;
  // The tick is tested first and wins over typed text. The text has to be trimmed by then, since a
  // box of blanks would otherwise count as a new password.
  if (remove->isChecked()) {
    c.action = PasswordChange::Clear;
  } else if (!typed.isEmpty()) {
    c.action = PasswordChange::Set;
    c.text = platform::toEngine(typed);
  }
  return c;
}

}  // namespace

// Each part but the last ends with its own line break, so parts can be left out freely.
// ErrDiskFull with an empty reason gives three lines: the error, "Disk is full" and "No database
// created."
QString CreateErrorText(int32_t result, const QString& reason) {
  QString text = QStringLiteral("Error creating database!") + core::CrLf;
  if (result == ErrDiskFull) text += QStringLiteral("Disk is full") + core::CrLf;
  if (!reason.isEmpty()) text += reason + core::CrLf;
  return text + QStringLiteral("No database created.");
}

Create::Create(QWidget* parent) : platform::Form(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("Create"));
  setWindowTitle(CaptionCreate);

  CommandBase = new QPushButton(QStringLiteral("&Base name"), this);
  CommandBase->setObjectName(QStringLiteral("CommandBase"));
  LabelBase = new detail::PathLabel(this);
  LabelBase->setObjectName(QStringLiteral("LabelBase"));
  // Plain text keeps a path that contains characters such as "&" or "<" from being read as markup.
  LabelBase->setTextFormat(Qt::PlainText);
  LabelBase->setFrameShape(QFrame::Box);
  LabelBase->setAutoFillBackground(true);
  {
    QPalette p = LabelBase->palette();
    p.setColor(QPalette::Window, QColor(255, 255, 192));
    // The text colour is fixed together with the light background, so that a dark colour scheme
    // cannot put light text on it.
    p.setColor(QPalette::WindowText, Qt::black);
    LabelBase->setPalette(p);
  }
  LabelBase->setMinimumWidth(360);
  LabelBase->setTextInteractionFlags(Qt::TextSelectableByMouse);

  TextCopyright = new QLineEdit(this);
  TextCopyright->setObjectName(QStringLiteral("TextCopyright"));
  TextCopyright->setMaxLength(CopyrightMaxLength);
  LabelCopyright =
      captionLabel(QStringLiteral("C&opyright Note:"), QStringLiteral("LabelCopyright"),
                   TextCopyright, this);

  TextInfo = new QPlainTextEdit(this);
  TextInfo->setObjectName(QStringLiteral("TextInfo"));
  TextInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the next control as in the single-line boxes, instead of putting a tab into
  // the text.
  TextInfo->setTabChangesFocus(true);
  TextInfo->setFixedHeight(TextInfo->fontMetrics().lineSpacing() * 4 + 12);
  // The filter lets the form see this box gain and lose the focus, which decides whether OK is the
  // default button.
  TextInfo->installEventFilter(this);
  LabelInfo = captionLabel(QStringLiteral("&Information Text:"), QStringLiteral("LabelInfo"),
                           TextInfo, this);

  TextReadPassword = passwordBox(QStringLiteral("TextReadPassword"), this);
  TextEditPassword = passwordBox(QStringLiteral("TextEditPassword"), this);
  TextMasterPassword = passwordBox(QStringLiteral("TextMasterPassword"), this);
  LabelReadPassword = captionLabel(QStringLiteral("&Read Password:"),
                                   QStringLiteral("LabelReadPassword"), TextReadPassword, this);
  LabelEditPassword = captionLabel(QStringLiteral("&Edit Password:"),
                                   QStringLiteral("LabelEditPassword"), TextEditPassword, this);
  LabelMasterPassword =
      captionLabel(QStringLiteral("&Master Password:"), QStringLiteral("LabelMasterPassword"),
                   TextMasterPassword, this);
  LabelReadSet = setMark(QStringLiteral("LabelReadSet"), this);
  LabelEditSet = setMark(QStringLiteral("LabelEditSet"), this);
  LabelMasterSet = setMark(QStringLiteral("LabelMasterSet"), this);
  CheckRemoveRead = removeBox(QStringLiteral("CheckRemoveRead"), this);
  CheckRemoveEdit = removeBox(QStringLiteral("CheckRemoveEdit"), this);
  CheckRemoveMaster = removeBox(QStringLiteral("CheckRemoveMaster"), this);

  Line1 = new QFrame(this);
  Line1->setObjectName(QStringLiteral("Line1"));
  Line1->setFrameShape(QFrame::HLine);
  Line1->setFrameShadow(QFrame::Sunken);

  CommandOK = new QPushButton(QStringLiteral("&OK"), this);
  CommandOK->setObjectName(QStringLiteral("CommandOK"));
  CommandOK->setDefault(true);
  CommandConfirm = new QPushButton(QStringLiteral("&Confirm"), this);
  CommandConfirm->setObjectName(QStringLiteral("CommandConfirm"));
  CommandConfirm->hide();
  CommandCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  CommandCancel->setObjectName(QStringLiteral("CommandCancel"));

  auto* grid = new QGridLayout(this);
  grid->addWidget(CommandBase, 0, 0);
  grid->addWidget(LabelBase, 0, 1, 1, 3);
  grid->addWidget(LabelCopyright, 1, 0);
  grid->addWidget(TextCopyright, 1, 1, 1, 3);
  grid->addWidget(LabelInfo, 2, 0, Qt::AlignTop);
  grid->addWidget(TextInfo, 2, 1, 1, 3);
  grid->addWidget(LabelReadPassword, 3, 0);
  grid->addWidget(TextReadPassword, 3, 1);
  grid->addWidget(LabelReadSet, 3, 2);
  grid->addWidget(CheckRemoveRead, 3, 3);
  grid->addWidget(LabelEditPassword, 4, 0);
  grid->addWidget(TextEditPassword, 4, 1);
  grid->addWidget(LabelEditSet, 4, 2);
  grid->addWidget(CheckRemoveEdit, 4, 3);
  grid->addWidget(LabelMasterPassword, 5, 0);
  grid->addWidget(TextMasterPassword, 5, 1);
  grid->addWidget(LabelMasterSet, 5, 2);
  grid->addWidget(CheckRemoveMaster, 5, 3);
  grid->addWidget(Line1, 6, 0, 1, 4);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  // "&Confirm" takes the place of "&OK" in the confirmation instance.
  auto* okPlace = new QGridLayout;
  okPlace->setContentsMargins(0, 0, 0, 0);
  // Both buttons share one cell; confirmPasswords hides OK and shows Confirm, and the row keeps
  // its layout.
  okPlace->addWidget(CommandOK, 0, 0);
  okPlace->addWidget(CommandConfirm, 0, 0);
  buttons->addLayout(okPlace);
  buttons->addWidget(CommandCancel);
  grid->addLayout(buttons, 7, 0, 1, 4);
  grid->setColumnStretch(1, 1);

  connect(CommandBase, &QPushButton::clicked, this, [this] { CommandBase_Click(); });
  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
  connect(CommandConfirm, &QPushButton::clicked, this, [this] { CommandConfirm_Click(); });
  connect(TextReadPassword, &QLineEdit::textChanged, this, [this] { TextReadPassword_Change(); });
  connect(TextEditPassword, &QLineEdit::textChanged, this, [this] { TextEditPassword_Change(); });
  // contentsChange is used rather than textChanged because it tells where text was put in and how
  // much, which the cut at the length limit needs.
  connect(TextInfo->document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { TextInfo_Change(position, added); });
  connect(CheckRemoveRead, &QCheckBox::toggled, this,
          [this] { removeToggled(CheckRemoveRead, TextReadPassword); });
  connect(CheckRemoveEdit, &QCheckBox::toggled, this,
          [this] { removeToggled(CheckRemoveEdit, TextEditPassword); });
  connect(CheckRemoveMaster, &QCheckBox::toggled, this,
          [this] { removeToggled(CheckRemoveMaster, TextMasterPassword); });

  // mode_ is still 0 here and is treated like a creation: marks and "remove" boxes hidden, the
  // base button enabled, mirroring on.
  applyMode();
}

Create::~Create() = default;

void Create::Form_Load() {
  setFont(core::ScreenFont());
  // Room for "(set)" is reserved now, because the marks get their text when the form is shown,
  // after its size has been worked out. It is measured after setFont so that the width fits the
  // font in use.
  for (QLabel* mark : {LabelReadSet, LabelEditSet, LabelMasterSet})
    mark->setMinimumWidth(mark->fontMetrics().horizontalAdvance(QStringLiteral("(set)")) + 4);
  adjustSize();
  core::CenterForm(this);
}

void Create::Form_Unload() { wipePasswordBoxes(); }

void Create::Funktionen_Change() {
  // The slot holds the mode; it is not set back to 0, and other codes
  // (broadcasts, queries) leave the mode as it is.
  if (core::CommandReply == core::ReplyAsk) return;
  const int16_t code = Funktionen();
  // Codes outside the three modes are ignored, and so is the mode already in force, which would
  // only repeat the layout work.
  if (code < core::CmdCreateNew || code > core::CmdCreateConfirmPasswords || code == mode_) return;
  mode_ = code;
  applyMode();
  // applyMode shows or hides the marks and "remove" boxes, so the wanted size changes. A form
  // already on screen keeps its size and place.
  if (!isVisible()) {
    adjustSize();
    core::CenterForm(this);
  }
}

void Create::showEvent(QShowEvent* event) {
  platform::Form::showEvent(event);
  // A window that comes back from being minimised keeps what was typed.
  if (event->spontaneous()) return;
  // This has to come before fillDescriptions: it turns mirroring off before the password boxes are
  // emptied. Mode 2 reads its data here, at each showing, and not when the form is loaded. The
  // confirmation enters neither branch below and keeps the texts that confirmPasswords put in.
  applyMode();
  if (mode_ == core::CmdCreateDescriptions) {
    fillDescriptions();
  } else if (mode_ != core::CmdCreateConfirmPasswords) {
    attributeWord_ = 0;
  }
}

void Create::applyMode() {
  const bool descriptions = mode_ == core::CmdCreateDescriptions;
  for (QWidget* w : {static_cast<QWidget*>(LabelReadSet), static_cast<QWidget*>(LabelEditSet),
                     static_cast<QWidget*>(LabelMasterSet), static_cast<QWidget*>(CheckRemoveRead),
                     static_cast<QWidget*>(CheckRemoveEdit),
                     static_cast<QWidget*>(CheckRemoveMaster)})
    w->setVisible(descriptions);
  // In the confirmation the title, the disabled base button and mirror_ were set by
  // confirmPasswords, and showEvent calls this method again after that. Going on would put the
  // creation title back, enable the button and turn mirroring on even where it was asked to be
  // off.
  if (mode_ == core::CmdCreateConfirmPasswords) return;
  setWindowTitle(descriptions ? CaptionDescriptions : CaptionCreate);
  // The file of the open database is not chosen again.
  CommandBase->setEnabled(!descriptions);
  // Derived passwords exist only in mode 1; in mode 2 a disabled box is one
  // being removed.
  mirror_ = !descriptions;
}

void Create::fillDescriptions() {
  core::CurrentSlot = core::SlotMain;
  const core::DatabaseSlot& main = core::Slots[core::SlotMain];
  LabelBase->setText(main.Name);
  TextCopyright->setText(main.Copyright);
  // The slot holds CR LF line ends while the editor works with a single line feed; infoText
  // converts back. The replacement works on a copy, so the slot's text stays as it is.
  TextInfo->setPlainText(QString(main.Info).replace(core::CrLf, QStringLiteral("\n")));
  attributeWord_ = main.Attributes;

  int32_t passwordsSet = 0;
  // When the query fails, no password counts as set, which disables all three "remove" boxes.
  if (GETDATABASEATTRIBUTES(passwordsSet, core::MainClient) != EngineOk) passwordsSet = 0;
  const struct {
    QLabel* mark;
    QCheckBox* remove;
    QLineEdit* box;
    int32_t bit;
  } rows[] = {{LabelReadSet, CheckRemoveRead, TextReadPassword, ReadPasswordSet},
              {LabelEditSet, CheckRemoveEdit, TextEditPassword, EditPasswordSet},
              {LabelMasterSet, CheckRemoveMaster, TextMasterPassword, MasterPasswordSet}};
  for (const auto& r : rows) {
    // With passwordsSet 5 (1 + 4) Read and Master show "(set)" and can be removed, while the Edit
    // mark stays empty and its "remove" box is disabled.
    const bool set = (passwordsSet & r.bit) != 0;
    r.mark->setText(set ? QStringLiteral("(set)") : QString());
    r.remove->setChecked(false);
    r.remove->setEnabled(set);
    // An empty box keeps the password as it is.
    WipeBox(r.box);
    // Enabled explicitly, because clearing a tick that was not there sends no toggled signal and
    // removeToggled would not run.
    r.box->setEnabled(true);
  }
}

void Create::removeToggled(QCheckBox* check, QLineEdit* box) {
  // Emptying the box on a tick keeps a typed password and its removal from standing side by side.
  // Taking the tick away enables the box again but does not bring the text back.
  if (check->isChecked()) WipeBox(box);
  box->setEnabled(!check->isChecked());
}

QString Create::infoText() const {
  return TextInfo->toPlainText().replace(QLatin1Char('\n'), core::CrLf);
}

// With 195 characters and 10 pasted at position 50, length is 205, excess 5 and end 60; characters
// 55 to 59 go and the text after the paste stays. The removal sends contentsChange again, and that
// nested call returns at once because excess is then 0.
void Create::TextInfo_Change(int position, int added) {
  // What goes beyond the limit is cut from the end of what was just put in,
  // wherever that was, as a single-line box's limit does.
  QTextDocument* document = TextInfo->document();
  const int length = document->characterCount() - 1;   // without the final separator
  const int excess = length - InfoMaxLength;
  if (excess <= 0) return;
  // Clamped because the reported range can reach past the last character, and QTextCursor does not
  // move to a position outside the document.
  const int end = std::clamp(position + added, 0, length);
  QTextCursor cursor(document);
  cursor.setPosition(std::max(end - excess, 0));
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

// In the confirmation a disabled Edit box follows Read, and its own change signal then carries the
// text on to a disabled Master box. Typing "abc" into Read alone can so fill all three. In mode 2
// mirror_ is false, so a box disabled by its "remove" tick stays empty.
void Create::TextReadPassword_Change() {
  if (mirror_ && !TextEditPassword->isEnabled())
    TextEditPassword->setText(TextReadPassword->text());
}

void Create::TextEditPassword_Change() {
  if (mirror_ && !TextMasterPassword->isEnabled())
    TextMasterPassword->setText(TextEditPassword->text());
}

void Create::wipePasswordBoxes() {
  WipeBox(TextReadPassword);
  WipeBox(TextEditPassword);
  WipeBox(TextMasterPassword);
}

void Create::CommandBase_Click() {
  const QString path = core::ChooseDatabaseFile(1);
  // An empty result leaves the path chosen before in place.
  if (!path.isEmpty()) LabelBase->setText(path);
}

void Create::CommandOK_Click() {
  // The confirmation instance never calls the engine.
  if (mode_ == core::CmdCreateConfirmPasswords) return;

  const QString path = LabelBase->text();
  // The comparison ignores case. In mode 2 the test passes because RunChangeDescriptions adds the
  // extension to the slot's name before the dialog is shown.
  if (path.right(4).toLower() != QStringLiteral(".0zt")) {
    core::ShowMessage(QStringLiteral("Database extension must be '.0zt'!"));
    return;
  }
  // A text of just ".0zt" passes the extension test and is caught here; "a.0zt", with five
  // characters, is the shortest accepted.
  if (path.size() <= 4) {
    core::ShowMessage(QStringLiteral("Invalid name for database!"));
    return;
  }

  const QString copyright = TrimBlanks(TextCopyright->text());
  const QString info = TrimBlanks(infoText());
  QString read = TrimBlanks(TextReadPassword->text());
  QString edit = TrimBlanks(TextEditPassword->text());
  QString master = TrimBlanks(TextMasterPassword->text());
  if (mode_ == core::CmdCreateDescriptions)
    changeDescriptions(copyright, info, read, edit, master);
  else
    createDatabase(copyright, info, read, edit, master);
  // Both branches come back here on each of their paths, early returns included, so the trimmed
  // copies are wiped in this one place. Only local strings are touched, since changeDescriptions
  // may have unloaded the form.
  core::WipePassword(read);
  core::WipePassword(edit);
  core::WipePassword(master);
}

void Create::createDatabase(const QString& copyright, const QString& info, QString& read,
                            QString& edit, QString& master) {
  // Empty passwords are filled from the level above, Edit first, because Master may then take the
  // value Edit has just received. Read "a" alone gives "a", "a", "a"; Edit "b" alone leaves Read
  // empty and makes Master "b".
  if (edit.isEmpty() && !read.isEmpty()) edit = read;
  if (master.isEmpty() && !edit.isEmpty()) master = edit;
  // Refuses a set such as Read "a", Edit "b", Master "a". Three equal passwords pass, and so do
  // three empty ones.
  if (read != edit && read == master) {
    core::ShowMessage(
        QStringLiteral("Passwords inconsistent: 'Master' equal to 'Read', but 'Edit' Password is "
                       "different!") +
        core::CrLf + QStringLiteral("Please change one of the passwords."));
    return;
  }
  // After the filling above, an empty Master means that all three are empty, so there is nothing
  // to confirm. When the confirmation fails, the dialog stays open with its contents.
  if (!master.isEmpty() && !ConfirmPasswordsOK(read, edit, master)) return;

  std::string r = platform::toEngine(read), e = platform::toEngine(edit),
              m = platform::toEngine(master);
  const int32_t result =
      CREATEDATABASEZT(platform::toPath(LabelBase->text()), platform::toEngine(copyright),
                       platform::toEngine(info), r, e, m, attributeWord_, core::MainClient);
  // The byte copies are overwritten before the result is looked at, so that success and failure
  // leave none behind.
  WipeBytes(r);
  WipeBytes(e);
  WipeBytes(m);
  wipePasswordBoxes();

  // Results from -1 upwards count as success. On failure the engine's reason is fetched first, and
  // then the emptied LabelBase tells RunCreateNew that nothing was created.
  if (result < -1) {
    std::string reason;
    GETENGINEMESSAGE(reason, core::MainClient);
    core::AskMessage(CreateErrorText(result, platform::fromEngine(reason)), StyleExclamationOk);
    LabelBase->clear();
  } else {
    core::SetStatusMessage(core::MsgDone);
    core::SaveLastDirectory(core::DirDatabases, LabelBase->text());
    // Held only for the OpenDatabase that follows, which wipes it.
    // (A copy of its own, so that wiping master leaves it.)
    if (validSlot(core::CurrentSlot))
      core::Slots[core::CurrentSlot].Password = QString(master.constData(), master.size());
  }
  // Hidden and not unloaded, because RunCreateNew still has to read LabelBase.
  hide();
}

void Create::changeDescriptions(const QString& copyright, const QString& info, QString& read,
                                QString& edit, QString& master) {
  // Only typed passwords are asked again; the engine checks the set that
  // results.
  if (!read.isEmpty() || !edit.isEmpty() || !master.isEmpty()) {
    // With only Edit typed, just the Edit box is enabled in the second instance. Read and Master
    // stay empty there and match the empty texts passed in. Mirroring must be off, or a typed Read
    // would flow into a disabled Edit box and be reported as a mismatch.
    if (!confirmPasswords(read, edit, master, !read.isEmpty(), !edit.isEmpty(),
                          !master.isEmpty(), false))
      return;
  }

  PasswordChange r = changeOf(CheckRemoveRead, read);
  PasswordChange e = changeOf(CheckRemoveEdit, edit);
  PasswordChange m = changeOf(CheckRemoveMaster, master);
  // The engine gets a local copy; attributeWord_ and the slot take it over only after success.
  int32_t attributes = attributeWord_;
  const int32_t result =
      PUTDATABASEATTRIBUTES(platform::toEngine(copyright), platform::toEngine(info), r, e, m,
                            attributes, core::MainClient);
  // Only the texts are wiped. The actions remain, because PasswordsChangedText needs them below.
  WipeBytes(r.text);
  WipeBytes(e.text);
  WipeBytes(m.text);

  // On failure the slot is left untouched and the dialog stays open with what was typed, ready for
  // another try.
  if (result != EngineOk) {
    std::string reason;
    GETENGINEMESSAGE(reason, core::MainClient);
    core::ShowMessage(QStringLiteral("Error, function failed or not allowed") + core::CrLf +
                      platform::fromEngine(reason));
    return;
  }
  attributeWord_ = attributes;
  // The slot is brought into line with what the engine accepted, since fillDescriptions takes its
  // texts from there at the next showing.
  core::DatabaseSlot& main = core::Slots[core::SlotMain];
  main.Attributes = attributes;
  main.Copyright = copyright;
  main.Info = info;
  core::SetStatusMessage(core::MsgDone);
  // Passwords typed twice are said to be in force (or gone) once the
  // engine has taken them.
  const QString changed = PasswordsChangedText(r, e, m);
  if (!changed.isEmpty()) core::ShowMessage(changed);
  // This has to stay the last step, as the form may no longer exist afterwards.
  Unload();
}

void Create::CommandCancel_Click() {
  // The empty path is the sign of cancellation that RunCreateNew and confirmPasswords look for, so
  // it has to be cleared before control returns to them.
  LabelBase->clear();
  wipePasswordBoxes();
  hide();
}

// Leaves LabelBase filled, which is how confirmPasswords tells Confirm from Cancel. The comparison
// happens there, after the window is hidden.
void Create::CommandConfirm_Click() { hide(); }

// For "a", "a", "b" the user types Read and Master, and Edit follows Read. For "a", "b", "b"
// Master follows Edit. Read is asked for even when it is empty and then has to be left empty.
bool Create::ConfirmPasswordsOK(QString& read, QString& edit, QString& master) {
  // A password derived from the one above it is not typed twice.
  return confirmPasswords(read, edit, master, true, edit != read, master != edit, true);
}

bool Create::confirmPasswords(const QString& read, const QString& edit, const QString& master,
                              bool askRead, bool askEdit, bool askMaster, bool mirror) {
  // Held through a QPointer because the second form can be destroyed while it is shown; the
  // pointer then becomes null instead of dangling.
  QPointer<Create> second = new Create;
  second->Load();
  second->setWindowTitle(CaptionConfirm);
  second->LabelBase->setText(LabelBase->text());
  second->TextCopyright->setText(TextCopyright->text());
  second->TextInfo->setPlainText(TextInfo->toPlainText());
  for (QWidget* w : {static_cast<QWidget*>(second->LabelBase),
                     static_cast<QWidget*>(second->TextCopyright),
                     static_cast<QWidget*>(second->TextInfo),
                     static_cast<QWidget*>(second->CommandBase),
                     static_cast<QWidget*>(second->LabelCopyright),
                     static_cast<QWidget*>(second->LabelInfo)})
    w->setEnabled(false);
  // The mode has to be written before the form is shown, since in this mode applyMode leaves the
  // title and mirror_ alone when showEvent calls it.
  second->setFunktionen(core::CmdCreateConfirmPasswords);
  second->mirror_ = mirror;
  second->TextMasterPassword->setEnabled(askMaster);
  second->LabelMasterPassword->setEnabled(askMaster);
  second->TextEditPassword->setEnabled(askEdit);
  second->LabelEditPassword->setEnabled(askEdit);
  second->TextReadPassword->setEnabled(askRead);
  second->LabelReadPassword->setEnabled(askRead);
  // OK gives up its default state and Confirm takes it, so Enter confirms.
  second->CommandOK->setDefault(false);
  second->CommandOK->hide();
  second->CommandConfirm->show();
  second->CommandConfirm->setDefault(true);

  second->ShowModal(this);
  if (!second) return false;

  bool confirmed = !second->LabelBase->text().isEmpty();
  if (confirmed) {
    QString differences;
    // The texts are compared exactly, and all mismatches are collected so that one message names
    // each of them. A mirrored box is compared too; it differs when the box it follows does.
    if (second->TextReadPassword->text() != read)
      differences += QStringLiteral("Read Password mismatch") + core::CrLf;
    if (second->TextEditPassword->text() != edit)
      differences += QStringLiteral("Edit Password mismatch") + core::CrLf;
    if (second->TextMasterPassword->text() != master)
      differences += QStringLiteral("Master Password mismatch") + core::CrLf;
    if (!differences.isEmpty()) {
      confirmed = false;
      // Emptied before the message appears, so the repeated passwords do not stay in the boxes
      // while it is open.
      second->wipePasswordBoxes();
      core::ShowMessage(differences + QStringLiteral("Please try to re-enter your password(s)."));
    }
  }
  // Tested again because the form may have gone while the message was on screen.
  if (second) second->Unload();
  return confirmed;
}

void Create::closeEvent(QCloseEvent* event) {
  // The title bar means Cancel: the window is hidden, not unloaded.
  event->accept();
  CommandCancel_Click();
}

void Create::keyPressEvent(QKeyEvent* event) {
  if (!detail::HandleDialogKey(this, event, CommandCancel, HelpTopicCreate)) platform::Form::keyPressEvent(event);
}

bool Create::eventFilter(QObject* watched, QEvent* event) {
  // Enter belongs to the information text while it has the focus.
  if (watched == TextInfo && mode_ != core::CmdCreateConfirmPasswords) {
    if (event->type() == QEvent::FocusIn) CommandOK->setDefault(false);
    if (event->type() == QEvent::FocusOut) CommandOK->setDefault(true);
  }
  return platform::Form::eventFilter(watched, event);
}

QString RunCreateNew(const QString& path) {
  QPointer<Create> dialog = new Create;
  dialog->Load();
  dialog->setFunktionen(core::CmdCreateNew);
  // The path is put in after Load and before showing. OK works on whatever LabelBase then holds,
  // which may be another file picked with the base button.
  dialog->LabelBase->setText(path);
  dialog->ShowModal(core::MainForm.data());
  QString created;
  // The path has to be copied before Unload. A dialog that no longer exists gives an empty result,
  // the same as a cancelled one.
  if (dialog) {
    created = dialog->LabelBase->text();
    dialog->Unload();
  }
  return created;
}

void RunChangeDescriptions() {
  core::CurrentSlot = core::SlotMain;
  const QString name = core::Slots[core::SlotMain].Name;
  // A slot name "books" becomes "books.0zt", which the extension test in CommandOK_Click accepts.
  // Only Name is put back at the end, so the attributes and texts stored by a successful OK
  // remain.
  core::Slots[core::SlotMain].Name = name + QStringLiteral(".0zt");
  QPointer<Create> dialog = new Create;
  dialog->Load();
  dialog->setFunktionen(core::CmdCreateDescriptions);
  dialog->ShowModal(core::MainForm.data());
  // OK unloads the dialog itself; Cancel only hid it.
  if (dialog) dialog->Unload();
  core::Slots[core::SlotMain].Name = name;
}

}  // namespace admin
