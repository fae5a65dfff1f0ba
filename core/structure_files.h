// Structure files: reading a file the user chooses into the engine's current
// drawing of the main session, and saving that drawing to a file in the
// format its extension names.  The windows that import or export a structure
// (commands 10 and 12) call these after or before moving their own structure
// in or out of the current drawing.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace core {

// The filter entries of the structure file types that can be read, each
// with its leading "|", in their base order (MOL, sketch, plot).
const QStringList& StructureFileEntries();

// The import filter: the entry equal to LastStructureType first, the
// others in their base order, joined without the first "|".
QString StructureImportFilter();

// "Import Structure": -1 when a structure was read into the current drawing
// of the main session, 0 otherwise (cancelled, unknown extension or a file
// the engine cannot read, whose reason is shown).  A known extension
// becomes LastStructureType and is written to [Recent] StructureType.
int16_t ImportStructureFile();

// "Save Structure": writes the current drawing of the main session as a MOL,
// sketch or plot file or an SVG picture, by the extension of the chosen
// name; a failed write shows "Cannot write to " + the file + the engine's
// reason.  True when the drawing was written to a file that it can be read
// from again (a picture is not).
bool SaveStructureFile();

}  // namespace core
