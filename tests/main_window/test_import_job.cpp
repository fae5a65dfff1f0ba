// The main window's long jobs: the dispatcher, the import loop over a list
// of files (progress, cancel, stop, unsupported files, OK to All, the end
// step) and the field-mapping dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <unistd.h>

#include "admin/transfer.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/info_form.h"
#include "core/main_loop.h"
#include "core/progress.h"
#include "core/settings.h"
#include "database_fixture.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "main_window/long_jobs.h"
#include "main_window/zethra.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

using namespace mainwin;
using core::Slots;

namespace {

TEST(ImportJobRules, ProgressFiguresAndFilter) {
  // Three files of 5-character paths: a list of 17 characters.
  const QStringList three{"a.mol", "b.mol", "c.mol"};
  // Three paths of 5 characters and two separators make 17.
  const qsizetype whole = JoinedLength(three, 0);
  EXPECT_EQ(whole, 17);
  std::vector<int16_t> bars;
  for (qsizetype i = 1; i <= 3; ++i) bars.push_back(ImportBarValue(JoinedLength(three, i), whole));
  // The figures agree with 95 times the share of the list already passed: 6/17, 12/17 and 17/17 of
  // 95 are 33.5, 67.1 and 95, rounded to 34, 67 and 95. The last file therefore ends at 95, not at
  // 100.
  EXPECT_EQ(bars, (std::vector<int16_t>{34, 67, 95}));
  EXPECT_EQ(ImportCountText(2, 0, 13), "C 2  P 0  R 13");
  // The remembered entry first, the others in their order; the last file
  // decides what is remembered.
  EXPECT_TRUE(ImportFilter("|PDB files (*.pdb)|*.pdb").startsWith("PDB files (*.pdb)|*.pdb|SDF files"));
  // With nothing remembered the list simply starts with its first standard entry.
  EXPECT_TRUE(ImportFilter("").startsWith("SDF files (*.sdf)|*.sdf|RDF files"));
  // The extension is matched without regard to case. The remembered entry carries a leading bar,
  // the same form that ImportFilter takes above and strips before putting it in front.
  EXPECT_EQ(RememberedImportTypes({"/x/a.sdf", "/x/B.MOL"}), QStringList{"|MOL files (*.mol)|*.mol"});
  // An extension without an entry of its own leaves nothing to remember, not an empty string in
  // the list.
  EXPECT_EQ(RememberedImportTypes({"/x/a.txt"}), QStringList{});
}

// Gives a test a loaded main window, a new open database and job services that record instead of
// showing anything. A test fills JobFiles, runs the job and then reads the recorded texts, bars
// and questions together with the report file and the slot's counts.
class ImportJobTest : public MainWindowLoaded {
 protected:
  void SetUp() override {
    MainWindowLoaded::SetUp();
    // A fatal assertion only leaves the function it stands in, so a failure in the base SetUp or
    // in OpenNewDatabase has to be asked for here before going on.
    if (HasFatalFailure()) return;
    OpenNewDatabase("job.0zt");
    if (HasFatalFailure()) return;
    // The services outlive the fixture, and the functions put into them capture this. TearDown has
    // to reset them for that reason.
    ImportJobServices& s = JobServices();
    s.setProgressText = [this](const QString& t) { texts << t; };
    s.setProgressBar = [this](int16_t v) { bars << v; };
    // Stands in for the mapping dialog: notes the file asked about and hands out the next queued
    // answer. An empty queue answers 0, which is OK, so tests that don't care about the dialog
    // need not set anything.
    s.askMapping = [this](const QString& file, int16_t, const QString&) {
      asked << file;
      return answers.isEmpty() ? int16_t{0} : answers.takeFirst();
    };
    // Replaced by nothing, so the job handles no events through this call while a test runs.
    s.yield = [] {};
    JobReport = dir.filePath("report.txt");
  }
  // The hooks go first, while the fixture and the window still exist. RunOtherJob may hold a
  // lambda with references to locals of the test that has just ended.
  void TearDown() override {
    ResetJobServices();
    RunOtherJob = nullptr;
    MainWindowLoaded::TearDown();
  }
  // A MOL file of a chain of n carbons and an oxygen.
  QString molFile(int n) {
    // The name depends on n alone: calling this twice with the same n rewrites the same file with
    // the same structure. Tests that need new compounds must use different numbers.
    const QString path = dir.filePath(QStringLiteral("m%1.mol").arg(n));
    // The counts line has fixed columns of three characters: n + 1 atoms, then n bonds. For n = 1
    // it starts with "  2  1".
    QString block = QStringLiteral("chain %1\n  test\n\n%2%3  0  0  0  0  0  0  0  0999 V2000\n")
                        .arg(n).arg(n + 1, 3).arg(n, 3);
    // Atoms are numbered 0 to n here and the last one is the oxygen. For n = 2 that gives C at
    // 0.0, C at 1.5 and O at 3.0, with x padded to its ten columns.
    for (int i = 0; i <= n; ++i)
      block += QStringLiteral("%1    0.0000    0.0000 %2   0  0  0  0  0  0  0  0  0  0  0  0\n")
                   .arg(i * 1.5, 10, 'f', 4).arg(i == n ? "O" : "C");
    // Bonds count atoms from 1, so bond i joins atoms i and i + 1 and the last one reaches the
    // oxygen.
    for (int i = 1; i <= n; ++i) block += QStringLiteral("%1%2  1  0\n").arg(i, 3).arg(i + 1, 3);
    block += "M  END\n";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(block.toLatin1());
    return path;
  }
  // Wraps the structure of molFile(n) into one SD record with a NOTE field, and leaves m<n>.mol in
  // the directory as well. The structure is the same as that of molFile(n), so importing both with
  // one n meets a duplicate.
  QString sdFile(const char* name, int n) {
    QFile mol(molFile(n));
    EXPECT_TRUE(mol.open(QIODevice::ReadOnly));
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mol.readAll() + ">  <NOTE>\nx\n\n$$$$\n");
    return path;
  }
  // Read from the main slot, not from the file, so it shows what the program believes after the
  // job.
  int32_t compounds() { return Slots[core::SlotMain].CompoundCount; }
  // A report that does not exist and one that is empty both give an empty list. Dropping empty
  // parts also removes the piece after the last line break.
  QStringList reportLines() {
    QFile f(JobReport);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // The first three lists of names and figures are filled by the services; answers works the other
  // way, as a queue that the test fills and askMapping empties from the front.
  QStringList texts, asked;
  QList<int16_t> bars, answers;
};

TEST_F(ImportJobTest, DispatcherRunsTheKindAndTheSlotGoesBack) {
  std::vector<int16_t> ran;
  // The table is replaced by a function that only notes the kind. 0, 9 and -1 must not reach it,
  // yet the slot has to return to 0 for them too.
  RunOtherJob = [&](int16_t kind) { ran.push_back(kind); };
  for (int16_t kind : {2, 3, 4, 5, 6, 7, 8, 0, 9, -1}) {
    PendingJob = kind;
    core::SendCommand(main, core::CmdRun);
    EXPECT_EQ(main->Funktionen(), 0);
  }
  EXPECT_EQ(ran, (std::vector<int16_t>{2, 3, 4, 5, 6, 7, 8}));
  // The import kind runs the import, never the table.
  JobFiles = {molFile(1)};
  PendingJob = JobImport;
  core::SendCommand(main, core::CmdRun);
  EXPECT_EQ(main->Funktionen(), 0);
  EXPECT_EQ(compounds(), 1);
  // Still the seven kinds from the loop: the import was done without calling RunOtherJob.
  EXPECT_EQ(ran.size(), 7u);
}

TEST_F(ImportJobTest, TheSummaryIsNeverAppendedThroughALinkAtTheReport) {
  const QString victim = dir.filePath("victim.txt");
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    // Both names are cleared for each round, because QFile::link fails when the link's name exists
    // already. With the target gone as well, the second round's link points at nothing.
    QFile::remove(victim);
    QFile::remove(JobReport);
    if (!dangling) {
      QFile f(victim);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("untouched\n");
    }
    ASSERT_TRUE(QFile::link(victim, JobReport));
    JobFiles = {molFile(1)};
    RunImportJob();
    QFile f(victim);
    // Writing through the link would change the existing target in the first round and create the
    // absent one in the second, so each round checks its own sign.
    if (dangling) {
      EXPECT_FALSE(f.exists());
    } else {
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), "untouched\n");
    }
  }
}

