// The atom and bond attribute dialogs of the query sketcher.  They hold no
// rules of their own: the sketcher fills their controls, shows them
// modally and reads them back after they are hidden (sketch_model.h holds
// the rules).  Loaded on first use and only hidden afterwards, so that the
// list text stays between uses.
#pragma once

#include <array>

#include "platform/form.h"
#include "search/sketch_model.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace search {

// What the last close of a dialog was.
class AttributeDialog : public platform::Form {
  Q_OBJECT

 public:
  explicit AttributeDialog(int32_t helpTopic, QWidget* parent = nullptr);

  QPushButton* ButtonErase = nullptr;
  QPushButton* ButtonOK = nullptr;
  DialogButton Pressed = DialogButton::Cancel;

  void ButtonOK_Click();
  void ButtonErase_Click();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int32_t helpTopic_;
};

class Attatom : public AttributeDialog {
  Q_OBJECT

 public:
  explicit Attatom(QWidget* parent = nullptr);

  QGroupBox* FrameE = nullptr;               // "Elements"
  std::array<QRadioButton*, 15> OptE{};      // 0 "List", 1..14 the named symbols
  QLineEdit* EleText = nullptr;
  QGroupBox* FrameO = nullptr;               // "H Counts"
  std::array<QRadioButton*, 5> OptO{};       // any H, no H, 1 H, 2 H, 3 H
  QCheckBox* Check2nd = nullptr;             // never shown

  void SetState(const AtomDialogState& state);
  AtomDialogState State() const;

  void EleText_Change();
  void EleText_Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class Attbond : public AttributeDialog {
  Q_OBJECT

 public:
  explicit Attbond(QWidget* parent = nullptr);

  QGroupBox* FrameBO = nullptr;              // "Bond Order"
  std::array<QRadioButton*, 4> OptBO{};      // any, single, double, triple
  QPushButton* ButtonExchange = nullptr;     // never shown

  // -1: no option chosen.
  void SetOption(int option);
  int Option() const;

 private:
  QButtonGroup* group_ = nullptr;
};

}  // namespace search
