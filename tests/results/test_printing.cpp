// Printing of the data display window into small PDF files: the print
// dialog of every kind, the layout rules, compounds, lists, properties with
// binary items, references, and the failures.
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>
#include <sqlite3.h>

#include "common/pdf_printing.h"
#include "core/command_channel.h"
#include "jobs_fixture.h"
#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/session/slots.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/text_codec.h"
#include "results/commands.h"
#include "results/print_dialog.h"
#include "results/printing.h"

namespace {

// A chain of carbons ending with one oxygen; no atoms for 0.
std::string Mol(int atoms) {
  char line[128];
  // The counts line holds atoms and bonds in three columns each. A chain of n atoms has n - 1
  // bonds, so Mol(3) writes "  3  2"; the condition keeps Mol(0) at 0 bonds instead of -1.
  std::snprintf(line, sizeof line, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", atoms, atoms > 0 ? atoms - 1 : 0);
  std::string m = std::string("\n  test\n\n") + line;
  for (int i = 0; i < atoms; ++i) {
    // Even atoms lie at height 0 and odd ones at 0.75, which gives a zigzag chain. The last atom
    // is the oxygen, so Mol(2) is C-O and Mol(3) is C-C-O.
    std::snprintf(line, sizeof line, "%10.4f%10.4f    0.0000 %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", 1.299 * i,
                  (i % 2) * 0.75, i + 1 == atoms ? "O" : "C");
    m += line;
  }
  // Bonds number their atoms from 1, so this loop starts at 1 and joins i to i + 1. For 0 or 1
  // atoms it writes nothing.
  for (int i = 1; i < atoms; ++i) {
    std::snprintf(line, sizeof line, "%3d%3d  1  0\n", i, i + 1);
    m += line;
  }
  return m + "M  END\n";
}

std::string Record(int atoms, const std::string& fields) { return Mol(atoms) + fields + "$$$$\n"; }
// The blank line after the value ends the data item in an SD file, so a value must not contain an
// empty line itself.
std::string Field(const char* name, const std::string& value) {
  return std::string(">  <") + name + ">\n" + value + "\n\n";
}

// Compound 1 methanol (property 1, reference 1); compound 2 ethanol with
// properties 2, 3, 4 citing references 2, 1, 2; compound 3 water without
// structure or properties; compounds 4..27 "Compound 1".."Compound 24", one
// property each (5..28).  Properties 29..32 are binary items of compound 1
// (structure, picture, link to compound 2, link to reference 1).
std::string FixtureSd() {
  // The order of the records fixes the ids that the tests use. The three ethanol records share
  // name and CAS number and become one compound with three properties, so 29 records give 27
  // compounds and 28 properties.
  std::string sd;
  sd += Record(2, Field("NAME", "Methanol") + Field("CAS", "67-56-1") + Field("BP", "64.7") + Field("REFNO", "1001"));
  sd += Record(3, Field("NAME", "Ethanol") + Field("CAS", "64-17-5") + Field("BP", "78.3") + Field("REFNO", "1002"));
  sd += Record(3, Field("NAME", "Ethanol") + Field("CAS", "64-17-5") + Field("MP", "-114") + Field("REFNO", "1001"));
  sd += Record(3, Field("NAME", "Ethanol") + Field("CAS", "64-17-5") + Field("REMARK", "clear") + Field("REFNO", "1002"));
  sd += Record(0, Field("NAME", "Water") + Field("CAS", "7732-18-5"));
  // Each chain has a different length, 4 to 27 atoms, so no two of these compounds share a
  // structure. "Compound i" gets compound id i + 3 and property id i + 4; they carry no REFNO and
  // so cite nothing.
  for (int i = 1; i <= 24; ++i)
    sd += Record(3 + i, Field("NAME", "Compound " + std::to_string(i)) + Field("BP", std::to_string(100 + i)));
  return sd;
}

}  // namespace

// The template database is built once for the suite, and each test opens a copy of it. What a test
// prints is seen twice: as recorded print operations in ops, with modes and coordinates, and as
// text and pages read back from the PDF file.
class PrintTest : public DisplayTest {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    // With the variable set, deleting the directory object leaves the template and the SD file on
    // disk for inspection.
    if (qEnvironmentVariableIsSet("ZT_KEEP_PRINT_FIXTURE")) dir->setAutoRemove(false);
    int32_t version = 0;
    // The early returns here and in AddBinaryItems report nothing themselves. SetUp notices them:
    // it asserts a client, a template that can be copied, and the exact record counts.
    if (CONNECTCLIENT(100, version, 0, client) != EngineOk || client == 0) return;
    const QString path = dir->filePath(QStringLiteral("template.0zt"));
    const QString sdf = dir->filePath(QStringLiteral("records.sdf"));
    QFile f(sdf);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray::fromStdString(FixtureSd()));
    // Closing flushes the records to disk before the import reads the file by its name.
    f.close();
    if (!MakeImportedDatabase(path, sdf, client)) return;
    AddBinaryItems(path);
  }
  // The binary items are written straight into the property table with SQL, after the import,
  // because their ids must follow the 28 imported ones. If this step gives up, SetUp finds 28
  // properties instead of 32.
  static void AddBinaryItems(const QString& path) {
    std::string reason;
    const auto drawing = zt1::draw::DrawingFromMolBlock(Mol(2), &reason);
    sqlite3* db = nullptr;
    if (!drawing || sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO property(id, compound_id, group_id, binary_kind, binary_value, "
                       "binary_data) VALUES (?1, 1, 1100, ?2, ?3, ?4)",
                       -1, &st, nullptr);
    // One prepared statement serves all four rows. Each call binds all four parameters anew, since
    // a reset keeps the old bindings. SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary
    // string may be passed; an empty string is stored as a blob of length 0, not as NULL.
    auto add = [&](int id, int kind, int value, const std::string& data) {
      sqlite3_bind_int(st, 1, id);
      sqlite3_bind_int(st, 2, kind);
      sqlite3_bind_int(st, 3, value);
      sqlite3_bind_blob(st, 4, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    };
    add(29, 1, 0, zt1::draw::SketchFromDrawing(*drawing));
    add(30, 2, 0, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"/>");
    // The two links carry no data; their value is the id of the target, compound 2 here and
    // reference 1 in the next row.
    add(31, 4, 2, "");
    add(32, 5, 1, "");
    // The statement must be finalized first, as sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  static void TearDownTestSuite() {
    if (client) FREECLIENT(client);
    client = 0;
    delete dir;
    dir = nullptr;
  }

  void SetUp() override {
    DisplayTest::SetUp();
    ASSERT_NE(client, 0);
    // This comes before the copy because the test's database is placed in the directory that pdf
    // owns.
    pdf.emplace(300);
    // Every test works on its own copy, so deleting records stays local.
    path = pdf->dir.filePath(QStringLiteral("print.0zt"));
    ASSERT_TRUE(QFile::copy(dir->filePath(QStringLiteral("template.0zt")), path));
    // The session and the row counts are set before the database and any window are opened. With 8
    // rows a page, 27 compounds fill 4 list pages: 8 + 8 + 8 + 3.
    core::MainClient = client;
    core::NewWindowSession = client;
    core::CompoundRows = 8;
    core::PropertyRows = 8;
    core::OpenDatabase(path, core::OpenMain);
    ASSERT_GE(core::Slots[1].SlotLevel, core::LevelRead);
    // 27 is methanol, ethanol, water and the 24 numbered compounds; 32 is the 28 imported
    // properties and the 4 binary items. Many expectations below depend on these counts, so a
    // change to FixtureSd must be carried through to them.
    ASSERT_EQ(core::Slots[1].CompoundCount, 27);
    ASSERT_EQ(core::Slots[1].PropertyCount, 32);
    ASSERT_EQ(core::Slots[1].ReferenceCount, 2);
    // Messages are collected and answered with OK at once, so that no test waits for a user. The
    // list grows until a test clears it, which is why some tests clear it between two checks.
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages << text;
      return platform::IdOk;
    });
    core::SetPrintRecorder([this](const core::PrintOp& op) { ops.push_back(op); });
  }
  void TearDown() override {
    // The hooks are removed because their lambdas refer to this object or to locals of the test
    // that has just ended.
    results::SetPrintDialogHook({});
    platform::SetMessageBoxHook({});
    DisplayTest::TearDown();
    // The slot is closed before pdf is reset, since the open database lies in the directory of
    // pdf.
    core::CloseSlot(core::SlotMain);
    pdf.reset();
  }

  // The record is passed through a global that must be set before the window opens. Any kind other
  // than the two compound and property windows named here sets the reference id.
  static results::Display* Single(int16_t kind, int32_t record) {
    switch (kind) {
      case core::WinSingleCompound: core::CurrentCompoundId = record; break;
      case core::WinSingleProperty: core::CurrentPropertyId = record; break;
      default: core::CurrentReferenceId = record; break;
    }
    return Open(kind);
  }

  // The dialog answers with the range and, when given, exactly these bits.
  void Answer(int32_t first, int32_t last, std::optional<int16_t> bits = std::nullopt) {
    // The values are captured by copy because the hook runs later, when the window asks for its
    // range, after Answer has returned.
    results::SetPrintDialogHook([first, last, bits](results::Print_cl& d) {
      // Box i stands for bit i: 31 checks all five, and 4 | 8 checks boxes 2 and 3 and clears the
      // others. Without bits the boxes stay as the dialog set them from the stored field.
      if (bits)
        for (int i = 0; i < 5; ++i) d.CheckField[static_cast<size_t>(i)]->setChecked((*bits >> i) & 1);
      d.PageMini->setText(QString::number(first));
      d.PageMaxi->setText(QString::number(last));
      d.CommandOK_Click();
    });
  }

  // Mode 0 takes the texts of all modes. The tests tell the others apart by number: 1 for labels
  // and headings, 37 for values and running text that may wrap.
  std::vector<std::string> Texts(int32_t mode = 0) const {
    std::vector<std::string> out;
    for (const core::PrintOp& op : ops)
      if (op.kind == core::PrintOp::Text && (mode == 0 || op.mode == mode)) out.push_back(op.text);
    return out;
  }
  int Count(core::PrintOp::Kind kind) const {
    return static_cast<int>(std::count_if(ops.begin(), ops.end(), [kind](const core::PrintOp& op) {
      return op.kind == kind;
    }));
  }
  // Only whole texts count: "#2" does not match a line such as "78.3, ref=#2".
  int CountText(const std::string& text) const {
    const auto t = Texts();
    return static_cast<int>(std::count(t.begin(), t.end(), text));
  }
  // A key that was not written comes back as an empty string, which the tests use to tell "not
  // stored" from a stored number.
  QString Setting(const char* key) const {
    return platform::GetPrivateProfileString(QStringLiteral("Graphics"), QLatin1String(key), QString(), 100,
                                             core::IniPath);
  }

  // The directory and the client are shared by all tests of the suite; the members below them
  // belong to a single test.
  static inline QTemporaryDir* dir = nullptr;
  static inline int32_t client = 0;
  std::optional<PdfPrinting> pdf;
  QString path;
  QStringList messages;
  std::vector<core::PrintOp> ops;
};

