/*
 * Shows a periodic table in which elements can be selected, dragged to other windows or looked up
 * for their isotopes. Form_Load places the elements in the grid, and form_resize works out the
 * cell size and offsets that painting and mouse handling share. A mouse move turns the pointer
 * position into HoveredElement and fills the line at the top; a mouse press then acts on that
 * element, not on its own coordinates. The selection is kept as flags plus a count that must
 * agree. A drag copies the selected symbols into the shared hand-over record before it starts.
 */
#include "chemtools/perioden.h"
#include "core/mdi.h"

#include <QDrag>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/hand_over.h"
#include "core/help.h"
#include "core/info_form.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace chemtools {
namespace {

constexpr int32_t HelpTopicPerioden = core::HelpPeriodicTable;
// Height of the element line in twips; the constructor turns it into pixels.
constexpr int InfoLineTwips = 255;
// Width of one print zone in average characters; fields of the element line start at multiples of
// it.
constexpr int PrintZoneChars = 14;
constexpr int MaxIsotopeIndex = 109;

const QColor Background(0, 255, 255);
const QColor SelectedCell(0, 128, 128);
const QColor PlainCell(192, 192, 192);

const QString HintNoSelection = QStringLiteral("Left mouse: select | Right mouse: show isotopes");
const QString HintSelection = QStringLiteral(
    "Shift left mouse: multiple selection | Alt left mouse: drag | Right mouse: show isotopes");

// The grid is scaled by this font: form_resize takes the width of "WW" in it as the cell size, so
// a larger font enlarges the whole table.
QFont SymbolFont() {
  QFont f;
  f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                 QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(6.75);
  f.setBold(true);
  return f;
}

QFont LineFont() {
  QFont f;
  f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                 QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(8.25);
  f.setBold(true);
  return f;
}

// The symbol the start-up tables hold, or the engine's when they are empty.
QString SymbolOf(int16_t n) {
  // The range test comes first, so the table is indexed only with 0 to 255; any other number goes
  // to the engine.
  if (n >= 0 && n < 256 && !core::ElementSymbols[n].isEmpty()) return core::ElementSymbols[n];
  std::string symbol;
  double mass = 0;
  int16_t kind = 0;
  GETELEMENTINFO(n, symbol, mass, kind);
  return platform::fromEngine(symbol).trimmed();
}

// Rounded division towards minus infinity, so that a position left of or
// above the grid lies outside it.
int FloorDiv(int a, int b) { return static_cast<int>(std::floor(static_cast<double>(a) / b)); }

// Fixed-point text with at most `decimals` decimals, at least `keep`.
QString TrimmedFixed(double value, int decimals, int keep) {
  // With three decimals and none to keep, 1.00794 becomes "1.008", while 4 goes from "4.000" to
  // "4." and then loses the bare point. With one to keep, 100 stays "100.0".
  QString t = QString::number(value, 'f', decimals);
  const qsizetype point = t.indexOf(QLatin1Char('.'));
  if (point < 0) return t;
  qsizetype end = t.size();
  while (end > point + 1 + keep && t[end - 1] == QLatin1Char('0')) --end;
  if (end == point + 1 && keep == 0) --end;
  return t.left(end);
}

}  // namespace

// Fills the grid by atomic number and jumps over the gaps of the upper rows. Helium moves from
// column 2 to 32, boron from 3 to 27 and titanium from 4 to 18; from row 6 on there are no jumps.
// Cells without an element stay 0, as do column 0 and row 0, which Form_MouseMove uses for
// positions outside the grid.
ElementGrid PlaceElements() {
  ElementGrid grid{};
  int row = 1, column = 0;
  for (int n = 1; n <= TableElements; ++n) {
    ++column;
    if (column == TableColumns + 1) {
      column = 1;
      ++row;
    }
    // The jumps test the column just reached, so they have to run after the step to the next
    // column or row and before the element is stored.
    if (row == 1 && column == 2) column = 32;
    if (row <= 3 && column == 3) column = 27;
    if (row <= 5 && column == 4) column = 18;
    grid[static_cast<size_t>(column)][static_cast<size_t>(row)] = static_cast<int16_t>(n);
  }
  return grid;
}

