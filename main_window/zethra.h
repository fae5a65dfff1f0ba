// The main window: MDI parent of every result window, search and editor,
// with its menu bar, tool bar area and status line.  Its load prepares the
// shared tables and reads the settings; its unload is the program's shutdown.
#pragma once

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <array>

#include "platform/form.h"

class QMdiArea;
class QMenu;
class QMenuBar;
class QAction;
class QFontMetrics;

namespace mainwin {

class StatusBar;
class ToolBar;

// The main database's folder (with its trailing "/"), base name and help page.
extern QString DatabaseFolder;
extern QString DatabaseBaseName;
extern QString DatabaseHelpFile;
// Whether the graph component was set up (it never is).
extern int32_t CurvaneHandle;

class Zethra : public platform::Form {
  Q_OBJECT

 public:
  explicit Zethra(QWidget* parent = nullptr);
  ~Zethra() override;

  QMenuBar* menuBar() const { return menuBar_; }
  QMdiArea* MDIArea() const { return mdi_; }
  ToolBar* TaskBarArea() const { return toolBar_; }
  StatusBar* Picture2() const { return statusBar_; } // the status line

  // Menu items and menus by name ("MnuFOpen", "MnuF0" ...).
  QAction* Item(const QString& name) const;
  QMenu* Menu(const QString& name) const;

  int16_t LoadComplete = 0;   // -1 once the window has been shown

  // The child window that menu commands go to: the active one, else this
  // window itself (which answers no query).
  platform::Form* CommandTarget() const;
  // The active child window, or null.
  platform::Form* ActiveChild() const;
  // A menu command for the active child window; nothing without one.
  void ForwardToActive(int16_t code);
  void MnuSExtract_Click();

  // Menu state by the main database; caption and recent items.
  void UpdateMenus();
  // The tool bar: which buttons show and work, a click, a hover hint
  // (position inside the button).
  void UpdateToolbar();
  void TaskBar_Click(int16_t index);
  // The help of the active child window (of its focused control when that
  // has a topic of its own), else the contents: the tool bar's "?" and F1.
  void ShowHelpOfActiveWindow();
  void TaskBar_MouseMove(int16_t index, const QPoint& inButton);
  // The Graph and Mathematics menus with "&Add curve to graph" (70 and 71).
  void ShowGraphMenus(bool on);
  // Help > "About &Database": the statistics of the main database.
  void MnuHStatistics_Click();
  // Opening handlers of the menus.
  void MnuF0_Click();
  void MnuE0_Click();
  void MnuS0_Click();
  void MnuA0_Click();
  void MnuW0_Click();

  // The database flows.
  void OpenMainDatabase();
  void CloseMainDatabase();
  void MnuFDatabaseOpen_Click();
  void MnuFDatabaseClose_Click();
  // File > Open File: a saved hit list as a new list window, or a text file
  // in the information window.
  void MnuFOpen_Click();
  // File > Import > "&Data Files (SDF, AZT, 0ZT)": the import job.
  void MnuFIDATA_Click();
  void MnuFRecentD_Click(int index);
  void MnuFDatabaseCreate_Click();
  void MnuFDatabaseDescription_Click();
  void MnuFSetAccess_Click();
  void MnuFEnd_Click();
  void MnuHAbout_Click();
  void MnuHHelp_Click();
  void MnuHHelpDB_Click();
  void MnuWClose_Click();
  // The first window of a database: single compound or reference windows.
  void MnuWNewComp_Click();
  void MnuWNewProp_Click();
  void MnuWNewRef_Click();

  // Every other window agrees to close (editors ask about unsaved changes).
  bool QueryUnload() override;

 protected:
  void Form_Load() override;
  void Form_Unload() override;
  void Funktionen_Change() override;
  // F1 that no window took.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The menu bar: its menus and items from the menu table, then what each
  // item does.
  void buildMenus();
  void addMenuTable();
  // The menus' opening handlers.
  void connectMenuOpenings();
  void connectFileCommands();
  void connectHelpAndWindowCommands();
  // The commands that go on to the active child window.
  void connectActiveWindowCommands();
  // The commands that open a search, an editor, a window, a tool or a
  // dialog.
  void connectOpeningCommands();
  // Connects the item of that name, when there is one, to fn (defined
  // where the menus are built).
  template <class F>
  void on(const char* name, F fn);
  // Adds a row of a menu table to the menu named parentName: a sub-menu, a
  // separator ("-") or an item, under its name and shown unless hidden; null
  // when there is no such menu.
  QAction* addMenuRow(const char* parentName, const char* name, const char* caption, bool submenu,
                      bool hidden);
  void fillSharedTables();
  void openCommandLineDatabases();
  void openFirstWindow();
  void fillWindowList();
  void setEnabled(const char* name, bool on);
  void newSingleWindow(int16_t kind);
  void transferChooser();
  void buildGraphMenus();

  QMenuBar* menuBar_ = nullptr;
  ToolBar* toolBar_ = nullptr;
  QMdiArea* mdi_ = nullptr;
  StatusBar* statusBar_ = nullptr;
  QHash<QString, QAction*> items_;
  QHash<QString, QMenu*> menus_;
};

// --- Rules on their own, for tests ---------------------------------------

// Puts name first in the recent list (positions 1..4); false when it already
// stood first (nothing changes then).
bool PutFirstInRecent(std::array<QString, 5>& recent, const QString& name);

struct CommandLineNames {
  bool debug = false;
  QStringList paths;     // absolute, with ".0zt"
};
// The database names of the command line: switches cut out, name=value
// tokens ignored, ".0zt" appended when missing, relative names resolved
// against startFolder.
CommandLineNames ParseCommandLine(const QStringList& args, const QString& startFolder);

// The record a debug-mode entry asks for: its leading number, rounded
// halves to even, when it lies in 1..count; else 0.
int32_t DebugRecordEntry(const QString& entry, int32_t count);

// A recent-database item: "&n " and the path, shortened in the middle to
// maxWidth pixels as fm measures it, its "&" kept as text.
QString RecentItemText(int position, const QString& entry, const QFontMetrics& fm, int maxWidth);

// The window title for a main database state; "(read-only)" at the Read
// level and for a file that cannot be written.
QString WindowTitle(int16_t level, const QString& name, bool debug, bool readOnlyFile = false);

}  // namespace mainwin