// --- The print dialog -------------------------------------------------------------------

TEST_F(PrintTest, DialogOfEveryKind) {
  // Box states: c checked, d disabled, h hidden, one letter group per box.
  struct Case {
    int16_t kind;
    // 0 marks a list window. The single windows propose their own record for both ends of the
    // range, the lists propose page 1.
    int32_t record;
    const char* caption;
    const char* proposed;
    // The limit counts records for the single windows and pages for the lists, so 27 compounds in
    // a list of 8 rows give 4.
    int32_t limit;
    const char* boxes;
    const char* box1, *box2, *box4;
    const char* key;
    // Boxes that are forced on or off change the field. The property list starts with 8, boxes 1
    // and 2 are checked and disabled, and 2 + 4 + 8 = 14 is written. The reference list starts
    // with 24 but opens with box 4 unchecked, so only 8 remains.
    int16_t stored, written;
  } cases[] = {
      {core::WinSingleCompound, 2, "Print single compounds", "2", 27, "c,c,c,c,c", "&Compound ID data (Name etc)",
       "&Properties", "&Each compound starts on a new page", "CSFields", 31, 31},
      {core::WinCompoundList, 0, "Print compound list", "1", 4, "c,c,c,-,-", "&Compound ID data (Name etc)",
       "&Properties", "&Each compound starts on a new page", "CLFields", 7, 7},
      {core::WinPropertyList, 0, "Print property list", "1", 4, "d,cd,cd,c,h", "Compound ID Label", "&Properties",
       "&Each compound starts on a new page", "PLFields", 8, 14},
      {core::WinSingleProperty, 3, "Print single properties", "3", 32, "c,c,cd,c,-", "&Compound ID data (Name etc)",
       "&Property", "&Each property starts on a new page", "PSFields", 11, 15},
      {core::WinReferenceList, 0, "Print reference list", "1", 1, "h,h,-,c,-", "&Compound ID data (Name etc)",
       "Reference &Details", "&Each reference starts on a new page", "RLFields", 24, 8},
      {core::WinSingleReference, 1, "Print single references", "1", 2, "h,h,c,-,-", "&Compound ID data (Name etc)",
       "Reference &Details", "&Each reference starts on a new page", "RSFields", 20, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // The window of the previous case is closed first, so each case starts without open forms.
    platform::Form::UnloadAll();
    results::Display* w = c.record ? Single(c.kind, c.record) : OpenList(c.kind, c.kind == core::WinReferenceList ? 2 : 27);
    ASSERT_NE(w, nullptr);
    const int16_t keptList = 5;
    // The compound list's own field gets a known value of 5 for the other kinds, so that the check
    // after the dialog can show that printing another window leaves it unchanged.
    core::CLFields = c.kind == core::WinCompoundList ? c.stored : keptList;
    int16_t* field = c.kind == core::WinSingleCompound   ? &core::CSFields
                     : c.kind == core::WinPropertyList   ? &core::PLFields
                     : c.kind == core::WinSingleProperty ? &core::PSFields
                     : c.kind == core::WinReferenceList  ? &core::RLFields
                     : c.kind == core::WinSingleReference ? &core::RSFields
                                                          : &core::CLFields;
    *field = c.stored;
    QString seen;
    // The checks run inside the dialog, while its controls exist. The states of the boxes are
    // carried out in seen and compared afterwards, which also fails if the hook was not called.
    results::SetPrintDialogHook([&](results::Print_cl& d) {
      EXPECT_EQ(d.windowTitle(), QLatin1String(c.caption));
      EXPECT_EQ(d.PageMini->text(), QLatin1String(c.proposed));
      EXPECT_EQ(d.PageMaxi->text(), QLatin1String(c.proposed));
      EXPECT_EQ(d.PageLimit, c.limit);
      EXPECT_TRUE(d.UseScrollBars);
      EXPECT_EQ(d.PageMin->maximum(), c.limit);
      QStringList states;
      for (QCheckBox* b : d.CheckField) {
        QString s;
        if (b->isChecked()) s += 'c';
        if (!b->isEnabled()) s += 'd';
        if (b->isHidden()) s += 'h';
        states << (s.isEmpty() ? QStringLiteral("-") : s);
      }
      seen = states.join(',');
      EXPECT_EQ(d.CheckField[1]->text(), QLatin1String(c.box1));
      EXPECT_EQ(d.CheckField[2]->text(), QLatin1String(c.box2));
      EXPECT_EQ(d.CheckField[4]->text(), QLatin1String(c.box4));
      d.CommandOK_Click();
    });
    EXPECT_TRUE(results::AskPrintRange(*w));
    EXPECT_EQ(seen, QLatin1String(c.boxes));
    // OK stores the same number twice, in the field in memory and under its key in the ini file.
    EXPECT_EQ(*field, c.written);
    EXPECT_EQ(Setting(c.key), QString::number(c.written));
    if (field != &core::CLFields) {
      EXPECT_EQ(core::CLFields, keptList) << "the list's own bits come back";
    }
    EXPECT_EQ(core::PrintFirst, QString::fromLatin1(c.proposed).toInt());
    EXPECT_EQ(core::PrintLast, core::PrintFirst);
  }
}

TEST_F(PrintTest, TypedValuesAndTheScrollBars) {
  struct Value {
    const char* text;
    int32_t limit;
    // Halves are rounded to the even number, so 2.5 gives 2 and 3.5 gives 4. Results outside the
    // range move to its nearest end: 0.4 rounds to 0 and becomes 1. Surrounding blanks are
    // accepted, but text that is empty or not wholly a number gives no value.
    std::optional<int32_t> value;
  } values[] = {{"2.5", 10, 2}, {"3.5", 10, 4}, {"0.4", 10, 1}, {"50000", 45000, 45000},
                {" 7 ", 10, 7}, {"-3", 10, 1}, {"abc", 10, {}}, {" 7 pages", 10, {}},
                {"", 10, {}}};
  for (const Value& v : values) EXPECT_EQ(results::PrintRangeValue(QLatin1String(v.text), v.limit), v.value) << v.text;

  results::Display* w = Single(core::WinSingleCompound, 3);
  results::SetPrintDialogHook([this](results::Print_cl& d) {
    // The window shows compound 3, so both bars start at 3. Moving the first page to 5 would cross
    // the last page, which therefore follows.
    d.PageMin->setValue(5);   // pulls the last page up
    EXPECT_EQ(d.PageMax->value(), 5);
    EXPECT_EQ(d.PageMaxi->text(), QStringLiteral("5"));
    d.PageMax->setValue(2);   // pulls the first page down
    EXPECT_EQ(d.PageMin->value(), 2);
    EXPECT_EQ(d.PageMini->text(), QStringLiteral("2"));
    // The limit is 27 here. setText alone does not move the bar; the LostFocus handler compares
    // text and bar.
    d.PageMaxi->setText(QStringLiteral("99"));
    d.PageMaxi_LostFocus();   // above the maximum: the bar's value comes back
    EXPECT_EQ(d.PageMaxi->text(), QStringLiteral("2"));
    d.PageMini->setText(QStringLiteral("0"));
    d.PageMini_LostFocus();   // 0: the bar's minimum
    EXPECT_EQ(d.PageMin->value(), 1);
    d.PageMin->setValue(2);
    d.PageMini->setText(QStringLiteral("abc"));
    d.PageMini_LostFocus();   // no number: left as typed, and OK says so
    EXPECT_EQ(d.PageMini->text(), QStringLiteral("abc"));
    EXPECT_EQ(d.PageMin->value(), 2);
    // The value is remembered before OK, so the comparison after the refused OK shows that nothing
    // was written.
    const int32_t proposed = core::PrintFirst;
    d.CommandOK_Click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("First page: \"abc\" is not a number")});
    EXPECT_EQ(core::PrintFirst, proposed) << "nothing chosen";
    messages.clear();
    // Neither bar is moved and no focus is lost, so OK takes 20 and 3 from the texts. They are
    // neither swapped nor refused.
    d.PageMini->setText(QStringLiteral("20"));   // crossed values stay crossed
    d.PageMaxi->setText(QStringLiteral("3"));
    d.CommandOK_Click();
  });
  ASSERT_TRUE(results::AskPrintRange(*w));
  EXPECT_EQ(core::PrintFirst, 20);
  EXPECT_EQ(core::PrintLast, 3);

  // 30000 or more: no scroll bars, the limit still holds.
  core::Slots[1].CompoundCount = 45000;
  results::SetPrintDialogHook([this](results::Print_cl& d) {
    EXPECT_FALSE(d.UseScrollBars);
    EXPECT_TRUE(d.PageMin->isHidden());
    // A box that holds no number is said and prints nothing.
    d.PageMaxi->setText(QStringLiteral("last"));
    d.CommandOK_Click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Last page: \"last\" is not a number")});
    // The first dialog left 3 in PrintLast, so the 0 shows that the old choice is gone while the
    // new dialog has no accepted one.
    EXPECT_EQ(core::PrintLast, 0) << "the dialog stays open";
    messages.clear();
    // An empty box gets a message of its own, different from that for text that is no number.
    d.PageMini->setText(QString());
    d.PageMaxi->setText(QStringLiteral("50000"));
    d.CommandOK_Click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("First page: enter a number")});
    d.PageMini->setText(QStringLiteral("3"));
    // Without scroll bars there is no bar value to put back, so leaving the box keeps 50000. The
    // limit takes effect at OK, which turns it into 45000.
    d.PageMaxi_LostFocus();
    EXPECT_EQ(d.PageMaxi->text(), QStringLiteral("50000"));
    d.CommandOK_Click();
  });
  ASSERT_TRUE(results::AskPrintRange(*w));
  EXPECT_EQ(core::PrintFirst, 3);
  EXPECT_EQ(core::PrintLast, 45000);
}

