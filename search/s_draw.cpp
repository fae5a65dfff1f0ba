/*
 * Lets the user sketch a structure and searches the main compound list for it. Mouse and key input
 * goes to Editor, which updates its Sketch and returns a SketchAction; Act turns that into a
 * repaint, dialog, message, view tool or paste. The engine keeps a drawing of its own:
 * SendQueryStructure fills it from the sketch before a search or save, and LoadEngineStructure
 * copies it back after an import, paste or drop. Code that changes the sketch calls RedrawSketch
 * afterwards, which refreshes the label widths the hover frame relies on along with the captions.
 * Start leads through RunSearch and MakeEngineSearch to the shared hit count and bitmap.
 */
#include "search/s_draw.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/hand_over.h"
#include "core/help.h"
#include "core/main_loop.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "core/structure_files.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "search/sketch_dialogs.h"

namespace search {

const QString DrawingCaption = QStringLiteral("Search by Structure Drawing");
const QString DrawingHint =
    QStringLiteral("Drag structure to this area | left mouse: draw | right mouse: modify");
const QString ToolHint = QStringLiteral("Left mouse and Shift: continuous function");

namespace {

constexpr int32_t HelpTopicStructureDrawing = core::HelpStructureDrawing;
// Fifteen twips make one pixel here: 255 / 15 = 17 and 675 / 15 = 45. PlaceStrips and the minimum
// window size both build on these heights.
constexpr int StripHeight = 17;       // 255 twips
constexpr int PanelHeight = 45;       // 675 twips
// Neighbouring tools share a border pixel, so each one starts 25 pixels after the last, not 26.
constexpr int ToolWidth = 26;
const QColor StripColour(0xFF, 0xFF, 0xA0);
const QColor PanelColour(0xC0, 0xC0, 0xC0);
const QColor MergedColour(255, 0, 255);

// Captions of the view tools 0 to 9 and their tool tips.
struct ToolRow {
  const char16_t* sign;
  const char* tip;
};
// The index is the tool number that LabelScale_Click passes to Editor.ViewTool, so the order of
// the rows must not change. Rows 0 to 8 sit in the bottom strip, row 9 in the top one.
constexpr ToolRow Tools[10] = {
    {u"\u25CE", "Center Structure"},        {u"\u21E6", "Move Structure Left"},
    {u"\u21E8", "Move Structure Right"},    {u"\u21E7", "Move Structure Up"},
    {u"\u21E9", "Move Structure Down"},     {u"\u21E8\u21E6", "Shrink Structure"},
    {u"\u21E6\u21E8", "Enlarge Structure"}, {u"\u21BA", "Rotate Structure Left"},
    {u"\u21BB", "Rotate Structure Right"},  {u"\u2717", "Toggle Delete Modus"},
};

QLabel* StripLabel(QWidget* parent, const QString& text, const char* name, bool bordered) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  if (bordered) label->setFrameStyle(QFrame::Box | QFrame::Plain);
  // Without tracking, Qt reports moves only while a button is down, and the hints in eventFilter
  // depend on plain hovering.
  label->setMouseTracking(true);
  // A child without a cursor of its own takes its parent's, which would be the drawing area's
  // crosshair.
  label->setCursor(Qt::ArrowCursor);
  return label;
}

QWidget* Strip(QWidget* parent, const QColor& colour, const char* name) {
  auto* strip = new QWidget(parent);
  strip->setObjectName(QString::fromLatin1(name));
  QPalette p = strip->palette();
  p.setColor(QPalette::Window, colour);
  p.setColor(QPalette::WindowText, Qt::black);
  strip->setPalette(p);
  // A plain child widget doesn't paint its background by default, so the strip colour would stay
  // invisible without this.
  strip->setAutoFillBackground(true);
  strip->setCursor(Qt::ArrowCursor);
  strip->setMouseTracking(true);
  return strip;
}

// The symbol and H condition the engine keeps for a query atom.
void ReadQueryAtom(int atom, TakenAtom& taken) {
  // Reads the engine's text for the atom line by line. "SY " is followed by the symbol; "HCO " by
  // a number that HCountBit turns into the attribute, so "HCO 2" gives HCountBit(2). If the engine
  // refuses, or a line is absent, the caller's values in taken stay as they were.
  std::string text;
  if (GETSTRUCTUREOBJECT(1, atom, text, core::MainClient) != EngineOk) return;
  for (const QString& line : platform::fromEngine(text).split(core::CrLf)) {
    if (line.startsWith(QLatin1String("SY ")))
      taken.symbol = line.mid(3).trimmed();
    else if (line.startsWith(QLatin1String("HCO ")))
      taken.attributes = HCountBit(line.mid(4).trimmed().toInt());
  }
}

}  // namespace

