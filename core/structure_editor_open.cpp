/*
 * Reuses the open structure editor, or replaces it when a drawing is handed over and the editor
 * agrees to close.
 */
#include "core/structure_editor_open.h"

#include "core/hand_over.h"
#include "core/mdi.h"

#include <QMdiSubWindow>

namespace core {

QPointer<platform::Form> StructureEditor;
std::function<platform::Form*()> CreateStructureEditor;
QString PresetPropertyText;

platform::Form* OpenStructureEditor() {
  if (HandOver.Drawing > 0 && platform::Form::IsOpen(StructureEditor)) {
    // An editor whose drawing the user keeps stays as it is.
    if (!StructureEditor->QueryUnload()) {
      BringUp(StructureEditor);
      return StructureEditor;
    }
    platform::Form* old = StructureEditor;
    // Cleared before Unload, so the check below finds no open editor and a new one is made.
    StructureEditor = nullptr;
    old->Unload();
  }
  // Reached with an editor still open only when no drawing was offered; that editor is then just
  // brought forward and focused.
  if (!platform::Form::IsOpen(StructureEditor)) {
    if (!CreateStructureEditor) return nullptr;
    platform::Form* editor = CreateStructureEditor();
    if (!editor) return nullptr;
    StructureEditor = editor;
    if (QMdiSubWindow* sub = AddChildWindow(editor)) sub->adjustSize();
    editor->Show();
    if (!platform::Form::IsOpen(editor)) return nullptr;
  }
  platform::Form* editor = StructureEditor;
  BringUp(editor);
  editor->setFocus();
  return editor;
}

void ResetStructureEditorCells() {
  if (platform::Form::IsOpen(StructureEditor)) StructureEditor->Unload();
  StructureEditor = nullptr;
  PresetPropertyText.clear();
}

}  // namespace core
