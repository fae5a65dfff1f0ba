// Maintenance of a database file: the quick check that comes first, the
// packed copy, the verification that never writes, the rebuild of what the
// verification finds, and the rebuild of the search indexes.
//
// Nothing here makes a damaged file worse: the writing jobs run SQLite's
// quick check first and on damage change nothing; each writes in one
// transaction, so a failure or a kill leaves the old state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zt1::store {

class Connection;
class Database;

// SQLite's quick check: true when the file is sound, else the findings.
bool QuickCheck(Connection& c, std::vector<std::string>& findings);

// Progress of a long maintenance job: called between records with the
// count done; false stops the job.
using MaintenanceTick = std::function<bool(int64_t done, int64_t total)>;

// A compacted copy of the database at `target`: deleted records dropped,
// records renumbered densely with every cross-reference, a new database id.
// Written to a temporary file in the target's folder and renamed over the
// target when complete.  Throws Error.
void PackInto(Database& db, const std::filesystem::path& target);

// One finding or repair of the verification and the rebuild.
using FindingSink = std::function<void(const std::string& utf8)>;

// Every problem of the records and indexes; writes nothing.  Returns the
// number of findings; `stopped` when the tick stopped it.
int64_t VerifyDatabase(Database& db, const FindingSink& finding, const MaintenanceTick& tick,
                       bool& stopped);

// Repairs what the verification finds, in one transaction; on a stop
// nothing is changed.  Returns the number of repairs.
int64_t RebuildDatabase(Database& db, const FindingSink& repair, const MaintenanceTick& tick,
                        bool& stopped);

// The compound search data from the records (names index, element counts,
// formulas, masses, structure pickles and fingerprints); the reference
// indexes from the records.  Each in one transaction.
void RebuildCompoundIndex(Database& db);
void RebuildReferenceIndex(Database& db);

}  // namespace zt1::store
