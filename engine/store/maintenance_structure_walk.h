// The walk over the stored structures that the verification and the
// rebuilds share: each structure worked out again from its MOL block and
// compared with the facts the store keeps, on every core.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/chem/mol_chem.h"
#include "engine/datafile/element_file.h"
#include "engine/store/sqlite.h"

namespace zt1::store {

class Database;

namespace maintenance {

// Compound numbers per piece of the structure walk.
constexpr int64_t PieceSpan = 256;

// One structure the report or the writer has to hear about: unreadable,
// differing from its stored facts, or (index rebuild) every structure.
struct Outcome {
  int64_t compound = 0;
  bool readable = false;
  std::string problem;
  std::vector<std::string> differences;
  // Kept for the writer.
  bool kept = false;
  chem::StructureFacts fresh;
  std::string freshFormula, storedFormula;
};

// One stretch of compound numbers, worked out on one thread.
struct Piece {
  enum class State { Waiting, Taken, Done, Failed };
  State state = State::Waiting;
  size_t index = 0;
  int64_t rows = 0;
  size_t bytes = 0;
  std::vector<Outcome> outcomes;
  // The stretch could not be read: why, and what was thrown.
  std::string failure;
  std::exception_ptr error;
};

// Walks the structures of live compounds against their MOL blocks, in
// stretches of compound numbers on every core.  Each worker reads its
// stretches on a read-only connection of its own; the writer (or the
// report) takes the stretches in compound order.  When the session's
// connection holds changes that others cannot see yet, or no connection of
// its own can be opened, the workers read on the session's connection by
// turns and the caller uses it only under connectionLock().  A stretch that
// fails on a worker is read again on the session's connection, so that a
// damaged file is met where the session sees it.
class StructureWalk {
 public:
  enum class Keep { Nothing, Differing, All };

  StructureWalk(Database& db, Keep keep);

  ~StructureWalk() { finish(); }
  StructureWalk(const StructureWalk&) = delete;
  StructureWalk& operator=(const StructureWalk&) = delete;

  // The workers read on connections of their own: the caller may use the
  // session's connection while they run.
  bool ownReads() const { return !own_.empty(); }
  // Progress total, as the long call shows it.
  int64_t total() const { return total_; }
  std::mutex& connectionLock() { return connectionLock_; }

  // Starts the workers (once).
  void start();

  // The next stretch in compound order, nullptr at the end.  The previous
  // one is released.  A stretch that cannot be read on the session's
  // connection either comes with its failure.
  Piece* next();

  // The compound numbers of the stretch a piece covers.
  std::pair<int64_t, int64_t> span(size_t index) const;

  // Stops the workers and closes their connections.
  void finish();

 private:
  // Stretch k on the session's connection; a failure there is the
  // stretch's answer (the session's connection has then met it, too).
  Piece readHere(size_t k);

  void work(unsigned worker);

  // Reads stretch k on c (by turns when it is the session's connection)
  // and compares each structure with its stored facts.
  Piece workOut(Connection& c, size_t k, bool shared);

  Connection& main_;
  const Keep keep_;
  const datafile::ElementTable* elements_ = nullptr;
  int64_t total_ = 0;
  int64_t first_ = 0, span_ = PieceSpan;   // the stretches' compound numbers
  unsigned workers_ = 0;
  std::vector<Connection> own_;
  std::vector<std::thread> threads_;
  bool started_ = false;

  std::mutex connectionLock_;
  std::mutex lock_;                  // guards what follows
  std::condition_variable changed_;
  std::vector<Piece> pieces_;
  size_t taken_ = 0, consumed_ = 0;
  size_t held_ = 0;
  std::atomic<bool> stop_{false};
};

}  // namespace maintenance
}  // namespace zt1::store
