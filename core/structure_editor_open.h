// The one structure editor of the program and how other windows open it:
// the caller fills HandOver (Session, Drawing with DrawingKind, CompoundId)
// and calls OpenStructureEditor, which closes an open editor when a drawing
// is offered, so that the new one loads it, then shows and focuses it.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "platform/form.h"

namespace core {

// The editor window while it is open.
extern QPointer<platform::Form> StructureEditor;

// Makes a new editor window; set when the editor registers.  While it is
// empty OpenStructureEditor opens nothing.
extern std::function<platform::Form*()> CreateStructureEditor;

// The text of a new property that the structure editor proposes; the
// property editor's next load takes and clears it.
extern QString PresetPropertyText;

// With HandOver.Drawing above 0 an open editor is closed first and a new
// one loads the drawing; without, an open editor keeps its drawing.  The
// editor is then restored to its normal state and given the focus.  The
// caller may free its own drawing slot as soon as this returns.  Returns
// the editor, or null when none could be made.
platform::Form* OpenStructureEditor();

void ResetStructureEditorCells();   // tests

}  // namespace core
