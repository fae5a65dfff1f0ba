// File dialogs with remembered folders, the database file chooser and
// report files.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMap>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/shared_state.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"
#include "platform/profile.h"

using namespace core;

namespace {

// Checks remembered folders, file dialogs, the database chooser and report files against a
// temporary folder that acts as the program folder and holds the settings file. Where a dialog
// would wait for a user, a hook keeps the request in asked and returns prepared paths, so a test
// sees both what was asked and what the caller made of the answer. Message boxes are answered the
// same way, with their texts in shown. Other tests build the real Qt dialog through NewFileDialog
// and work on its widgets. Stored folders last through a test, so later steps build on earlier
// ones.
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
    // The paths are copied into the hook, so the same answer serves each dialog until the next
    // call of answer().
    platform::SetFileDialogHook([this, paths](const platform::FileDialogRequest& r) {
      asked = r;
      return paths;
    });
  }
  // Reads the settings file directly. GetLastDirectory would hide a missing key behind a default
  // folder, while here it reads as an empty text.
  QString stored(int slot) {
    return platform::GetPrivateProfileString("Directories", QString::number(slot), "", 256, IniPath);
  }
  QTemporaryDir dir;
  QStringList shown;
  platform::FileDialogRequest asked;
};

TEST_F(FileDialogsTest, FoldersAreRememberedPerSlot) {
  answer({"/data/in/b.zlc"});
  EXPECT_EQ(OpenFileDialog("Open File", "Lists|*.zlc", "zlc", DirGeneral), "/data/in/b.zlc");
  EXPECT_EQ(asked.initialFolder, ProgramDir) << "no key yet: the program folder";
  EXPECT_EQ(stored(DirGeneral), "/data/in/");

  answer({"/data/sdf/x.sdf", "/data/sdf/y.sdf"});
  EXPECT_EQ(OpenFilesDialog("Import Data Files", "SDF|*.sdf", "sdf", DirImportData),
            (QStringList{"/data/sdf/x.sdf", "/data/sdf/y.sdf"}));
  EXPECT_EQ(stored(DirImportData), "/data/sdf/");

  // A save dialog leaves remembering to its caller, once the file is written.
  answer({"/out/list.zlc"});
  EXPECT_EQ(SaveFileDialog("Save Hit List", "Lists|*.zlc", "zlc", DirGeneral), "/out/list.zlc");
  // The folder left by the open dialog above: opening and saving share it when they name the same
  // slot.
  EXPECT_EQ(asked.initialFolder, "/data/in/");
  EXPECT_EQ(asked.kind, platform::FileDialogRequest::Save);
  EXPECT_TRUE(asked.confirmOverwrite);
  EXPECT_EQ(stored(DirGeneral), "/data/in/");
  // A whole file path goes in and only its folder is kept: "/out/list.zlc" is stored as "/out/".
  SaveLastDirectory(DirGeneral, "/out/list.zlc");
  EXPECT_EQ(stored(DirGeneral), "/out/");

  answer({});   // Cancel remembers nothing
  EXPECT_EQ(OpenFileDialog("Open File", "x|*.x", "x", DirGeneral), "");
  EXPECT_EQ(stored(DirGeneral), "/out/");

  answer({"/elsewhere/z.x"});
  OpenFileDialog("Open File", "x|*.x", "x", 0);   // slot 0: nothing remembered
  // DirGeneral holds "/out/" by now, but slot 0 has no memory of its own and borrows none.
  EXPECT_EQ(asked.initialFolder, ProgramDir);
  EXPECT_EQ(GetLastDirectory(-3), ProgramDir);
}

// The order of choice is the folder remembered for the slot, then the folder of the open main
// database, then the program folder. Slot 0 remembers nothing, so with a database open it starts
// at the second step.
TEST_F(FileDialogsTest, AKindOfFileNotUsedYetStartsBesideTheOpenDatabase) {
  SaveLastDirectory(DirGeneral, "/lists/");
  // Cancelling keeps the cases apart: a chosen path would be remembered for DirStructures and
  // decide the later case with no database.
  answer({});
  const struct {
    int16_t level;
    const char* name;
    int16_t slot;
    QString folder;
  } cases[] = {
      {LevelRead, "/data/db/Solvents", DirStructures, "/data/db/"},
      {LevelRead, "/data/db/Solvents", DirGeneral, "/lists/"},     // remembered first
      {LevelClosed, "", DirStructures, ProgramDir},                // no database
      {LevelRead, "/data/db/Solvents", 0, "/data/db/"},
  };
  for (const auto& c : cases) {
    // Setting the level and the name is enough to count as an open database here; no file is
    // opened.
    Slots[SlotMain].SlotLevel = c.level;
    Slots[SlotMain].Name = c.name;
    OpenFileDialog("Import Structure", "MOL files|*.mol", "", c.slot);
    EXPECT_EQ(asked.initialFolder, c.folder) << c.slot << " " << c.name;
  }
}

