/*
 * Runs the window around one engine drawing, which rests in DrawingSlot between redraws. Other
 * code records a wish in fields such as PendingAngle, ManipulateRequest, Recentre or CommandText
 * and calls form_resize. A redraw pass then loads the drawing, applies the wishes, draws, saves
 * the result to the slot and copies it into the mirror M, and acts on the engine's answer last.
 * The engine calls work on a current drawing that CALLDRAWING or SETDRAWING sets, so their order
 * matters. A text of the drawing's state, noted at the first redraw, later tells QueryUnload
 * whether anything changed.
 */
#include "editors/structure_editor.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/hand_over.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/status.h"
#include "core/structure_editor_open.h"
#include "core/text_helpers.h"
#include "editors/single_window.h"
#include "editors/structure_editor_internal.h"
#include "engine/device_context.h"
#include "engine/engine.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace editors {

namespace {

constexpr int32_t HelpTopicStructureEditor = core::HelpStructureEditor;
constexpr int PanelWidth = 200;
constexpr int ElementPitch = 16;
// One pixel more than ElementPitch, so neighbouring labels overlap by a pixel and leave no gap.
constexpr int ElementSize = 17;
constexpr int PaletteRowHeight = 24;
constexpr int FunctionOffset = 180;   // CFunct below the top of CList
constexpr int DefaultBondLength = 48;
// Limits the extra passes of one form_resize call, so redraws that keep asking for another cannot
// loop for ever.
constexpr int MaxRedrawPasses = 3;
const QColor ElementColor(192, 255, 192);
const QString StructureAnalysisTitle = QStringLiteral("Information: Structure Analysis");

// The position is part of the meaning: Element_Click receives 21 plus the index, so "N" at index 3
// reports 24. A caption moved here changes the number it reports.
const char* const ElementCaptions[21] = {"C", "Si", "Sn", "N",  "P", "O", "S",
                                         "F", "Cl", "Br", "I",  "Li", "Na", "K",
                                         "A", "Q",  "X",  "M",  "Mx", " ", "D"};

struct ToolbarEntry {
  const char* caption;
  const char* tip;
};
// The index goes to the LabelScale handlers as it stands, so the order here must match what they
// do for 0 to 9.
const ToolbarEntry Toolbar[10] = {
    {"\u25CE", "Center Structure"},      {"\u2190", "Move Structure Left"},
    {"\u2192", "Move Structure Right"},  {"\u2191", "Move Structure Up"},
    {"\u2193", "Move Structure Down"},   {"\u2192\u2190", "Shrink Structure"},
    {"\u2190\u2192", "Enlarge Structure"}, {"\u21BA", "Rotate Structure Left"},
    {"\u21BB", "Rotate Structure Right"}, {"\u2716", "Delete"},
};

}  // namespace

// --- The window ---------------------------------------------------------------------

