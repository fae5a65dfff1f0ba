/*
 * Builds a data display window, fills it from shared cells, keeps the window registry and the
 * activation cells in step with it, and carries out commands sent to it. An opener writes the
 * kind, slot, session and current record into core cells. CreateDisplay then makes the form and
 * Form_Load copies those cells into members, so later changes to them leave the window alone.
 * ActiveDisplay is shared by the instances and names the one that owns ActiveWindowKind and the
 * graph button. Commands arrive as a code in the Funktionen slot, and Funktionen_Change checks,
 * answers or dispatches them and then frees the slot.
 */
#include "results/display.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "results/commands.h"
#include "results/display_internal.h"
#include "results/display_jobs.h"
#include "results/icons.h"
#include "results/page_strip.h"
#include "results/paging.h"
#include "results/panel_mouse.h"
#include "results/picture_box.h"

namespace results {

// Empty until the main window sets it, and calling an empty std::function throws, so the
// activation procedures test it first.
std::function<void(bool enabled)> EnableGraphButton;

namespace {

// The data display window that is active now (null when none is).
QPointer<Display> ActiveDisplay;

// The registry index of a slot, or -1 outside 0..6.
int registryIndex(int16_t slot) { return slot >= 0 && slot <= 6 ? slot : -1; }

}  // namespace

// --- Pure rules ---------------------------------------------------------------------

QString KindCaptionOf(int16_t kind) {
  // An unknown kind gives a null string, which leaves MakeWindowCaption with only the title and
  // the file to show.
  switch (kind) {
    case core::WinSingleCompound: return QStringLiteral("Single Compound");
    case core::WinSingleProperty: return QStringLiteral("Single Property");
    case core::WinSingleReference: return QStringLiteral("Single Reference");
    case core::WinCompoundList: return QStringLiteral("List of Compounds");
    case core::WinPropertyList: return QStringLiteral("List of Properties");
    case core::WinReferenceList: return QStringLiteral("List of References");
    case core::WinPairList: return QStringLiteral("List of Pairs");
    default: return QString();
  }
}

// An unknown kind gets context 0.
int32_t HelpContextOf(int16_t kind) {
  switch (kind) {
    case core::WinSingleCompound: return core::HelpSingleCompound;
    case core::WinSingleProperty: return core::HelpSingleProperty;
    case core::WinSingleReference: return core::HelpSingleReference;
    case core::WinCompoundList: return core::HelpCompoundList;
    case core::WinPropertyList: return core::HelpPropertyList;
    case core::WinReferenceList: return core::HelpReferenceList;
    case core::WinPairList: return core::HelpPairList;
    default: return 0;
  }
}

// Character 65 is "A", so slot 1 gives 64 + 1 = "A" and slot 6 gives "F". Slots outside 1 to 26
// would leave the alphabet and give an empty string.
QString SlotLetter(int16_t slot) {
  if (slot < 1 || slot > 26) return QString();
  return QString(QChar(64 + slot));
}

// The parts are appended in a fixed order and the template prefix goes on last. "List of Compounds
// B" with title "acids", 12 hits and file "a.lst" on the template gives "Template: List of
// Compounds B: acids (12 hits), saved a.lst". Pair lists count pages because each pair fills one
// page; single kinds show no count.
QString MakeWindowCaption(const QString& kindCaption, int16_t kind, const QString& title,
                          int32_t hitTotal, const QString& file, bool onTemplate) {
  QString s = kindCaption;
  if (!title.isEmpty()) s += QStringLiteral(": ") + title;
  if (kind == core::WinPairList) {
    s += hitTotal == 1 ? QStringLiteral(" (1 page)")
                       : QStringLiteral(" (%1 pages)").arg(hitTotal);
  } else if (kind == core::WinCompoundList || kind == core::WinPropertyList ||
             kind == core::WinReferenceList) {
    s += hitTotal == 1 ? QStringLiteral(" (1 hit)") : QStringLiteral(" (%1 hits)").arg(hitTotal);
  }
  if (!file.isEmpty()) s += QStringLiteral(", saved ") + file;
  if (onTemplate) s = QStringLiteral("Template: ") + s;
  return s;
}

// --- Construction -----------------------------------------------------------------------

Display::Display(QWidget* parent) : platform::Form(parent) {
  setObjectName(QStringLiteral("Display"));
  setWindowTitle(QStringLiteral("Data Display"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(pal);
  setFocusPolicy(Qt::StrongFocus);
  createControls();
}

// The QPointer would only clear itself once the base class destructors run. Clearing it here keeps
// a window that is already being taken apart from being found as the active one.
Display::~Display() {
  if (ActiveDisplay == this) ActiveDisplay = nullptr;
}

// The controls are children of the form or of one of its panels, so Qt deletes them with it. The
// event filter is installed near the end, on the children that exist by then, including the nested
// scroll bars and row marks; a control created after that loop would not pass its keys through the
// window first.
void Display::createControls() {
  PageScroll = new PageStrip(this);
  PageScroll->setObjectName(QStringLiteral("PageScroll"));
  PageScroll->onPress = [this](int x, int y) { PageScroll_MouseDown(x, y); };
  PageScroll->onMove = [this](int x, int y, bool held) { PageScroll_MouseMove(x, y, held); };
  PageScroll->onRelease = [this] { PageScroll_MouseUp(); };

  TextPage = new QLineEdit(QStringLiteral("1"), this);
  TextPage->setObjectName(QStringLiteral("TextPage"));
  TextPage->setToolTip(QStringLiteral("Enter numbers to select page."));
  TextPage->setMouseTracking(true);

  LabelPage = new QLabel(QStringLiteral("&page"), this);
  LabelPage->setObjectName(QStringLiteral("LabelPage"));
  // The buddy makes the "&page" mnemonic move the focus to the page box.
  LabelPage->setBuddy(TextPage);

  LabelPageMax = new QLabel(QStringLiteral("of 10"), this);
  LabelPageMax->setObjectName(QStringLiteral("LabelPageMax"));
  LabelPageMax->setTextFormat(Qt::PlainText);

  CommandKeep = new QPushButton(QStringLiteral("&keep"), this);
  CommandKeep->setObjectName(QStringLiteral("CommandKeep"));
  CommandKeep->setToolTip(QStringLiteral("Keep window on screen; next search uses new window."));
  // Tab reaches the button, but a mouse click on it does not take the focus away from where the
  // user is typing.
  CommandKeep->setFocusPolicy(Qt::TabFocus);
  CommandKeep->setMouseTracking(true);
  connect(CommandKeep, &QPushButton::clicked, this, [this] { CommandKeep_Click(); });

  LabelKeep = new QLabel(QStringLiteral("kept"), this);
  LabelKeep->setObjectName(QStringLiteral("LabelKeep"));
  LabelKeep->setAlignment(Qt::AlignCenter);
  LabelKeep->hide();

  auto box = [this](const char* name, bool bordered) {
    auto* p = new PictureBox(this, bordered);
    p->setObjectName(QLatin1String(name));
    return p;
  };
  // A scroll bar starts hidden with the empty range 0 to 0, so it can't move until a layout step
  // gives it a range.
  auto scroll = [](PictureBox* owner, const char* name) {
    auto* s = new QScrollBar(Qt::Vertical, owner);
    s->setObjectName(QLatin1String(name));
    s->setRange(0, 0);
    s->hide();
    return s;
  };
  PictureSingleComp = box("PictureSingleComp", true);
  PictureCompID = box("PictureCompID", true);
  IDScroll = scroll(PictureCompID, "IDScroll");
  PicturePropList = box("PicturePropList", true);
  PropScroll = scroll(PicturePropList, "PropScroll");
  PropSelection = new RowMark(PicturePropList);
  PropSelection->setObjectName(QStringLiteral("PropSelection"));
  PictureRefList = box("PictureRefList", true);
  RefScroll = scroll(PictureRefList, "RefScroll");
  RefSelection = new RowMark(PictureRefList);
  RefSelection->setObjectName(QStringLiteral("RefSelection"));
  PellinDraw = box("PellinDraw", false);
  SelectionMark = new RowMark(PellinDraw);
  SelectionMark->setObjectName(QStringLiteral("SelectionMark"));
  PellinData = box("PellinData", false);
  PellinPhysScroll = scroll(PellinData, "PellinPhysScroll");
  // The range and value are set before valueChanged is connected further down, so
  // PellinPhysScroll_Change does not run during construction.
  PellinPhysScroll->setRange(0, 1);
  PellinPhysScroll->setValue(1);
  PellinPhysScroll->setEnabled(false);
  PictureSingleProp = box("PictureSingleProp", true);
  PropTextScroll = scroll(PictureSingleProp, "PropTextScroll");
  PictureSingleRef = box("PictureSingleRef", true);
  CGraph = box("CGraph", true);
  Lupe = box("Lupe", true);

  connect(IDScroll, &QScrollBar::valueChanged, this, [this] { IDScroll_Change(); });
  connect(PropScroll, &QScrollBar::valueChanged, this, [this] { PropScroll_Change(); });
  connect(RefScroll, &QScrollBar::valueChanged, this, [this] { RefScroll_Change(); });
  connect(PropTextScroll, &QScrollBar::valueChanged, this, [this] { PropTextScroll_Change(); });
  connect(PellinPhysScroll, &QScrollBar::valueChanged, this, [this] { PellinPhysScroll_Change(); });

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));

  // The window sees every key before its controls.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  InstallPanelMouse(*this);

  placeTopRow();
}

// Places the controls from left to right, with x as the left edge of the next one. A strip 120
// pixels wide puts the label at 126. The row takes its height from the strip, so the strip must
// have its size before this runs.
void Display::placeTopRow() {
  const int h = PageScroll->height();
  PageScroll->move(0, 0);
  int x = PageScroll->width() + 6;
  const int labelWidth = LabelPage->sizeHint().width();
  LabelPage->setGeometry(x, 0, labelWidth, h);
  x += labelWidth + 3;
  TextPage->setGeometry(x, 0, 64, h);
  x += 64 + 4;
  LabelPageMax->setGeometry(x, 0, 90, h);
  x += 90 + 4;
  // The keep button and the "kept" label share one rectangle, so CommandKeep_Click can swap them
  // without moving anything. The width follows the button's text but is at least 60.
  const int keepWidth = std::max(60, CommandKeep->sizeHint().width());
  CommandKeep->setGeometry(x, 0, keepWidth, h);
  LabelKeep->setGeometry(x, 0, keepWidth, h);
}

// --- Life cycle ------------------------------------------------------------------------

void Display::Form_Load() {
  // The opener hands over its arguments in shared cells that the next opening overwrites, so they
  // are copied into members here.
  WindowSlot = core::NewWindowSlot;
  DisplayKind = core::NewWindowKind;
  // The columns are stored for two or three compounds only; another value is treated as two.
  PairColumnCount = (core::PairColumns == 2 || core::PairColumns == 3) ? core::PairColumns : 2;

  // TemplateSession must also be above 0. Otherwise a new session of 0 would match a template
  // session of 0 and the window would be taken for a template window. Template windows have no
  // keep button.
  if (core::NewWindowSession == core::TemplateSession && core::TemplateSession > 0) {
    DisplaySession = core::TemplateSession;
    SourceSlot = core::SlotTemplate;
    CommandKeep->hide();
    LabelKeep->hide();
  } else {
    DisplaySession = core::MainClient;
    SourceSlot = core::SlotMain;
  }

  SetFonts();
  UpdateRowSettings();

  ListFile = core::NewWindowFile;
  ListTitle = core::NewWindowTitle;
  // The file and title belong to this window alone. Clearing the cells keeps the next window from
  // inheriting them in its caption.
  core::NewWindowFile.clear();
  core::NewWindowTitle.clear();

  CurrentRow = 1;
  KindCaption = KindCaptionOf(DisplayKind);
  HelpContext = HelpContextOf(DisplayKind);
  setProperty("HelpContextID", HelpContext);
  setWindowIcon(KindIcon(DisplayKind));
  if (QMdiSubWindow* sub = SubWindow()) sub->setWindowIcon(windowIcon());
  // A single window pages through the database itself, so its CurrentPage is a record number taken
  // from the current-record cell. The list kinds start at page 1 of their own list.
  IsSingle = DisplayKind == core::WinSingleCompound || DisplayKind == core::WinSingleProperty ||
             DisplayKind == core::WinSingleReference;
  switch (DisplayKind) {
    case core::WinSingleCompound:
      CurrentPage = core::CurrentCompoundId;
      PropSelection->hide();
      RefSelection->hide();
      break;
    case core::WinSingleProperty: CurrentPage = core::CurrentPropertyId; break;
    case core::WinSingleReference: CurrentPage = core::CurrentReferenceId; break;
    case core::WinPropertyList: fitPropertyList_ = true; break;
    case core::WinPairList: {
      const int idx = registryIndex(WindowSlot);
      if (idx >= 0)
        core::RegistryOf(DisplayKind).PairWindowColumns[static_cast<size_t>(idx)] = core::PairColumns;
      break;
    }
    default: break;
  }
  // Only list captions carry the slot letter, as in "List of Pairs A".
  if (!IsSingle) KindCaption += QLatin1Char(' ') + SlotLetter(WindowSlot);

  // One word more than the capacity, so a capacity of 100 gives 101 words. A negative capacity
  // counts as 0, which keeps the cast to size_t from producing a huge size.
  const size_t words = static_cast<size_t>(std::max(0, core::HitCapacity)) + 1;
  if (DisplayKind == core::WinPairList) {
    // Pairs are numbered from 1 and element 0 stays unused, hence MaxPairs + 1 elements. Selection
    // holds one word per pair here, not a bitmap.
    Selection.assign(static_cast<size_t>(core::MaxPairs) + 1, 0);
    PairColumn1.assign(static_cast<size_t>(core::MaxPairs) + 1, 0);
    PairColumn2.assign(static_cast<size_t>(core::MaxPairs) + 1, 0);
    if (PairColumnCount == 3) PairColumn3.assign(static_cast<size_t>(core::MaxPairs) + 1, 0);
    const int32_t n = std::clamp(core::PairCount, 0, core::MaxPairs);
    // Reads 0 where a shared column is shorter than PairCount says, instead of reading past its
    // end.
    auto at = [](const std::vector<int32_t>& v, int32_t i) {
      return static_cast<size_t>(i) < v.size() ? v[static_cast<size_t>(i)] : 0;
    };
    for (int32_t i = 1; i <= n; ++i) {
      PairColumn1[static_cast<size_t>(i)] = at(core::PairFirst, i);
      PairColumn2[static_cast<size_t>(i)] = at(core::PairSecond, i);
      if (PairColumnCount == 3) PairColumn3[static_cast<size_t>(i)] = at(core::PairThird, i);
    }
    // One pair is one page, so the hit total and the page count are the same number.
    HitTotal = n;
    PageCount = n;
    CurrentPage = 1;
    Hits.assign(words, 0);
  } else {
    Selection.assign(words, 0);
    Hits.assign(words, 0);
    if (!IsSingle) {
      HitTotal = core::HitCount;
      // Copies no more words than both bitmaps have; words beyond the shared bitmap keep the 0
      // from assign.
      std::copy_n(core::HitBitmap.begin(), std::min(core::HitBitmap.size(), words), Hits.begin());
      CurrentPage = 1;
    }
  }

  PellinPhysScroll->hide();
  PellinPhysScroll->setValue(0);
  SelectedCount = 0;
  // The strip has six buttons, StripFirst to StripLast. A strip of 125 pixels gives 20 for each,
  // and the lower bound of 1 keeps the width from becoming 0.
  StripButtonWidth = static_cast<int16_t>(std::max(1, PageScroll->width() / 6));

  const int idx = registryIndex(WindowSlot);
  // Slot 0 passes registryIndex but is not entered as a window here; only slots 1 to 6 are.
  if (idx >= 1 && core::IsWindowKind(DisplayKind))
    core::RegistryOf(DisplayKind).Windows[static_cast<size_t>(idx)] = this;
  connectToArea();

  // Loads the page without drawing it; LayoutPending records that the layout is still to be done.
  FillPage(0);
  LayoutPending = true;
  // A new window takes typing in its page box once it is active.
  TextPage->setFocus();
}

void Display::Form_Unload() {
  // The timers stop first so that no tick reaches a window whose data is being released.
  Timer1->stop();
  Timer2->stop();
  const int idx = registryIndex(WindowSlot);
  if (idx >= 0 && core::IsWindowKind(DisplayKind)) {
    core::WindowRegistry& r = core::RegistryOf(DisplayKind);
    // The slot loses its kept mark and its title, so whichever window takes it next does not start
    // with them.
    r.Kept[static_cast<size_t>(idx)] = 0;
    r.Titles[static_cast<size_t>(idx)].clear();
  }
  if (DisplayKind == core::WinSingleProperty) FreeBinData();
  // Going through Form_Deactivate also resets ActiveWindowKind and disables the graph button,
  // which clearing the pointer alone would not do.
  if (ActiveDisplay == this) Form_Deactivate();
}

// The kind decides how the handle is released: a drawing goes back to the session it came from, a
// metafile needs only its value. BinValue is set to 0 afterwards, so a second call, for instance
// at unload, releases nothing twice. Other kinds are left untouched.
void Display::FreeBinData() {
  if (BinKind == core::BinStructure && BinValue >= 1) {
    FREEDRAWING(BinValue, DisplaySession);
    BinValue = 0;
  } else if (BinKind == core::BinMetafile && BinValue != 0) {
    REMOVEMETAFILE(BinValue);
    BinValue = 0;
  }
}

// Only grows the arrays, after the shared capacity has changed. Existing hits and selections keep
// their places and new words start at 0. The pair list's selection is sized by MaxPairs, not by
// the capacity.
void Display::resizeBitmaps() {
  const size_t words = static_cast<size_t>(std::max(0, core::HitCapacity)) + 1;
  if (Hits.size() < words) Hits.resize(words, 0);
  if (DisplayKind == core::WinPairList) {
    if (Selection.size() < static_cast<size_t>(core::MaxPairs) + 1)
      Selection.resize(static_cast<size_t>(core::MaxPairs) + 1, 0);
  } else if (Selection.size() < words) {
    Selection.resize(words, 0);
  }
}

// --- Caption, keep button, activation ----------------------------------------------------

QMdiSubWindow* Display::SubWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

// Inside an MDI area the frame is minimised, not this widget, so the frame is asked when there is
// one.
bool Display::IsMinimised() const {
  if (QMdiSubWindow* sub = SubWindow()) return sub->isMinimized();
  return isMinimized();
}

// The registry gets the full caption even when the window is minimised; the title bar then shows
// only the short kind caption. Nothing is registered while the window is not loaded.
bool Display::BuildCaption() {
  WindowCaption = MakeWindowCaption(KindCaption, DisplayKind, ListTitle, HitTotal, ListFile,
                                    SourceSlot == core::SlotTemplate);
  const int idx = registryIndex(WindowSlot);
  if (idx >= 0 && core::IsWindowKind(DisplayKind) && IsLoaded())
    core::RegistryOf(DisplayKind).Titles[static_cast<size_t>(idx)] = WindowCaption;
  if (IsMinimised()) {
    setWindowTitle(KindCaption);
    return false;
  }
  setWindowTitle(WindowCaption);
  return true;
}

void Display::CommandKeep_Click() {
  const int idx = registryIndex(WindowSlot);
  // Any non-zero value would differ from the 0 that Form_Unload writes; -1 is the mark used for a
  // kept window.
  if (idx >= 0 && core::IsWindowKind(DisplayKind))
    core::RegistryOf(DisplayKind).Kept[static_cast<size_t>(idx)] = -1;
  CommandKeep->hide();
  LabelKeep->show();
  core::SetStatusMessage(core::MsgNone);
  core::SetStatusHint(core::HintClear);
}

// The previous window must be deactivated first. Form_Deactivate sets ActiveWindowKind to 0 and
// may disable the graph button, so running it after the lines below would wipe out what this
// window has just set.
void Display::Form_Activate() {
  if (ActiveDisplay && ActiveDisplay != this) ActiveDisplay->Form_Deactivate();
  ActiveDisplay = this;
  active_ = true;
  core::ActiveWindowKind = DisplayKind;
  if (isCompoundTableKind(DisplayKind) && EnableGraphButton) EnableGraphButton(true);
}

void Display::Form_Deactivate() {
  if (ActiveDisplay == this) ActiveDisplay = nullptr;
  active_ = false;
  core::ActiveWindowKind = 0;
  if (isCompoundTableKind(DisplayKind) && EnableGraphButton) EnableGraphButton(false);
}

// Called from Form_Load and again from showEvent, because the frame may not exist at the first
// call. areaConnected_ keeps the signals from being connected twice, which would run each handler
// twice.
void Display::connectToArea() {
  QMdiSubWindow* sub = SubWindow();
  if (!sub || areaConnected_) return;
  areaConnected_ = true;
  // Minimising and restoring change what BuildCaption shows, so a state change runs the layout
  // again.
  connect(sub, &QMdiSubWindow::windowStateChanged, this,
          [this](Qt::WindowStates, Qt::WindowStates) {
            if (IsLoaded()) Form_Resize();
          });
  QMdiArea* area = sub->mdiArea();
  if (!area) return;
  // Each window in the area gets this signal, in no order the code relies on. If the new window
  // hears it first, it deactivates the old one, which then finds ActiveDisplay changed and does
  // nothing. If the old one hears it first, it hands over to the new one, which then finds itself
  // active already. The argument is null when no sub window is active.
  connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* now) {
    if (!IsLoaded()) return;
    if (now == SubWindow()) {
      if (ActiveDisplay != this) Form_Activate();
    } else if (ActiveDisplay == this) {
      // Another window became active; a data display window among them
      // takes over the cells itself.
      Display* next = now ? qobject_cast<Display*>(now->widget()) : nullptr;
      Form_Deactivate();
      if (next && next->IsLoaded()) next->Form_Activate();
    }
  });
}

