#include "editors/structure_editor.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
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
#include <cmath>
#include <string>
#include <vector>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/hand_over.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/main_loop.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/status.h"
#include "core/structure_editor_open.h"
#include "core/structure_files.h"
#include "core/text_helpers.h"
#include "editors/rotate.h"
#include "engine/device_context.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace editors {

namespace {

constexpr int32_t HelpTopicStructureEditor = core::HelpStructureEditor;
constexpr int PanelWidth = 200;
constexpr int ModeLabelHeight = 20;
constexpr int ScaleHeight = 22;
constexpr int ElementPitch = 16;
constexpr int ElementSize = 17;
constexpr int PaletteRowHeight = 24;
constexpr int FunctionOffset = 180;   // CFunct below the top of CList
constexpr int DefaultBondLength = 48;
constexpr int MaxRedrawPasses = 3;
const QColor ActiveColor(255, 255, 0);
const QColor InactiveColor(255, 255, 192);
const QColor ElementColor(192, 255, 192);
const QString StructureAnalysisTitle = QStringLiteral("Information: Structure Analysis");

const char* const ElementCaptions[21] = {"C", "Si", "Sn", "N",  "P", "O", "S",
                                         "F", "Cl", "Br", "I",  "Li", "Na", "K",
                                         "A", "Q",  "X",  "M",  "Mx", " ", "D"};

struct ToolbarEntry {
  const char* caption;
  const char* tip;
};
const ToolbarEntry Toolbar[10] = {
    {"\u25CE", "Center Structure"},      {"\u2190", "Move Structure Left"},
    {"\u2192", "Move Structure Right"},  {"\u2191", "Move Structure Up"},
    {"\u2193", "Move Structure Down"},   {"\u2192\u2190", "Shrink Structure"},
    {"\u2190\u2192", "Enlarge Structure"}, {"\u21BA", "Rotate Structure Left"},
    {"\u21BB", "Rotate Structure Right"}, {"\u2716", "Delete"},
};

int ShiftBits(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? ShiftKey : 0) | (m & Qt::ControlModifier ? CtrlKey : 0) |
         (m & Qt::AltModifier ? AltKey : 0);
}

int ButtonCode(Qt::MouseButtons b) {
  if (b & Qt::LeftButton) return 1;
  if (b & Qt::RightButton) return 2;
  if (b & Qt::MiddleButton) return 4;
  return 0;
}

QString RightTrimmed(const QString& s) {
  qsizetype n = s.size();
  while (n > 0 && s[n - 1].isSpace()) --n;
  return s.left(n);
}

// The panel text as the box holds it ("\n") and as the logic reads it.
QString BoxText(const QPlainTextEdit* box) {
  return box->toPlainText().replace(QLatin1Char('\n'), core::CrLf);
}
void SetBoxText(QPlainTextEdit* box, const QString& text) {
  QString shown = text;
  shown.replace(core::CrLf, QStringLiteral("\n"));
  box->setPlainText(shown);
}
void SetBoxCursor(QPlainTextEdit* box, int crlfPosition) {
  // Each CR LF before the position is one character in the box.
  const QString text = BoxText(box);
  const int lineBreaks = static_cast<int>(text.left(crlfPosition).count(core::CrLf));
  QTextCursor c = box->textCursor();
  c.setPosition(std::clamp(crlfPosition - lineBreaks, 0, static_cast<int>(box->toPlainText().size())));
  box->setTextCursor(c);
}

// The pointer of Delete mode: a small red cross with a black outline.
QCursor DeletePointer() {
  QPixmap p(17, 17);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(Qt::black, 4));
  g.drawLine(3, 3, 13, 13);
  g.drawLine(13, 3, 3, 13);
  g.setPen(QPen(Qt::red, 2));
  g.drawLine(3, 3, 13, 13);
  g.drawLine(13, 3, 3, 13);
  return QCursor(p, 8, 8);
}

}  // namespace

// --- Small controls -------------------------------------------------------------------

