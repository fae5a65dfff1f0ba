// The settings dialog "Configuration": screen and printer fonts, drawing
// options, the longest bond on screen and printer, CAS abbreviations, update
// information and the entries per page of the result lists.  Also the File
// menu's printer font command.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QString>

#include "platform/form.h"

class QCheckBox;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollBar;

namespace mainwin {

class Config : public platform::Form {
  Q_OBJECT

 public:
  explicit Config(QWidget* parent = nullptr);

  QPushButton* CommandScreenFont = nullptr;
  QPushButton* CommandPrinterFont = nullptr;
  QCheckBox* CheckFont = nullptr;
  QCheckBox* CheckInfo = nullptr;
  QCheckBox* CheckRacemate = nullptr;
  QCheckBox* CheckAbbreviate = nullptr;
  QCheckBox* CheckCAS = nullptr;
  QCheckBox* CheckUpdate = nullptr;
  QScrollBar* ScrollBondScreen = nullptr;
  QLabel* LabelBondScreen = nullptr;
  QScrollBar* ScrollBondPrint = nullptr;
  QLabel* LabelBondPrint = nullptr;
  QScrollBar* ScrollCompRows = nullptr;
  QLabel* LabelCompRows = nullptr;
  QScrollBar* ScrollPhysZeilen = nullptr;
  QLabel* LabelPhysZeilen = nullptr;
  QScrollBar* ScrollPropRows = nullptr;
  QLabel* LabelPropRows = nullptr;
  QScrollBar* ScrollRefRows = nullptr;
  QLabel* LabelRefRows = nullptr;
  QPushButton* CommandCancel = nullptr;
  QPushButton* CommandReset = nullptr;
  QPushButton* CommandOK = nullptr;

  // The eight font values as they were when the dialog was loaded.
  struct Fonts {
    QString screenName;
    float screenSize = 0;
    int16_t screenBold = 0, screenItalic = 0;
    QString printerName;
    float printerSize = 0;
    int16_t printerBold = 0, printerItalic = 0;
  } OpeningFonts;

  void CommandOK_Click();
  void CommandCancel_Click();
  void CommandReset_Click();
  void CommandScreenFont_Click();
  void CommandPrinterFont_Click();

 protected:
  void Form_Load() override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowSettings();
  void showFontCaptions();
};

// "Face, size"; the printer button shows "select font" for an empty face.
QString FontCaption(const QString& face, double size);

// The printer font dialog of "Printer &Font" and of the dialog's button: the
// printer prepared, the font chosen, the four [Printer] keys written, the
// printer released.  False when it stopped: no printer ("Error accessing
// printer") or the dialog failed ("Cannot use common dialogs").
bool ChoosePrinterFont(QWidget* owner);

// "Config&uration" of the Window menu: the dialog, modally over the main
// window; afterwards every window applies the settings.
void ShowConfiguration();

// The engine call that gives a database its drawing options; tests watch it.
using GraphicOptionsCall = std::function<int32_t(int32_t screen, int32_t printer, int32_t cas,
                                                 int32_t session)>;
void SetGraphicOptionsCall(GraphicOptionsCall call);

}  // namespace mainwin
