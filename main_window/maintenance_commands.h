// The File-menu commands that maintain the main database (pack, verify,
// rebuild, index) and the long jobs of the main window other than the
// import, which run on the progress window's start signal.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace mainwin {

class Zethra;

void ConnectMaintenanceCommands(Zethra* window);

// The engine call of a job kind other than the import (RunOtherJob).
void RunMaintenanceJob(int16_t kind);

// "&Pack Database" with the target chooser given: silent for a database
// that may not be packed or an empty choice; the open file itself, by any
// name, is refused with "do not copy database in it self"; another existing
// file is replaced only after a question whose default is No.  A packed
// copy's folder becomes the remembered database folder.
void PackDatabase(const std::function<QString()>& chooseTarget);

// "Add Startup &Image" with the chosen file, "Remove &Startup Image", and
// "&References Index" (only with references and a report file).
void AddStartupImage(const QString& file);
void RemoveStartupImage();
void ReferencesIndex(Zethra* w);

// "Rebuild &Index": the compound and reference indexes anew; says
// "Function successful" on the status line, or the engine's reason.
void RebuildIndexes(Zethra* w);

// Whether two paths name the same existing file.
bool SameFile(const QString& a, const QString& b);

}  // namespace mainwin