TEST_F(ImportJobTest, StructureFilesShowProgressAndUnsupportedFilesAreSkipped) {
  const QString dbf = dir.filePath("old.dbf");
  // old.dbf is never written to disk; the message is expected on the strength of its name.
  JobFiles = {molFile(1), dbf, molFile(2)};
  RunImportJob();
  EXPECT_EQ(compounds(), 2);
  EXPECT_EQ(shown, QStringList{"Unsupported File " + dbf});
  // The counts as read after the file before.
  EXPECT_EQ(texts, (QStringList{"C 0  P 0  R 0", "C 1  P 0  R 0"}));
  ASSERT_EQ(bars.size(), 2);
  // The bar still follows the place in the full list, so the third file brings it to the end value
  // although it is only the second one imported.
  EXPECT_EQ(bars.last(), 95);
  EXPECT_LT(bars.first(), 95);
}

TEST_F(ImportJobTest, StopInTheThirdOfFiveFilesKeepsWhatWasImported) {
  JobFiles = {molFile(1), molFile(2), molFile(3), molFile(4), molFile(5)};
  // The text is set before a file is imported: the first call shows zero counts. Setting the flag
  // in the third call therefore stops the job with file 3 under way; that file is still kept, and
  // files 4 and 5 are not begun.
  JobServices().setProgressText = [this](const QString& t) {
    texts << t;
    if (texts.size() == 3) core::CancelFlag = core::CancelStopped;   // Stop during file 3
  };
  // Copied before the run, so the expected text does not depend on what the job leaves in
  // JobFiles.
  const QString third = JobFiles[2];
  RunImportJob();
  EXPECT_EQ(compounds(), 3);
  EXPECT_TRUE(shown.isEmpty()) << "flushed and indexed: " << shown.join("|").toStdString();
  // Where it stopped and what was kept, in the report and on the status line.
  EXPECT_EQ(reportLines(), (QStringList{"Import stopped during " + third +
                                            " after 3 records; the records committed before the stop are kept",
                                        "3 records imported: 3 compounds"}));
  EXPECT_EQ(texts.last(), "Import stopped after 3 records; committed records kept");
  // The tip text has to agree with the last status text, so the outcome is still there to be read
  // once the job is over.
  EXPECT_EQ(core::InfoTipText, texts.last());
}

