// The copy record by record: each record read from the source's own
// connection and written whole, with its names, entries and links, under
// its new number.
#include "engine/exchange/database_copy_internal.h"

#include <set>

namespace zt1::exchange::database_copy {

namespace {

// Result columns count from 0 and parameters from 1, so column 4 of a source row commonly lands in
// parameter 5. A null is passed on as a null, which keeps a missing year or mass apart from a real
// 0.
void BindOpt(Statement& s, int i, const Statement& from, int c) {
  if (from.isNull(c)) s.bindNull(i);
  else s.bindInt(i, from.integer(c));
}
// The same rule for text: a missing value stays null and does not turn into an empty string.
void BindOptText(Statement& s, int i, const Statement& from, int c) {
  if (from.isNull(c)) s.bindNull(i);
  else s.bindText(i, from.text(c));
}
void BindOptBlob(Statement& s, int i, const Statement& from, int c) {
  if (from.isNull(c)) s.bindNull(i);
  else s.bindBlob(i, from.blob(c));
}

}  // namespace

// Walks the undeleted references in order of their old numbers and writes each with its persons,
// keywords and search words before the next is read. It fills refs_, old number to new, which
// properties() later uses to translate its links, so it has to run before that. Of the three
// record passes only this one calls begin(), ahead of its first insert; compounds() and
// properties() have no such call. Returns false as soon as step() does, and true when the rows are
// used up.
bool Copy::references() {
  Statement rows(src_,
                 "SELECT id, registry_no, cas_an, doc_type, year, volume, pages, first_page, source, "
                 "source_index, created_at, updated_at FROM reference WHERE deleted = 0 ORDER BY id");
  Statement persons(src_,
                    "SELECT role, position, name, index_form FROM reference_person "
                    "WHERE reference_id = ?1 ORDER BY role, position");
  Statement keywords(src_,
                     "SELECT position, keyword, index_form FROM reference_keyword WHERE reference_id = ?1 "
                     "ORDER BY position");
  Statement terms(src_, "SELECT terms FROM reference_terms_fts WHERE rowid = ?1");
  // Parameter 12 stands twice, so whoever runs the copy is stored as both creator and last editor,
  // while the two times come from the source.
  Statement insert(dst_,
                   "INSERT INTO reference(id, deleted, registry_no, cas_an, doc_type, year, volume, pages, "
                   "first_page, source, source_index, created_at, created_by, updated_at, updated_by) "
                   "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?12)");
  Statement insPerson(dst_,
                      "INSERT INTO reference_person(reference_id, role, position, name, index_form) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)");
  Statement insKeyword(dst_,
                       "INSERT INTO reference_keyword(reference_id, position, keyword, index_form) "
                       "VALUES (?1, ?2, ?3, ?4)");
  Statement insTerms(dst_, "INSERT INTO reference_terms_fts(rowid, terms) VALUES (?1, ?2)");
  // Has no condition on deleted, so a number held by a deleted record counts as taken too.
  Statement registry(dst_, "SELECT 1 FROM reference WHERE registry_no = ?1");
  // New numbers continue after the highest one in the target, deleted rows included: 41 if the
  // highest is 40, and 1 in an empty table.
  int64_t next = dst_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM reference");
  begin();
  while (rows.step()) {
    // Without a filter every row passes. A row left out here uses up no new number, so the new
    // numbers have no gaps.
    if (filter_ && !filter_->references.count(rows.integer(0))) continue;
    const int64_t old = rows.integer(0), id = next++;
    insert.bindInt(1, id);
    bindRegistry(insert, registry, rows, "refreg", "Reference", old, id);
    BindOptText(insert, 3, rows, 2);
    // types_ leads from the source's document type to the target's. A type without a counterpart
    // becomes 0 and the reference is still copied.
    const auto t = types_.find(rows.integer(3));
    insert.bindInt(4, t == types_.end() ? 0 : t->second);
    BindOpt(insert, 5, rows, 4);
    // Columns 5 to 9, volume through source_index, go to parameters 6 to 10. The shift by one
    // holds only while the SELECT and the INSERT list these fields in the same order.
    for (int c = 5; c <= 9; ++c) BindOptText(insert, c + 1, rows, c);
    BindOptText(insert, 11, rows, 10);
    if (userKey_ > 0) insert.bindInt(12, userKey_); else insert.bindNull(12);
    BindOptText(insert, 13, rows, 11);
    insert.run();
    insert.reset();
    persons.bindInt(1, old);
    while (persons.step()) {
      insPerson.bindInt(1, id).bindInt(2, persons.integer(0)).bindInt(3, persons.integer(1));
      insPerson.bindText(4, persons.text(2)).bindText(5, persons.text(3)).run();
      insPerson.reset();
    }
    persons.reset();
    keywords.bindInt(1, old);
    while (keywords.step()) {
      insKeyword.bindInt(1, id).bindInt(2, keywords.integer(0));
      insKeyword.bindText(3, keywords.text(1)).bindText(4, keywords.text(2)).run();
      insKeyword.reset();
    }
    keywords.reset();
    terms.bindInt(1, old);
    // A reference without a row of words still gets one, with empty text, so each copied reference
    // has its row in the word index under its own number.
    insTerms.bindInt(1, id).bindText(2, terms.step() ? terms.text(0) : std::string());
    insTerms.run();
    insTerms.reset();
    terms.reset();
    refs_[old] = id;
    ++refCount_;
    ++added_;
    ++records_;
    // Asked only once the record and all its dependent rows are written, so a stop falls between
    // records and not inside one.
    if (!step("references")) return false;
  }
  return true;
}

// Fills parameter 2 of the insert with the source's registry number if it is still free in the
// target, otherwise with null, so that a clash costs the record its number but not its place in
// the copy. The lookup runs on the connection that also does the inserts, so it sees records
// written earlier in this same copy: if two source records both carry 500, the first keeps it and
// the second is handed to registryTaken(). A source record without a number is not looked up at
// all.
void Copy::bindRegistry(Statement& insert, Statement& registry, const Statement& rows, const char* key,
                        const char* label, int64_t old, int64_t id) {
  bool registryFree = !rows.isNull(1);
  if (registryFree) {
    registry.bindInt(1, rows.integer(1));
    registryFree = !registry.step();
    // The lookup is shared by all records of the pass and must be reset before the next one binds
    // its number.
    registry.reset();
    if (!registryFree) registryTaken(key, label, old, rows.integer(1), id);
  }
  if (registryFree) insert.bindInt(2, rows.integer(1)); else insert.bindNull(2);
}

// Works as references() does, for compounds with their names, elements and structure, and fills
// compounds_, which properties() needs for its owners and links. The insert leaves out mixture_of,
// because that number is still the source's and cannot be translated yet.
bool Copy::compounds() {
  Statement rows(src_,
                 "SELECT id, registry_no, cas_no, formula, mass_milli, mixture_of, created_at, updated_at "
                 "FROM compound WHERE deleted = 0 ORDER BY id");
  Statement names(src_, "SELECT position, name, name_fold FROM compound_name WHERE compound_id = ?1 "
                 "ORDER BY position");
  Statement elements(src_, "SELECT z, count FROM compound_element WHERE compound_id = ?1 ORDER BY z");
  Statement structure(src_,
                      "SELECT molblock, pickle, fingerprint, extras, canonical_smiles, heavy_atoms, "
                      "bonds, depiction FROM structure WHERE compound_id = ?1");
  Statement insert(dst_,
                   "INSERT INTO compound(id, deleted, registry_no, cas_no, formula, mass_milli, created_at, "
                   "created_by, updated_at, updated_by) VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?7)");
  Statement insName(dst_,
                    "INSERT INTO compound_name(compound_id, position, name, name_fold) VALUES (?1, ?2, ?3, ?4)");
  Statement insElement(dst_, "INSERT INTO compound_element(compound_id, z, count) VALUES (?1, ?2, ?3)");
  Statement insStructure(dst_,
                         "INSERT INTO structure(compound_id, molblock, pickle, fingerprint, extras, "
                         "canonical_smiles, heavy_atoms, bonds, depiction) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  Statement registry(dst_, "SELECT 1 FROM compound WHERE registry_no = ?1");
  int64_t next = dst_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM compound");
  while (rows.step()) {
    if (filter_ && !filter_->compounds.count(rows.integer(0))) continue;
    const int64_t old = rows.integer(0), id = next++;
    insert.bindInt(1, id);
    bindRegistry(insert, registry, rows, "compreg", "Compound", old, id);
    BindOpt(insert, 3, rows, 2);
    BindOptText(insert, 4, rows, 3);
    BindOpt(insert, 5, rows, 4);
    BindOptText(insert, 6, rows, 6);
    if (userKey_ > 0) insert.bindInt(7, userKey_); else insert.bindNull(7);
    BindOptText(insert, 8, rows, 7);
    insert.run();
    insert.reset();
    // Pairs the new number with the source's number of the mixture. The compound meant may come
    // later in the order, as when compound 3 points to compound 8, so it may have no new number at
    // this point.
    if (!rows.isNull(5)) mixtures_.emplace_back(id, rows.integer(5));
    names.bindInt(1, old);
    while (names.step()) {
      insName.bindInt(1, id).bindInt(2, names.integer(0)).bindText(3, names.text(1)).bindText(4, names.text(2));
      insName.run();
      insName.reset();
    }
    names.reset();
    elements.bindInt(1, old);
    while (elements.step()) {
      insElement.bindInt(1, id).bindInt(2, elements.integer(0)).bindInt(3, elements.integer(1));
      insElement.run();
      insElement.reset();
    }
    elements.reset();
    structure.bindInt(1, old);
    // A compound without a structure row gets none in the target either.
    if (structure.step()) {
      insStructure.bindInt(1, id).bindText(2, structure.text(0));
      BindOptBlob(insStructure, 3, structure, 1);
      BindOptBlob(insStructure, 4, structure, 2);
      BindOptText(insStructure, 5, structure, 3);
      BindOptText(insStructure, 6, structure, 4);
      BindOpt(insStructure, 7, structure, 5);
      BindOpt(insStructure, 8, structure, 6);
      BindOptText(insStructure, 9, structure, 7);
      insStructure.run();
      insStructure.reset();
    }
    structure.reset();
    compounds_[old] = id;
    ++compoundCount_;
    ++added_;
    ++records_;
    if (!step("compounds")) return false;
  }
  return true;
}

// Copies the properties last, since each one is translated through compounds_, refs_ and defs_,
// and the first two must be complete. A property without a copied compound, or with a group or
// entry definition that has no counterpart, is reported and left out whole. A lost reference or
// link only clears that field, and the property is kept.
bool Copy::properties() {
  dropLostMixtures();
  Statement rows(src_,
                 "SELECT id, compound_id, reference_id, group_id, binary_kind, binary_value, binary_data, "
                 "created_at, updated_at FROM property WHERE deleted = 0 ORDER BY id");
  Statement entries(src_,
                    "SELECT entry_id, position, definition_id, value, value_fold, num_low, num_high, "
                    "date_low, date_high FROM property_entry WHERE property_id = ?1 ORDER BY position");
  Statement numbers(src_, "SELECT position, num_low, num_high FROM property_number WHERE entry_id = ?1 "
                  "ORDER BY position");
  Statement insert(dst_,
                   "INSERT INTO property(id, deleted, compound_id, reference_id, group_id, binary_kind, "
                   "binary_value, binary_data, created_at, created_by, updated_at, updated_by) "
                   "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?9)");
  Statement insEntry(dst_,
                     "INSERT INTO property_entry(property_id, position, definition_id, value, value_fold, "
                     "num_low, num_high, date_low, date_high) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  Statement insNumber(dst_,
                      "INSERT INTO property_number(entry_id, position, definition_id, num_low, num_high) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)");
  int64_t next = dst_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM property");
  // Entries are gathered here before anything is written, so that an unknown definition in the
  // last entry can still reject the property without leaving half of it in the target.
  struct Entry {
    int64_t oldId, position;
    int16_t definition;
    std::string value, fold;
    bool hasNum, hasDate;
    double low, high;
    int64_t dateLow, dateHigh;
  };
  std::vector<Entry> list;
  while (rows.step()) {
    if (filter_ && !filter_->properties.count(rows.integer(0))) continue;
    const int64_t old = rows.integer(0);
    // Counted before the checks, so records_ also advances for properties that are left out, while
    // added_ grows only for those written.
    ++records_;
    // Misses when the compound is null, and also when it was deleted in the source or held back by
    // the filter, since neither kind enters compounds_.
    const auto compound = rows.isNull(1) ? compounds_.end() : compounds_.find(rows.integer(1));
    if (compound == compounds_.end()) {
      propertyProblem(PropertyProblem::NoCompound, old);
      if (!step("properties")) return false;
      continue;
    }
    const auto group = defs_.find(static_cast<int16_t>(rows.integer(3)));
    bool usable = group != defs_.end();
    list.clear();
    entries.bindInt(1, old);
    while (usable && entries.step()) {
      const auto d = defs_.find(static_cast<int16_t>(entries.integer(2)));
      if (d == defs_.end()) {
        usable = false;
        break;
      }
      Entry e;
      e.oldId = entries.integer(0);
      e.position = entries.integer(1);
      e.definition = d->second;
      e.value = entries.text(3);
      e.fold = entries.text(4);
      e.hasNum = !entries.isNull(5);
      e.low = e.hasNum ? entries.real(5) : 0;
      // A single value is stored as a range with equal ends: low 5 without a high becomes 5 to 5.
      // Dates follow the same rule below.
      e.high = e.hasNum && !entries.isNull(6) ? entries.real(6) : e.low;
      e.hasDate = !entries.isNull(7);
      e.dateLow = e.hasDate ? entries.integer(7) : 0;
      e.dateHigh = e.hasDate && !entries.isNull(8) ? entries.integer(8) : e.dateLow;
      list.push_back(std::move(e));
    }
    entries.reset();
    if (!usable) {
      propertyProblem(PropertyProblem::NoDefinition, old);
      if (!step("properties")) return false;
      continue;
    }
    // Taken only after both checks, so a rejected property leaves no gap in the numbers.
    const int64_t id = next++;
    insert.bindInt(1, id).bindInt(2, compound->second);
    if (rows.isNull(2)) {
      insert.bindNull(3);
    } else if (auto r = refs_.find(rows.integer(2)); r != refs_.end()) {
      insert.bindInt(3, r->second);
    } else {
      insert.bindNull(3);
      propertyProblem(PropertyProblem::NoReference, old);
    }
    insert.bindInt(4, group->second);
    const int64_t kind = rows.integer(4);
    int64_t value = rows.integer(5);
    // For kinds 4 and 5 the value is the number of a compound or a reference and must be
    // translated: if compound 7 became 107, a kind 4 value of 7 is written as 107. A target that
    // was not copied gives 0 and is reported, unless the value was 0 already. Other kinds keep
    // their value.
    if (kind == 4 || kind == 5) {
      const auto& map = kind == 4 ? compounds_ : refs_;
      const auto it = map.find(value);
      if (it == map.end()) {
        if (value != 0) linkCleared(old, kind, value);
        value = 0;
      } else {
        value = it->second;
      }
    }
    insert.bindInt(5, kind).bindInt(6, value);
    BindOptBlob(insert, 7, rows, 6);
    BindOptText(insert, 8, rows, 7);
    if (userKey_ > 0) insert.bindInt(9, userKey_); else insert.bindNull(9);
    BindOptText(insert, 10, rows, 8);
    insert.run();
    insert.reset();
    // Counts a definition once per property, however often it occurs: group 12 with entries 12, 15
    // and 15 adds one to 12 and one to 15.
    std::set<int16_t> used{group->second};
    for (const Entry& e : list) {
      insEntry.bindInt(1, id).bindInt(2, e.position).bindInt(3, e.definition);
      insEntry.bindText(4, e.value).bindText(5, e.fold);
      if (e.hasNum) insEntry.bindReal(6, e.low).bindReal(7, e.high);
      else insEntry.bindNull(6).bindNull(7);
      if (e.hasDate) insEntry.bindInt(8, e.dateLow).bindInt(9, e.dateHigh);
      else insEntry.bindNull(8).bindNull(9);
      insEntry.run();
      insEntry.reset();
      // The target gives the entry its own number. It is read before the number rows are inserted,
      // as those inserts would change what the connection reports as last.
      const int64_t entryId = dst_.lastInsertId();
      numbers.bindInt(1, e.oldId);
      while (numbers.step()) {
        // The definition comes from the entry, already translated, so a number row cannot disagree
        // with the entry it belongs to.
        insNumber.bindInt(1, entryId).bindInt(2, numbers.integer(0)).bindInt(3, e.definition);
        insNumber.bindReal(4, numbers.real(1)).bindReal(5, numbers.real(2)).run();
        insNumber.reset();
      }
      numbers.reset();
      used.insert(e.definition);
    }
    for (int16_t d : used) ++usage_[d];
    ++added_;
    if (!step("properties")) return false;
  }
  return true;
}

}  // namespace zt1::exchange::database_copy