S_Draw::S_Draw(QWidget* parent)
    : SearchFrame(Setup{core::WinCompoundList, Runner::Single, HelpTopicStructureDrawing,
                        DrawingCaption, QStringLiteral("Drawing")},
                  parent) {
  setObjectName(QStringLiteral("S_Draw"));
  QFont f = font();
  f.setBold(true);
  f.setPixelSize(11);
  setFont(f);
  QPalette p = palette();
  // The drawing area takes the colour of an input field. paintEvent reads the same Window role to
  // blank out the lines behind atom labels, so the two match.
  p.setColor(QPalette::Window, p.color(QPalette::Base));
  setPalette(p);
  setAutoFillBackground(true);
  setMouseTracking(true);
  setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);

  Bild1 = Strip(this, StripColour, "Bild1");
  MnuLoad = StripLabel(Bild1, QStringLiteral("Load"), "MnuLoad", true);
  MnuSave = StripLabel(Bild1, QStringLiteral("Save"), "MnuSave", true);
  MnuErase = StripLabel(Bild1, QStringLiteral("Erase"), "MnuErase", true);
  LabelScale[9] = StripLabel(Bild1, QString::fromUtf16(Tools[9].sign), "LabelScale9", false);
  // UpdateDeleteSwitch shows delete mode by swapping text and background colours; the background
  // half shows only if the label fills itself.
  LabelScale[9]->setAutoFillBackground(true);
  ModifyText = StripLabel(Bild1, QStringLiteral("new"), "ModifyText", true);
  BondO = StripLabel(Bild1, BondOrderCaption(BondSingle), "BondO", true);
  NextElement = StripLabel(Bild1, QStringLiteral("C"), "NextElement", true);
  Status = StripLabel(Bild1, QString(), "Status", true);
  Status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* top = new QHBoxLayout(Bild1);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(2);
  for (QLabel* label : {MnuLoad, MnuSave, MnuErase, LabelScale[9], ModifyText, BondO, NextElement})
    top->addWidget(label);
  ModifyText->setFixedWidth(42);
  BondO->setFixedWidth(22);
  NextElement->setFixedWidth(30);
  LabelScale[9]->setFixedWidth(ToolWidth);
  for (QLabel* label : {MnuLoad, MnuSave, MnuErase}) label->setFixedWidth(40);
  top->addWidget(Status, 1);

  Bild2 = Strip(this, StripColour, "Bild2");
  for (int i = 0; i <= 8; ++i)
    LabelScale[i] = StripLabel(Bild2, QString::fromUtf16(Tools[i].sign),
                               QStringLiteral("LabelScale%1").arg(i).toLatin1().constData(), true);
  for (int i = 0; i <= 9; ++i) {
    LabelScale[i]->setToolTip(QString::fromLatin1(Tools[i].tip));
    LabelScale[i]->installEventFilter(this);
  }

  Steuerfeld = Strip(this, PanelColour, "Steuerfeld");
  CheckChain = new QCheckBox(QStringLiteral("&chain is chain"), Steuerfeld);
  CheckChain->setObjectName(QStringLiteral("CheckChain"));
  CheckChain->setChecked(true);
  CheckExact = new QCheckBox(QStringLiteral("e&xact"), Steuerfeld);
  CheckExact->setObjectName(QStringLiteral("CheckExact"));
  // SearchFrame supplies the Start button; here it only moves into this window's panel.
  CommandStart->setParent(Steuerfeld);
  auto* panel = new QHBoxLayout(Steuerfeld);
  panel->setContentsMargins(8, 4, 8, 4);
  panel->addWidget(CheckChain);
  panel->addWidget(CheckExact);
  panel->addStretch(1);
  panel->addWidget(CommandStart);
  connect(CommandStart, &QPushButton::clicked, this, [this] { CommandStart_Click(); });
  // These controls take the keyboard focus, so the filter offers their key presses to the sketch
  // before they act on them.
  for (QWidget* w : {static_cast<QWidget*>(CheckChain), static_cast<QWidget*>(CheckExact),
                     static_cast<QWidget*>(CommandStart)})
    w->installEventFilter(this);
  // Labels have no clicked signal: eventFilter treats the release of the left button as the click.
  // The panel is watched only for mouse moves.
  for (QWidget* w : {static_cast<QWidget*>(MnuLoad), static_cast<QWidget*>(MnuSave),
                     static_cast<QWidget*>(MnuErase), static_cast<QWidget*>(BondO),
                     static_cast<QWidget*>(NextElement), Steuerfeld})
    w->installEventFilter(this);

  Marker = new QFrame(this);
  static_cast<QFrame*>(Marker)->setFrameStyle(QFrame::Box | QFrame::Plain);
  // The frame appears right under the pointer. If it took mouse events, the window would lose the
  // moves and clicks meant for the atom or bond below.
  Marker->setAttribute(Qt::WA_TransparentForMouseEvents);
  Marker->resize(StripHeight, StripHeight);
  Marker->hide();
  EraseCheck = new QCheckBox(QStringLiteral("Kontroll1"), this);
  EraseCheck->hide();
  Timer1 = new QTimer(this);
  connect(Timer1, &QTimer::timeout, this, [this] {
    // The interval carries the tool number: tool 7 runs at 107 ms, and 107 - 100 = 7. At interval
    // 0, set when the button is released, the result is -100 and nothing happens.
    const int index = Timer1->interval() - 100;
    if (index > 0) LabelScale_Click(index);
  });

  // The window is never narrower than its strips: the count stays readable
  // at a full sketch and no strip's labels or controls overlap.
  QuerySketch full;
  // The count line is measured for a sketch at full capacity. This must come before the layout's
  // minimum size is read below, or the window could shrink until the counts are cut off.
  full.AtomCount = full.BondCount = SketchCapacity;
  Status->setMinimumWidth(fontMetrics().horizontalAdvance(CountLine(full)) +
                          2 * Status->frameWidth() + 4);
  // Nine tools at a step of 25 pixels plus the last border: 9 * 25 + 1 = 226.
  const int toolsWidth = 9 * (ToolWidth - 1) + 1;
  // The strips, the panel and four strip heights of drawing area add up to 34 + 45 + 68 = 147
  // pixels, so the floor of 150 decides the minimum height.
  setMinimumSize(std::max({top->minimumSize().width(), panel->minimumSize().width(), toolsWidth}),
                 std::max(150, 2 * StripHeight + PanelHeight + 4 * StripHeight));

  resize(553, 410);
  FirstFocus = this;
}