TEST_F(PrintTest, RefusedChoiceIsKeptInMemoryOnlyAndTheReferenceKeys) {
  results::Display* w = Single(core::WinSingleCompound, 1);
  // This puts 15 into the ini file, a number that the refused choice below must not replace.
  core::WritePrintField(QStringLiteral("CSFields"), 15);
  results::SetPrintDialogHook([this](results::Print_cl& d) {
    for (int i = 0; i < 4; ++i) d.CheckField[static_cast<size_t>(i)]->setChecked(false);
    // Bit 16 only asks for new pages and selects no field to print, so on its own it is refused.
    d.CheckField[4]->setChecked(true);
    d.CommandOK_Click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Nothing defined, select at least one field for printing.")});
    EXPECT_EQ(core::PrintLast, 0) << "the dialog stays open";
    d.CommandCancel_Click();
  });
  EXPECT_FALSE(results::AskPrintRange(*w));
  // The refused boxes are kept as 16 in memory, and the next dialog opens with them, while the ini
  // file still holds 15.
  EXPECT_EQ(core::CSFields, 16);
  EXPECT_EQ(Setting("CSFields"), QStringLiteral("15"));
  results::SetPrintDialogHook([](results::Print_cl& d) {
    EXPECT_FALSE(d.CheckField[0]->isChecked());
    EXPECT_TRUE(d.CheckField[4]->isChecked());
    d.CommandCancel_Click();
  });
  EXPECT_FALSE(results::AskPrintRange(*w));

  // Single references write their key after Cancel as well.
  platform::Form::UnloadAll();
  w = Single(core::WinSingleReference, 1);
  // 12 is set in memory only, so finding it in the ini file afterwards proves that Cancel wrote
  // it. The key of the reference list stays empty.
  core::RSFields = 12;
  results::SetPrintDialogHook([](results::Print_cl& d) { d.CommandCancel_Click(); });
  EXPECT_FALSE(results::AskPrintRange(*w));
  EXPECT_EQ(Setting("RSFields"), QStringLiteral("12"));
  EXPECT_TRUE(Setting("RLFields").isEmpty());
}

