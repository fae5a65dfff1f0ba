/*
 * Lets the user put the sort keys of one record kind into priority order and has the engine
 * re-sort by them. ShowSortOrder passes the kind in core::ActiveWindowKind, which Form_Load reads
 * to choose the rows, and learns of a cancel from core::CancelFlag. The label texts are the only
 * record of the order: arrows and drags swap captions between fixed rows, and BuildSortKey then
 * derives the key letters and colours afresh. A drag runs from eventFilter through
 * LabelSort_MouseDown to LabelSort_DragDrop, with dragSource_ and core::HandOver as shared state.
 */
#include "admin/sortcomp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <string>

#include "admin/dialog_support.h"
#include "core/command_channel.h"
#include "core/hand_over.h"
#include "core/help.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace admin {
namespace {

// The end marker counts as one of the keys and comes last, so a new dialog sorts by the full list.
struct KindSetup {
  const char* caption;
  int32_t helpTopic;
  QStringList keys;
};

// Captions within one kind need different first characters, because SortKeyLetter makes the
// engine's key letters from them.
KindSetup setupFor(int16_t kind) {
  switch (kind) {
    case 2:
      return {"Sort properties", core::HelpSortProperties,
              {QStringLiteral("Compound order"), QStringLiteral("Property type"),
               QStringLiteral("Reference order"), SortEndMarker}};
    case 3:
      return {"Sort references", core::HelpSortReferences,
              {QStringLiteral("Source"), QStringLiteral("Year"), QStringLiteral("Registry No"),
               QStringLiteral("CAS AN"), QStringLiteral("1st Author Name"),
               QStringLiteral("Document type"), SortEndMarker}};
    default:
      return {"Sort compounds", core::HelpSortCompounds,
              {QStringLiteral("Structure"), QStringLiteral("Registry No"), QStringLiteral("CAS RN"),
               QStringLiteral("Formula"), QStringLiteral("Mass"), QStringLiteral("1st Mol Name"),
               SortEndMarker}};
  }
}

}  // namespace

QChar SortKeyLetter(const QString& caption) {
  if (caption == SortEndMarker) return QLatin1Char('-');
  // A null character stands for an empty caption, as at(0) needs at least one character.
  if (caption.isEmpty()) return QChar();
  return caption.at(0) == QLatin1Char('1') ? QLatin1Char('N') : caption.at(0);
}

// Builds only what is the same for every kind; the rows and the layout wait for Form_Load, where
// the kind is known.
Sortcomp::Sortcomp(QWidget* parent) : platform::Form(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("Sortcomp"));
  Label1 = new QLabel(QStringLiteral("Priority Sequence:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  CommandOK = new QPushButton(QStringLiteral("&OK"), this);
  CommandOK->setObjectName(QStringLiteral("CommandOK"));
  CommandOK->setDefault(true);
  CommandCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  CommandCancel->setObjectName(QStringLiteral("CommandCancel"));
  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
}

Sortcomp::~Sortcomp() = default;

void Sortcomp::Form_Load() {
  setFont(core::ScreenFont());
  // Any kind other than 2 or 3 becomes 1, so setupFor and CommandOK_Click agree on compounds as
  // the fallback.
  kind_ = core::ActiveWindowKind == 2 || core::ActiveWindowKind == 3 ? core::ActiveWindowKind : 1;
  const KindSetup setup = setupFor(kind_);
  setWindowTitle(QString::fromLatin1(setup.caption));
  setProperty("helpTopic", setup.helpTopic);
  // This is both the number of real keys and the index of the last row: compounds have seven
  // entries with the marker, which gives 6. Loops over the rows therefore run up to and including
  // keyCount_.
  keyCount_ = static_cast<int>(setup.keys.size()) - 1;

  auto* rows = new QGridLayout;
  rows->setVerticalSpacing(0);
  for (int i = 0; i <= keyCount_; ++i) {
    auto* up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    up->setObjectName(QStringLiteral("PictureUp%1").arg(i));
    up->setStyleSheet(QStringLiteral("background: #c0c0c0;"));
    auto* down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    down->setObjectName(QStringLiteral("PictureDown%1").arg(i));
    auto* label = new QLabel(setup.keys[i], this);
    label->setObjectName(QStringLiteral("LabelSort%1").arg(i));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Raised);
    label->setMinimumWidth(160);
    // Qt delivers drag events only to a widget that accepts drops; the filter then handles them
    // here, so plain labels suffice.
    label->setAcceptDrops(true);
    label->installEventFilter(this);
    rows->addWidget(up, i, 0);
    rows->addWidget(down, i, 1);
    rows->addWidget(label, i, 2);
    // The captured row number stays right for the life of the dialog, since captions move and
    // buttons do not.
    connect(up, &QToolButton::clicked, this, [this, i] { PictureUp_Click(i); });
    connect(down, &QToolButton::clicked, this, [this, i] { PictureDown_Click(i); });
    PictureUp.push_back(up);
    PictureDown.push_back(down);
    LabelSort.push_back(label);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CommandOK);
  buttons->addWidget(CommandCancel);
  auto* column = new QVBoxLayout(this);
  column->addWidget(Label1);
  column->addLayout(rows);
  column->addSpacing(PictureUp[0]->sizeHint().height());
  column->addLayout(buttons);
  adjustSize();
  core::CenterForm(this);
  // Gives OK a key even if nothing is moved; for compounds it is "SRCFMN-".
  BuildSortKey();
}