void Display::changeEvent(QEvent* event) {
  platform::Form::changeEvent(event);
  // Windows inside an MDI area get these changes through the signals connected in connectToArea;
  // handling them here too would do the work twice.
  if (SubWindow() || !IsLoaded()) return;
  // A top-level window (no MDI area): the window system's activation.
  if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow() && ActiveDisplay != this)
      Form_Activate();
    else if (!isActiveWindow() && ActiveDisplay == this)
      Form_Deactivate();
  } else if (event->type() == QEvent::WindowStateChange) {
    Form_Resize();
  }
}

void Display::showEvent(QShowEvent* event) {
  platform::Form::showEvent(event);
  connectToArea();
}

void Display::ShowHoverHint(QWidget* control, const QString& text) {
  // The region is in screen coordinates, with right and bottom just past the control: one at 100,
  // 40 measuring 60 by 20 gives right 160 and bottom 60.
  const QPoint tl = control->mapToGlobal(QPoint(0, 0));
  core::ScreenRegion r;
  r.Left = static_cast<int16_t>(tl.x());
  r.Top = static_cast<int16_t>(tl.y());
  r.Right = static_cast<int16_t>(tl.x() + control->width());
  r.Bottom = static_cast<int16_t>(tl.y() + control->height());
  core::ShowHint(text, r);
}

