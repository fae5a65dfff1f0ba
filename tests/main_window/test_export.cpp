// The export dialog: the kind of a target, the filter, the rich-text limit,
// the selection made of the ranges, and exports run from the File menu (one
// of them stopped).
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

#include "admin/create.h"
#include "admin/export_sdf.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/main_loop.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "database_fixture.h"
#include "engine/engine.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "main_window/zethra.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

using namespace admin;

namespace {

// The kind comes from the last extension of the file name alone, in any letter case. A dot in a
// directory name does not count, so "/x/a.sdf/noext" has no kind, and of "x.sdf.0zt" only ".0zt"
// is looked at.
TEST(ExportRules, KindByTheLastExtensionAndFilterOrder) {
  struct Case {
    const char* path;
    ExportKind kind;
  } cases[] = {
      {"/x/out.sdf", ExportSdf},       {"/x/OUT.SDF", ExportSdf},   {"/x/a.sdf/out.rtf", ExportRtf},
      {"/x/x.sdf.0zt", ExportDatabase}, {"/x/x.rtf.txt", ExportNone}, {"/x/noext", ExportNone},
      {"/x/a.sdf/noext", ExportNone},  {"/x/Mixed.Rtf", ExportRtf},
  };
  for (const Case& c : cases) EXPECT_EQ(ExportKindOf(c.path), c.kind) << c.path;
  // With nothing remembered the filter has a fixed order: database, SDF, rich text. A remembered
  // entry, given with its leading bar, moves to the front and is not listed a second time; the
  // other two keep their order behind it.
  EXPECT_EQ(ExportFilter(""),
            "Zethra DataBases (*.0zt)|*.0zt|MDL SDF Files (*.sdf)|*.sdf|Rich Text Files (*.rtf)|*.rtf");
  EXPECT_EQ(ExportFilter("|Rich Text Files (*.rtf)|*.rtf"),
            "Rich Text Files (*.rtf)|*.rtf|Zethra DataBases (*.0zt)|*.0zt|MDL SDF Files (*.sdf)|*.sdf");
}

TEST(ExportRules, CompoundsPerRichTextFile) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {{"11", 11},   {"15999", 15999}, {" 50 ", 50}, {"12.5", 12}, {"13.5", 14},
               {"10", {}},   {"16000", {}},    {"-20", {}},  {"abc", {}},  {"", {}},
               {"50abc", {}}};
  for (const Case& c : cases) EXPECT_EQ(RtfMaxFromText(c.text), c.value) << c.text;
}

