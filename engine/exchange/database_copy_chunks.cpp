// The copy in chunks of records moved inside SQLite, the source attached
// read-only to the target's connection.
#include "engine/exchange/database_copy_internal.h"

#include <sqlite3.h>

namespace zt1::exchange::database_copy {

// Keeps the characters listed in the test as they are and writes each other byte as a percent sign
// and two hex digits. A space (0x20) gives c >> 4 = 2 and c & 0xF = 0, so "a b" becomes "a%20b".
// The slash is kept because it separates the parts of the path.
std::string ReadOnlyUri(const fs::path& file) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  const std::string path = fs::absolute(file).native();
  // The loop variable is unsigned on purpose: with a signed char a byte of 0x80 or more would be
  // negative, and c >> 4 would index before the start of hex. The UTF-8 bytes C3 A9 come out as
  // %C3%A9.
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 0xF];
    }
  }
  return uri + "?mode=ro";
}

// Gets everything ready that the bulk methods read: the attached source, the empty map tables and
// the two translation tables. defs_ and types_ must be filled before the call, because they are
// copied into temporary tables here and not looked at again by the SQL. On false nothing has been
// copied, and the caller can take another path.
bool Copy::attach() {
  // The ATTACH below names the source by a URI. Without this build option SQLite takes such a name
  // for a plain file name unless URIs were switched on some other way, so the method declines
  // before it touches the connection.
  if (sqlite3_compileoption_used("USE_URI") == 0) return false;
  try {
    Statement a(dst_, "ATTACH ?1 AS copy_source");
    a.bindText(1, ReadOnlyUri(sourceFile_)).run();
    // Set as soon as the ATTACH has gone through, because detach() does nothing while it is false.
    // A later failure in this block then still gets the source detached.
    attached_ = true;
    // The source must be the engine's own kind of file, seen the same way.
    const int64_t live = dst_.queryInt("SELECT count(*) FROM copy_source.compound WHERE deleted = 0");
    // The live compounds are counted through both connections. If they differ, say 5 here and 7
    // there, the two do not see the same contents and the bulk path is refused. A file without a
    // compound table throws instead and ends in the catch below with the same result.
    if (live != src_.queryInt("SELECT count(*) FROM compound WHERE deleted = 0")) {
      detach();
      return false;
    }
    // Temporary tables live as long as the connection, and detach() swallows a failed drop, so
    // tables of an earlier copy may still be there. Without these drops the CREATE statements
    // would then fail.
    dst_.exec("DROP TABLE IF EXISTS temp.copy_references");
    dst_.exec("DROP TABLE IF EXISTS temp.copy_compounds");
    dst_.exec("DROP TABLE IF EXISTS temp.copy_properties");
    dst_.exec("DROP TABLE IF EXISTS temp.copy_entries");
    dst_.exec("DROP TABLE IF EXISTS temp.copy_definitions");
    dst_.exec("DROP TABLE IF EXISTS temp.copy_types");
    // In the map tables "new" is the row's own key, so a chunk can be picked with BETWEEN on the
    // new numbers. UNIQUE on "old" gives the index for translating a source number and refuses to
    // map one record twice. A clash of 1 means that the registry number is already taken in the
    // target.
    dst_.exec("CREATE TEMP TABLE copy_references(new INTEGER PRIMARY KEY, old INTEGER NOT NULL UNIQUE, "
              "clash INTEGER NOT NULL)");
    dst_.exec("CREATE TEMP TABLE copy_compounds(new INTEGER PRIMARY KEY, old INTEGER NOT NULL UNIQUE, "
              "clash INTEGER NOT NULL)");
    // compound, reference, grp and value hold numbers of the target, already translated, so the
    // insert into main.property needs no further lookups.
    dst_.exec("CREATE TEMP TABLE copy_properties(new INTEGER PRIMARY KEY, old INTEGER NOT NULL UNIQUE, "
              "compound INTEGER, reference INTEGER, grp INTEGER, value INTEGER)");
    dst_.exec("CREATE TEMP TABLE copy_entries(new INTEGER PRIMARY KEY, old INTEGER NOT NULL UNIQUE, "
              "property INTEGER NOT NULL, def INTEGER NOT NULL)");
    // This table and copy_types are keyed the other way round, by the old number, since they are
    // only asked for the new number of an old one. Several old numbers may share one new number
    // here.
    dst_.exec("CREATE TEMP TABLE copy_definitions(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)");
    dst_.exec("CREATE TEMP TABLE copy_types(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)");
    // Read once for the whole source. It decides in bulkProperties whether the new entry numbers
    // must be known beforehand.
    hasNumbers_ = dst_.queryInt("SELECT EXISTS (SELECT 1 FROM copy_source.property_number)") != 0;
    Statement d(dst_, "INSERT INTO temp.copy_definitions(old, new) VALUES (?1, ?2)");
    for (const auto& [from, to] : defs_) {
      d.bindInt(1, from).bindInt(2, to).run();
      d.reset();
    }
    Statement t(dst_, "INSERT INTO temp.copy_types(old, new) VALUES (?1, ?2)");
    for (const auto& [from, to] : types_) {
      t.bindInt(1, from).bindInt(2, to).run();
      t.reset();
    }
    return true;
  } catch (const store::Error&) {
    // If the ATTACH itself failed, attached_ is still false and this does nothing; otherwise it
    // removes whatever part of the setup was reached.
    detach();
    return false;
  }
}

