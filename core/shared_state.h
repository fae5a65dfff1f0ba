// Program-wide values of the core: constant texts, start-up results and the
// cells the windows share.  Tests reset them with ResetSharedState().
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>

#include "platform/form.h"

namespace core {

// Constant texts (built by Main, usable before).
extern const QString CrLf;             // Chr(13) Chr(10)
extern const QString MarkupNewLine;    // Chr(1) Chr(13)
extern const QString MarkupTab;        // Chr(1) Chr(9)
extern const QString MarkupBoldOn;     // Chr(1) Chr(132)
extern const QString MarkupPlain;      // Chr(1) Chr(128)
extern const QString MarkupProbe;      // Chr(1) Chr(136)
extern const QString MarkupSeparator;  // Chr(127)

extern const QString AppTitle;         // "Zethra"
extern const QString ProgramVersion;   // the one version the program names itself by

extern int16_t TwipsPerPixelX;
extern int16_t TwipsPerPixelY;

extern QString ProgramDir;     // the program folder, in its own case, with a trailing "/"
extern QString IniPath;        // the settings file
extern QString HelpFile;       // the help folder's name, without a folder
extern int32_t ClientId;       // 0, or 1 with "/JP" or a failed probe
extern int32_t EngineVersion;  // 100 expected; -1: the engine's data file is missing
extern int32_t MainClient;     // 0: not connected
extern int32_t NewWindowSession;
extern int32_t PrinterSetup1;
extern int32_t PrinterSetup2;
extern int16_t DebugMode;      // -1 with "/DEBUG" on the command line

// The reply cell of query mode: 0 perform, -1 ask, -2 applies.
extern int16_t CommandReply;
// The question and answer cell of code 80: -1 asks how many data rows a
// window offers, -2 asks it to prepare them; the window answers 0 or more.
extern int16_t XYDataRequest;

// Screen rectangle in pixels, edges inside.
struct ScreenRegion {
  int16_t Left = 0, Right = 0, Top = 0, Bottom = 0;
  bool contains(int x, int y) const { return x >= Left && x <= Right && y >= Top && y <= Bottom; }
};

extern QString InfoTipText;
extern ScreenRegion InfoTipRegion;
extern QPointer<platform::Form> TrackedForm;
extern bool TrackingActive;
extern ScreenRegion TrackedRegion;

// Tables the main window fills when it loads.
extern QString ElementSymbols[256];    // 1..136: the engine's element symbols
extern int16_t ElementKinds[256];      // 0 chemical element, 1 pseudo element
extern int16_t BitMask16[16];          // 2^i; entry 15 is the sign bit
extern int32_t BitMask32[32];
inline constexpr int32_t MaxLong = 0x7FFFFFFF;
inline constexpr int32_t MinLong = static_cast<int32_t>(0x80000000u);
extern int16_t ImportOptions;

// The kind of the active data display window (0: none).
extern int16_t ActiveWindowKind;

// The main window, once loaded (the owner of message boxes and dialogs).
extern QPointer<platform::Form> MainForm;

void ResetSharedState();

}  // namespace core
