// The settings file: every key read with its default and range, and written
// in its stored form.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <limits>
#include <optional>

#include "core/shared_state.h"
#include "core/settings.h"
#include "platform/message_box.h"
#include "platform/profile.h"

using namespace core;

namespace {

// The settings are variables shared by the whole program, so each test starts and ends with
// ResetSettings and has its ini file in a temporary folder of its own. The tests store text and
// read the variables, or call the writers and look at the text.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    // Sets the path alone; no file exists until a test writes one, which NoFileReadsAllDefaults
    // depends on.
    core::IniPath = dir.filePath("zethra.ini");
  }
  void TearDown() override {
    ResetSettings();
    core::IniPath.clear();
  }
  // Replaces the whole file, so keys from an earlier call are gone. The file closes when the
  // function returns, which puts the text on disk before a reader opens it.
  void write(const QByteArray& text) {
    QFile f(core::IniPath);
    f.open(QIODevice::WriteOnly);
    f.write(text);
  }
  QString stored(const char* section, const char* key) {
    return platform::GetPrivateProfileString(section, key, "<missing>", 2000, core::IniPath);
  }
  QByteArray raw() {
    QFile f(core::IniPath);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }
  QTemporaryDir dir;
};

TEST_F(SettingsTest, NoFileReadsAllDefaults) {
  // The argument is the default for the screen font's name; the printer font has a default of its
  // own.
  ReadAllSettings("Toolbar Face");
  EXPECT_EQ(ScreenFontName, "Toolbar Face");
  EXPECT_FLOAT_EQ(ScreenFontSize, 10);
  EXPECT_EQ(ScreenFontBold, 0);
  EXPECT_EQ(PrinterFontName, "Courier New");
  EXPECT_FLOAT_EQ(PrinterFontSize, 11);
  EXPECT_EQ(PrinterFontBold, 0);
  EXPECT_EQ(PrinterLogFont.weight, 400);
  EXPECT_EQ(PrinterLogFont.height, 11);
  EXPECT_EQ(PrinterLogFont.face(), "Courier New");
  EXPECT_EQ((std::array<int16_t, 6>{CSFields, CLFields, PSFields, PLFields, RSFields, RLFields}),
            (std::array<int16_t, 6>{15, 7, 15, 6, 4, 8}));
  // These three options are on when their keys are absent, so switching one off needs a stored 0.
  EXPECT_EQ(DrawingOptions, DrawStereoInfo | DrawAbbreviate | DrawRacemates);
  EXPECT_EQ(DrawingOptions & DrawSameFont, 0);
  EXPECT_EQ(MaxBondScreen, 10);
  EXPECT_EQ(MaxBondPrinter, 10);
  EXPECT_EQ((std::array<int16_t, 4>{CompoundDataRows, CompoundRows, PropertyRows, ReferenceRows}),
            (std::array<int16_t, 4>{6, 3, 12, 8}));
  EXPECT_EQ(CASAbbreviation, 0);
  EXPECT_EQ(ShowUpdate, 0);
  for (const auto& r : RecentDatabases) EXPECT_TRUE(r.isEmpty());
  EXPECT_TRUE(LastImportType.isEmpty());
  EXPECT_FALSE(QFile::exists(core::IniPath)) << "reading never creates the file";
}

