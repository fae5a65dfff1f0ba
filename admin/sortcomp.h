// The sort order dialog: the keys of a record kind in priority order with an
// end marker behind the last key that counts.  OK closes every window of the
// main database and has the engine re-sort by the key letters; Cancel and
// the close box set CancelFlag to -1.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "platform/form.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace admin {

// The colour of the rows below the end marker.
inline const QColor SortRowBelowMarker(144, 84, 12);
inline const QString SortEndMarker = QStringLiteral("-- end of sort --");

// The letter a key caption gives: its first character, "N" for one that
// begins with "1", "-" for the end marker.
QChar SortKeyLetter(const QString& caption);

class Sortcomp : public platform::Form {
  Q_OBJECT

 public:
  explicit Sortcomp(QWidget* parent = nullptr);
  ~Sortcomp() override;

  std::vector<QLabel*> LabelSort;
  std::vector<QToolButton*> PictureUp;
  std::vector<QToolButton*> PictureDown;
  QLabel* Label1 = nullptr;
  QPushButton* CommandOK = nullptr;
  QPushButton* CommandCancel = nullptr;

  int16_t Kind() const { return kind_; }
  int KeyCount() const { return keyCount_; }
  const QString& SortKeyText() const { return sortKeyText_; }
  QStringList Captions() const;

  void BuildSortKey();
  void PictureUp_Click(int row);
  void PictureDown_Click(int row);
  void LabelSort_MouseDown(int row);
  void LabelSort_DragDrop(int target);
  void CommandOK_Click();
  void CommandCancel_Click();

 protected:
  void Form_Load() override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void swapCaptions(int a, int b);

  int16_t kind_ = 1;
  int keyCount_ = 6;
  int dragSource_ = -1;
  QString sortKeyText_;
  bool finished_ = false;   // OK or Cancel pressed
  QPoint pressAt_;
  int pressRow_ = -1;
};

// The File-menu sort commands: kind 1 compounds, 2 properties, 3 references.
// True when the dialog sorted (it was not cancelled).
bool ShowSortOrder(int16_t kind);

}  // namespace admin
