// The periodic table window: the elements 1 to 109 on a grid of 32 columns
// by 7 rows with the lanthanides and actinides in line.  It shows symbol,
// atomic number and mass of the element under the pointer, lets the user
// select elements, lists an element's isotopes in the information window
// and hands the selected symbols on by drag (the hand-over record, kind 5).
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "platform/form.h"

class QLabel;
class QScrollBar;

namespace chemtools {

inline constexpr int TableColumns = 32;
inline constexpr int TableRows = 7;
inline constexpr int TableElements = 109;

// Atomic number by cell, [column 0..32][row 0..7]; 0 is an empty cell
// (column 0 and row 0 stay empty).
using ElementGrid = std::array<std::array<int16_t, TableRows + 1>, TableColumns + 1>;
ElementGrid PlaceElements();

// The texts of the isotope list.
QString AbundanceText(float percent);          // "    1.07 %", "  98.93 %", "100.0 %"
QString SpinText(float spin, float radioactive);   // "Spin 1/2", "Spin 0", "Spin unknown" ...
// The mass as the element line shows it: at most three decimals.
QString MassText(double mass);
// The isotope list of element n: a header line and one line per isotope,
// the natural ones first, each group by mass number.
QString IsotopeList(int16_t n);

// The element line at the top of the window: three fields, each starting
// at the next print zone (14 average character widths apart).
class ElementLine : public QWidget {
  Q_OBJECT

 public:
  explicit ElementLine(QWidget* parent = nullptr);
  void SetFields(const QStringList& fields);
  void Clear() { SetFields({}); }
  const QStringList& Fields() const { return fields_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList fields_;
};

class Perioden : public platform::Form {
  Q_OBJECT

 public:
  explicit Perioden(QWidget* parent = nullptr);
  ~Perioden() override;

  ElementLine* InfoLine = nullptr;
  QScrollBar* HScroll1 = nullptr;
  QLabel* Labeldrag = nullptr;

  ElementGrid ElementPosition{};
  std::array<bool, TableElements + 1> ElementSelected{};
  int16_t SelectedCount = 0;
  int16_t HoveredElement = 0;
  int CellSize = 0;
  int OffsetX = 0;
  int OffsetY = 0;

  // Layout and drawing of the grid.
  void form_resize();
  // Pointer position in pixels of the window.
  void Form_MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
  void Form_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  void HScroll1_Change();

  // The client area's width and height that the grid needs.
  int NeededWidth() const { return TableColumns * CellSize; }

 protected:
  void Form_Load() override;
  void Funktionen_Change() override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  // Fills the hand-over record with the selected symbols and begins the
  // drag; the window takes no drop itself.
  void StartDrag(int x, int y);
  // Runs the drag of Labeldrag (tests replace it).
  virtual void BeginDrag();

 private:
  void ShowIsotopes();
  bool resizing_ = false;
};

// The Help menu's "&Periodic System of Elements": loads the window on first
// use as a child of the main window, restores it and gives it the focus.
Perioden* ShowPeriodicTable();

}  // namespace chemtools
