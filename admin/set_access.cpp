/*
 * Shows the file, ID and access level of the current database and lets the user log in for a
 * higher level. CommandDBPass_Click sends name and password to the engine, stores the level it
 * returns in the shared slot and closes the dialog if the level rose. Otherwise ShowLoginFailure
 * splits the engine's message into a text and a waiting time. From then on failure_ and waitLeft_
 * determine the message label and the submit button, which showMessageLines refreshes on each
 * timer tick until the wait is over.
 */
#include "admin/set_access.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "admin/dialog_support.h"
#include "core/about.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/help.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace admin {
namespace {

constexpr int32_t HelpTopicSetAccess = core::HelpLogin;

// Stands in the name box until a login name is known. CommandDBPass_Click compares with it to tell
// a named login from an unnamed one, so both uses must share this text.
const QString DefaultLoginName = QStringLiteral("(default)");

// Returns a pointer into the shared slot array, so what is written through it is seen by the rest
// of the program. An index outside SlotMain to SlotExport gives null, which each caller tests.
core::DatabaseSlot* currentSlot() {
  if (core::CurrentSlot < core::SlotMain || core::CurrentSlot > core::SlotExport) return nullptr;
  return &core::Slots[core::CurrentSlot];
}

QLabel* valueLabel(const QString& name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  // Plain text keeps a path or name that contains markup characters from being rendered as rich
  // text.
  l->setTextFormat(Qt::PlainText);
  l->setFrameShape(QFrame::Panel);
  l->setFrameShadow(QFrame::Sunken);
  l->setMinimumWidth(260);
  return l;
}

QLabel* captionLabel(const QString& text, const QString& name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

}  // namespace

QString AccessLevelText(int16_t level) {
  switch (level) {
    case core::LevelProtected: return QStringLiteral(" protected");
    case core::LevelRead: return QStringLiteral(" Read");
    case core::LevelEdit: return QStringLiteral(" Edit");
    case core::LevelMaster: return QStringLiteral(" Master");
    default: return QStringLiteral(" ???");
  }
}

// Sorts the engine's lines into text to show and a waiting time. For an unnamed login, "Wrong
// login name or password", a line break and "Wait 5 s" give the text "Wrong password" and
// waitSeconds 5. Several wait lines count with the largest value. Without one, waitSeconds is 0,
// whatever the caller passed in.
QString LoginFailureText(const QString& engineMessage, bool namedLogin, int& waitSeconds) {
  waitSeconds = 0;
  QStringList lines;
  static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
  // The word boundary after the s matters: "Wait 5 s" matches, while "Wait 5 sec" does not and
  // stays in the visible text.
  static const QRegularExpression wait(QStringLiteral("^Wait (\\d+) s\\b"));
  for (const QString& raw : engineMessage.split(breaks, Qt::SkipEmptyParts)) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    if (const QRegularExpressionMatch m = wait.match(line); m.hasMatch()) {
      waitSeconds = std::max(waitSeconds, m.captured(1).toInt());
      continue;
    }
    if (line.startsWith(QLatin1String("Wrong login name or password")))
      lines << (namedLogin ? line : QStringLiteral("Wrong password"));
    else
      lines << line;
  }
  return lines.join(QLatin1Char('\n'));
}

QString LoginWaitText(int seconds) {
  return QStringLiteral("Wait %1 s before the next try").arg(seconds);
}