void Copy::detach() {
  // While open_ is set the call leaves everything in place, with attached_ still true, so that a
  // later call can do the work.
  if (!attached_ || open_) return;
  // Cleared before the statements run, so a second call does nothing even if one of them fails.
  attached_ = false;
  for (const char* sql : {"DROP TABLE IF EXISTS temp.copy_references", "DROP TABLE IF EXISTS temp.copy_compounds",
                          "DROP TABLE IF EXISTS temp.copy_properties", "DROP TABLE IF EXISTS temp.copy_entries",
                          "DROP TABLE IF EXISTS temp.copy_definitions", "DROP TABLE IF EXISTS temp.copy_types",
                          "DETACH copy_source"}) {
    // One try per statement: a drop that fails must not keep the following ones, and the DETACH at
    // the end, from running. Nothing is thrown, so attach() can call this from its catch block.
    try {
      dst_.exec(sql);
    } catch (...) {
    }
  }
}

bool Copy::chunkDone(const char* kind, int64_t records) {
  inBatch_ += records;
  // A batch ends only between chunks, so it may run over its size: at 9500 records a chunk of 1000
  // makes 10500, and then it is committed. The next batch is begun at once because the bulk
  // methods go on writing without a begin() of their own.
  if (inBatch_ >= batch_) {
    commit();
    begin();
  }
  return turn(kind);
}

// The select must give the id, the registry number and the clash flag, in that order, for ids
// above ?1 and at most ?2 rows. last is the last source id read and next the first free new
// number; the caller keeps both between calls, and that is how one chunk follows on the other.
std::pair<int64_t, int64_t> Copy::mapChunk(const char* selectSql, const char* insertSql, const RecordSet* chosen,
                                         int64_t& last, int64_t& next, const char* problemKey,
                                         const char* label) {
  const int64_t first = next;
  Statement rows(dst_, selectSql);
  Statement ins(dst_, insertSql);
  bool more = true;
  // With a filter one select may yield too few records, so the select is repeated from last on. If
  // 300 of the first 1000 rows are chosen, the next round adds up to 700 more. A round without any
  // row leaves more false and ends the loop: the source is used up.
  while (more && next - first < chunk_) {
    rows.bindInt(1, last).bindInt(2, chunk_);
    more = false;
    while (rows.step()) {
      more = true;
      const int64_t old = rows.integer(0);
      // Moved on before the filter is asked. If it stood still on skipped rows, a round with no
      // chosen record would read the same rows again without end.
      last = old;
      // Skipped before a number is taken, so the new numbers have no gaps and the caller may count
      // a chunk as b - a + 1.
      if (chosen && !chosen->count(old)) continue;
      const int64_t id = next++;
      const bool clash = rows.integer(2) != 0;
      // The record is still mapped and copied; the flag stored with it makes the caller's insert
      // write NULL for the registry number.
      if (clash) registryTaken(problemKey, label, old, rows.integer(1), id);
      ins.bindInt(1, id).bindInt(2, old).bindInt(3, clash ? 1 : 0).run();
      ins.reset();
      // The select is left in the middle here. last stands on the record just mapped, so the next
      // call takes up the rows that were not read.
      if (next - first >= chunk_) break;
    }
    rows.reset();
  }
  // If nothing was mapped, next still equals first and the pair is for example {41, 40}. The
  // callers take b < a as the end.
  return {first, next - 1};
}