// Runs MakeExportSelection over pairs of range codes, all against the same contributions, and
// checks which source each code draws on: a hit bitmap, a single id, the id pairs, or the
// compounds found through properties.
TEST(ExportRules, SelectionOfEveryRangePair) {
  ExportContributions got;
  // Bit n of the bitmap stands for record n, counted from bit 0, so 0x0006 has bits 1 and 2 set
  // and 0x0010 has bit 4.
  got.compoundHits = {0x0006};                 // compounds 1, 2
  got.propertyHits = {0x0010};                 // property 4
  // Used by the range 103 below, which must give a bitmap with only bit 7 set, 0x0080.
  got.propertyId = 7;
  // Zeros are empty places and are left out, while repeated ids stay. Read row by row with three
  // columns this gives 3, 5, 3, 9, 8, 2, 4.
  got.pairs = {{3, 5, 0}, {3, 0, 9}, {8, 2, 4}};
  got.pairColumns = 3;
  // Sets the length of the all-set bitmap: two words of 16 bits, which is why the range 6 without
  // a property list expects two words back and with the one-word property hits only one.
  got.capacityWords = 2;
  std::vector<HitBitmap> asked;
  // Stands in for the database lookup. It records each bitmap it is asked with and answers
  // compound 8 in a bitmap as long as the question, so the expected lengths below show which
  // bitmap was passed.
  got.compoundsOfProperties = [&asked](HitBitmap& c, const HitBitmap& p) {
    asked.push_back(p);
    c.assign(p.size(), 0);
    c[0] = 0x0100;   // compound 8
  };
  // Each row has the two range codes, then what is expected. A negative compound code names one
  // compound, so -12 gives the list {12}; a row has either an explicit list or bits, or neither
  // when no restriction by compound is expected.
  struct Case {
    int32_t compounds, properties;
    std::vector<int32_t> explicitList;
    bool fromBits;
    HitBitmap compoundBits;
    int32_t propertyMode;
    HitBitmap propertyBits;
  } cases[] = {
      {0, 0, {}, false, {}, 0, {}},
      {0, -1, {}, false, {}, -1, {}},
      {0, 2, {}, false, {}, 1, {0x0010}},
      {0, 103, {}, false, {}, 1, {0x0080}},
      {3, 0, {}, true, {0x0006}, 0, {}},
      {-12, 0, {12}, false, {}, 0, {}},
      {13, -1, {3, 5, 3, 9, 8, 2, 4}, false, {}, -1, {}},
      {6, -1, {}, true, {0x0100, 0}, -1, {}},
      {6, 0, {}, true, {0x0100, 0}, 0, {}},
      {6, 2, {}, true, {0x0100}, 1, {0x0010}},
  };
  for (const Case& c : cases) {
    // Emptied for each row, so that the size checked below counts the lookups of this row alone.
    asked.clear();
    const ExportSelection s = MakeExportSelection(c.compounds, c.properties, got);
    EXPECT_EQ(s.explicitCompounds, c.explicitList) << c.compounds << "/" << c.properties;
    EXPECT_EQ(s.compoundsFromBits, c.fromBits) << c.compounds << "/" << c.properties;
    // The bits are compared only where the selection says it uses them; otherwise their content is
    // left open. The same holds for the property bits, which matter in mode 1 only.
    if (c.fromBits) { EXPECT_EQ(s.compoundBits, c.compoundBits) << c.compounds << "/" << c.properties; }
    EXPECT_EQ(s.propertyMode, c.propertyMode) << c.compounds << "/" << c.properties;
    if (c.propertyMode == 1) {
      EXPECT_EQ(s.propertyBits, c.propertyBits) << c.compounds << "/" << c.properties;
    }
    if (c.compounds == 6 && c.properties <= 0) {
      // Every property counts: an all-set bitmap is asked.
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0], (HitBitmap{0xFFFF, 0xFFFF}));
    }
  }
  // Two-column pairs leave the third members out.
  got.pairColumns = 2;
  // The zero in the second row is still skipped: {3, 5}, {3, 0}, {8, 2} become 3, 5, 3, 8, 2.
  EXPECT_EQ(MakeExportSelection(11, 0, got).explicitCompounds, (std::vector<int32_t>{3, 5, 3, 8, 2}));
}

// Three SD records, each ended by "$$$$". The first and the third carry an MP value and the second
// has none, so the tests count on 3 compounds, 2 properties and compound 2 without any. The value
// 0 of the third counts as a property like any other.
const char* ThreeCompounds =
    "Ethanol\n  t\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2500    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n>  <MP>\n-114\n\n$$$$\n"
    "Methanol\n  t\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\nM  END\n$$$$\n"
    "Water\n  t\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "M  END\n>  <MP>\n0\n\n$$$$\n";

