/*
 * Moves settings between the file at IniPath and the global variables, so IniPath must be set
 * before any of it runs. Readers fetch text, turn it into numbers and replace missing or
 * unacceptable values with defaults. Writers all end in WriteSetting and change only the file; a
 * caller that wants the running program to follow must set the variable too. ReadPropAsComp stands
 * apart: it returns its value, and ReadAllSettings does not call it.
 */
#include "core/settings.h"

#include <QFileInfo>
#include <cmath>
#include <cstring>

#include "core/messages.h"
#include "core/shared_state.h"
#include "platform/profile.h"

namespace core {

QString ScreenFontName;
float ScreenFontSize = 10;
int16_t ScreenFontBold = 0;
int16_t ScreenFontItalic = 0;
QString PrinterFontName = QStringLiteral("Courier New");
float PrinterFontSize = 11;
int16_t PrinterFontBold = 0;
int16_t PrinterFontItalic = 0;
LogFontRecord PrinterLogFont;
// The same six numbers are the fallbacks in ReadPrintFieldSettings and the values in
// ResetSettings; change them together.
int16_t CSFields = 15, CLFields = 7, PSFields = 15, PLFields = 6, RSFields = 4, RLFields = 8;
int16_t DrawingOptions = 0;
int16_t MaxBondScreen = 10, MaxBondPrinter = 10;
int16_t CompoundDataRows = 6, CompoundRows = 3, PropertyRows = 12, ReferenceRows = 8;
int16_t CASAbbreviation = 0;
int32_t ShowUpdate = 0;
// Slot 0 stays empty in both lists; readers and writers use 1 to 4, matching the numbers in the
// key names.
std::array<QString, 5> RecentDatabases;
std::array<QString, 5> CheckedDatabases;
QString LastImportType, LastExportType, LastStructureType;

namespace {

bool writeFailureReported = false;

// Trimming also removes the leading blank that some writers put before a number.
QString readText(const char* section, const char* key, int size, const QString& def = {}) {
  return platform::GetPrivateProfileString(QLatin1String(section), QLatin1String(key), def, size,
                                           core::IniPath)
      .trimmed();
}

double readNumber(const char* section, const char* key, int size, const QString& def = {}) {
  return LeadingNumber(readText(section, key, size, def));
}

int16_t readMask(const char* key, int def) {
  const int v = platform::GetPrivateProfileInt(QStringLiteral("Graphics"), QLatin1String(key),
                                               def, core::IniPath);
  // Anything below 1, a stored 0 included, gives the default. Larger values keep their low 16
  // bits, so 65537 becomes 1.
  return v < 1 ? static_cast<int16_t>(def) : static_cast<int16_t>(v & 0xFFFF);
}

// The size as a number with its fractions, preceded by a blank when not
// negative.
QString signedNumber(double v) {
  // Seven significant digits: 10.5 becomes " 10.5" and -1 becomes "-1".
  const QString n = QString::number(v, 'g', 7);
  return v >= 0 ? QLatin1Char(' ') + n : n;
}

}  // namespace

QString LogFontRecord::face() const {
  // The bounded length keeps the read inside the field even when no NUL ends it.
  return QString::fromLatin1(faceName.data(), static_cast<qsizetype>(strnlen(faceName.data(), FaceSize)));
}

void LogFontRecord::setFace(const QString& face) {
  // Clearing first removes the rest of a longer old name and supplies the final NUL, since at most
  // 31 bytes are copied.
  faceName.fill(0);
  const QByteArray bytes = face.toLatin1();
  const size_t n = std::min<size_t>(static_cast<size_t>(bytes.size()), FaceSize - 1);
  std::memcpy(faceName.data(), bytes.constData(), n);
}

// Marks off the longest leading part that reads as a number and converts only that: "12.5pt" gives
// 12.5 and "abc" gives 0. Readers rely on the 0, as a missing key then falls outside the accepted
// range and takes its default.
double LeadingNumber(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
  qsizetype j = i;
  if (j < text.size() && (text[j] == '-' || text[j] == '+')) ++j;
  const qsizetype digitsFrom = j;
  while (j < text.size() && text[j].isDigit()) ++j;
  if (j < text.size() && text[j] == '.') {
    ++j;
    while (j < text.size() && text[j].isDigit()) ++j;
  }
  // No digit was found: the text has nothing after the sign, or only a point. ".5" and "5." both
  // pass.
  if (j == digitsFrom || (j == digitsFrom + 1 && text[digitsFrom] == '.')) return 0;
  // An exponent only when digits follow it.
  if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
    // A separate index looks ahead, so "3em" still gives 3 while "3e2m" gives 300.
    qsizetype k = j + 1;
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) ++k;
    if (k < text.size() && text[k].isDigit()) {
      while (k < text.size() && text[k].isDigit()) ++k;
      j = k;
    }
  }
  bool ok = false;
  const double v = text.mid(i, j - i).toDouble(&ok);
  // A number too large for a double, such as "1e999", counts as 0 here, whereas NumberInBox
  // returns an infinity.
  return ok && std::isfinite(v) ? v : 0;
}