// A name typed into an open dialog is read against the folder shown: a
// folder is entered, a device is refused with a word, a file is taken.
TEST_F(FileDialogsTest, TypedNamesInAnOpenDialog) {
  ASSERT_TRUE(QDir(dir.path()).mkpath("lists/inner"));
  QFile file(dir.filePath("lists/a.0zt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const struct {
    const char* typed;
    bool accepted;
    const char* folderAfter;   // relative to dir
    const char* message;       // start of the message, empty for none
  } cases[] = {
      {"inner", false, "lists/inner", ""},
      {"/dev/null", false, "lists", "/dev/null\nis a device, not a file: choose one of the Zethra DataBases (*.0zt)"},
      {"a", true, "lists", ""},   // the default extension
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    shown.clear();
    platform::FileDialogRequest request;
    request.title = "Open Database";
    request.filter = "Zethra DataBases (*.0zt)|*.0zt";
    request.defaultExtension = "0ZT";
    request.initialFolder = dir.filePath("lists");
    const std::unique_ptr<QFileDialog> dlg = platform::NewFileDialog(request, nullptr);
    // The name Qt gives to the input field inside its own dialog. It is an internal detail of Qt,
    // hence the check before use.
    auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(c.typed);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object, as a
    // press of the Open button would end up there.
    QMetaObject::invokeMethod(dlg.get(), "accept");
    EXPECT_EQ(dlg->result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(QDir(dlg->directory()).absolutePath(), QDir(dir.filePath(c.folderAfter)).absolutePath());
    if (*c.message)
      EXPECT_EQ(shown, QStringList{c.message});
    else
      EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    // Typed as "a" with the default extension "0ZT", the selection must still be the file that
    // exists, a.0zt.
    if (c.accepted) { EXPECT_EQ(dlg->selectedFiles(), QStringList{file.fileName()}); }
  }
}

// The text holds pairs of description and patterns. Patterns are added in brackets unless the
// description already shows them, semicolons between them become blanks, and pairs are joined with
// ";;".
TEST_F(FileDialogsTest, FilterTextBecomesQtFilters) {
  EXPECT_EQ(platform::QtFilter("Zethra DataBases (*.0zt)|*.0zt"), "Zethra DataBases (*.0zt)");
  EXPECT_EQ(platform::QtFilter("SDF files|*.sdf;*.sd|All files|*.*"),
            "SDF files (*.sdf *.sd);;All files (*.*)");
}

// A dialog lists a folder without opening any file in it: a file in /proc
// or /sys may never answer a read, and the program would hang with the
// dialog.  Pipes and devices are not listed at all.
TEST_F(FileDialogsTest, TheDialogsListAFolderWithoutReadingItsFiles) {
  const QString folder = dir.filePath("listed");
  ASSERT_TRUE(QDir().mkpath(folder));
  // Names that do not tell the type, so that only the content could.
  const QStringList files{"report", "data.zzq", "picture.pdf"};
  // Non-blocking, so that the read at the end returns at once when there is no event instead of
  // waiting for one.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const QString& name : files) {
    QFile f(folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each file begins like a PDF whatever its name, so a look at the content would give "report"
    // away as one.
    f.write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< >>\nendobj\n");
    f.close();
    // The watch is set after the file is written and closed, so the test's own access is not
    // counted.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(f.fileName()).constData(), IN_OPEN | IN_ACCESS), 0);
  }
  // Opening a pipe for reading blocks until somebody opens it for writing, and nobody does here.
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600), 0);

  for (const auto kind : {platform::FileDialogRequest::Open, platform::FileDialogRequest::Save}) {
    platform::FileDialogRequest request;
    request.kind = kind;
    request.title = "Listing";
    request.filter = "All files|*";
    request.initialFolder = folder;
    const std::unique_ptr<QFileDialog> dlg = platform::NewFileDialog(request, nullptr);
    // The detailed view has a type column, so the dialog itself needs the types of the files it
    // shows.
    dlg->setViewMode(QFileDialog::Detail);
    dlg->show();
    auto* model = dlg->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // The types come from the listing thread; every file has one at the end.
    QMap<QString, QString> types;
    QElapsedTimer clock;
    clock.start();
    // The listing arrives as events, so they have to be processed here while waiting. Running out
    // of the ten seconds is no failure in itself; the checks below then report what is missing.
    while (clock.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      const QModelIndex parent = model->index(folder);
      types.clear();
      for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex i = model->index(row, 0, parent);
        (void)model->data(i, Qt::DecorationRole);
        types[model->fileName(i)] = model->type(i);
      }
      // At least as many, not exactly as many: a pipe listed by mistake makes four entries, ends
      // the wait all the same and is named by the next check.
      if (types.size() >= files.size() &&
          std::all_of(types.cbegin(), types.cend(), [](const QString& t) { return !t.isEmpty(); }))
        break;
    }
    // QMap returns its keys sorted, so the order of the listing does not matter.
    EXPECT_EQ(QStringList(types.keys()), (QStringList{"data.zzq", "picture.pdf", "report"})) << "no pipe";
    EXPECT_EQ(types.value("report"), "File") << "told by the name alone";
    EXPECT_NE(types.value("picture.pdf"), "File") << "a known extension keeps its type";
  }
  char events[4096];
  // One watch covers both kinds of dialog. With no event queued the read gives -1; a single open
  // or read of a file in either round gives a positive count.
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "a file was opened to show it";
  ::close(watch);
}

