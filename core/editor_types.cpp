/*
 * Defines the cells and callbacks that editors and windows share, with one routine that frees a
 * binary item.
 */
#include "core/editor_types.h"

#include "engine/engine.h"

namespace core {

int16_t RotateFlipX = 0;
int16_t RotateFlipY = 0;
int16_t RotateAngle = 0;

std::function<void()> OpenCompoundEditor;
std::function<void()> OpenPropertyEditor;
std::function<void()> OpenReferenceEditor;
int32_t DefaultReferenceId = 0;
std::function<PropRedefineAnswer(const QString& labelList)> PropRedefine;

void ReleaseBinaryItem(int16_t& kind, int32_t& value, int32_t session) {
  if (kind == BinStructure && value != 0) FREEDRAWING(value, session);
  if (kind == BinMetafile && value != 0) REMOVEMETAFILE(value);
  // With both cleared, a second call on the same item releases nothing.
  kind = BinNone;
  value = 0;
}

}  // namespace core