// --- Layout rules ------------------------------------------------------------------------------

TEST_F(PrintTest, LabelColumnsAndDetailLines) {
  // The expected width is the whole steps of h that fit in the widest label, plus one and a half
  // h. For 25 and 10 this is 20 + 15 = 35. Halves go to the even number: 7.5 becomes 8 and 4.5
  // becomes 4. With h at 0 the label width itself is returned.
  struct Column {
    int32_t widest, h, width;
  } columns[] = {{0, 10, 15}, {9, 10, 15}, {10, 10, 25}, {25, 10, 35}, {0, 5, 8}, {0, 3, 4}, {7, 0, 7}};
  for (const Column& c : columns)
    EXPECT_EQ(results::print_layout::LabelColumnWidth(c.widest, c.h), c.width) << c.widest << "/" << c.h;

  using Lines = std::vector<std::pair<std::string, std::string>>;
  // A line break and a tab are each stored as two bytes, a 1 followed by the control character.
  const std::string nl("\x01\x0d", 2), tab("\x01\x09", 2);
  // The first tab of a line divides label and value; later tabs stay in the value. A line without
  // a tab is all label, and a break at the end adds no empty line.
  struct Split {
    std::string text;
    Lines lines;
  } splits[] = {
      {"Authors:" + tab + "Smith" + nl + "Year:" + tab + "1979", {{"Authors:", "Smith"}, {"Year:", "1979"}}},
      {"Only a label" + nl + "Pages:" + tab + "3", {{"Only a label", ""}, {"Pages:", "3"}}},
      {"Year:" + tab + "1979" + nl, {{"Year:", "1979"}}},
      {"", {}},
      {"A:" + tab + "x" + tab + "y", {{"A:", "x" + tab + "y"}}},
  };
  for (const Split& s : splits) EXPECT_EQ(results::print_layout::DetailLines(s.text), s.lines);
}