TEST_F(FileDialogsTest, TheExtensionOfAChosenType) {
  const struct {
    const char* filter;
    const char* suffix;
  } cases[] = {{"MOL files (*.mol)", "mol"}, {"SDF files (*.sdf *.sd)", "sdf"},
               {"All files (*.*)", ""},     {"Saved List (*.zl*)", ""},
               {"*.txt", "txt"},            {"Nothing", ""}};
  // The first pattern decides, so "*.sdf *.sd" gives "sdf". An extension with a wildcard in it,
  // such as "zl*", gives none, and neither does a text without a pattern.
  for (const auto& c : cases) EXPECT_EQ(platform::FilterSuffix(c.filter), c.suffix) << c.filter;
}

TEST_F(FileDialogsTest, ChooseDatabaseFileChecksTypeAndWritability) {
  const QString fresh = dir.filePath("new.0zt");
  answer({fresh});
  EXPECT_EQ(ChooseDatabaseFile(ChooseForCreate), fresh);
  EXPECT_EQ(asked.title, "Create Database");
  EXPECT_TRUE(asked.confirmOverwrite);
  EXPECT_FALSE(QFile::exists(fresh)) << "the write test leaves no file behind";
  EXPECT_EQ(stored(DirDatabases), "") << "nothing is written yet";
  EXPECT_EQ(ChooseDatabaseFile(ChooseForCreate | ChooseAskOverwriteLater), fresh);
  EXPECT_FALSE(asked.confirmOverwrite) << "the caller asks after its own checks";

  const QString existing = dir.filePath("old.0ZT");
  {
    QFile f(existing);
    f.open(QIODevice::WriteOnly);
    f.write("content");
  }
  answer({existing});
  // The extension is compared without regard to case, so old.0ZT passes as a database name.
  EXPECT_EQ(ChooseDatabaseFile(0), existing);
  EXPECT_EQ(asked.title, "Save Database");
  // The content is read back because the write test touches an existing file: a plain open for
  // writing would have emptied it.
  QFile f(existing);
  f.open(QIODevice::ReadOnly);
  EXPECT_EQ(f.readAll(), "content") << "an existing database is left unchanged";

  answer({dir.filePath("list.txt")});
  EXPECT_EQ(ChooseDatabaseFile(1), "");
  EXPECT_EQ(shown.last(), "wrong filename");

  // The name itself is acceptable, so this refusal comes from the write test and not from the
  // check of the type.
  answer({dir.filePath("no/such/folder/x.0zt")});
  EXPECT_EQ(ChooseDatabaseFile(1), "");
  EXPECT_TRUE(shown.last().startsWith("Cannot write to " + dir.filePath("no/such/folder/x.0zt") + "\r\n"));
}

// A report name has eight characters before ".txt", and the number overwrites the pattern from the
// right: 10 turns "ABC_____" into "ABC___10", and 1000 leaves a single underscore.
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
  // "Solvents" fills all eight places in capitals, so the number takes the last letter. Counting
  // starts again at 1, as this folder has no report yet.
  EXPECT_EQ(CreateReportFile(), dir.filePath("db/SOLVENT1.txt"));

  // A folder that cannot be written falls back to a fresh temporary file.
  Slots[SlotMain].Name = dir.filePath("missing/db");
  const QString fallback = CreateReportFile();
  EXPECT_FALSE(fallback.isEmpty());
  EXPECT_TRUE(QFileInfo(fallback).isFile());
  EXPECT_TRUE(fallback.startsWith(QDir::tempPath()));
  // The fallback lies outside the test's own folder and would stay behind if it were not removed
  // here.
  QFile::remove(fallback);
}

}  // namespace