Edit_Str::Edit_Str(QWidget* parent) : platform::Form(parent) {
  setObjectName(QStringLiteral("Edit_Str"));
  setWindowTitle(QStringLiteral("Edit Structure"));
  setProperty("HelpContextID", HelpTopicStructureEditor);
  setAcceptDrops(true);

  ComboSelect = new QComboBox(this);
  ComboSelect->setObjectName(QStringLiteral("ComboSelect"));
  ComboSelect->setStyleSheet(QStringLiteral("QComboBox { background: #ffff00; }"));
  LabelNo = new QLabel(this);
  LabelNo->setTextFormat(Qt::PlainText);
  NoScroll = new QScrollBar(Qt::Horizontal, this);
  const char* panelNames[3] = {"Molecule", "Atom", "Bond"};
  for (int i = 0; i < 3; ++i) {
    SelectBox[i] = new QWidget(this);
    SelectBox[i]->setObjectName(QStringLiteral("SelectBox%1").arg(i));
    SelectBox[i]->setAutoFillBackground(true);
    CList[i] = new QListWidget(SelectBox[i]);
    CList[i]->addItems(KeyList(i));
    CData[i] = new QPlainTextEdit(SelectBox[i]);
    CData[i]->setObjectName(QStringLiteral("CData%1").arg(i));
    CData[i]->setAcceptDrops(false);
    CData[i]->viewport()->setAcceptDrops(false);
    FunctionLabel[i] = new QLabel(QStringLiteral("execute:"), SelectBox[i]);
    CFunct[i] = new QListWidget(SelectBox[i]);
    connect(CList[i], &QListWidget::itemClicked, this,
            [this, i](QListWidgetItem* item) { CList_Click(i, CList[i]->row(item)); });
    connect(CFunct[i], &QListWidget::itemClicked, this,
            [this, i](QListWidgetItem* item) { CFunct_Click(i, CFunct[i]->row(item)); });
    SelectBox[i]->setVisible(i == 0);
    (void)panelNames;
  }
  // Seven labels to a row: k = 9 falls in column 2 of row 1, at x = 2 + 2 * 16 = 34 and y = 2 + 16
  // = 18.
  for (int k = 0; k < 21; ++k) {
    auto* l = new ClickLabel(QString::fromLatin1(ElementCaptions[k]), SelectBox[1]);
    l->setAlignment(Qt::AlignCenter);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, ElementColor);
    l->setPalette(pal);
    l->setGeometry(2 + (k % 7) * ElementPitch, 2 + (k / 7) * ElementPitch, ElementSize, ElementSize);
    l->pressed = [this, k](int button, int) { if (button == 1) Element_Click(21 + k); };
    Element[k] = l;
  }
  Palette = new BondPalette(SelectBox[2]);
  Palette->clicked = [this](int x, int y) { Palette_MouseDown(x, y); };

  Structure = new StructureCanvas(this);
  Structure->setObjectName(QStringLiteral("Structure"));
  Structure->setCursor(Qt::CrossCursor);
  Structure->down = [this](int b, int s, int x, int y) { Structure_MouseDown(b, s, x, y); };
  Structure->move = [this](int b, int s, int x, int y) { Structure_MouseMove(b, s, x, y); };
  Structure->up = [this](int b, int s, int x, int y) { Structure_MouseUp(b, s, x, y); };
  // The ampersands are stripped, so "D&raw" shows as "Draw". The fifth label is no mode name: it
  // starts blank and later shows the atom and bond counts.
  const char* modes[5] = {"D&raw", "&Edit", "Se&lect", "Delete", ""};
  for (int i = 0; i < 5; ++i) {
    auto* l = new ClickLabel(QString(modes[i]).remove(QLatin1Char('&')), Structure);
    l->setAlignment(Qt::AlignCenter);
    l->setAutoFillBackground(true);
    l->setTextFormat(Qt::PlainText);
    l->pressed = [this, i](int button, int) { if (button == 1) LabelMod_click(i); };
    LabelMod[i] = l;
  }
  StructureScale = new QWidget(Structure);
  StructureScale->setAutoFillBackground(true);
  for (int i = 0; i < 10; ++i) {
    // The captions hold characters beyond Latin-1 and need the UTF-8 conversion; the tips are
    // plain ASCII.
    auto* l = new ClickLabel(QString::fromUtf8(Toolbar[i].caption), StructureScale);
    l->setAlignment(Qt::AlignCenter);
    l->setToolTip(QString::fromLatin1(Toolbar[i].tip));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setMouseTracking(true);
    l->pressed = [this, i](int button, int shift) { LabelScale_MouseDown(i, button, shift); };
    // LabelScale_MouseUp runs for a release of whatever button, but the click counts only for
    // button 1. A release outside the label reports 0, so dragging off the label cancels the
    // click.
    l->released = [this, i](int button) {
      LabelScale_MouseUp(i);
      if (button == 1) LabelScale_Click(i);
    };
    // Only the active editor shows the hint. The region's right and bottom edges are inclusive,
    // hence the - 1: a label 32 wide at x = 100 covers 100 to 131.
    l->moved = [this, l] {
      if (!isActiveEditor()) return;
      const QPoint tl = l->mapToGlobal(QPoint(0, 0));
      core::ScreenRegion r;
      r.Left = static_cast<int16_t>(tl.x());
      r.Top = static_cast<int16_t>(tl.y());
      r.Right = static_cast<int16_t>(tl.x() + l->width() - 1);
      r.Bottom = static_cast<int16_t>(tl.y() + l->height() - 1);
      core::ShowHint(QStringLiteral("Left mouse and Shift: continuous function"), r);
    };
    LabelScale[i] = l;
  }
  Timer1 = new QTimer(this);
  connect(Timer1, &QTimer::timeout, this, &Edit_Str::Timer1_Timer);

  // QComboBox::activated fires for the user's choice only, so setCurrentIndex calls do not reach
  // ComboSelect_Click. QScrollBar::valueChanged also fires when code changes the value.
  connect(ComboSelect, qOverload<int>(&QComboBox::activated), this, [this] { ComboSelect_Click(); });
  connect(NoScroll, &QScrollBar::valueChanged, this, [this] { NoScroll_Change(); });
  CData[1]->viewport()->installEventFilter(this);
  resize(760, 560);
}