QString AbundanceText(float percent) {
  // "000.0###": three integer digits with leading zeros, one to four decimals.
  QString t = TrimmedFixed(static_cast<double>(percent), 4, 1);
  const qsizetype point = t.indexOf(QLatin1Char('.'));
  // Pads to three integer digits; the lines below then swap each leading zero for two spaces.
  // 98.93 becomes "098.93" and then two spaces and "98.93"; 0.0115 becomes "000.0115" and then
  // four spaces and "0.0115". The test for two zeros must come first, since the test for one would
  // match as well.
  if (point >= 0 && point < 3) t = QString(3 - point, QLatin1Char('0')) + t;
  if (t.startsWith(QLatin1String("00")))
    t = QStringLiteral("    ") + t.mid(2);
  else if (t.startsWith(QLatin1Char('0')))
    t = QStringLiteral("  ") + t.mid(1);
  t += QStringLiteral(" %");
  const qsizetype comma = t.indexOf(QLatin1Char(','));
  if (comma >= 0) t[comma] = QLatin1Char('.');
  return t;
}

QString SpinText(float spin, float radioactive) {
  QString t = QStringLiteral("Spin ");
  if (spin < 0) {
    t += QStringLiteral("unknown");
  } else if (spin == 0) {
    t += QLatin1Char('0');
  } else if (spin == std::floor(spin)) {
    t += QString::number(static_cast<long>(spin));
  } else {
    t += QString::number(static_cast<double>(spin) * 2, 'g', 7) + QStringLiteral("/2");
  }
  if (radioactive > 0) t += QStringLiteral("\t*");
  return t;
}

QString MassText(double mass) { return TrimmedFixed(mass, 3, 0); }

// Builds a table separated by tabs, whose rows must keep the column order of the heading line.
QString IsotopeList(int16_t n) {
  const QString symbol = SymbolOf(n);
  QString text = QStringLiteral("Nucleus\tAbund.\tSpin\tRadioactive") + core::CrLf;
  std::vector<NucleonInfo> isotopes;
  for (int16_t index = 1; index <= MaxIsotopeIndex; ++index) {
    NucleonInfo info;
    GETNUCLEONINFO(1, n, index, info);
    // The first index without a nucleus ends the list, so the engine's entries are expected to
    // have no gaps; the fixed limit only bounds the loop.
    if (info.present == 0) break;
    isotopes.push_back(info);
  }
  // The natural isotopes first, where the reader looks: an element has up
  // to two dozen artificial ones, which follow.  Each group by mass number.
  std::stable_sort(isotopes.begin(), isotopes.end(),
                   [](const NucleonInfo& a, const NucleonInfo& b) {
                     const bool naturalA = a.abundancePercent > 0;
                     const bool naturalB = b.abundancePercent > 0;
                     if (naturalA != naturalB) return naturalA;
                     // Nuclei with the same mass number in one group keep the engine's order,
                     // because the sort is stable.
                     return a.massNumber < b.massNumber;
                   });
  for (const NucleonInfo& info : isotopes)
    text += QString::number(info.massNumber) + symbol + QLatin1Char('\t') +
            AbundanceText(info.abundancePercent) + QLatin1Char('\t') +
            SpinText(info.spin, info.radioactive) + core::CrLf;
  return text;
}

// --- The element line -------------------------------------------------------

ElementLine::ElementLine(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("InfoLine"));
  setFont(LineFont());
  setAutoFillBackground(true);
  QPalette p = palette();
  // The automatic background is painted in the Window colour. Without this the line would inherit
  // the table's background colour from its parent.
  p.setColor(QPalette::Window, p.color(QPalette::Button));
  setPalette(p);
}

void ElementLine::SetFields(const QStringList& fields) {
  // The mouse reports many moves within one cell; equal fields return here and cost no repaint.
  if (fields == fields_) return;
  fields_ = fields;
  update();
}

void ElementLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  const QFontMetrics fm(font());
  const int zone = PrintZoneChars * fm.averageCharWidth();
  int x = 0;
  for (int i = 0; i < fields_.size(); ++i) {
    // Goes to the next zone even when the text ends exactly on a boundary, so two fields never
    // touch: with a zone of 84, both 84 and 90 lead to 168.
    if (i > 0) x = (x / zone + 1) * zone;   // the next print zone
    painter.drawText(x, fm.ascent(), fields_[i]);
    x += fm.horizontalAdvance(fields_[i]);
  }
}

// --- The window -------------------------------------------------------------

