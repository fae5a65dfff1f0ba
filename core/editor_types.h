// What the result windows share with the editors: the kinds of a property's
// binary item and the cells of the rotate dialog.
#pragma once

#include <cstdint>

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

}  // namespace core
