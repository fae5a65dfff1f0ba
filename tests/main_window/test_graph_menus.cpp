// The Graph and Mathematics menus, and Help > About Database.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QTemporaryDir>

#include <sqlite3.h>

#include "core/about.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/info_form.h"
#include "core/main_loop.h"
#include "core/mdi.h"
#include "core/settings.h"
#include "database_fixture.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "main_window/statistics.h"
#include "main_window/zethra.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

using namespace mainwin;

namespace {

// Stands in for a child window and logs the command codes put into its slot, in the order they
// arrive. Putting the slot back to 0 after each one marks the command as taken. The return on 0
// keeps that reset from being logged as a command of its own.
class Recorder : public platform::Form {
 public:
  std::vector<int16_t> seen;

 protected:
  void Funktionen_Change() override {
    if (Funktionen() == 0) return;
    seen.push_back(Funktionen());
    setFunktionen(0);
  }
};

class GraphMenuTest : public MainWindowLoaded {
 protected:
  QAction* item(const char* name) { return main->Item(QLatin1String(name)); }
};

// The order here is also the order in which checkedTypes lists the marks.
const char* const GraphTypes[] = {"mnuGraph2dimLiCu", "mnuGraph2dimCuAr", "mnuGraph2dimHist",
                                  "mnuGraph2dimPoSy", "mnuGraph2dimLiSp", "mnuGraph3dimLiCu",
                                  "mnuGraph3dimCuAr", "mnuGraph3dimHisto", "mnuGraph3dimLiSp"};

// Returns the whole set of marked types, so one comparison shows both that the right item is
// marked and that no other one is. Item is dereferenced unchecked, so the names must exist; the
// first test asserts that before using it.
std::vector<std::string> checkedTypes(Zethra* main) {
  std::vector<std::string> out;
  for (const char* n : GraphTypes)
    if (main->Item(QLatin1String(n))->isChecked()) out.push_back(n);
  return out;
}

TEST_F(GraphMenuTest, TypesFormOneGroupAndCheckItemsToggleWithOrWithoutAWindow) {
  for (const char* n : GraphTypes) ASSERT_NE(item(n), nullptr) << n;
  // No child window: the marks change, nothing is sent.
  item("mnuGraph2dimHist")->trigger();
  // The second trigger hits a type that is already marked. It has to stay marked, where a plain
  // check item would be switched off.
  item("mnuGraph2dimHist")->trigger();
  EXPECT_EQ(checkedTypes(main), std::vector<std::string>{"mnuGraph2dimHist"});
  item("mnuGraph3dimLiSp")->trigger();
  EXPECT_EQ(checkedTypes(main), std::vector<std::string>{"mnuGraph3dimLiSp"});
  // Unlike a graph type, this item is a real toggle: on with the first trigger, off with the
  // second.
  item("mnuDesignRef")->trigger();
  EXPECT_TRUE(item("mnuDesignRef")->isChecked());
  item("mnuDesignRef")->trigger();
  EXPECT_FALSE(item("mnuDesignRef")->isChecked());

  // The recorder is the newest child, hence last() in the subwindow list. It is made active
  // explicitly so that the menu items have a window to send their commands to.
  auto* r = new Recorder;
  r->Load();
  core::AddChildWindow(r);
  r->show();
  main->MDIArea()->setActiveSubWindow(main->MDIArea()->subWindowList().last());
  for (const char* n : {"mnuGraph2dimCuAr", "mnuDesignAxis", "mnuMathematicsLinReg", "mnuMathematicsSDYBars",
                        "mnuDataDelete", "mnuMathematicsFormula", "mnuEditAddC"})
    item(n)->trigger();
  // Seven items were triggered but five codes are expected, so two of them send this window
  // nothing. The comparison also fixes the order of the codes.
  EXPECT_EQ(r->seen, (std::vector<int16_t>{213, 200, 223, 228, 206}));
  EXPECT_TRUE(item("mnuMathematicsLinReg")->isChecked());
  EXPECT_EQ(checkedTypes(main), std::vector<std::string>{"mnuGraph2dimCuAr"});
}

TEST_F(GraphMenuTest, SeventyShowsTheMenusAndSeventyOneHidesThem) {
  // A menu is shown or hidden through its menuAction, the entry that stands for it in the menu
  // bar, so visibility is read there and not from the QMenu.
  QAction* graph = main->Menu("mnuGraph")->menuAction();
  QAction* maths = main->Menu("mnuMathematics")->menuAction();
  EXPECT_FALSE(graph->isVisible());
  EXPECT_FALSE(item("mnuEditAddC")->isVisible());
  main->setFunktionen(core::CmdShowGraphMenus);
  EXPECT_TRUE(graph->isVisible());
  EXPECT_TRUE(maths->isVisible());
  EXPECT_TRUE(item("mnuEditAddC")->isVisible());
  // Showing the menus does not show everything in them: this item stays hidden.
  EXPECT_FALSE(item("mnuMathematicsErrorbars")->isVisible());
  // The window has to put its slot back to 0 after handling the command, as the recorder above
  // does.
  EXPECT_EQ(main->Funktionen(), 0);
  main->UpdateMenus();   // the menus' update leaves them as they are
  EXPECT_TRUE(item("mnuEditAddC")->isVisible());
  main->setFunktionen(core::CmdHideGraphMenus);
  EXPECT_FALSE(graph->isVisible());
  EXPECT_FALSE(maths->isVisible());
  EXPECT_FALSE(item("mnuEditAddC")->isVisible());
  EXPECT_FALSE(item("MnuFOpenGraph")->isVisible());
}

TEST(DatabaseStatistics, TextByDescriptions) {
  const QString nl = "\r\n";
  struct Case {
    const char* copyright;
    const char* info;
    int32_t c, p, r;
    QString expected;
  } cases[] = {
      {"", "", 0, 0, 0,
       "Database: /X/DB" + nl + nl + "Copyright of data: by the author" + nl + nl + "\t 0 Compounds" + nl +
           "\t 0 Properties" + nl + "\t 0 References"},
      {"", "Spectra of 1999", 3, 12, 1,
       "Database: /X/DB" + nl + nl + "Copyright of data: by the author" + nl + "Spectra of 1999" + nl + nl +
           "\t 3 Compounds" + nl + "\t 12 Properties" + nl + "\t 1 References"},
      {"(c) Lab", "", 5, 0, 2,
       "Database: /X/DB" + nl + nl + "Copyright of data: (c) Lab" + nl + nl + "\t 5 Compounds" + nl +
           "\t 0 Properties" + nl + "\t 2 References"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DatabaseStatisticsText("/X/DB", c.copyright, c.info, c.c, c.p, c.r), c.expected) << c.info;
}

TEST_F(GraphMenuTest, AboutDatabaseShowsTheEntryThenTheStartupImage) {
  // Nothing has been opened yet, so the command has to answer with a message instead of an entry.
  main->MnuHStatistics_Click();
  EXPECT_EQ(shown, QStringList{"no database open"});
  const QString db = dir.filePath("stats.0zt");
  ASSERT_EQ(CREATEDATABASEZT(platform::toPath(db), "", "Info text", "", "", "", 0, core::MainClient), 0);
  // A start-up image stored underneath the engine.
  {
    // The image is encoded in memory. Its size of 30 by 20 is what identifies it in the window at
    // the end of the test.
    QImage stored(30, 20, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    stored.save(&buffer, "PNG");
    sqlite3* h = nullptr;
    // The row is written through a separate SQLite connection, which is closed again before the
    // program opens the file.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &h), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "INSERT OR REPLACE INTO meta(key, value) VALUES ('splash_png', ?1)", -1, &st, nullptr);
    sqlite3_bind_blob(st, 1, png.constData(), static_cast<int>(png.size()), SQLITE_TRANSIENT);
    // Results of the prepare and bind calls are not looked at; a statement that failed to prepare
    // shows up here, as its step cannot return SQLITE_DONE.
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(h);
  }
  core::OpenDatabase(db, core::OpenMain);
  main->OpenMainDatabase();
  ASSERT_GE(core::Slots[core::SlotMain].SlotLevel, core::LevelRead);
  // The image went into the file without the engine's own call, so the attribute that announces it
  // is set by hand in the slot.
  core::Slots[core::SlotMain].Attributes |= core::AttrStartupImage;
  main->MnuHStatistics_Click();
  const qsizetype at = core::InfoTitles.size();
  bool entry = false;
  // The entry is looked up by its title, so other entries in the information list do not matter.
  // The flag proves that the loop found one, as the text check inside would otherwise never run.
  for (size_t i = 0; i < static_cast<size_t>(at); ++i)
    if (core::InfoTitles[i] == "Database Statistics") {
      entry = true;
      EXPECT_TRUE(core::InfoTexts[i].contains("Copyright of data: by the author\r\nInfo text\r\n")) << core::InfoTexts[i].toStdString();
    }
  EXPECT_TRUE(entry);
  core::About* image = nullptr;
  // The window is found by its object name. The cast yields null for a form of another class, so
  // the assertion below covers a missing window and a wrong one alike.
  for (platform::Form* f : platform::Form::OpenForms())
    if (f->objectName() == "StartupImage") image = qobject_cast<core::About*>(f);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Picture1->pixmap().size(), QSize(30, 20));
}

}  // namespace
