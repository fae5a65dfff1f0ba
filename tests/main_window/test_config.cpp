// The settings dialog and the printer font commands: which keys Cancel,
// Reset and OK write, the font dialog's conversions, the engine's drawing
// options per database, and the printer failures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <stdexcept>
#include <vector>

#include "common/pdf_printing.h"
#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "main_window/config.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/screen.h"
#include "results/display.h"
#include "results/paging.h"

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    core::ResetDatabaseSlots();
    core::ResetSettings();
    pdf.emplace(600);
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages << text;
      return platform::IdOk;
    });
  }
  void TearDown() override {
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::SetMessageBoxHook({});
    platform::SetFontDialogHook({});
    mainwin::SetGraphicOptionsCall({});
    core::ResetHitLists();
    core::ResetDatabaseSlots();
    pdf.reset();
    core::ResetSettings();
  }
  QString Stored(const char* section, const char* key) const {
    return platform::GetPrivateProfileString(QLatin1String(section), QLatin1String(key), QStringLiteral("<missing>"),
                                             200, core::IniPath);
  }
  QByteArray Raw() const {
    QFile f(core::IniPath);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }
  static mainwin::Config* Load() {
    auto* c = new mainwin::Config;
    c->Load();
    return c;
  }
  // The font dialog answers with font; the fonts it was offered are kept.
  void ChooseFont(const QFont& font) {
    platform::SetFontDialogHook([this, font](const QFont& initial, bool printer) {
      offered.push_back(initial);
      offeredToPrinter.push_back(printer);
      return std::optional<QFont>(font);
    });
  }

  std::optional<PdfPrinting> pdf;
  QStringList messages;
  std::vector<QFont> offered;
  std::vector<bool> offeredToPrinter;
};

TEST_F(ConfigTest, CancelRewritesOnlyTheEightFontKeys) {
  platform::WritePrivateProfileString(QStringLiteral("Tables"), QStringLiteral("CompoundRows"), QStringLiteral("5"),
                                      core::IniPath);
  core::CompoundRows = 5;
  core::ScreenFontName = QStringLiteral("DejaVu Sans");
  core::ScreenFontSize = 9;
  mainwin::Config* c = Load();
  c->ScrollCompRows->setValue(9);
  c->CheckCAS->setChecked(true);
  c->CommandCancel_Click();
  EXPECT_EQ(core::CompoundRows, 5);
  EXPECT_EQ(core::CASAbbreviation, 0);
  EXPECT_EQ(Raw(),
            "[Tables]\r\nCompoundRows=5\r\n\r\n"
            "[Screen]\r\nFontName=DejaVu Sans\r\nFontSize=9\r\nFontBold=0\r\nFontItalic=0\r\n\r\n"
            "[Printer]\r\nFontName=Courier New\r\nFontSize= 11\r\nFontBold= 0\r\nFontItalic= 0\r\n");
}

TEST_F(ConfigTest, ScreenFontIsKeptByCancelUndoneByResetAndBoldReadsBack) {
  core::ScreenFontName = QStringLiteral("DejaVu Sans");
  core::ScreenFontSize = 10;
  QFont bold(QStringLiteral("DejaVu Serif"));
  bold.setPointSize(12);
  bold.setBold(true);
  ChooseFont(bold);
  mainwin::Config* c = Load();
  c->CommandScreenFont_Click();
  EXPECT_EQ(c->CommandScreenFont->text(), QStringLiteral("DejaVu Serif, 12"));
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_FALSE(offeredToPrinter[0]);
  EXPECT_FALSE(offered[0].bold());
  c->CommandCancel_Click();
  EXPECT_EQ(core::ScreenFontName, QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(Stored("Screen", "FontBold"), QStringLiteral("300"));
  core::ReadFontSettings(QStringLiteral("Toolbar"));
  EXPECT_EQ(core::ScreenFontBold, -1);
  EXPECT_EQ(core::ScreenFontSize, 12);

  c = Load();
  c->CommandScreenFont_Click();
  EXPECT_TRUE(offered.back().bold()) << "a bold font is offered bold";
  c->CommandReset_Click();
  EXPECT_EQ(core::ScreenFontName, QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(core::ScreenFontBold, -1);
  EXPECT_EQ(Stored("Screen", "FontBold"), QStringLiteral("-1"));
  EXPECT_EQ(c->CommandScreenFont->text(), QStringLiteral("DejaVu Serif, 12"));
  c->CommandCancel_Click();
}

TEST_F(ConfigTest, OkWritesEverySettingAndSetsBothDatabasesMainFirst) {
  std::vector<std::vector<int32_t>> calls;
  mainwin::SetGraphicOptionsCall([&calls](int32_t screen, int32_t printer, int32_t cas, int32_t session) {
    calls.push_back({screen, printer, cas, session});
    return 0;
  });
  core::MainClient = 7;
  core::TemplateSession = 9;
  mainwin::Config* c = Load();
  c->ScrollBondScreen->setValue(20);
  c->ScrollBondPrint->setValue(60);   // held at its maximum
  c->CheckCAS->setChecked(true);
  c->CheckUpdate->setChecked(true);
  c->CheckInfo->setChecked(true);
  c->ScrollPropRows->setValue(0);     // held at its minimum
  c->CommandOK_Click();
  EXPECT_EQ(calls, (std::vector<std::vector<int32_t>>{{20, 50, -1, 7}, {20, 50, -1, 9}}));
  EXPECT_EQ(core::DrawingOptions, core::DrawStereoInfo);
  EXPECT_EQ(core::PropertyRows, 1);
  EXPECT_EQ(core::ShowUpdate, 8);
  EXPECT_EQ(Stored("Graphics", "StereoInfo"), QStringLiteral("1"));
  EXPECT_EQ(Stored("Graphics", "MaxBondPrinter"), QStringLiteral("50"));
  EXPECT_EQ(Stored("Tables", "CASAbbreviation"), QStringLiteral("1"));
  EXPECT_EQ(Stored("Tables", "PropertyRows"), QStringLiteral("1"));
  EXPECT_EQ(Stored("Tables", "ShowUpdate"), QStringLiteral("8"));

  calls.clear();
  core::TemplateSession = 0;
  Load()->CommandOK_Click();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][3], 7);
}

