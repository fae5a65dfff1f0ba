// What a new property entry and an edited one write alike: the number and
// date ranges its value is indexed by, and a row of property_number for
// each number of a value list.  Private to the store's .cpp files.
#pragma once

#include <cstdint>

#include "engine/store/sqlite.h"
#include "engine/text/value_text.h"

namespace zt1::store {

// Binds the value's number range (low, high) at `first` and `first + 1` and
// its date range at `first + 2` and `first + 3`, NULL where it has none.
inline void BindIndexedRanges(Statement& s, int first, const text::IndexedValue& v) {
  if (v.number)
    s.bindReal(first, v.number->low).bindReal(first + 1, v.number->high);
  else
    s.bindNull(first).bindNull(first + 1);
  if (v.dateLow)
    s.bindInt(first + 2, *v.dateLow).bindInt(first + 3, *v.dateHigh);
  else
    s.bindNull(first + 2).bindNull(first + 3);
}

// The statement WriteListNumbers runs.
inline constexpr const char* InsertListNumber =
    "INSERT INTO property_number(entry_id, position, definition_id, num_low, "
    "num_high) VALUES (?1, ?2, ?3, ?4, ?5)";

// The numbers of the entry's value list, in their order, through a
// statement of InsertListNumber.
inline void WriteListNumbers(Statement& insert, int64_t entryId, int16_t definitionId,
                             const text::IndexedValue& v) {
  int32_t position = 0;
  for (const text::NumberRange& n : v.list) {
    insert.bindInt(1, entryId).bindInt(2, position++).bindInt(3, definitionId);
    insert.bindReal(4, n.low).bindReal(5, n.high).run();
    insert.reset();
  }
}

}  // namespace zt1::store
