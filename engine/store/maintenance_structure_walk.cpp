/*
 * Splits the range of compound numbers into stretches, works them out on several threads and hands
 * the results to one consumer in order. Workers claim stretches by advancing taken_, read the
 * rows, analyse the MOL blocks and store a Piece; next() waits for the piece at consumed_,
 * releases the one before it and does the work itself if no worker took it or the worker failed.
 * lock_ guards the pieces and counters, while connectionLock_ serialises reads on the session's
 * connection. finish() ends the walk and must come before the connection is used without that
 * lock.
 */
#include "engine/store/maintenance_structure_walk.h"

#include <algorithm>
#include <system_error>

#include "engine/chem/formula_text.h"
#include "engine/draw/drawing.h"
#include "engine/store/database.h"

namespace zt1::store::maintenance {

namespace {

// Fresh facts the walk may hold for the writer before its workers wait.
constexpr size_t HeldBytesLimit = size_t{32} << 20;

// The facts the store keeps about one structure.
struct StoredRow {
  int64_t compound = 0;
  std::string molblock, pickle, fingerprint, smiles, formula;
  // Keeps NULL apart from an empty blob: a missing fingerprint or pickle counts as a difference
  // whatever the fresh value is.
  bool hasFingerprint = false, hasPickle = false;
  int64_t heavy = 0, bonds = 0, mass = 0;
  std::vector<std::pair<int64_t, int64_t>> elements;
};

// What differs between the stored facts and the fresh ones.
std::vector<std::string> Differences(const StoredRow& f, const chem::StructureFacts& n,
                                     const std::string& freshFormula) {
  std::vector<std::string> out;
  if (n.canonicalSmiles != f.smiles) out.push_back("canonical SMILES");
  if (!f.hasFingerprint || n.fingerprint != f.fingerprint) out.push_back("fingerprint");
  if (!f.hasPickle || n.pickle != f.pickle) out.push_back("structure pickle");
  if (n.heavyAtoms != f.heavy || n.bonds != f.bonds) out.push_back("atom and bond counts");
  // An empty fresh formula means there was no element table to write it with, so it says nothing
  // about the stored one.
  if (!freshFormula.empty() && freshFormula != f.formula) out.push_back("formula");
  if (n.massMilli != f.mass) out.push_back("mass");
  bool same = n.elements.size() == f.elements.size();
  if (same) {
    std::vector<std::pair<int64_t, int64_t>> e;
    e.reserve(n.elements.size());
    for (const chem::ElementCount& c : n.elements) e.emplace_back(c.z, c.count);
    // The stored pairs were read in order of z, so the fresh ones need the same order to compare
    // equal.
    std::sort(e.begin(), e.end());
    same = e == f.elements;
  }
  if (!same) out.push_back("element counts");
  // A block written before its N+ or P+ was given in it.
  if (!n.molblock.empty()) out.push_back("charges of the MOL block");
  return out;
}

}  // namespace

StructureWalk::StructureWalk(Database& db, Keep keep) : main_(db.connection()), keep_(keep) {
  chem::WarmUpChemistry();
  elements_ = datafile::Elements();
  const int64_t count = main_.queryInt("SELECT count(*) FROM structure");
  // The extra one keeps the progress below its total when the last stretch is done: 100 structures
  // end at 100 of 101.
  total_ = count + 1;
  if (count > 0) {
    first_ = main_.queryInt("SELECT min(compound_id) FROM structure");
    const int64_t last = main_.queryInt("SELECT max(compound_id) FROM structure");
    // Numbers far apart (a foreign or damaged file) give wider stretches
    // instead of more of them.
    const unsigned __int128 range =
        static_cast<unsigned __int128>(static_cast<__int128>(last) - static_cast<__int128>(first_)) + 1;
    // With 1000 structures numbered from 1 to 10,000,000, spans of 256 would make 39,063 pieces,
    // above the limit of 1024. The span becomes 9766, which gives 1024 pieces. The range can reach
    // 2^64, hence the 128-bit arithmetic.
    const unsigned __int128 most = std::max<int64_t>(1024, count / 64 + 1);
    unsigned __int128 span = PieceSpan;
    if ((range + span - 1) / span > most) span = (range + most - 1) / most;
    span_ = static_cast<int64_t>(span);
    pieces_.resize(static_cast<size_t>((range + span - 1) / span));
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // An empty table has no pieces and so gets no workers. hardware_concurrency() may return 0,
  // which counts as one core.
  workers_ = static_cast<unsigned>(std::min<size_t>(std::min(cores, 16u), pieces_.size()));
  // Readers beside a writer need the WAL: with a rollback journal the
  // writer's commit would wait for them.
  bool wal = true;
  // Keep::Nothing serves a caller that does not write, so the journal mode does not matter to it.
  if (keep != Keep::Nothing) {
    Statement mode(main_, "PRAGMA journal_mode");
    wal = mode.step() && mode.text(0) == "wal";
  }
  const bool pending = main_.inTransaction();
  // The path must still name the file the session has open, or the workers would read a different
  // database.
  const FileIdentity here = IdentityOf(db.file());
  if (wal && !pending && here.valid && here == db.identity()) {
    try {
      for (unsigned k = 0; k < workers_; ++k)
        own_.push_back(Connection::Open(db.file(), Connection::Mode::ReadOnly));
    } catch (const std::exception&) {
      // Either each worker has a connection or none has: work() only tests whether own_ is empty
      // and then indexes it by worker.
      own_.clear();
    }
  }
}

void StructureWalk::start() {
  if (started_) return;
  started_ = true;
  for (unsigned k = 0; k < workers_; ++k) {
    try {
      threads_.emplace_back([this, k] { work(k); });
    } catch (const std::system_error&) {
      break;   // fewer workers; next() works out what nobody took
    }
  }
}

// The caller must not hold connectionLock(), because a stretch read here takes it. The returned
// pointer is good only until the next call, which empties that piece.
Piece* StructureWalk::next() {
  start();
  std::unique_lock<std::mutex> lock(lock_);
  if (consumed_ > 0) {
    Piece& previous = pieces_[consumed_ - 1];
    held_ -= previous.bytes;
    previous = Piece{};
    // A fresh Piece would be in state Waiting, as if still to be worked out.
    previous.state = Piece::State::Done;
    changed_.notify_all();
  }
  if (consumed_ >= pieces_.size()) return nullptr;
  const size_t k = consumed_;
  // Claiming the stretch under the lock keeps a worker from taking it too; Failed sends it to
  // readHere() below. Waiting instead could last forever if no thread could be started.
  if (pieces_[k].state == Piece::State::Waiting && taken_ == k) {
    ++taken_;
    pieces_[k].state = Piece::State::Failed;   // nobody took it: worked out here
  } else {
    changed_.wait(lock, [&] {
      return pieces_[k].state == Piece::State::Done || pieces_[k].state == Piece::State::Failed;
    });
  }
  if (pieces_[k].state == Piece::State::Failed) {
    // Released for the long work, so that workers can go on storing and claiming stretches.
    lock.unlock();
    Piece p = readHere(k);
    lock.lock();
    held_ += p.bytes;
    pieces_[k] = std::move(p);
  }
  ++consumed_;
  return &pieces_[k];
}

std::pair<int64_t, int64_t> StructureWalk::span(size_t index) const {
  const __int128 from = static_cast<__int128>(first_) + static_cast<__int128>(index) * span_;
  // With a first number of 1 and a span of 256, index 2 covers 513 to 768. The end of the last
  // stretch is cut at the largest 64-bit number.
  const __int128 to = std::min<__int128>(from + span_ - 1, INT64_MAX);
  return {static_cast<int64_t>(from), static_cast<int64_t>(to)};
}

// The caller must not hold connectionLock(), since a worker waiting for it could never be joined.
// next() is of no use afterwards: with stop_ set, workOut() breaks off early.
void StructureWalk::finish() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Set under the lock so that a worker about to sleep cannot miss the wake-up.
    stop_ = true;
    changed_.notify_all();
  }
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  // Closed only after the join, as the workers read on these connections.
  own_.clear();
}

