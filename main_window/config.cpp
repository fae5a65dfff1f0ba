/*
 * Edits the program-wide settings in a modal dialog whose controls are built in code. Loading
 * takes a snapshot of the fonts and fills the controls from the shared state. Check boxes and
 * scroll bars reach that state, the stored settings and the engine sessions only through OK,
 * whereas a chosen font is stored at once and Reset brings the snapshot back. The printer font
 * routine also works without the dialog, as both use the same shared font values.
 */
#include "main_window/config.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <cmath>
#include <stdexcept>

#include "core/database_slots.h"
#include "core/messages.h"
#include "core/printing.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/common_dialogs.h"
#include "platform/screen.h"

namespace mainwin {
namespace {

// Empty until SetGraphicOptionsCall fills it; a function-local static is built on first use, so
// the start-up order of other static objects does not matter.
GraphicOptionsCall& graphicOptions() {
  static GraphicOptionsCall call;
  return call;
}

int32_t setGraphicOptions(int32_t screen, int32_t printer, int32_t cas, int32_t session) {
  if (graphicOptions()) return graphicOptions()(screen, printer, cas, session);
  return SETGRAPHICOPTIONS(screen, printer, cas, session);
}

// At least 1, because the font size conversions divide by it. A twip is 1/20 point, so at 96 dpi a
// pixel is 15 twips.
double screenTwips() { return std::max<int>(1, platform::TwipsPerPixelY()); }

QScrollBar* bar(QWidget* parent, const char* name, int low, int high) {
  auto* s = new QScrollBar(Qt::Horizontal, parent);
  s->setObjectName(QLatin1String(name));
  s->setRange(low, high);
  s->setPageStep(1);
  s->setMinimumWidth(160);
  return s;
}

}  // namespace

void SetGraphicOptionsCall(GraphicOptionsCall call) { graphicOptions() = std::move(call); }

QString FontCaption(const QString& face, double size) {
  return face + QStringLiteral(", ") + QString::number(size, 'g', 7);
}

Config::Config(QWidget* parent)
    : platform::Form(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                 Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Config"));
  setWindowTitle(QStringLiteral("Configuration"));
  setFont(core::ScreenFont());
  auto* grid = new QGridLayout(this);
  int row = 0;
  // Shared by buttons and bars: one grid row of caption, control, value and unit, with row counted
  // on through the reference capture. The buddy link makes Alt with the caption's & letter move
  // the focus to the control.
  auto labelled = [&](const QString& caption, QWidget* w, QLabel* value = nullptr, const char* unit = nullptr) {
    auto* l = new QLabel(caption, this);
    l->setBuddy(w);
    grid->addWidget(l, row, 0);
    grid->addWidget(w, row, 1);
    if (value) grid->addWidget(value, row, 2);
    if (unit) grid->addWidget(new QLabel(QLatin1String(unit), this), row, 3);
    ++row;
  };
  CommandScreenFont = new QPushButton(this);
  CommandScreenFont->setObjectName(QStringLiteral("CommandScreenFont"));
  labelled(QStringLiteral("Screen &Font"), CommandScreenFont);
  CommandPrinterFont = new QPushButton(this);
  CommandPrinterFont->setObjectName(QStringLiteral("CommandPrinterFont"));
  labelled(QStringLiteral("Pri&nter Font"), CommandPrinterFont);
  auto check = [&](const char* name, const char* caption) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), this);
    c->setObjectName(QLatin1String(name));
    grid->addWidget(c, row++, 0, 1, 4);
    return c;
  };
  CheckFont = check("CheckFont", "Use &Text Fonts for Graphics");
  CheckInfo = check("CheckInfo", "Draw &Stereo Information");
  CheckRacemate = check("CheckRacemate", "Draw &Racemates as Mixtures");
  CheckAbbreviate = check("CheckAbbreviate", "&Abbreviate Drawings");
  CheckCAS = check("CheckCAS", "&Use CAS Abbreviations in Tables");
  CheckUpdate = check("CheckUpdate", "S&how Update Information");
  // Holds the addresses of the dialog's pointer members, so that the loop below can create each
  // bar and label and store them in their members.
  struct ScrollRow {
    QScrollBar** bar;
    QLabel** label;
    const char* name;
    const char* labelName;
    const char* caption;
    int low, high;
    const char* unit;
  };
  const ScrollRow scrolls[] = {
      {&ScrollBondScreen, &LabelBondScreen, "ScrollBondScreen", "LabelBondScreen", "max. &Bond Length on Screen", 5, 50, "mm"},
      {&ScrollBondPrint, &LabelBondPrint, "ScrollBondPrint", "LabelBondPrint", "max. B&ond Length on Printer", 5, 50, "mm"},
      {&ScrollCompRows, &LabelCompRows, "ScrollCompRows", "LabelCompRows", "List of Compounds: &entries/page:", 1, 10, nullptr},
      {&ScrollPhysZeilen, &LabelPhysZeilen, "ScrollPhysZeilen", "LabelPhysZeilen", "List of Compounds: &data lines/compound:", 4, 10, nullptr},
      {&ScrollPropRows, &LabelPropRows, "ScrollPropRows", "LabelPropRows", "List of &Properties: entries/page:", 1, 20, nullptr},
      {&ScrollRefRows, &LabelRefRows, "ScrollRefRows", "LabelRefRows", "L&ist of References: entries/page:", 1, 10, nullptr},
  };
  for (const ScrollRow& s : scrolls) {
    *s.bar = bar(this, s.name, s.low, s.high);
    *s.label = new QLabel(this);
    (*s.label)->setObjectName(QLatin1String(s.labelName));
    (*s.label)->setMinimumWidth(24);
    QLabel* shown = *s.label;
    QScrollBar* b = *s.bar;
    // Each label shows its bar's value.
    connect(b, &QScrollBar::valueChanged, shown, [shown](int v) { shown->setText(QString::number(v)); });
    labelled(QLatin1String(s.caption), b, shown, s.unit);
  }
  auto* buttons = new QHBoxLayout;
  CommandCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  CommandCancel->setObjectName(QStringLiteral("CommandCancel"));
  CommandReset = new QPushButton(QStringLiteral("&Reset"), this);
  CommandReset->setObjectName(QStringLiteral("CommandReset"));
  CommandOK = new QPushButton(QStringLiteral("&OK"), this);
  CommandOK->setObjectName(QStringLiteral("CommandOK"));
  CommandOK->setDefault(true);
  buttons->addWidget(CommandCancel);
  buttons->addWidget(CommandReset);
  buttons->addWidget(CommandOK);
  grid->addLayout(buttons, row, 0, 1, 4);
  // The window follows the layout's size hint, so it adapts when a font caption changes length,
  // and the user cannot resize it.
  grid->setSizeConstraint(QLayout::SetFixedSize);

  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
  connect(CommandReset, &QPushButton::clicked, this, [this] { CommandReset_Click(); });
  connect(CommandScreenFont, &QPushButton::clicked, this, [this] { CommandScreenFont_Click(); });
  connect(CommandPrinterFont, &QPushButton::clicked, this, [this] { CommandPrinterFont_Click(); });
}

