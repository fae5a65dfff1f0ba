// The data display window's commands on a small database: what code 1
// copies, the structure commands, the rotate dialog, and the save of a
// single compound window.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/command_channel.h"
#include "core/editor_types.h"
#include "core/status.h"
#include "display_fixture.h"
#include "engine/engine.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "results/commands.h"

namespace {

// Compound 1 twice (its CAS number matches the second record to it), so it
// gets two properties citing two references; compound 2 has none.
const char* const Records =
    "ethanol\n  test\n\n"
    "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n"
    ">  <NAME>\nEthanol <b>&\n\n>  <CAS>\n64-17-5\n\n>  <BP>\n78.3\n\n>  <REFNO>\n1001\n\n$$$$\n"
    "ethanol\n  test\n\n"
    "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n"
    ">  <NAME>\nEthanol <b>&\n\n>  <CAS>\n64-17-5\n\n>  <MP>\n-114\n\n>  <REFNO>\n1002\n\n$$$$\n"
    "methanol\n  test\n\n"
    "  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2990    0.7500    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\nM  END\n"
    ">  <NAME>\nMethanol\n\n>  <CAS>\n67-56-1\n\n$$$$\n";

// An absent clipboard object and a format that nobody set both come back as an empty array, so
// callers need only test isEmpty().
QByteArray clipboardFormat(const char* mime) {
  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  return d ? d->data(QString::fromLatin1(mime)) : QByteArray();
}

// Spelled out: the core's constants may not be made yet when these are.
const QString NL = QString(QChar(1)) + QChar(13), Tab = QString(QChar(1)) + QChar(9);
// QString::count counts overlapping matches, so a line of 51 underscores would count as two rules,
// not one. That makes the count of 1 further down a check on the line's length as well.
const QString Rule(50, QLatin1Char('_'));

}  // namespace

// The tests share one database and one engine client, both made once for the suite. A test must
// therefore leave the records as they are, because SetUp asserts the same counts again before the
// next one.
class CommandEngineTest : public DisplayTest {
 protected:
  // Builds the database file: connect, create, open, import, close. A step that fails just
  // returns; the failure then shows in SetUp, whose assertions need a client, an open slot and the
  // expected counts.
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    int32_t version = 0;
    if (CONNECTCLIENT(100, version, 0, client) != EngineOk || client == 0) return;
    path = dir->filePath(QStringLiteral("commands.0zt"));
    if (CREATEDATABASEZT(platform::toPath(path), "", "", "", "", "", 0, client) != 0) return;
    std::string copyright, info;
    int32_t id = 0, attributes = 0;
    if (OPENDATABASEZT(platform::toPath(path), copyright, info, "", "", 0, id, attributes, client) < 3)
      return;
    const QString sdf = dir->filePath(QStringLiteral("records.sdf"));
    QFile f(sdf);
    if (f.open(QIODevice::WriteOnly)) f.write(Records);
    // Closing writes out what QFile still buffers, which must happen before the engine reads the
    // file by its path.
    f.close();
    std::string report;
    int16_t percent = 0;
    int32_t problems = 0;
    HitBitmap problemBits;
    ANALYSESDF(platform::toPath(sdf), report, percent, client);
    // The outcome is not tested here. The counts in SetUp do that: three records must have become
    // two compounds, two properties and two references.
    UPDATESDFFILE(platform::toPath(sdf), platform::toPath(dir->filePath("import.txt")), 1 | 2,
                  problems, problemBits, client);
    // Closed because SetUp opens the same file again through core::OpenDatabase, with the same
    // client.
    CLOSEDATABASEZT(client);
  }
  static void TearDownTestSuite() {
    // The client goes before the directory, since deleting the QTemporaryDir also removes the
    // database file inside it.
    if (client) FREECLIENT(client);
    client = 0;
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    DisplayTest::SetUp();
    ASSERT_NE(client, 0);
    // Both globals must hold the suite's client before OpenDatabase runs, which is given only a
    // path and a mode.
    core::MainClient = client;
    core::NewWindowSession = client;
    core::OpenDatabase(path, core::OpenMain);
    ASSERT_GE(core::Slots[1].SlotLevel, core::LevelRead);
    ASSERT_EQ(core::Slots[1].CompoundCount, 2);
    ASSERT_EQ(core::Slots[1].PropertyCount, 2);
    ASSERT_EQ(core::Slots[1].ReferenceCount, 2);
    // Answers OK at once so that no box waits for a user, and keeps the text for the test. The
    // function holds this, so TearDown has to remove it.
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages << text;
      return platform::IdOk;
    });
  }
  void TearDown() override {
    // The hooks go first: they hold references to the test object or to locals of a test body that
    // has already returned. The slot is closed last, after the base class has done its own
    // teardown.
    platform::SetMessageBoxHook({});
    platform::SetFileDialogHook({});
    DisplayTest::TearDown();
    core::CloseSlot(core::SlotMain);
  }

  // The record number travels through a core global instead of an argument, so it has to be set
  // before Open. A kind other than compound or property is treated as a reference.
  static results::Display* Single(int16_t kind, int32_t record) {
    switch (kind) {
      case core::WinSingleCompound: core::CurrentCompoundId = record; break;
      case core::WinSingleProperty: core::CurrentPropertyId = record; break;
      default: core::CurrentReferenceId = record; break;
    }
    return Shown(Open(kind));
  }
  // A list of records 1..n, drawn once.
  static results::Display* ListOf(int16_t kind, int32_t n, int16_t slot) {
    // The hits must exist before the window opens on them; n = 0 gives the empty page.
    HitsOneTo(n);
    return Shown(Open(kind, slot));
  }
  // Runs the pending events once so that the window is drawn before a test reads its fields. A
  // null window is passed on, for the caller's ASSERT_NE to report.
  static results::Display* Shown(results::Display* d) {
    if (d) {
      d->show();
      QApplication::processEvents();
    }
    return d;
  }

  static inline QTemporaryDir* dir = nullptr;
  static inline int32_t client = 0;
  static inline QString path;
  // Not static: googletest makes a new object for each test, so the list starts empty.
  QStringList messages;
};

