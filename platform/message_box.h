// Message boxes with the old style numbers and result codes.  Text is always
// shown as plain text.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace platform {

// Button sets (low bits of a style).
inline constexpr int16_t MbOk = 0, MbOkCancel = 1, MbAbortRetryIgnore = 2, MbYesNoCancel = 3,
                        MbYesNo = 4, MbRetryCancel = 5;
// Icons and default buttons (added to a style).
inline constexpr int16_t MbIconCritical = 16, MbIconQuestion = 32, MbIconExclamation = 48,
                        MbIconInformation = 64, MbDefaultButton2 = 256, MbDefaultButton3 = 512;
// Result codes.
inline constexpr int16_t IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5,
                        IdYes = 6, IdNo = 7;

// Shows the box modally over owner (no owner when null) and returns the code
// of the pressed button; Esc and the title bar give the Cancel (or No, or
// the only button's) code.
int16_t MessageBox(QWidget* owner, const QString& text, const QString& caption, int16_t style);

// Tests replace the box by a function that sees what would be shown and
// answers for the user.
using MessageBoxHook =
    std::function<int16_t(const QString& text, const QString& caption, int16_t style)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace platform