S_Draw::~S_Draw() = default;

void S_Draw::Form_Load() {
  // A structure search is coming: the engine reads the screen while the
  // query is drawn.
  if (core::MainClient) PREPARESTRUCTURESEARCH(core::MainClient);
  // The margin makes the hover frame a square of 17 pixels around a plain "C": if the letter is 8
  // pixels wide the margin is 9, and SketchMouseMove adds the two back to 17. Wider labels widen
  // the frame by the same measure.
  MarkerMargin = StripHeight - fontMetrics().horizontalAdvance(QStringLiteral("C"));
  UpdateDeleteSwitch();
  PlaceStrips();
  RedrawSketch();
}

void S_Draw::Form_Unload() {
  // DialogOwner usually gives the dialogs to the main form, so they aren't destroyed as children
  // of this window and have to be unloaded here. Either pointer is null if its dialog was never
  // opened.
  if (AtomDialog) AtomDialog->Unload();
  if (BondDialog) BondDialog->Unload();
}

bool S_Draw::HoldsRecords() const { return core::Slots[core::SlotMain].CompoundCount > 0; }

SketchGeometry S_Draw::Geometry() const {
  // Computed afresh on each call because Editor doesn't know the widgets; the values hold only
  // until the next resize.
  SketchGeometry g;
  g.innerWidth = width();
  g.innerHeight = height();
  g.bild1Height = Bild1->height();
  g.bild2Top = Bild2->y();
  g.steuerfeldTop = Steuerfeld->y();
  return g;
}

void S_Draw::PlaceStrips() {
  // Bild2 is placed from Steuerfeld's new position, so the panel has to be set first. At the
  // design height of 410 the panel starts at 365 and the tool strip at 348, which leaves rows 17
  // to 347 for drawing.
  Bild1->setGeometry(0, 0, width(), StripHeight);
  Steuerfeld->setGeometry(0, height() - PanelHeight, width(), PanelHeight);
  Bild2->setGeometry(0, Steuerfeld->y() - StripHeight, width(), StripHeight);
  // The tools in a row, neighbouring borders on one pixel.
  int left = -1;
  for (int i = 0; i <= 8; ++i) {
    LabelScale[i]->setGeometry(left, -1, ToolWidth, StripHeight + 1);
    left += ToolWidth - 1;
  }
}

void S_Draw::resizeEvent(QResizeEvent* event) {
  SearchFrame::resizeEvent(event);
  PlaceStrips();
}

// --- Drawing ---------------------------------------------------------------------------------

void S_Draw::RedrawSketch() {
  QuerySketch& s = Editor.Sketch;
  const QFontMetrics fm = fontMetrics();
  // Sketch arrays count from 1. Half the width is rounded and then doubled, as in paintEvent, so
  // the stored width is even and equals the painted box: 7 pixels give 3.5, then 4, then 8.
  for (int i = 1; i <= s.AtomCount; ++i)
    s.AtomLabelWidth[i] = static_cast<int16_t>(
        2 * core::RoundHalfEven(fm.horizontalAdvance(AtomLabel(s, i)) / 2.0));
  Status->setText(CountLine(s));
  // A frame placed under other counts may now surround an item that is gone or renumbered, so it
  // disappears until the next mouse move.
  if (s.AtomCount != markedAtoms_ || s.BondCount != markedBonds_) Marker->hide();
  BondO->setText(BondOrderCaption(Editor.NewBondOrder));
  NextElement->setText(Editor.NextElement);
  update();
}

