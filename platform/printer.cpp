#include "platform/printer.h"

#include <QPrinter>
#include <memory>

namespace platform {
namespace {
std::unique_ptr<QPrinter>& printer() {
  static std::unique_ptr<QPrinter> p;
  return p;
}
}  // namespace

QPrinter* SharedPrinter() { return printer().get(); }
}  // namespace platform

int32_t CMDLG_PRINTINIT(QWidget* /*owner*/, int32_t& printerSetup1, int32_t& printerSetup2) {
  auto& p = platform::printer();
  if (!p) p = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printerSetup1 = 1;
  printerSetup2 = 1;
  return 1;
}
