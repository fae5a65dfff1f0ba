// The program's one printer.
#pragma once

#include <cstdint>

class QWidget;
class QPrinter;

// Creates the printer (the default printer, high resolution); both values
// become ids of it.  Result 1 when a printer object exists.
int32_t CMDLG_PRINTINIT(QWidget* owner, int32_t& printerSetup1, int32_t& printerSetup2);

namespace platform {
// The printer made by CMDLG_PRINTINIT, or null.
QPrinter* SharedPrinter();
}  // namespace platform