QStringList Sortcomp::Captions() const {
  QStringList out;
  for (const QLabel* l : LabelSort) out << l->text();
  return out;
}

// Walks the rows from the top and stops collecting letters at the marker. With the compound marker
// moved up to the third row, the key is "SR-" and the four rows below it change colour.
void Sortcomp::BuildSortKey() {
  sortKeyText_.clear();
  int endRow = -1;
  for (int i = 0; i <= keyCount_; ++i) {
    QLabel* label = LabelSort[static_cast<size_t>(i)];
    // The colour is chosen before the marker test, so the marker's own row stays black.
    const QColor colour = endRow == -1 ? QColor(Qt::black) : SortRowBelowMarker;
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    if (label->text() == SortEndMarker) {
      sortKeyText_ += QLatin1Char('-');
      endRow = i;
    } else if (endRow == -1) {
      sortKeyText_ += SortKeyLetter(label->text());
    }
  }
}

// Exchanges texts only, so no caption is lost or doubled and there is always one marker. Callers
// check the range and run BuildSortKey afterwards, as colours belong to rows and do not move
// along.
void Sortcomp::swapCaptions(int a, int b) {
  const QString t = LabelSort[static_cast<size_t>(a)]->text();
  LabelSort[static_cast<size_t>(a)]->setText(LabelSort[static_cast<size_t>(b)]->text());
  LabelSort[static_cast<size_t>(b)]->setText(t);
}

void Sortcomp::PictureUp_Click(int row) {
  if (row > 0 && row <= keyCount_) swapCaptions(row, row - 1);
  BuildSortKey();
}

void Sortcomp::PictureDown_Click(int row) {
  if (row >= 0 && row < keyCount_) swapCaptions(row, row + 1);
  BuildSortKey();
}

// Clearing comes first, because the kind set next is what the drag and drop checks look for.
void Sortcomp::LabelSort_MouseDown(int row) {
  core::ClearHandOverRecord();
  core::HandOver.Kind = core::HandOverSortKey;
  dragSource_ = row;
}

// Moves the caption by neighbouring swaps, which keeps the order of the others. Dragging row 4 to
// row 1 swaps 3 with 4, 2 with 3 and 1 with 2, so A B C D E becomes A E B C D. A drop on the
// source row or without a sort key drag changes nothing.
void Sortcomp::LabelSort_DragDrop(int target) {
  const int s = dragSource_;
  if (target == s || core::HandOver.Kind != core::HandOverSortKey || s < 0 || s > keyCount_ ||
      target < 0 || target > keyCount_)
    return;
  // The dragged caption moves to the target; the rows between shift towards the source.
  if (target < s)
    for (int i = s; i > target; --i) swapCaptions(i - 1, i);
  else
    for (int i = s; i < target; ++i) swapCaptions(i + 1, i);
  BuildSortKey();
}

