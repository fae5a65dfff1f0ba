// Property registration and the clipboard picture, declared as engine.h
// declares its calls: flat calls, int32_t results, Latin-1 byte strings,
// session last.
#pragma once

#include <cstdint>
#include <string>

// Registers a new property (property 0) or replaces one (> 0) from its
// stored text; out: the saved number.  binaryKind/binaryValue: 1 a drawing
// slot of the session, 2 a metafile handle (both copied, the caller keeps
// them), 3 a graph number, 4 a compound, 5 a reference, 0 none.  Result: a
// RegisterResult (-1 saved, -2 ask, -3 refused, 0 failed).
int32_t REGISTERPROPERTYMANUAL(int32_t& property, int32_t compound, int32_t reference,
                               const std::string& text, std::string& answer, int32_t& flags,
                               int16_t binaryKind, int32_t binaryValue, int64_t expectedStamp,
                               int32_t session);

// The picture on the clipboard as a new metafile handle owned by the caller
// (image/svg+xml of at most 10 MB that renders, else a raster image wrapped
// into SVG); 0 when there is none.
int32_t GETMETAFILEFROMCLIPBOARD();
