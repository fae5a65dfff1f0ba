// Engine calls of the reference editor's pick lists (folded into engine.h
// later).  Conventions as in engine.h: flat calls, int32_t results,
// Latin-1 byte strings at the boundary, session last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The index forms of one reference field, each once, each followed by
// " [n]" (n its uses by live references; a reference naming a person twice
// counts twice), sorted case-blind; when there are more than maxEntries,
// the maxEntries most used ones (ties by index form).  field: 0 authors, 1 source, 2 volume, 3 pages,
// 4 keywords, 5 editors.  Result the number of entries, or ErrBadArgument
// (a field outside 0 to 5, maxEntries below 0) and the other errors of a
// read call; entries is cleared first.
int32_t REFLISTBOX(std::vector<std::string>& entries, int32_t field, int32_t maxEntries,
                   int32_t session);