// The expected text is put together from the window's fields and from direct engine calls, then
// compared whole. Its order is the identification lines, a rule, the properties in chain order, a
// rule, the references, and a last rule.
TEST_F(CommandEngineTest, SingleCompoundTextHoldsItsBlockPropertiesAndReferences) {
  results::Display* d = Single(core::WinSingleCompound, 1);
  ASSERT_NE(d, nullptr);
  ASSERT_GT(d->FirstPropertyId, 0);

  QString expected;
  // The label and value arrays are used from index 1; entry 0 is no line.
  for (int i = 1; i <= d->IdLineCount; ++i)
    expected += d->IdLabels[static_cast<size_t>(i)] + Tab + d->IdValues[static_cast<size_t>(i)] + NL;
  expected += Rule + NL + NL;
  expected += core::MarkupBoldOn + "Properties: " + core::MarkupPlain + NL;
  // The chain read independently: each property's text with its reference.
  std::vector<int32_t> references;
  // Each call hands back the number of the following property in next, and 0 ends the chain. For
  // compound 1 the body runs twice.
  for (int32_t id = d->FirstPropertyId; id > 0;) {
    int32_t compound = 0, reference = 0, next = 0, value = 0;
    int16_t kind = 0;
    std::string cl, rl, text;
    ASSERT_EQ(GETSINGLEPROPERTY(id, compound, reference, cl, rl, text, next, 1, kind, value, client), 0);
    ASSERT_GT(reference, 0);
    expected += results::TrimEngineText(platform::fromEngine(text)) + ", ref=" +
                platform::fromEngine(rl).trimmed() + NL;
    references.push_back(reference);
    id = next;
  }
  ASSERT_EQ(references.size(), 2u);
  // The copy lists references by ascending number, whereas the chain may meet them in another
  // order, such as 2 before 1.
  std::sort(references.begin(), references.end());
  expected += Rule + NL + NL + core::MarkupBoldOn + "References: " + core::MarkupPlain + NL;
  for (int32_t r : references) {
    std::string label, text;
    GETSINGLEREFERENCE(r, label, text, 1, client);
    const QString t = results::TrimEngineText(platform::fromEngine(text));
    // Character 0x7F divides a reference text into two lines: "A", 0x7F, "B" gives label, tab, A,
    // then tab, B. Without it the whole text stays on the first line and the second holds only the
    // tab.
    const qsizetype sep = t.indexOf(QChar(0x7F));
    expected += results::TrimEngineText(platform::fromEngine(label)) + Tab +
                (sep < 0 ? t : t.left(sep)) + NL + Tab + (sep < 0 ? QString() : t.mid(sep + 1)) + NL;
  }
  expected += Rule + NL + NL;

  EXPECT_EQ(results::WindowCopyText(*d), expected);
  EXPECT_EQ(d->UsedReferenceCount, 2);

  // On the clipboard the name stays literal text in every format.
  QGuiApplication::clipboard()->clear();
  core::SendCommand(d, core::CmdCopyText);
  // Makes sure the name really contains characters that mean something in HTML; otherwise the
  // escaping checks would prove nothing.
  ASSERT_TRUE(expected.contains(QStringLiteral("Ethanol <b>&")));
  EXPECT_TRUE(QString::fromLatin1(clipboardFormat("text/plain")).contains("Ethanol <b>&"));
  const QString html = QString::fromUtf8(clipboardFormat("text/html"));
  EXPECT_TRUE(html.contains("Ethanol &lt;b&gt;&amp;")) << html.toStdString();
  EXPECT_FALSE(html.contains("Ethanol <b>"));
  EXPECT_FALSE(clipboardFormat("text/rtf").isEmpty());
}