TEST_F(PrintTest, ATextThatDoesNotFitMovesWholeToTheNextPage) {
  // The test calls the layout code directly, so it has to open the printer, the job and a first
  // page itself, and to close the job before releasing the printer.
  ASSERT_TRUE(core::InitPrinter());
  ASSERT_TRUE(core::StartPrintJob());
  core::NewPrintPage();
  const int32_t h = results::print_layout::LineUnit();
  // Two line units are left on the page, fewer than the 60 words need.
  int32_t y = core::PrintBottom - 2 * h;
  std::string text;
  for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
  // The operations of the first page are dropped, so the four counted below come from WrappedText
  // alone.
  ops.clear();
  results::print_layout::WrappedText(text, core::PrintLeft, y, h);
  ASSERT_EQ(ops.size(), 4u);   // page, header, rule, then the whole text
  EXPECT_EQ(ops[0].kind, core::PrintOp::Page);
  EXPECT_EQ(ops[3].text, text);
  EXPECT_EQ(ops[3].mode, 37);
  EXPECT_EQ(ops[3].y1, core::PrintY);
  EXPECT_GT(ops[3].y2 - ops[3].y1, 2 * h) << "it wraps over several lines";
  // y is passed by reference and comes back half a line unit below the text, ready for the next
  // block.
  EXPECT_EQ(y, ops[3].y2 + h / 2);
  core::EndPrintJob();
  core::ReleasePrinter();
}