Piece StructureWalk::readHere(size_t k) {
  try {
    return workOut(main_, k, true);
  } catch (const std::exception& e) {
    Piece p;
    p.state = Piece::State::Done;
    p.index = k;
    p.failure = e.what();
    p.error = std::current_exception();
    return p;
  }
}

void StructureWalk::work(unsigned worker) {
  for (;;) {
    size_t k = 0;
    {
      std::unique_lock<std::mutex> lock(lock_);
      // The limit is tested before a stretch is claimed, so stretches already under way can still
      // exceed it. Claims go in order, so the stretch the consumer needs next is never held up
      // behind later ones.
      changed_.wait(lock, [&] { return stop_ || taken_ >= pieces_.size() || held_ < HeldBytesLimit; });
      if (stop_ || taken_ >= pieces_.size()) return;
      k = taken_++;
      pieces_[k].state = Piece::State::Taken;
    }
    Piece p;
    try {
      p = own_.empty() ? workOut(main_, k, true) : workOut(own_[worker], k, false);
    } catch (...) {
      // The error itself is dropped; next() sees Failed and reads the stretch again on the
      // session's connection.
      p = Piece{};
      p.state = Piece::State::Failed;
    }
    std::lock_guard<std::mutex> lock(lock_);
    held_ += p.bytes;
    pieces_[k] = std::move(p);
    changed_.notify_all();
  }
}

