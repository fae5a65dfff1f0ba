// The triggers and indexes that writing many records drops and makes
// again: the bulk writing of an import or a database copy, and the
// deferrable indexes a large import makes after its rows.
#include "engine/store/bulk_indexes.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/store/schema.h"
#include "engine/store/sqlite.h"

namespace zt1::store {

namespace {
constexpr const char* IndexTriggers[] = {"compound_name_ai", "property_entry_ai"};
constexpr const char* CountTriggers[] = {"formula_counts_ai", "formula_counts_ad", "formula_counts_au"};
}  // namespace

namespace {
// The main. prefix keeps an index of the same name in a temporary or attached database from
// counting.
bool HasIndex(Connection& c, const std::string& name) {
  Statement s(c, "SELECT count(*) FROM main.sqlite_schema WHERE type = 'index' AND name = ?1");
  s.bindText(1, name);
  return s.step() && s.integer(0) > 0;
}
}  // namespace

std::vector<std::string> MissingIndexes(Connection& c) {
  std::vector<std::string> missing;
  for (const std::string& name : DeferrableIndexes())
    if (!HasIndex(c, name)) missing.push_back(name);
  return missing;
}

bool MakeIndexIfMissing(Connection& c, const std::string& name) {
  if (HasIndex(c, name)) return false;
  c.exec(SchemaObjectSql(name).c_str());
  return true;
}

int IndexSorterThreads() {
  // The library may report 0 cores when it cannot tell; the clamp turns the resulting -1 into 0
  // helpers. 4 cores give 3, 16 give 8.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 0, 8);
}

void MakeMissingIndexes(Connection& c, int threads) {
  if (MissingIndexes(c).empty()) return;
  const int64_t ownThreads = c.queryInt("PRAGMA threads");
  // Numbers of our own, not outside text.
  c.exec(("PRAGMA threads = " + std::to_string(std::max(threads, 0))).c_str());
  // Puts the connection's own thread setting back on every way out, also when making an index
  // throws. Its destructor swallows errors, since an exception leaving it would end the process.
  struct Back {
    Connection& c;
    int64_t threads;
    ~Back() {
      try {
        c.exec(("PRAGMA threads = " + std::to_string(threads)).c_str());
      } catch (...) {
      }
    }
  } back{c, ownThreads};
  for (const std::string& name : DeferrableIndexes()) {
    // One transaction per index keeps those already made if a later one fails.
    Transaction t(c);
    if (MakeIndexIfMissing(c, name)) t.commit();
  }
}

// SQLite reports an error when a trigger to drop does not exist, so a second call needs
// RestoreBulkTriggers in between.
void DropBulkTriggers(Connection& c) {
  for (const char* t : IndexTriggers) c.exec((std::string("DROP TRIGGER ") + t).c_str());
  c.exec("DELETE FROM formula_counts");
  for (const char* t : CountTriggers) c.exec((std::string("DROP TRIGGER ") + t).c_str());
}

void RestoreBulkTriggers(Connection& c) {
  for (const char* t : IndexTriggers) c.exec(SchemaObjectSql(t).c_str());
  for (const char* t : CountTriggers) c.exec(SchemaObjectSql(t).c_str());
}

// The caller has to note both first numbers before writing its rows. Set too low, they add rows
// that the triggers had already indexed; set too high, they leave new rows out of the index.
void IndexNewWords(Connection& c, int64_t firstName, int64_t firstEntry) {
  Statement names(c,
                  "INSERT INTO compound_name_fts(rowid, name_fold) "
                  "SELECT name_id, name_fold FROM compound_name WHERE name_id >= ?1");
  names.bindInt(1, firstName).run();
  Statement values(c,
                   "INSERT INTO property_text_fts(rowid, value_fold) "
                   "SELECT entry_id, value_fold FROM property_entry WHERE entry_id >= ?1");
  values.bindInt(1, firstEntry).run();
}

}  // namespace zt1::store