void S_Draw::paintEvent(QPaintEvent* event) {
  SearchFrame::paintEvent(event);
  const QuerySketch& s = Editor.Sketch;
  QPainter painter(this);
  auto drawBond = [&](int b, const QColor& colour) {
    QPen pen(colour);
    pen.setStyle(s.BondOrder[b] == BondAny ? Qt::DotLine : Qt::SolidLine);
    painter.setPen(pen);
    for (const QLine& line : BondLines(s, b)) painter.drawLine(line);
  };
  // Merged bonds stand out in their own colour; Editor decides which ones they are.
  for (int b = 1; b <= s.BondCount; ++b)
    drawBond(b, Editor.IsMergedBond(b) ? MergedColour : QColor(Qt::black));
  // Slot 0 of the bond arrays holds the rubber line, which is why real bonds start at 1 and
  // BondCount doesn't include it.
  if (Editor.RubberShown && Editor.ChainActive) drawBond(0, Qt::black);
  // Labels after the lines, on the window colour so that they stay readable.
  const QFontMetrics fm = fontMetrics();
  const QColor background = palette().color(QPalette::Window);
  painter.setPen(Qt::black);
  for (int i = 1; i <= s.AtomCount; ++i) {
    const QString text = AtomLabel(s, i);
    const int hw = core::RoundHalfEven(fm.horizontalAdvance(text) / 2.0);
    const int hh = core::RoundHalfEven(fm.height() / 2.0);
    const QRect box(s.AtomX[i] - hw, s.AtomY[i] - hh, 2 * hw, 2 * hh);
    painter.fillRect(box, background);
    painter.drawText(box, Qt::AlignCenter, text);
  }
}

void S_Draw::UpdatePointer() {
  switch (Editor.Pointer) {
    case SketchPointer::Crosshair: setCursor(Qt::CrossCursor); break;
    case SketchPointer::Icon: setCursor(Qt::PointingHandCursor); break;
    case SketchPointer::Size: setCursor(Qt::SizeAllCursor); break;
  }
}

void S_Draw::UpdateDeleteSwitch() {
  // The normal colours come from the bottom strip, whose palette never changes here. Taken from
  // the switch itself, they would already be swapped in delete mode and flip on each call.
  const QPalette strip = Bild2->palette();
  const QColor fg = strip.color(QPalette::WindowText), bg = strip.color(QPalette::Window);
  const bool deleting = Editor.SketchMode == ModeDelete;
  QPalette p = LabelScale[9]->palette();
  p.setColor(QPalette::WindowText, deleting ? bg : fg);
  p.setColor(QPalette::Window, deleting ? fg : bg);
  LabelScale[9]->setPalette(p);
}

void S_Draw::RemoveRubberLine() {
  if (!Editor.RubberShown) return;
  Editor.RemoveRubberLine();
  update();
}

// --- Mouse and keys ----------------------------------------------------------------------

core::ScreenRegion S_Draw::AreaRegion(QPoint globalCursor, QPoint local) const {
  // Global minus local cursor position is the window's left edge: a cursor at 700 on the screen
  // and 200 in the window gives 500. Top and bottom leave out the two strips, so the region covers
  // just the drawing area, in screen coordinates.
  core::ScreenRegion r;
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  r.Left = static_cast<int16_t>(globalCursor.x() - local.x());
  r.Right = static_cast<int16_t>(r.Left + width());
  r.Top = static_cast<int16_t>(origin.y() + Bild1->height());
  r.Bottom = static_cast<int16_t>(origin.y() + Bild2->y());
  return r;
}

void S_Draw::SketchMouseMove(int x, int y) {
  const QPoint local(x, y);
  const core::ScreenRegion region = AreaRegion(mapToGlobal(local), local);
  core::ShowHint(DrawingHint, region);
  Marker->hide();
  // Editor answers with the point to centre the frame on and sets HoverItem: an atom number above
  // zero, a bond below zero, or zero for empty space.
  const QPoint at = Editor.MouseMove(x, y);
  const int hover = Editor.HoverItem;
  ModifyText->setText(hover > 0 ? QStringLiteral("atom")
                      : hover < 0 ? QStringLiteral("bond")
                                  : QStringLiteral("new"));
  // Remembered for RedrawSketch, which hides the frame once either count differs.
  markedAtoms_ = Editor.Sketch.AtomCount;
  markedBonds_ = Editor.Sketch.BondCount;
  if (hover > 0) {
    const int w = Editor.Sketch.AtomLabelWidth[hover] + MarkerMargin;
    Marker->setGeometry(at.x() - w / 2, at.y() - StripHeight / 2, w, StripHeight);
    Marker->show();
  } else if (hover < 0 && !Editor.RubberShown) {
    // Bonds get a fixed square, and none while a rubber line is being pulled; atoms are framed in
    // both cases.
    Marker->setGeometry(at.x() - StripHeight / 2, at.y() - StripHeight / 2, StripHeight,
                        StripHeight);
    Marker->show();
  }
  if (Editor.RubberShown) {
    // The rubber line must not stay behind when the pointer goes elsewhere. The region is handed
    // over for tracking, and CmdMouseLeft in Funktionen_Change removes the line.
    core::ArmTracking(this, region);
    update();
  }
}