TEST_F(ImportJobTest, MappingDialogAnswers) {
  // The answers are 0 for OK, 1 for Cancel and 2 for a full check. After a 2 the dialog comes
  // again for the same file, which makes three questions for two SD files. The compounds column
  // counts the SD files only.
  struct Case {
    const char* what;
    QList<int16_t> answers;
    int askedTimes;
    int32_t compounds;
    int16_t cancelFlag;
  } cases[] = {
      {"ok each", {0, 0}, 2, 2, core::CancelNone},
      {"full check, then ok", {2, 0, 0}, 3, 2, core::CancelNone},
      {"cancel the first", {1}, 1, 0, core::CancelImportAborted},
  };
  // Grows with each file, so no structure is repeated between cases. The first case writes
  // mapping10.txt and uses chains of 11, 12 and 13 carbons; the second starts from 13. Elements of
  // a braced list are evaluated from left to right, which makes this order certain.
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobReport = dir.filePath(QStringLiteral("mapping%1.txt").arg(n));
    const int32_t before = compounds();
    asked.clear();
    answers = c.answers;
    JobFiles = {sdFile("a.sdf", ++n), molFile(++n), sdFile("b.sdf", ++n)};
    const QString first = JobFiles.first();
    RunImportJob();
    EXPECT_EQ(asked.size(), c.askedTimes);
    if (!asked.isEmpty()) { EXPECT_EQ(asked.first(), first); }
    // The MOL file between the two SD files needs no dialog and adds one compound. After a cancel
    // at the first file it is not reached either, so the difference is 0 and not 1.
    EXPECT_EQ(compounds() - before, c.compounds == 0 ? 0 : c.compounds + 1);
    EXPECT_EQ(core::CancelFlag, c.cancelFlag);
    EXPECT_TRUE(shown.isEmpty()) << "the end step ran cleanly";
    // A cancel that kept nothing leaves the report empty, so that it goes.
    EXPECT_EQ(reportLines().isEmpty(), c.compounds == 0) << reportLines().join("|").toStdString();
    // An aborted import leaves the flag set, and it would carry over into the next case.
    core::CancelFlag = core::CancelNone;
  }
  // OK to All: the second SD file of the job is imported without the dialog.
  asked.clear();
  // Replaces the queued answers for the rest of the test. The function sets the flag as the OK to
  // All button would and returns a plain OK.
  JobServices().askMapping = [this](const QString& file, int16_t, const QString&) {
    asked << file;
    admin::ImportOkToAll = -1;
    return int16_t{0};
  };
  const int32_t before = compounds();
  JobFiles = {sdFile("c.sdf", 40), sdFile("d.sdf", 41)};
  RunImportJob();
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(compounds() - before, 2);
  // The next job asks again.
  JobFiles = {sdFile("e.sdf", 42)};
  RunImportJob();
  // The list was not cleared, so 2 means one question for c.sdf and one for e.sdf. The flag set
  // during the previous job did not last into this one.
  EXPECT_EQ(asked.size(), 2);
}

TEST_F(ImportJobTest, AnUnreadableSdFileEndsTheImportAfterTheFlush) {
  const QString missing = dir.filePath("gone.sdf");
  // The good MOL file comes second to show that the job ends at the unreadable one: nothing is
  // imported after it, unlike with an unsupported file, which is skipped.
  JobFiles = {missing, molFile(1)};
  RunImportJob();
  EXPECT_EQ(shown, QStringList{"Error reading file !\r\n" + missing});
  EXPECT_EQ(compounds(), 0);
}

TEST_F(ImportJobTest, TransferOptionBitsMappingAndClose) {
  JobFiles = {};
  std::string report;
  int16_t percent = 0;
  // The dialog lists the fields of the file analysed last, so the analysis has to come before any
  // Transfer is loaded.
  ASSERT_EQ(ANALYSESDF(platform::toPath(sdFile("t.sdf", 3)), report, percent, core::MainClient), 0);
  // Boxes from ImportOptions; OK writes back the five bits only.
  struct Bits {
    // The bits that survive are 1, 2, 8, 16 and 128. For example 1 | 16 | 128 comes back
    // unchanged, while 4 | 32 | 64 | 256 comes back as 0 because no box stands for them.
    int16_t in, out;
  } bits[] = {{3, 3}, {8, 8}, {4 | 32 | 64 | 256, 0}, {0, 0}, {1 | 16 | 128, 1 | 16 | 128}};
  for (const Bits& b : bits) {
    core::ImportOptions = b.in;
    auto* t = new admin::Transfer;
    t->Load();
    t->CommandOK_Click();
    EXPECT_EQ(core::ImportOptions, b.out) << b.in;
    // The result is kept in the form itself, so it is read before Unload.
    EXPECT_EQ(t->CheckCancel, admin::TransferImport);
    t->Unload();
  }
  auto* t = new admin::Transfer;
  t->Load();
  ASSERT_GT(t->ListSDF->count(), 0);
  QListWidget* db = t->ListZethra;
  int heading = -1, name = -1;
  for (int i = 0; i < db->count(); ++i) {
    // An id of 0 marks a heading in the database list. The first heading is taken for the refusal
    // below, and the entry with id -2 as a real target.
    if (admin::Transfer::FieldId(db->item(i)) == 0 && heading < 0) heading = i;
    if (admin::Transfer::FieldId(db->item(i)) == -2) name = i;
  }
  ASSERT_GE(heading, 0);
  ASSERT_GE(name, 0);
  t->ListSDF->setCurrentRow(0);
  // An entry starts with the file's own field name; what follows the tab is the mapping and
  // changes with it.
  const QString own = t->ListSDF->item(0)->text().section('\t', 0, 0);
  db->setCurrentRow(heading);
  t->ListZethra_Click();
  EXPECT_NE(admin::Transfer::FieldId(t->ListSDF->item(0)), 0) << "a heading maps nothing";
  const QString before = t->ListSDF->item(0)->text();
  EXPECT_EQ(t->ListSDF->item(0)->text(), before);
  for (int round = 0; round < 2; ++round) {   // twice: the earlier "-> " part goes
    db->setCurrentRow(name);
    t->ListZethra_Click();
  }
  EXPECT_EQ(t->ListSDF->item(0)->text(), own + "\t-> " + db->item(name)->text());
  EXPECT_EQ(admin::Transfer::FieldId(t->ListSDF->item(0)), -2);
  // The selection is moved away first, so that the click on the SD field has to bring it back.
  db->setCurrentRow(0);
  t->ListSDF_Click();
  EXPECT_EQ(db->currentRow(), name) << "the mapped entry is selected";
  // The close box means Cancel.
  QCloseEvent close;
  // The event is delivered directly, so the handler has run when sendEvent returns and the answer
  // can be read at once.
  QCoreApplication::sendEvent(t, &close);
  EXPECT_EQ(t->CheckCancel, admin::TransferCancel);
  t->Unload();
  bool full = false;
  // The figure is padded to three places, hence the leading blank at 40. The second argument is
  // set to tell whether a full check is still worth offering.
  EXPECT_EQ(admin::AnalysedText(40, full), " 40% &analysed");
  EXPECT_TRUE(full);
  // Zero, a negative figure and one above 100 are shown as 100%, like a finished analysis. The
  // flag is still true from the call above, so the first round also shows that it gets cleared.
  for (int16_t p : {0, 100, 120, -2}) {
    EXPECT_EQ(admin::AnalysedText(p, full), "100% &analysed") << p;
    EXPECT_FALSE(full);
  }
}

