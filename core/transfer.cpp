#include "core/transfer.h"

namespace core {

void InitTransferWindow() {}
void CloseTransferWindow() {}
bool FindPartner() { return false; }
void SendNumber(int32_t) {}
void SendText(const QString&) {}
void SendRequest() {}
void SendTextViaDDE(const QString&, int32_t) {}
void SendMolfile(int16_t) {}
void PasteReceivedMolfile(const QString&) {}

}  // namespace core