void S_Draw::SketchMousePress(Qt::MouseButton button, int x, int y) {
  const SketchAction action = Editor.MousePress(button, x, y);
  UpdatePointer();
  Act(action, x, y);
}

void S_Draw::SketchMouseRelease(Qt::MouseButton button, int x, int y) {
  const SketchAction action = Editor.MouseRelease(button, x, y);
  UpdatePointer();
  Act(action, x, y);
}

void S_Draw::Act(const SketchAction& action, int x, int y) {
  // The sketch is repainted before a dialog or message opens, because those calls are modal and
  // the user should see the current drawing behind them. (x, y) serves only to place a dialog.
  switch (action.kind) {
    case SketchAction::None:
      break;
    case SketchAction::Redraw:
      RedrawSketch();
      break;
    case SketchAction::AtomDialog:
      RedrawSketch();
      OpenAtomDialog(action.item, x, y);
      break;
    case SketchAction::BondDialog:
      RedrawSketch();
      OpenBondDialog(action.item, x, y);
      break;
    case SketchAction::Message:
      RedrawSketch();
      core::ShowMessage(action.text);
      break;
    case SketchAction::ViewTool:
      LabelScale_Click(action.item);
      break;
    case SketchAction::Paste:
      // Paste goes through the command slot like the menu's. The reply has to be set first: with
      // another value Funktionen_Change would only answer that the command applies and paste
      // nothing.
      core::CommandReply = core::ReplyPerform;
      core::SendCommand(this, core::CmdPaste);
      break;
  }
}

void S_Draw::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  SketchMouseMove(p.x(), p.y());
}

void S_Draw::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // A click in the drawing takes the focus from the check boxes, so later keys reach the window
  // directly.
  setFocus();
  SketchMousePress(event->button(), p.x(), p.y());
}

void S_Draw::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  SketchMouseRelease(event->button(), p.x(), p.y());
}

bool S_Draw::SketchKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // Returns false only when Editor has no use for the key; the callers then let it take its normal
  // course. A key has no mouse position, so Act gets (0, 0).
  const SketchAction action = Editor.KeyDown(key, modifiers);
  if (action.kind == SketchAction::None) return false;
  if (action.kind == SketchAction::Redraw) {
    RedrawSketch();
    return true;
  }
  Act(action, 0, 0);
  return true;
}

void S_Draw::keyPressEvent(QKeyEvent* event) {
  if (SketchKeyDown(event->key(), event->modifiers())) return;
  SearchFrame::keyPressEvent(event);
}

void S_Draw::BondO_Click() {
  Editor.StepNewBondOrder();
  RedrawSketch();
}

bool S_Draw::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The window sees the keys of its controls first.
  if (type == QEvent::KeyPress &&
      (watched == CheckChain || watched == CheckExact || watched == CommandStart)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (SketchKeyDown(key->key(), key->modifiers())) return true;
  }
  for (int i = 0; i <= 9; ++i) {
    if (watched != LabelScale[i]) continue;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && i >= 1 &&
        i <= 8 &&
        (mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
      // Tools 1 to 8 repeat while the button is held with Shift, Ctrl or Alt. Centring (0) and the
      // delete switch (9) are left out, since repeating them gains nothing or toggles back and
      // forth.
      Timer1->setInterval(100 + i);
      Timer1->start();
    } else if (type == QEvent::MouseButtonRelease) {
      // Each release runs the tool once, after any repeats, so a click shorter than the first
      // timer tick still has an effect.
      Timer1->stop();
      Timer1->setInterval(0);
      LabelScale_Click(i);
      return true;
    } else if (type == QEvent::MouseMove) {
      const QPoint local = mouse->position().toPoint();
      const QPoint corner = mouse->globalPosition().toPoint() - local;
      core::ScreenRegion r;
      const QPoint origin = mapToGlobal(QPoint(0, 0));
      r.Left = static_cast<int16_t>(corner.x());
      r.Right = static_cast<int16_t>(r.Left + width());
      r.Top = static_cast<int16_t>(origin.y() + Bild1->height());
      r.Bottom = static_cast<int16_t>(origin.y() + Bild2->y());
      core::ShowHint(ToolHint, r);
    }
    return SearchFrame::eventFilter(watched, event);
  }
  if (type == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == MnuLoad) { MnuLoad_Click(); return true; }
    if (watched == MnuSave) { MnuSave_Click(); return true; }
    if (watched == MnuErase) { MnuErase_Click(); return true; }
    if (watched == BondO) { BondO_Click(); return true; }
  }
  if (type == QEvent::MouseMove) {
    // The pointer has left the drawing area for a label, so the unfinished line would otherwise
    // hang towards its last position.
    if ((watched == NextElement || watched == MnuLoad || watched == MnuSave) &&
        Editor.ChainActive)
      RemoveRubberLine();
    if (watched == Steuerfeld) {
      Marker->hide();
      core::SetStatusHint(core::HintClear);
    }
  }
  return SearchFrame::eventFilter(watched, event);
}