// Creates the widgets in the state for no database; Form_Load fills in the real values.
// CommandDBPass is not made the default button here, since eventFilter does that according to the
// focus.
SetAccess::SetAccess(QWidget* parent) : platform::Form(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("SetAccess"));
  setWindowTitle(QStringLiteral("Set Access Data"));

  FrameDB = new QGroupBox(QStringLiteral("Current Database"), this);
  FrameDB->setObjectName(QStringLiteral("FrameDB"));
  LabelFile = captionLabel(QStringLiteral("File:"), QStringLiteral("LabelFile"), FrameDB);
  LabelDBName = valueLabel(QStringLiteral("LabelDBName"), FrameDB);
  LabelID = captionLabel(QStringLiteral("Database ID:"), QStringLiteral("LabelID"), FrameDB);
  LabelDBID = valueLabel(QStringLiteral("LabelDBID"), FrameDB);
  LabelStatus = captionLabel(QStringLiteral("Status:"), QStringLiteral("LabelStatus"), FrameDB);
  DBOpenmode = valueLabel(QStringLiteral("DBOpenmode"), FrameDB);
  DBOpenmode->setText(QStringLiteral(" disconnected"));

  TextUserName = new QLineEdit(DefaultLoginName, FrameDB);
  TextUserName->setObjectName(QStringLiteral("TextUserName"));
  TextUserName->installEventFilter(this);
  Label10 = captionLabel(QStringLiteral("&Login Name:"), QStringLiteral("Label10"), FrameDB);
  Label10->setBuddy(TextUserName);
  PasswordDB = new QLineEdit(FrameDB);
  PasswordDB->setObjectName(QStringLiteral("PasswordDB"));
  PasswordDB->setEchoMode(QLineEdit::Password);
  PasswordDB->installEventFilter(this);
  LabelPassword = captionLabel(QStringLiteral("&Password:"), QStringLiteral("LabelPassword"),
                               FrameDB);
  LabelPassword->setBuddy(PasswordDB);
  CommandDBPass = new QPushButton(QStringLiteral("&Submit Password"), FrameDB);
  CommandDBPass->setObjectName(QStringLiteral("CommandDBPass"));

  LabelMessage = new QLabel(FrameDB);
  LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
  LabelMessage->setTextFormat(Qt::PlainText);
  LabelMessage->setWordWrap(true);
  LabelMessage->setStyleSheet(QStringLiteral("color: #a00000;"));
  LabelMessage->hide();
  TimerWait = new QTimer(this);
  TimerWait->setObjectName(QStringLiteral("TimerWait"));
  TimerWait->setInterval(1000);
  // Each second takes one off the wait and redraws. showMessageLines stops the timer at 0, and the
  // test here keeps the count from going negative.
  connect(TimerWait, &QTimer::timeout, this, [this] {
    if (waitLeft_ > 0) --waitLeft_;
    showMessageLines();
  });

  auto* grid = new QGridLayout(FrameDB);
  grid->addWidget(LabelFile, 0, 0);
  grid->addWidget(LabelDBName, 0, 1);
  grid->addWidget(LabelID, 1, 0);
  grid->addWidget(LabelDBID, 1, 1);
  grid->addWidget(LabelStatus, 2, 0);
  grid->addWidget(DBOpenmode, 2, 1);
  grid->addWidget(Label10, 3, 0);
  grid->addWidget(TextUserName, 3, 1);
  grid->addWidget(LabelPassword, 4, 0);
  grid->addWidget(PasswordDB, 4, 1);
  grid->addWidget(LabelMessage, 5, 1);
  grid->addWidget(CommandDBPass, 6, 1, Qt::AlignRight);
  grid->setColumnStretch(1, 1);

  CommandClose = new QPushButton(QStringLiteral("Cl&ose"), this);
  CommandClose->setObjectName(QStringLiteral("CommandClose"));
  CommandHelp = new QPushButton(QStringLiteral("&Help"), this);
  CommandHelp->setObjectName(QStringLiteral("CommandHelp"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CommandClose);
  buttons->addWidget(CommandHelp);
  auto* column = new QVBoxLayout(this);
  column->addWidget(FrameDB);
  column->addLayout(buttons);

  connect(CommandDBPass, &QPushButton::clicked, this, [this] { CommandDBPass_Click(); });
  connect(CommandClose, &QPushButton::clicked, this, [this] { CommandClose_Click(); });
  connect(CommandHelp, &QPushButton::clicked, this, [this] { CommandHelp_Click(); });
}

SetAccess::~SetAccess() = default;

void SetAccess::Form_Load() {
  core::CloseSplash();
  setFont(core::ScreenFont());

  const core::DatabaseSlot* slot = currentSlot();
  if (slot && slot->SlotLevel != core::LevelClosed) {
    // A long path is shortened in the middle; the whole one is its tip.
    LabelDBName->setText(QStringLiteral(" ") +
                         core::ShortenedPath(slot->Name, LabelDBName->fontMetrics(),
                                             core::ShortenedPathWidth(LabelDBName->fontMetrics())));
    LabelDBName->setToolTip(slot->Name);
    LabelDBID->setText(QStringLiteral(" ") + QString::number(slot->DatabaseId));
    DBOpenmode->setText(AccessLevelText(slot->SlotLevel));
    // Whether the database has passwords decides both the echo mode and which login controls can
    // be used.
    const bool passwords = (slot->Attributes & core::AttrPasswords) != 0;
    // The box starts empty: a stored password is never shown.
    PasswordDB->setEchoMode(passwords ? QLineEdit::Password : QLineEdit::Normal);
    PasswordDB->setText(passwords ? QString() : QStringLiteral("(not required)"));
    PasswordDB->setEnabled(passwords);
    LabelPassword->setEnabled(passwords);
    CommandDBPass->setEnabled(passwords);
    TextUserName->setEnabled(passwords);
    Label10->setEnabled(passwords);
  } else {
    LabelDBName->setText(QStringLiteral(" (none)"));
    LabelDBID->clear();
    DBOpenmode->clear();
    PasswordDB->setEchoMode(QLineEdit::Normal);
    PasswordDB->setText(QStringLiteral(" (not required)"));
    // Without an open database there is nothing to log in to, so the login controls are all
    // disabled.
    for (QWidget* w : {static_cast<QWidget*>(TextUserName), static_cast<QWidget*>(Label10),
                       static_cast<QWidget*>(PasswordDB), static_cast<QWidget*>(LabelPassword),
                       static_cast<QWidget*>(CommandDBPass)})
      w->setEnabled(false);
  }
  // The name of an earlier login replaces the default text, even if the slot is closed now.
  if (slot && !slot->LoginName.isEmpty()) TextUserName->setText(slot->LoginName);

  adjustSize();
  core::CenterForm(this);
}