Perioden::Perioden(QWidget* parent)
    : platform::Form(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Perioden"));
  setWindowTitle(QStringLiteral("Periodic Table of Elements"));
  setProperty("HelpContextID", HelpTopicPerioden);
  setFont(SymbolFont());
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Background);
  setPalette(p);
  // Without tracking, moves arrive only while a button is held, and HoveredElement would not be
  // set before a click.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);

  InfoLine = new ElementLine(this);
  // The lower limit of 1 keeps the division below from failing.
  const int twips = std::max<int>(1, platform::TwipsPerPixelY());
  // Adding half a divisor rounds to the nearest pixel: at 15 twips per pixel, 255 twips give 17.
  // form_resize later changes the width but keeps this height.
  InfoLine->setGeometry(0, 0, width(), (InfoLineTwips + twips / 2) / twips);

  HScroll1 = new QScrollBar(Qt::Horizontal, this);
  HScroll1->setObjectName(QStringLiteral("HScroll1"));
  // Moving the thumb to the right moves the grid to the left: the value runs
  // from 0 at the left down to a negative number at the right.
  HScroll1->setInvertedAppearance(true);
  // Turns the keys and the wheel round as well, so that they agree with the mirrored bar.
  HScroll1->setInvertedControls(true);
  HScroll1->hide();
  connect(HScroll1, &QScrollBar::valueChanged, this, [this] { HScroll1_Change(); });

  // Never shown by this class; it is the source object of the drag and marks the cell where the
  // drag began.
  Labeldrag = new QLabel(this);
  Labeldrag->setObjectName(QStringLiteral("Labeldrag"));
  Labeldrag->hide();

  resize(640, 200);
}

Perioden::~Perioden() = default;

// Starts with nothing selected or hovered. From here on SelectedCount must equal the number of
// true flags in ElementSelected, since hints and drags are decided by the count alone.
void Perioden::Form_Load() {
  ElementPosition = PlaceElements();
  ElementSelected.fill(false);
  SelectedCount = 0;
  HoveredElement = 0;
}

void Perioden::Funktionen_Change() {
  // Every code is ignored.
  if (Funktionen() != 0) setFunktionen(0);
}

void Perioden::resizeEvent(QResizeEvent* event) {
  platform::Form::resizeEvent(event);
  form_resize();
}

// Fits the window to the grid: surplus width and height are cut off, and missing width brings up
// the scroll bar. Missing height is left as it is.
void Perioden::form_resize() {
  // Resizing the outer window below sends a resize event that leads back here; the flag stops that
  // inner call. A minimized window has no useful size to fit.
  if (resizing_ || isMinimized() || window()->isMinimized()) return;
  const QFontMetrics fm(font());
  CellSize = std::max(1, fm.horizontalAdvance(QStringLiteral("WW")));
  // Inside the main window the surrounding subwindow has to be resized, not the form. It is
  // changed by the difference, which leaves room for its borders.
  QWidget* outer = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (!outer) outer = this;

  int clientWidth = width();
  int clientHeight = height();
  const int neededWidth = NeededWidth();
  if (neededWidth < clientWidth) {
    resizing_ = true;
    outer->resize(outer->width() - (clientWidth - neededWidth), outer->height());
    resizing_ = false;
    clientWidth = neededWidth;
    HScroll1->hide();
  } else if (neededWidth > clientWidth) {
    // With a grid of 640 and a client width of 500 the range is -140 to 0, and the value serves
    // directly as the grid's offset. If the new range forces the value to change, the signal calls
    // this method again; that call sets the same range and ends.
    HScroll1->setRange(clientWidth - neededWidth, 0);
    HScroll1->show();
  } else {
    HScroll1->hide();
  }
  // isHidden reports whether the bar itself was hidden, so the answer also holds before the window
  // is on screen, when isVisible would still be false.
  const bool scrolling = !HScroll1->isHidden();
  OffsetX = scrolling ? HScroll1->value() : 0;

  InfoLine->setGeometry(0, 0, clientWidth, InfoLine->height());
  const int scrollHeight = HScroll1->sizeHint().height();
  const int neededHeight = TableRows * CellSize + InfoLine->height() + (scrolling ? scrollHeight : 0);
  if (neededHeight < clientHeight) {
    resizing_ = true;
    outer->resize(outer->width(), outer->height() - (clientHeight - neededHeight));
    resizing_ = false;
    clientHeight = neededHeight;
  }
  OffsetY = InfoLine->height();
  HScroll1->setGeometry(0, clientHeight - scrollHeight, clientWidth, scrollHeight);
  HScroll1->setSingleStep(CellSize);
  HScroll1->setPageStep(3 * CellSize);
  Labeldrag->resize(CellSize, CellSize);
  update();
}