// Opens the first batch of the bulk path and leaves one open when it returns true. bulkCompounds
// and bulkProperties begin none at their start, so this method has to run before them.
bool Copy::bulkReferences() {
  // New numbers start above the highest one in use, deleted rows included: 41 after 40, and 1 in
  // an empty table. The maximum is read once, and mapChunk carries next on from there.
  int64_t next = dst_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM main.reference"), last = 0;
  begin();
  for (;;) {
    const auto [a, b] = mapChunk(
        "SELECT id, registry_no, registry_no IS NOT NULL AND EXISTS "
        "(SELECT 1 FROM main.reference r WHERE r.registry_no = s.registry_no) "
        "FROM copy_source.reference s WHERE deleted = 0 AND id > ?1 ORDER BY id LIMIT ?2",
        "INSERT INTO temp.copy_references(new, old, clash) VALUES (?1, ?2, ?3)",
        filter_ ? &filter_->references : nullptr, last, next, "refreg", "Reference");
    if (b < a) return true;
    // SQLite keeps the table order of a CROSS JOIN, so the mapped chunk drives the statement and
    // the source rows are looked up by their old number. A document type without a mapping becomes
    // 0. The times are taken over from the source, while both user columns get the user bound at
    // ?3.
    Statement rows(dst_,
                   "INSERT INTO main.reference(id, deleted, registry_no, cas_an, doc_type, year, volume, "
                   "pages, first_page, source, source_index, created_at, created_by, updated_at, updated_by) "
                   "SELECT m.new, 0, CASE WHEN m.clash THEN NULL ELSE s.registry_no END, s.cas_an, "
                   "COALESCE((SELECT t.new FROM temp.copy_types t WHERE t.old = s.doc_type), 0), s.year, "
                   "s.volume, s.pages, s.first_page, s.source, s.source_index, s.created_at, ?3, "
                   "s.updated_at, ?3 "
                   "FROM temp.copy_references m CROSS JOIN copy_source.reference s ON s.id = m.old "
                   "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new");
    rows.bindInt(1, a).bindInt(2, b);
    bindUser(rows, 3);
    rows.run();
    // The rows that hang on a reference are moved for the same range of new numbers before
    // chunkDone() can commit, so no commit there separates a reference from its persons, keywords
    // and terms.
    Statement persons(dst_,
                      "INSERT INTO main.reference_person(reference_id, role, position, name, index_form) "
                      "SELECT m.new, p.role, p.position, p.name, p.index_form "
                      "FROM temp.copy_references m CROSS JOIN copy_source.reference_person p ON p.reference_id = m.old "
                      "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new, p.role, p.position");
    persons.bindInt(1, a).bindInt(2, b).run();
    Statement keywords(dst_,
                       "INSERT INTO main.reference_keyword(reference_id, position, keyword, index_form) "
                       "SELECT m.new, k.position, k.keyword, k.index_form "
                       "FROM temp.copy_references m CROSS JOIN copy_source.reference_keyword k "
                       "ON k.reference_id = m.old "
                       "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new, k.position");
    keywords.bindInt(1, a).bindInt(2, b).run();
    // Each copied reference gets a row in the word index under its new number; where the source
    // has none, the terms are an empty string.
    Statement terms(dst_,
                    "INSERT INTO main.reference_terms_fts(rowid, terms) "
                    "SELECT m.new, COALESCE((SELECT f.terms FROM copy_source.reference_terms_fts f "
                    "WHERE f.rowid = m.old), '') "
                    "FROM temp.copy_references m WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new");
    terms.bindInt(1, a).bindInt(2, b).run();
    const int64_t n = b - a + 1;
    refCount_ += n;
    added_ += static_cast<int32_t>(n);
    records_ += n;
    // On false the loop ends after a complete chunk. On true the next mapChunk goes on behind
    // last.
    if (!chunkDone("references", n)) return false;
  }
}