// --- Compounds ------------------------------------------------------------------------------------

TEST_F(PrintTest, SingleCompoundsWithEveryFieldAndReferencesOnceAscending) {
  results::Display* w = Single(core::WinSingleCompound, 2);
  // 15 leaves out bit 16, so both compounds share one page. Answer is given no bits and the dialog
  // takes them from this field.
  core::CSFields = 15;
  Answer(2, 3);
  results::PrintWindow(*w);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
  EXPECT_EQ(core::PrinterDC, nullptr);
  EXPECT_EQ(Count(core::PrintOp::Structure), 1) << "water has no structure";
  EXPECT_EQ(CountText("Compound identification data:"), 2);
  EXPECT_EQ(CountText("Properties:"), 1) << "water has no properties";
  EXPECT_EQ(CountText("References:"), 1);
  const auto texts = Texts(1);
  const auto refs = std::find(texts.begin(), texts.end(), "References:");
  ASSERT_NE(refs, texts.end());
  // Ethanol's properties cite references 2, 1 and 2; the block lists each once, in ascending
  // order.
  EXPECT_EQ(std::vector<std::string>(refs + 1, refs + 3), (std::vector<std::string>{"#1", "#2"}));
  EXPECT_EQ(std::count(refs, texts.end(), "#2"), 1);
  std::string lines;
  // The bar after each text marks its end, so the search below also proves that nothing follows
  // the reference label.
  for (const auto& t : Texts(37)) lines += t + "|";
  EXPECT_TRUE(lines.find("78.3, ref=#2|") != std::string::npos) << lines;

  // From here on the text comes from the finished PDF file, not from the recorder.
  const QString page = pdf->Text();
  const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
  // The header is printed whole, flush right: a long temporary folder
  // pushes the head of the path off the paper, never the tail.
  const QString header = QStringLiteral("Zethra ") + core::Slots[1].Name + QStringLiteral(" / ") + date +
                         QStringLiteral(" / Page 1-1");
  EXPECT_EQ(CountText(header.toStdString()), 1);
  EXPECT_TRUE(page.contains(QFileInfo(core::Slots[1].Name).fileName() + QStringLiteral(" / ") + date +
                            QStringLiteral(" / Page 1-1")))
      << page.toStdString();
  EXPECT_TRUE(page.contains(QStringLiteral("Compound identification data:")));
  EXPECT_EQ(pdf->Pages(), 1);
  EXPECT_EQ(w->CurrentPage, 2) << "the window shows its record again";
}

