// The rotate dialog: mirrors a structure drawing at the x and y axes and
// turns it by an angle.  It holds no drawing: the caller writes its
// orientation into RotateFlipX, RotateFlipY and RotateAngle
// (core/editor_types.h), shows the dialog and copies the cells back
// afterwards.  OK writes the dialog's values into the cells; Cancel, Esc and
// the close box leave them as the caller wrote them.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "platform/form.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace editors {

// The angle a typed text sets: its leading number (none gives 0) rounded to
// a whole number, halves to the even neighbour.  Nothing for "" and " ", and
// for a value outside -360..360.
std::optional<int16_t> TypedAngle(const QString& text);
// The angle box's text for a scroll bar value: "" for 0, else the number.
QString AngleText(int value);

class Rotate : public platform::Form {
  Q_OBJECT

 public:
  explicit Rotate(QWidget* parent = nullptr);
  ~Rotate() override;

  QCheckBox* FlipX = nullptr;
  QCheckBox* FlipY = nullptr;
  QLabel* Label1 = nullptr;
  QScrollBar* HAngle = nullptr;   // -360..360, steps of 15 and 30
  QLineEdit* Angle = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* CommandOK = nullptr;
  QPushButton* CommandCancel = nullptr;

  // -1 while a typed angle is copied into the scroll bar, else 0.
  int16_t AngleFromText = 0;

  void HAngle_Change();
  void Angle_Change();
  void CommandOK_Click();
  void CommandCancel_Click();

 protected:
  void Form_Load() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

// Shows the dialog modally over the main window; returns when it has closed.
void ShowRotateDialog();

}  // namespace editors