// A field name far longer than the others: the mapped targets start in one
// column past it, and every mapped entry is seen whole, in a list that fits
// it or, for a name beyond half the screen, scrolls sideways as far.
TEST_F(ImportJobTest, MappedTargetsStandInOneColumnAndAreSeenWhole) {
  JobFiles = {};
  // The short name has to fit without scrolling; the long one is wide enough to need the scroll
  // bar. Each length gets a file and a dialog of its own.
  for (const int length : {20, 400}) {
    SCOPED_TRACE(length);
    const QString longName = QString(length, QLatin1Char('L'));
    const QString path = dir.filePath(QStringLiteral("long%1.sdf").arg(length));
    {
      // The inner block closes both files before the analysis reads the new one. The record has
      // two fields, ID and the long name, and thus two entries in the list.
      QFile mol(molFile(2));
      ASSERT_TRUE(mol.open(QIODevice::ReadOnly));
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(mol.readAll() + ">  <ID>\n1\n\n>  <" + longName.toLatin1() + ">\nx\n\n$$$$\n");
    }
    std::string report;
    int16_t percent = 0;
    ASSERT_EQ(ANALYSESDF(platform::toPath(path), report, percent, core::MainClient), 0);
    auto* t = new admin::Transfer;
    t->Load();
    // Widths and scroll ranges are only settled once the window is shown and its events are
    // handled; the same is done again after the mapping has changed the texts.
    t->show();
    QCoreApplication::processEvents();
    QListWidget* list = t->ListSDF;
    QListWidget* db = t->ListZethra;
    // Every field mapped to the widest target.
    const QFontMetrics metrics(list->font());
    int target = -1;
    // Headings cannot be mapped and are passed over. The test for a negative target comes first,
    // so that item(-1) is never measured; among equal widths the earlier entry stays.
    for (int i = 0; i < db->count(); ++i)
      if (admin::Transfer::FieldId(db->item(i)) != 0 &&
          (target < 0 || metrics.horizontalAdvance(db->item(i)->text()) >
                             metrics.horizontalAdvance(db->item(target)->text())))
        target = i;
    ASSERT_GE(target, 0);
    ASSERT_EQ(list->count(), 2);
    for (int i = 0; i < list->count(); ++i) {
      // The click maps the current SD row to the current database row, so both are set before each
      // call.
      list->setCurrentRow(i);
      db->setCurrentRow(target);
      t->ListZethra_Click();
    }
    QCoreApplication::processEvents();
    const admin::MappedEntryDelegate* d = t->FieldDelegate;
    for (int i = 0; i < list->count(); ++i) {
      const QString text = list->item(i)->text();
      ASSERT_TRUE(text.contains(QLatin1String("\t-> "))) << text.toStdString();
      // The targets' column must lie to the right of the widest field name, measured in pixels and
      // without the part after the tab.
      EXPECT_GT(d->column(), metrics.horizontalAdvance(text.section('\t', 0, 0))) << i;
      const int needed = d->entryWidth(text, metrics, list);
      EXPECT_GE(list->visualItemRect(list->item(i)).width(), needed) << i;
      // The width of the viewport plus the furthest scroll position is as far as the user can see,
      // so an entry needing more than that would be cut off.
      EXPECT_LE(needed, list->viewport()->width() + list->horizontalScrollBar()->maximum()) << i;
    }
    if (length < 100) {
      EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "the short name's list fits";
      // The database fields are whole as well.
      for (int i = 0; i < db->count(); ++i)
        EXPECT_LE(d->entryWidth(db->item(i)->text(), metrics, db), db->viewport()->width()) << i;
    }
    t->Unload();
  }
}

}  // namespace