Piece StructureWalk::workOut(Connection& c, size_t k, bool shared) {
  const auto [from, to] = span(k);
  std::vector<StoredRow> rows;
  {
    // Held only while the rows are read; the analysis below runs outside it, so workers sharing
    // the connection still compute in parallel.
    std::unique_lock<std::mutex> turn(connectionLock_, std::defer_lock);
    if (shared) turn.lock();
    Statement s(c,
                "SELECT s.compound_id, s.molblock, s.pickle, s.fingerprint, s.canonical_smiles, "
                "s.heavy_atoms, s.bonds, c.formula, c.mass_milli FROM structure s "
                "JOIN compound c ON c.id = s.compound_id "
                "WHERE s.compound_id BETWEEN ?1 AND ?2 AND c.deleted = 0 ORDER BY s.compound_id");
    Statement e(c,
                "SELECT compound_id, z, count FROM compound_element "
                "WHERE compound_id BETWEEN ?1 AND ?2 ORDER BY compound_id, z");
    s.bindInt(1, from).bindInt(2, to);
    e.bindInt(1, from).bindInt(2, to);
    // Both queries are ordered by compound, so they are merged in one pass: with element rows for
    // 3, 5 and 5, structure 5 skips the first and takes the other two.
    bool more = e.step();
    while (s.step()) {
      if (stop_) break;
      StoredRow& f = rows.emplace_back();
      f.compound = s.integer(0);
      f.molblock = s.blobView(1);
      f.hasPickle = !s.isNull(2);
      if (f.hasPickle) f.pickle = s.blobView(2);
      f.hasFingerprint = !s.isNull(3);
      if (f.hasFingerprint) f.fingerprint = s.blobView(3);
      if (!s.isNull(4)) f.smiles = s.blobView(4);
      f.heavy = s.integer(5);
      f.bonds = s.integer(6);
      if (!s.isNull(7)) f.formula = s.blobView(7);
      f.mass = s.isNull(8) ? 0 : s.integer(8);
      while (more && e.integer(0) < f.compound) more = e.step();
      while (more && e.integer(0) == f.compound) {
        f.elements.emplace_back(e.integer(1), e.integer(2));
        more = e.step();
      }
    }
  }
  Piece p;
  p.state = Piece::State::Done;
  p.index = k;
  p.rows = static_cast<int64_t>(rows.size());
  for (StoredRow& f : rows) {
    if (stop_) break;
    Outcome o;
    o.compound = f.compound;
    // An analysis that throws makes this one structure unreadable instead of failing the whole
    // stretch.
    try {
      o.fresh = chem::AnalyseMolBlock(f.molblock, &draw::DepictionMolBlock);
    } catch (...) {
      o.fresh = chem::StructureFacts{};
      o.fresh.problem = "the structure cannot be read";
    }
    o.readable = o.fresh.readable;
    if (!o.readable) {
      o.problem = o.fresh.problem;
      o.fresh = chem::StructureFacts{};
      p.outcomes.push_back(std::move(o));
      continue;
    }
    if (elements_) o.freshFormula = chem::HillFormula(o.fresh.elements, o.fresh.charge, *elements_);
    o.differences = Differences(f, o.fresh, o.freshFormula);
    if (o.differences.empty() && keep_ != Keep::All) continue;
    o.kept = keep_ != Keep::Nothing;
    if (o.kept) {
      o.storedFormula = std::move(f.formula);
      // Counts what the piece holds for the writer; next() takes the same figure off held_ when it
      // releases the piece.
      p.bytes += sizeof(Outcome) + o.fresh.pickle.size() + o.fresh.fingerprint.size() +
                 o.fresh.canonicalSmiles.size() + o.fresh.depiction.size() + o.fresh.molblock.size();
    } else {
      o.fresh = chem::StructureFacts{};
    }
    p.outcomes.push_back(std::move(o));
  }
  return p;
}

}  // namespace zt1::store::maintenance
