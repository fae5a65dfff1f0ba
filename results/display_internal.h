// What the data display window's own files share and no other file needs.
#pragma once

#include <cstdint>

#include "core/hit_lists.h"

namespace results {

inline bool isCompoundTableKind(int16_t kind) {
  return kind == core::WinCompoundList || kind == core::WinPairList;
}

}  // namespace results
