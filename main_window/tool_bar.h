// The main window's tool bar: twelve picture buttons along the top edge.
// Most repeat a menu command on the active child window; button 5 opens the
// help of the active window, 10 asks a list window for a graph, and 777
// offers the transfer to the partner program.
#pragma once

#include <QCursor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

class QToolButton;

namespace mainwin {

// The button indexes in the order they stand.
inline constexpr std::array<int16_t, 12> TaskBarIndexes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 777};

// A button's hint and tooltip (empty for 777 and unknown indexes).
QString TaskBarHint(int16_t index);
// A button's left edge in twips.
int TaskBarLeftTwips(int16_t index);
// A button's picture (our own drawings).
QPixmap TaskBarPicture(int16_t index);
// The drag cursor of the buttons 7 to 10 and 777, which other windows borrow
// (a compound, a property, a reference, graph data, a transfer); the arrow
// for any other index.
QCursor TaskBarDragCursor(int16_t index);

// The help topic button 5 shows for a window whose own topic is windowTopic
// and whose focused control carries controlTopic (0 when it has none):
// 1 or more a topic, 0 or less the contents.
int32_t ChooseHelpTopic(int32_t windowTopic, int32_t controlTopic);
// The help topic of a window or control ("HelpContextID"; 0 without one).
int32_t HelpContextOf(const QWidget* w);

// The number entry of the transfer chooser: its number rounded to a whole
// one; nothing for a text that is no number or a number beyond 32 bits.
std::optional<int32_t> TransferNumberEntry(const QString& entry);

// The options the transfer chooser offers: four, or six when the active
// window holds a structure.
QStringList TransferChoices(bool withStructure);

class ToolBar : public QWidget {
 public:
  explicit ToolBar(QWidget* parent = nullptr);

  QToolButton* TaskBar(int16_t index) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::array<QToolButton*, 12> buttons_{};
};

}  // namespace mainwin