// The full layout runs because it reads the new bar value into OffsetX and then repaints.
void Perioden::HScroll1_Change() { form_resize(); }

void Perioden::paintEvent(QPaintEvent*) {
  // The cell size is still 0 until form_resize has run.
  if (CellSize <= 0) return;
  QPainter painter(this);
  const QFontMetrics fm(font());
  const int symbolHeight = fm.height();
  const int w = width(), h = height();
  painter.setPen(palette().color(QPalette::WindowText));
  // One line more than there are rows, to close the bottom edge; the columns below are drawn the
  // same way.
  for (int i = 0; i <= TableRows; ++i) {
    const int y = OffsetY + i * CellSize;
    painter.drawLine(0, y, w, y);
  }
  for (int j = 0; j <= TableColumns; ++j) {
    const int x = OffsetX + j * CellSize;
    painter.drawLine(x, 0, x, h);
  }
  for (int j = 1; j <= TableColumns; ++j) {
    for (int i = 1; i <= TableRows; ++i) {
      const int16_t n = ElementPosition[static_cast<size_t>(j)][static_cast<size_t>(i)];
      if (n == 0) continue;
      // Both corners lie one pixel inside the grid lines, so the fill does not cover them: with a
      // cell of 20 and no offset, the first cell fills 1 to 19 between lines at 0 and 20.
      const int x1 = OffsetX + (j - 1) * CellSize + 1, y1 = OffsetY + (i - 1) * CellSize + 1;
      const int x2 = OffsetX + j * CellSize - 1, y2 = OffsetY + i * CellSize - 1;
      painter.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)),
                       ElementSelected[static_cast<size_t>(n)] ? SelectedCell : PlainCell);
      const QString symbol = SymbolOf(n);
      const int left = (CellSize - fm.horizontalAdvance(symbol)) / 2 + (j - 1) * CellSize + OffsetX;
      const int top = (CellSize - symbolHeight) / 2 + (i - 1) * CellSize + OffsetY;
      painter.drawText(left, top + fm.ascent(), symbol);
    }
  }
}

void Perioden::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  Form_MouseMove(event->buttons(), event->modifiers(), p.x(), p.y());
}

// Passes the one button that caused the press, while a move passes the set of buttons being held.
void Perioden::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  Form_MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void Perioden::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    core::ShowHelpTopic(HelpTopicPerioden);
    return;
  }
  platform::Form::keyPressEvent(event);
}

// Shows the hint, then checks for a drag, and only then updates HoveredElement. The drag test
// therefore still refers to the element found by the previous move.
void Perioden::Form_MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x, int y) {
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  core::ScreenRegion region;
  region.Left = static_cast<int16_t>(origin.x());
  region.Right = static_cast<int16_t>(origin.x() + width());
  region.Top = static_cast<int16_t>(origin.y() + InfoLine->height());
  region.Bottom = static_cast<int16_t>(origin.y() + height());
  core::ShowHint(SelectedCount < 1 ? HintNoSelection : HintSelection, region);

  // True when the hovered element is the only one selected, or when nothing is selected. With a
  // larger selection a plain left drag does not start here; Form_MouseDown starts one with Alt.
  if ((buttons & Qt::LeftButton) && HoveredElement != 0 &&
      SelectedCount == (ElementSelected[static_cast<size_t>(HoveredElement)] ? 1 : 0)) {
    StartDrag(x, y);
    return;
  }

  if (CellSize <= 0) return;
  // Rounding down matters left of the grid: with a cell of 20, x = 45 gives column 3 and x = -1
  // gives column 0, where plain integer division would give column 1.
  int column = FloorDiv(x - OffsetX, CellSize) + 1;
  int row = FloorDiv(y - OffsetY, CellSize) + 1;
  // Positions outside are sent to index 0, whose cells hold no element, so the lookup needs no
  // special case.
  if (column < 1 || column > TableColumns) column = 0;
  if (row < 1 || row > TableRows) row = 0;
  HoveredElement = ElementPosition[static_cast<size_t>(column)][static_cast<size_t>(row)];
  if (HoveredElement == 0) {
    InfoLine->Clear();
    return;
  }
  std::string symbol;
  double mass = 0;
  int16_t kind = 0;
  GETELEMENTINFO(HoveredElement, symbol, mass, kind);
  InfoLine->SetFields({QStringLiteral("Element: ") + SymbolOf(HoveredElement),
                       QStringLiteral("No: ") + QString::number(HoveredElement) + QLatin1Char(' '),
                       QStringLiteral("Mass: ") + MassText(mass)});
}

