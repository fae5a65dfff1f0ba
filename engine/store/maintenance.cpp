#include "engine/store/maintenance.h"

#include <fcntl.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "engine/chem/formula_text.h"
#include "engine/chem/mol_chem.h"
#include "engine/draw/drawing.h"
#include "engine/store/formula_counts.h"
#include "engine/store/database.h"
#include "engine/store/definition_table.h"
#include "engine/store/fold.h"
#include "engine/store/reference_register.h"
#include "engine/store/sqlite.h"
#include "engine/text/latin1.h"

namespace zt1::store {
namespace fs = std::filesystem;

namespace {

constexpr int64_t ListedPerCheck = 200;

// Compound numbers per piece of the structure walk.
constexpr int64_t PieceSpan = 256;
// Fresh facts the walk may hold for the writer before its workers wait.
constexpr size_t HeldBytesLimit = size_t{32} << 20;

std::string Num(int64_t n) { return std::to_string(n); }

// The facts the store keeps about one structure.
struct StoredRow {
  int64_t compound = 0;
  std::string molblock, pickle, fingerprint, smiles, formula;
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
  if (!freshFormula.empty() && freshFormula != f.formula) out.push_back("formula");
  if (n.massMilli != f.mass) out.push_back("mass");
  bool same = n.elements.size() == f.elements.size();
  if (same) {
    std::vector<std::pair<int64_t, int64_t>> e;
    e.reserve(n.elements.size());
    for (const chem::ElementCount& c : n.elements) e.emplace_back(c.z, c.count);
    std::sort(e.begin(), e.end());
    same = e == f.elements;
  }
  if (!same) out.push_back("element counts");
  return out;
}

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

  StructureWalk(Database& db, Keep keep) : main_(db.connection()), keep_(keep) {
    chem::WarmUpChemistry();
    elements_ = datafile::Elements();
    const int64_t count = main_.queryInt("SELECT count(*) FROM structure");
    total_ = count + 1;
    if (count > 0) {
      first_ = main_.queryInt("SELECT min(compound_id) FROM structure");
      const int64_t last = main_.queryInt("SELECT max(compound_id) FROM structure");
      // Numbers far apart (a foreign or damaged file) give wider stretches
      // instead of more of them.
      const unsigned __int128 range =
          static_cast<unsigned __int128>(static_cast<__int128>(last) - static_cast<__int128>(first_)) + 1;
      const unsigned __int128 most = std::max<int64_t>(1024, count / 64 + 1);
      unsigned __int128 span = PieceSpan;
      if ((range + span - 1) / span > most) span = (range + most - 1) / most;
      span_ = static_cast<int64_t>(span);
      pieces_.resize(static_cast<size_t>((range + span - 1) / span));
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    workers_ = static_cast<unsigned>(std::min<size_t>(std::min(cores, 16u), pieces_.size()));
    // Readers beside a writer need the WAL: with a rollback journal the
    // writer's commit would wait for them.
    bool wal = true;
    if (keep != Keep::Nothing) {
      Statement mode(main_, "PRAGMA journal_mode");
      wal = mode.step() && mode.text(0) == "wal";
    }
    const bool pending = main_.inTransaction();
    const FileIdentity here = IdentityOf(db.file());
    if (wal && !pending && here.valid && here == db.identity()) {
      try {
        for (unsigned k = 0; k < workers_; ++k)
          own_.push_back(Connection::Open(db.file(), Connection::Mode::ReadOnly));
      } catch (const std::exception&) {
        own_.clear();
      }
    }
  }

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
  void start() {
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

  // The next stretch in compound order, nullptr at the end.  The previous
  // one is released.  A stretch that cannot be read on the session's
  // connection either comes with its failure.
  Piece* next() {
    start();
    std::unique_lock<std::mutex> lock(lock_);
    if (consumed_ > 0) {
      Piece& previous = pieces_[consumed_ - 1];
      held_ -= previous.bytes;
      previous = Piece{};
      previous.state = Piece::State::Done;
      changed_.notify_all();
    }
    if (consumed_ >= pieces_.size()) return nullptr;
    const size_t k = consumed_;
    if (pieces_[k].state == Piece::State::Waiting && taken_ == k) {
      ++taken_;
      pieces_[k].state = Piece::State::Failed;   // nobody took it: worked out here
    } else {
      changed_.wait(lock, [&] {
        return pieces_[k].state == Piece::State::Done || pieces_[k].state == Piece::State::Failed;
      });
    }
    if (pieces_[k].state == Piece::State::Failed) {
      lock.unlock();
      Piece p = readHere(k);
      lock.lock();
      held_ += p.bytes;
      pieces_[k] = std::move(p);
    }
    ++consumed_;
    return &pieces_[k];
  }

  // The compound numbers of the stretch a piece covers.
  std::pair<int64_t, int64_t> span(size_t index) const {
    const __int128 from = static_cast<__int128>(first_) + static_cast<__int128>(index) * span_;
    const __int128 to = std::min<__int128>(from + span_ - 1, INT64_MAX);
    return {static_cast<int64_t>(from), static_cast<int64_t>(to)};
  }

  // Stops the workers and closes their connections.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      stop_ = true;
      changed_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    own_.clear();
  }

 private:
  // Stretch k on the session's connection; a failure there is the
  // stretch's answer (the session's connection has then met it, too).
  Piece readHere(size_t k) {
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

  void work(unsigned worker) {
    for (;;) {
      size_t k = 0;
      {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return stop_ || taken_ >= pieces_.size() || held_ < HeldBytesLimit; });
        if (stop_ || taken_ >= pieces_.size()) return;
        k = taken_++;
        pieces_[k].state = Piece::State::Taken;
      }
      Piece p;
      try {
        p = own_.empty() ? workOut(main_, k, true) : workOut(own_[worker], k, false);
      } catch (...) {
        p = Piece{};
        p.state = Piece::State::Failed;
      }
      std::lock_guard<std::mutex> lock(lock_);
      held_ += p.bytes;
      pieces_[k] = std::move(p);
      changed_.notify_all();
    }
  }

