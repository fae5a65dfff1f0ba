// The dialog that combines a list window with other open lists of its kind:
// the method (add all, intersection, subtract, invert) and the lists to
// combine it with.  It only collects the choice; the list window computes
// the result.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/form.h"

class QCloseEvent;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QShowEvent;

namespace results {

// The method buttons, in their order.
enum CombineMethod : int16_t {
  MethodNone = -1,   // cancelled, or OK without a list
  MethodAddAll = 0,
  MethodIntersection = 1,
  MethodSubtract = 2,
  MethodInvert = 3,
};

// Entry of the list box: the registry title of a window and its slot.
using CombineEntry = std::pair<QString, int16_t>;

class Combine : public platform::Form {
  Q_OBJECT

 public:
  explicit Combine(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;          // caption of the list being combined
  QGroupBox* FrameMethod = nullptr;
  std::array<QRadioButton*, 4> OptionMethod{};
  QRadioButton* nix = nullptr;       // hidden: set when the dialog is cancelled
  QListWidget* List1 = nullptr;      // the other lists; item data = registry slot
  QPushButton* CommandOK = nullptr;
  QPushButton* CommandCancel = nullptr;

  // Shows the caption and offers the entries: with at least one, the list
  // and the first three methods are enabled and "add all" is chosen;
  // without, only "invert list" is left.
  void Offer(const QString& caption, const std::vector<CombineEntry>& entries);

  void OptionMethod_Click(int index);
  void CommandOK_Click();
  void CommandCancel_Click();

  // The chosen method (MethodNone when nix is set).
  int16_t Method() const;
  // The registry slots of the selected entries, top to bottom.
  std::vector<int16_t> SelectedSlots() const;

 protected:
  void Form_Load() override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

struct CombineChoice {
  int16_t method = MethodNone;
  std::vector<int16_t> listSlots;   // the registry slots of the chosen lists
};

// Loads the dialog, offers the entries, shows it modally over the main
// window, reads it and unloads it.
CombineChoice AskCombine(const QString& caption, const std::vector<CombineEntry>& entries);

}  // namespace results