void Perioden::Form_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x,
                              int y) {
  // Protects the flag array from a bad index and ignores clicks on empty cells.
  if (HoveredElement <= 0 || HoveredElement > TableElements) return;
  const auto hovered = static_cast<size_t>(HoveredElement);
  if (button != Qt::LeftButton) {
    ShowIsotopes();
    return;
  }
  if (modifiers & Qt::AltModifier) {
    if (SelectedCount > 0) StartDrag(x, y);
    return;
  }
  if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) {
    ElementSelected[hovered] = !ElementSelected[hovered];
    // The count follows the flag just switched, which keeps the two in step.
    SelectedCount = static_cast<int16_t>(SelectedCount + (ElementSelected[hovered] ? 1 : -1));
  } else {
    // A plain click selects just this element; a click on the only
    // selected element deselects it.
    for (size_t n = 1; n < ElementSelected.size(); ++n)
      if (n != hovered) ElementSelected[n] = false;
    // Makes the switch below end in the right state. With three selected, the hovered flag is
    // cleared here and then set, leaving one. With only the hovered one selected it stays set and
    // is switched off. The old count is needed for this, so it is reset only afterwards.
    if (SelectedCount > 1) ElementSelected[hovered] = false;
    SelectedCount = 0;
    ElementSelected[hovered] = !ElementSelected[hovered];
    if (ElementSelected[hovered]) SelectedCount = 1;
  }
  // Also asks for the repaint that shows the new selection.
  form_resize();
}

void Perioden::StartDrag(int x, int y) {
  if (CellSize > 0)
    Labeldrag->move(OffsetX + FloorDiv(x - OffsetX, CellSize) * CellSize,
                    OffsetY + FloorDiv(y - OffsetY, CellSize) * CellSize);
  // The symbols below are appended to the record's text, so the old content has to go first. They
  // follow atomic number, not the order of the clicks, each with a space in front: hydrogen and
  // oxygen give " H O".
  core::ClearHandOverRecord();
  core::HandOver.Kind = core::HandOverElement;
  for (int16_t n = 1; n <= TableElements; ++n)
    if (ElementSelected[static_cast<size_t>(n)])
      core::HandOver.Text += QLatin1Char(' ') + SymbolOf(n);
  // Comes last because the drag runs until the drop, so the record must be complete by then.
  BeginDrag();
}

void Perioden::BeginDrag() {
  QPixmap outline(std::max(CellSize, 1), std::max(CellSize, 1));
  outline.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is handed to the drag.
    QPainter p(&outline);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's size, so it is
    // made smaller to keep the right and bottom edges inside the pixmap.
    p.drawRect(outline.rect().adjusted(0, 0, -1, -1));
  }
  // exec runs its own event loop, in which the drag object may already be deleted; the QPointer
  // shows this, and the delete at the end is then skipped.
  QPointer<QDrag> drag = new QDrag(Labeldrag);
  drag->setMimeData(core::NewHandOverMimeData());
  drag->setPixmap(outline);
  drag->setHotSpot(QPoint(outline.width() / 2, outline.height() / 2));
  drag->exec(Qt::CopyAction);
  if (drag) drag->deleteLater();
}

// Expects HoveredElement to name an element, which Form_MouseDown checks before it calls.
void Perioden::ShowIsotopes() {
  const int16_t n = HoveredElement;
  core::ShowInfoText(QStringLiteral("Information: Isotopes of ") + SymbolOf(n), IsotopeList(n));
}

Perioden* ShowPeriodicTable() {
  static QPointer<Perioden> instance;
  Perioden* form = platform::Form::IsOpen(instance) ? instance.data() : nullptr;
  if (!form) {
    form = new Perioden;
    instance = form;
    // The window starts 400 pixels larger each way because form_resize can only shrink it to the
    // grid, never enlarge it.
    if (QMdiSubWindow* sub = core::AddChildWindow(form))
      // The first resize fits the window to the grid.
      sub->resize(form->width() + 400, form->height() + 400);
    form->Show();
  }
  core::BringUp(form);
  // Gives the form the keyboard, so that F1 reaches its keyPressEvent.
  form->setFocus();
  return form;
}

}  // namespace chemtools