// Covers a password that was typed but not submitted. In normal echo mode the box holds just the
// note, which needs no wiping.
void SetAccess::Form_Unload() {
  if (PasswordDB->echoMode() == QLineEdit::Password) detail::WipeBox(PasswordDB);
}

void SetAccess::Funktionen_Change() {
  // No commands of its own; a broadcast only clears the status message.
  const int16_t code = Funktionen();
  // The test for 0 also ends the handling when setFunktionen(0) below calls back. While the reply
  // is ReplyAsk the code is left in place.
  if (code == 0 || core::CommandReply == core::ReplyAsk) return;
  core::SetStatusMessage(core::MsgNone);
  setFunktionen(0);
}

void SetAccess::showEvent(QShowEvent* event) {
  platform::Form::showEvent(event);
  focusPasswordWhenProtected();
}

// Activation changes are reported when the window loses activation too; isActiveWindow limits the
// focus move to its return.
void SetAccess::changeEvent(QEvent* event) {
  platform::Form::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) focusPasswordWhenProtected();
}

// Moves the focus only while the level is LevelProtected, where a password is the next thing
// needed. At other levels the focus stays where the user put it.
void SetAccess::focusPasswordWhenProtected() {
  const core::DatabaseSlot* slot = currentSlot();
  if (slot && slot->SlotLevel == core::LevelProtected && PasswordDB->isEnabled())
    PasswordDB->setFocus();
}

// Opens the slot's file again with the typed login and takes over the level the engine returns.
// The order matters: wipe the password, store the level, settle an unplaced log, read the reason,
// refresh the counts, and then close or show the failure.
void SetAccess::CommandDBPass_Click() {
  core::DatabaseSlot* slot = currentSlot();
  if (!slot) return;
  // Kept because the slot's level is overwritten below, and success is judged by comparing the
  // two.
  const int16_t before = slot->SlotLevel;
  CommandDBPass->setEnabled(false);
  // keyPressEvent tests this state, so Escape cannot close the dialog during the engine call
  // either.
  CommandClose->setEnabled(false);
  {
    platform::WaitCursor busy;
    // Copies of their own, so that wiping them touches nothing else.
    const QString typed = PasswordDB->text();
    // Assigning the QString itself would share its buffer; building it from pointer and length
    // makes a separate one.
    slot->Password = QString(typed.constData(), typed.size());
    slot->LoginName = TextUserName->text();
    std::string login = platform::toEngine(slot->LoginName);
    std::string password = platform::toEngine(slot->Password);
    std::string copyright, info;   // not asked for here
    const int32_t level =
        OPENDATABASEZT(platform::toPath(slot->FileName), copyright, info, login, password,
                       core::OpenMain, slot->DatabaseId, slot->Attributes, core::CurrentSession);
    // Runs after success and failure alike, so neither the slot nor the box keeps the password,
    // and it has to be typed again for the next try. The login name stays.
    detail::WipeBytes(password);
    core::WipePassword(slot->Password);
    detail::WipeBox(PasswordDB);
    slot->SlotLevel = static_cast<int16_t>(level);
  }
  // A log beside the file that cannot be told to be its own: the master is
  // asked whether to read it in; declined, the database closes.
  if (slot->SlotLevel >= core::LevelRead && (slot->Attributes & core::AttrLogUnplaced) &&
      !core::ReadInUnplacedLog(*slot, core::CurrentSession, false)) {
    // The slot is closed before the dialog, and the return keeps the code below from asking for
    // counts of a closed database.
    core::CloseSlot(core::CurrentSlot);
    CommandDBPass->setEnabled(true);
    CommandClose->setEnabled(true);
    Unload();
    return;
  }

  // The reason is read before the counts replace the engine's message.
  std::string reason;
  GETENGINEMESSAGE(reason, core::CurrentSession);
  GETDATABASECOUNTS(slot->CompoundCount, slot->PropertyCount, slot->ReferenceCount,
                    core::CurrentSession);
  core::EnsureHitListCapacity();
  DBOpenmode->setText(AccessLevelText(slot->SlotLevel));
  // The change is announced for the main slot alone; logging in to another slot skips it.
  if (core::CurrentSlot == core::SlotMain) core::OnDatabaseChange();

  // Must come before ShowLoginFailure, which may disable the submit button again for a wait;
  // enabling it afterwards would undo that.
  CommandDBPass->setEnabled(true);
  CommandClose->setEnabled(true);
  // Only a level above the earlier one closes the dialog. An equal or lower level goes on to the
  // failure text, even if the engine granted some access.
  if (slot->SlotLevel > before) {
    Unload();
    return;
  }
  const QString name = slot->LoginName.trimmed();
  // An empty name, blanks alone or the default text count as unnamed, so the message then speaks
  // of the password only.
  ShowLoginFailure(platform::fromEngine(reason), !name.isEmpty() && name != DefaultLoginName);
}