// The drawing area: the engine draws into its pixmap; the marker, the
// selector, the rubber bond and the selection rectangle are painted over it.
class StructureCanvas : public QWidget {
 public:
  explicit StructureCanvas(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  QPixmap canvas;
  bool markerVisible = false, markerOval = false, selectorVisible = false, newBondVisible = false,
       selectVisible = false;
  QPoint marker, selector;
  QLine newBond;
  QRect select;
  std::function<void(int, int, int, int)> down, move, up;

  void Cls() {
    if (canvas.size() != size()) canvas = QPixmap(size().expandedTo(QSize(1, 1)));
    canvas.fill(Qt::white);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.drawPixmap(0, 0, canvas);
    if (selectorVisible) {
      p.setPen(QPen(QColor(0, 0, 255), 1));
      p.drawRect(selector.x() - 7, selector.y() - 7, 15, 15);
    }
    if (markerVisible) {
      p.setPen(QPen(QColor(255, 0, 0), 1));
      const QRect r(marker.x() - 8, marker.y() - 8, 17, 17);
      if (markerOval) p.drawEllipse(r);
      else p.drawRect(r);
    }
    if (newBondVisible) {
      p.setPen(QPen(QColor(0, 0, 255), 1));
      p.drawLine(newBond);
    }
    if (selectVisible) {
      p.setPen(QPen(Qt::black, 1, Qt::DotLine));
      p.drawRect(select.adjusted(0, 0, -1, -1));
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (down) down(ButtonCode(e->button()), ShiftBits(e->modifiers()), e->position().toPoint().x(),
                   e->position().toPoint().y());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (move) move(ButtonCode(e->buttons()), ShiftBits(e->modifiers()), e->position().toPoint().x(),
                   e->position().toPoint().y());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (up) up(ButtonCode(e->button()), ShiftBits(e->modifiers()), e->position().toPoint().x(),
               e->position().toPoint().y());
  }
};

// The bond palette: 3 rows of 4 cells drawn by the engine, with a blue frame
// around the shown bond's type.
class BondPalette : public QWidget {
 public:
  explicit BondPalette(QWidget* parent) : QWidget(parent) {}
  QPixmap picture;
  QPoint frame{2, 2};
  int cellW = 1, cellH = 1;
  std::function<void(int, int)> clicked;

  void Redraw() {
    cellW = std::max(1, width() / 4);
    cellH = std::max(1, height() / 3);
    picture = QPixmap(size().expandedTo(QSize(1, 1)));
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setPen(Qt::black);
    for (int i = 0; i <= 4; ++i) p.drawLine(i * cellW, 0, i * cellW, 3 * cellH);
    for (int j = 0; j <= 3; ++j) p.drawLine(0, j * cellH, 4 * cellW, j * cellH);
    DeviceContext dc(&p);
    for (int k = 1; k <= 11; ++k) {
      const int col = (k - 1) % 4, row = (k - 1) / 4;
      const EngineRect cell{col * cellW + 4, row * cellH + 4, (col + 1) * cellW - 4, (row + 1) * cellH - 4};
      if (k <= 10) {
        DRAWBONDDC(dc, k, cell, core::MainClient);
      } else {
        p.drawText(QRect(col * cellW, row * cellH, cellW, cellH), Qt::AlignCenter, QStringLiteral("Map"));
      }
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(0, 0, picture);
    p.setPen(QPen(QColor(0, 0, 255), 2));
    p.drawRect(frame.x(), frame.y(), cellW - 2, cellH - 2);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (clicked && e->button() == Qt::LeftButton)
      clicked(e->position().toPoint().x(), e->position().toPoint().y());
  }
};

void ClickLabel::mousePressEvent(QMouseEvent* e) {
  if (pressed) pressed(ButtonCode(e->button()), ShiftBits(e->modifiers()));
}
void ClickLabel::mouseReleaseEvent(QMouseEvent* e) {
  if (!released) return;
  released(rect().contains(e->position().toPoint()) ? ButtonCode(e->button()) : 0);
}
void ClickLabel::mouseMoveEvent(QMouseEvent* e) {
  if (moved) moved();
  QLabel::mouseMoveEvent(e);
}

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
    auto* l = new ClickLabel(QString::fromUtf8(Toolbar[i].caption), StructureScale);
    l->setAlignment(Qt::AlignCenter);
    l->setToolTip(QString::fromLatin1(Toolbar[i].tip));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setMouseTracking(true);
    l->pressed = [this, i](int button, int shift) { LabelScale_MouseDown(i, button, shift); };
    l->released = [this, i](int button) {
      LabelScale_MouseUp(i);
      if (button == 1) LabelScale_Click(i);
    };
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

  connect(ComboSelect, qOverload<int>(&QComboBox::activated), this, [this] { ComboSelect_Click(); });
  connect(NoScroll, &QScrollBar::valueChanged, this, [this] { NoScroll_Change(); });
  CData[1]->viewport()->installEventFilter(this);
  resize(760, 560);
}

Edit_Str::~Edit_Str() = default;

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
  if (core::HandOver.Drawing < 1 || core::HandOver.DrawingKind < 1) return;
  PendingFlipX = PendingFlipY = PendingAngle = 0;
  SETDRAWING(core::HandOver.DrawingKind, core::HandOver.Drawing, 0, 0, 0, DrawFlags,
             core::HandOver.Session, core::MainClient);
  const int32_t slot = SAVEDRAWING(DrawingSlot, core::MainClient);
  if (slot > 0) DrawingSlot = slot;
  Recentre = -1;
  // Only a compound of the main database is one the drawing may update.
  if (core::HandOver.CompoundId > 0 && core::HandOver.Session == core::MainClient)
    EditorCompoundId = core::HandOver.CompoundId;
  loadedDrawing_ = true;
}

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
  for (int pass = 0; redrawAgain_ > 0 && pass < MaxRedrawPasses; ++pass) {
    redrawAgain_ = 0;
    redrawPass();
  }
  redrawAgain_ = 0;
  inRedraw_ = false;
  firstRedrawDone_ = true;
}