// Gives each test a new database filled with the three compounds, and the means to drive the
// export from the menu: the file choice is answered by a hook, and the dialogs are worked by
// timers that fire while they are open.
class ExportFlowTest : public MainWindowLoaded {
 protected:
  void SetUp() override {
    MainWindowLoaded::SetUp();
    // A failed ASSERT leaves only the function it stands in, so the setup has to ask after each
    // step whether it may go on.
    if (HasFatalFailure()) return;
    OpenNewDatabase("export.0zt");
    if (HasFatalFailure()) return;
    const QString sd = dir.filePath("three.sdf");
    QFile f(sd);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ThreeCompounds);
    // Closed before the import, so that the whole text is on the disk when the engine reads the
    // file by its path.
    f.close();
    std::string analysis;
    int16_t percent = 0;
    ASSERT_EQ(ANALYSESDF(platform::toPath(sd), analysis, percent, core::MainClient), 0);
    int32_t hits = 0;
    HitBitmap problems;
    ASSERT_GT(UPDATESDFFILE(platform::toPath(sd), {}, 3, hits, problems, core::MainClient), 0);
    // The import went straight to the engine. The counts kept in the slot are read again here,
    // before the tests start from them.
    core::RefreshDatabaseCounts(main);
    ASSERT_EQ(core::Slots[core::SlotMain].CompoundCount, 3);
  }
  // Answers the file choice with the paths in turn, then runs act on the
  // dialog.
  void answerFiles(QStringList paths) {
    // The hook keeps its own copy of the list and takes one path off it at each request. Once the
    // list is used up it returns an empty one, which the dialog takes as a cancelled choice.
    // Another call replaces the hook, and with it any paths left over.
    platform::SetFileDialogHook([this, paths](const platform::FileDialogRequest& r) mutable {
      titles << r.title;
      return paths.isEmpty() ? QStringList{} : QStringList{paths.takeFirst()};
    });
  }
  // The creation dialog the export opens for a new database answered with
  // that button.
  static void pressInCreation(const char* button) {
    // Must be called before the click that opens the creation dialog, because that click does not
    // return until the dialog is closed; the timer fires inside it. There is one try after 60 ms.
    // The button name is kept as a pointer, so it has to be a literal or live as long.
    QTimer::singleShot(60, [button] {
      for (platform::Form* f : platform::Form::OpenForms())
        if (auto* c = qobject_cast<admin::Create*>(f)) {
          c->findChild<QPushButton*>(button)->click();
          return;
        }
    });
  }
  ExportSDFDialog* dialog() {
    for (platform::Form* f : platform::Form::OpenForms())
      if (auto* d = qobject_cast<ExportSDFDialog*>(f)) return d;
    return nullptr;
  }
  // The timer is set first because the trigger returns only when the modal dialog has closed. So
  // act runs inside this call, may capture the test's locals by reference, and must end with the
  // dialog closed. Results can be checked as soon as runMenu returns.
  void runMenu(std::function<void(ExportSDFDialog*)> act) {
    QTimer::singleShot(20, [this, act] {
      ExportSDFDialog* d = dialog();
      ASSERT_NE(d, nullptr);
      act(d);
    });
    main->Item("MnuFESDF")->trigger();
  }
  // Titles of all file choices so far; a new answerFiles does not clear them.
  QStringList titles;
};

TEST_F(ExportFlowTest, AllCompoundsToAnSdFileAndRichTextPerFile) {
  const QString sdf = dir.filePath("all.sdf");
  answerFiles({sdf});
  // Collected while the dialog lives and compared after it has closed.
  QStringList compoundEntries;
  runMenu([&](ExportSDFDialog* d) {
    for (int i = 0; i < d->ListCompounds->count(); ++i) compoundEntries << d->ListCompounds->item(i)->text();
    EXPECT_EQ(d->ListCompounds->currentItem()->text(), "all compounds");
    EXPECT_EQ(d->LabelFile->text(), sdf);
    EXPECT_FALSE(d->FrameRTF->isVisible());
    d->CommandExport->click();
  });
  EXPECT_EQ(titles, QStringList{"Export Data"});
  EXPECT_EQ(compoundEntries, (QStringList{"all compounds", "compounds with properties"}));
  EXPECT_EQ(shown, QStringList{" 3 Compounds exported"});
  QFile f(sdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().count("$$$$"), 3);
  // The type is remembered with its leading bar, the form in which ExportFilter takes the entry to
  // put first.
  EXPECT_EQ(core::LastExportType, "|MDL SDF Files (*.sdf)|*.sdf");

  // Rich text, two per file, only compounds with properties.
  shown.clear();
  const QString rtf = dir.filePath("out.rtf");
  answerFiles({rtf});
  runMenu([&](ExportSDFDialog* d) {
    EXPECT_TRUE(d->FrameRTF->isVisible());
    d->TextRTFMaxComp->setText("11");
    // Row 1 is "compounds with properties", which leaves out the second compound and so gives 2.
    d->ListCompounds->setCurrentRow(1);
    d->CommandExport->click();
  });
  EXPECT_EQ(shown, QStringList{" 2 Compounds exported"});
  EXPECT_TRUE(QFile::exists(rtf));
  // The lowest limit allowed is 11, and two compounds fit within it, so no second numbered file is
  // begun.
  EXPECT_FALSE(QFile::exists(dir.filePath("out_2.rtf")));
}

