// The triggers and indexes that writing many records drops and makes
// again (bulk_indexes.cpp).  Which indexes may be left out of a file is the
// schema's (DeferrableIndexes, schema.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt1::store {

class Connection;

// Writing many records in one transaction.  The triggers that keep the
// trigram indexes in step with inserted names and values, and those that
// remove the formula counts kept in the file whenever the count table
// changes, cost more fired row by row than the rows themselves: the
// full-text index writes its pending terms out at every statement
// savepoint each trigger-fired insert opens.  So bulk writing drops them
// for its transaction, removing the kept counts once itself, and puts them
// back from the engine's own schema text (never the file's) before it
// commits.  Both inside the transaction.
void DropBulkTriggers(Connection& c);
void RestoreBulkTriggers(Connection& c);
// The deferrable indexes the file lacks, in the order of DeferrableIndexes().
std::vector<std::string> MissingIndexes(Connection& c);
// Makes each deferrable index the file lacks from the engine's own text,
// each in a transaction of its own; SQLite's sorter takes `threads` helper
// threads meanwhile.  Nothing for a file that has them all.
void MakeMissingIndexes(Connection& c, int threads = 0);
// Inside a write transaction: makes the deferrable index from the engine's
// own text unless the file has it (another connection may have made it
// since it was found missing); whether it made it.
bool MakeIndexIfMissing(Connection& c, const std::string& name);
// The helper threads for SQLite's sorter while indexes are made: the cores
// but one, at most SQLite's bound of eight.
int IndexSorterThreads();

// Adds the names from name number firstName on and the values from entry
// number firstEntry on to their trigram indexes, in one statement each (for
// the rows written while the triggers were dropped).
void IndexNewWords(Connection& c, int64_t firstName, int64_t firstEntry);

}  // namespace zt1::store
