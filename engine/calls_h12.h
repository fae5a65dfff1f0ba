// Engine calls of the stored sort order and of the compound index and the
// single-property report.  Same conventions as engine.h.
#pragma once

#include <filesystem>
#include <string>

#include "engine/engine_types.h"

// --- Sorting -------------------------------------------------------------------
// Key letters in priority order, ended by "-".  Master; 0, ErrBadArgument for
// an unknown letter, ErrFormat for a damaged file (nothing changes then).
int32_t SORTCOMPS(const std::string& keys, int32_t session);
int32_t SORTPROPS(const std::string& keys, int32_t session);
int32_t SORTREFS(const std::string& keys, int32_t session);

// --- Reports -------------------------------------------------------------------
// Column codes 0 to 8 (IndexColumn).  The number of lines written, -1 for no
// compounds, below -1 a failure.
int32_t REPORTCOMPLIST(const std::filesystem::path& file, int32_t column1, int32_t column2,
                       int32_t session);
// definitionIndex: the 0-based position in the definition table.  The number
// of lines written, negative on a failure.
int32_t REPORTPROPSINGLE(const std::filesystem::path& file, int32_t definitionIndex,
                         int32_t session);
