// The About window, which also serves as the splash window at start-up.
#pragma once

#include <QPointer>

#include "platform/form.h"

class QLabel;
class QPushButton;
class QTimer;

namespace core {

class About : public platform::Form {
  Q_OBJECT

 public:
  // splash: the start-up form (no frame, topmost, Close hidden).
  explicit About(bool splash, QWidget* parent = nullptr);

  QLabel* Picture1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QPushButton* Command1 = nullptr;
  QTimer* Timer1 = nullptr;

  // The two lines about the data (information text, copyright note), each
  // wrapped to the window's width; the window grows to show them whole.
  void SetDataTexts(const QString& info, const QString& copyright);

 protected:
  void Form_Load() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void layoutLines();
  void placeInWindow();

  bool splash_;
  bool isLoaded_ = false;
};

// The splash window of this run, while it is up.
extern QPointer<About> Splash;

// Loads the splash window; shows it topmost for ms milliseconds unless
// hidden is set (debug mode: loaded, never shown).
void ShowSplash(bool hidden, int ms = 1500);
// Closes the splash window if it is still up.
void CloseSplash();

}  // namespace core