TEST_F(PrintTest, EachCompoundOnItsOwnPageLeavesNoneEmpty) {
  results::Display* w = Single(core::WinSingleCompound, 1);
  // 31 is all the fields plus bit 16 for new pages.
  Answer(1, 3, 31);
  results::PrintWindow(*w);
  // The recorder and the file must agree on three pages; an extra page before the first compound
  // or after the last would show here.
  EXPECT_EQ(Count(core::PrintOp::Page), 3);
  ASSERT_EQ(pdf->Pages(), 3);
  for (int p = 1; p <= 3; ++p) {
    const QString text = pdf->Text(p, p);
    EXPECT_TRUE(text.contains(QStringLiteral("Compound identification data:"))) << p;
    EXPECT_TRUE(text.contains(QStringLiteral("Page 1-%1").arg(p))) << p;
  }
  EXPECT_TRUE(pdf->Text(3, 3).contains(QStringLiteral("Water")));
}

TEST_F(PrintTest, PagesTwoToThreeOfAnEightRowListEachOnANewPage) {
  results::Display* w = OpenList(core::WinCompoundList, 27);
  ASSERT_EQ(w->RowsPerPage, 8);
  // The range counts list pages: pages 2 and 3 of 8 rows are compounds 9 to 24, 16 in all, and
  // with bit 16 each takes a page of its own.
  Answer(2, 3, 7 | 16);
  results::PrintWindow(*w);
  ASSERT_EQ(pdf->Pages(), 16);
  const QString all = pdf->Text();
  for (int i = 1; i <= 24; ++i) {
    const bool printed = i >= 6 && i <= 21;   // compounds 9..24
    // The word boundary is needed because "Compound 2" must be absent while "Compound 20" and
    // "Compound 21" are printed.
    EXPECT_EQ(all.contains(QRegularExpression(QStringLiteral("Compound %1\\b").arg(i))), printed) << i;
  }
  EXPECT_TRUE(pdf->Text(1, 1).contains(QStringLiteral("Compound 6")));
  EXPECT_EQ(w->CurrentPage, 1);
  EXPECT_EQ(w->RowIds[1], 1) << "the window is back on its page";
}

// --- Properties -----------------------------------------------------------------------------------

TEST_F(PrintTest, PropertyListHeadsEveryPageAndPrintsItsRange) {
  results::Display* w = OpenList(core::WinPropertyList, 28);
  core::PrinterLogFont.height = 40;   // big enough for several pages
  Answer(2, 3, 6 | 8);
  results::PrintWindow(*w);
  const int pages = Count(core::PrintOp::Page);
  ASSERT_GE(pages, 2);
  EXPECT_EQ(pdf->Pages(), pages);
  EXPECT_EQ(CountText("Comp."), pages);
  EXPECT_EQ(CountText("Property"), pages);
  std::vector<std::string> labels;
  // Row labels are the mode 1 texts at the left margin, once the column head, the page header and
  // the references heading are left out.
  for (const core::PrintOp& op : ops)
    if (op.kind == core::PrintOp::Text && op.x1 == core::PrintLeft && op.mode == 1 && op.text != "Comp." &&
        op.text.rfind("Zethra", 0) != 0 && op.text != "References:")
      labels.push_back(op.text);
  std::vector<std::string> expected;
  // Pages 2 and 3 are properties 9 to 24, and their labels name the compounds, "#8" to "#23".
  for (int p = 9; p <= 24; ++p) expected.push_back("#" + std::to_string(p - 1));   // property p of compound p - 1
  EXPECT_EQ(labels, expected);
  EXPECT_EQ(CountText("References:"), 0) << "none of these rows cites one";
  for (int p = 1; p <= pages; ++p) EXPECT_TRUE(pdf->Text(p, p).contains(QStringLiteral("Comp."))) << p;

  // A range that selects nothing starts no page.
  ops.clear();
  // The first page lies after the last, so the range is empty. The dialog accepts it, and printing
  // ends without a page.
  Answer(3, 2);
  results::PrintWindow(*w);
  EXPECT_EQ(Count(core::PrintOp::Page), 0);
}

TEST_F(PrintTest, BinaryItemsArePrintedAndReleasedInTheirSession) {
  results::Display* w = Single(core::WinSingleProperty, 29);
  // The counts are taken with the window already open, so equality afterwards means that printing
  // released each slot and picture it made on top of those.
  const int slotCount = zt1::session::SlotCount(client), pictures = zt1::session::MetafileCount();
  Answer(29, 32, 1 | 4 | 8);
  results::PrintWindow(*w);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
  // The compound's structure for each of the four, the structure item and
  // the linked compound's structure.
  EXPECT_EQ(Count(core::PrintOp::Structure), 6);
  EXPECT_EQ(Count(core::PrintOp::Picture), 1);
  for (const core::PrintOp& op : ops) {
    if (op.kind == core::PrintOp::Structure || op.kind == core::PrintOp::Picture) {
      EXPECT_LE(op.y2, core::PrintBottom) << "nothing reaches past the bottom edge";
    }
  }
  EXPECT_EQ(CountText("Property:"), 4);
  EXPECT_GE(CountText("#1"), 1) << "the linked reference's label";
  EXPECT_EQ(zt1::session::SlotCount(client), slotCount);
  EXPECT_EQ(zt1::session::MetafileCount(), pictures);
  EXPECT_EQ(w->CurrentPage, 29);
}

