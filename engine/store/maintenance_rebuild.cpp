// The rebuild of what the verification finds, and the rebuilds of the
// compound and reference indexes: each in one transaction.
#include "engine/store/maintenance.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <tuple>

#include "engine/chem/formula_text.h"
#include "engine/store/database.h"
#include "engine/store/definition_table.h"
#include "engine/store/fold.h"
#include "engine/store/formula_counts.h"
#include "engine/store/maintenance_internal.h"
#include "engine/store/maintenance_structure_walk.h"
#include "engine/store/reference_register.h"
#include "engine/store/sqlite.h"
#include "engine/text/latin1.h"

namespace zt1::store {

using namespace maintenance;

namespace {

// The terms a reference is found by in the word index, from its rows.
std::string ReferenceTerms(Connection& c, int64_t id) {
  std::vector<std::string> terms;
  {
    // A NULL column still adds an empty term, and an id without a row adds none of the four.
    Statement r(c, "SELECT source, volume, pages, cas_an FROM reference WHERE id = ?1");
    r.bindInt(1, id);
    if (r.step())
      for (int k = 0; k < 4; ++k) terms.push_back(FoldUtf8(r.isNull(k) ? std::string() : r.text(k)));
  }
  {
    // Sorted so that the text follows the stored order of the persons, not the order in which
    // SQLite happens to meet the rows.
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

// Writes one outcome's fresh facts over the stored ones in structure, compound and
// compound_element. The outcome must be a kept one: the walk clears the fresh facts of the others,
// and writing those would replace good values with NULLs and zeros. It takes no lock and opens no
// transaction; RebuildStructures calls it under the walk's connectionLock(), inside its caller's
// transaction.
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
  // Without a fresh block the stored one stays as it is.
  if (!n.molblock.empty()) {
    Statement b(c, "UPDATE structure SET molblock = ?2 WHERE compound_id = ?1");
    b.bindInt(1, o.compound).bindText(2, n.molblock).run();
  }
  Statement m(c, "UPDATE compound SET formula = ?2, mass_milli = ?3 WHERE id = ?1");
  m.bindInt(1, o.compound);
  // The fresh formula is empty when the walk had no element table; the stored one is then written
  // back rather than lost.
  if (o.freshFormula.empty()) m.bindText(2, o.storedFormula); else m.bindText(2, o.freshFormula);
  // The walk reads a NULL mass as 0, so a mass of 0 stored as NULL is no difference the next time.
  if (n.massMilli > 0) m.bindInt(3, n.massMilli); else m.bindNull(3);
  m.run();
  // The old rows go first, or an element that the fresh facts no longer contain would stay behind.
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
    // Set when the stretch could not be read on the session's connection either. The exception
    // passes through the caller before its commit, so nothing of the rebuild is kept.
    if (piece->error) std::rethrow_exception(piece->error);
    {
      // Workers without connections of their own read on c under this same lock. It must be
      // released before the next walk.next(), which may take it itself.
      std::lock_guard<std::mutex> turn(walk.connectionLock());
      for (const Outcome& o : piece->outcomes) {
        // Reported but not counted as a repair, since nothing is written.
        if (!o.readable) {
          if (repair) repair("Compound #" + Num(o.compound) + ": the stored structure cannot be read (" +
                             o.problem + "); left as it is");
          continue;
        }
        if (!o.kept) continue;
        WriteFacts(c, o);
        // Under Keep::All an outcome can come without differences; it is written, but neither
        // counted nor reported.
        if (!o.differences.empty()) {
          ++repairs;
          if (repair) repair("Compound #" + Num(o.compound) + ": " + Join(o.differences, ", ") + " recomputed");
        }
      }
    }
    done += piece->rows;
    // The writes made so far are still in the caller's transaction, so the caller has to look at
    // stopped before it commits.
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
  // Objects end in reverse order, so this one has to be declared after the Transaction. Following
  // a normal finish() the second call finds no threads to join.
  ~WorkersFirst() { walk.finish(); }
};

void RebuildReferenceTerms(Connection& c) {
  c.exec("DELETE FROM reference_terms_fts");
  // The ids are gathered and the query closed before the first insert. Deleted references get no
  // entry.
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

// The index form of each row's text written anew: select gives the rows'
// ids and texts, update takes an id and its form.
void RewriteIndexForms(Connection& c, const char* select, const char* update,
                       std::string (*form)(const std::string&)) {
  // The rows are read to the end before the first update, so the query never runs over a table
  // that is being changed.
  std::vector<std::tuple<int64_t, std::string>> rows;
  Statement s(c, select);
  while (s.step()) rows.emplace_back(s.integer(0), s.text(1));
  Statement u(c, update);
  for (const auto& [id, value] : rows) {
    u.bindInt(1, id).bindText(2, form(value)).run();
    u.reset();
  }
}

}  // namespace

// Repairs records and links first, then element counts, usage counts and text indexes, and the
// structures last, all in one transaction. Returns the number of repairs, or 0 with stopped set
// when tick returned false, in which case nothing is committed. An empty tick means the run cannot
// be stopped; repair has to be callable, because the record repairs call it without a test.
int64_t RebuildDatabase(Database& db, const FindingSink& repair, const MaintenanceTick& tick,
                        bool& stopped) {
  Connection& c = db.connection();
  stopped = false;
  // Made before the transaction: the structures are worked out from the
  // committed file while this connection repairs the rest.
  StructureWalk walk(db, StructureWalk::Keep::Differing);
  Transaction t(c);
  const WorkersFirst workersFirst{walk};
  // Workers with their own connections can start now. Otherwise they would read on c, which the
  // repairs below use without connectionLock(), so their start waits until those are done.
  if (walk.ownReads()) walk.start();
  int64_t repairs = 0;
  // Properties whose compound is gone are marked deleted, as a delete
  // would leave them.
  {
    // The ids are collected before any row is changed, since marking a property deleted may alter
    // what the check finds.
    std::vector<int64_t> orphans;
    Statement s(c, RecordChecks[0].sql);
    while (s.step()) orphans.push_back(s.integer(0));
    // The numbers are found through the property's entries, so they must be deleted before the
    // entries are.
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
    // Check 1 concerns the reference_id column; checks 2 and 3 concern links held in binary_value,
    // where 0 stands for no link. The binary_kind stays.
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
  // A first chance to stop. When tick returns false, the blocks below are skipped and the function
  // leaves before the structures.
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
      // A formula that cannot be parsed leaves the stored counts alone and is not reported.
      if (!chem::ParseFormula(formula, *table, counts, charge, why)) continue;
      std::vector<std::pair<int64_t, int64_t>> want, have;
      for (const chem::ElementCount& e : counts) want.emplace_back(e.z, e.count);
      // The stored pairs come ordered by z and vectors compare element by element, so (8,1),(1,2)
      // must become (1,2),(8,1) before the comparison.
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
    // Counted on c inside the transaction, so the entries deleted with the orphaned properties
    // above are already gone.
    const std::map<int16_t, int32_t> usage = CountedUsage(c);
    std::map<int16_t, int32_t> deltas;
    for (const Definition& d : ReadDefinitions(c)) {
      if (d.free() || d.id == 0) continue;
      const auto u = usage.find(d.id);
      const int32_t counted = u == usage.end() ? 0 : u->second;
      if (counted == d.usageCount) continue;
      // The difference is passed on, not the total: a stored 5 and a counted 3 give -2.
      deltas[d.id] = counted - d.usageCount;
      note("Definition " + text::FromBoundary(d.name) + ": usage count set to " + Num(counted));
    }
    AddUsage(c, deltas);
  }
  // The indexes: each missing or stray entry named, then all rebuilt.
  if (goOn) {
    // The checks must run before the rebuilds below, which would leave them nothing to find.
    for (int k = 6; k <= 10; ++k) {
      Statement s(c, RecordChecks[k].sql);
      int64_t n = 0;
      while (s.step()) {
        // Only the first ListedPerCheck findings of a check are named, but each one counts: with a
        // limit of 10, 12 findings give 10 lines and 12 repairs.
        if (++n <= ListedPerCheck) later.push_back(Filled(RecordChecks[k].finding, s.integer(0), s.integer(1)) + "; index rebuilt");
        ++repairs;
      }
    }
    // The FTS5 command 'rebuild' discards the index and builds it again from the table's content.
    // The reference terms are put together from several tables, so they are written by hand
    // instead.
    c.exec("INSERT INTO compound_name_fts(compound_name_fts) VALUES ('rebuild')");
    c.exec("INSERT INTO property_text_fts(property_text_fts) VALUES ('rebuild')");
    RebuildReferenceTerms(c);
  }
  if (!goOn || (tick && !tick(0, walk.total()))) {
    stopped = true;
    return 0;   // rolled back: nothing changed
  }
  // Does nothing if the workers already run. From here until finish(), c is used only under
  // connectionLock(), so workers may share it.
  walk.start();
  repairs += RebuildStructures(c, walk, repair, tick, stopped);
  // The workers must be gone before the steps below use c without the lock.
  walk.finish();
  if (stopped) return 0;   // rolled back: nothing changed
  for (const std::string& line : later) repair(line);
  // Comes after the last change to formulas and element counts, and before the commit so that both
  // are stored together.
  store::StoreFormulaCountsBeforeCommit(c);
  t.commit();
  return repairs;
}

// Rebuilds both text indexes and writes the facts of each readable structure of a live compound
// again, even where they agree with the stored ones, because the walk keeps all outcomes. The walk
// is made before the transaction, since an open one would deny its workers connections of their
// own.
void RebuildCompoundIndex(Database& db) {
  Connection& c = db.connection();
  StructureWalk walk(db, StructureWalk::Keep::All);
  Transaction t(c);
  const WorkersFirst workersFirst{walk};
  if (walk.ownReads()) walk.start();
  c.exec("INSERT INTO compound_name_fts(compound_name_fts) VALUES ('rebuild')");
  c.exec("INSERT INTO property_text_fts(property_text_fts) VALUES ('rebuild')");
  bool stopped = false;
  // Without a sink nothing is reported, and without a tick stopped stays false, so it needs no
  // check before the commit.
  RebuildStructures(c, walk, {}, {}, stopped);
  walk.finish();
  t.commit();
}

// Writes the index forms of persons, keywords and sources anew, then the word index, in one
// transaction. No structure is read, so no walk is needed.
void RebuildReferenceIndex(Database& db) {
  Connection& c = db.connection();
  Transaction t(c);
  RewriteIndexForms(c, "SELECT person_id, name FROM reference_person",
                    "UPDATE reference_person SET index_form = ?2 WHERE person_id = ?1", PersonIndexForm);
  RewriteIndexForms(c, "SELECT keyword_id, keyword FROM reference_keyword",
                    "UPDATE reference_keyword SET index_form = ?2 WHERE keyword_id = ?1", KeywordIndexForm);
  // Sources are limited to live references that have one; the person and keyword rows above are
  // taken whatever the state of their reference.
  RewriteIndexForms(c, "SELECT id, source FROM reference WHERE deleted = 0 AND source IS NOT NULL",
                    "UPDATE reference SET source_index = ?2 WHERE id = ?1", SourceIndexForm);
  RebuildReferenceTerms(c);
  t.commit();
}

}  // namespace zt1::store