namespace {

TEST_F(ImportJobTest, DatabaseAndExchangeFilesGoThroughTheirCalls) {
  // A database with two compounds, a protected one, and an exchange file.
  const QString full = dir.filePath("full.0zt"), locked = dir.filePath("locked.0zt");
  ASSERT_EQ(CREATEDATABASEZT(platform::toPath(full), "", "", "", "", "", 0, core::MainClient), 0);
  ASSERT_EQ(CREATEDATABASEZT(platform::toPath(locked), "", "", "r", "e", "m", 0, core::MainClient), 0);
  {
    // The source database is filled through a second session, which leaves the main session with
    // the test's own database. It is released again before the import.
    const int32_t s = GETSECONDARYUSERID(core::MainClient);
    std::string c, i;
    int32_t id = 0, attributes = 0;
    ASSERT_EQ(OPENDATABASEZT(platform::toPath(full), c, i, "", "", 0, id, attributes, s), 4);
    const QString mols = dir.filePath("two.sdf");
    QFile f(mols);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int n : {3, 4}) {
      QFile m(molFile(n));
      ASSERT_TRUE(m.open(QIODevice::ReadOnly));
      f.write(m.readAll() + "$$$$\n");
    }
    // The file object lives on to the end of the block, so it must be closed here for the engine
    // to read both records from disk.
    f.close();
    std::string analysis;
    int16_t percent = 0;
    // The analysis comes before the import of the same file and in the same session. The import
    // then returns the number of records, 2.
    ASSERT_EQ(ANALYSESDF(platform::toPath(mols), analysis, percent, s), 0);
    int32_t hits = 0;
    HitBitmap problems;
    ASSERT_EQ(UPDATESDFFILE(platform::toPath(mols), {}, 3, hits, problems, s), 2);
    RELEASESECONDARYUSER(s, core::MainClient);
  }
  const QString azt = dir.filePath("one.azt");
  {
    QFile f(azt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#AZT 1\n*REFERENCE r\nAU Doe, J.\nSO J. Job\nPY 2020\n*END\n");
  }
  // The login asked for the protected file gives Read rights.
  core::ShowLoginDialog = [] {
    std::string c, i;
    int32_t id = 0, attributes = 0;
    // The open call returns the level it granted, which goes into the slot. The rights given to
    // "viewer" are below what the import asks for.
    Slots[core::SlotImport].SlotLevel = static_cast<int16_t>(
        OPENDATABASEZT(platform::toPath(Slots[core::SlotImport].FileName), c, i, "viewer", "r", 3, id,
                       attributes, core::ImportSession));
  };
  // The last name does not exist on disk. Putting the refused file first shows that the others are
  // still worked through after it.
  JobFiles = {locked, full, azt, dir.filePath("self.0zt")};
  RunImportJob();
  core::ShowLoginDialog = nullptr;
  // Both compounds come from full.0zt and the reference from the AZT file; the protected file adds
  // nothing.
  EXPECT_EQ(compounds(), 2);
  EXPECT_EQ(Slots[core::SlotMain].ReferenceCount, 1);
  // The protected file is skipped with the message; a missing one is
  // reported by the open; the import slot is given back every time.
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.first(), "Missing access rights" + core::CrLf + "Master rights are required");
  EXPECT_FALSE(shown.contains("Unsupported File " + azt));
  EXPECT_EQ(core::ImportSession, 0);
  EXPECT_EQ(Slots[core::SlotImport].SlotLevel, core::LevelClosed);
}

}  // namespace

namespace {

TEST_F(ImportJobTest, EveryImportTypeEndsItsReportWithWhatWasKept) {
  // Found from the path of this source file, so the working directory of the test run does not
  // matter.
  const QString data = QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../data/"));
  // The engine's own structure files, written from a MOL file.
  auto saved = [&](const char* name, auto save) {
    // Loads the MOL file into the engine and has it written again by the given save function. The
    // calls run while the list of cases is being built, before the first case changes the
    // database.
    std::string message;
    EXPECT_EQ(READDISKMOLFILE(platform::toPath(molFile(6)), message, core::MainClient), 1) << message;
    const QString path = dir.filePath(name);
    EXPECT_EQ(save(platform::toPath(path), message, core::MainClient), 1) << message;
    return path;
  };
  const QString azt = dir.filePath("one.azt");
  {
    QFile f(azt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#AZT 1\n*REFERENCE r\nAU Doe, J.\nSO J. Job\nPY 2020\n*END\n");
  }
  struct Case {
    const char* what;
    QString file;
    QString summary;
  };
  // The order counts: "nothing new" runs in the database of "mol" and finds its structure stored,
  // and "0zt" reads rdf.0zt, which the "rdf" case has filled. The total is the sum of the parts,
  // such as 5 + 2 = 7; kinds with a count of 0 are left out, and 1 takes the singular.
  const std::vector<Case> cases = {
      {"mol", molFile(6), "1 record imported: 1 compound"},
      {"nothing new", molFile(6), "0 records imported"},
      {"sdf", sdFile("one.sdf", 6), "2 records imported: 1 compound, 1 property"},
      {"rdf", data + "sample.rdf", "7 records imported: 5 compounds, 2 properties"},
      {"rxn", data + "esterification.rxn", "4 records imported: 4 compounds"},
      {"pdb", "/usr/share/RDKit/Contrib/CalcLigRMSD/data/1d4i_BEG.pdb", "1 record imported: 1 compound"},
      {"skc", saved("one.skc", SAVESKCFILE), "1 record imported: 1 compound"},
      {"plt", saved("one.plt", SAVEPLTFILE), "1 record imported: 1 compound"},
      {"azt", azt, "1 record imported: 1 reference"},
      // The database the RD file went into.
      {"0zt", dir.filePath("rdf.0zt"), "7 records imported: 5 compounds, 2 properties"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A database of its own, but the structure stored already for the last.
    if (std::string(c.what) != "nothing new") {
      // The file is named after the case, which is how the last case can find the database of the
      // "rdf" case.
      const QString db = dir.filePath(QStringLiteral("%1.0zt").arg(c.what));
      ASSERT_EQ(CREATEDATABASEZT(platform::toPath(db), "", "", "", "", "", 0, core::MainClient), 0);
      core::OpenDatabase(db, core::OpenMain);
      ASSERT_EQ(Slots[core::SlotMain].SlotLevel, core::LevelMaster);
    }
    JobReport = dir.filePath(QStringLiteral("%1.txt").arg(c.what));
    QFile(JobReport).open(QIODevice::WriteOnly);   // as the job's report is made
    JobFiles = {c.file};
    RunImportJob();
    EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
    const QStringList lines = reportLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().toStdString(), c.summary.toStdString()) << lines.join("|").toStdString();
    // The summary has to be the last line and must occur once: a job that also reported at an
    // earlier step would match twice.
    EXPECT_EQ(lines.filter(QRegularExpression("^\\d+ records? imported")).size(), 1)
        << lines.join("|").toStdString();
  }
}

TEST_F(ImportJobTest, TheMenuShowsTheReportWithWhatWasKept) {
  const QString mol = molFile(1);
  // Answers any file dialog with the prepared file. The hook is global and is taken out right
  // after the command.
  platform::SetFileDialogHook([mol](const platform::FileDialogRequest&) { return QStringList{mol}; });
  main->MnuFIDATA_Click();
  platform::SetFileDialogHook({});
  EXPECT_EQ(compounds(), 1);
  ASSERT_NE(core::InfoWindow(), nullptr);
  EXPECT_TRUE(core::InfoWindow()->ShownText().contains("1 record imported: 1 compound"))
      << core::InfoWindow()->ShownText().toStdString();
}

}  // namespace

#include "main_window/maintenance_commands.h"
#include "main_window/maintenance_commands.h"

namespace {

TEST_F(ImportJobTest, PackRefusesTheOpenFileByAnyNameAndJobsWriteTheirReports) {
  JobFiles = {molFile(1), molFile(2)};
  RunImportJob();
  shown.clear();
  const QString open = Slots[core::SlotMain].FileName;
  const QString alias = dir.filePath("alias.0zt");
  // A symbolic link is tried first and a hard link otherwise. Either gives the open file a second
  // name, so comparing the names alone would not recognise it.
  ASSERT_TRUE(QFile::link(open, alias) || ::link(QFile::encodeName(open), QFile::encodeName(alias)) == 0);
  const QString packed = dir.filePath("packed.0zt");
  struct Case {
    QString target;
    QString message;
  };
  // An empty target means the dialog was cancelled and must pass without a message. The open file
  // is refused under its own name and under the alias; only the last target is written.
  for (const Case& c : {Case{QString(), QString()}, Case{open, "do not copy database in it self"},
                        Case{alias, "do not copy database in it self"}, Case{packed, "done"}}) {
    shown.clear();
    PackDatabase([&] { return c.target; });
    EXPECT_EQ(shown, c.message.isEmpty() ? QStringList{} : QStringList{c.message}) << c.target.toStdString();
  }
  EXPECT_TRUE(QFile::exists(packed));
  // A database that may not be packed: not even the dialog.
  Slots[core::SlotMain].Attributes |= 0x10;
  bool asked = false;
  PackDatabase([&] { asked = true; return packed; });
  EXPECT_FALSE(asked);
  Slots[core::SlotMain].Attributes &= ~0x10;

  // Jobs 6 and 7 through the main window's handler.
  RunOtherJob = RunMaintenanceJob;
  for (int16_t kind : {JobVerifyStructure, JobRebuildStructure}) {
    JobReport = dir.filePath(QStringLiteral("job%1.txt").arg(kind));
    PendingJob = kind;
    // The command is carried out before SendCommand returns, so the slot and the finished report
    // can be checked straight away.
    core::SendCommand(main, core::CmdRun);
    EXPECT_EQ(main->Funktionen(), 0);
    QFile f(JobReport);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(kind == JobVerifyStructure ? "No problems found" : "Nothing to repair"))
        << text.toStdString();
  }
}

}  // namespace

