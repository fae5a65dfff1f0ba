// The transfer to and from the partner program: numbers, texts, requests
// and structures (MOL file text) over a per-user local socket.  Each side
// listens on its own socket; a send connects to the other's, sends one
// message and reads one answer.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace core {

// Items of a poke.
inline constexpr int32_t TransferItemText = 1;
inline constexpr int32_t TransferItemMolfile = 1234;

// Commands.
inline constexpr int32_t TransferNumber = 1;
inline constexpr int32_t TransferText = 2;
inline constexpr int32_t TransferRequest = 3;
inline constexpr int32_t TransferGetMainWindow = 100;

// How long a send waits for the partner's answer (the link's frame time-out;
// a request waits longer, for its user).  Tests shorten it.
extern int AnswerWaitMs;

// Starts listening as this program ("Projekt1").  Safe to call twice.
void InitTransferWindow();
// Stops listening and removes the socket.
void CloseTransferWindow();

// Makes sure the partner runs and asks it to come to the front; false when
// it could not be started or did not answer (the user has been told).
bool FindPartner();

void SendNumber(int32_t n);
void SendText(const QString& text);
void SendRequest();
void SendTextViaDDE(const QString& text, int32_t item);
// The active window's structure as MOL file text: mode 0 as a text, 1 as a
// poke with item 1234.
void SendMolfile(int16_t mode);

// A received MOL file into the structure editor.
void PasteReceivedMolfile(const QString& text);

}  // namespace core