// The frame's share is the difference between the two current heights. A frame of 330 around an
// inner height of 300 has 30 to add, so asking for 200 sets the frame to 230. Heights below 1 are
// raised to 1.
void Display::SetInnerHeight(int h) {
  h = std::max(1, h);
  if (QMdiSubWindow* sub = SubWindow()) {
    const int frame = sub->height() - height();
    sub->resize(sub->width(), h + frame);
    // The sub window's layout places this widget at once only when shown.
    if (height() != h) resize(width(), h);
  } else {
    resize(width(), h);
  }
}

void Display::resizeEvent(QResizeEvent* event) {
  platform::Form::resizeEvent(event);
  // Sizes set before loading, such as the one from CreateDisplay, have no data to lay out yet.
  if (IsLoaded()) Form_Resize();
}

// --- Commands ---------------------------------------------------------------------------

void Display::Funktionen_Change() {
  // CmdNone is the idle value of the slot and is written back when a command ends, so it must not
  // be treated as a command.
  const int16_t code = Funktionen();
  if (code == core::CmdNone) return;
  core::SetStatusMessage(core::MsgNone);
  // A command that does not apply frees the slot and leaves CommandReply as the sender set it,
  // which tells the sender that nobody took it.
  if (!CommandApplies(*this, code)) {
    setFunktionen(core::CmdNone);
    return;
  }
  // Unless the sender asked for performance, it only wants to know whether the command applies.
  // The answer goes into CommandReply and nothing is done, except for the codes that
  // IsPerformedWhenAsked lets through.
  if (core::CommandReply != core::ReplyPerform && !IsPerformedWhenAsked(code)) {
    core::CommandReply = core::ReplyApplies;
    setFunktionen(core::CmdNone);
    return;
  }
  switch (code) {
    case core::CmdCopyText: CopyWindowText(*this); break;
    case core::CmdCopyImage: CopyStructurePicture(*this); break;
    case core::CmdPrint: PrintWindow(*this); break;
    case core::CmdSave:
      // A single window has no list to save, so saving becomes exporting its structure, sent to
      // itself as a separate command.
      if (IsSingle)
        core::SendCommand(this, core::CmdExportStructure);
      else
        SaveWindowList(*this);
      break;
    case core::CmdExportStructure: ExportStructure(*this); break;
    case core::CmdRun:
      // The command that started the job resets the slot when it ends.
      RunPendingJob(*this);
      return;
    case core::CmdRotate: RotateStructure(*this); break;
    case core::CmdCombineLists: CombineLists(*this); break;
    case core::CmdExtractSelected: ExtractSelected(*this); break;
    case core::CmdExtractCompounds:
    case core::CmdExtractProperties:
    case core::CmdExtractReferences: RunExtraction(*this, code); break;
    case core::CmdRefresh:
      SetFonts();
      UpdateRowSettings();
      FillPage(1);
      // Only the active window takes the activation cells, so a broadcast
      // leaves them with the window the user is working in.
      if (ActiveDisplay == this) Form_Activate();
      break;
    case core::CmdNewPropertyContext: PublishNewPropertyContext(*this); break;
    case core::CmdEditRecord: EditCurrentRecord(*this); break;
    case core::CmdNameWindow: NameWindow(*this); break;
    case core::CmdDelete: DeleteCurrentRecord(*this); break;
    case core::CmdSelectAll: SelectAllHits(*this); break;
    case core::CmdUnselectAll: UnselectAllHits(*this); break;
    case core::CmdModifyProperties: ModifyProperties(*this); break;
    case core::CmdContributeList: ContributeList(*this); break;
    case core::CmdPublishCompound:
    case core::CmdPublishProperty:
    case core::CmdPublishReference: PublishRecord(*this, code); break;
    case core::CmdPublishStructure: PublishStructure(*this); break;
    // These two are questions only: CommandApplies has already decided, so the reply is the whole
    // answer.
    case core::CmdDatabaseClosing:
    case core::CmdShowsMainDatabase: core::CommandReply = core::ReplyApplies; break;
    case core::CmdSelectStructure: SelectStructure(*this); break;
    case core::CmdResizeHitLists: resizeBitmaps(); break;
    case core::CmdGraphData: AnswerGraphData(*this); break;
    default: break;
  }
  // A window that a command unloaded is deleted only later, so its slot
  // can still be reset.
  setFunktionen(core::CmdNone);
}

