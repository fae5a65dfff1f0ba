// The data display window: one class for the seven kinds of result window
// (single compound, property or reference paging through the database;
// lists of compounds, properties, references and compound pairs paging
// through their own hit list).  Every instance keeps its own copy of what it
// shows, so later searches and other windows never change it.
//
// The window's procedures are spread over several files: paging.cpp (fonts,
// rows per page, page and record loading), list_views.cpp (the drawing step
// and the three tables), single_views.cpp (the single-record panels),
// page_strip.cpp (the page strip and the page entry), display_keys.cpp (the
// keys and the space bar's selection) and display.cpp (life cycle, caption,
// keep button, activation and commands).
#pragma once

#include <QFont>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "editors/record_views.h"
#include "engine/engine_types.h"
#include "platform/form.h"

class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QPushButton;
class QScrollBar;
class QTimer;

namespace core {
class PanelPainter;
class PictureBox;
class RowMark;
}  // namespace core

namespace results {

class PageStrip;
using core::PanelPainter;
using core::PictureBox;
using core::RowMark;

// Sizes of the per-row arrays.
inline constexpr int MaxRows = 20;            // rows of a page (RowIds 1..20)
inline constexpr int MaxPropertyLines = 30;   // property lines per row (RowPropertyIds 1..30)
inline constexpr int MaxReferenceRows = 30;   // rows of the references panel (RefLineIds 1..30)
using editors::MaxReferenceLines;             // lines of a reference text (RefLabels 1..40)
inline constexpr int MaxIdLines = 1000;       // lines of the identification block
inline constexpr int32_t ChainLimit = 32600;  // properties of a compound, references of its properties

// The page strip's buttons.
enum StripButtonCode : int16_t {
  StripNone = -1,
  StripFirst = 0,
  StripBack10 = 1,
  StripPrevious = 2,
  StripNext = 3,
  StripForward10 = 4,
  StripLast = 5,
};

// Repeat intervals of the page strip (ms).
inline constexpr int StripFirstDelay = 500;
inline constexpr int StripStepInterval = 100;

class Display : public platform::Form {
  Q_OBJECT

 public:
  explicit Display(QWidget* parent = nullptr);
  ~Display() override;

  // --- Identity and source ---------------------------------------------------
  int16_t WindowSlot = 0;
  int16_t DisplayKind = 0;
  bool IsSingle = false;
  QString KindCaption;
  QString WindowCaption;
  QString ListTitle;
  QString ListFile;
  int32_t DisplaySession = 0;
  int16_t SourceSlot = 1;
  int32_t DatabaseRecordCount = 0;
  int32_t HelpContext = 0;

  // --- Paging ----------------------------------------------------------------
  int32_t CurrentPage = 1;
  int32_t PageCount = 1;
  int16_t RowsPerPage = 1;
  int16_t RowsOnPage = 0;
  int16_t CurrentRow = 1;
  std::array<int32_t, MaxRows + 1> RowIds{};
  bool LayoutPending = false;
  bool Resizing = false;
  bool Loading = false;

  // --- List contents -----------------------------------------------------------
  HitBitmap Hits;
  int32_t HitTotal = 0;
  // Selected records (layout of Hits); on the pair list one word per pair,
  // non-zero = selected.
  std::vector<uint16_t> Selection;
  int32_t SelectedCount = 0;
  int16_t PairColumnCount = 2;
  std::vector<int32_t> PairColumn1, PairColumn2, PairColumn3;   // pairs 1..HitTotal

  // --- Extraction job (code 16 runs it) ----------------------------------------------
  int16_t PendingExtraction = 0;    // the engine job, 1 to 7; set just before the progress window
  int32_t ExtractCompoundId = 0;    // compound whose properties job 4 lists; 0 = none
  int32_t ExtractReferenceId = 0;   // reference whose properties job 4 lists; 0 = none

  // --- The record shown and its parts ----------------------------------------------
  int32_t ShownCompoundId = 0;
  int32_t ShownPropertyId = 0;
  int32_t ShownReferenceId = 0;
  int16_t StructureKind = 0;
  int32_t StructureNumber = 0;
  QString CompoundNames;
  QString Formula;
  int32_t CasNumber = 0;
  int32_t MassThousandths = 0;
  int32_t FirstPropertyId = 0;
  int16_t IdLineCount = 1;
  std::vector<QString> IdLabels, IdValues;   // lines 1..IdLineCount (element 0 unused)
  QString PropertyText;
  QString ReferenceText;
  int16_t BinKind = 0;
  int32_t BinValue = 0;

