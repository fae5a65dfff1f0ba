// The settings file: every key the program keeps, how it is read (default,
// accepted range) and the form in which it is written.  Read once at
// start-up into the variables below; each writer writes its keys at once.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace core {

// The printer font as the font dialog and the engine describe fonts.  Its
// face field holds at most FaceSize - 1 characters and a NUL.
struct LogFontRecord {
  static constexpr int FaceSize = 32;
  int32_t height = 0;       // the size in points, rounded
  int32_t weight = 400;     // 700 bold
  std::array<char, FaceSize> faceName{};
  QString face() const;
  void setFace(const QString& face);   // cut safely to the field
};

// DrawingOption bits set from [Graphics].
enum DrawingOption : int16_t {
  DrawStereoInfo = 0x10 | 0x1000,
  DrawAbbreviate = 0x20,
  DrawRacemates = 0x80,
  DrawSameFont = 0x100,
};

extern QString ScreenFontName;
extern float ScreenFontSize;
extern int16_t ScreenFontBold;
extern int16_t ScreenFontItalic;
extern QString PrinterFontName;
extern float PrinterFontSize;
extern int16_t PrinterFontBold;
extern int16_t PrinterFontItalic;
extern LogFontRecord PrinterLogFont;
extern int16_t CSFields, CLFields, PSFields, PLFields, RSFields, RLFields;
extern int16_t DrawingOptions;
extern int16_t MaxBondScreen, MaxBondPrinter;
extern int16_t CompoundDataRows, CompoundRows, PropertyRows, ReferenceRows;
extern int16_t CASAbbreviation;   // -1 or 0
extern int32_t ShowUpdate;        // 8 or 0
extern std::array<QString, 5> RecentDatabases;   // entries 1..4
// The main database files that SQLite's check found sound last, most recent
// first, each by the stamp it had then ("<size> <modification time> <path>",
// core::FileCheckStamp): entries 1..4.
extern std::array<QString, 5> CheckedDatabases;
extern QString LastImportType, LastExportType, LastStructureType;

// --- Readers (start-up) ---------------------------------------------------
// toolBarFace: the face of the main window's tool bar, the screen font's
// default.
void ReadFontSettings(const QString& toolBarFace);
void ReadPrintFieldSettings();
void ReadTableSettings();
void ReadGraphicsSettings();
void ReadRecentDatabases();     // keeps only those whose file exists
void ReadRecentTypes();
void ReadCheckedDatabases();
// Everything in the start-up order.
void ReadAllSettings(const QString& toolBarFace);
int ReadPropAsComp();

// --- Number rules -----------------------------------------------------------
// The number at the start of a text (leading blanks skipped), else 0.
double LeadingNumber(const QString& text);
// The number a box holds when its whole text, blanks around it aside, is
// one: ASCII digits with an optional sign, decimal point and exponent.
// Nothing for an empty text or any other; an infinity for a number beyond
// the range of a double.
std::optional<double> NumberInBox(const QString& text);
// The nearest whole number, halves to the even neighbour.
int32_t RoundHalfEven(double v);

// --- Writers ----------------------------------------------------------------
// Each writes at once; a failed write is reported once per run.
void WriteDrawingOptions(int16_t options);          // StereoInfo, Abbreviate, Racemates, SameFont
void WriteMaxBonds(int16_t screen, int16_t printer);
void WriteTableRows(int16_t compoundDataRows, int16_t compoundRows, int16_t propertyRows,
                    int16_t referenceRows);
void WriteCASAbbreviation(bool on);
void WriteShowUpdate(bool on);
// bold: -1/0 as read, or the font weight minus 400 after a font dialog.
void WriteScreenFont(const QString& face, double size, int32_t bold);
void WritePrinterFont(const QString& face, double size, int32_t bold);
void WritePrintField(const QString& key, int16_t mask);   // CSFields .. RLFields
void WriteRecentDatabases(const std::array<QString, 5>& recent);
void WriteCheckedDatabases(const std::array<QString, 5>& checked);
void WriteFilterEntry(const QString& key, const QString& entry);   // ImportType ...
void WritePropAsComp(int value);

// The raw writer; false when the file could not be written.
bool WriteSetting(const QString& section, const QString& key, const QString& value);

void ResetSettings();   // defaults, and the failed-write report re-armed (tests)

}  // namespace core
