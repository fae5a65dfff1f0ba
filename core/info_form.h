// The information window: the one place where longer texts are shown.
// Windows hand it a titled text (InfoTitle, InfoText, then 1001) or a report
// file (ReportFileName, then 1002); it keeps up to eleven entries of each
// sort for the whole run, lists them, shows the chosen one, prints it, saves
// it as a text file and deletes report files.
#pragma once

#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/form.h"

class QComboBox;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;

namespace core {

// The inbox: a sender sets these before it writes the command.  InfoTitle
// is emptied after use; an empty title means "Information".
extern QString InfoTitle;
extern QString InfoText;
extern QString ReportFileName;   // full path of a report file

inline constexpr int InfoSlots = 11;         // slots 0 to 10 of each sort
inline constexpr int ReportItemBase = 100;   // item value of report slot k: 100 + k
inline constexpr qint64 MaxReportBytes = 30000;

// The stored entries, kept while the program runs (also while the window is
// closed).  An empty text or path marks a free slot.
extern std::array<QString, InfoSlots> InfoTitles;
extern std::array<QString, InfoSlots> InfoTexts;
extern std::array<QString, InfoSlots> ReportFiles;
extern int16_t InfoTextCounter;   // round robin of the text slots: the slot used last
extern int16_t ReportCounter;     // the same for the report slots
extern int16_t NewestInfoEntry;   // item value of the entry filed last, -1 none

// Empties the inbox and every entry (tests).
void ResetInfoState();

// What a report entry shows for the file: its text, "(empty file)", or the
// note that it is too long.  Line ends come back as CrLf.
QString ReportText(const QString& path);

// Tab stops for a text whose lines are tab-separated columns: each stop
// lies a gap beyond the widest cell of the column before it, so that the
// columns line up.  A column is counted at most MaxTabColumnChars average
// characters wide, so that one long cell does not push the rest of a report
// off the window.  Empty for a text without tabs.
inline constexpr int MaxTabColumnChars = 40;
QList<qreal> ColumnTabStops(const QString& text, const QFontMetrics& fm);

// The printer as the information window drives it.  The printing service
// gives one for each job; without it printing reports "Error accessing
// printer".
class InfoPrinter {
 public:
  virtual ~InfoPrinter() = default;
  virtual bool Init() = 0;          // InitPrinter; false when there is no printer
  virtual bool StartJob() = 0;      // StartPrintJob; false: no document began
  virtual void NewPage() = 0;       // NewPrintPage: the next page with its header
  virtual int32_t PrintY() const = 0;   // below the header of the current page
  virtual int32_t PrintLeft() const = 0;
  virtual int32_t PrintRight() const = 0;
  virtual int32_t PrintBottom() const = 0;
  // The height of a line in markup, wrapped at width (the engine's text
  // output, mode 36).
  virtual int32_t MeasureLine(const std::string& line, int32_t width) = 0;
  // Draws it wrapped into the rectangle (mode 33).
  virtual void DrawLine(const std::string& line, int32_t left, int32_t top, int32_t right,
                        int32_t bottom) = 0;
  virtual void EndDocument() = 0;   // ends the page and the document
  virtual void Release() = 0;       // ReleasePrinter
};

using InfoPrinterFactory = std::function<std::unique_ptr<InfoPrinter>()>;
void SetInfoPrinter(InfoPrinterFactory factory);

// Prints text line by line (lines end with CrLf): tabs become column tabs,
// an empty line prints as one blank, a line that does not fit goes to the
// next page.  Returns the message to show, or an empty text when printed.
QString PrintInfoText(const QString& text, InfoPrinter* printer);

class InfoForm : public platform::Form {
  Q_OBJECT

 public:
  explicit InfoForm(QWidget* parent = nullptr);
  ~InfoForm() override;

  QComboBox* Combo1 = nullptr;
  QPlainTextEdit* Text1 = nullptr;
  QPushButton* CommandDelete = nullptr;
  // The page strip; hidden, as the window shows every text on one page.
  QScrollBar* PageScroll = nullptr;
  QLineEdit* TextPage = nullptr;
  QLabel* LabelPage = nullptr;
  QLabel* LabelPageMax = nullptr;

  // Shows the selected entry.
  void Combo1_Click();
  // Deletes the shown report file and its entry.
  void CommandDelete_Click();

  // The text in Text1 as it was set, line ends as CrLf (what Save writes
  // and Print prints); empty while Text1 only says that there is nothing.
  const QString& ShownText() const { return shown_; }

 protected:
  void Form_Load() override;
  void Funktionen_Change() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void AddTextEntry();
  void AddReportEntry();
  void ShowNewestInfoEntry();
  void PrintShownText();
  void SaveShownText();
  void ApplyScreenFont();

  // Replaces the item carrying value or appends one, selects it and shows it.
  void FileItem(int value, const QString& caption);
  void ShowEntry(int value);
  void SetShownText(const QString& text);
  void FitTabStops();
  // A note in Text1 that is no information: not printed or saved.
  void SetPlaceholder(const QString& note);
  void BringToFront();
  void Layout();

  QString shown_;
};

// The information window while it is open, else null.
InfoForm* InfoWindow();
// The window, loaded and shown as a child of the main window first when it
// is not open.
InfoForm* OpenInfoWindow();
// Writes code into the window's slot, loading it first when needed.
void SendToInfoWindow(int16_t code);
// The Window menu's "Show Information Window" (59).
void ShowInfoWindow();
// Shorthands for senders: fill the inbox and send 1001 or 1002.
void ShowInfoText(const QString& title, const QString& text);
void ShowReportFile(const QString& path);

}  // namespace core