  // --- Per-row data of the page (element 0: header row of the property table) --
  std::array<QString, MaxRows + 1> RowNames, RowInfo, RowLabel, RowText2;
  std::array<int16_t, MaxRows + 1> RowStructureKind{};
  std::array<int32_t, MaxRows + 1> RowStructureNumber{}, RowFirstPropertyId{};
  std::array<int32_t, MaxRows + 1> RowLineCount{}, RowScrollValue{};
  std::array<std::array<int32_t, MaxPropertyLines + 1>, MaxRows + 1> RowPropertyIds{};
  std::array<int32_t, MaxRows + 1> RowCompoundIds{}, RowReferenceIds{};
  std::array<int16_t, MaxRows + 1> RowFlipX{}, RowFlipY{}, RowAngle{};
  std::array<int32_t, MaxRows + 1> RowTop{}, RowBottom{};
  std::array<QString, MaxReferenceLines + 1> RefLabels, RefText1, RefText2;
  std::array<int32_t, MaxReferenceRows + 1> RefLineIds{};
  HitBitmap UsedReferences;
  int32_t UsedReferenceCount = 0;

  // --- Layout values (pixels) --------------------------------------------------------
  int32_t DataLineHeight = 0;
  int32_t LabelColumnWidth = 0;
  int32_t PropertyLineHeight = 0, ReferenceLineHeight = 0, IdLineHeight = 0;
  int32_t PropertyLinesVisible = 0, ReferenceLinesVisible = 0;
  int32_t PropCompoundX = 0, PropReferenceX = 0, PropTextX = 0;
  int32_t RefLabelX = 0, RefTextX = 0;

  // --- Interaction state -------------------------------------------------------------
  int16_t PressX = 0, PressY = 0;
  int16_t StripState = 0;
  int16_t StripLitButton = StripNone;
  int16_t StripButton = StripNone;
  int16_t StripButtonWidth = 1;

  // --- Controls --------------------------------------------------------------------
  PageStrip* PageScroll = nullptr;
  QLabel* LabelPage = nullptr;
  QLineEdit* TextPage = nullptr;
  QLabel* LabelPageMax = nullptr;
  QPushButton* CommandKeep = nullptr;
  QLabel* LabelKeep = nullptr;
  PictureBox* PictureSingleComp = nullptr;
  PictureBox* PictureCompID = nullptr;
  QScrollBar* IDScroll = nullptr;
  PictureBox* PicturePropList = nullptr;
  QScrollBar* PropScroll = nullptr;
  RowMark* PropSelection = nullptr;
  PictureBox* PictureRefList = nullptr;
  QScrollBar* RefScroll = nullptr;
  RowMark* RefSelection = nullptr;
  PictureBox* PellinDraw = nullptr;
  RowMark* SelectionMark = nullptr;
  PictureBox* PellinData = nullptr;
  QScrollBar* PellinPhysScroll = nullptr;
  PictureBox* PictureSingleProp = nullptr;
  QScrollBar* PropTextScroll = nullptr;   // the property text's lines
  PictureBox* PictureSingleRef = nullptr;
  PictureBox* CGraph = nullptr;
  PictureBox* Lupe = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;

  // The window's own font (the screen font); the panels carry copies.
  QFont WindowFont;

  // --- Procedures ----------------------------------------------------------------------
  // Releases the binary item of the current property (kinds 1 and 2).
  void FreeBinData();

  // Screen font of the window and its panels; rows per page and record count.
  void SetFonts();
  void UpdateRowSettings();

  // Loads CurrentPage (a list page, a record or a pair); draws when redraw is
  // non-zero.
  void FillPage(int16_t redraw);
  // Reads a compound into the current-compound fields and the
  // identification block.
  void BuildCompoundIdBlock(int32_t number);

  // The drawing step: lays out and draws the whole window.
  void Form_Resize();
  // Builds the caption; false when the window is minimised (nothing is
  // laid out then).
  bool BuildCaption();

  // Keep button, activation.
  void CommandKeep_Click();
  void Form_Activate();
  void Form_Deactivate();

  // Page strip and page entry.
  void Timer1_Timer();
  void PageScroll_MouseDown(int x, int y);
  void PageScroll_MouseMove(int x, int y, bool buttonHeld);
  void PageScroll_MouseUp();
  void TextPage_GotFocus();
  void TextPage_Enter();

  // Keys; the Down functions return true when the window used the key.
  bool Form_KeyDown(int key);
  bool Form_KeyPress(int character);
  void Form_KeyUp();