Edit_Str::~Edit_Str() = default;

// Resets the state, then takes over the drawing offered in core::HandOver, if there is one.
// Nothing is drawn here: the first redraw follows when the window is shown.
void Edit_Str::Form_Load() {
  // The editor may search by its structure: the engine reads the screen
  // while the structure is edited.
  if (core::MainClient) PREPARESTRUCTURESEARCH(core::MainClient);
  // Every opening starts from a new window's state.
  DrawFlags = core::DrawingOptions & ~0x20 & ~0x80;
  CurrentType = CurrentNo = 0;
  Hovered = {};
  DrawingSlot = 0;
  PanelType = PanelMolecule;
  EditMode = ModeDraw;
  LabelMod_click(0);
  SuppressEvents = true;
  ComboSelect->addItems({QStringLiteral("Molecule"), QStringLiteral("Atom"), QStringLiteral("Bond")});
  ComboSelect->setCurrentIndex(0);
  SuppressEvents = false;
  SetFonts();
  EditorCompoundId = 0;
  M.Resize(0, 0);
  LabelMod[4]->setText(CountLabel(0, 0));
  LabelNo->setText(QStringLiteral("1 of 1"));
  // Without an offered drawing the editor stays empty, and loadedDrawing_ stays false, so the
  // first redraw leaves it in Draw mode.
  if (core::HandOver.Drawing < 1 || core::HandOver.DrawingKind < 1) return;
  PendingFlipX = PendingFlipY = PendingAngle = 0;
  // SETDRAWING makes the offered drawing the current one and SAVEDRAWING stores it in a slot of
  // this editor, so later edits go to that slot. A result below 1 leaves DrawingSlot at 0.
  SETDRAWING(core::HandOver.DrawingKind, core::HandOver.Drawing, 0, 0, 0, DrawFlags,
             core::HandOver.Session, core::MainClient);
  const int32_t slot = SAVEDRAWING(DrawingSlot, core::MainClient);
  if (slot > 0) DrawingSlot = slot;
  Recentre = -1;
  // Only a compound of the main database is one the drawing may update.
  if (core::HandOver.CompoundId > 0 && core::HandOver.Session == core::MainClient)
    EditorCompoundId = core::HandOver.CompoundId;
  // Makes the first redraw switch to Edit mode if the drawing has atoms.
  loadedDrawing_ = true;
}

// The timer stops first, so no tick works on the freed slot. The shared pointer is cleared only if
// it names this editor; it may already point to another.
void Edit_Str::Form_Unload() {
  Timer1->stop();
  if (DrawingSlot > 0) FREEDRAWING(DrawingSlot, core::MainClient);
  DrawingSlot = 0;
  if (core::StructureEditor == this) core::StructureEditor = nullptr;
}

void Edit_Str::SetFonts() {
  const QFont f = core::ScreenFont();
  setFont(f);
  Structure->setFont(f);
  for (QPlainTextEdit* box : CData) box->setFont(f);
}

// Without an MDI area the editor counts as active; otherwise its subwindow must be the active one.
bool Edit_Str::isActiveEditor() const {
  QMdiArea* area = core::MainMdiArea();
  if (!area) return true;
  QMdiSubWindow* sub = area->activeSubWindow();
  return sub && sub->widget() == this;
}

void Edit_Str::resizeEvent(QResizeEvent* event) {
  platform::Form::resizeEvent(event);
  if (IsLoaded() && isVisible()) form_resize();
}

// Form_Activate lays the controls out before the first redraw. Later shows do not redraw here,
// because firstRedrawDone_ is then set.
void Edit_Str::showEvent(QShowEvent* event) {
  platform::Form::showEvent(event);
  Form_Activate();
  if (IsLoaded() && !firstRedrawDone_) form_resize();
}

void Edit_Str::Form_Activate() {
  if (ComboSelect->currentIndex() < 0) ComboSelect->setCurrentIndex(0);
  layoutControls();
  Palette->Redraw();
}

void Edit_Str::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    core::ShowHelpTopic(HelpTopicStructureEditor);
    return;
  }
  platform::Form::keyPressEvent(event);
}

// --- Layout ---------------------------------------------------------------------------