TEST_F(CommandEngineTest, CompoundWithoutPropertiesCopiesItsBlockAndOneRule) {
  results::Display* d = Single(core::WinSingleCompound, 2);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->FirstPropertyId, 0);
  const QString text = results::WindowCopyText(*d);
  EXPECT_TRUE(text.startsWith(d->IdLabels[1] + Tab + d->IdValues[1] + NL));
  EXPECT_TRUE(text.endsWith(NL + Rule + NL + NL));
  // The single rule closes the identification block; the property and reference blocks would each
  // bring another.
  EXPECT_EQ(text.count(Rule), 1);
  EXPECT_FALSE(text.contains("Properties: "));
  EXPECT_FALSE(text.contains("References: "));
}

TEST_F(CommandEngineTest, PropertyAndReferenceTexts) {
  // A single property: its text, two line breaks, its reference.
  results::Display* p = Single(core::WinSingleProperty, 1);
  ASSERT_NE(p, nullptr);
  ASSERT_GT(p->ShownReferenceId, 0);
  // Read before the copy text is built, so that the comparison afterwards shows whether building
  // it overwrote the window's own values.
  const int16_t binKind = p->BinKind;
  const int32_t binValue = p->BinValue;
  const QString propertyText = results::WindowCopyText(*p);
  EXPECT_TRUE(propertyText.startsWith(p->PropertyText + NL + NL)) << propertyText.toStdString();
  // The prefix alone would also match a text that stops after the line breaks; the greater length
  // shows that the reference follows.
  EXPECT_GT(propertyText.size(), (p->PropertyText + NL + NL).size());
  EXPECT_EQ(p->BinKind, binKind) << "the window keeps its own binary item";
  EXPECT_EQ(p->BinValue, binValue);

  // A single reference: the text it shows.
  results::Display* r = Single(core::WinSingleReference, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(results::WindowCopyText(*r), r->ReferenceText);
  // Keeps the comparison above from passing on two empty strings.
  EXPECT_FALSE(r->ReferenceText.isEmpty());
}

TEST_F(CommandEngineTest, ListRowsInTheirColumnOrderAndAnEmptyPage) {
  results::Display* d = ListOf(core::WinPropertyList, 2, 1);
  ASSERT_NE(d, nullptr);
  QString expected;
  // The hits are records 1 and 2, so the rows come in number order. A row is compound label,
  // reference label and text.
  for (int32_t id : {1, 2}) {
    int32_t compound = 0, reference = 0, next = 0, value = 0;
    int16_t kind = 0;
    std::string cl, rl, text;
    GETSINGLEPROPERTY(id, compound, reference, cl, rl, text, next, 1, kind, value, client);
    expected += results::TrimEngineText(platform::fromEngine(cl)) + Tab +
                results::TrimEngineText(platform::fromEngine(rl)) + Tab +
                results::TrimEngineText(platform::fromEngine(text)).trimmed() + NL;
  }
  EXPECT_EQ(results::WindowCopyText(*d), expected);

  results::Display* refs = ListOf(core::WinReferenceList, 2, 2);
  ASSERT_NE(refs, nullptr);
  QString refExpected;
  for (size_t r : {1u, 2u})
    refExpected += refs->RefLabels[r] + Tab + refs->RefText1[r] + NL + Tab + refs->RefText2[r] + NL;
  EXPECT_EQ(results::WindowCopyText(*refs), refExpected);

  results::Display* empty = ListOf(core::WinPropertyList, 0, 3);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->RowsOnPage, 0);
  EXPECT_TRUE(core::QueryCommand(empty, core::CmdCopyText));
  // No rows give an empty string, not a lone line break, although the command itself is still
  // accepted.
  EXPECT_EQ(results::WindowCopyText(*empty), QString());
}