// The file choice as the user makes it in the dialog: a type picked in the
// type box and a name typed without extension.
TEST_F(ExportFlowTest, ATypedNameTakesTheChosenTypesExtensionAndThatTypeComesFirstNextTime) {
  QStringList offered;   // the type each file choice starts on
  // The hook runs later, from the menu, so the type and the name are copied into it. The list is
  // held by reference and has to outlive the hook's use.
  auto choose = [&offered](const QString& type, const QString& name) {
    platform::SetFileDialogHook([&offered, type, name](const platform::FileDialogRequest& r) {
      const std::unique_ptr<QFileDialog> dlg = platform::NewFileDialog(r, nullptr);
      dlg->show();
      // Read before any key is pressed, so it is the type the dialog starts on and not the one
      // chosen here.
      offered << dlg->selectedNameFilter();
      auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      auto* typed = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      EXPECT_TRUE(types && typed);
      // ASSERT cannot be used in a lambda that returns a value, so a missing box is reported above
      // and then left as a cancelled choice.
      if (!types || !typed) return QStringList{};
      // The user steps through the types with the arrow key, then types the name.
      for (int i = 0; i < types->count() && types->currentText() != type; ++i)
        QTest::keyClick(types, Qt::Key_Down);
      // The stepping ends at the last type even when the wanted one is not offered; this check
      // tells that case.
      EXPECT_EQ(types->currentText().toStdString(), type.toStdString());
      QTest::keyClicks(typed, name);
      const QStringList chosen = dlg->selectedFiles();
      dlg->hide();
      return chosen;
    });
  };
  choose(QStringLiteral("MDL SDF Files (*.sdf)"), QStringLiteral("plain"));
  runMenu([&](ExportSDFDialog* d) {
    EXPECT_EQ(d->LabelFile->text().toStdString(), dir.filePath("plain.sdf").toStdString());
    EXPECT_FALSE(d->FrameRTF->isVisible());
    d->CommandExport->click();
  });
  EXPECT_EQ(shown, QStringList{" 3 Compounds exported"});
  EXPECT_TRUE(QFile::exists(dir.filePath("plain.sdf")));
  EXPECT_FALSE(QFile::exists(dir.filePath("plain.rtf")));

  choose(QStringLiteral("Rich Text Files (*.rtf)"), QStringLiteral("text"));
  runMenu([&](ExportSDFDialog* d) {
    EXPECT_EQ(d->LabelFile->text().toStdString(), dir.filePath("text.rtf").toStdString());
    EXPECT_TRUE(d->FrameRTF->isVisible());
    d->CommandCancel->click();
  });
  // The choice before was cancelled without an export, yet this one must start on rich text: the
  // type is remembered when the file is chosen, not when it is written.
  choose(QStringLiteral("Rich Text Files (*.rtf)"), QStringLiteral("again"));
  runMenu([](ExportSDFDialog* d) { d->CommandCancel->click(); });
  EXPECT_EQ(offered, (QStringList{"Zethra DataBases (*.0zt)", "MDL SDF Files (*.sdf)",
                                  "Rich Text Files (*.rtf)"}));
}