void Edit_Str::layoutControls() {
  const int w = PanelWidth;
  const int innerW = width(), innerH = height();
  ComboSelect->setGeometry(0, 0, w, 22);
  LabelNo->setGeometry(2, 24, w / 2 - 2, 18);
  NoScroll->setGeometry(w / 2, 24, w / 2, 18);
  const int panelTop = 44;
  const int listTops[3] = {2, 3 * ElementPitch + 6, 3 * PaletteRowHeight + 4};
  // Room for the deepest panel, the bond panel: its list starts at 3 * 24 + 4 = 76, so the minimum
  // is 54 + 76 + 180 = 310, and its function list at 256 still gets 52 pixels.
  const int minPanel = 3 * 18 + listTops[2] + FunctionOffset;
  const int panelH = std::max(innerH - panelTop, minPanel);
  for (int i = 0; i < 3; ++i) {
    SelectBox[i]->setGeometry(0, panelTop, w, panelH);
    const int top = listTops[i];
    CList[i]->setGeometry(2, top, w - 4, 96);
    const int functTop = top + FunctionOffset;
    FunctionLabel[i]->setGeometry(2, functTop - 16, w - 4, 16);
    CData[i]->setGeometry(2, top + 98, w - 4, std::max(20, functTop - 16 - (top + 98)));
    CFunct[i]->setGeometry(2, functTop, w - 4, std::max(30, panelH - functTop - 2));
  }
  Palette->setGeometry(2, 2, w - 4, 3 * PaletteRowHeight);
  // The canvas starts one pixel inside the panel, and the + 1 makes up for it: a window 760 wide
  // gives 561, and 199 + 561 reaches the right edge. Below 400 the canvas keeps 200 and is cut off
  // by the window.
  const int sw = innerW >= 2 * w ? innerW - w + 1 : w;
  const int sh = std::max(innerH, 5 * ModeLabelHeight);
  Structure->setGeometry(w - 1, 0, sw, sh);
  for (int i = 0; i < 4; ++i) LabelMod[i]->setGeometry(i * 62, 0, 60, ModeLabelHeight);
  LabelMod[4]->setGeometry(4 * 62, 0, std::max(40, sw - 4 * 62), ModeLabelHeight);
  StructureScale->setGeometry(0, sh - ScaleHeight, sw, ScaleHeight);
  for (int i = 0; i < 10; ++i) LabelScale[i]->setGeometry(2 + i * 34, 1, 32, ScaleHeight - 2);
}

// --- The redraw cycle ------------------------------------------------------------------

void Edit_Str::form_resize() {
  if (!IsLoaded()) return;
  auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
  if ((sub && sub->isMinimized()) || isMinimized()) return;   // a pending command waits
  if (inRedraw_) {
    // A redraw asked for from inside a redraw runs after it.
    redrawAgain_ = std::min(redrawAgain_ + 1, MaxRedrawPasses);
    return;
  }
  inRedraw_ = true;
  redrawPass();
  // The request is cleared before each pass, so one made during the pass is seen by the next test.
  // One call runs at most 1 + 3 passes; a request still open after that is dropped.
  for (int pass = 0; redrawAgain_ > 0 && pass < MaxRedrawPasses; ++pass) {
    redrawAgain_ = 0;
    redrawPass();
  }
  redrawAgain_ = 0;
  inRedraw_ = false;
  // Set only after the extra passes, so these still count as part of the first redraw and renew
  // the kept state.
  firstRedrawDone_ = true;
}