std::optional<double> NumberInBox(const QString& text) {
  const QString t = text.trimmed();
  // Includes the bounds test, so the loops below stop at the end of the text by themselves.
  // Comparing with '0' to '9' keeps out the other Unicode digits that isDigit() would accept.
  const auto digit = [&t](qsizetype i) {
    return i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9');
  };
  qsizetype i = 0;
  if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) ++i;
  qsizetype digits = 0;
  for (; digit(i); ++i) ++digits;
  if (i < t.size() && t[i] == QLatin1Char('.'))
    for (++i; digit(i); ++i) ++digits;
  // Digits on both sides of the point are counted together, so "5." and ".5" are numbers but "."
  // and "+" are not.
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
    ++i;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) ++i;
    // Stricter than LeadingNumber: "3e" is refused here, not read as 3.
    if (!digit(i)) return std::nullopt;
    while (digit(i)) ++i;
  }
  if (i != t.size()) return std::nullopt;
  // Beyond the range of a double this gives an infinity, below it 0.
  return t.toDouble();
}

int32_t RoundHalfEven(double v) {
  // NaN and infinities give 0, and values beyond the 32-bit range are held at its ends, because
  // casting them would be undefined. Within the range, 10.5 gives 10 and 11.5 gives 12.
  if (!std::isfinite(v)) return 0;
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(std::nearbyint(v));   // the default rounding is to even
}

void ReadFontSettings(const QString& toolBarFace) {
  ScreenFontName = readText("Screen", "FontName", 100);
  if (ScreenFontName.isEmpty()) ScreenFontName = toolBarFace;
  const double ss = readNumber("Screen", "FontSize", 10);
  // Both limits are exclusive. A missing or unreadable size arrives as 0 and so becomes 10.
  ScreenFontSize = (ss > 5 && ss < 21) ? static_cast<float>(ss) : 10.0f;
  // Any non-zero number means bold, so the 300 that WriteScreenFont may store after a font dialog
  // comes back as -1.
  ScreenFontBold = readNumber("Screen", "FontBold", 10) != 0 ? -1 : 0;
  readText("Screen", "FontItalic", 10);
  ScreenFontItalic = 0;

  PrinterFontName = readText("Printer", "FontName", 100);
  if (PrinterFontName.isEmpty()) PrinterFontName = QStringLiteral("Courier New");
  const double ps = readNumber("Printer", "FontSize", 10);
  // Only zero and negative sizes are replaced; unlike the screen font there is no upper limit.
  PrinterFontSize = ps <= 0 ? 11.0f : static_cast<float>(ps);
  PrinterFontBold = readNumber("Printer", "FontBold", 10) != 0 ? -1 : 0;
  readText("Printer", "FontItalic", 10);
  PrinterFontItalic = 0;
  // Built last, from the printer values just read. A size of 10.5 stays in PrinterFontSize, while
  // the record's height is rounded to 10.
  PrinterLogFont = LogFontRecord{};
  PrinterLogFont.height = RoundHalfEven(PrinterFontSize);
  PrinterLogFont.weight = PrinterFontBold ? 700 : 400;
  PrinterLogFont.setFace(PrinterFontName);
}

void ReadPrintFieldSettings() {
  CSFields = readMask("CSFields", 15);
  CLFields = readMask("CLFields", 7);
  PSFields = readMask("PSFields", 15);
  PLFields = readMask("PLFields", 6);
  RSFields = readMask("RSFields", 4);
  RLFields = readMask("RLFields", 8);
}

void ReadTableSettings() {
  // The limits are exclusive and tested before rounding: CompoundDataRows accepts 4 to 10, and a
  // stored 3 or 11 gives 6. A missing key reads as 0, which is outside each of the four ranges.
  auto rows = [](const char* key, double lowExclusive, double highExclusive, int16_t def) {
    const double v = readNumber("Tables", key, 10);
    return (v > lowExclusive && v < highExclusive) ? static_cast<int16_t>(RoundHalfEven(v)) : def;
  };
  CompoundDataRows = rows("CompoundDataRows", 3, 11, 6);
  CompoundRows = rows("CompoundRows", 0, 11, 3);
  PropertyRows = rows("PropertyRows", 0, 21, 12);
  ReferenceRows = rows("ReferenceRows", 0, 11, 8);
  CASAbbreviation = readNumber("Tables", "CASAbbreviation", 255) != 0 ? -1 : 0;
  ShowUpdate = readNumber("Tables", "ShowUpdate", 255) != 0 ? 8 : 0;
}

