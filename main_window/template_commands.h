// The File menu's template database (open, close, its windows in slot 6,
// the comparison) and the Analyse menu's lists of enantiomers, stereo
// isomers, duplicate structures and the server status.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "engine/engine_types.h"

namespace mainwin {

class Zethra;

void ConnectTemplateCommands(Zethra* window);

// A template window of the kind (1, 2, 3) in slot 6; debugPrompt asks for
// the start record in debug mode (empty: cancelled).
void ShowTemplateWindow(int16_t kind, const std::function<QString(const QString& prompt)>& debugPrompt);
// Open with the chosen path (empty: nothing); Close.
void OpenTemplateDatabase(const QString& path);
void CloseTemplateDatabase();
// "C&lose Template Database" or with the path of the open template.
QString TemplateCloseCaption();

// The job commands with their reports and windows.
void CompareDatabases(Zethra* w);
void FindDuplicateStructures(Zethra* w);
void ListEnantiomers();
void ListStereoIsomers();
void ShowServerStatus();

// The CAS services of the Analyse menu.
void CheckCasNumber(const QString& typed);
// The output of the listing: its name with the suffix "azt"; empty when
// that would be the listing itself.
QString PrecompiledName(const QString& listing);
void PrecompileCasList(Zethra* w, const QString& listing);
void CompileCasDr(const QString& source);
void DecompileCasDr(const QString& target);
void VerifyCasNumbers(Zethra* w);

// The shared pair list (rows 1..) from the rows of an engine call.
void SetPairList(const PairList& rows);

}  // namespace mainwin