// A number of compounds per file that the export cannot take is said, and
// nothing is written; the dialog stays for another try.
TEST_F(ExportFlowTest, CompoundsPerFileThatIsNoNumberOrOutOfRangeIsRefused) {
  const QString rtf = dir.filePath("refused.rtf");
  answerFiles({rtf});
  runMenu([&](ExportSDFDialog* d) {
    // Text that is no number, an empty field and a number out of range each have their own
    // message. "20 per file" is refused as a whole and not read as 20.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "max. compounds/file: \"abc\" is not a number"},
        {"", "max. compounds/file: enter a number"},
        {"20 per file", "max. compounds/file: \"20 per file\" is not a number"},
        {"5", "max. compounds/file: enter a number from 11 to 15999"},
        {"16000", "max. compounds/file: enter a number from 11 to 15999"}};
    for (const auto& [typed, said] : cases) {
      // Cleared for each case, so that the one message found belongs to this click.
      shown.clear();
      d->TextRTFMaxComp->setText(QString::fromLatin1(typed));
      d->CommandExport->click();
      EXPECT_EQ(shown, QStringList{QString::fromLatin1(said)});
      EXPECT_TRUE(platform::Form::IsOpen(d)) << typed;
    }
    // None of the refused clicks closed the dialog, and the menu call waits until it is closed.
    d->CommandCancel->click();
  });
  EXPECT_FALSE(QFile::exists(rtf));
}

TEST_F(ExportFlowTest, CancelledFirstChoiceClosesAndAWrongNameIsSaid) {
  answerFiles({});
  // Triggered without runMenu, since no dialog stays open for a timer to find.
  main->Item("MnuFESDF")->trigger();
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(shown.isEmpty());
  // The first path answers the choice made on opening and is refused; the second waits for the
  // click on CommandFile.
  answerFiles({dir.filePath("x.txt"), dir.filePath("x.sdf")});
  runMenu([&](ExportSDFDialog* d) {
    // The message has already been shown when act starts, and the dialog is still open with no
    // file and nothing to export.
    EXPECT_EQ(shown, QStringList{"wrong file name: " + dir.filePath("x.txt")});
    EXPECT_TRUE(d->LabelFile->text().isEmpty());
    EXPECT_FALSE(d->CommandExport->isEnabled());
    d->CommandFile->click();
    EXPECT_EQ(d->LabelFile->text(), dir.filePath("x.sdf"));
    d->CommandCancel->click();
  });
  // Choosing a file does not create it; only the export does.
  EXPECT_FALSE(QFile::exists(dir.filePath("x.sdf")));
}

TEST_F(ExportFlowTest, EscapeCancelsAndReturnExports) {
  const QString sdf = dir.filePath("keys.sdf");
  answerFiles({sdf});
  int32_t topic = 0;
  bool closed = false;
  runMenu([&](ExportSDFDialog* d) {
    // Read before Escape is sent, as the dialog may be gone afterwards.
    topic = d->property("HelpContextID").toInt();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(d, &escape);
    closed = !platform::Form::IsOpen(d);
    // If the key did not work the dialog is closed by its button, so that the test fails at the
    // check below and does not hang in the menu call.
    if (!closed) d->CommandCancel->click();
  });
  EXPECT_EQ(topic, 621);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_FALSE(QFile::exists(sdf));
  answerFiles({sdf});
  runMenu([](ExportSDFDialog* d) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(d, &enter);
    if (platform::Form::IsOpen(d)) d->CommandCancel->click();
  });
  EXPECT_EQ(shown, QStringList{" 3 Compounds exported"});
  EXPECT_TRUE(QFile::exists(sdf));
}

}  // namespace