void ReadGraphicsSettings() {
  DrawingOptions = 0;
  // The default for the first three options, so a missing key switches them on. SameFont has no
  // default text and is off when missing.
  const QString on = QStringLiteral("-1");
  if (readNumber("Graphics", "StereoInfo", 255, on) != 0) DrawingOptions |= DrawStereoInfo;
  if (readNumber("Graphics", "Abbreviate", 255, on) != 0) DrawingOptions |= DrawAbbreviate;
  if (readNumber("Graphics", "Racemates", 255, on) != 0) DrawingOptions |= DrawRacemates;
  if (readNumber("Graphics", "SameFont", 255) != 0) DrawingOptions |= DrawSameFont;
  auto bond = [](const char* key) {
    const double v = readNumber("Graphics", key, 255);
    // Both limits are accepted here: 5 and 50 are kept, while 4.9 or a missing key gives 10.
    return (v >= 5 && v <= 50) ? static_cast<int16_t>(RoundHalfEven(v)) : int16_t(10);
  };
  MaxBondScreen = bond("MaxBondScreen");
  MaxBondPrinter = bond("MaxBondPrinter");
}

void ReadRecentDatabases() {
  RecentDatabases.fill(QString());
  // Moves on only when a path is kept, so the list has no gaps: if the file of D1 is gone and that
  // of D2 exists, D2 lands in entry 1.
  size_t next = 1;
  for (int k = 1; k <= 4; ++k) {
    // Paths keep their case here: the file system tells cases apart.
    const QString path = readText("Recent", qPrintable(QStringLiteral("D%1").arg(k)), 1024);
    if (path.isEmpty()) continue;
    // Paths are stored without the extension; it is added only for this test.
    if (QFileInfo(path + QStringLiteral(".0zt")).isFile()) RecentDatabases[next++] = path;
  }
}

void ReadRecentTypes() {
  LastImportType = readText("Recent", "ImportType", 200);
  LastExportType = readText("Recent", "ExportType", 200);
  LastStructureType = readText("Recent", "StructureType", 200);
}

// Entries keep the number of their key, gaps included, and no file is looked up, unlike in
// ReadRecentDatabases.
void ReadCheckedDatabases() {
  CheckedDatabases.fill(QString());
  for (int k = 1; k <= 4; ++k)
    CheckedDatabases[static_cast<size_t>(k)] =
        readText("Recent", qPrintable(QStringLiteral("Checked%1").arg(k)), 2048);
}

void ReadAllSettings(const QString& toolBarFace) {
  ReadFontSettings(toolBarFace);
  ReadPrintFieldSettings();
  ReadTableSettings();
  ReadGraphicsSettings();
  ReadRecentDatabases();
  ReadRecentTypes();
  ReadCheckedDatabases();
}

int ReadPropAsComp() {
  return platform::GetPrivateProfileInt(QStringLiteral("Search"), QStringLiteral("PropAsComp"), 0,
                                        core::IniPath);
}

bool WriteSetting(const QString& section, const QString& key, const QString& value) {
  QString reason;
  if (platform::WritePrivateProfileString(section, key, value, core::IniPath, &reason)) return true;
  if (!writeFailureReported) {
    // Set before the message appears, so a write that fails while it is open adds no second one.
    // Later failures only return false.
    writeFailureReported = true;
    core::ShowMessage(QStringLiteral("Cannot write to ") + core::IniPath + core::CrLf + reason);
  }
  return false;
}

void WriteDrawingOptions(int16_t options) {
  // True if any bit of the option is set. DrawStereoInfo has two bits: options of 0x10 alone write
  // "1", which reads back as 0x1010.
  auto flag = [options](int16_t bit) { return (options & bit) ? QStringLiteral("1") : QStringLiteral("0"); };
  WriteSetting(QStringLiteral("Graphics"), QStringLiteral("StereoInfo"), flag(DrawStereoInfo));
  WriteSetting(QStringLiteral("Graphics"), QStringLiteral("Abbreviate"), flag(DrawAbbreviate));
  WriteSetting(QStringLiteral("Graphics"), QStringLiteral("Racemates"), flag(DrawRacemates));
  WriteSetting(QStringLiteral("Graphics"), QStringLiteral("SameFont"), flag(DrawSameFont));
}

void WriteMaxBonds(int16_t screen, int16_t printer) {
  WriteSetting(QStringLiteral("Graphics"), QStringLiteral("MaxBondScreen"),
               QLatin1Char(' ') + QString::number(screen));
  WriteSetting(QStringLiteral("Graphics"), QStringLiteral("MaxBondPrinter"),
               QLatin1Char(' ') + QString::number(printer));
}