TEST_F(SettingsTest, ValuesWithTheirRanges) {
  struct Case {
    const char *section, *key, *value;
    // A function, since the variable has to be read after the file is loaded; double can hold the
    // integers, flags and font sizes alike.
    std::function<double()> read;
    double expected;
  } cases[] = {
      {"Screen", "FontSize", "5", [] { return ScreenFontSize; }, 10},
      {"Screen", "FontSize", "5.5", [] { return ScreenFontSize; }, 5.5},
      {"Screen", "FontSize", "20.9", [] { return ScreenFontSize; }, 20.9},
      {"Screen", "FontSize", "21", [] { return ScreenFontSize; }, 10},
      {"Screen", "FontSize", "abc", [] { return ScreenFontSize; }, 10},
      {"Screen", "FontBold", "1", [] { return ScreenFontBold; }, -1},
      {"Screen", "FontBold", "300", [] { return ScreenFontBold; }, -1},
      {"Screen", "FontItalic", "1", [] { return ScreenFontItalic; }, 0},
      {"Printer", "FontSize", "0", [] { return PrinterFontSize; }, 11},
      {"Printer", "FontSize", "-3", [] { return PrinterFontSize; }, 11},
      {"Printer", "FontSize", "12.5", [] { return PrinterFontSize; }, 12.5},
      {"Printer", "FontSize", "12.5", [] { return PrinterLogFont.height; }, 12},   // half to even
      {"Printer", "FontSize", " 13.5", [] { return PrinterLogFont.height; }, 14},
      {"Printer", "FontBold", " 300", [] { return PrinterLogFont.weight; }, 700},
      {"Printer", "FontBold", " 0", [] { return PrinterFontBold; }, 0},
      {"Graphics", "CSFields", "0", [] { return CSFields; }, 15},
      {"Graphics", "CLFields", "3", [] { return CLFields; }, 3},
      {"Graphics", "RLFields", "-2", [] { return RLFields; }, 8},
      {"Graphics", "PSFields", "65551", [] { return PSFields; }, 15},   // low 16 bits
      {"Graphics", "StereoInfo", "0", [] { return DrawingOptions & DrawStereoInfo; }, 0},
      {"Graphics", "Abbreviate", "0", [] { return DrawingOptions & DrawAbbreviate; }, 0},
      {"Graphics", "Racemates", "5", [] { return DrawingOptions & DrawRacemates; }, DrawRacemates},
      {"Graphics", "SameFont", "1", [] { return DrawingOptions & DrawSameFont; }, DrawSameFont},
      {"Graphics", "MaxBondScreen", "5", [] { return MaxBondScreen; }, 5},
      {"Graphics", "MaxBondScreen", "50", [] { return MaxBondScreen; }, 50},
      {"Graphics", "MaxBondScreen", "4.9", [] { return MaxBondScreen; }, 10},
      {"Graphics", "MaxBondPrinter", "50.1", [] { return MaxBondPrinter; }, 10},
      {"Graphics", "MaxBondPrinter", " 12.5", [] { return MaxBondPrinter; }, 12},
      {"Tables", "CompoundDataRows", "3", [] { return CompoundDataRows; }, 6},
      {"Tables", "CompoundDataRows", "4", [] { return CompoundDataRows; }, 4},
      {"Tables", "CompoundDataRows", "3.4", [] { return CompoundDataRows; }, 3},
      {"Tables", "CompoundRows", "10.6", [] { return CompoundRows; }, 11},
      {"Tables", "CompoundRows", "11", [] { return CompoundRows; }, 3},
      {"Tables", "PropertyRows", "20", [] { return PropertyRows; }, 20},
      {"Tables", "PropertyRows", "21", [] { return PropertyRows; }, 12},
      {"Tables", "ReferenceRows", "3.5", [] { return ReferenceRows; }, 4},
      {"Tables", "ReferenceRows", "0", [] { return ReferenceRows; }, 8},
      {"Tables", "CASAbbreviation", "1", [] { return CASAbbreviation; }, -1},
      {"Tables", "ShowUpdate", "-1", [] { return ShowUpdate; }, 8},
      {"Tables", "ShowUpdate", "0", [] { return ShowUpdate; }, 0},
  };
  for (const auto& c : cases) {
    write(QByteArray("[") + c.section + "]\r\n" + c.key + "=" + c.value + "\r\n");
    // Clears what the previous case left, so a key that is not read cannot pass on an old value.
    ResetSettings();
    ReadAllSettings("Face");
    // The expected value goes through float as the font sizes do: 20.9 has no exact binary form,
    // and its float and double differ by more than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(c.read(), static_cast<double>(static_cast<float>(c.expected)))
        << c.section << "/" << c.key << "=" << c.value;
  }
}