namespace {

TEST_F(ExportFlowTest, ReferencesToAnExchangeFileOnlyWhenThereAreAny) {
  answerFiles({dir.filePath("refs.azt")});
  main->Item("MnuFERef")->trigger();
  EXPECT_TRUE(titles.isEmpty());   // no references, no dialog
  int32_t id = 0;
  std::string answer;
  int32_t flags = 0;
  REGISTERREFERENCEMANUAL(id, "AU Smith, J.\r\nSO J. Test\r\nPY 1999\r\nDT journal\r\n", answer, flags, 0,
                          core::MainClient);
  ASSERT_GT(id, 0) << answer;
  // The reference was registered through the engine, so the counts are refreshed before the menu
  // item is tried again.
  core::RefreshDatabaseCounts(main);
  main->Item("MnuFERef")->trigger();
  EXPECT_EQ(titles, QStringList{"Export References"});
  EXPECT_EQ(shown, QStringList{" 1 Reference exported"});
  EXPECT_TRUE(QFile::exists(dir.filePath("refs.azt")));
}

}  // namespace

namespace {

TEST_F(ExportFlowTest, NewDatabaseThroughTheCreationDialogAndSlotFourClosedAfter) {
  const auto onCreate = pressInCreation;
  // Cancelled creation: no job, no message, no file.
  const QString target = dir.filePath("copy.0zt");
  answerFiles({target});
  runMenu([&](ExportSDFDialog* d) {
    // The timer is set before the click, which stays in the creation dialog until it is answered.
    onCreate("CommandCancel");
    d->CommandExport->click();
  });
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_FALSE(QFile::exists(target));

  answerFiles({target});
  runMenu([&](ExportSDFDialog* d) {
    onCreate("CommandOK");
    d->CommandExport->click();
  });
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith(" ") && shown[0].endsWith(" Records (C+P+R) exported")) << shown[0].toStdString();
  // The count covers compounds, properties and references together, so three compounds make 3 its
  // lower bound.
  EXPECT_GE(shown[0].trimmed().section(' ', 0, 0).toInt(), 3);
  EXPECT_EQ(core::Slots[core::SlotExport].SlotLevel, core::LevelClosed);
  ASSERT_TRUE(QFile::exists(target));
  // The new database holds the three compounds.
  const int32_t s = GETSECONDARYUSERID(core::MainClient);
  std::string c, i;
  int32_t id = 0, attributes = 0;
  ASSERT_GE(OPENDATABASEZT(platform::toPath(target), c, i, "(default)", "", 0, id, attributes, s), 2);
  int32_t compounds = 0, properties = 0, references = 0;
  ASSERT_EQ(GETDATABASECOUNTS(compounds, properties, references, s), 0);
  EXPECT_EQ(compounds, 3);
  EXPECT_EQ(properties, 2);
  CLOSEDATABASEZT(s);
  RELEASESECONDARYUSER(s, core::MainClient);
}

// From a protected database, the new target that others could read is
// made its owner's alone, and the count says so.
TEST_F(ExportFlowTest, ANewDatabaseMadeOwnerOnlyByTheExportIsTold) {
  int32_t attributes = core::Slots[core::SlotMain].Attributes;
  // Setting a password on the open source database makes it a protected one; its attributes are
  // passed on as they were.
  ASSERT_EQ(PUTDATABASEATTRIBUTES("", "", {}, {}, {PasswordChange::Set, "m"}, attributes, core::MainClient), 0);
  const QString target = dir.filePath("private.0zt");
  answerFiles({target});
  runMenu([&](ExportSDFDialog* d) {
    pressInCreation("CommandOK");
    d->CommandExport->click();
  });
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith(" ") &&
              shown[0].endsWith(" Records (C+P+R) exported\r\nThe records come from a protected database, so " +
                                target +
                                " may now be read and written by its owner only: users who shared it before (its "
                                "group, for a team's database) can no longer open it."))
      << shown[0].toStdString();
  // Masks out the read rights of the group and of others; both must be gone. The owner's rights
  // are not looked at.
  EXPECT_EQ(QFile::permissions(target) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

}  // namespace

