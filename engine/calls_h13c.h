// The comparisons of compounds by names and by elements.  Both are long
// calls on the session's database: they fill `pairs` with at most `maxRows`
// rows and return the number of rows, or a negative error.  A comparison
// that has more pairs than `maxRows` stops there; its final status text then
// ends with PairLimitNote.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_types.h"

// Ends the status text of a comparison that stopped at its row limit.
inline constexpr const char* PairLimitNote = " (limit reached)";

// Pairs (first, second): a name of the first with an occurrence of
// searchHead (and the first later occurrence of searchTail after it, when
// that is not empty) replaced by compareHead (and compareTail) equals a name
// of the second, case-blind and trimmed.  The texts are lower case; heads
// non-empty and not "-".
int32_t COMPAREBYNAME(PairList& pairs, int32_t maxRows, const std::string& searchHead,
                      const std::string& searchTail, const std::string& compareHead,
                      const std::string& compareTail, int32_t session);

// Pairs (first, second): the second's element counts are the first's with k
// atoms of firstElement replaced by k atoms of secondElement; replaceMode 0
// single (k = 1), 1 multiple (k >= 1), 2 complete (k = all of them).
// Elements are chemical elements 2 to 118, different.
int32_t COMPAREBYELE(PairList& pairs, int32_t maxRows, int16_t firstElement,
                     int16_t secondElement, int16_t replaceMode, int32_t session);
