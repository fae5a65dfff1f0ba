#include "search/search_frame.h"
#include "core/mdi.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/text_helpers.h"
#include "engine/engine.h"

namespace search {

::HitBitmap HitAccumulator;

namespace {

size_t HitWords() { return static_cast<size_t>(std::max(core::HitCapacity, 0)) + 1; }

}  // namespace

QString TrimBlanksAndTabs(const QString& text) { return core::TrimmedOf(text, u" \t"); }

SearchFrame::SearchFrame(const Setup& setup, QWidget* parent)
    : platform::Form(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                 Qt::WindowCloseButtonHint),
      setup_(setup) {
  setWindowTitle(setup_.caption);
  setProperty("HelpContextID", setup_.helpTopic);
  CommandStart = new QPushButton(QStringLiteral("S&tart Search"), this);
  CommandStart->setObjectName(QStringLiteral("CommandStart"));
  CommandStart->setDefault(true);
}

SearchFrame::~SearchFrame() = default;

// --- The command slot ---------------------------------------------------------------

void SearchFrame::Funktionen_Change() {
  const int16_t code = Funktionen();
  if (code == core::CmdNone) return;
  core::SetStatusMessage(core::MsgNone);
  switch (code) {
    case core::CmdDatabaseClosing:
      core::CommandReply = core::ReplyApplies;
      break;
    case core::CmdRun:
      // Only the progress window of this window's own Start asks for it.
      if (starting_) RunCommand();
      break;
    case core::CmdRefresh:
      if (!HoldsRecords()) {
        setFunktionen(core::CmdNone);
        Unload();
        return;
      }
      ApplyScreenFont();
      RefreshFromDatabase();
      break;
    default:
      break;
  }
  setFunktionen(core::CmdNone);
}

void SearchFrame::RunCommand() {
  const size_t words = HitWords();
  ++SearchesRun;
  const bool combined = setup_.runner == Runner::Combined;
  if (combined && SearchesRun == 1) HitAccumulator.assign(words, 0);
  if (combined && SearchesRun == 2) HitAccumulator = core::HitBitmap;
  core::HitBitmap.assign(words, 0);
  core::HitCount = 0;
  MakeEngineSearch();
  if (!combined || SearchesRun < 2) return;
  // The engine may have grown the bitmap; words beyond the other's end are 0.
  const ::HitBitmap& bits = core::HitBitmap;
  if (HitAccumulator.size() < bits.size()) HitAccumulator.resize(bits.size(), 0);
  for (size_t i = 0; i < HitAccumulator.size(); ++i) {
    const uint16_t w = i < bits.size() ? bits[i] : 0;
    HitAccumulator[i] = CombineByOr ? static_cast<uint16_t>(HitAccumulator[i] | w)
                                    : static_cast<uint16_t>(HitAccumulator[i] & w);
  }
}

// --- The runner -----------------------------------------------------------------------

void SearchFrame::BeginSearches() {
  SearchesRun = 0;
  stopped_ = false;
}

bool SearchFrame::RunSearch(int16_t searchType) {
  if (stopped_ || !IsLoaded()) return false;
  SearchType = searchType;
  QPointer<SearchFrame> self(this);
  starting_ = true;
  core::RunLongJob(this);
  if (!self) return false;
  starting_ = false;
  if (core::CancelFlag == core::CancelStopped) stopped_ = true;
  return !stopped_ && IsLoaded();
}

void SearchFrame::ShowSearchResult() {
  if (!IsLoaded()) return;
  if (SearchesRun == 0) {
    // A Stop before the first search began leaves nothing to show.
    if (!stopped_) core::SetStatusMessage(core::MsgNothingToSearch, NothingToSearchText());
    return;
  }
  if (SearchesRun > 1) {
    core::HitBitmap = HitAccumulator;
    core::HitCount = COUNTBITS(core::HitBitmap);
  }
  ShowHits(setup_.listKind);
}

void SearchFrame::ShowHits(int16_t listKind) {
  if (!stopped_) {
    core::ShowHitList(listKind, QString(), QString());
  } else if (core::HitCount <= 0) {
    core::ShowMessage(NothingFoundIncomplete);
  } else {
    core::ShowHitList(listKind, QString(), IncompleteTitle);
  }
}

// --- Window habits ---------------------------------------------------------------------

bool SearchFrame::IsMinimised() const {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) return sub->isMinimized();
  return isMinimized();
}

void SearchFrame::UpdateCaption() {
  const bool small = IsMinimised() && !setup_.minimisedCaption.isEmpty();
  setWindowTitle(small ? setup_.minimisedCaption : setup_.caption);
}

void SearchFrame::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_F1:
      core::ShowHelpTopic(setup_.helpTopic);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter that no control took starts the search while Start is the
      // default button.
      if (CommandStart && CommandStart->isDefault() && CommandStart->isEnabled()) {
        CommandStart->click();
        return;
      }
      break;
    default:
      break;
  }
  platform::Form::keyPressEvent(event);
}

void SearchFrame::changeEvent(QEvent* event) {
  platform::Form::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) UpdateCaption();
}

void SearchFrame::resizeEvent(QResizeEvent* event) {
  platform::Form::resizeEvent(event);
  UpdateCaption();
}

void SearchFrame::showEvent(QShowEvent* event) {
  platform::Form::showEvent(event);
  if (!watchingFrame_) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
      sub->installEventFilter(this);
      watchingFrame_ = true;
    }
  }
  if (!watchingBoxes_) {
    for (QComboBox* box : findChildren<QComboBox*>())
      if (box->isEditable()) box->installEventFilter(this);
    watchingBoxes_ = true;
  }
  UpdateCaption();
}

void SearchFrame::LeaveEnterToTheWindow(QComboBox* box) {
  // The list's completion takes an Enter for itself while the text is
  // selected up to its end (the caption's letter selects it all; a typed
  // start that the list completes selects the rest): it puts in its own
  // entry, in the list's case, and no search runs.  Without the selection
  // the text stays as shown and the Enter reaches the window.
  if (QLineEdit* edit = box->lineEdit()) edit->deselect();
}

bool SearchFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    auto* box = qobject_cast<QComboBox*>(watched);
    if (box && box->isEditable() && (key == Qt::Key_Return || key == Qt::Key_Enter)) LeaveEnterToTheWindow(box);
  }
  if (watched == parentWidget() &&
      (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Resize))
    UpdateCaption();
  return platform::Form::eventFilter(watched, event);
}

// --- Opening ------------------------------------------------------------------------------

void OpenAsChild(SearchFrame* form) {
  QMdiSubWindow* sub =
      core::AddChildWindow(form, core::ToolWindowFlags | Qt::MSWindowsFixedSizeDialogHint);
  if (sub) sub->adjustSize();
  form->Show();
  // The load gives the window its screen font and its texts, which can make
  // it larger than the frame measured before.
  if (sub) sub->adjustSize();
}

void SearchFrame::GiveFocus() {
  // A new window's focus child is whatever its activation picked, not a
  // choice of the user: the first box takes it.
  QWidget* target = focusGiven_ ? focusWidget() : nullptr;
  if (!target) target = FirstFocus ? FirstFocus : this;
  focusGiven_ = true;
  target->setFocus();
}

void Restore(SearchFrame* form) {
  if (!platform::Form::IsOpen(form)) return;
  core::BringUp(form);
  form->GiveFocus();
}

}  // namespace search
