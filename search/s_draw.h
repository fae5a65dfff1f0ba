// The query sketcher "Search by Structure Drawing": the user draws the
// structure to search the main database for in the window's own model
// (sketch_model.h), which the window draws with lines and labels and hands
// to the engine as its current drawing only for a search or a save.  The
// strip at the top holds Load, Save, Erase, the delete-mode switch and the
// hover, bond-order, element and count labels; the strip at the bottom the
// view tools; the panel under it the search options and Start.
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "core/shared_state.h"
#include "search/search_frame.h"
#include "search/sketch_model.h"

class QCheckBox;
class QLabel;
class QTimer;

namespace search {

class Attatom;
class Attbond;

extern const QString DrawingCaption;         // "Search by Structure Drawing"
extern const QString DrawingHint;            // the hover hint of the drawing area
extern const QString ToolHint;               // "Left mouse and Shift: continuous function"

class S_Draw : public SearchFrame {
  Q_OBJECT

 public:
  explicit S_Draw(QWidget* parent = nullptr);
  ~S_Draw() override;

  SketchEditor Editor;
  int16_t SearchFlags = 0;
  int MarkerMargin = 0;

  QWidget* Bild1 = nullptr;
  QWidget* Bild2 = nullptr;
  QWidget* Steuerfeld = nullptr;
  QLabel* MnuLoad = nullptr;
  QLabel* MnuSave = nullptr;
  QLabel* MnuErase = nullptr;
  QLabel* ModifyText = nullptr;
  QLabel* BondO = nullptr;
  QLabel* NextElement = nullptr;
  QLabel* Status = nullptr;
  std::array<QLabel*, 10> LabelScale{};   // 0..8 view tools, 9 delete mode
  QCheckBox* CheckChain = nullptr;
  QCheckBox* CheckExact = nullptr;
  QCheckBox* EraseCheck = nullptr;        // hidden: how the last dialog closed
  QWidget* Marker = nullptr;
  QTimer* Timer1 = nullptr;

  QPointer<Attatom> AtomDialog;
  QPointer<Attbond> BondDialog;

  // The parts' places in the drawing area's pixels.
  SketchGeometry Geometry() const;
  // The design size of the window's inner area.
  QSize sizeHint() const override { return QSize(553, 410); }

  // Commands of the strips and the panel.
  void MnuLoad_Click();
  void MnuSave_Click();
  void MnuErase_Click();
  void BondO_Click();
  void LabelScale_Click(int index);
  void CommandStart_Click();
  void Paste();

  // Makes the sketch the engine's current drawing with its query text.
  void SendQueryStructure();
  // Takes the engine's current drawing into the sketch, asking first when
  // the sketch has atoms (ask false: Load, which asked already).
  void LoadEngineStructure(double offsetX, double offsetY, bool ask = true);

  // The mouse in the drawing area, in its pixels (the handlers use them).
  void SketchMouseMove(int x, int y);
  void SketchMousePress(Qt::MouseButton button, int x, int y);
  void SketchMouseRelease(Qt::MouseButton button, int x, int y);
  // A key of the window or one of its controls; true when it acted.
  bool SketchKeyDown(int key, Qt::KeyboardModifiers modifiers);
  // Loads the drawing the hand-over names at (x, y); one that names none,
  // or none that loads, puts MsgWrongDragData on the status line.
  void DropHandOver(int x, int y);

  // The count line and the captions after a change; repaints.
  void RedrawSketch();

 protected:
  void Form_Load() override;
  void Form_Unload() override;
  void Funktionen_Change() override;
  void MakeEngineSearch() override;
  bool HoldsRecords() const override;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Act(const SketchAction& action, int x, int y);
  void OpenAtomDialog(int atom, int x, int y);
  void OpenBondDialog(int bond, int x, int y);
  void PlaceStrips();
  void UpdatePointer();
  void UpdateDeleteSwitch();
  void RemoveRubberLine();
  core::ScreenRegion AreaRegion(QPoint globalCursor, QPoint local) const;

  int searchResult_ = 0;
  std::string searchReason_;
  // The sketch's counts when the hover frame was placed: a deletion
  // renumbers what the frame stood on.
  int markedAtoms_ = 0, markedBonds_ = 0;
};

// The Search menu's "&Structure Drawing" and the hidden Analyse item
// "Compare Compounds by &Drawing": the one sketcher, created when needed,
// restored and focused.
S_Draw* ShowStructureDrawing();

}  // namespace search