// The snapshot must come before ShowSettings, which copies it back into the shared fonts and
// writes it out: without it, empty names and size 0 would be stored. The list is positional and
// must follow the member order of Fonts.
void Config::Form_Load() {
  OpeningFonts = {core::ScreenFontName,  core::ScreenFontSize,  core::ScreenFontBold,
                  core::ScreenFontItalic, core::PrinterFontName, core::PrinterFontSize,
                  core::PrinterFontBold,  core::PrinterFontItalic};
  ShowSettings();
  core::CenterForm(this);
}

void Config::showFontCaptions() {
  CommandScreenFont->setText(FontCaption(core::ScreenFontName, core::ScreenFontSize));
  CommandPrinterFont->setText(core::PrinterFontName.isEmpty()
                                  ? QStringLiteral("select font")
                                  : FontCaption(core::PrinterFontName, core::PrinterFontSize));
}

// Runs on load and on Reset. On load the font values copied back are the ones just taken; on Reset
// they undo choices already stored by the font buttons. The other controls just reread the shared
// state, which this dialog changes only on OK.
void Config::ShowSettings() {
  core::ScreenFontName = OpeningFonts.screenName;
  core::ScreenFontSize = OpeningFonts.screenSize;
  core::ScreenFontBold = OpeningFonts.screenBold;
  core::ScreenFontItalic = OpeningFonts.screenItalic;
  core::PrinterFontName = OpeningFonts.printerName;
  core::PrinterFontSize = OpeningFonts.printerSize;
  core::PrinterFontBold = OpeningFonts.printerBold;
  core::PrinterFontItalic = OpeningFonts.printerItalic;
  // The printer font record follows the printer font values.
  core::PrinterLogFont.setFace(core::PrinterFontName);
  core::PrinterLogFont.height = core::RoundHalfEven(core::PrinterFontSize);
  core::PrinterLogFont.weight = core::PrinterFontBold ? 700 : 400;
  showFontCaptions();
  core::WriteScreenFont(core::ScreenFontName, core::ScreenFontSize, core::ScreenFontBold);
  core::WritePrinterFont(core::PrinterFontName, core::PrinterFontSize, core::PrinterFontBold);
  core::ReleasePrinter();
  // These masks must stay in step with the Draw constants that CommandOK_Click combines. An
  // options value of 0x110, for example, ticks CheckInfo (0x10) and CheckFont (0x100) and leaves
  // the other two clear.
  CheckInfo->setChecked(core::DrawingOptions & 0x10);
  CheckAbbreviate->setChecked(core::DrawingOptions & 0x20);
  CheckRacemate->setChecked(core::DrawingOptions & 0x80);
  CheckFont->setChecked(core::DrawingOptions & 0x100);
  CheckCAS->setChecked(core::CASAbbreviation != 0);
  const std::pair<QScrollBar*, int> values[] = {
      {ScrollCompRows, core::CompoundRows},     {ScrollPropRows, core::PropertyRows},
      {ScrollRefRows, core::ReferenceRows},     {ScrollPhysZeilen, core::CompoundDataRows},
      {ScrollBondScreen, core::MaxBondScreen},  {ScrollBondPrint, core::MaxBondPrinter},
  };
  for (const auto& [b, v] : values) {
    // Qt clamps to the bar's range: a stored bond length of 60 becomes 50, and OK would then store
    // 50.
    b->setValue(v);
    // b->value() is the clamped number. A new bar of range 5 to 50 already stands at 5, so setting
    // 5 emits nothing, and the label would stay blank without this call.
    emit b->valueChanged(b->value());   // the label shows the value also when it did not change
  }
  CheckUpdate->setChecked(core::ShowUpdate != 0);
}

