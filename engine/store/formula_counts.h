// The element counts of every compound, held in memory for the formula
// search and kept in the file itself (table formula_counts) so that the next
// open has them at once.
//
// The counts are held (about 16 bytes per element of a compound) until
// anything in the file changes: taken by the open from the file when it
// keeps them, else read on threads of their own.  A table read under other
// change marks than the file's present ones is stale and is read again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zt1::store {

class Connection;
class Database;

// Counts are kept for the elements 1 to 136 of the element table.
inline constexpr int16_t HighestElement = 136;

using ElementCountSpan = std::span<const std::pair<int16_t, int32_t>>;

// Every compound's element counts as the count table holds them, and per
// element the compounds that have it by ascending count.
struct FormulaCountTable {
  int64_t dataVersion = 0, changes = 0;   // the file's change marks when read
  int64_t compounds = 0;                  // the highest compound number then
  // Compound n's counts are counts[first[n]] up to counts[first[n + 1]].
  std::vector<uint32_t> first;
  std::vector<std::pair<int16_t, int32_t>> counts;   // (z, count), by compound and z
  // Element z's entries are byElement[byElementFirst[z]] up to
  // byElement[byElementFirst[z + 1]]: (count, compound) ascending.
  std::vector<uint32_t> byElementFirst;
  std::vector<std::pair<int32_t, int32_t>> byElement;

  ElementCountSpan of(int64_t id) const {
    const auto n = static_cast<size_t>(id);
    return ElementCountSpan(counts.data() + first[n], first[n + 1] - first[n]);
  }
};

// The file's change marks (changes committed by other connections, and
// this connection's own ones, committed or not) and its highest compound
// number: a table read under other marks may be stale.
std::pair<int64_t, int64_t> ReadFormulaMarks(Connection& c, int64_t& compounds);

// The counts for the file under these marks: those held in memory, or
// those a reading in the background has finished meanwhile.  Null when
// neither is there yet; a reading is then started, unless one is under way
// for this state of the file.
std::shared_ptr<const FormulaCountTable> HeldFormulaCounts(Database& db, std::pair<int64_t, int64_t> marks,
                                                          int64_t compounds);

// When a database has been opened: takes the counts kept in the file when
// they are there and whole, else starts reading them in the background,
// unless they are held (or being read) for the file as it is now.
void LoadFormulaCounts(Database& db);
// The counts of every compound kept in the file itself, so that the next
// open has them at once: written by the end of bulk jobs, and by a close
// (KeepFormulaCounts).  Any change of the count table removes them in the
// same transaction.  Both do nothing inside a transaction of the caller's,
// on a file not to be written, or when the file changes meanwhile; they
// never throw, since what they keep is only a cache.
void StoreFormulaCounts(Database& db);
// The same for a file written through a connection of its own (the target
// of a copy).
void StoreFormulaCounts(Connection& c, const std::filesystem::path& file);
// Inside a bulk job's own transaction, just before it commits: the counts
// as the transaction leaves them, read through its connection, so that
// they are committed with the rest or not at all.
void StoreFormulaCountsBeforeCommit(Connection& c);
// Before a close: keeps the counts a search of the session held in memory
// when they are fresh and the file has none (a session that searched no
// formula leaves the file as it was).
void KeepFormulaCounts(Database& db);
// Waits for a reading under way; true when the counts are then held for
// the file as it is now.
bool WaitForFormulaCounts(Database& db);

// The counts kept in the file, carried through an import that adds
// compounds after the highest: the row as the import found it with the new
// compounds' counts after it, so that the end of the import keeps the
// counts without reading every compound's back from the file.  Anything
// else that changes the counts meanwhile (a stored compound's structure, a
// change through another connection or between the import's transactions)
// drops it, and the end reads them all as before.
class FormulaCountAppend {
 public:
  // In the import's first transaction, before it changes any count: takes
  // the kept row when it is there and of the file's highest compound.
  void start(Connection& c);
  // At the start of each later transaction: drops the row when the file
  // changed since the import's last commit.
  void check(Connection& c);
  // After each of the import's commits.
  void committed(Connection& c);
  // A new compound's counts (z in any order); the compounds must follow
  // one another from the highest there was.
  void add(int64_t id, ElementCountSpan counts);
  void drop() { active_ = false; row_.clear(); }
  // Outside any transaction, at the import's end: keeps the counts in the
  // file (the session reads them from there when a search wants them);
  // false when it cannot, so that the caller reads them all
  // (StoreFormulaCounts).
  bool store(Database& db);

 private:
  bool active_ = false;
  std::string row_;
  int64_t compounds_ = 0;
  uint64_t entries_ = 0;
  std::pair<int64_t, int64_t> marks_;   // the file's change marks after the import's last commit
};

}  // namespace zt1::store