#include "core/hit_lists.h"
#include "main_window/template_commands.h"

namespace {

// The menu's file dialog asks nothing about replacing: the open file is
// refused before any question, and only another existing file is asked
// about, No first.
TEST_F(ImportJobTest, PackRefusesTheOpenFileBeforeAskingAboutReplacingAnother) {
  // The menu's state is brought up to date first: triggering a disabled action does nothing.
  main->UpdateMenus();
  QAction* pack = main->Item("MnuFDatabasePack");
  ASSERT_TRUE(pack->isEnabled());
  const QString open = Slots[core::SlotMain].FileName;
  ASSERT_TRUE(QDir().mkpath(dir.filePath("packs")));
  const QString other = dir.filePath("packs/other.0zt");
  {
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is told apart by its first bytes: "old" as long as it is untouched, the SQLite
    // header once a packed database has replaced it.
    f.write("old");
  }
  const QString question = other + " already exists.\r\nDo you want to replace it?";
  struct Case {
    QString target;
    int16_t answer;
    QStringList shown;
    QByteArray otherStarts;
    QString remembered;
  } cases[] = {
      {open, platform::IdYes, {"do not copy database in it self"}, "old", core::ProgramDir},
      {other, platform::IdNo, {question}, "old", core::ProgramDir},
      {other, platform::IdYes, {question, "done"}, "SQLite format 3", dir.filePath("packs") + "/"},
  };
  for (const Case& c : cases) {
    platform::FileDialogRequest asked;
    platform::SetFileDialogHook([&](const platform::FileDialogRequest& r) {
      asked = r;
      return QStringList{c.target};
    });
    QList<int16_t> styles;
    platform::SetMessageBoxHook([&](const QString& t, const QString&, int16_t style) {
      shown << t;
      styles << style;
      // The low three bits of the style hold the set of buttons. Only the Yes/No question gets the
      // case's answer; plain messages are closed with OK.
      return (style & 7) == platform::MbYesNo ? c.answer : platform::IdOk;
    });
    shown.clear();
    pack->trigger();
    EXPECT_EQ(asked.kind, platform::FileDialogRequest::Save);
    EXPECT_FALSE(asked.confirmOverwrite) << "no question from the dialog";
    EXPECT_EQ(shown, c.shown) << c.target.toStdString();
    if (c.shown.first() == question) {
      // The second button, No, is the default, so pressing Enter does not replace the file.
      EXPECT_EQ(styles.first(), platform::MbYesNo | platform::MbIconExclamation | platform::MbDefaultButton2);
    }
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith(c.otherStarts)) << c.target.toStdString();
    EXPECT_EQ(core::GetLastDirectory(core::DirDatabases), c.remembered) << c.target.toStdString();
  }
  // Both hooks refer to variables of the loop and must not stay behind after it.
  platform::SetFileDialogHook({});
  platform::SetMessageBoxHook({});
}