TEST_F(PrintTest, DeletedPropertiesAreSkippedWithoutEmptyPages) {
  // The property is deleted before the window opens, which leaves a gap in the middle of the range
  // 2 to 4.
  ASSERT_EQ(DELETEPROPERTY(3, client), EngineOk);
  results::Display* w = Single(core::WinSingleProperty, 2);
  Answer(2, 4, 4 | 8 | 16);
  results::PrintWindow(*w);
  // Each property would start a page, so a deleted one that was not skipped would give a third
  // page. The two remaining ones each cite a reference.
  EXPECT_EQ(Count(core::PrintOp::Page), 2);
  EXPECT_EQ(pdf->Pages(), 2);
  EXPECT_FALSE(pdf->Text().contains(QStringLiteral("(deleted)")));
  EXPECT_EQ(CountText("Reference:"), 2);
}

// --- References -----------------------------------------------------------------------------------

TEST_F(PrintTest, ReferenceListAndSingleReferences) {
  results::Display* w = OpenList(core::WinReferenceList, 2);
  // One list page holds both references, so the range is page 1 alone; bit 16 then separates them
  // onto two pages.
  Answer(1, 1, 4 | 8 | 16);
  results::PrintWindow(*w);
  EXPECT_EQ(pdf->Pages(), 2) << "every reference after the first on its own page";
  EXPECT_TRUE(pdf->Text(2, 2).contains(QStringLiteral("#2")));
  // Detail lines: a value of one line advances one line unit, a longer one
  // to its bottom.
  const int32_t h = [] {
    core::InitPrinter();
    const int32_t unit = results::print_layout::LineUnit();
    core::ReleasePrinter();
    return unit;
  }();
  ASSERT_GT(h, 0);
  // Neighbouring operations are compared: a value to the right of the margin, then the label of
  // the next line on the same page. Writing i + 1 < size also keeps an empty list from
  // underflowing.
  for (size_t i = 0; i + 1 < ops.size(); ++i) {
    const core::PrintOp& value = ops[i];
    const core::PrintOp& next = ops[i + 1];
    if (value.kind != core::PrintOp::Text || value.mode != 37 || next.kind != core::PrintOp::Text ||
        next.mode != 1 || value.x1 == core::PrintLeft || next.page != value.page)
      continue;
    // A value higher than one and a quarter line units counts as wrapped. With h at 40 the bound
    // is 50: a value 44 high puts the next line at y1 + 40, one 90 high puts it at y2.
    const int32_t expect = value.y2 - value.y1 > 5 * h / 4 ? value.y2 : value.y1 + h;
    if (next.text.rfind("#", 0) == 0) continue;   // the summary follows with its gap
    EXPECT_EQ(next.y1, expect) << next.text;
  }

  platform::Form::UnloadAll();
  ops.clear();
  // The second job goes to a file of its own, so its page count cannot be confused with that of
  // the list.
  pdf->AnswerWith(QStringLiteral("single.pdf"));
  w = Single(core::WinSingleReference, 1);
  // Without bit 16 both references share one page, which has one header rule.
  Answer(1, 2, 8);
  results::PrintWindow(*w);
  EXPECT_EQ(pdf->Pages(QStringLiteral("single.pdf")), 1);
  const QString text = pdf->Text(0, 0, QStringLiteral("single.pdf"));
  EXPECT_TRUE(text.contains(QStringLiteral("#1")) && text.contains(QStringLiteral("#2")));
  EXPECT_EQ(Count(core::PrintOp::Line), 3) << "header rule and one block end each";
}

// --- Failures ------------------------------------------------------------------------------------------

TEST_F(PrintTest, NoPrinterContextPrintsNothing) {
  // With the shared printer gone, the print command fails before it reaches the dialog. The hook
  // still answers OK, so the test would go on and report it if the dialog did open.
  platform::ResetSharedPrinter();
  results::Display* w = Single(core::WinSingleCompound, 1);
  bool asked = false;
  results::SetPrintDialogHook([&asked](results::Print_cl& d) {
    asked = true;
    d.CommandOK_Click();
  });
  // This test goes through the window's command property instead of calling PrintWindow; the last
  // check shows that the command is back at 0 after the failure.
  w->setFunktionen(core::CmdPrint);
  EXPECT_EQ(messages, QStringList{QStringLiteral("Error accessing printer")});
  EXPECT_FALSE(asked);
  EXPECT_FALSE(QFile::exists(pdf->Path()));
  EXPECT_EQ(w->Funktionen(), 0);
}
