// The stamp of a stored record: a 64-bit digest of everything stored for it
// (its row, names or entries, persons and keywords, structure), so every
// committed change of the record changes it, whichever session or program
// wrote it, without the writers doing anything for it.
#pragma once

#include <cstdint>

namespace zt1::store {

class Database;

enum class StampKind : int16_t { Compound = 1, Property = 2, Reference = 3 };

// 0 for a record that does not exist (0, beyond the count, deleted); never
// 0 for a live record.
int64_t RecordStamp(Database& db, StampKind kind, int32_t number);

}  // namespace zt1::store