TEST_F(ImportJobTest, TemplateWindowsSlotSixAndTheSessionAlwaysComesBack) {
  JobFiles = {molFile(1), molFile(2)};
  RunImportJob();
  // The copy below is made from the file on disk, so the two compounds have to be written out
  // first.
  ASSERT_EQ(FLUSHDATABASEZT(core::MainClient), 1);
  const QString copy = dir.filePath("template.0zt"), empty = dir.filePath("empty.0zt");
  ASSERT_TRUE(QFile::copy(Slots[core::SlotMain].FileName, copy));
  ASSERT_EQ(CREATEDATABASEZT(platform::toPath(empty), "", "", "", "", "", 0, core::MainClient), 0);
  shown.clear();

  OpenTemplateDatabase(copy);
  EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
  EXPECT_NE(core::RegistryOf(core::WinSingleCompound).Windows[6], nullptr);
  // Opening the window uses the template's session for a moment; afterwards new windows must
  // belong to the main session again.
  EXPECT_EQ(core::NewWindowSession, core::MainClient);
  EXPECT_EQ(main->Item("MnuTemplateClose")->text(), "C&lose Template Database " + copy);
  EXPECT_EQ(Slots[core::SlotTemplate].CompoundCount, 2);

  // The comparison job: a report even when nothing differs.
  RunOtherJob = RunMaintenanceJob;
  JobReport = dir.filePath("compare.txt");
  PendingJob = JobCompareDatabases;
  core::SendCommand(main, core::CmdRun);
  QFile report(JobReport);
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(report.readAll()).contains("no differences found"));

  // Debug mode: a start record out of range opens nothing and gives the
  // main session back.
  core::DebugMode = -1;
  // With two compounds, 3 lies above the range and 0 below it, "x" is no number, and the empty
  // string is a cancelled prompt.
  for (const QString& entry : {QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("x"), QString()}) {
    // The window of the round before, at first the one opened above, is closed here. Its deletion
    // is posted as an event, so that event is delivered by hand before the registry is looked at
    // again.
    if (platform::Form* w = core::RegistryOf(core::WinSingleCompound).Windows[6]) w->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ShowTemplateWindow(core::WinSingleCompound, [&](const QString& prompt) {
      EXPECT_EQ(prompt, "Enter a compound number between 1 and 2");
      return entry;
    });
    EXPECT_EQ(core::RegistryOf(core::WinSingleCompound).Windows[6], nullptr) << entry.toStdString();
    EXPECT_EQ(core::NewWindowSession, core::MainClient);
  }
  ShowTemplateWindow(core::WinSingleCompound, [](const QString&) { return QStringLiteral("2"); });
  EXPECT_NE(core::RegistryOf(core::WinSingleCompound).Windows[6], nullptr);
  // The accepted number becomes the current compound, so the window starts at record 2.
  EXPECT_EQ(core::CurrentCompoundId, 2);
  core::DebugMode = 0;
  // No properties in the template: nothing happens.
  ShowTemplateWindow(core::WinSingleProperty, [](const QString&) { return QString(); });
  EXPECT_EQ(core::RegistryOf(core::WinSingleProperty).Windows[6], nullptr);

  // An empty template says so; a failed open says only why.
  shown.clear();
  OpenTemplateDatabase(empty);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(shown, QStringList{"Template Database is empty"});
  EXPECT_EQ(core::RegistryOf(core::WinSingleCompound).Windows[6], nullptr);
  CloseTemplateDatabase();
  EXPECT_EQ(core::TemplateSession, 0);
  EXPECT_EQ(main->Item("MnuTemplateClose")->text(), "C&lose Template Database");
  shown.clear();
  OpenTemplateDatabase(dir.filePath("missing.0zt"));
  // The wording of the reason is left to the open call; what matters is one message, and not the
  // one for an empty template.
  ASSERT_EQ(shown.size(), 1);
  EXPECT_FALSE(shown.contains("Template Database is empty"));
  EXPECT_EQ(main->Item("MnuTemplateClose")->text(), "C&lose Template Database");
  EXPECT_EQ(core::NewWindowSession, core::MainClient);
}

TEST_F(ImportJobTest, DuplicateStructuresOpenThePairListOnlyForMoreThanOnePair) {
  JobFiles = {molFile(1), molFile(2)};
  RunImportJob();
  RunOtherJob = RunMaintenanceJob;
  JobReport = dir.filePath("dups.txt");
  PendingJob = JobFindDuplicates;
  core::SendCommand(main, core::CmdRun);
  // Two different structures, so no pair exists and the count is 0.
  EXPECT_EQ(core::PairCount, 0);
  // Each structure twice more: two pairs per structure.
  core::ImportOptions = 16;
  const QString sd = sdFile("twice.sdf", 1);
  JobFiles = {sd, sd};
  // One OK for each of the two SD files, although the same file is listed twice.
  answers = {0, 0};
  RunImportJob();
  PendingJob = JobFindDuplicates;
  core::SendCommand(main, core::CmdRun);
  EXPECT_EQ(core::PairCount, 2);
  // Pairs are read from index 1. The chain of one carbon is compound 1, and its two copies become
  // 3 and 4 after compound 2. Three equal structures are listed as two pairs, with 3 and with 4,
  // and not as all three combinations.
  EXPECT_EQ(core::PairFirst[1], 1);
  EXPECT_EQ(core::PairSecond[1], 3);
  EXPECT_EQ(core::PairSecond[2], 4);
}

}  // namespace

#include <QStandardPaths>