TEST_F(SettingsTest, RecentDatabasesKeepOnlyExistingFiles) {
  const QString kept = dir.filePath("Kept db");
  // A database counts as existing if its path plus ".0zt" is a file; an empty one is enough.
  QFile(kept + ".0zt").open(QIODevice::WriteOnly);
  write(("[Recent]\r\nD1=" + dir.filePath("deleted") + "\r\nD2=" + kept +
         "\r\nD3=\r\nD4=" + kept + ".0zt" + "\r\nImportType=|SDF files (*.sdf)|*.sdf\r\n").toUtf8());
  ReadAllSettings("Face");
  EXPECT_EQ(RecentDatabases[1], kept) << "the deleted D1 is dropped, D2 moves up, its case kept";
  EXPECT_TRUE(RecentDatabases[2].isEmpty()) << "D4 names kept.0zt.0zt, which does not exist";
  EXPECT_TRUE(RecentDatabases[3].isEmpty());
  EXPECT_EQ(LastImportType, "|SDF files (*.sdf)|*.sdf");
}

TEST_F(SettingsTest, WritersStoreTheirForms) {
  // The two options not named are stored as 0, not left out. Their default is on, so a missing key
  // would turn them on again at the next read.
  WriteDrawingOptions(DrawStereoInfo | DrawSameFont);
  WriteMaxBonds(12, 50);
  WriteTableRows(4, 3, 20, 8);
  WriteCASAbbreviation(true);
  WriteShowUpdate(true);
  // The screen size is stored as a whole number, 9.6 as 10, while the printer size below keeps its
  // half. The bold value 300 is stored as given and reads back as -1.
  WriteScreenFont("DejaVu Sans", 9.6, 300);
  WritePrinterFont("Courier New", 10.5, -1);
  WritePrintField("CLFields", 7);
  // Element 0 has no key; the others go to D1 to D4. Empty elements are written as empty entries,
  // so the positions of the rest do not move.
  WriteRecentDatabases({"", "/data/a", "", "/data/c", ""});
  WriteFilterEntry("StructureType", "|MOL files (*.mol)|*.mol");
  WritePropAsComp(1);
  // The empty entries D2 and D4 are given with their line end, since "D2=" alone would also match
  // an entry with a value.
  struct Case {
    const char *section, *key, *raw;
  } cases[] = {
      {"Graphics", "StereoInfo", "StereoInfo=1"},
      {"Graphics", "Abbreviate", "Abbreviate=0"},
      {"Graphics", "Racemates", "Racemates=0"},
      {"Graphics", "SameFont", "SameFont=1"},
      {"Graphics", "MaxBondScreen", "MaxBondScreen= 12"},
      {"Graphics", "MaxBondPrinter", "MaxBondPrinter= 50"},
      {"Tables", "CompoundDataRows", "CompoundDataRows=4"},
      {"Tables", "PropertyRows", "PropertyRows=20"},
      {"Tables", "CASAbbreviation", "CASAbbreviation=1"},
      {"Tables", "ShowUpdate", "ShowUpdate=8"},
      {"Screen", "FontName", "FontName=DejaVu Sans"},
      {"Screen", "FontSize", "FontSize=10"},
      {"Screen", "FontBold", "FontBold=300"},
      {"Screen", "FontItalic", "FontItalic=0"},
      {"Printer", "FontSize", "FontSize= 10.5"},
      {"Printer", "FontBold", "FontBold=-1"},
      {"Printer", "FontItalic", "FontItalic= 0"},
      {"Graphics", "CLFields", "CLFields=7"},
      {"Recent", "D1", "D1=/data/a"},
      {"Recent", "D2", "D2=\r\n"},
      {"Recent", "D3", "D3=/data/c"},
      {"Recent", "D4", "D4=\r\n"},
      {"Recent", "StructureType", "StructureType=|MOL files (*.mol)|*.mol"},
      {"Search", "PropAsComp", "PropAsComp=1"},
  };
  const QByteArray file = raw();
  for (const auto& c : cases) EXPECT_TRUE(file.contains(c.raw)) << c.raw;

  // And every stored form reads back to what was written.
  ReadAllSettings("Face");
  EXPECT_EQ(DrawingOptions, DrawStereoInfo | DrawSameFont);
  EXPECT_EQ(MaxBondScreen, 12);
  EXPECT_EQ(CompoundDataRows, 4);
  EXPECT_EQ(PropertyRows, 20);
  EXPECT_EQ(CASAbbreviation, -1);
  EXPECT_EQ(ShowUpdate, 8);
  EXPECT_EQ(ScreenFontBold, -1);
  EXPECT_FLOAT_EQ(PrinterFontSize, 10.5f);
  EXPECT_EQ(PrinterFontBold, -1);
  EXPECT_EQ(ReadPropAsComp(), 1);
}