TEST_F(CommandEngineTest, StructureCommandsCopyAndSelectTheCurrentStructure) {
  results::Display* d = Single(core::WinSingleCompound, 1);
  ASSERT_NE(d, nullptr);
  ASSERT_GT(d->StructureNumber, 0);
  std::vector<int16_t> statuses;
  // Collects the status codes in a local vector, which is why an empty registration replaces this
  // one before the function ends.
  core::RegisterStatusLine({[&](int16_t c) { statuses.push_back(c); }, [](int16_t) {}, {}});
  QGuiApplication::clipboard()->clear();
  core::SendCommand(d, core::CmdCopyImage);
  EXPECT_FALSE(clipboardFormat("image/png").isEmpty());
  ASSERT_FALSE(statuses.empty());
  // Only the last code counts; others may come before it.
  EXPECT_EQ(statuses.back(), core::MsgCopied);

  // A list window's copies from the Edit menu say so as well.
  const struct {
    int16_t kind, command;
  } copies[] = {{core::WinCompoundList, core::CmdCopyImage}, {core::WinReferenceList, core::CmdCopyText}};
  for (const auto& c : copies) {
    results::Display* list = ListOf(c.kind, 2, 2);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(core::QueryCommand(list, c.command)) << c.command;
    // Without this, the message left by the round before would satisfy the check.
    statuses.clear();
    QGuiApplication::clipboard()->clear();
    core::SendCommand(list, c.command);
    ASSERT_FALSE(statuses.empty()) << c.command;
    EXPECT_EQ(statuses.back(), core::MsgCopied) << c.command;
  }
  core::RegisterStatusLine({});

  int32_t atoms = 0, bonds = 0;
  core::SendCommand(d, core::CmdSelectStructure);
  GETSTRUCTURECOUNTS(atoms, bonds, core::MainClient);
  // Ethanol's record has the atoms C, C and O and two bonds. The command goes to the compound
  // window opened first, not to the lists opened since.
  EXPECT_EQ(atoms, 3);
  EXPECT_EQ(bonds, 2);
}

TEST_F(CommandEngineTest, SaveOfASingleCompoundExportsItsStructure) {
  const QString mol = dir->filePath(QStringLiteral("exported.mol"));
  QStringList titles;
  platform::SetFileDialogHook([&](const platform::FileDialogRequest& r) {
    titles << r.title;
    return QStringList{mol};
  });
  results::Display* d = Single(core::WinSingleCompound, 2);
  ASSERT_NE(d, nullptr);
  core::SendCommand(d, core::CmdSave);
  EXPECT_EQ(titles, QStringList{"Save Structure"});
  QFile f(mol);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.contains("M  END"));
  // An atom line reads "0.0000 C   0", so the pattern matches once per carbon. Ethanol would give
  // 2, which would show that the wrong compound was exported.
  EXPECT_EQ(bytes.count(" C   "), 1) << "methanol: one carbon";
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(d->Funktionen(), 0);

  // A single property window ignores 8.
  titles.clear();
  results::Display* p = Single(core::WinSingleProperty, 1);
  ASSERT_NE(p, nullptr);
  // The file dialog hook is still in place, so a dialog opened here would add a title.
  core::SendCommand(p, core::CmdSave);
  EXPECT_TRUE(titles.isEmpty());
}

TEST_F(CommandEngineTest, RotateTakesTheDialogsAnswerOnlyOnOk) {
  results::Display* d = Single(core::WinSingleCompound, 1);
  ASSERT_NE(d, nullptr);
  d->RowAngle[1] = 30;
  // Cancel has to come first: OK leaves RowFlipX[1] at 1, and a Cancel after it could no longer
  // find 0.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    // The command does not return while the modal dialog is open, so the click is queued
    // beforehand and runs inside the dialog's own event loop.
    QTimer::singleShot(0, [ok] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      auto* flip = dialog->findChild<QCheckBox*>(QStringLiteral("FlipX"));
      ASSERT_NE(flip, nullptr);
      // Ticked in both rounds, so that the Cancel round proves a changed setting is dropped.
      flip->setChecked(true);
      auto* button = dialog->findChild<QPushButton*>(ok ? QStringLiteral("CommandOK")
                                                        : QStringLiteral("CommandCancel"));
      ASSERT_NE(button, nullptr);
      button->click();
    });
    core::SendCommand(d, core::CmdRotate);
    EXPECT_EQ(d->RowFlipX[1], ok ? 1 : 0);
    EXPECT_EQ(d->RowAngle[1], 30) << "the angle the dialog was given";
    EXPECT_EQ(d->Funktionen(), 0);
  }
}
