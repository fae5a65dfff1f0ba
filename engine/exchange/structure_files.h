// Structure files: MOL files, the engine's sketch files and SVG pictures of
// a drawing, and the file reading and writing they share.  Files are
// untrusted input: they are read whole up to a size limit and parsed with
// bounds checks; a file that cannot be used gives a reason, never a crash.
// Files are written through WriteFileReplacing (replacing_file.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/exchange/replacing_file.h"

namespace zt1::draw { class Drawing; }

namespace zt1::exchange {

// The largest structure file that is read (any of the formats).
inline constexpr uintmax_t MaxStructureFileBytes = 16u << 20;

// Reads a regular file of at most maxBytes bytes.  False with a reason
// (which names the file) when it does not exist, is no regular file, is
// larger or cannot be read.
bool ReadWholeFile(const std::filesystem::path& file, uintmax_t maxBytes, std::string& bytes,
                   std::string& reason);

// The MOL file of a drawing: V2000 (V3000 above 999 atoms or bonds), query
// symbols as MOL query atoms ("A", "Q", "X", "M") and atom lists ("L" with
// "M  ALS", NOT lists included), H-count conditions in the atom block's
// hydrogen-count field.  UTF-8, "\n" line ends.  Empty with the reason
// when it cannot be written.
std::string MolFileText(const draw::Drawing& drawing, std::string* reason = nullptr);

// Reads the bytes of a MOL file (V2000 or V3000; an SD file gives its first
// record).  UTF-8 when valid, else Latin-1.  H-count fields become H-count
// conditions.  A structure without coordinates is laid out; one too large
// for that is refused.  Null with a reason when it cannot be read.
std::shared_ptr<draw::Drawing> DrawingFromMolFile(const std::string& bytes, std::string* reason);

// The sketch file of a drawing (the whole drawing, losslessly), UTF-8.
// Empty with the reason when it cannot be written.
std::string SketchFileText(const draw::Drawing& drawing, std::string* reason = nullptr);
// Reads a sketch file; a file of another program is refused with "This .skc
// file was not written by this program".
std::shared_ptr<draw::Drawing> DrawingFromSketchFile(const std::string& bytes,
                                                     std::string* reason);

// An SVG 1.1 picture of the drawing drawn with `options` (DrawingOption
// bits): bonds of bondMm millimetres, sized in millimetres to the drawing
// plus a margin of 2 mm.  Empty with a reason when it cannot be made.
std::string SvgFromDrawing(const draw::Drawing& drawing, int32_t options, double bondMm,
                           std::string* reason);

}  // namespace zt1::exchange