// --- The attribute dialogs ----------------------------------------------------------------

namespace {

QWidget* DialogOwner(QWidget* fallback) {
  return core::MainForm ? static_cast<QWidget*>(core::MainForm.data()) : fallback;
}

void Place(platform::Form* dialog, QWidget* owner, QPoint global) {
  // setParent with a parent alone would clear the window flags and embed the form in its owner;
  // passing them along with Qt::Dialog keeps it a separate window.
  if (dialog->parentWidget() != owner) dialog->setParent(owner, dialog->windowFlags() | Qt::Dialog);
  const QScreen* screen = QGuiApplication::screenAt(global);
  // A point outside all screens falls back to the primary one, and with no screen at all to 1024 x
  // 768, so DialogPosition gets a usable area.
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  dialog->move(DialogPosition(global, dialog->frameGeometry().size(), area));
}

}  // namespace

void S_Draw::OpenAtomDialog(int atom, int x, int y) {
  if (!AtomDialog) AtomDialog = new Attatom;
  // ShowModal runs its own event loop, in which this window or the dialog may be destroyed. Both
  // are guarded pointers and are tested before any member is touched again.
  QPointer<S_Draw> self(this);
  AtomDialogState state = AtomDialog->State();
  // The dialog object is reused between calls, so its state is read, filled for this atom and
  // written back. The returned H value goes to ReadAtomDialog afterwards, together with the button
  // pressed.
  const int16_t rememberedH = FillAtomDialog(Editor.Sketch, atom, state);
  AtomDialog->SetState(state);
  QWidget* owner = DialogOwner(this);
  Place(AtomDialog, owner, mapToGlobal(QPoint(x, y)));
  AtomDialog->ShowModal(owner);
  if (!self || !AtomDialog) return;
  EraseCheck->setChecked(AtomDialog->Pressed == DialogButton::Erase);
  const AtomDialogOutcome out = ReadAtomDialog(Editor.Sketch, atom, AtomDialog->State(),
                                               rememberedH, AtomDialog->Pressed, CoreSymbolTable());
  if (!out.message.isEmpty()) core::ShowMessage(out.message);
  if (out.redraw) RedrawSketch();
}

void S_Draw::OpenBondDialog(int bond, int x, int y) {
  if (!BondDialog) BondDialog = new Attbond;
  QPointer<S_Draw> self(this);
  BondDialog->SetOption(BondDialogOption(Editor.Sketch, bond));
  QWidget* owner = DialogOwner(this);
  Place(BondDialog, owner, mapToGlobal(QPoint(x, y)));
  BondDialog->ShowModal(owner);
  if (!self || !BondDialog) return;
  EraseCheck->setChecked(BondDialog->Pressed == DialogButton::Erase);
  if (ReadBondDialog(Editor.Sketch, bond, BondDialog->Option(), BondDialog->Pressed))
    RedrawSketch();
}

// --- View tools, files and commands ---------------------------------------------------

void S_Draw::LabelScale_Click(int index) {
  // Also reached from the repeat timer and from Act. Pointer and switch are refreshed for every
  // tool because tool 9 changes the mode; the message comes last, once the new view has been
  // requested.
  const SketchAction action = Editor.ViewTool(index, Geometry());
  UpdatePointer();
  UpdateDeleteSwitch();
  RedrawSketch();
  if (action.kind == SketchAction::Message) core::ShowMessage(action.text);
}

void S_Draw::MnuErase_Click() {
  if (core::AskMessage(QStringLiteral("erase drawing ?"), platform::MbYesNo + platform::MbDefaultButton2) !=
      platform::IdYes)
    return;
  Editor.Erase();
  Marker->hide();
  RedrawSketch();
}

void S_Draw::MnuLoad_Click() {
  // The question comes before the file is chosen, with Cancel as the default. An empty sketch
  // needs no question, and a failed or cancelled import returns 0 and leaves the sketch alone.
  if (Editor.Sketch.AtomCount > 0 &&
      core::AskMessage(QStringLiteral("Erase drawing"),
                       platform::MbOkCancel + platform::MbIconQuestion + platform::MbDefaultButton2) !=
          platform::IdOk)
    return;
  if (core::ImportStructureFile() == 0) return;
  LoadEngineStructure(0, 0, false);
}

