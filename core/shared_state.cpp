/*
 * Defines the constants and variables shared across the program, and puts the variables back to
 * their starting values on request. A variable added here needs its line in ResetSharedState as
 * well.
 */
#include "core/shared_state.h"

namespace core {

// Built at start-up, so initializers of globals in other source files must not rely on these
// texts.
const QString CrLf = QStringLiteral("\r\n");
// Apart from MarkupSeparator, each markup text is a pair: character 1, then a code character.
const QString MarkupNewLine = QString(QChar(1)) + QChar(13);
const QString MarkupTab = QString(QChar(1)) + QChar(9);
const QString MarkupBoldOn = QString(QChar(1)) + QChar(132);
const QString MarkupPlain = QString(QChar(1)) + QChar(128);
const QString MarkupProbe = QString(QChar(1)) + QChar(136);
const QString MarkupSeparator = QString(QChar(127));

const QString AppTitle = QStringLiteral("Zethra");
const QString ProgramVersion = QStringLiteral("1.0");

// 15 matches 96 dots per inch, an inch being 1440 twips.
int16_t TwipsPerPixelX = 15;
int16_t TwipsPerPixelY = 15;
QString ProgramDir;
QString IniPath;
QString HelpFile;
int32_t ClientId = 0;
int32_t EngineVersion = 0;
int32_t MainClient = 0;
int32_t NewWindowSession = 0;
int32_t PrinterSetup1 = 0;
int32_t PrinterSetup2 = 0;
int16_t DebugMode = 0;
int16_t CommandReply = 0;
int16_t XYDataRequest = 0;
QString InfoTipText;
ScreenRegion InfoTipRegion;
QPointer<platform::Form> TrackedForm;
bool TrackingActive = false;
ScreenRegion TrackedRegion;
QPointer<platform::Form> MainForm;
QString ElementSymbols[256];
int16_t ElementKinds[256];
// Both mask tables hold zeros until filled, and again after a reset.
int16_t BitMask16[16];
int32_t BitMask32[32];
int16_t ImportOptions = 0;
int16_t ActiveWindowKind = 0;

void ResetSharedState() {
  TwipsPerPixelX = TwipsPerPixelY = 15;
  ProgramDir.clear();
  IniPath.clear();
  HelpFile.clear();
  ClientId = EngineVersion = MainClient = NewWindowSession = 0;
  PrinterSetup1 = PrinterSetup2 = 0;
  DebugMode = 0;
  CommandReply = 0;
  XYDataRequest = 0;
  InfoTipText.clear();
  InfoTipRegion = {};
  // Forgets the form without destroying it.
  TrackedForm = nullptr;
  TrackingActive = false;
  TrackedRegion = {};
  MainForm = nullptr;
  for (auto& s : ElementSymbols) s.clear();
  for (auto& k : ElementKinds) k = 0;
  for (auto& m : BitMask16) m = 0;
  for (auto& m : BitMask32) m = 0;
  ImportOptions = 0;
  ActiveWindowKind = 0;
}

}  // namespace core