void Config::CommandScreenFont_Click() {
  FontRecord record;
  // Points to pixels: 20 twips a point, divided by the twips of a pixel. At 15 twips a pixel, 10
  // points give 200 / 15 = 13.33, so 13. The inner rounding drops a fraction of the size first,
  // 8.25 becoming 8.
  record.height = core::RoundHalfEven(core::RoundHalfEven(core::ScreenFontSize) * 20.0 / screenTwips());
  record.weight = 400 - 300 * core::ScreenFontBold;
  record.italic = core::ScreenFontItalic != 0;
  record.face = core::ScreenFontName;
  CMDLG_FONT(core::MainForm.data(), nullptr, record);
  core::ScreenFontName = record.face;
  // The way back: 15 * 13 / 20 = 9.75, rounded to 10, the size that went in. abs drops the sign,
  // should the height come back negative.
  core::ScreenFontSize = static_cast<float>(std::abs(core::RoundHalfEven(screenTwips() * record.height / 20.0)));
  core::ScreenFontBold = static_cast<int16_t>(record.weight - 400);
  core::ScreenFontItalic = 0;
  core::WriteScreenFont(core::ScreenFontName, core::ScreenFontSize, core::ScreenFontBold);
  showFontCaptions();
  activateWindow();
}

void Config::CommandPrinterFont_Click() {
  ChoosePrinterFont(core::MainForm.data());
  showFontCaptions();
  activateWindow();
}