void S_Draw::MnuSave_Click() {
  // A rubber line is only a preview, so it goes before the sketch is saved. The engine writes its
  // own drawing to the file, hence SendQueryStructure before SaveStructureFile.
  RemoveRubberLine();
  if (Editor.Sketch.AtomCount == 0) {
    core::ShowMessage(QStringLiteral("no data"));
    return;
  }
  SendQueryStructure();
  core::SaveStructureFile();
}

void S_Draw::Paste() {
  // Only the low 16 bits of the result count; zero there means nothing was read, and the engine is
  // asked for the reason.
  if ((READCLIPBOARDSTRUCTURE(-2, core::MainClient) & 0xFFFF) == 0) {
    std::string reason;
    GETENGINEMESSAGE(reason, core::MainClient);
    const QString text = platform::fromEngine(reason).trimmed();
    core::ShowMessage(text.isEmpty() ? QStringLiteral("No structure on the clipboard") : text);
    return;
  }
  LoadEngineStructure(0, 0);
}

void S_Draw::LoadEngineStructure(double offsetX, double offsetY, bool ask) {
  bool merge = false;
  if (ask && Editor.Sketch.AtomCount > 0) {
    // Yes replaces the sketch, No adds to it: Enter keeps what is drawn.
    const int16_t answer = core::AskMessage(
        QStringLiteral("Erase old drawing"),
        platform::MbYesNoCancel + platform::MbIconQuestion + platform::MbDefaultButton2);
    if (answer == platform::IdNo)
      merge = true;
    else if (answer != platform::IdYes)
      return;
  }
  // The counts are checked before anything of the sketch is replaced.
  int32_t n = 0, m = 0;
  GETSTRUCTURECOUNTS(n, m, core::MainClient);
  // Only a merge adds to what is there: 40 drawn atoms and 30 incoming ones are checked as 70,
  // while a replacement is checked as 30. On refusal the sketch stays unchanged.
  const int keptAtoms = merge ? Editor.Sketch.AtomCount : 0;
  const int keptBonds = merge ? Editor.Sketch.BondCount : 0;
  if (n < 0 || m < 0 || keptAtoms + n > TakeOverCapacity || keptBonds + m > TakeOverCapacity) {
    core::ShowMessage(MsgDrawingTooLarge);
    return;
  }
  std::vector<DrawingAtom> atoms;
  std::vector<DrawingBond> bonds;
  GETSTRUCTUREXY(1, atoms, bonds, core::MainClient);
  std::vector<TakenAtom> taken;
  taken.reserve(atoms.size());
  for (size_t i = 0; i < atoms.size(); ++i) {
    const DrawingAtom& a = atoms[i];
    // The table is indexed only for element numbers 0 to 255; others get an empty symbol.
    TakenAtom t{a.x, a.y, a.element >= 0 && a.element < 256 ? core::ElementSymbols[a.element]
                                                             : QString(),
                0};
    // For these element numbers the engine's text can replace the table symbol and add an H
    // condition. The engine counts atoms from 1, the vector from 0.
    if (a.element >= 119 && a.element <= 128) ReadQueryAtom(static_cast<int>(i) + 1, t);
    taken.push_back(t);
  }
  std::vector<TakenBond> takenBonds;
  takenBonds.reserve(bonds.size());
  for (const DrawingBond& b : bonds) takenBonds.push_back({b.atom1, b.atom2, b.order});
  QString message;
  // A chain in progress refers to atoms of the old sketch, which the takeover may replace, so it
  // ends first.
  Editor.EndChain();
  TakeOverDrawing(Editor, taken, takenBonds, merge, offsetX, offsetY, Geometry(), &message);
  RedrawSketch();
  if (!message.isEmpty()) core::ShowMessage(message);
}

void S_Draw::SendQueryStructure() {
  const QuerySketch& s = Editor.Sketch;
  std::vector<DrawingAtom> atoms;
  std::vector<DrawingBond> bonds;
  // Slot 0 is skipped, so neither an unused atom nor the rubber line reaches the engine. Atoms
  // carry just their positions here; the texts from QueryTextCalls follow once the connections are
  // set.
  for (int i = 1; i <= s.AtomCount; ++i) atoms.push_back({0, s.AtomX[i], s.AtomY[i]});
  for (int b = 1; b <= s.BondCount; ++b)
    bonds.push_back({s.BondAtom1[b], s.BondAtom2[b], s.BondOrder[b]});
  SETCONNE(atoms, bonds, core::MainClient);
  std::string answer;
  for (const QString& text : QueryTextCalls(s)) {
    answer.clear();
    PUTSTRUCTUREOBJECT(platform::toEngine(text), answer, core::MainClient);
  }
}

// --- Drag and drop ----------------------------------------------------------------------------

