// File dialogs with remembered folders, the database file chooser and
// report files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/shared_state.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"
#include "platform/profile.h"

using namespace core;

namespace {

class FileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    ResetDatabaseSlots();
    ProgramDir = dir.path() + "/";
    IniPath = dir.filePath("zethra.ini");
    platform::SetMessageBoxHook([this](const QString& t, const QString&, int16_t) {
      shown << t;
      return platform::IdOk;
    });
  }
  void TearDown() override {
    platform::SetFileDialogHook({});
    platform::SetMessageBoxHook({});
    ResetSharedState();
    ResetDatabaseSlots();
  }
  // The dialogs answer with these paths and record what they were asked.
  void answer(QStringList paths) {
    platform::SetFileDialogHook([this, paths](const platform::FileDialogRequest& r) {
      asked = r;
      return paths;
    });
  }
  QString stored(int slot) {
    return platform::GetPrivateProfileString("Directories", QString::number(slot), "", 256, IniPath);
  }
  QTemporaryDir dir;
  QStringList shown;
  platform::FileDialogRequest asked;
};

TEST_F(FileDialogsTest, FoldersAreRememberedPerSlot) {
  answer({"/data/in/b.mol"});
  EXPECT_EQ(OpenFileDialog("Import Structure", "MOL files|*.mol", "mol", DirGeneral), "/data/in/b.mol");
  EXPECT_EQ(asked.initialFolder, ProgramDir) << "no key yet: the program folder";
  EXPECT_EQ(stored(DirGeneral), "/data/in/");

  answer({"/data/sdf/x.sdf", "/data/sdf/y.sdf"});
  EXPECT_EQ(OpenFilesDialog("Import Data Files", "SDF|*.sdf", "sdf", DirImportData),
            (QStringList{"/data/sdf/x.sdf", "/data/sdf/y.sdf"}));
  EXPECT_EQ(stored(DirImportData), "/data/sdf/");

  answer({"/out/list.zlc"});
  SaveFileDialog("Save Hit List", "Lists|*.zlc", "zlc", DirGeneral);
  EXPECT_EQ(asked.initialFolder, "/data/in/");
  EXPECT_EQ(asked.kind, platform::FileDialogRequest::Save);
  EXPECT_EQ(stored(DirGeneral), "/out/");

  answer({});   // Cancel remembers nothing
  EXPECT_EQ(OpenFileDialog("Open File", "x|*.x", "x", DirGeneral), "");
  EXPECT_EQ(stored(DirGeneral), "/out/");

  answer({"/elsewhere/z.x"});
  OpenFileDialog("Open File", "x|*.x", "x", 0);   // slot 0: nothing remembered
  EXPECT_EQ(asked.initialFolder, ProgramDir);
  EXPECT_EQ(GetLastDirectory(-3), ProgramDir);
}

TEST_F(FileDialogsTest, FilterTextBecomesQtFilters) {
  EXPECT_EQ(platform::QtFilter("Zethra DataBases (*.0zt)|*.0zt"), "Zethra DataBases (*.0zt)");
  EXPECT_EQ(platform::QtFilter("SDF files|*.sdf;*.sd|All files|*.*"),
            "SDF files (*.sdf *.sd);;All files (*.*)");
}

TEST_F(FileDialogsTest, ChooseDatabaseFileChecksTypeAndWritability) {
  const QString fresh = dir.filePath("new.0zt");
  answer({fresh});
  EXPECT_EQ(ChooseDatabaseFile(1), fresh);
  EXPECT_EQ(asked.title, "Create Database");
  EXPECT_FALSE(QFile::exists(fresh)) << "the write test leaves no file behind";

  const QString existing = dir.filePath("old.0ZT");
  {
    QFile f(existing);
    f.open(QIODevice::WriteOnly);
    f.write("content");
  }
  answer({existing});
  EXPECT_EQ(ChooseDatabaseFile(0), existing);
  EXPECT_EQ(asked.title, "Save Database");
  QFile f(existing);
  f.open(QIODevice::ReadOnly);
  EXPECT_EQ(f.readAll(), "content") << "an existing database is left unchanged";

  answer({dir.filePath("list.txt")});
  EXPECT_EQ(ChooseDatabaseFile(1), "");
  EXPECT_EQ(shown.last(), "wrong filename");

  answer({dir.filePath("no/such/folder/x.0zt")});
  EXPECT_EQ(ChooseDatabaseFile(1), "");
  EXPECT_TRUE(shown.last().startsWith("Cannot write to " + dir.filePath("no/such/folder/x.0zt") + "\r\n"));
}

TEST_F(FileDialogsTest, ReportFilesAreNumberedAndExclusive) {
  struct Case {
    int n;
    const char* name;
  } cases[] = {{1, "ABC____1.txt"}, {2, "ABC____2.txt"}, {10, "ABC___10.txt"}, {1000, "ABC_1000.txt"}};
  for (const auto& c : cases)
    EXPECT_EQ(NumberedReportName("/data", "ABC_____", c.n), QString("/data/") + c.name);

  // Without a main database: the program folder and "ZT".
  const QString first = CreateReportFile();
  EXPECT_EQ(first, dir.filePath("ZT_____1.txt"));
  EXPECT_TRUE(QFileInfo(first).isFile());
  EXPECT_EQ(CreateReportFile(), dir.filePath("ZT_____2.txt")) << "a taken name is never reused";

  // With a main database: its folder and the first letters of its name.
  QDir(dir.path()).mkdir("db");
  Slots[SlotMain].Name = dir.filePath("db/Solvents");
  Slots[SlotMain].SlotLevel = LevelRead;
  EXPECT_EQ(CreateReportFile(), dir.filePath("db/SOLVENT1.txt"));

  // A folder that cannot be written falls back to a fresh temporary file.
  Slots[SlotMain].Name = dir.filePath("missing/db");
  const QString fallback = CreateReportFile();
  EXPECT_FALSE(fallback.isEmpty());
  EXPECT_TRUE(QFileInfo(fallback).isFile());
  EXPECT_TRUE(fallback.startsWith(QDir::tempPath()));
  QFile::remove(fallback);
}

}  // namespace
