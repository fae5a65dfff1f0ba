// Import of a whole database of this program (.0zt): every live record of
// the source, renumbered after the target's records, with the links between
// them; property definitions matched by full name, missing ones copied.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/engine_types.h"

namespace zt1::session { class LongCall; }
namespace zt1::store { class Database; }

namespace zt1::exchange {

// Record numbers, one bit each: its size follows the highest number, not
// how many are chosen, so that an export of every record stays small.
struct RecordSet {
  HitBitmap bits;
  void insert(int64_t id) {
    if (id > 0) setBit(bits, static_cast<size_t>(id));
  }
  size_t count(int64_t id) const { return id > 0 && bitIsSet(bits, static_cast<size_t>(id)) ? 1 : 0; }
};

// Only these records of the source, when given (an export of a selection).
struct CopyFilter {
  RecordSet compounds, properties, references;
};

struct CopyOutcome {
  int32_t added = 0;          // compounds + properties + references
  bool stopped = false;
};

// UPDATE0ZTFILE inside its long call.  The source is only read.  Records
// are written whole, in batches, references first, then compounds, then
// properties, so that what a Stop or a failure leaves has every link
// resolved.  False with a reason when the store failed (what was committed
// stays); problems with single records are report lines.
// sourceOpen tells, after each turn of the window, whether the source is
// still open; when it is not, the copy stops without touching it again.
bool CopyDatabase(session::LongCall& call, store::Database& source, store::Database& target,
                  int32_t userKey, const std::filesystem::path& reportFile, CopyOutcome& outcome,
                  std::string& reason, const CopyFilter* filter = nullptr,
                  const std::function<bool()>& sourceOpen = {});

// How the rows go: Auto moves them inside SQLite, with the source attached
// to the target's connection, when there are at least a thousand records
// and the source can be attached, else record by record (Rows); into a
// database without records it copies the tables whole when every record
// keeps its number.  InSql moves them inside SQLite in chunks whenever the
// source can be attached; Whole as Auto, whatever the number of records.
enum class CopyPath { Auto, Rows, InSql, Whole };

// Tests: the path every copy takes from now on, how many records one
// statement moves and how many one transaction holds when the rows move
// inside SQLite (0: the defaults).  With a number of records per statement
// given, a copy of whole tables works with a page cache of a few pages and
// gives the window its turn more often.
void SetCopyPathForTesting(CopyPath path, int64_t recordsPerChunk = 0, int64_t recordsPerBatch = 0);
// Tests: whether the last copy took the tables whole.
bool CopiedWholeForTesting();

}  // namespace zt1::exchange