  // Reads stretch k on c (by turns when it is the session's connection)
  // and compares each structure with its stored facts.
  Piece workOut(Connection& c, size_t k, bool shared) {
    const auto [from, to] = span(k);
    std::vector<StoredRow> rows;
    {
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
        p.bytes += sizeof(Outcome) + o.fresh.pickle.size() + o.fresh.fingerprint.size() +
                   o.fresh.canonicalSmiles.size() + o.fresh.depiction.size();
      } else {
        o.fresh = chem::StructureFacts{};
      }
      p.outcomes.push_back(std::move(o));
    }
    return p;
  }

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

std::string Join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

// Usage counts as the live properties give them, by definition id.
std::map<int16_t, int32_t> CountedUsage(Connection& c) {
  std::map<int16_t, int32_t> out;
  Statement s(c,
              "SELECT d, count(*) FROM ("
              " SELECT id AS p, group_id AS d FROM property WHERE deleted = 0 AND group_id IS NOT NULL"
              " UNION"
              " SELECT e.property_id, e.definition_id FROM property_entry e"
              " JOIN property p ON p.id = e.property_id WHERE p.deleted = 0"
              ") GROUP BY d");
  while (s.step()) out[static_cast<int16_t>(s.integer(0))] = static_cast<int32_t>(s.integer(1));
  return out;
}

// The terms a reference is found by in the word index, from its rows.
std::string ReferenceTerms(Connection& c, int64_t id) {
  std::vector<std::string> terms;
  {
    Statement r(c, "SELECT source, volume, pages, cas_an FROM reference WHERE id = ?1");
    r.bindInt(1, id);
    if (r.step())
      for (int k = 0; k < 4; ++k) terms.push_back(FoldUtf8(r.isNull(k) ? std::string() : r.text(k)));
  }
  {
    Statement p(c, "SELECT name FROM reference_person WHERE reference_id = ?1 ORDER BY role, position");
    p.bindInt(1, id);
    while (p.step()) terms.push_back(FoldUtf8(p.text(0)));
  }
  {
    Statement k(c, "SELECT keyword FROM reference_keyword WHERE reference_id = ?1 ORDER BY position");
    k.bindInt(1, id);
    while (k.step()) terms.push_back(FoldUtf8(k.text(0)));
  }
  return Join(terms, " ");
}

// The record-level checks that SQL answers: (finding text, repair kind).
struct SqlCheck {
  const char* sql;      // rows: id and an optional detail
  const char* finding;  // text after "#id"
};

const SqlCheck RecordChecks[] = {
    {"SELECT p.id, COALESCE(p.compound_id, 0) FROM property p LEFT JOIN compound c ON c.id = p.compound_id "
     "WHERE p.deleted = 0 AND (c.id IS NULL OR c.deleted <> 0) ORDER BY p.id",
     "Property #%1: its compound #%2 is missing or deleted"},
    {"SELECT p.id, p.reference_id FROM property p LEFT JOIN reference r ON r.id = p.reference_id "
     "WHERE p.deleted = 0 AND p.reference_id IS NOT NULL AND (r.id IS NULL OR r.deleted <> 0) ORDER BY p.id",
     "Property #%1: its reference #%2 is missing or deleted"},
    {"SELECT p.id, p.binary_value FROM property p LEFT JOIN compound c ON c.id = p.binary_value "
     "WHERE p.deleted = 0 AND p.binary_kind = 4 AND p.binary_value <> 0 AND (c.id IS NULL OR c.deleted <> 0) "
     "ORDER BY p.id",
     "Property #%1: its link to compound #%2 names no live compound"},
    {"SELECT p.id, p.binary_value FROM property p LEFT JOIN reference r ON r.id = p.binary_value "
     "WHERE p.deleted = 0 AND p.binary_kind = 5 AND p.binary_value <> 0 AND (r.id IS NULL OR r.deleted <> 0) "
     "ORDER BY p.id",
     "Property #%1: its link to reference #%2 names no live reference"},
    {"SELECT p.id, COALESCE(p.group_id, 0) FROM property p LEFT JOIN definition d ON d.id = p.group_id "
     "WHERE p.deleted = 0 AND d.id IS NULL ORDER BY p.id",
     "Property #%1: its group %2 has no definition"},
    {"SELECT e.property_id, e.definition_id FROM property_entry e LEFT JOIN definition d ON d.id = e.definition_id "
     "JOIN property p ON p.id = e.property_id WHERE p.deleted = 0 AND d.id IS NULL ORDER BY e.property_id",
     "Property #%1: an entry names definition %2, which does not exist"},
    {"SELECT n.compound_id, n.name_id FROM compound_name n LEFT JOIN compound_name_fts_docsize d ON d.id = n.name_id "
     "WHERE d.id IS NULL ORDER BY n.compound_id",
     "Compound #%1: name %2 is missing from the name index"},
    {"SELECT d.id, 0 FROM compound_name_fts_docsize d LEFT JOIN compound_name n ON n.name_id = d.id "
     "WHERE n.name_id IS NULL ORDER BY d.id",
     "Name index entry %1 belongs to no name"},
    {"SELECT e.property_id, e.entry_id FROM property_entry e LEFT JOIN property_text_fts_docsize d ON d.id = e.entry_id "
     "WHERE d.id IS NULL ORDER BY e.property_id",
     "Property #%1: entry %2 is missing from the text index"},
    {"SELECT d.id, 0 FROM property_text_fts_docsize d LEFT JOIN property_entry e ON e.entry_id = d.id "
     "WHERE e.entry_id IS NULL ORDER BY d.id",
     "Text index entry %1 belongs to no property entry"},
    {"SELECT r.id, 0 FROM reference r LEFT JOIN reference_terms_fts_docsize d ON d.id = r.id "
     "WHERE r.deleted = 0 AND d.id IS NULL ORDER BY r.id",
     "Reference #%1 is missing from the word index"},
    {"SELECT c.id, 0 FROM compound c WHERE c.deleted = 0 AND c.formula IS NOT NULL AND c.formula <> '' AND "
     "NOT EXISTS (SELECT 1 FROM structure s WHERE s.compound_id = c.id) AND "
     "NOT EXISTS (SELECT 1 FROM compound_element e WHERE e.compound_id = c.id) ORDER BY c.id",
     "Compound #%1: its formula has no element counts"},
};

std::string Filled(const char* pattern, int64_t a, int64_t b) {
  std::string out = pattern;
  const auto put = [&](const char* mark, int64_t v) {
    const size_t at = out.find(mark);
    if (at != std::string::npos) out.replace(at, 2, Num(v));
  };
  put("%1", a);
  put("%2", b);
  return out;
}

}  // namespace