TEST_F(ConfigTest, OkAppliesRowsPerPageToOpenWindows) {
  core::HitCapacity = 100;
  core::HitBitmap.assign(101, 0);
  for (int r = 1; r <= 30; ++r) setBit(core::HitBitmap, r, true);
  core::HitCount = 30;
  results::RegisterDisplayWindow();
  core::NewWindowKind = core::WinCompoundList;
  core::NewWindowSlot = 1;
  auto* w = qobject_cast<results::Display*>(core::OpenWindowInSlot());
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->RowsPerPage, 3);
  mainwin::SetGraphicOptionsCall([](int32_t, int32_t, int32_t, int32_t) { return 0; });
  mainwin::Config* c = Load();
  c->ScrollCompRows->setValue(5);
  c->CommandOK_Click();
  EXPECT_EQ(w->RowsPerPage, 5);
  EXPECT_EQ(w->PageCount, 6);
}

TEST_F(ConfigTest, PrinterFontConversionsAtScreenResolution) {
  ASSERT_EQ(platform::TwipsPerPixelY(), 15) << "the offscreen screen has 96 dpi";
  struct Case {
    int32_t points;
    double offered;   // points x 20 / 15 rounded to pixels, shown as points again
  } cases[] = {{8, 8.25}, {10, 9.75}, {11, 11.25}, {12, 12}, {14, 14.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    core::PrinterLogFont.height = c.points;
    core::PrinterLogFont.setFace(QStringLiteral("DejaVu Sans"));
    offered.clear();
    platform::SetFontDialogHook([this](const QFont& initial, bool printer) {
      offered.push_back(initial);
      EXPECT_TRUE(printer);
      EXPECT_NE(core::PrinterDC, nullptr) << "the printer is prepared around the dialog";
      return std::optional<QFont>(initial);
    });
    EXPECT_TRUE(mainwin::ChoosePrinterFont(nullptr));
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_DOUBLE_EQ(offered[0].pointSizeF(), c.offered);
    EXPECT_EQ(core::PrinterLogFont.height, c.points);
    EXPECT_EQ(core::PrinterFontSize, c.points);
    EXPECT_EQ(Stored("Printer", "FontSize"), QStringLiteral("%1").arg(c.points));
    EXPECT_EQ(core::PrinterDC, nullptr);
  }
  // A face longer than the record holds is cut, not overrun.
  ChooseFont(QFont(QString(40, QLatin1Char('F'))));
  EXPECT_TRUE(mainwin::ChoosePrinterFont(nullptr));
  EXPECT_EQ(core::PrinterFontName, QString(31, QLatin1Char('F')));
}

TEST_F(ConfigTest, PrinterFontChangesTheFontOfPrintedFiles) {
  QFont serif(QStringLiteral("DejaVu Serif"));
  serif.setPointSize(11);
  ChooseFont(serif);
  ASSERT_TRUE(mainwin::ChoosePrinterFont(nullptr));
  EXPECT_EQ(Stored("Printer", "FontName"), QStringLiteral("DejaVu Serif"));
  mainwin::Config* c = Load();
  EXPECT_EQ(c->CommandPrinterFont->text(), QStringLiteral("DejaVu Serif, 11"));
  c->CommandCancel_Click();
  auto printer = core::MakeServiceInfoPrinter();
  ASSERT_EQ(core::PrintInfoText(QStringLiteral("Text in the printer font"), printer.get()), QString());
  EXPECT_TRUE(pdf->Fonts().contains(QStringLiteral("DejaVuSerif"))) << pdf->Fonts().toStdString();
}

TEST_F(ConfigTest, PrinterFontFailures) {
  core::PrinterFontName.clear();
  mainwin::Config* c = Load();
  EXPECT_EQ(c->CommandPrinterFont->text(), QStringLiteral("select font"));

  platform::SetFontDialogHook([](const QFont&, bool) -> std::optional<QFont> {
    throw std::runtime_error("no dialog");
  });
  EXPECT_FALSE(mainwin::ChoosePrinterFont(nullptr));
  EXPECT_EQ(messages, QStringList{QStringLiteral("Cannot use common dialogs")});
  EXPECT_EQ(core::PrinterDC, nullptr);

  messages.clear();
  platform::ResetSharedPrinter();
  ChooseFont(QFont(QStringLiteral("DejaVu Serif")));
  EXPECT_FALSE(mainwin::ChoosePrinterFont(nullptr));
  c->CommandPrinterFont_Click();
  EXPECT_EQ(messages, QStringList({QStringLiteral("Error accessing printer"), QStringLiteral("Error accessing printer")}));
  EXPECT_TRUE(offered.empty()) << "no font dialog without a printer";
  EXPECT_EQ(c->CommandPrinterFont->text(), QStringLiteral("select font"));
  c->CommandCancel_Click();
}

}  // namespace