void S_Draw::dragEnterEvent(QDragEnterEvent* event) {
  if (!core::IsOwnDrop(event)) return;
  event->acceptProposedAction();
  if (core::HandOver.Drawing > 0) {
    activateWindow();
    setFocus();
  }
}

void S_Draw::dragMoveEvent(QDragMoveEvent* event) {
  if (core::IsOwnDrop(event)) event->acceptProposedAction();
}

void S_Draw::dropEvent(QDropEvent* event) {
  if (!core::IsOwnDrop(event)) return;
  event->acceptProposedAction();
  const QPoint p = event->position().toPoint();
  DropHandOver(p.x(), p.y());
}

void S_Draw::DropHandOver(int x, int y) {
  const core::HandOverRecord& h = core::HandOver;
  // Fewer than 1 means no drawing was handed over, and the engine isn't called at all.
  if (h.Drawing < 1 || SETDRAWING(h.DrawingKind, h.Drawing, 0, 0, 0, 0, h.Session,
                                  core::MainClient) != EngineOk) {
    core::SetStatusMessage(core::MsgWrongDragData);
    return;
  }
  // The drop point becomes the offset of the new drawing; Load and Paste pass (0, 0). With atoms
  // already drawn, the user is asked whether to replace or merge.
  LoadEngineStructure(x, y);
}

// --- The command slot and the search ------------------------------------------------------

void S_Draw::Funktionen_Change() {
  const int16_t code = Funktionen();
  switch (code) {
    case core::CmdPaste:
    case core::CmdSave:
    case core::CmdImportStructure:
    case core::CmdExportStructure:
      core::SetStatusMessage(core::MsgNone);
      // A command can arrive as an enquiry or as an order. Unless the reply slot says
      // ReplyPerform, the window only reports that the command applies here. Save and export share
      // one action, and the slot is cleared in either case.
      if (core::CommandReply != core::ReplyPerform) {
        core::CommandReply = core::ReplyApplies;
      } else if (code == core::CmdPaste) {
        Paste();
      } else if (code == core::CmdImportStructure) {
        MnuLoad_Click();
      } else {
        MnuSave_Click();
      }
      setFunktionen(core::CmdNone);
      return;
    case core::CmdMouseLeft:
      core::SetStatusMessage(core::MsgNone);
      if (Editor.ChainActive) RemoveRubberLine();
      setFunktionen(core::CmdNone);
      return;
    default:
      SearchFrame::Funktionen_Change();
  }
}

void S_Draw::CommandStart_Click() {
  // A half-drawn chain ends first so that it can't become part of the query. The checks then run
  // from the record list to the sketch, each leaving its own status message and starting no
  // search.
  Editor.EndChain();
  update();
  if (core::Slots[core::SlotMain].CompoundCount < 1) {
    core::SetStatusMessage(core::MsgNoRecords);
    return;
  }
  core::SetStatusMessage(core::MsgNone);
  if (Editor.Sketch.AtomCount == 0) {
    core::SetStatusMessage(core::MsgNothingToSearch,
                           QStringLiteral("Nothing to search: draw a structure first"));
    return;
  }
  SendQueryStructure();
  SearchFlags = SearchFlagsOf(CheckExact->isChecked(), CheckChain->isChecked());
  // Results of an earlier search are cleared, or an old refusal could be shown for a run that
  // never reached MakeEngineSearch.
  searchResult_ = 0;
  searchReason_.clear();
  BeginSearches();
  QPointer<S_Draw> self(this);
  RunSearch(1);
  // The window may be closed or destroyed while the search runs, so its members are read only
  // after this test. With no search run there is nothing to report.
  if (!self || !IsLoaded() || SearchesRun == 0) return;
  // A query the engine refuses shows its reason, not "nothing found".
  const QString reason = platform::fromEngine(searchReason_).trimmed();
  if (core::HitCount <= 0 && !reason.isEmpty()) {
    core::ShowMessage(reason);
    return;
  }
  ShowHits(core::WinCompoundList);
}

void S_Draw::MakeEngineSearch() {
  searchResult_ = SEARCHCOMPBYCONN(core::HitCount, core::HitBitmap, SearchFlags, core::MainClient);
  // The engine's message is fetched only after a failure or an empty result; an empty reason lets
  // CommandStart_Click go on to ShowHits.
  searchReason_.clear();
  if (core::HitCount <= 0 || searchResult_ != EngineOk)
    GETENGINEMESSAGE(searchReason_, core::MainClient);
}

S_Draw* ShowStructureDrawing() {
  // The pointer clears itself when the window is destroyed, so the next call can create a new one
  // instead of using a dead address.
  static QPointer<S_Draw> instance;
  return ShowTheWindow(instance, [](S_Draw* window) {
    // Sizing the frame before Show makes the window appear at the size from sizeHint, 553 x 410
    // inside.
    if (QMdiSubWindow* sub = core::AddChildWindow(window)) sub->adjustSize();
    window->Show();
  });
}

}  // namespace search
