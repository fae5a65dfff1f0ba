// The mixture editor Edit_M: the type, conditions and up to 100 components
// of a mixture, three shown at a time with their structures.  Mixtures are
// not stored: "Save" and "Search" stay disabled.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;

namespace core { class PictureBox; }

namespace editors {

inline constexpr int MaxComponents = 100;

struct MixtureComponent {
  int32_t CompoundNumber = 0;
  QString LabelText;
  QString ConcentrationText;
  int16_t StructureKind = 0;
  int32_t StructureNumber = 0;
  int16_t Role = 0;          // ComponentRole code; kept with its component
};

struct MixtureRole {
  QString name;
  int16_t code = 0;
};

// The entries of a mixture type's range.
QStringList MixtureConditions(int16_t type);
std::vector<MixtureRole> MixtureRoles(int16_t type);   // "unspecified" first
QStringList MixtureConcentrations(int16_t type);       // "?" first
// The number caption of component n: "&1".."&9", then "1&0".."10&0".
QString ComponentCaption(int n);

class Edit_M : public platform::Form {
  Q_OBJECT

 public:
  explicit Edit_M(QWidget* parent = nullptr);
  ~Edit_M() override;

  QLineEdit* TextIDM = nullptr;
  QComboBox* ComboMixType = nullptr;
  QPushButton* Command1 = nullptr;   // Close
  QPushButton* Save = nullptr;
  QPushButton* Command2 = nullptr;   // Search
  QListWidget* ListCond = nullptr;
  QPlainTextEdit* TextCond = nullptr;
  QScrollBar* ScrollComponent = nullptr;
  struct Slot {
    QLabel* LabelNum = nullptr;
    QLabel* LabelID = nullptr;
    QLineEdit* TextID = nullptr;
    QComboBox* ComboRole = nullptr;
    QComboBox* ComboConc = nullptr;
    core::PictureBox* Structure = nullptr;
  };
  std::array<Slot, 3> Slots;

  int16_t MixtureType = 1;
  int16_t TopComponent = 0;
  std::array<MixtureComponent, MaxComponents + 1> Components;   // 1..100

  void ComboMixType_Click();
  void ScrollComponent_Change();
  void ShowComponentSlot(int k);
  // Enter in TextID(k).
  void EnterComponent(int k);
  // A drop of the hand-over record on slot k.
  void DropOnSlot(int k);

 protected:
  void Form_Load() override;
  void Funktionen_Change() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool filling_ = false;
  void fillRoles(int k);
};

// Edit "Edit Mi&xture": the one editor, made on first use.
Edit_M* ShowMixtureEditor();

}  // namespace editors