TEST_F(SettingsTest, LongFaceNamesAreCutSafely) {
  write("[Printer]\r\nFontName=" + QByteArray(90, 'F') + "\r\n");
  // The name keeps its 90 letters, while the face field takes 31 of them and a closing 0.
  ReadFontSettings("Face");
  EXPECT_EQ(PrinterFontName.size(), 90);
  EXPECT_EQ(PrinterLogFont.face(), QString(31, 'F'));
  EXPECT_EQ(PrinterLogFont.faceName.back(), 0) << "the face field keeps its terminator";
  write("[Screen]\r\nFontName=" + QByteArray(150, 'S') + "\r\n");
  ReadFontSettings("Face");
  EXPECT_EQ(ScreenFontName.size(), 99) << "read with a buffer of 100";
}

TEST_F(SettingsTest, FailedWriteIsReportedOncePerRun) {
  core::IniPath = dir.filePath("missing/folder/zethra.ini");
  QStringList shown;
  platform::SetMessageBoxHook([&](const QString& t, const QString&, int16_t) {
    shown << t;
    return platform::IdOk;
  });
  EXPECT_FALSE(WriteSetting("Tables", "CompoundRows", "3"));
  // Two more keys fail here, MaxBondScreen and MaxBondPrinter, and neither may bring a further
  // message.
  WriteMaxBonds(10, 10);
  // The hook refers to the local list shown, so it is removed before the assertion that can leave
  // the test early.
  platform::SetMessageBoxHook({});
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith("Cannot write to " + core::IniPath));
}

// LeadingNumber takes as much of the text as forms a number: "12.5abc" is 12.5, and in "2e" the
// exponent has no digits, so 2 remains. Text without a number gives 0, which a caller cannot tell
// from a real zero.
TEST(SettingsNumbers, LeadingNumberAndRounding) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"12", 12}, {"  5.5", 5.5}, {"12.5abc", 12.5}, {"-3", -3}, {".5", 0.5},
               {"abc", 0}, {"", 0}, {"-", 0}, {".", 0}, {"1e2", 100}, {"2e", 2}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << c.text;
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(4.5), 4);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  // Beyond the range of a 32-bit integer the result stays at the largest value instead of
  // wrapping.
  EXPECT_EQ(RoundHalfEven(1e12), 2147483647);
}

// A number box takes its whole text as a number or nothing.
TEST(SettingsNumbers, NumberInBoxIsTheWholeText) {
  const double inf = std::numeric_limits<double>::infinity();
  // An empty optional means refusal, which keeps it apart from a valid 0. Too large an exponent
  // gives infinity and too small a one gives 0, so range checks are left to the caller. Blanks may
  // surround the number but not split it, and a decimal comma, a hexadecimal prefix and a digit
  // outside ASCII are refused.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12", 12},   {" 12 ", 12},  {"-3.5", -3.5},    {"+.5", 0.5},     {"5.", 5},
      {"1e3", 1000}, {"2E-2", 0.02}, {"1e400", inf},  {"1e-400", 0},
      {"", {}},     {"  ", {}},    {"abc", {}},      {"12abc", {}},    {"1 000", {}},
      {"1,5", {}},  {".", {}},     {"-", {}},        {"1e", {}},       {"1e+", {}},
      {"e5", {}},   {"0x10", {}},  {"\u0661", {}},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(NumberInBox(QString::fromUtf8(text)), value) << text;
}

}  // namespace