// One full cycle. The steps depend on each other: the drawing must be current before the engine
// changes it, changed before it is drawn, and saved before the mirror and panels are filled from
// it.
void Edit_Str::redrawPass() {
  layoutControls();
  Structure->Cls();
  CALLDRAWING(DrawingSlot, PendingFlipX, PendingFlipY, PendingAngle, core::MainClient);
  // Cleared at once because the turned drawing is saved to the slot below; left set, they would
  // turn it again at the next redraw.
  PendingFlipX = PendingFlipY = PendingAngle = 0;

  int32_t flags = DrawFlags | 0x800 | 0x400;
  // Recentre works for one pass only: it takes 0x400 out of the flags and is then cleared.
  if (Recentre) {
    flags &= ~0x400;
    Recentre = 0;
  }
  const EngineRect box{2, ModeLabelHeight + 2, Structure->width() - 2,
                       Structure->height() - 2 - ScaleHeight};
  if (ManipulateRequest != 0) {
    const Manipulation m = ManipulationSelection(
        M, ManipulateRequest == -1, QPoint(Structure->width() / 2, Structure->height() / 2));
    MANIPULATESTRUCTURE(MoveX, MoveY, ZoomFactor, m.centre.x(), m.centre.y(), RotateStep,
                        m.selection, core::MainClient);
    // Back to the neutral values, with 1.0 for the zoom factor, so the next redraw does not repeat
    // the step.
    MoveX = MoveY = RotateStep = ManipulateRequest = 0;
    ZoomFactor = 1.0;
  }
  QString answer;
  if (!CommandText.isEmpty()) {
    // The command is taken out of its field before it is sent, so a redraw started meanwhile
    // cannot send it twice.
    const QString command = CommandText;
    CommandText.clear();
    if (CommandSent) CommandSent(command);
    std::string reply;
    {
      platform::WaitCursor wait;
      PUTSTRUCTUREOBJECT(platform::toEngine(command), reply, core::MainClient);
    }
    answer = core::RightTrimmedWhiteSpace(platform::fromEngine(reply));
  }
  {
    // The inner block ends the painter before the canvas is shown, since a pixmap should not be
    // used elsewhere while it is being painted on.
    QPainter painter(&Structure->canvas);
    DeviceContext dc(&painter);
    dc.setFont(Structure->font());
    BondLength = DRAWSTRUCTUREDC(dc, box, flags, core::MainClient);
  }
  // A drawing that yields no bond length gets the default of 48, so BondLength is above 0 after
  // each pass.
  if (BondLength <= 0) BondLength = DefaultBondLength;
  // The marker and the new bond belong to the picture before this redraw, so they are hidden.
  Structure->markerVisible = Structure->newBondVisible = false;
  Structure->update();
  const int32_t slot = SAVEDRAWING(DrawingSlot, core::MainClient);
  if (slot > 0) DrawingSlot = slot;

  int32_t atoms = 0, bonds = 0;
  GETSTRUCTURECOUNTS(atoms, bonds, core::MainClient);
  // An emptied drawing no longer stands for the compound it came from.
  if (atoms == 0) EditorCompoundId = 0;
  // The mirror counts atoms and bonds from 1 as the engine does, while the vectors read below
  // start at 0: atom 1 comes from xyAtoms[0].
  M.Resize(atoms, bonds);
  std::vector<DrawingAtom> xyAtoms;
  std::vector<DrawingBond> xyBonds;
  GETSTRUCTUREXY(2, xyAtoms, xyBonds, core::MainClient);
  // The mirror takes no more than the counts, whatever came back.
  for (int i = 1; i <= atoms && static_cast<size_t>(i) <= xyAtoms.size(); ++i) {
    M.AtomElement[i] = xyAtoms[i - 1].element;
    M.AtomX[i] = xyAtoms[i - 1].x;
    M.AtomY[i] = xyAtoms[i - 1].y;
  }
  for (int i = 1; i <= bonds && static_cast<size_t>(i) <= xyBonds.size(); ++i) {
    M.BondAtom1[i] = xyBonds[i - 1].atom1;
    M.BondAtom2[i] = xyBonds[i - 1].atom2;
    M.BondOrder[i] = xyBonds[i - 1].order;
  }
  // Needs the new atom positions and bond ends, so it follows both loops.
  M.ComputeMidpoints();
  std::string text;
  GETSTRUCTUREOBJECT(0, 1, text, core::MainClient);
  M.MoleculeText = core::RightTrimmedWhiteSpace(platform::fromEngine(text));
  for (int i = 1; i <= atoms; ++i) {
    GETSTRUCTUREOBJECT(1, i, text, core::MainClient);
    M.AtomText[i] = core::RightTrimmedWhiteSpace(platform::fromEngine(text));
  }
  for (int i = 1; i <= bonds; ++i) {
    GETSTRUCTUREOBJECT(2, i, text, core::MainClient);
    M.BondText[i] = core::RightTrimmedWhiteSpace(platform::fromEngine(text));
  }

  // During a drag the panels and the current object are left alone; the pass after it brings them
  // up to date.
  if (Dragging) {
    Structure->selectorVisible = false;
  } else {
    ShowObjectPanel(-3, 0);
    // A deletion can leave the current number past the end: atom 7 of a drawing that now has 6
    // becomes no object.
    if ((CurrentType == ObjAtom && CurrentNo > M.AtomCount) ||
        (CurrentType == ObjBond && CurrentNo > M.BondCount))
      CurrentType = CurrentNo = 0;
    SelectCurrentObject(CurrentType, CurrentNo);
  }
  LabelMod[4]->setText(CountLabel(M.AtomCount, M.BondCount));
  if (M.AtomCount == 0) LabelMod_click(0);
  if (loadedDrawing_ && !firstRedrawDone_) {
    loadedDrawing_ = false;
    if (M.AtomCount > 0) LabelMod_click(1);
  }
  // The drawing the editor opened with is the user's to keep.
  if (!firstRedrawDone_) keepDrawing();
  dispatchAnswer(answer);
}