void Sortcomp::CommandOK_Click() {
  // The windows on the records close first; an editor whose user keeps
  // its changes stops the sort.
  if (!core::QueryDatabaseClosing()) return;
  // Set only once the windows agree to close: after a refusal the dialog stays open and its close
  // box still means Cancel.
  finished_ = true;
  core::BroadcastDatabaseClosing();
  int32_t rc = 0;
  {
    platform::WaitCursor busy;
    const std::string keys = platform::toEngine(sortKeyText_);
    // The calls differ only by kind; each gets the letters down to the marker.
    rc = kind_ == 2   ? SORTPROPS(keys, core::MainClient)
         : kind_ == 3 ? SORTREFS(keys, core::MainClient)
                      : SORTCOMPS(keys, core::MainClient);
  }
  if (rc != EngineOk) {
    // The old order stands; say why instead of pretending it changed.
    std::string reason;
    GETENGINEMESSAGE(reason, core::MainClient);
    core::ShowMessage(platform::fromEngine(reason));
  }
  Unload();
}

void Sortcomp::CommandCancel_Click() {
  finished_ = true;
  core::CancelFlag = core::CancelStopped;
  Unload();
}

// Leaves CancelFlag alone when a button has already decided, so closing after OK does not count as
// a cancel.
void Sortcomp::closeEvent(QCloseEvent* event) {
  // The close box means Cancel.
  if (!finished_) core::CancelFlag = core::CancelStopped;
  finished_ = true;
  platform::Form::closeEvent(event);
}

void Sortcomp::keyPressEvent(QKeyEvent* event) {
  if (!detail::HandleOkCancelKey(event, CommandOK, CommandCancel, property("helpTopic").toInt()))
    platform::Form::keyPressEvent(event);
}

// Finds the row from the watched label; other objects go straight to the base class.
bool Sortcomp::eventFilter(QObject* watched, QEvent* event) {
  int row = -1;
  for (size_t i = 0; i < LabelSort.size(); ++i)
    if (LabelSort[i] == watched) row = static_cast<int>(i);
  if (row < 0) return platform::Form::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(event);
      if (m->button() != Qt::LeftButton) break;
      pressRow_ = row;
      pressAt_ = m->position().toPoint();
      return true;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(event);
      // A small movement still counts as a click: with a start distance of 10, a move of 6 across
      // and 3 down adds up to 9 and starts nothing.
      if (pressRow_ != row || !(m->buttons() & Qt::LeftButton) ||
          (m->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
        break;
      // Cleared before the drag, because the drag takes the mouse release and the label may not
      // see it.
      pressRow_ = -1;
      LabelSort_MouseDown(row);
      auto* drag = new QDrag(LabelSort[static_cast<size_t>(row)]);
      drag->setMimeData(core::NewHandOverMimeData());
      // Runs the drag to its end, so LabelSort_DragDrop has already been called when this returns
      // after a drop on a row.
      drag->exec(Qt::MoveAction);
      return true;
    }
    case QEvent::MouseButtonRelease:
      pressRow_ = -1;
      break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Enter, move and drop events all derive from QDropEvent, so one cast serves them.
      auto* d = static_cast<QDropEvent*>(event);
      if (core::IsOwnDrop(d) && core::HandOver.Kind == core::HandOverSortKey) d->acceptProposedAction();
      else d->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(event);
      // A drop from elsewhere is swallowed without effect; the kind is tested in
      // LabelSort_DragDrop.
      if (!core::IsOwnDrop(d)) return true;
      d->acceptProposedAction();
      LabelSort_DragDrop(row);
      return true;
    }
    default:
      break;
  }
  return platform::Form::eventFilter(watched, event);
}

// Both globals must be set before the dialog loads: the kind selects its rows, and a cancel left
// from earlier would read as this dialog's answer.
bool ShowSortOrder(int16_t kind) {
  core::ActiveWindowKind = kind;
  core::CancelFlag = core::CancelNone;
  detail::ShowModalOnce(new Sortcomp);
  if (core::CancelFlag == core::CancelStopped) {
    // Consumes the cancel, so that later readers of the flag do not take it for their own.
    core::CancelFlag = core::CancelNone;
    return false;
  }
  return true;
}

}  // namespace admin