void Edit_Str::redrawPass() {
  layoutControls();
  Structure->Cls();
  CALLDRAWING(DrawingSlot, PendingFlipX, PendingFlipY, PendingAngle, core::MainClient);
  PendingFlipX = PendingFlipY = PendingAngle = 0;

  int32_t flags = DrawFlags | 0x800 | 0x400;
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
    MoveX = MoveY = RotateStep = ManipulateRequest = 0;
    ZoomFactor = 1.0;
  }
  QString answer;
  if (!CommandText.isEmpty()) {
    const QString command = CommandText;
    CommandText.clear();
    if (CommandSent) CommandSent(command);
    std::string reply;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    PUTSTRUCTUREOBJECT(platform::toEngine(command), reply, core::MainClient);
    QGuiApplication::restoreOverrideCursor();
    answer = RightTrimmed(platform::fromEngine(reply));
  }
  {
    QPainter painter(&Structure->canvas);
    DeviceContext dc(&painter);
    dc.setFont(Structure->font());
    BondLength = DRAWSTRUCTUREDC(dc, box, flags, core::MainClient);
  }
  if (BondLength <= 0) BondLength = DefaultBondLength;
  Structure->markerVisible = Structure->newBondVisible = false;
  Structure->update();
  const int32_t slot = SAVEDRAWING(DrawingSlot, core::MainClient);
  if (slot > 0) DrawingSlot = slot;

  int32_t atoms = 0, bonds = 0;
  GETSTRUCTURECOUNTS(atoms, bonds, core::MainClient);
  if (atoms == 0) EditorCompoundId = 0;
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
  M.ComputeMidpoints();
  std::string text;
  GETSTRUCTUREOBJECT(0, 1, text, core::MainClient);
  M.MoleculeText = RightTrimmed(platform::fromEngine(text));
  for (int i = 1; i <= atoms; ++i) {
    GETSTRUCTUREOBJECT(1, i, text, core::MainClient);
    M.AtomText[i] = RightTrimmed(platform::fromEngine(text));
  }
  for (int i = 1; i <= bonds; ++i) {
    GETSTRUCTUREOBJECT(2, i, text, core::MainClient);
    M.BondText[i] = RightTrimmed(platform::fromEngine(text));
  }

  if (Dragging) {
    Structure->selectorVisible = false;
  } else {
    ShowObjectPanel(-3, 0);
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
  dispatchAnswer(answer);
}