// Writes the drawing as text for comparison: a double bond between atoms 1 and 2 adds "1-2 2;". It
// loads the slot without flips or angle, so wishes not yet redrawn are not included, and it leaves
// that drawing as the engine's current one.
QString Edit_Str::drawingState() {
  if (DrawingSlot < 1) return {};
  CALLDRAWING(DrawingSlot, 0, 0, 0, core::MainClient);
  std::vector<DrawingAtom> atoms;
  std::vector<DrawingBond> bonds;
  // The sketch frame: its coordinates follow a rotation of the molecule,
  // but not the view's scale or place.
  GETSTRUCTUREXY(1, atoms, bonds, core::MainClient);
  // The empty text makes two drawings without atoms equal, so an editor opened and left empty
  // holds no changes.
  if (atoms.empty()) return {};
  QString state;
  for (const DrawingAtom& a : atoms)
    state += QStringLiteral("%1 %2 %3;").arg(a.element).arg(a.x).arg(a.y);
  for (const DrawingBond& b : bonds)
    state += QStringLiteral("%1-%2 %3;").arg(b.atom1).arg(b.atom2).arg(b.order);
  std::string text;
  GETSTRUCTUREOBJECT(0, 1, text, core::MainClient);
  state += platform::fromEngine(text);
  for (int kind = 1; kind <= 2; ++kind) {
    const size_t count = kind == 1 ? atoms.size() : bonds.size();
    for (size_t i = 1; i <= count; ++i) {
      GETSTRUCTUREOBJECT(kind, static_cast<int32_t>(i), text, core::MainClient);
      // The separator keeps neighbouring texts apart: "ab" and "" would otherwise read the same as
      // "a" and "b".
      state += QChar(0x1f) + platform::fromEngine(text);
    }
  }
  return state;
}

void Edit_Str::keepDrawing() { keptDrawing_ = drawingState(); }

bool Edit_Str::HoldsChanges() { return drawingState() != keptDrawing_; }

// The question appears only if something changed; without changes closing goes ahead at once.
bool Edit_Str::QueryUnload() { return !HoldsChanges() || core::AskDiscardChanges(this); }

// Acts on the engine's reply to a command. It is the last step of a pass because it may open other
// windows and ask for a further redraw, which needs the slot and mirror already up to date.
void Edit_Str::dispatchAnswer(const QString& text) {
  const EngineAnswer a = ReadAnswer(text);
  if (a.kind == EngineAnswer::Empty) return;
  if (a.kind == EngineAnswer::Registered) {
    // The drawing is stored with its compound.
    keepDrawing();
    // The counts are refreshed before the check below reads CompoundCount. A number outside 1 to
    // that count opens no window and leaves EditorCompoundId as it was.
    core::RefreshDatabaseCounts(this);
    const int32_t n = a.compound;
    if (n < 1 || n > core::Slots[core::SlotMain].CompoundCount) return;
    EditorCompoundId = core::CurrentCompoundId = n;
    OpenSingleWindow(core::WinSingleCompound);
    Recentre = -1;
    form_resize();   // once more, after this pass
    return;
  }
  QString report = a.report;
  if (a.preset && core::OpenPropertyEditor) {
    // The property editor's opener takes no arguments, so the shared cells are filled before the
    // call; the property number is set to 0. A report in the same answer is still shown below.
    core::CurrentCompoundId = EditorCompoundId;
    core::CurrentPropertyId = 0;
    core::CurrentReferenceId = core::DefaultReferenceId;
    core::PresetPropertyText = a.presetText;
    core::OpenPropertyEditor();
  } else if (a.preset) {
    report = text;   // no property editor to take the preset: the whole answer is shown
  }
  if (!report.isEmpty()) core::ShowInfoText(StructureAnalysisTitle, report);
}

void RegisterStructureEditor() {
  // Each call makes a new editor and hands it to the caller. Form_Unload clears
  // core::StructureEditor but not this factory, so an editor can be opened again.
  core::CreateStructureEditor = [] { return static_cast<platform::Form*>(new Edit_Str); };
}

}  // namespace editors