// Replaces the text and the wait of an earlier failure. With a wait of 3 the label counts 3, 2, 1,
// and on the third tick the line disappears and the button comes back.
void SetAccess::ShowLoginFailure(const QString& engineMessage, bool namedLogin) {
  int wait = 0;
  failure_ = LoginFailureText(engineMessage, namedLogin, wait);
  waitLeft_ = wait;
  if (waitLeft_ > 0) {
    // Tries before the wait is over are refused by the engine; the button
    // waits with it, and the window stays responsive meanwhile.
    CommandDBPass->setEnabled(false);
    TimerWait->start();
  } else {
    TimerWait->stop();
  }
  showMessageLines();
  PasswordDB->setFocus();
}

// Builds the label from the failure text and the remaining wait, and hides it when both are
// missing. The failure text stays visible after the countdown ends.
void SetAccess::showMessageLines() {
  QStringList lines;
  if (!failure_.isEmpty()) lines << failure_;
  if (waitLeft_ > 0) lines << LoginWaitText(waitLeft_);
  LabelMessage->setText(lines.join(QLatin1Char('\n')));
  LabelMessage->setVisible(!lines.isEmpty());
  if (waitLeft_ == 0) {
    TimerWait->stop();
    const core::DatabaseSlot* slot = currentSlot();
    // Derived from the slot rather than simply switched on, so the button stays disabled for a
    // database without passwords or when no slot is current.
    CommandDBPass->setEnabled(slot && (slot->Attributes & core::AttrPasswords) != 0);
  }
}

void SetAccess::CommandClose_Click() { Unload(); }

void SetAccess::CommandHelp_Click() { core::ShowHelpTopic(HelpTopicSetAccess); }

void SetAccess::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      if (CommandClose->isEnabled()) CommandClose->click();
      // Returns even if the close button is disabled, so Escape never reaches the base class and
      // cannot close the form that way.
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // If no default button took the key, it goes on to the base class.
      if (detail::ClickDefaultButton(this)) return;
      break;
    case Qt::Key_F1:
      CommandHelp_Click();
      return;
    default:
      break;
  }
  platform::Form::keyPressEvent(event);
}

bool SetAccess::eventFilter(QObject* watched, QEvent* event) {
  const bool in = event->type() == QEvent::FocusIn, out = event->type() == QEvent::FocusOut;
  // Submit is the default button just while the password box has the focus, so Enter there sends
  // the password.
  if (watched == PasswordDB && (in || out)) CommandDBPass->setDefault(in);
  // Selected once the focus has settled, so that a click does not undo it.
  if ((watched == PasswordDB || watched == TextUserName) && in) {
    auto* box = static_cast<QLineEdit*>(watched);
    // The box is also the context object of the timer, so the call is dropped if the box is
    // destroyed first.
    QTimer::singleShot(0, box, [box] { box->selectAll(); });
  }
  return platform::Form::eventFilter(watched, event);
}

// Returns no result; a caller finds the outcome in the SlotLevel of the current slot.
void ShowLoginDialog() {
  detail::ShowModalOnce(new SetAccess);
}

}  // namespace admin