bool QuickCheck(Connection& c, std::vector<std::string>& findings) {
  Statement s(c, "PRAGMA quick_check(100)");
  bool ok = true;
  while (s.step()) {
    const std::string line = s.text(0);
    if (line == "ok") continue;
    ok = false;
    findings.push_back("SQLite: " + line);
  }
  return ok;
}

// --- Pack ----------------------------------------------------------------------

void PackInto(Database& db, const fs::path& target) {
  // What killed packs from this database left, wherever they packed to;
  // and what a killed creation of the target left, by the pattern of the
  // temporary name below.
  RemovePackLeftovers(db.file());
  RemoveCreationLeftovers(target);
  // VACUUM INTO wants a file that is not there.
  const fs::path temporary = TemporaryBeside(target);
  // Named beside the source before the copy is begun; it goes after the
  // copy is renamed or removed (objects end in reverse order).
  const PackMarker marker(db.file(), temporary);
  struct Cleanup {
    fs::path file;
    bool keep = false;
    ~Cleanup() {
      if (keep) return;
      std::error_code ec;
      for (const char* tail : {"", "-wal", "-shm", "-journal"}) fs::remove(file.string() + tail, ec);
    }
  } cleanup{temporary};
  // VACUUM INTO also takes an empty file; one made owner-only keeps a
  // protected database's records from other users.
  if (AnyPassword(db.levelPasswords())) CreateOwnerOnly(temporary);
  {
    Statement v(db.connection(), "VACUUM INTO ?1");
    v.bindText(1, temporary.string()).run();
  }
  {
    Connection c = Connection::Open(temporary, Connection::Mode::ReadWrite);
    c.trustSchema();
    Transaction t(c);
    // Tombstones and what still hangs on them.
    c.exec("DELETE FROM property WHERE deleted <> 0");
    c.exec("DELETE FROM compound WHERE deleted <> 0");
    c.exec("DELETE FROM reference WHERE deleted <> 0");
    c.exec("DELETE FROM reference_terms_fts WHERE rowid NOT IN (SELECT id FROM reference)");
    for (const char* kind : {"compound", "property", "reference"}) {
      const std::string map = std::string("CREATE TEMP TABLE map_") + kind +
                              "(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)";
      c.exec(map.c_str());
      const std::string fill = std::string("INSERT INTO temp.map_") + kind +
                               " SELECT id, row_number() OVER (ORDER BY id) FROM " + kind;
      c.exec(fill.c_str());
    }
    // Only the records after the first gap get new numbers; a file without
    // tombstones keeps every number.
    auto moved = [&](const char* kind) {
      const std::string sql = std::string("SELECT count(*) FROM temp.map_") + kind + " WHERE old <> new";
      return c.queryInt(sql.c_str()) > 0;
    };
    const bool compounds = moved("compound"), properties = moved("property"), references = moved("reference");
    // Links that are no foreign keys.
    if (compounds)
      c.exec("UPDATE property SET binary_value = COALESCE((SELECT new FROM temp.map_compound WHERE old = "
             "property.binary_value), 0) WHERE binary_kind = 4");
    if (references) {
      c.exec("UPDATE property SET binary_value = COALESCE((SELECT new FROM temp.map_reference WHERE old = "
             "property.binary_value), 0) WHERE binary_kind = 5");
      // The word index of the references is keyed by their numbers.
      c.exec("CREATE TEMP TABLE terms AS SELECT m.new AS id, f.terms AS terms FROM reference_terms_fts f "
             "JOIN temp.map_reference m ON m.old = f.rowid WHERE m.old <> m.new");
      c.exec("DELETE FROM reference_terms_fts WHERE rowid IN (SELECT old FROM temp.map_reference WHERE old <> new)");
    }
    // Every dependant follows its record by ON UPDATE CASCADE; the detour
    // through negative numbers keeps the numbers unique on the way.
    for (const auto& [kind, renumber] : {std::pair<const char*, bool>{"compound", compounds},
                                         {"property", properties}, {"reference", references}}) {
      if (!renumber) continue;
      const std::string k = kind;
      const std::string away = "UPDATE " + k + " SET id = -id WHERE id IN (SELECT old FROM temp.map_" + k +
                               " WHERE old <> new)";
      c.exec(away.c_str());
      const std::string back = "UPDATE " + k + " SET id = (SELECT new FROM temp.map_" + k + " WHERE old = -" + k +
                               ".id) WHERE id < 0";
      c.exec(back.c_str());
    }
    if (references) {
      c.exec("INSERT INTO reference_terms_fts(rowid, terms) SELECT id, terms FROM temp.terms");
      c.exec("DROP TABLE temp.terms");
    }
    Statement id(c, "UPDATE meta SET value = ?1 WHERE key = 'database_id'");
    id.bindInt(1, static_cast<int64_t>(QRandomGenerator::system()->bounded(0x7FFFFFFFu)) + 1).run();
    for (const char* kind : {"compound", "property", "reference"}) {
      const std::string drop = std::string("DROP TABLE temp.map_") + kind;
      c.exec(drop.c_str());
    }
    t.commit();
    c.flush();
    c.close();
  }
  // Synced before it takes the target's name.
  if (const int f = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC); f >= 0) {
    ::fsync(f);
    ::close(f);
  }
  std::error_code ec;
  for (const char* tail : {"-wal", "-shm"}) fs::remove(temporary.string() + tail, ec);
  fs::rename(temporary, target);
  cleanup.keep = true;
}