namespace {

// Stop pressed in the progress window while the export runs: the message
// says how many were written and that the export is incomplete.
class StoppedExportFlowTest : public ExportFlowTest {
 protected:
  void SetUp() override {
    // The import of the base setup runs before the clock is replaced, so only the jobs of the test
    // itself meet the Stop.
    ExportFlowTest::SetUp();
    // Every step gives the window its turn; at the first turn of the job,
    // Stop is pressed.
    zt1::session::SetLongCallClockForTests([this] {
      // Makes sure Stop is pressed once per job, although the clock is read many times.
      if (!pressed)
        for (platform::Form* f : platform::Form::OpenForms())
          if (auto* w = qobject_cast<core::SuchStatus*>(f); w && w->JobStarted) {
            pressed = true;
            // Pressed at the window's next turn, and only while the job runs.
            QTimer::singleShot(0, w, [w] {
              // Asked again because the job may have ended between the reading of the clock and
              // this turn. With w as the timer's context, nothing runs if the window has been
              // destroyed.
              if (w->IsLoaded() && w->JobStarted) w->Ende->click();
            });
          }
      // Each reading moves the time on by 60 ms, so the turns do not depend on how fast the
      // machine is.
      return now += std::chrono::milliseconds(60);
    });
  }
  void TearDown() override {
    // The clock function holds this fixture's address, so it is taken out before anything is torn
    // down.
    zt1::session::SetLongCallClockForTests({});
    core::CancelFlag = core::CancelNone;   // the Stop is not left to later jobs
    ExportFlowTest::TearDown();
  }
  // The count of a message " n ... (incomplete)".
  static int Count(const QString& message) { return message.trimmed().section(' ', 0, 0).toInt(); }
  // The words after the count, for one record and for any other count.
  static QString Words(const QString& message, const char* one, const char* many) {
    // Only 1 takes the singular; a stop before the first record gives 0 and the plural.
    return QLatin1String(Count(message) == 1 ? one : many);
  }
  zt1::session::LongCallClock::time_point now{};
  bool pressed = false;
};

TEST_F(StoppedExportFlowTest, SdFileAndDatabaseSayIncomplete) {
  const QString sdf = dir.filePath("stopped.sdf");
  answerFiles({sdf});
  runMenu([](ExportSDFDialog* d) { d->CommandExport->click(); });
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith(" ") &&
              shown[0].endsWith(Words(shown[0], " Compound exported (incomplete)", " Compounds exported (incomplete)")))
      << shown[0].toStdString();
  EXPECT_LT(Count(shown[0]), 3);
  QFile f(sdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Each finished record ends with "$$$$", so the file must hold as many whole records as the
  // message says.
  EXPECT_EQ(f.readAll().count("$$$$"), Count(shown[0]));

  shown.clear();
  // Without this the second job would run to its end, since Stop counts as pressed already.
  pressed = false;
  const QString target = dir.filePath("stopped.0zt");
  answerFiles({target});
  runMenu([](ExportSDFDialog* d) {
    pressInCreation("CommandOK");
    d->CommandExport->click();
  });
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith(" ") &&
              shown[0].endsWith(Words(shown[0], " Record (C+P+R) exported (incomplete)",
                                      " Records (C+P+R) exported (incomplete)")))
      << shown[0].toStdString();
  EXPECT_EQ(core::Slots[core::SlotExport].SlotLevel, core::LevelClosed);
  // What was written opens as a database with those records.
  const int32_t s = GETSECONDARYUSERID(core::MainClient);
  std::string c, i;
  int32_t id = 0, attributes = 0;
  ASSERT_GE(OPENDATABASEZT(platform::toPath(target), c, i, "(default)", "", 0, id, attributes, s), 2);
  int32_t compounds = 0, properties = 0, references = 0;
  ASSERT_EQ(GETDATABASECOUNTS(compounds, properties, references, s), 0);
  // The message gives one sum for all kinds of records, so the three counts are added before they
  // are compared.
  EXPECT_EQ(compounds + properties + references, Count(shown[0]));
  EXPECT_LT(compounds, 3);
  CLOSEDATABASEZT(s);
  RELEASESECONDARYUSER(s, core::MainClient);
}

}  // namespace

