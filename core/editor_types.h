// What the result windows share with the editors: the kinds of a property's
// binary item, the cells of the rotate dialog and the openers of the record
// editors and of the modify-properties dialog.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace core {

enum BinaryKind : int16_t {
  BinNone = 0,
  BinStructure = 1,       // an engine drawing slot, released with FREEDRAWING
  BinMetafile = 2,        // a metafile handle, released with REMOVEMETAFILE
  BinGraph = 3,           // a graph number
  BinCompoundLink = 4,    // a linked compound
  BinReferenceLink = 5,   // a linked reference
};

// Releases what a binary item holds (kinds 1 and 2) in the session that
// produced it, and clears the kind and value.
void ReleaseBinaryItem(int16_t& kind, int32_t& value, int32_t session);

// The rotate dialog's cells.
extern int16_t RotateFlipX;
extern int16_t RotateFlipY;
extern int16_t RotateAngle;

// Openers of the record editors, set when each editor registers.  An opener
// closes its open editor and shows it modeless on the record of its cell
// (CurrentCompoundId, CurrentPropertyId with CurrentCompoundId and
// CurrentReferenceId, CurrentReferenceId; 0 = a new record).  While an
// opener is empty, no window answers the commands that need it.
extern std::function<void()> OpenCompoundEditor;
extern std::function<void()> OpenPropertyEditor;
extern std::function<void()> OpenReferenceEditor;

// The reference saved last by the reference editor (0 until one is saved):
// the reference of a new property whose window names none.
extern int32_t DefaultReferenceId;

// Actions of the modify-properties dialog, in the order of its list.
enum PropRedefineAction : int16_t {
  RedefineNone = -1,
  RedefineDelete = 0,
  RedefineMoveToCompound = 1,
  RedefineMoveToReference = 2,
  RedefineReplaceText = 3,
};

// What the modify-properties dialog's controls hold when it closes.
struct PropRedefineAnswer {
  int16_t Action = RedefineNone;   // the chosen entry of its action list
  QString ActionText;              // "delete", "move to compound", ...
  QString TextComp;                // target compound
  QString TextRef;                 // target reference
  QString Text1;                   // old text
  QString Text2;                   // new text
  bool Check1 = false;             // case sensitive
  bool CheckCancel = false;        // the dialog was cancelled (also its close box, Esc)
  // The targets the dialog resolved from TextComp and TextRef (0 = none);
  // a caller takes these rather than reading the boxes.
  int32_t TargetCompound = 0;
  int32_t TargetReference = 0;
};

// Shows the modify-properties dialog modally, owned by the main window,
// naming the list labelList, and returns its controls' values; the dialog is
// unloaded before it returns.  Empty until the dialog registers: the property
// list then does not answer code 39.
extern std::function<PropRedefineAnswer(const QString& labelList)> PropRedefine;

}  // namespace core
