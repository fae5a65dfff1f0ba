// The export dialog: compounds of the main database, with or without their
// properties, to an SD file, rich text or a new database.  The ranges come from the list
// and single windows that are open; the engine writes the target as a long
// job under the progress window.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/engine.h"
#include "platform/form.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QGroupBox;

namespace admin {

enum ExportKind : int32_t { ExportNone = 0, ExportSdf = 1, ExportRtf = 2, ExportDatabase = 3 };

// The kind of a target by the last extension of its file name, case-blind.
ExportKind ExportKindOf(const QString& path);
// The filter of the file choice: the entry of the last kind first.
QString ExportFilter(const QString& lastType);
// The filter entry of a target's kind ("|MDL SDF Files (*.sdf)|*.sdf"); empty
// for no known kind.
QString ExportFilterEntry(ExportKind kind);
// Compounds per rich-text file from the typed text: the number rounded to
// a whole one when 10 < value < 16000; nothing for a text that is no number
// or another value.
std::optional<int32_t> RtfMaxFromText(const QString& text);

// What the windows contributed for a choice of ranges.
struct ExportContributions {
  HitBitmap compoundHits;        // a compound list's hits
  HitBitmap propertyHits;        // a property list's hits
  int32_t propertyId = 0;        // a single property window's record
  std::vector<CompoundPair> pairs;
  int16_t pairColumns = 2;
  // Fills compounds from properties (EXTRACTCOMPFROMPROP).
  std::function<void(HitBitmap& compounds, const HitBitmap& properties)> compoundsOfProperties;
  int32_t capacityWords = 1;     // words of an all-properties bitmap
};
// The selection for a compound range (0 all, 6 with properties, 1..5 a list,
// 11..15 a pair list, -n compound n) and a property range (-1 none, 0 all,
// 1..5 a list, 101..105 a single property window).
ExportSelection MakeExportSelection(int32_t compoundRange, int32_t propertyRange,
                                    const ExportContributions& c);

class ExportSDFDialog : public platform::Form {
  Q_OBJECT

 public:
  explicit ExportSDFDialog(QWidget* parent = nullptr);

  QPushButton* CommandFile = nullptr;
  QLabel* LabelFile = nullptr;
  QGroupBox* FrameCompounds = nullptr;
  QListWidget* ListCompounds = nullptr;
  QGroupBox* FrameProperties = nullptr;
  QListWidget* ListProperties = nullptr;
  QGroupBox* FrameRTF = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* TextRTFMaxComp = nullptr;
  QPushButton* CommandExport = nullptr;
  QPushButton* CommandCancel = nullptr;

  int32_t RtfMaxPerFile = 1000;
  ExportKind Kind = ExportNone;
  QString ExportFile;
  int32_t ExportResult = 0;
  // What the engine said beside a done export into a database (the target
  // made owner-only), shown under the count.
  QString ExportNotice;
  ExportSelection Selection;

  void CommandFile_Click();
  void CommandExport_Click();
  void CommandCancel_Click();

 protected:
  void Form_Load() override;
  void Funktionen_Change() override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fillRanges();
  bool gatherSelection();
  void exportToDatabase();
  // exportedOne and exportedMany follow the count of one record and of any other.
  void runExportJob(const QString& exportedOne, const QString& exportedMany);
  bool firstShown_ = false;
};

// Shows the dialog modally over the main window.
void ShowExportDialog();

}  // namespace admin