void Edit_Str::dispatchAnswer(const QString& text) {
  const EngineAnswer a = ReadAnswer(text);
  if (a.kind == EngineAnswer::Empty) return;
  if (a.kind == EngineAnswer::Registered) {
    core::RefreshDatabaseCounts(this);
    const int32_t n = a.compound;
    if (n < 1 || n > core::Slots[core::SlotMain].CompoundCount) return;
    EditorCompoundId = core::CurrentCompoundId = n;
    core::NewWindowKind = core::WinSingleCompound;
    core::NewWindowSlot = core::ReserveWindowSlot(core::WinSingleCompound);
    core::NewWindowFile.clear();
    core::NewWindowTitle.clear();
    core::NewWindowSession = core::MainClient;
    if (core::NewWindowSlot > 0) core::OpenWindowInSlot();
    Recentre = -1;
    form_resize();   // once more, after this pass
    return;
  }
  QString report = a.report;
  if (a.preset && core::OpenPropertyEditor) {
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

// --- Panels ------------------------------------------------------------------------------

void Edit_Str::fillFunctions(int panel, int number) {
  QStringList f;
  const int16_t level = core::Slots[core::SlotMain].SlotLevel;
  if (panel == PanelMolecule) f = MoleculeFunctions(M.AtomCount, level, EditorCompoundId);
  else if (panel == PanelAtom)
    f = AtomFunctions(level != 0, number >= 1 && number <= M.AtomCount ? M.AtomText[number] : QString());
  else f = BondFunctions();
  CFunct[panel]->clear();
  CFunct[panel]->addItems(f);
}

void Edit_Str::ShowObjectPanel(int type, int number) {
  if (PanelBusy) return;
  if (type == -2) {
    if (ShownType >= 0 && ShownType <= 2) ShownText = BoxText(CData[ShownType]);
    return;
  }
  if (number == ShownNo && type == ShownType) return;
  if (type == -3) {
    ShownType = -3;
    return;
  }
  PanelBusy = true;
  if (ShownType >= 0 && ShownType <= 2) {
    if (BoxText(CData[ShownType]) != ShownText) {
      CommandText = BlockHeader(ObjectHeader(ShownType), ShownNo) +
                    CleanAttributeText(BoxText(CData[ShownType]));
      form_resize();
    }
    if (type == -1) {
      type = ShownType;
      number = ShownNo;
    }
  }
  if (type < 0 || type > 2) {
    PanelBusy = false;
    return;
  }
  SuppressEvents = true;
  ComboSelect->setCurrentIndex(type);
  ComboSelect_Click();
  SuppressEvents = false;
  if (type == PanelMolecule) {
    ShownCount = 0;
    SetBoxText(CData[0], M.MoleculeText);
  } else if (type == PanelAtom) {
    ShownCount = M.AtomCount;
    if (number == 0) number = ShownCount;
    SetBoxText(CData[1], number >= 1 && number <= M.AtomCount ? M.AtomText[number] : QString());
  } else {
    ShownCount = M.BondCount;
    if (number == 0) number = ShownCount;
    const int order = number >= 1 && number <= M.BondCount ? M.BondOrder[number] : 0;
    SetBoxText(CData[2], number >= 1 && number <= M.BondCount ? M.BondText[number] : QString());
    Palette->frame = PaletteFramePosition(order, Palette->cellW, Palette->cellH);
    Palette->update();
  }
  fillFunctions(type, number);
  LabelNo->setText(ShownCount != 0 ? QStringLiteral("%1 of %2").arg(number).arg(ShownCount)
                                   : QStringLiteral("1 of 1"));
  ShownText = BoxText(CData[type]);
  SuppressEvents = true;
  NoScroll->setMinimum(ShownCount != 0 ? 1 : 0);
  NoScroll->setMaximum(ShownCount);
  NoScroll->setValue(number);
  SuppressEvents = false;
  ShownType = type;
  ShownNo = number;
  PanelBusy = false;
}

void Edit_Str::SelectCurrentObject(int type, int number) {
  CurrentType = type;
  CurrentNo = number;
  Structure->selectorVisible = false;
  int limit = 0;
  QPoint at;
  if (type == ObjAtom) limit = M.AtomCount;
  else if (type == ObjBond) limit = M.BondCount;
  else {
    ShowObjectPanel(0, 0);
    Structure->update();
    return;
  }
  if (number < 1 || number > limit) {
    CurrentType = CurrentNo = 0;
    ShowObjectPanel(0, 0);
    Structure->update();
    return;
  }
  ShowObjectPanel(type, number);
  at = type == ObjAtom ? QPoint(M.AtomX[number], M.AtomY[number])
                       : QPoint(M.BondMidX[number], M.BondMidY[number]);
  Structure->selector = at;
  Structure->selectorVisible = true;
  Structure->update();
}

void Edit_Str::ShowPalettePanel() {
  for (int i = 0; i < 3; ++i) SelectBox[i]->setVisible(i == PanelType);
}

void Edit_Str::SetAttributeLine(const QString& key, const QString& value) {
  const int i = std::clamp(ComboSelect->currentIndex(), 0, 2);
  SetBoxText(CData[i], WithAttributeLine(BoxText(CData[i]), key, value));
}

void Edit_Str::ComboSelect_Click() {
  const int i = std::clamp(ComboSelect->currentIndex(), 0, 2);
  PanelType = i;
  ShowPalettePanel();
  // A panel shown by a redraw (a refresh sent by another window, a save
  // elsewhere) must not pull the focus: focus inside a child window makes
  // it the active one and puts it in front of the window in use.
  if (isActiveEditor()) CData[i]->setFocus();
  if (SuppressEvents) return;
  LabelMod_click(1);
  ShowObjectPanel(i, 0);
  NoScroll_Change();
}

void Edit_Str::NoScroll_Change() {
  if (SuppressEvents) return;
  LabelMod_click(1);
  SelectCurrentObject(PanelType, NoScroll->value());
}

void Edit_Str::CList_Click(int i, int row) {
  if (i < 0 || i > 2 || row < 0 || row >= CList[i]->count()) return;
  const QString t = BoxText(CData[i]);
  if (t.size() >= 20000) {
    core::ShowMessage(QStringLiteral("Too much data..."));
    return;
  }
  const QString key = EntryKey(CList[i]->item(row)->text());
  const bool stereo = key.compare(QLatin1String("ST "), Qt::CaseInsensitive) == 0;
  const bool colour = key.compare(QLatin1String("CL "), Qt::CaseInsensitive) == 0;
  KeyPick pick;
  if (stereo || colour) {
    const QStringList choices = stereo ? StereoChoices(i) : ColourChoices();
    const QString choice =
        ChooseFromMenu ? ChooseFromMenu(choices) : core::PopupChoice(CList[i], choices);
    if (choice.isEmpty()) return;
    pick = PickChoiceKey(t, key, choice);
  } else {
    pick = PickPlainKey(t, key);
  }
  SetBoxText(CData[i], pick.text);
  SetBoxCursor(CData[i], pick.cursor);
  CData[i]->setFocus();
}

void Edit_Str::Element_Click(int index) {
  const int k = index - 21;
  if (k < 0 || k >= 21) return;
  const QString caption = Element[k]->text();
  if (caption.isEmpty()) return;
  SetAttributeLine(QStringLiteral("SY"), caption);
  ShowObjectPanel(-1, 0);
}

void Edit_Str::Palette_MouseDown(int x, int y) {
  const int k = PaletteCellAt(x, y, Palette->cellW, Palette->cellH);
  if (k < 1 || k == 12) return;
  Palette->frame = PaletteFramePosition(k, Palette->cellW, Palette->cellH);
  Palette->update();
  SetAttributeLine(QStringLiteral("BO"), core::SignedNumber(k));
  ShowObjectPanel(-1, 0);
}

void Edit_Str::CFunct_Click(int i, int row) {
  if (i < 0 || i > 2 || row < 0 || row >= CFunct[i]->count()) return;
  ShowObjectPanel(-2, 0);
  CommandText = QStringLiteral("Object ") + ComboSelect->currentText() + core::CrLf +
                QStringLiteral("NO") + core::SignedNumber(LeadingNumber(LabelNo->text())) +
                core::CrLf + CleanAttributeText(BoxText(CData[i]));
  const QString f = CFunct[i]->item(row)->text();
  if (f == QLatin1String("Rotate")) {
    core::CommandReply = core::ReplyPerform;
    core::SendCommand(this, core::CmdRotate);
  } else {
    if (f == QLatin1String("Delete") && i == PanelMolecule) {
      const bool selected = EditMode == ModeSelect;
      if (core::AskMessage(selected ? QStringLiteral("Delete selected atoms?")
                                    : QStringLiteral("Delete entire structure?"),
                           36 + platform::MbDefaultButton2) == 6)
        CommandText = DeleteMoleculeCommand(selected);
    } else {
      CommandText += f;
    }
    form_resize();
    if (f.left(6).compare(QLatin1String("search"), Qt::CaseInsensitive) == 0 && M.AtomCount > 0 &&
        core::Slots[core::SlotMain].SlotLevel != 0) {
      SearchExact = f.contains(QLatin1String("EXA")) ? 1 : 0;
      runSearch();
    }
  }
  if (IsLoaded()) CFunct[i]->clearSelection();
}

void Edit_Str::runSearch() {
  searching_ = true;
  core::CancelFlag = core::CancelNone;
  core::RunLongJob(this);
  searching_ = false;
  if (core::CancelFlag == core::CancelStopped) {
    if (core::HitCount <= 0) core::ShowMessage(core::NothingFoundIncomplete);
    else core::ShowHitList(core::WinCompoundList, QString(), core::IncompleteTitle);
  } else {
    core::ShowHitList(core::WinCompoundList, QString(), QString());
  }
}

void Edit_Str::CData_DragDrop(int panel) {
  if (panel != PanelAtom || core::HandOver.Kind != core::HandOverElement) return;
  SetAttributeLine(QStringLiteral("SY"), core::HandOver.Text.trimmed());
  ShowObjectPanel(-1, 0);
}

// --- Mouse modes ---------------------------------------------------------------------------

void Edit_Str::colourModeLabels() {
  for (int i = 0; i < 4; ++i) {
    QPalette pal = LabelMod[i]->palette();
    pal.setColor(QPalette::Window, i == EditMode ? ActiveColor : InactiveColor);
    LabelMod[i]->setPalette(pal);
  }
}

void Edit_Str::LabelMod_click(int i) {
  if (i > 0 && M.AtomCount == 0) return;
  if (i < 4) {
    SetEditMode(i);
    if (i == ModeDelete) Structure->setCursor(DeletePointer());
    else Structure->setCursor(Qt::CrossCursor);
  }
}

void Edit_Str::clearSelection() { std::fill(M.AtomSelected.begin(), M.AtomSelected.end(), 0); }

void Edit_Str::SetEditMode(int mode) {
  if (EditMode == ModeSelect) {
    EditMode = mode;
    clearSelection();
    ManipulateRequest = -2;
    form_resize();
  } else {
    EditMode = mode;
  }
  colourModeLabels();
}

core::ScreenRegion Edit_Str::drawingRegion(int x, int y) const {
  const QPoint cursor = QCursor::pos();
  core::ScreenRegion r;
  r.Left = static_cast<int16_t>(cursor.x() - x);
  r.Top = static_cast<int16_t>(cursor.y() - y + ModeLabelHeight);
  r.Right = static_cast<int16_t>(cursor.x() - x + Structure->width());
  r.Bottom = static_cast<int16_t>(cursor.y() - y + Structure->height() - ScaleHeight);
  return r;
}

void Edit_Str::Structure_MouseMove(int button, int shift, int x, int y) {
  if (!isActiveEditor()) return;
  const core::ScreenRegion region = drawingRegion(x, y);
  core::ShowHint(QStringLiteral("Drag structure to this area | left mouse: draw | right mouse: modify"),
                 region);
  if (Structure->selectVisible && EditMode == ModeSelect && !Dragging && button == 1) {
    Structure->select = QRect(std::min(AnchorX, x), std::min(AnchorY, y), std::abs(x - AnchorX),
                              std::abs(y - AnchorY));
    Structure->update();
  } else if (button == 2) {
    auto dragStep = [&](std::vector<int> atoms) {
      Dragging = true;
      MoveX = x - AnchorX;
      MoveY = y - AnchorY;
      ManipulateRequest = -2;
      for (int a : atoms)
        if (a >= 1 && a <= M.AtomCount) M.AtomSelected[a] = 2;
      form_resize();
      for (int a : atoms)
        if (a >= 1 && a <= M.AtomCount) M.AtomSelected[a] = 0;
      AnchorX = x;
      AnchorY = y;
    };
    if (EditMode == ModeSelect) {
      dragStep({});
      return;
    }
    if (EditMode == ModeEdit && Hovered.type == ObjAtom) {
      dragStep({Hovered.no});
      return;
    }
    if (EditMode == ModeEdit && Hovered.type == ObjBond && Hovered.no <= M.BondCount) {
      dragStep({M.BondAtom1[Hovered.no], M.BondAtom2[Hovered.no]});
      return;
    }
    if (Dragging) return;
  } else if (Dragging) {
    return;
  }
  // The object under the mouse.
  Structure->markerVisible = false;
  Hovered = FindHover(M, EditMode, CurrentType, CurrentNo, x, y, shift, BondLength);
  if (Hovered.type == ObjAtom) {
    ShowObjectPanel(ObjAtom, Hovered.no);
    Structure->marker = QPoint(M.AtomX[Hovered.no], M.AtomY[Hovered.no]);
    Structure->markerOval = false;
    Structure->markerVisible = true;
  } else if (Hovered.type == ObjBond) {
    ShowObjectPanel(ObjBond, Hovered.no);
    Structure->marker = QPoint(M.BondMidX[Hovered.no], M.BondMidY[Hovered.no]);
    Structure->markerOval = false;
    Structure->markerVisible = true;
  } else {
    SelectCurrentObject(CurrentType, CurrentNo);
    if (Hovered.type == ObjBondEnd) {
      Structure->marker = QPoint(Hovered.x, Hovered.y);
      Structure->markerOval = true;
      Structure->markerVisible = true;
    }
  }
  Structure->newBondVisible = false;
  if (EditMode == ModeDraw && CurrentType == ObjAtom && CurrentNo >= 1 && CurrentNo <= M.AtomCount &&
      (Hovered.no != CurrentNo || Hovered.type == ObjBondEnd)) {
    Structure->newBond = QLine(M.AtomX[CurrentNo], M.AtomY[CurrentNo], Hovered.x, Hovered.y);
    Structure->newBondVisible = true;
    core::ArmTracking(this, region);
  }
  Structure->update();
}

void Edit_Str::Structure_MouseDown(int button, int shift, int x, int y) {
  AnchorX = x;
  AnchorY = y;
  if (button == 1 && (shift & AltKey)) {
    if (M.AtomCount < 1) return;
    core::ClearHandOverRecord();
    Structure->newBondVisible = false;
    ShowObjectPanel(-1, 0);
    core::HandOver.Session = core::MainClient;
    core::HandOver.Drawing = DrawingSlot;
    core::HandOver.DrawingKind = 1;
    OwnDragActive = true;
    if (StartDrag) {
      StartDrag();
    } else {
      auto* drag = new QDrag(Structure);
      drag->setMimeData(core::NewHandOverMimeData());
      drag->setPixmap(windowIcon().pixmap(32, 32));
      drag->exec(Qt::CopyAction);
    }
    OwnDragActive = false;
    return;
  }
  if (EditMode == ModeDelete) {
    if (button != 1) {
      LabelMod_click(1);
    } else if (Hovered.type == ObjAtom || Hovered.type == ObjBond) {
      CommandText = DeleteObjectCommand(Hovered.type, Hovered.no);
      form_resize();
    }
    return;
  }
  if (EditMode == ModeSelect) {
    if (button != 1) return;
    if (Hovered.type == ObjAtom || Hovered.type == ObjBond) {
      if (Hovered.type == ObjAtom) ToggleAtomSelection(M, Hovered.no);
      else ToggleBondSelection(M, Hovered.no);
      ManipulateRequest = -2;
      form_resize();
    } else {
      Structure->select = QRect(x, y, 1, 1);
      Structure->selectVisible = true;
      Structure->update();
    }
    return;
  }
  if (button == 2 && EditMode == ModeEdit && (Hovered.type == ObjAtom || Hovered.type == ObjBond))
    return;
  if (button == 1 && EditMode == ModeEdit && Hovered.type == CurrentType && Hovered.no == CurrentNo &&
      CurrentType != ObjNone) {
    if (CurrentType == ObjAtom) {
      LabelMod_click(0);
    } else {
      const int next = NextBondType(M, CurrentNo, (shift & CtrlKey) != 0, CycleMemory);
      if (next > 0) {
        CommandText = SetCurrentBondCommand(CurrentNo, next);
        ManipulateRequest = -1;
        form_resize();
      }
    }
    return;
  }
  if (button == 2 && EditMode == ModeDraw &&
      ((Hovered.type == CurrentType && Hovered.no == CurrentNo) ||
       (Hovered.type == ObjNone && CurrentType == ObjNone))) {
    LabelMod_click(1);
    return;
  }
  if (!(button == 1 && EditMode == ModeDraw)) {
    SelectCurrentObject(Hovered.type == ObjBondEnd ? ObjNone : Hovered.type, Hovered.no);
    return;
  }
  const DrawPress p = DrawModeLeftPress(M, CurrentType, CurrentNo, Hovered);
  if (!p.command.isEmpty()) {
    CommandText = p.command;
    form_resize();
  }
  if (p.selectAtom > 0) SelectCurrentObject(ObjAtom, p.selectAtom);
}

void Edit_Str::Structure_MouseUp(int, int shift, int, int) {
  Dragging = false;
  if (Structure->selectVisible && EditMode == ModeSelect) {
    const QRect r = Structure->select;
    ApplySelectionRectangle(M, r.left(), r.top(), r.width(), r.height(), shift != 0);
    Structure->selectVisible = false;
    ManipulateRequest = -2;
    form_resize();
  }
}

// --- View toolbar ---------------------------------------------------------------------------

void Edit_Str::LabelScale_Click(int i) {
  ManipulateRequest = 0;
  if (i == 0) {
    Recentre = -1;
  } else if (i >= 1 && i <= 9) {
    ManipulateRequest = -1;
    MoveX = MoveY = RotateStep = 0;
    ZoomFactor = 0;
    switch (i) {
      case 1: MoveX = -30; break;
      case 2: MoveX = 30; break;
      case 3: MoveY = -30; break;
      case 4: MoveY = 30; break;
      case 5:
        if (BondLength < 4) {
          ManipulateRequest = 0;
          return;
        }
        ZoomFactor = 0.8;
        break;
      case 6:
        for (int a = 1; a <= M.AtomCount; ++a)
          if (std::abs(M.AtomX[a]) > 5000 || std::abs(M.AtomY[a]) > 5000) {
            ManipulateRequest = 0;
            return;
          }
        ZoomFactor = 1.25;
        break;
      case 7: RotateStep = -15; break;
      case 8: RotateStep = 15; break;
      case 9: {
        const bool selected = EditMode == ModeSelect;
        if (core::AskMessage(selected ? QStringLiteral("Delete selected atoms?")
                                      : QStringLiteral("Delete entire structure?"),
                             36 + platform::MbDefaultButton2) == 6)
          CommandText = DeleteMoleculeCommand(selected);
        break;
      }
      default: break;
    }
  } else {
    return;
  }
  form_resize();
  if (i == 9) clearSelection();
}

void Edit_Str::LabelScale_MouseDown(int i, int button, int shift) {
  if (i < 9 && button == 1 && shift != 0) Timer1->start(100 + i);
}

void Edit_Str::LabelScale_MouseUp(int) { Timer1->stop(); }

void Edit_Str::Timer1_Timer() {
  if (!Timer1->isActive()) return;
  LabelScale_Click(Timer1->interval() - 100);
}

// --- Commands -------------------------------------------------------------------------------

int16_t Edit_Str::replaceOrAdd() const {
  if (M.AtomCount == 0) return 6;
  // Yes replaces the drawing, No adds to it: Enter keeps what is drawn.
  return core::AskMessage(QStringLiteral("Erase old drawing"), 35 + platform::MbDefaultButton2);
}

void Edit_Str::addParked(int32_t parked) {
  const int before = M.AtomCount;
  SetEditMode(ModeSelect);
  CALLDRAWING(parked, 0, 0, 0, core::MainClient);
  const int32_t slot = ADDDRAWING(DrawingSlot, 1, core::MainClient);
  FREEDRAWING(parked, core::MainClient);
  if (slot > 0) DrawingSlot = slot;
  int32_t atoms = 0, bonds = 0;
  GETSTRUCTURECOUNTS(atoms, bonds, core::MainClient);
  M.AtomSelected.assign(static_cast<size_t>(std::max(atoms, 0)) + 1, 0);
  for (int a = before + 1; a <= atoms; ++a) M.AtomSelected[a] = -1;
}

void Edit_Str::Funktionen_Change() {
  const int16_t code = Funktionen();
  if (code == core::CmdNone) return;
  core::SetStatusMessage(core::MsgNone);
  const bool ask = core::CommandReply == core::ReplyAsk;
  auto applies = [&](bool yes) {
    if (yes) core::CommandReply = core::ReplyApplies;
  };
  switch (code) {
    case core::CmdCopyImage:
      if (ask) applies(DrawingSlot > 0);
      else if (DrawingSlot > 0) {
        CALLDRAWING(DrawingSlot, PendingFlipX, PendingFlipY, PendingAngle, core::MainClient);
        COPYWMF(core::DrawingOptions, core::MainClient);
      }
      break;
    case core::CmdPaste:
      if (ask) {
        applies(true);
        break;
      }
      switch (replaceOrAdd()) {
        case 6: {
          const int32_t r = READCLIPBOARDSTRUCTURE(DrawingSlot, core::MainClient);
          if (r < 1) break;
          DrawingSlot = r;
          clearSelection();
          Recentre = -1;
          form_resize();
          break;
        }
        case 7: {
          const int32_t parked = READCLIPBOARDSTRUCTURE(0, core::MainClient);
          if (parked < 1) break;
          addParked(parked);
          Recentre = -1;
          form_resize();
          break;
        }
        default: break;
      }
      break;
    case core::CmdImportStructure:
      if (ask) {
        applies(true);
        break;
      }
      if (core::ImportStructureFile() == 0) break;
      switch (replaceOrAdd()) {
        case 6: {
          clearSelection();
          const int32_t slot = SAVEDRAWING(DrawingSlot, core::MainClient);
          if (slot > 0) DrawingSlot = slot;
          Recentre = -1;
          form_resize();
          break;
        }
        case 7: {
          const int32_t parked = SAVEDRAWING(0, core::MainClient);
          if (parked < 1) break;
          addParked(parked);
          Recentre = -1;
          form_resize();
          break;
        }
        default: break;
      }
      break;
    case core::CmdExportStructure:
      if (ask) {
        applies(true);
        break;
      }
      CALLDRAWING(DrawingSlot, PendingFlipX, PendingFlipY, PendingAngle, core::MainClient);
      core::SaveStructureFile();
      break;
    case core::CmdRun:
      if (ask || !searching_) break;
      core::EnsureHitListCapacity();
      core::HitBitmap.assign(static_cast<size_t>(core::HitCapacity) + 1, 0);
      core::HitCount = 0;
      SEARCHCOMPBYCONN(core::HitCount, core::HitBitmap, SearchExact, core::MainClient);
      break;
    case core::CmdRotate:
      if (ask) {
        applies(M.AtomCount > 1);
        break;
      }
      if (M.AtomCount <= 1) break;
      core::RotateFlipX = PendingFlipX;
      core::RotateFlipY = PendingFlipY;
      core::RotateAngle = PendingAngle;
      ShowRotateDialog();
      if (!IsLoaded()) return;
      PendingFlipX = core::RotateFlipX;
      PendingFlipY = core::RotateFlipY;
      PendingAngle = core::RotateAngle;
      Recentre = -1;
      form_resize();
      break;
    case core::CmdRefresh:
      if (ask) break;
      DrawFlags = core::DrawingOptions & ~0x20;
      SetFonts();
      form_resize();
      break;
    case core::CmdDatabaseClosing:
      // Sent as a question; the editor never answers it, stays open and
      // forgets its compound.
      EditorCompoundId = 0;
      break;
    case core::CmdMouseLeft:
      if (ask) break;
      Structure->newBondVisible = false;
      Structure->update();
      break;
    case core::CmdSelectStructure:
      if (ask) applies(DrawingSlot > 0);
      else if (DrawingSlot > 0)
        CALLDRAWING(DrawingSlot, PendingFlipX, PendingFlipY, PendingAngle, core::MainClient);
      break;
    default: break;
  }
  if (IsLoaded()) setFunktionen(core::CmdNone);
}

// --- Drag and drop ---------------------------------------------------------------------------

void Edit_Str::dragEnterEvent(QDragEnterEvent* event) {
  if (!core::IsOwnDrop(event)) return;
  if (core::HandOver.Drawing > 0) core::BringUp(this);
  event->acceptProposedAction();
}

void Edit_Str::dragMoveEvent(QDragMoveEvent* event) {
  if (core::IsOwnDrop(event)) event->acceptProposedAction();
}

void Edit_Str::dropEvent(QDropEvent* event) {
  if (!core::IsOwnDrop(event)) return;
  event->acceptProposedAction();
  const QPoint p = event->position().toPoint();
  if (Structure->geometry().contains(p)) Structure_DragDrop();
}

bool Edit_Str::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CData[1]->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* e = static_cast<QDragMoveEvent*>(event);
      if (core::IsOwnDrop(e)) e->acceptProposedAction();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      if (core::IsOwnDrop(e)) {
        e->acceptProposedAction();
        CData_DragDrop(PanelAtom);
      }
      return true;
    }
  }
  return platform::Form::eventFilter(watched, event);
}