#include <QMdiSubWindow>
#include <QTest>

#include "core/hit_lists.h"
#include "core/mdi.h"
#include "core/picture_box.h"
#include "results/display.h"

namespace {

// Pixels of the panel as it paints, inside its frame, that are not white.
int Inked(core::PictureBox* box) {
  const QImage image = box->grab(box->contentsRect()).toImage();
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != QColor(255, 255, 255)) ++n;
  return n;
}

// The dialog reads the single window's record and is modal over it: the
// drawing stays as it was, and drawn again meanwhile it is the same.
TEST_F(ExportFlowTest, TheSingleCompoundDrawingStaysWhileTheDialogIsOpen) {
  results::RegisterDisplayWindow();
  core::EnsureHitListCapacity();
  main->show();
  main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main));
  // OpenWindowInSlot takes no arguments; the compound, the kind of window and the slot are set in
  // these globals before it is called.
  core::CurrentCompoundId = 1;
  core::NewWindowKind = core::WinSingleCompound;
  core::NewWindowSlot = 1;
  auto* single = qobject_cast<results::Display*>(core::OpenWindowInSlot());
  ASSERT_NE(single, nullptr);
  QTest::qWait(50);
  const int before = Inked(single->PictureSingleComp);
  // Makes sure there is a drawing at all; two empty panels would also be equal.
  ASSERT_GT(before, 100);
  answerFiles({dir.filePath("shown.sdf")});
  // A count of pixels is never -1, so the test fails if act was not run.
  int during = -1, redrawn = -1;
  runMenu([&](ExportSDFDialog* d) {
    // Lets waiting paint events run while the dialog is open, so that a drawing lost or changed by
    // them would be seen.
    QTest::qWait(50);
    during = Inked(single->PictureSingleComp);
    single->Form_Resize();   // what a change of the window's activation does
    QTest::qWait(20);
    redrawn = Inked(single->PictureSingleComp);
    d->CommandCancel->click();
  });
  EXPECT_EQ(during, before);
  EXPECT_EQ(redrawn, before);
}

// One record exported is said as one: the list of one compound, as an SD
// file and into a new database.
TEST_F(ExportFlowTest, OneRecordExportedIsSaidAsOne) {
  results::RegisterDisplayWindow();
  core::EnsureHitListCapacity();
  // All other bits are cleared, so that the list holds one compound. 0x0004 is bit 2, and the
  // count set beside it must agree with the bits.
  std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
  core::HitBitmap[0] = 0x0004;   // compound 2, without properties
  core::HitCount = 1;
  core::ShowHitList(core::WinCompoundList, QString(), QString());
  // Compound 2 brings no property along, so the database export also comes to one record in all.
  const struct {
    const char* file;
    const char* said;
  } cases[] = {{"one.sdf", " 1 Compound exported"}, {"one.0zt", " 1 Record (C+P+R) exported"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    answerFiles({dir.filePath(c.file)});
    shown.clear();
    runMenu([&](ExportSDFDialog* d) {
      // With a hit list open, the dialog starts on that list and not on "all compounds"; the
      // export below relies on this.
      ASSERT_TRUE(d->ListCompounds->currentItem()->text().startsWith("List of Compounds"))
          << d->ListCompounds->currentItem()->text().toStdString();
      // Only a new database asks through the creation dialog, so only then is a timer set to
      // answer it.
      if (QString(c.file).endsWith(".0zt")) {
        // The new database's dialog: OK without passwords.
        QTimer::singleShot(20, [] {
          for (platform::Form* f : platform::Form::OpenForms())
            if (auto* create = qobject_cast<admin::Create*>(f)) create->CommandOK->click();
        });
      }
      d->CommandExport->click();
    });
    EXPECT_EQ(shown, QStringList{c.said});
  }
}

}  // namespace