// --- Verify ----------------------------------------------------------------------

namespace {

// Findings in report order; the count includes those not listed.
struct Found {
  std::vector<std::string> lines;
  int64_t count = 0;
  void add(std::string line) {
    ++count;
    lines.push_back(std::move(line));
  }
  void note(std::string line) { lines.push_back(std::move(line)); }
};

// What SQLite's own checks find: pages and indexes, then foreign keys.
Found FileFindings(Connection& c) {
  Found out;
  {
    Statement s(c, "PRAGMA integrity_check(200)");
    while (s.step())
      if (s.text(0) != "ok") out.add("SQLite: " + s.text(0));
  }
  {
    Statement s(c, "PRAGMA foreign_key_check");
    while (s.step())
      out.add("Table " + s.text(0) + " row " + Num(s.integer(1)) + ": refers to a missing row of " + s.text(2));
  }
  return out;
}

// The record checks, the definition table and its usage counts.
Found RecordFindings(Connection& c) {
  Found out;
  for (const SqlCheck& check : RecordChecks) {
    Statement s(c, check.sql);
    int64_t n = 0;
    while (s.step()) {
      if (++n <= ListedPerCheck) out.add(Filled(check.finding, s.integer(0), s.isNull(1) ? 0 : s.integer(1)));
      else ++out.count;
    }
    if (n > ListedPerCheck) out.note("... and " + Num(n - ListedPerCheck) + " more of the kind above");
  }
  const std::vector<Definition> table = ReadDefinitions(c);
  std::map<int16_t, const Definition*> byId;
  std::map<std::string, int16_t> names;
  for (const Definition& d : table) {
    if (!d.field()) continue;
    byId[d.id] = &d;
    const std::string upper = FoldUpperLatin1(d.name);
    if (auto [it, fresh] = names.emplace(upper, d.id); !fresh)
      out.add("Definition " + text::FromBoundary(d.name) + ": the name is used twice (ids " + Num(it->second) +
              " and " + Num(d.id) + ")");
  }
  for (const Definition& d : table) {
    if (!d.field() || d.parentId == 0) continue;
    const auto p = byId.find(d.parentId);
    if (p == byId.end() || p->second->dataType != TypeContainer)
      out.add("Definition " + text::FromBoundary(d.name) + ": its group " + Num(d.parentId) +
              " is missing or no container");
  }
  const std::map<int16_t, int32_t> usage = CountedUsage(c);
  for (const Definition& d : table) {
    if (d.free() || d.id == 0) continue;
    const auto u = usage.find(d.id);
    const int32_t counted = u == usage.end() ? 0 : u->second;
    if (counted != d.usageCount)
      out.add("Definition " + text::FromBoundary(d.name) + ": usage count " + Num(d.usageCount) + ", " +
              Num(counted) + " properties use it");
  }
  return out;
}

}  // namespace