void Edit_Str::Structure_DragDrop() {
  if (OwnDragActive) return;   // this editor's own Alt drag
  if (PanelType == PanelAtom && core::HandOver.Kind == core::HandOverElement) {
    SetAttributeLine(QStringLiteral("SY"), core::HandOver.Text.trimmed());
    ShowObjectPanel(-1, 0);
    return;
  }
  if (core::HandOver.Drawing <= 0) return;
  const core::HandOverRecord offered = core::HandOver;
  switch (replaceOrAdd()) {
    case 6: {
      clearSelection();
      SETDRAWING(offered.DrawingKind, offered.Drawing, PendingFlipX, PendingFlipY, PendingAngle,
                 DrawFlags, offered.Session, core::MainClient);
      const int32_t slot = SAVEDRAWING(DrawingSlot, core::MainClient);
      if (slot > 0) DrawingSlot = slot;
      // A drawing of the template database belongs to no compound here.
      if (offered.CompoundId > 0 && offered.Session == core::MainClient)
        EditorCompoundId = offered.CompoundId;
      break;
    }
    case 7: {
      SETDRAWING(offered.DrawingKind, offered.Drawing, PendingFlipX, PendingFlipY, PendingAngle,
                 DrawFlags, offered.Session, core::MainClient);
      const int32_t parked = SAVEDRAWING(0, core::MainClient);
      if (parked < 1) return;
      addParked(parked);
      break;
    }
    default: return;
  }
  Recentre = -1;
  form_resize();
}

void RegisterStructureEditor() {
  core::CreateStructureEditor = [] { return static_cast<platform::Form*>(new Edit_Str); };
}

}  // namespace editors