void WriteTableRows(int16_t compoundDataRows, int16_t compoundRows, int16_t propertyRows,
                    int16_t referenceRows) {
  WriteSetting(QStringLiteral("Tables"), QStringLiteral("CompoundDataRows"), QString::number(compoundDataRows));
  WriteSetting(QStringLiteral("Tables"), QStringLiteral("CompoundRows"), QString::number(compoundRows));
  WriteSetting(QStringLiteral("Tables"), QStringLiteral("PropertyRows"), QString::number(propertyRows));
  WriteSetting(QStringLiteral("Tables"), QStringLiteral("ReferenceRows"), QString::number(referenceRows));
}

void WriteCASAbbreviation(bool on) {
  WriteSetting(QStringLiteral("Tables"), QStringLiteral("CASAbbreviation"), on ? QStringLiteral("1") : QStringLiteral("0"));
}

void WriteShowUpdate(bool on) {
  WriteSetting(QStringLiteral("Tables"), QStringLiteral("ShowUpdate"), on ? QStringLiteral("8") : QStringLiteral("0"));
}

void WriteScreenFont(const QString& face, double size, int32_t bold) {
  WriteSetting(QStringLiteral("Screen"), QStringLiteral("FontName"), face);
  // The screen size is stored whole, 10.5 as "10"; WritePrinterFont keeps the fraction.
  WriteSetting(QStringLiteral("Screen"), QStringLiteral("FontSize"), QString::number(RoundHalfEven(size)));
  WriteSetting(QStringLiteral("Screen"), QStringLiteral("FontBold"), QString::number(bold));
  WriteSetting(QStringLiteral("Screen"), QStringLiteral("FontItalic"), QStringLiteral("0"));
}

void WritePrinterFont(const QString& face, double size, int32_t bold) {
  WriteSetting(QStringLiteral("Printer"), QStringLiteral("FontName"), face);
  WriteSetting(QStringLiteral("Printer"), QStringLiteral("FontSize"), signedNumber(size));
  WriteSetting(QStringLiteral("Printer"), QStringLiteral("FontBold"), signedNumber(bold));
  WriteSetting(QStringLiteral("Printer"), QStringLiteral("FontItalic"), QStringLiteral(" 0"));
}

void WritePrintField(const QString& key, int16_t mask) {
  WriteSetting(QStringLiteral("Graphics"), key, QString::number(mask));
}

void WriteRecentDatabases(const std::array<QString, 5>& recent) {
  // Passes on all four entries, empty ones too, so that a shorter list also reaches the keys it no
  // longer fills.
  for (int k = 1; k <= 4; ++k)
    WriteSetting(QStringLiteral("Recent"), QStringLiteral("D%1").arg(k), recent[static_cast<size_t>(k)]);
}

void WriteCheckedDatabases(const std::array<QString, 5>& checked) {
  for (int k = 1; k <= 4; ++k)
    WriteSetting(QStringLiteral("Recent"), QStringLiteral("Checked%1").arg(k),
                 checked[static_cast<size_t>(k)]);
}

void WriteFilterEntry(const QString& key, const QString& entry) {
  WriteSetting(QStringLiteral("Recent"), key, entry);
}

void WritePropAsComp(int value) {
  WriteSetting(QStringLiteral("Search"), QStringLiteral("PropAsComp"), value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Sets the variables only and leaves the file alone. ScreenFontName stays empty until
// ReadFontSettings supplies the tool bar's face.
void ResetSettings() {
  ScreenFontName.clear();
  ScreenFontSize = 10;
  ScreenFontBold = ScreenFontItalic = 0;
  PrinterFontName = QStringLiteral("Courier New");
  PrinterFontSize = 11;
  PrinterFontBold = PrinterFontItalic = 0;
  PrinterLogFont = LogFontRecord{};
  PrinterLogFont.height = 11;   // the record of the default printer font
  PrinterLogFont.setFace(PrinterFontName);
  CSFields = 15; CLFields = 7; PSFields = 15; PLFields = 6; RSFields = 4; RLFields = 8;
  // Not what reading a file without these keys gives: ReadGraphicsSettings would then set 0x1010,
  // 0x20 and 0x80, together 0x10B0.
  DrawingOptions = 0;
  MaxBondScreen = MaxBondPrinter = 10;
  CompoundDataRows = 6; CompoundRows = 3; PropertyRows = 12; ReferenceRows = 8;
  CASAbbreviation = 0;
  ShowUpdate = 0;
  RecentDatabases.fill(QString());
  CheckedDatabases.fill(QString());
  LastImportType.clear();
  LastExportType.clear();
  LastStructureType.clear();
  writeFailureReported = false;
}

}  // namespace core