// --- Creation -------------------------------------------------------------------------------

platform::Form* CreateDisplay() {
  // Builds and sizes the window but does not load it. The designed size is in twips: at 15 twips
  // per pixel, 9060 by 5385 becomes 604 by 359 pixels. The fallback of 15 also prevents a division
  // by 0 while the shared values are unset.
  auto* d = new Display();
  const int tx = core::TwipsPerPixelX > 0 ? core::TwipsPerPixelX : 15;
  const int ty = core::TwipsPerPixelY > 0 ? core::TwipsPerPixelY : 15;
  const QSize designed(9060 / tx, 5385 / ty);
  QMdiArea* area = core::MainForm ? core::MainForm->findChild<QMdiArea*>(QStringLiteral("MDIArea"))
                                  : nullptr;
  if (area) {
    // The frame takes the window as its child. CustomizeWindowHint turns off the default buttons,
    // so the listed hints leave the frame without a maximise button.
    QMdiSubWindow* sub = area->addSubWindow(
        d, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
               Qt::WindowCloseButtonHint);
    sub->resize(designed);
  } else {
    d->resize(designed);
  }
  return d;
}

void RegisterDisplayWindow() { core::CreateDisplayWindow = [] { return CreateDisplay(); }; }

// Passes the request through the shared cells that Form_Load reads, so they must be complete
// before OpenWindowInSlot. The current-record cell keeps the new record even when no slot is
// obtained and null is returned.
platform::Form* OpenSingleWindowOn(int16_t kind, int32_t record, int32_t session) {
  switch (kind) {
    case core::WinSingleCompound: core::CurrentCompoundId = record; break;
    case core::WinSingleProperty: core::CurrentPropertyId = record; break;
    case core::WinSingleReference: core::CurrentReferenceId = record; break;
    default: return nullptr;
  }
  core::NewWindowKind = kind;
  core::NewWindowSession = session;
  // The same test as in Form_Load, so both agree on whether this is a template window.
  const bool onTemplate = session == core::TemplateSession && core::TemplateSession > 0;
  const int16_t slot = onTemplate ? int16_t{6} : core::ReserveWindowSlot(kind);
  platform::Form* window = nullptr;
  if (slot > 0) {
    core::NewWindowSlot = slot;
    // Clears leftovers of an earlier list opening, which would otherwise show up in this window's
    // caption.
    core::NewWindowFile.clear();
    core::NewWindowTitle.clear();
    if (!core::CreateDisplayWindow) RegisterDisplayWindow();
    window = core::OpenWindowInSlot();
  }
  // Puts the session cell back to the main database, also when no window was opened, so that a
  // later opening that does not set it won't land on the template.
  core::NewWindowSession = core::MainClient;
  return window;
}

// Hands the current-record cell its own value, so the write in OpenSingleWindowOn changes nothing.
platform::Form* OpenSingleWindow(int16_t kind) {
  switch (kind) {
    case core::WinSingleCompound:
      return OpenSingleWindowOn(kind, core::CurrentCompoundId, core::MainClient);
    case core::WinSingleProperty:
      return OpenSingleWindowOn(kind, core::CurrentPropertyId, core::MainClient);
    case core::WinSingleReference:
      return OpenSingleWindowOn(kind, core::CurrentReferenceId, core::MainClient);
    default: return nullptr;
  }
}

}  // namespace results
