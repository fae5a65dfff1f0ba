// The data display window's commands: which codes apply to a window now,
// and the bodies of the commands that need no job of their own (copy as
// text or picture, print, save, export and rotate the structure, name the
// window, open the record editor, select all or none, publish the current
// record or structure, the graph-data request).  The window's handler
// (Display::Funktionen_Change) runs the frame around them.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace results {

class Display;

// Whether code applies to the window now, as a question or a command.
// Unknown codes never apply.
bool CommandApplies(const Display& w, int16_t code);
// Codes that are performed even while CommandReply asks (16, 26, 56, 57,
// 67, 68, 80); every other code is answered with -2 then.
bool IsPerformedWhenAsked(int16_t code);

// The text code 1 copies, in the engine's markup: the identification
// block, properties and references of a single compound; the property and
// its reference; the reference; the rows of a property or reference list.
// Empty for the other kinds.
QString WindowCopyText(Display& w);

void CopyWindowText(Display& w);          // 1
void CopyStructurePicture(Display& w);    // 2
void PrintWindow(Display& w);             // 7
void SaveWindowList(Display& w);          // 8, lists
void ExportStructure(Display& w);         // 12
void RotateStructure(Display& w);         // 17
void PublishNewPropertyContext(Display& w);   // 27
void EditCurrentRecord(Display& w);       // 28
void NameWindow(Display& w);              // 29
void SelectAllHits(Display& w);           // 36
void UnselectAllHits(Display& w);         // 37
void PublishRecord(Display& w, int16_t code);   // 51, 52, 53
void PublishStructure(Display& w);        // 54
void SelectStructure(Display& w);         // 66
void AnswerGraphData(Display& w);         // 80

// The title box of code 29: the typed text, or nothing for Cancel (also Esc
// and the close box).  Tests answer it through the hook; an empty hook
// brings back the dialog.
using TitleInputHook = std::function<std::optional<QString>(const QString& current)>;
void SetTitleInputHook(TitleInputHook hook);

// The most characters of a window title.
inline constexpr int MaxTitleLength = 50;

}  // namespace results
