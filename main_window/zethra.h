// The main window: MDI parent of every result window, search and editor,
// with its menu bar, tool bar area and status line.  Its load prepares the
// shared tables and reads the settings; its unload is the program's shutdown.
#pragma once

#include <QPointer>

#include "platform/form.h"

class QMdiArea;
class QMenu;
class QMenuBar;
class QAction;

namespace mainwin {

class StatusBar;

class Zethra : public platform::Form {
  Q_OBJECT

 public:
  explicit Zethra(QWidget* parent = nullptr);
  ~Zethra() override;

  QMenuBar* menuBar() const { return menuBar_; }
  QMdiArea* MDIArea() const { return mdi_; }
  QWidget* Picture1() const { return toolBar_; }     // the tool bar area
  StatusBar* Picture2() const { return statusBar_; } // the status line

  // Top-level menus.
  QMenu* MnuF0 = nullptr;
  QMenu* MnuE0 = nullptr;
  QMenu* MnuS0 = nullptr;
  QMenu* MnuA0 = nullptr;
  QMenu* MnuG0 = nullptr;   // graph menus: hidden
  QMenu* MnuM0 = nullptr;
  QMenu* MnuW0 = nullptr;
  QMenu* MnuH0 = nullptr;
  QAction* MnuFEnd = nullptr;
  QAction* MnuHAbout = nullptr;
  QAction* MnuHHelp = nullptr;

  int16_t LoadComplete = 0;   // -1 once the window has been shown

  void MnuFEnd_Click();
  void MnuHAbout_Click();
  void MnuHHelp_Click();

  // Title and menu state by the main database.
  void UpdateMenus();

 protected:
  void Form_Load() override;
  void Form_Unload() override;
  void Funktionen_Change() override;

 private:
  void buildMenus();
  void fillSharedTables();

  QMenuBar* menuBar_ = nullptr;
  QWidget* toolBar_ = nullptr;
  QMdiArea* mdi_ = nullptr;
  StatusBar* statusBar_ = nullptr;
};

// Whether the graph component was set up (it never is).
extern int32_t CurvaneHandle;

}  // namespace mainwin
