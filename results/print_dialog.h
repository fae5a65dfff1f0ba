// The print dialog of the data display window: which parts of each record
// to print and the range of pages, or of record numbers.  One form for the
// six print kinds; the caller gives it a caption and adjusts its boxes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/form.h"

class QCheckBox;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace results {

class Display;

// The print field bits: CheckField(i) stands for bit 2^i.
enum PrintField : int16_t {
  PrintStructure = 1,
  PrintIdData = 2,
  PrintProperties = 4,
  PrintReferences = 8,
  PrintNewPage = 16,
};

class Print_cl : public platform::Form {
  Q_OBJECT

 public:
  explicit Print_cl(QWidget* parent = nullptr);

  std::array<QCheckBox*, 5> CheckField{};
  QLabel* Label1 = nullptr;
  QLineEdit* PageMini = nullptr;
  QScrollBar* PageMin = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* PageMaxi = nullptr;
  QScrollBar* PageMax = nullptr;
  QPushButton* CommandCancel = nullptr;
  QPushButton* CommandOK = nullptr;

  int32_t PageLimit = 0;
  bool UseScrollBars = false;

  void PageMin_Change();
  void PageMax_Change();
  void PageMini_LostFocus();
  void PageMaxi_LostFocus();
  void CommandOK_Click();
  void CommandCancel_Click();

 protected:
  void Form_Load() override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void textLostFocus(QLineEdit* box, QScrollBar* bar);
};

// The value a typed range text stands for: its number, below 1 gives 1,
// above limit gives limit, else rounded (halves to even); nothing for a text
// that is no number.
std::optional<int32_t> PrintRangeValue(const QString& text, int32_t limit);

// The whole caller protocol for the window's kind: proposes the range
// (PrintFirst, PrintLast), shows the dialog with the kind's caption and box
// changes, keeps the chosen parts in the kind's field variable and writes its
// key.  False when cancelled (PrintLast is then 0).
bool AskPrintRange(Display& w);

// Tests answer the dialog: the hook gets it loaded and prepared instead of
// the modal show, and presses its buttons.
using PrintDialogHook = std::function<void(Print_cl&)>;
void SetPrintDialogHook(PrintDialogHook hook);

}  // namespace results