int64_t VerifyDatabase(Database& db, const FindingSink& finding, const MaintenanceTick& tick,
                       bool& stopped) {
  Connection& c = db.connection();
  stopped = false;
  StructureWalk walk(db, StructureWalk::Keep::Nothing);
  // SQLite's check of every page runs on a connection of its own beside
  // the structures; the session's connection answers the record checks.
  std::future<Found> pages;
  if (walk.ownReads()) {
    walk.start();
    try {
      pages = std::async(std::launch::async, [file = db.file()] {
        Connection own = Connection::Open(file, Connection::Mode::ReadOnly);
        return FileFindings(own);
      });
    } catch (const std::system_error&) {
    }
  }
  Found head;
  bool headDone = false;
  if (!pages.valid()) {
    head = FileFindings(c);
    headDone = true;
  }
  Found records = RecordFindings(c);
  int64_t found = 0;
  // The findings of SQLite's checks come first, then those of the
  // records, then the structures' in compound order.
  std::vector<std::string> waiting;
  auto flushHead = [&](bool wait) {
    if (!headDone) {
      if (!wait && pages.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
      try {
        head = pages.get();
      } catch (const std::exception&) {
        head = FileFindings(c);   // met again where the session sees the file
      }
      headDone = true;
    }
    for (Found* f : {&head, &records}) {
      for (const std::string& line : f->lines) finding(line);
      found += f->count;
      *f = Found{};
    }
    for (const std::string& line : waiting) finding(line);
    waiting.clear();
  };
  flushHead(false);
  auto add = [&](std::string line) {
    ++found;
    if (headDone) finding(line);
    else waiting.push_back(std::move(line));
  };
  int64_t done = 0;
  while (Piece* piece = walk.next()) {
    if (!piece->failure.empty()) {
      const auto [from, to] = walk.span(piece->index);
      add("Compounds #" + Num(from) + " to #" + Num(to) + ": the structures cannot be read: " + piece->failure);
    }
    for (const Outcome& o : piece->outcomes) {
      if (!o.readable)
        add("Compound #" + Num(o.compound) + ": the stored structure cannot be read: " + o.problem);
      else if (!o.differences.empty())
        add("Compound #" + Num(o.compound) + ": stored " + Join(o.differences, ", ") + " differ from the structure");
    }
    done += piece->rows;
    flushHead(false);
    if (tick && !tick(done, walk.total())) {
      stopped = true;
      break;
    }
  }
  walk.finish();
  flushHead(true);
  return found;
}

// --- Rebuild -------------------------------------------------------------------------

namespace {

void WriteFacts(Connection& c, const Outcome& o) {
  const chem::StructureFacts& n = o.fresh;
  Statement s(c,
              "UPDATE structure SET pickle = ?2, fingerprint = ?3, canonical_smiles = ?4, heavy_atoms = ?5, "
              "bonds = ?6 WHERE compound_id = ?1");
  s.bindInt(1, o.compound);
  if (n.pickle.empty()) s.bindNull(2); else s.bindBlob(2, n.pickle);
  if (n.fingerprint.empty()) s.bindNull(3); else s.bindBlob(3, n.fingerprint);
  if (n.canonicalSmiles.empty()) s.bindNull(4); else s.bindText(4, n.canonicalSmiles);
  s.bindInt(5, n.heavyAtoms).bindInt(6, n.bonds).run();
  Statement m(c, "UPDATE compound SET formula = ?2, mass_milli = ?3 WHERE id = ?1");
  m.bindInt(1, o.compound);
  if (o.freshFormula.empty()) m.bindText(2, o.storedFormula); else m.bindText(2, o.freshFormula);
  if (n.massMilli > 0) m.bindInt(3, n.massMilli); else m.bindNull(3);
  m.run();
  Statement clear(c, "DELETE FROM compound_element WHERE compound_id = ?1");
  clear.bindInt(1, o.compound).run();
  Statement e(c, "INSERT INTO compound_element(compound_id, z, count) VALUES (?1, ?2, ?3)");
  for (const chem::ElementCount& x : n.elements) {
    e.bindInt(1, o.compound).bindInt(2, x.z).bindInt(3, x.count).run();
    e.reset();
  }
}

// The structures' facts rewritten where they differ (every one with all);
// every change named.
int64_t RebuildStructures(Connection& c, StructureWalk& walk, const FindingSink& repair,
                          const MaintenanceTick& tick, bool& stopped) {
  int64_t repairs = 0, done = 0;
  while (Piece* piece = walk.next()) {
    if (piece->error) std::rethrow_exception(piece->error);
    {
      std::lock_guard<std::mutex> turn(walk.connectionLock());
      for (const Outcome& o : piece->outcomes) {
        if (!o.readable) {
          if (repair) repair("Compound #" + Num(o.compound) + ": the stored structure cannot be read (" +
                             o.problem + "); left as it is");
          continue;
        }
        if (!o.kept) continue;
        WriteFacts(c, o);
        if (!o.differences.empty()) {
          ++repairs;
          if (repair) repair("Compound #" + Num(o.compound) + ": " + Join(o.differences, ", ") + " recomputed");
        }
      }
    }
    done += piece->rows;
    if (tick && !tick(done, walk.total())) {
      stopped = true;
      return repairs;
    }
  }
  return repairs;
}

// Ends the walk's workers before the transaction rolls back: they may read
// on the same connection.
struct WorkersFirst {
  StructureWalk& walk;
  ~WorkersFirst() { walk.finish(); }
};

void RebuildReferenceTerms(Connection& c) {
  c.exec("DELETE FROM reference_terms_fts");
  std::vector<int64_t> ids;
  {
    Statement s(c, "SELECT id FROM reference WHERE deleted = 0 ORDER BY id");
    while (s.step()) ids.push_back(s.integer(0));
  }
  Statement ins(c, "INSERT INTO reference_terms_fts(rowid, terms) VALUES (?1, ?2)");
  for (int64_t id : ids) {
    ins.bindInt(1, id).bindText(2, ReferenceTerms(c, id)).run();
    ins.reset();
  }
}

}  // namespace

int64_t RebuildDatabase(Database& db, const FindingSink& repair, const MaintenanceTick& tick,
                        bool& stopped) {
  Connection& c = db.connection();
  stopped = false;
  // Made before the transaction: the structures are worked out from the
  // committed file while this connection repairs the rest.
  StructureWalk walk(db, StructureWalk::Keep::Differing);
  Transaction t(c);
  const WorkersFirst workersFirst{walk};
  if (walk.ownReads()) walk.start();
  int64_t repairs = 0;
  // Properties whose compound is gone are marked deleted, as a delete
  // would leave them.
  {
    std::vector<int64_t> orphans;
    Statement s(c, RecordChecks[0].sql);
    while (s.step()) orphans.push_back(s.integer(0));
    Statement numbers(c,
                      "DELETE FROM property_number WHERE entry_id IN "
                      "(SELECT entry_id FROM property_entry WHERE property_id = ?1)");
    Statement entries(c, "DELETE FROM property_entry WHERE property_id = ?1");
    Statement row(c,
                  "UPDATE property SET deleted = 1, compound_id = NULL, reference_id = NULL, "
                  "group_id = NULL, binary_kind = 0, binary_value = 0, binary_data = NULL, "
                  "created_at = NULL, created_by = NULL, updated_at = NULL, updated_by = NULL WHERE id = ?1");
    for (int64_t id : orphans) {
      for (Statement* st : {&numbers, &entries, &row}) {
        st->bindInt(1, id).run();
        st->reset();
      }
      ++repairs;
      repair("Property #" + Num(id) + ": its compound is missing; marked deleted");
    }
  }
  // Links to records that are gone are cleared.
  for (int k : {1, 2, 3}) {
    std::vector<std::pair<int64_t, int64_t>> rows;
    Statement s(c, RecordChecks[k].sql);
    while (s.step()) rows.emplace_back(s.integer(0), s.integer(1));
    Statement fix(c, k == 1 ? "UPDATE property SET reference_id = NULL WHERE id = ?1"
                            : "UPDATE property SET binary_value = 0 WHERE id = ?1");
    for (const auto& [id, target] : rows) {
      fix.bindInt(1, id).run();
      fix.reset();
      ++repairs;
      repair(Filled(RecordChecks[k].finding, id, target) + "; link cleared");
    }
  }
  // What follows touches no structure, so it runs while the workers read;
  // its lines go after the structures' in the report.
  std::vector<std::string> later;
  auto note = [&](std::string line) {
    ++repairs;
    later.push_back(std::move(line));
  };
  const bool goOn = !tick || tick(0, walk.total());
  // Element counts of compounds with only a formula.
  if (const datafile::ElementTable* table = datafile::Elements(); table && goOn) {
    std::vector<std::pair<int64_t, std::string>> rows;
    Statement s(c,
                "SELECT c.id, c.formula FROM compound c WHERE c.deleted = 0 AND c.formula IS NOT NULL AND "
                "c.formula <> '' AND NOT EXISTS (SELECT 1 FROM structure s WHERE s.compound_id = c.id)");
    while (s.step()) rows.emplace_back(s.integer(0), s.text(1));
    Statement stored(c, "SELECT z, count FROM compound_element WHERE compound_id = ?1 ORDER BY z");
    Statement clear(c, "DELETE FROM compound_element WHERE compound_id = ?1");
    Statement ins(c, "INSERT INTO compound_element(compound_id, z, count) VALUES (?1, ?2, ?3)");
    for (const auto& [id, formula] : rows) {
      std::vector<chem::ElementCount> counts;
      int32_t charge = 0;
      std::string why;
      if (!chem::ParseFormula(formula, *table, counts, charge, why)) continue;
      std::vector<std::pair<int64_t, int64_t>> want, have;
      for (const chem::ElementCount& e : counts) want.emplace_back(e.z, e.count);
      std::sort(want.begin(), want.end());
      stored.bindInt(1, id);
      while (stored.step()) have.emplace_back(stored.integer(0), stored.integer(1));
      stored.reset();
      if (want == have) continue;
      clear.bindInt(1, id).run();
      clear.reset();
      for (const auto& [z, n] : want) {
        ins.bindInt(1, id).bindInt(2, z).bindInt(3, n).run();
        ins.reset();
      }
      note("Compound #" + Num(id) + ": element counts recomputed from the formula");
    }
  }
  // Usage counts.
  if (goOn) {
    const std::map<int16_t, int32_t> usage = CountedUsage(c);
    std::map<int16_t, int32_t> deltas;
    for (const Definition& d : ReadDefinitions(c)) {
      if (d.free() || d.id == 0) continue;
      const auto u = usage.find(d.id);
      const int32_t counted = u == usage.end() ? 0 : u->second;
      if (counted == d.usageCount) continue;
      deltas[d.id] = counted - d.usageCount;
      note("Definition " + text::FromBoundary(d.name) + ": usage count set to " + Num(counted));
    }
    AddUsage(c, deltas);
  }
  // The indexes: each missing or stray entry named, then all rebuilt.
  if (goOn) {
    for (int k = 6; k <= 10; ++k) {
      Statement s(c, RecordChecks[k].sql);
      int64_t n = 0;
      while (s.step()) {
        if (++n <= ListedPerCheck) later.push_back(Filled(RecordChecks[k].finding, s.integer(0), s.integer(1)) + "; index rebuilt");
        ++repairs;
      }
    }
    c.exec("INSERT INTO compound_name_fts(compound_name_fts) VALUES ('rebuild')");
    c.exec("INSERT INTO property_text_fts(property_text_fts) VALUES ('rebuild')");
    RebuildReferenceTerms(c);
  }
  if (!goOn || (tick && !tick(0, walk.total()))) {
    stopped = true;
    return 0;   // rolled back: nothing changed
  }
  walk.start();
  repairs += RebuildStructures(c, walk, repair, tick, stopped);
  walk.finish();
  if (stopped) return 0;   // rolled back: nothing changed
  for (const std::string& line : later) repair(line);
  store::StoreFormulaCountsBeforeCommit(c);
  t.commit();
  return repairs;
}

void RebuildCompoundIndex(Database& db) {
  Connection& c = db.connection();
  StructureWalk walk(db, StructureWalk::Keep::All);
  Transaction t(c);
  const WorkersFirst workersFirst{walk};
  if (walk.ownReads()) walk.start();
  c.exec("INSERT INTO compound_name_fts(compound_name_fts) VALUES ('rebuild')");
  c.exec("INSERT INTO property_text_fts(property_text_fts) VALUES ('rebuild')");
  bool stopped = false;
  RebuildStructures(c, walk, {}, {}, stopped);
  walk.finish();
  t.commit();
}

void RebuildReferenceIndex(Database& db) {
  Connection& c = db.connection();
  Transaction t(c);
  {
    std::vector<std::tuple<int64_t, std::string>> rows;
    Statement s(c, "SELECT person_id, name FROM reference_person");
    while (s.step()) rows.emplace_back(s.integer(0), s.text(1));
    Statement u(c, "UPDATE reference_person SET index_form = ?2 WHERE person_id = ?1");
    for (const auto& [id, name] : rows) {
      u.bindInt(1, id).bindText(2, PersonIndexForm(name)).run();
      u.reset();
    }
  }
  {
    std::vector<std::tuple<int64_t, std::string>> rows;
    Statement s(c, "SELECT keyword_id, keyword FROM reference_keyword");
    while (s.step()) rows.emplace_back(s.integer(0), s.text(1));
    Statement u(c, "UPDATE reference_keyword SET index_form = ?2 WHERE keyword_id = ?1");
    for (const auto& [id, k] : rows) {
      u.bindInt(1, id).bindText(2, KeywordIndexForm(k)).run();
      u.reset();
    }
  }
  {
    std::vector<std::tuple<int64_t, std::string>> rows;
    Statement s(c, "SELECT id, source FROM reference WHERE deleted = 0 AND source IS NOT NULL");
    while (s.step()) rows.emplace_back(s.integer(0), s.text(1));
    Statement u(c, "UPDATE reference SET source_index = ?2 WHERE id = ?1");
    for (const auto& [id, source] : rows) {
      u.bindInt(1, id).bindText(2, SourceIndexForm(source)).run();
      u.reset();
    }
  }
  RebuildReferenceTerms(c);
  t.commit();
}

}  // namespace zt1::store