void Config::CommandOK_Click() {
  // Built from zero, not from the old value, so the stored options hold these four flags and
  // nothing else.
  int16_t options = 0;
  if (CheckInfo->isChecked()) options |= core::DrawStereoInfo;
  if (CheckAbbreviate->isChecked()) options |= core::DrawAbbreviate;
  if (CheckRacemate->isChecked()) options |= core::DrawRacemates;
  if (CheckFont->isChecked()) options |= core::DrawSameFont;
  core::DrawingOptions = options;
  core::WriteDrawingOptions(options);
  // -1 stands for true here, and the engine calls below pass the number on as it is; the setting
  // gets a plain bool.
  core::CASAbbreviation = CheckCAS->isChecked() ? -1 : 0;
  core::WriteCASAbbreviation(CheckCAS->isChecked());
  core::MaxBondScreen = static_cast<int16_t>(ScrollBondScreen->value());
  core::MaxBondPrinter = static_cast<int16_t>(ScrollBondPrint->value());
  core::WriteMaxBonds(core::MaxBondScreen, core::MaxBondPrinter);
  setGraphicOptions(core::MaxBondScreen, core::MaxBondPrinter, core::CASAbbreviation, core::MainClient);
  // A template session is told separately from the main client; without one, at 0 or less, the
  // call is skipped.
  if (core::TemplateSession > 0)
    setGraphicOptions(core::MaxBondScreen, core::MaxBondPrinter, core::CASAbbreviation, core::TemplateSession);
  core::CompoundRows = static_cast<int16_t>(ScrollCompRows->value());
  core::CompoundDataRows = static_cast<int16_t>(ScrollPhysZeilen->value());
  core::PropertyRows = static_cast<int16_t>(ScrollPropRows->value());
  core::ReferenceRows = static_cast<int16_t>(ScrollRefRows->value());
  core::ShowUpdate = CheckUpdate->isChecked() ? 8 : 0;
  core::WriteTableRows(core::CompoundDataRows, core::CompoundRows, core::PropertyRows, core::ReferenceRows);
  core::WriteShowUpdate(core::ShowUpdate != 0);
  core::RefreshDatabaseCounts(this);
  Unload();
}

void Config::CommandCancel_Click() { Unload(); }

void Config::CommandReset_Click() { ShowSettings(); }

void Config::closeEvent(QCloseEvent* event) {
  // Ignoring the event stops Qt from closing the window itself, so the close button ends the
  // dialog by the same Unload as Cancel.
  event->ignore();
  CommandCancel_Click();
}

void Config::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    CommandCancel_Click();
    return;
  }
  platform::Form::keyPressEvent(event);
}

bool ChoosePrinterFont(QWidget* owner) {
  DeviceContext* printer = core::InitPrinter();
  // Without a printer there is nothing to release, hence the early return. After this point both
  // success and failure reach ReleasePrinter, because the catch below takes whatever the try block
  // throws.
  if (!printer) {
    core::ShowMessage(QStringLiteral("Error accessing printer"));
    return false;
  }
  bool done = true;
  try {
    const double twips = screenTwips();
    FontRecord record;
    record.face = core::PrinterLogFont.face();
    record.height = core::RoundHalfEven(core::PrinterLogFont.height * 20.0 / twips);
    record.weight = core::PrinterLogFont.weight;
    CMDLG_FONT(owner, printer, record);
    const int32_t points = core::RoundHalfEven(twips * record.height / 20.0);
    if (!std::isfinite(twips * record.height)) throw std::runtime_error("font size");
    core::PrinterLogFont.height = points;
    core::PrinterLogFont.weight = record.weight;
    core::PrinterLogFont.setFace(record.face);
    core::PrinterFontName = core::PrinterLogFont.face();
    core::PrinterFontSize = static_cast<float>(std::abs(points));
    core::PrinterFontBold = static_cast<int16_t>(record.weight - 400);
    core::PrinterFontItalic = 0;
    core::WritePrinterFont(core::PrinterFontName, core::PrinterFontSize, core::PrinterFontBold);
  } catch (...) {
    core::AskMessage(QStringLiteral("Cannot use common dialogs"), 0);
    done = false;
  }
  core::ReleasePrinter();
  return done;
}

void ShowConfiguration() {
  // QPointer turns null if the dialog is deleted during the modal loop, so Unload is not called on
  // a dead object.
  QPointer<Config> dialog = new Config;
  dialog->ShowModal(core::MainForm.data());
  if (dialog) dialog->Unload();
  // Runs after Cancel too, which matters because a chosen font is stored without OK.
  core::RefreshDatabaseCounts(core::MainForm.data());
}

}  // namespace mainwin
