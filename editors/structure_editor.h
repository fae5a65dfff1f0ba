// The structure editor Edit_Str: one drawing of the engine edited with the
// mouse in four modes, the molecule, atom and bond panels beside it and the
// view toolbar below it.  Every change ends in form_resize, which sends the
// pending command to the engine, draws, reads the drawing back into the
// mirror and acts on the engine's answer.
//
// The window, its layout and the redraw cycle are in structure_editor.cpp;
// the drawing area, the palette and the click labels in
// structure_editor_controls.cpp; the panels in structure_editor_panels.cpp;
// the mouse modes and the view toolbar in structure_editor_mouse.cpp; the
// main window's commands and the drops in structure_editor_commands.cpp.
#pragma once

#include <QPixmap>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "core/shared_state.h"
#include "editors/structure_editor_logic.h"
#include "platform/form.h"

#include <QLabel>

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QScrollBar;
class QTimer;

namespace editors {

class StructureCanvas;
class BondPalette;

// A label that reports presses (button 1 left, 2 right; shift bits),
// releases (the button, 0 when released outside) and mouse moves.
class ClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void(int button, int shift)> pressed;
  std::function<void(int button)> released;
  std::function<void()> moved;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
};

class Edit_Str : public platform::Form {
  Q_OBJECT

 public:
  explicit Edit_Str(QWidget* parent = nullptr);
  ~Edit_Str() override;
  QSize sizeHint() const override { return {760, 560}; }

  // Controls.
  QComboBox* ComboSelect = nullptr;
  QLabel* LabelNo = nullptr;
  QScrollBar* NoScroll = nullptr;
  std::array<QWidget*, 3> SelectBox{};
  std::array<QListWidget*, 3> CList{};
  std::array<QPlainTextEdit*, 3> CData{};
  std::array<QLabel*, 3> FunctionLabel{};
  std::array<QListWidget*, 3> CFunct{};
  std::array<ClickLabel*, 21> Element{};   // Element(21) .. Element(41)
  BondPalette* Palette = nullptr;          // the top of SelectBox(2)
  StructureCanvas* Structure = nullptr;
  std::array<ClickLabel*, 5> LabelMod{};
  QWidget* StructureScale = nullptr;
  std::array<ClickLabel*, 10> LabelScale{};
  QTimer* Timer1 = nullptr;

  // Editor state.
  int32_t DrawingSlot = 0;
  int16_t PendingFlipX = 0, PendingFlipY = 0, PendingAngle = 0;
  int MoveX = 0, MoveY = 0;
  double ZoomFactor = 1.0;
  int RotateStep = 0;
  int ManipulateRequest = 0;
  QString CommandText;
  int32_t DrawFlags = 0;
  int Recentre = 0;
  int BondLength = 0;
  int32_t EditorCompoundId = 0;
  int EditMode = ModeDraw;
  int PanelType = PanelMolecule;
  int CurrentType = ObjNone, CurrentNo = 0;
  Hover Hovered;
  int AnchorX = 0, AnchorY = 0;
  bool Dragging = false;
  bool SuppressEvents = false;
  int16_t SearchExact = 0;
  StructureMirror M;
  BondCycleMemory CycleMemory;

  // Panel state.
  int ShownType = -3, ShownNo = 0, ShownCount = 0;
  QString ShownText;
  bool PanelBusy = false;

  // The redraw cycle.
  void form_resize();
  void SetFonts();

  // Panels.
  void ShowObjectPanel(int type, int number);
  void SelectCurrentObject(int type, int number);
  void ShowPalettePanel();
  void SetAttributeLine(const QString& key, const QString& value);
  void ComboSelect_Click();
  void NoScroll_Change();
  void CList_Click(int panel, int row);
  void Element_Click(int index);
  void Palette_MouseDown(int x, int y);
  void CFunct_Click(int panel, int row);
  void CData_DragDrop(int panel);

  // Mouse modes and the view toolbar.
  void LabelMod_click(int i);
  void SetEditMode(int mode);
  void Structure_MouseDown(int button, int shift, int x, int y);
  void Structure_MouseMove(int button, int shift, int x, int y);
  void Structure_MouseUp(int button, int shift, int x, int y);
  void LabelScale_Click(int i);
  void LabelScale_MouseDown(int i, int button, int shift);
  void LabelScale_MouseUp(int i);
  void Timer1_Timer();

  // Drops on the drawing area: the hand-over record's element symbols or
  // drawing.
  void Structure_DragDrop();

  // Whether the drawing differs from the one the editor opened with, or
  // last registered or wrote to a file.  Moving and zooming the view is no
  // change.
  bool HoldsChanges();
  bool QueryUnload() override;

  // Hooks for tests: each command text as it goes to the engine; the
  // choice menus of the key lists; the start of an Alt drag.
  std::function<void(const QString&)> CommandSent;
  std::function<QString(const QStringList&)> ChooseFromMenu;
  std::function<void()> StartDrag;
  // True while this editor's own Alt drag runs.
  bool OwnDragActive = false;

 protected:
  void Form_Load() override;
  void Form_Unload() override;
  void Funktionen_Change() override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void redrawPass();
  void layoutControls();
  void dispatchAnswer(const QString& answer);
  void fillFunctions(int panel, int number);
  void colourModeLabels();
  bool isActiveEditor() const;
  core::ScreenRegion drawingRegion(int x, int y) const;
  void runSearch();
  // Replace or add: 6 Yes (replace), 7 No (add), 2 Cancel; an empty drawing
  // is replaced without asking.
  int16_t replaceOrAdd() const;
  // Adds the structure parked in slot `parked` (freed afterwards) in Select
  // mode with the added atoms selected, then redraws it centred; nothing
  // when no structure was parked (a slot below 1).
  void addParked(int32_t parked);
  // Asks before the whole structure, or in Select mode the selected atoms,
  // is deleted (No the default); Yes queues the delete command.
  void askToDeleteMolecule();
  void clearSelection();
  void Form_Activate();

  // The drawing's atoms, bonds and attribute texts in a form that does not
  // depend on the view; empty for a drawing without atoms.
  QString drawingState();
  void keepDrawing();
  QString keptDrawing_;

  bool inRedraw_ = false;
  int redrawAgain_ = 0;
  bool loadedDrawing_ = false;
  bool firstRedrawDone_ = false;
  bool searching_ = false;
};

// Makes Edit_Str the program's structure editor (core::CreateStructureEditor).
void RegisterStructureEditor();

}  // namespace editors