// Works chunk by chunk as bulkReferences does, inside the batch that method left open. The one
// difference is mixture_of, which the insert leaves out: the compound it names may come in a later
// chunk and have no new number yet.
bool Copy::bulkCompounds() {
  int64_t next = dst_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM main.compound"), last = 0;
  for (;;) {
    const auto [a, b] = mapChunk(
        "SELECT id, registry_no, registry_no IS NOT NULL AND EXISTS "
        "(SELECT 1 FROM main.compound c WHERE c.registry_no = s.registry_no) "
        "FROM copy_source.compound s WHERE deleted = 0 AND id > ?1 ORDER BY id LIMIT ?2",
        "INSERT INTO temp.copy_compounds(new, old, clash) VALUES (?1, ?2, ?3)",
        filter_ ? &filter_->compounds : nullptr, last, next, "compreg", "Compound");
    if (b < a) return true;
    Statement rows(dst_,
                   "INSERT INTO main.compound(id, deleted, registry_no, cas_no, formula, mass_milli, "
                   "created_at, created_by, updated_at, updated_by) "
                   "SELECT m.new, 0, CASE WHEN m.clash THEN NULL ELSE s.registry_no END, s.cas_no, s.formula, "
                   "s.mass_milli, s.created_at, ?3, s.updated_at, ?3 "
                   "FROM temp.copy_compounds m CROSS JOIN copy_source.compound s ON s.id = m.old "
                   "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new");
    rows.bindInt(1, a).bindInt(2, b);
    bindUser(rows, 3);
    rows.run();
    {
      // Remembers the links for later as pairs of the new number of the mixture and the old number
      // of its partner. A compound now numbered 12 whose source row names 90 is kept as (12, 90).
      Statement mixtures(dst_,
                         "SELECT m.new, s.mixture_of FROM temp.copy_compounds m "
                         "CROSS JOIN copy_source.compound s ON s.id = m.old "
                         "WHERE m.new BETWEEN ?1 AND ?2 AND s.mixture_of IS NOT NULL ORDER BY m.new");
      mixtures.bindInt(1, a).bindInt(2, b);
      while (mixtures.step()) mixtures_.emplace_back(mixtures.integer(0), mixtures.integer(1));
    }
    Statement names(dst_,
                    "INSERT INTO main.compound_name(compound_id, position, name, name_fold) "
                    "SELECT m.new, n.position, n.name, n.name_fold "
                    "FROM temp.copy_compounds m CROSS JOIN copy_source.compound_name n ON n.compound_id = m.old "
                    "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new, n.position");
    names.bindInt(1, a).bindInt(2, b).run();
    Statement elements(dst_,
                       "INSERT INTO main.compound_element(compound_id, z, count) "
                       "SELECT m.new, e.z, e.count "
                       "FROM temp.copy_compounds m CROSS JOIN copy_source.compound_element e ON e.compound_id = m.old "
                       "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new, e.z");
    elements.bindInt(1, a).bindInt(2, b).run();
    // The join is an inner one, so a compound without a structure in the source simply gets no row
    // here.
    Statement structures(dst_,
                         "INSERT INTO main.structure(compound_id, molblock, pickle, fingerprint, extras, "
                         "canonical_smiles, heavy_atoms, bonds, depiction) "
                         "SELECT m.new, s.molblock, s.pickle, s.fingerprint, s.extras, s.canonical_smiles, "
                         "s.heavy_atoms, s.bonds, s.depiction "
                         "FROM temp.copy_compounds m CROSS JOIN copy_source.structure s ON s.compound_id = m.old "
                         "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new");
    structures.bindInt(1, a).bindInt(2, b).run();
    const int64_t n = b - a + 1;
    compoundCount_ += n;
    added_ += static_cast<int32_t>(n);
    records_ += n;
    if (!chunkDone("compounds", n)) return false;
  }
}