  // Row marks of the tables.
  void SelectCompoundRow();
  void DrawCompoundRowLabel(int row);
  void SelectPropertyRow();
  void SelectReferenceRow();
  void MarkPropertyRow(int row);
  void MarkReferenceRow(int row);
  void PellinPhysScroll_Change();

  // Scrolled panels of the single compound window.
  void IDScroll_Change();
  void PropScroll_Change();
  void RefScroll_Change();
  // Scrolled text of the single property window.
  void PropTextScroll_Change();

  // Whether a record (a pair on the pair list) is selected.
  bool IsSelected(int32_t record) const;
  // Toggles the selection of the current row (the current pair).
  void ToggleCurrentRowSelection();

  // The window's MDI frame, when it has one.
  QMdiSubWindow* SubWindow() const;
  bool IsMinimised() const;
  // Changes the window's outer height so its inner height becomes h.
  void SetInnerHeight(int h);

  // Shows a hover text in the status line for the control's screen area.
  void ShowHoverHint(QWidget* control, const QString& text);

 protected:
  void Form_Load() override;
  void Form_Unload() override;
  void Funktionen_Change() override;

  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createControls();
  void placeTopRow();
  void showPanelsOfKind();
  void connectToArea();

  // Drawing of the kinds.
  void drawCompoundTable();
  void drawPropertyTable();
  void drawReferenceTable();
  void drawSingleCompound();
  void drawSingleProperty();
  void drawSingleReference();
  void drawBinaryPanel();
  void drawStructurePanel();
  void drawReferencePanel();
  // Label and value lines of a record's text, one layout for every panel,
  // from top on; returns the y below the last line.
  int32_t drawFieldLines(PanelPainter& p, const std::vector<std::pair<QString, QString>>& lines,
                         int32_t width, int32_t top);
  // The single property's text: the scroll bar fitted to it, then the text
  // drawn from the scroll position; drawPropertyText draws it width wide
  // from line firstLine on and returns its bottom as if drawn from the top.
  void layoutPropertyText();
  int32_t drawPropertyText(int32_t width, int32_t firstLine);
  void fillCompoundRows();
  void drawCompoundRowLabel(PanelPainter& p, int row);
  void markPropertyRow(PanelPainter& p, int row);
  void markReferenceRow(PanelPainter& p, int row);
  // Puts the row mark of a table beside the current row, centred left of
  // columnRight; hides it when the page has no current row.
  void placeRowMark(PictureBox* panel, QWidget* mark, int columnRight);
  void resizeBitmaps();

  int16_t lastFillRows_ = 0;       // RowsPerPage at the previous fill
  int16_t lastDataRows_ = 0;       // CompoundDataRows at the previous drawing
  bool fitPropertyList_ = false;   // the property list fits its height once
  bool active_ = false;
  bool areaConnected_ = false;
};

// Pure rules of the window, for its procedures and for tests.

// The kind's caption: "Single Compound" ... "List of Pairs"; empty for an
// unknown kind.
QString KindCaptionOf(int16_t kind);
int32_t HelpContextOf(int16_t kind);

// The full caption (the registry's title): kind caption with its slot
// letter, ": " title, the count, ", saved " file, "Template: " in front.
QString MakeWindowCaption(const QString& kindCaption, int16_t kind, const QString& title,
                          int32_t hitTotal, const QString& file, bool onTemplate);

// The slot letter: "A" for slot 1 ... "E" for slot 5.
QString SlotLetter(int16_t slot);

// Tells the main window to enable or disable its graph button (button 10
// of the tool bar); set by the main window, does nothing by default.
extern std::function<void(bool enabled)> EnableGraphButton;

// Creates a data display window from the cells of the registry and shows
// it as a child of the main window's MDI area (a top-level window when there
// is none).
platform::Form* CreateDisplay();

// Makes CreateDisplay the registry's way to create a data display window.
void RegisterDisplayWindow();

// Opens a single window of kind 1, 2 or 3 on the main database, starting on
// the kind's current-record cell (CurrentCompoundId ...), in a slot from
// ReserveWindowSlot.  Returns the window, or null when no slot was given.
platform::Form* OpenSingleWindow(int16_t kind);

// Opens a single window of kind 1, 2 or 3 on a record of a database shown
// by session (the template database uses slot 6 and never asks).
platform::Form* OpenSingleWindowOn(int16_t kind, int32_t record, int32_t session);

}  // namespace results