namespace {

TEST_F(ImportJobTest, CasCommandsAskCheckAndReport) {
  // Test mode moves the standard locations away from the user's own data. A file left from an
  // earlier run is removed there, because the message about missing CAS-DR data depends on its
  // absence.
  QStandardPaths::setTestModeEnabled(true);
  QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/casdr.sqlite");
  // The listing's output by a real suffix change; never the listing itself.
  EXPECT_EQ(PrecompiledName("/x/listing.txt"), "/x/listing.azt");
  EXPECT_EQ(PrecompiledName("/x/a.b.TXT"), "/x/a.b.azt");
  // The output would be the listing itself, so an empty name comes back.
  EXPECT_EQ(PrecompiledName(dir.filePath("same.azt")), QString());

  shown.clear();
  VerifyCasNumbers(main);
  EXPECT_EQ(shown, QStringList{"no compounds to check"});

  // Zero or no leading number: nothing; a number: the verdict as an entry.
  auto entries = [] {
    // Collects the entries anew at each call and by title, since the list can hold entries of
    // other commands.
    QStringList out;
    for (size_t i = 0; i < core::InfoTitles.size(); ++i)
      if (core::InfoTitles[i] == "Check CAS-RN") out << core::InfoTexts[i];
    return out;
  };
  CheckCasNumber("0-00-0");
  CheckCasNumber("abc");
  EXPECT_TRUE(entries().isEmpty());
  CheckCasNumber("50-00-1");
  // The last digit is a check digit: the others, weighted 1, 2, 3, 4 from the right, give 0 + 0 +
  // 0 + 5 x 4 = 20, and 20 modulo 10 is 0. The 1 in 50-00-1 is therefore wrong.
  ASSERT_EQ(entries().size(), 1);
  EXPECT_TRUE(entries().first().contains("0 expected")) << entries().first().toStdString();

  shown.clear();
  const QString target = dir.filePath("dr-rn.txt");
  DecompileCasDr(target);
  EXPECT_EQ(shown, QStringList{"Cannot write to " + target + core::CrLf + "No CAS-DR data compiled yet"});

  // An output that exists is replaced only when the user says so.
  const QString listing = dir.filePath("online.txt"), out = dir.filePath("online.azt");
  {
    // Both files are closed at the end of the block, so the command sees their full contents. The
    // names fit together: the output of online.txt is online.azt.
    QFile f(listing), o(out);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && o.open(QIODevice::WriteOnly));
    f.write("ANSWER 1\nRN   50-00-0\nCN   Formaldehyde\n");
    o.write("keep me");
  }
  platform::SetMessageBoxHook([this](const QString& t, const QString&, int16_t) {
    shown << t;
    return int16_t{7};   // No
  });
  RunOtherJob = RunMaintenanceJob;
  PrecompileCasList(main, listing);
  {
    QFile o(out);
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    // After No the existing output must keep its bytes, so the question has to come before the
    // file is opened for writing.
    EXPECT_EQ(o.readAll(), "keep me");
  }
  // The setting holds for the whole process and would otherwise reach the tests that follow.
  QStandardPaths::setTestModeEnabled(false);
}

}  // namespace

#include <QImage>


namespace {

TEST_F(ImportJobTest, StartupImageAndReferencesIndex) {
  const QString png = dir.filePath("logo.png");
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(png));
  shown.clear();
  AddStartupImage(png);
  EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
  EXPECT_TRUE(Slots[core::SlotMain].Attributes & 0x800);
  // Not an image: the engine's reason, the attribute as it was.
  const QString text = dir.filePath("not-an-image.bmp");
  {
    // The name says bitmap but the content is plain text, so the refusal must come from reading
    // the data.
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
  }
  AddStartupImage(text);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown.first().contains("not-an-image.bmp")) << shown.first().toStdString();
  // The failed call must not touch the image stored before, so the attribute is still set.
  EXPECT_TRUE(Slots[core::SlotMain].Attributes & 0x800);
  main->UpdateMenus();
  QAction* remove = main->Item(QLatin1String("MnuFSplashRemove"));
  ASSERT_TRUE(remove);
  EXPECT_TRUE(remove->isEnabled());
  // The menu item removes the image and is disabled at once.
  remove->trigger();
  EXPECT_FALSE(Slots[core::SlotMain].Attributes & 0x800);
  EXPECT_FALSE(remove->isEnabled());

  // The references index: a job with its report.
  int32_t ref = 0, flags = 0;
  std::string answer;
  // Zeta is registered first and becomes number 1, Alpha number 2, so the order of the numbers is
  // the reverse of the order of the names.
  ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Zeta, A.\r\nSO J. Last\r\nPY 2001\r\n", answer, flags, 0, core::MainClient), -1);
  // The number is set back to 0 in the call itself, because the variable is passed to both calls
  // and the second one is to add a reference of its own.
  ASSERT_EQ(REGISTERREFERENCEMANUAL(ref = 0, "AU Alpha, B.\r\nSO J. First\r\nPY 1999\r\nKW tea\r\n", answer, flags, 0,
                                    core::MainClient),
            -1);
  // The references went straight to the engine, so the counts in the slot are brought up to date
  // before the job runs.
  core::RefreshDatabaseCounts(main);
  RunOtherJob = RunMaintenanceJob;
  JobReport = dir.filePath("refs.txt");
  PendingJob = JobReferenceIndex;
  core::SendCommand(main, core::CmdRun);
  QFile f(JobReport);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString index = QString::fromUtf8(f.readAll());
  // The index is sorted by author and not by number: number 2, Alpha, has to come before number 1,
  // Zeta.
  EXPECT_LT(index.indexOf("#2\tAlpha, B."), index.indexOf("#1\tZeta, A.")) << index.toStdString();
  EXPECT_TRUE(index.contains("\ttea")) << index.toStdString();
}

}  // namespace