// Works in three steps over one range of ids: find the range, report the rows with a problem, map
// the rows that can be copied. temp.copy_properties must be empty on entry, because its row count
// is taken as the size of this chunk.
bool Copy::mapPropertiesInSql(int64_t& last, int64_t& next, int64_t& seen) {
  int64_t upTo = 0;
  {
    // The limit sits in the inner select so that it applies before max and count. With a chunk of
    // 3 and live ids 2, 5, 9 and 11 after last, upTo is 9 and seen is 3; the next call starts
    // above 9.
    Statement range(dst_,
                    "SELECT max(id), count(*) FROM (SELECT id FROM copy_source.property "
                    "WHERE deleted = 0 AND id > ?1 ORDER BY id LIMIT ?2)");
    range.bindInt(1, last).bindInt(2, chunk_);
    // An aggregate gives a row even when there is nothing to count, so it is the count of 0 that
    // marks the end of the source. last, next and seen are then left unchanged.
    if (!range.step() || range.integer(1) == 0) return false;
    upTo = range.integer(0);
    seen = range.integer(1);
  }
  // The joins to lc and lr carry the kind in their condition, so at most one of them can match a
  // property. The WHERE clause repeats the tests of the selected columns, which keeps rows without
  // a problem from coming out at all.
  Statement problems(dst_,
                     "SELECT p.id, cm.new IS NULL, dg.new IS NULL OR EXISTS (SELECT 1 FROM "
                     "copy_source.property_entry e WHERE e.property_id = p.id AND NOT EXISTS "
                     "(SELECT 1 FROM temp.copy_definitions d WHERE d.old = e.definition_id)), "
                     "p.reference_id IS NOT NULL AND rm.new IS NULL, p.binary_kind, p.binary_value, "
                     "(p.binary_kind = 4 AND lc.new IS NULL) OR (p.binary_kind = 5 AND lr.new IS NULL) "
                     "FROM copy_source.property p "
                     "LEFT JOIN temp.copy_compounds cm ON cm.old = p.compound_id "
                     "LEFT JOIN temp.copy_definitions dg ON dg.old = p.group_id "
                     "LEFT JOIN temp.copy_references rm ON rm.old = p.reference_id "
                     "LEFT JOIN temp.copy_compounds lc ON p.binary_kind = 4 AND lc.old = p.binary_value "
                     "LEFT JOIN temp.copy_references lr ON p.binary_kind = 5 AND lr.old = p.binary_value "
                     "WHERE p.deleted = 0 AND p.id > ?1 AND p.id <= ?2 AND (cm.new IS NULL OR dg.new IS NULL "
                     "OR (p.reference_id IS NOT NULL AND rm.new IS NULL) "
                     "OR (p.binary_kind IN (4, 5) AND p.binary_value <> 0 AND lc.new IS NULL AND lr.new IS NULL) "
                     "OR EXISTS (SELECT 1 FROM copy_source.property_entry e WHERE e.property_id = p.id AND "
                     "NOT EXISTS (SELECT 1 FROM temp.copy_definitions d WHERE d.old = e.definition_id))) "
                     "ORDER BY p.id");
  problems.bindInt(1, last).bindInt(2, upTo);
  while (problems.step()) {
    const int64_t old = problems.integer(0);
    // The order of the tests matters: a property that lacks both its compound and a definition is
    // reported once, for the compound. Both cases mean that the property is not copied, so nothing
    // more is said about it.
    if (problems.integer(1) != 0) {
      propertyProblem(PropertyProblem::NoCompound, old);
      continue;
    }
    if (problems.integer(2) != 0) {
      propertyProblem(PropertyProblem::NoDefinition, old);
      continue;
    }
    // No continue here: the property is copied without its reference, and a lost link may be
    // reported for it as well.
    if (problems.integer(3) != 0) propertyProblem(PropertyProblem::NoReference, old);
    const int64_t kind = problems.integer(4), value = problems.integer(5);
    // The test for 0 is needed although the WHERE clause has one too. A property without a link
    // can come out for another reason, such as a missing reference, and column 6 is then 1 as well
    // because nothing was joined.
    if ((kind == 4 || kind == 5) && value != 0 && problems.integer(6) != 0) linkCleared(old, kind, value);
  }
  // The inner joins and the NOT EXISTS leave out just the rows reported above as lacking a
  // compound or a definition, so the two statements must be changed together. Numbers are given
  // after that: with next at 501 and ids 2 and 9 kept out of 2, 5 and 9, they become 501 and 502.
  // A link to a record that is not copied becomes 0.
  Statement map(dst_,
                "INSERT INTO temp.copy_properties(new, old, compound, reference, grp, value) "
                "SELECT ?3 + row_number() OVER (ORDER BY p.id) - 1, p.id, cm.new, rm.new, dg.new, "
                "CASE p.binary_kind WHEN 4 THEN COALESCE(lc.new, 0) WHEN 5 THEN COALESCE(lr.new, 0) "
                "ELSE p.binary_value END "
                "FROM copy_source.property p "
                "CROSS JOIN temp.copy_compounds cm ON cm.old = p.compound_id "
                "CROSS JOIN temp.copy_definitions dg ON dg.old = p.group_id "
                "LEFT JOIN temp.copy_references rm ON rm.old = p.reference_id "
                "LEFT JOIN temp.copy_compounds lc ON p.binary_kind = 4 AND lc.old = p.binary_value "
                "LEFT JOIN temp.copy_references lr ON p.binary_kind = 5 AND lr.old = p.binary_value "
                "WHERE p.deleted = 0 AND p.id > ?1 AND p.id <= ?2 AND NOT EXISTS (SELECT 1 FROM "
                "copy_source.property_entry e WHERE e.property_id = p.id AND NOT EXISTS "
                "(SELECT 1 FROM temp.copy_definitions d WHERE d.old = e.definition_id))");
  map.bindInt(1, last).bindInt(2, upTo).bindInt(3, next).run();
  const int64_t mapped = dst_.queryInt("SELECT count(*) FROM temp.copy_properties");
  next += mapped;
  added_ += static_cast<int32_t>(mapped);
  // The progress counts the records looked at, while added_ and next count only those mapped. last
  // moves to upTo even if nothing was mapped, so the copy cannot stick on a range full of
  // problems.
  records_ += seen;
  last = upTo;
  return true;
}

