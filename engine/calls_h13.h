// The property search by definition and content, and the reference
// searches by year and type and by field.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_types.h"

// Properties of a definition (its 0-based place in the definition table,
// -1 "any text", -2 "any value") by mode and query.  A query the engine
// cannot read and a mode the definition's type does not offer give no hits
// and ErrBadArgument with the reason in the engine message.  Long call.
int32_t SEARCHPROPBYDATA(int32_t& hitCount, HitBitmap& hits, int16_t definition,
                         const std::string& query, int32_t mode, int32_t session);

// References of the year range (both 0: any year; inverted bounds are
// swapped) and of the types whose bits are set in typeMask (-1 every
// type).  Long call.
int32_t SEARCHREFBYYEAR(int32_t& hitCount, HitBitmap& hits, int16_t yearFrom, int16_t yearTo,
                        int32_t typeMask, int32_t session);

// References by one field: 0 authors, -1 source, -2 volume, -3 page,
// -4 keywords, -5 editors, 1 search terms; text without tag and
// annotation, in Chr(127) for an exact match.  Long call.
int32_t SEARCHREFBYSOURCE(int32_t& hitCount, HitBitmap& hits, int32_t field,
                          const std::string& text, int32_t session);
