// The compound index and single-property report dialogs: the column checks,
// the save dialog, the list of definitions in use, and failures that leave
// no file to show.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QApplication>

#include "admin/make_reg.h"
#include "admin/report_dialogs.h"
#include "admin_fixture.h"
#include "core/command_channel.h"
#include "core/info_form.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "platform/common_dialogs.h"

using admin::ExportCompoundList;
using admin::ReportSingleProp;
using admintest::EngineFixture;

namespace {

TEST(CompoundIndexColumns, Checks) {
  const QString same = "select different contents for the columns";
  const QString multiple = "use only one column with multiple entries";
  // An empty message accepts the pair. Columns 2 and 3, and likewise 4 and 5, count as the same
  // contents although their numbers differ, in either order. 3 and 5 are each allowed beside some
  // other column, but not together.
  const struct {
    int c1, c2;
    QString message;
  } cases[] = {{2, 0, ""},   {1, 1, same},     {2, 3, same},     {3, 2, same},   {4, 5, same},
               {5, 4, same}, {3, 5, multiple}, {5, 3, multiple}, {5, 6, ""},     {8, 7, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(admin::CompoundIndexRefusal(c.c1, c.c2), c.message) << c.c1 << " " << c.c2;
}

// The fixture imports records so that there is something to report. It leaves the counts in the
// slot as they were, which matters to the test that goes through ShowCompoundIndex.
class ReportDialogsTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    file = path("reports.0zt");
    makeDatabase(file, "r", "e", "m");
    openMain(file, "m");
    const QString sd = QFileInfo(QStringLiteral(__FILE__)).dir().filePath(
        QStringLiteral("../data/related_records.sdf"));
    std::string report;
    int16_t percent = 0;
    ASSERT_EQ(ANALYSESDF(platform::toPath(sd), report, percent, core::MainClient), EngineOk);
    int32_t hits = 0;
    HitBitmap problems;
    ASSERT_GT(UPDATESDFFILE(platform::toPath(sd), platform::toPath(path("import.txt")), 3, hits,
                            problems, core::MainClient), 0);
    // The name is shared by the whole program, so it is emptied here; the tests read an empty name
    // as "no report written".
    core::ReportFileName.clear();
  }
  void TearDown() override {
    // The hooks set by the tests capture their local variables by reference, so a hook must not
    // outlive its test.
    platform::SetFileDialogHook({});
    EngineFixture::TearDown();
  }
  QString file;
};

TEST_F(ReportDialogsTest, AdministrationDialogsOpenCentredOverTheMainWindow) {
  auto* main = new platform::Form;
  main->setGeometry(120, 90, 640, 480);
  main->Show();
  // The main window is registered before the dialogs load, because their position is compared
  // right after Load.
  core::MainForm = main;
  const std::pair<const char*, platform::Form*> dialogs[] = {
      {"compound index", new ExportCompoundList},
      {"single property", new ReportSingleProp},
      {"registry numbers", new admin::MakeReg}};
  for (const auto& [name, d] : dialogs) {
    d->Load();
    const QSize screen = d->screen()->geometry().size();
    EXPECT_EQ(d->frameGeometry().topLeft(),
              core::CenteredPosition(main->frameGeometry(), d->frameGeometry().size(), screen))
        << name;
    d->Unload();
  }
  // The shared pointer is cleared before the form is unloaded, so nothing can reach the form
  // through it afterwards.
  core::MainForm = nullptr;
  main->Unload();
}

TEST_F(ReportDialogsTest, CompoundIndexAsksForAFileAndLeavesItInReportFileName) {
  auto* d = new ExportCompoundList;
  d->Load();
  EXPECT_EQ(d->List1[0]->currentItem()->text(), "CAS-RN");
  EXPECT_EQ(d->List1[1]->currentItem()->text(), "running number");
  platform::FileDialogRequest asked;
  // The hook holds this list by reference. While it is empty the save dialog counts as cancelled,
  // and filling it later changes the answer without a new hook.
  QStringList answer;
  platform::SetFileDialogHook([&](const platform::FileDialogRequest& r) {
    asked = r;
    return answer;
  });
  d->CommandOK_Click();   // cancelled: the dialog stays with its choices
  EXPECT_EQ(asked.title, "Save Compound Index as");
  EXPECT_EQ(asked.defaultExtension, "TXT");
  EXPECT_TRUE(platform::Form::IsOpen(d));
  EXPECT_TRUE(core::ReportFileName.isEmpty());

  d->List1[0]->setCurrentRow(5);   // names (all) x formula
  d->List1[1]->setCurrentRow(6);
  answer = {path("index.txt")};
  d->CommandOK_Click();
  EXPECT_FALSE(platform::Form::IsOpen(d));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(core::ReportFileName, path("index.txt"));
  QFile f(path("index.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The first line of the file holds the two column titles, separated by a tab.
  EXPECT_TRUE(f.readLine().startsWith("names (all)\tformula"));
}

// Run modally as the menu runs it: an index with nothing to list says why,
// and the dialog stays up for another choice.
TEST_F(ReportDialogsTest, AnIndexWithoutEntriesSaysWhyAndStaysOpen) {
  // The fixture does not read the counts back after its import, so the slot is given one by hand.
  core::Slots[core::SlotMain].CompoundCount = 5;
  platform::SetFileDialogHook([&](const platform::FileDialogRequest&) { return QStringList{path("index.txt")}; });
  bool stayed = false;
  // ShowCompoundIndex blocks until the dialog closes, so the steps are queued beforehand and run
  // inside its modal loop.
  QTimer::singleShot(0, [&] {
    // The QPointer turns null if the dialog is deleted, which lets the later check tell a vanished
    // dialog from an open one.
    QPointer<ExportCompoundList> d = qobject_cast<ExportCompoundList*>(QApplication::activeModalWidget());
    ASSERT_TRUE(d);
    d->List1[0]->setCurrentRow(1);   // reg. number, which no record here has
    d->CommandOK->click();
    // Still there once its modal loop has run again.
    QTimer::singleShot(20, [&, d] {
      stayed = d && platform::Form::IsOpen(d) && d->isVisible();
      if (!stayed) return;
      d->List1[0]->setCurrentRow(4);   // first names: there are some
      d->CommandOK->click();
    });
  });
  admin::ShowCompoundIndex();
  EXPECT_TRUE(stayed);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front().text, "No compound has a registry number; choose another first column");
  // The refused first choice and the second one were given the same file name, so the title line
  // below shows which of them wrote it.
  EXPECT_EQ(core::ReportFileName, path("index.txt"));
  QFile f(path("index.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readLine().startsWith("name (1st name)\trunning number"));
}

TEST_F(ReportDialogsTest, PropertyReportListsUsedDefinitionsAndReportsFailures) {
  auto* d = new ReportSingleProp;
  d->Load();
  ASSERT_GT(d->ListProperties->count(), 0);
  for (int k = 0; k < d->ListProperties->count(); ++k) {
    // The item's data is the index into Definitions(), which also holds definitions that the list
    // leaves out.
    const int index = d->ListProperties->item(k)->data(Qt::UserRole).toInt();
    const PropertyDefinition& def = d->Definitions()[static_cast<size_t>(index)];
    // A listed definition is used at least once, does not have the Id 15 and does not carry the
    // flag 0x08.
    EXPECT_GE(def.UsageCount, 1);
    EXPECT_NE(def.Id, 15);
    EXPECT_EQ(def.Flags & 0x08, 0);
  }
  // Without a selection Start does nothing.
  d->ListProperties->setCurrentRow(-1);
  d->CommandStart_Click();
  EXPECT_TRUE(platform::Form::IsOpen(d));
  EXPECT_TRUE(core::ReportFileName.isEmpty());

  // A closing database unloads the dialog.
  core::CommandReply = 0;
  d->setFunktionen(core::CmdDatabaseClosing);
  EXPECT_EQ(core::CommandReply, core::ReplyApplies);
  EXPECT_EQ(d->Funktionen(), 0);

  d->ListProperties->setCurrentRow(0);
  d->CommandStart_Click();
  EXPECT_FALSE(platform::Form::IsOpen(d));
  ASSERT_FALSE(core::ReportFileName.isEmpty());
  EXPECT_GT(QFileInfo(core::ReportFileName).size(), 0);

  // Refused by the engine: the reason is shown and no empty file is left to show.
  core::ReportFileName.clear();
  d = new ReportSingleProp;
  d->Load();
  // The database is reopened with the Edit password after Load. The list is already filled at
  // Master, so the refusal falls on the report itself.
  openMain(file, "e");
  d->ListProperties->setCurrentRow(0);
  d->CommandStart_Click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].text.startsWith("unexpected error\r\nMissing access rights"))
      << messages[0].text.toStdString();
  EXPECT_TRUE(core::ReportFileName.isEmpty());
  // The successful run above left one file of this pattern in the test's folder. A second one
  // would be a leftover of the refused run.
  const QStringList left = QDir(dir.path()).entryList({"REPORTS*.txt"}, QDir::Files | QDir::CaseSensitive);
  EXPECT_EQ(left.size(), 1) << left.join(",").toStdString();   // the one written before
}

}  // namespace