// Each pass fills temp.copy_properties with one chunk, by a single statement without a filter or
// row by row with one, and then moves the rows with the same inserts. Compounds and references
// must be finished before, since a property whose compound is not in the map is left out.
bool Copy::bulkProperties() {
  dropLostMixtures();
  int64_t next = dst_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM main.property"), last = 0;
  // What each property needs, with the record-level problems in the
  // order the records come.
  Statement rows(dst_,
                 "SELECT p.id, cm.new, p.group_id, "
                 "EXISTS (SELECT 1 FROM copy_source.property_entry e WHERE e.property_id = p.id AND NOT EXISTS "
                 "(SELECT 1 FROM temp.copy_definitions d WHERE d.old = e.definition_id)), "
                 "p.reference_id, rm.new, p.binary_kind, p.binary_value, lc.new, lr.new "
                 "FROM copy_source.property p "
                 "LEFT JOIN temp.copy_compounds cm ON cm.old = p.compound_id "
                 "LEFT JOIN temp.copy_references rm ON rm.old = p.reference_id "
                 "LEFT JOIN temp.copy_compounds lc ON p.binary_kind = 4 AND lc.old = p.binary_value "
                 "LEFT JOIN temp.copy_references lr ON p.binary_kind = 5 AND lr.old = p.binary_value "
                 "WHERE p.deleted = 0 AND p.id > ?1 ORDER BY p.id LIMIT ?2");
  Statement map(dst_,
                "INSERT INTO temp.copy_properties(new, old, compound, reference, grp, value) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  for (;;) {
    // The inserts below read the map tables whole, without a range of numbers. Rows left from the
    // chunk before would be inserted a second time.
    dst_.exec("DELETE FROM temp.copy_properties");
    dst_.exec("DELETE FROM temp.copy_entries");
    const int64_t first = next;
    int64_t seen = 0;
    bool more = !filter_;
    if (!filter_) {
      // On success this has counted and numbered the chunk itself, and more = false then skips the
      // row loop below.
      if (!mapPropertiesInSql(last, next, seen)) return true;
      more = false;
    } else {
      more = true;
    }
    while (more && seen < chunk_) {
      // The limit shrinks by what was already taken, so the chunk cannot run over and the inner
      // loop needs no break. After 300 chosen records the next select asks for at most 700.
      rows.bindInt(1, last).bindInt(2, chunk_ - seen);
      more = false;
      while (rows.step()) {
        more = true;
        const int64_t old = rows.integer(0);
        last = old;
        if (filter_ && !filter_->properties.count(old)) continue;
        // Counted before the checks, so a property that is left out still counts as work done, but
        // it takes no new number.
        ++seen;
        ++records_;
        if (rows.isNull(1)) {
          propertyProblem(PropertyProblem::NoCompound, old);
          continue;
        }
        const auto group = defs_.find(static_cast<int16_t>(rows.integer(2)));
        if (group == defs_.end() || rows.integer(3) != 0) {
          propertyProblem(PropertyProblem::NoDefinition, old);
          continue;
        }
        const int64_t id = next++;
        map.bindInt(1, id).bindInt(2, old).bindInt(3, rows.integer(1));
        // There are three cases: no reference in the source gives NULL silently, a copied one
        // gives its new number, and one that was not copied gives NULL with a line in the report.
        if (rows.isNull(4)) {
          map.bindNull(4);
        } else if (!rows.isNull(5)) {
          map.bindInt(4, rows.integer(5));
        } else {
          map.bindNull(4);
          propertyProblem(PropertyProblem::NoReference, old);
        }
        map.bindInt(5, group->second);
        const int64_t kind = rows.integer(6);
        int64_t value = rows.integer(7);
        if (kind == 4 || kind == 5) {
          // Column 8 is the new number of a linked compound and column 9 that of a linked
          // reference.
          const int c = kind == 4 ? 8 : 9;
          if (rows.isNull(c)) {
            if (value != 0) linkCleared(old, kind, value);
            value = 0;
          } else {
            value = rows.integer(c);
          }
        }
        map.bindInt(6, value).run();
        map.reset();
        ++added_;
      }
      rows.reset();
    }
    // Reached with a filter when no chosen property is left. If some were seen but none could be
    // mapped, the copy goes on: the inserts are skipped and the chunk is still counted below.
    if (seen == 0) return true;
    if (next > first) {
      Statement props(dst_,
                      "INSERT INTO main.property(id, deleted, compound_id, reference_id, group_id, binary_kind, "
                      "binary_value, binary_data, created_at, created_by, updated_at, updated_by) "
                      "SELECT m.new, 0, m.compound, m.reference, m.grp, p.binary_kind, m.value, p.binary_data, "
                      "p.created_at, ?1, p.updated_at, ?1 "
                      "FROM temp.copy_properties m CROSS JOIN copy_source.property p ON p.id = m.old ORDER BY m.new");
      bindUser(props, 1);
      props.run();
      // The rows of property_number point to entries by number. Only when the source has such rows
      // must old entry numbers be matched to new ones through temp.copy_entries.
      if (!hasNumbers_) {
        // Without value lists no entry number has to be known: the
        // entries get theirs in the same order as record by record.
        const int64_t firstEntry = dst_.queryInt("SELECT COALESCE(max(entry_id), 0) + 1 FROM main.property_entry");
        // A value with a lower end only gets the same upper end: a num_low of 5 with a NULL
        // num_high is stored as 5 to 5. If the lower end is NULL, so is the upper. Dates follow
        // the same rule.
        dst_.exec(
            "INSERT INTO main.property_entry(property_id, position, definition_id, value, value_fold, "
            "num_low, num_high, date_low, date_high) "
            "SELECT m.new, e.position, d.new, e.value, e.value_fold, e.num_low, "
            "CASE WHEN e.num_low IS NULL THEN NULL ELSE COALESCE(e.num_high, e.num_low) END, e.date_low, "
            "CASE WHEN e.date_low IS NULL THEN NULL ELSE COALESCE(e.date_high, e.date_low) END "
            "FROM temp.copy_properties m CROSS JOIN copy_source.property_entry e ON e.property_id = m.old "
            "CROSS JOIN temp.copy_definitions d ON d.old = e.definition_id ORDER BY m.new, e.position");
        // firstEntry was read before the insert, so entry_id >= ?1 picks the entries of this
        // chunk. UNION drops repeated pairs: a property in group 3 with entries for 3, 4 and 4
        // adds one to 3 and one to 4.
        Statement usage(dst_,
                        "SELECT d, count(*) FROM (SELECT new AS p, grp AS d FROM temp.copy_properties "
                        "UNION SELECT property_id, definition_id FROM main.property_entry WHERE entry_id >= ?1) "
                        "GROUP BY d");
        usage.bindInt(1, firstEntry);
        while (usage.step()) usage_[static_cast<int16_t>(usage.integer(0))] += static_cast<int32_t>(usage.integer(1));
        if (!chunkDone("properties", seen)) return false;
        continue;
      }
      // Numbers the entries in the order of property and position, starting above the highest
      // entry number in the target: after 200 the first one is 201.
      Statement entryMap(dst_,
                         "INSERT INTO temp.copy_entries(new, old, property, def) "
                         "SELECT ?1 + row_number() OVER (ORDER BY m.new, e.position) - 1, e.entry_id, m.new, d.new "
                         "FROM temp.copy_properties m CROSS JOIN copy_source.property_entry e ON e.property_id = m.old "
                         "CROSS JOIN temp.copy_definitions d ON d.old = e.definition_id");
      entryMap.bindInt(1, dst_.queryInt("SELECT COALESCE(max(entry_id), 0) + 1 FROM main.property_entry"));
      entryMap.run();
      // Here the entry number is written explicitly from the map, so that the value lists inserted
      // next can refer to it. The upper ends are filled in as in the branch above, and both must
      // stay alike.
      dst_.exec(
          "INSERT INTO main.property_entry(entry_id, property_id, position, definition_id, value, value_fold, "
          "num_low, num_high, date_low, date_high) "
          "SELECT m.new, m.property, e.position, m.def, e.value, e.value_fold, e.num_low, "
          "CASE WHEN e.num_low IS NULL THEN NULL ELSE COALESCE(e.num_high, e.num_low) END, e.date_low, "
          "CASE WHEN e.date_low IS NULL THEN NULL ELSE COALESCE(e.date_high, e.date_low) END "
          "FROM temp.copy_entries m CROSS JOIN copy_source.property_entry e ON e.entry_id = m.old ORDER BY m.new");
      dst_.exec(
          "INSERT INTO main.property_number(entry_id, position, definition_id, num_low, num_high) "
          "SELECT m.new, n.position, m.def, n.num_low, n.num_high "
          "FROM temp.copy_entries m CROSS JOIN copy_source.property_number n ON n.entry_id = m.old "
          "ORDER BY m.new, n.position");
      // Each property counts once for its group and every definition its
      // entries use.
      Statement usage(dst_,
                      "SELECT d, count(*) FROM (SELECT new AS p, grp AS d FROM temp.copy_properties "
                      "UNION SELECT property, def FROM temp.copy_entries) GROUP BY d");
      while (usage.step()) usage_[static_cast<int16_t>(usage.integer(0))] += static_cast<int32_t>(usage.integer(1));
    }
    // Passes on the records seen, not those mapped, so a chunk with many problems still fills the
    // batch and moves the progress.
    if (!chunkDone("properties", seen)) return false;
  }
}

}  // namespace zt1::exchange::database_copy
