// The index entries of one reference field with their usage counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt1::store {

class Database;

struct IndexEntry {
  std::string form;   // UTF-8 index form
  int64_t uses = 0;   // index rows of live references naming it
};

// field: 0 authors, 1 source, 2 volume, 3 pages, 4 keywords, 5 editors.
// The maxEntries most used forms (ties by form), sorted by form.
std::vector<IndexEntry> ReferenceIndexEntries(Database& db, int32_t field, size_t maxEntries);

}  // namespace zt1::store
