// The import writer's prepared statements and the names it keeps of the
// compounds it has added names to; shared by the writer's files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/store/import_store.h"
#include "engine/store/sqlite.h"

namespace zt1::store {

struct ImportWriter::Statements {
  explicit Statements(Connection& c)
      : compound(c,
                 "INSERT INTO compound(id, deleted, registry_no, cas_no, formula, mass_milli, "
                 "created_at, created_by, updated_at, updated_by) "
                 "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?6, ?7)"),
        name(c,
             "INSERT INTO compound_name(compound_id, position, name, name_fold) "
             "VALUES (?1, ?2, ?3, ?4)"),
        element(c, "INSERT INTO compound_element(compound_id, z, count) VALUES (?1, ?2, ?3)"),
        clearElements(c, "DELETE FROM compound_element WHERE compound_id = ?1"),
        structure(c,
                  "INSERT OR REPLACE INTO structure(compound_id, molblock, pickle, fingerprint, "
                  "extras, canonical_smiles, heavy_atoms, bonds, depiction) "
                  "VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6, ?7, ?8)"),
        formula(c, "UPDATE compound SET formula = ?2, mass_milli = ?3 WHERE id = ?1"),
        registry(c, "UPDATE compound SET registry_no = ?2 WHERE id = ?1"),
        cas(c, "UPDATE compound SET cas_no = ?2 WHERE id = ?1"),
        touch(c, "UPDATE compound SET updated_at = ?2, updated_by = ?3 WHERE id = ?1"),
        property(c,
                 "INSERT INTO property(id, deleted, compound_id, reference_id, group_id, "
                 "binary_kind, binary_value, created_at, created_by, updated_at, updated_by) "
                 "VALUES (?1, 0, ?2, ?3, ?4, 0, 0, ?5, ?6, ?5, ?6)"),
        entry(c,
              "INSERT INTO property_entry(property_id, position, definition_id, value, "
              "value_fold, num_low, num_high, date_low, date_high) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
        number(c,
               "INSERT INTO property_number(entry_id, position, definition_id, num_low, num_high) "
               "VALUES (?1, ?2, ?3, ?4, ?5)"),
        reference(c,
                  "INSERT INTO reference(id, deleted, registry_no, doc_type, created_at, "
                  "created_by, updated_at, updated_by) VALUES (?1, 0, ?2, 0, ?3, ?4, ?3, ?4)"),
        referenceTerms(c, "INSERT INTO reference_terms_fts(rowid, terms) VALUES (?1, '')"),
        byRegistry(c,
                   "SELECT id FROM compound WHERE registry_no = ?1 AND deleted = 0 "
                   "ORDER BY id LIMIT 2"),
        byCas(c, "SELECT id FROM compound WHERE cas_no = ?1 AND deleted = 0 ORDER BY id LIMIT 2"),
        byStructure(c,
                    "SELECT s.compound_id FROM structure s JOIN compound c ON c.id = s.compound_id "
                    "WHERE s.canonical_smiles = ?1 AND c.deleted = 0 ORDER BY 1 LIMIT 2"),
        live(c, "SELECT 1 FROM compound WHERE id = ?1 AND deleted = 0"),
        stored(c,
               "SELECT c.registry_no, c.cas_no, s.compound_id IS NOT NULL, s.canonical_smiles "
               "FROM compound c LEFT JOIN structure s ON s.compound_id = c.id "
               "WHERE c.id = ?1 AND c.deleted = 0"),
        storedNames(c, "SELECT name_fold, position FROM compound_name WHERE compound_id = ?1"),
        referenceByRegistry(c,
                            "SELECT min(id) FROM reference WHERE registry_no = ?1 AND deleted = 0") {}

  Statement compound, name, element, clearElements, structure, formula, registry, cas, touch,
      property, entry, number, reference, referenceTerms, byRegistry, byCas, byStructure, live,
      stored, storedNames, referenceByRegistry;
};

// The names of the compounds the import has added names to, so that a
// compound met in many records (one structure in a file of pack sizes, or
// salts of one parent) reads its stored names once rather than for every
// record.  Kept across batches while nothing but the import writes the
// file; at most MaxBytes of them, the compounds met longest ago going
// first.
struct ImportWriter::KnownNames {
  static constexpr size_t MaxBytes = 32u << 20;
  static constexpr size_t BytesPerName = 64;   // a fold's node and hash slot besides its text
  struct Compound {
    std::unordered_set<std::string> folds;
    int32_t next = 0;   // the next free position
    std::list<int32_t>::iterator use;
  };
  std::unordered_map<int32_t, Compound> compounds;
  std::list<int32_t> uses;   // the last met first
  size_t bytes = 0;
  std::pair<int64_t, int64_t> marks{-1, -1};   // the file's change marks after the import's last commit

  void clear() {
    compounds.clear();
    uses.clear();
    bytes = 0;
  }
  // The compound's names, read from the file when not kept.
  Compound& of(int32_t id, Statement& stored) {
    if (auto it = compounds.find(id); it != compounds.end()) {
      uses.splice(uses.begin(), uses, it->second.use);
      return it->second;
    }
    Compound c;
    size_t size = 0;
    stored.bindInt(1, id);
    while (stored.step()) {
      std::string fold = stored.text(0);
      c.next = std::max(c.next, static_cast<int32_t>(stored.integer(1)) + 1);
      const size_t bytesOfName = fold.size() + BytesPerName;
      if (c.folds.insert(std::move(fold)).second) size += bytesOfName;
    }
    stored.reset();
    uses.push_front(id);
    c.use = uses.begin();
    bytes += size;
    return compounds.emplace(id, std::move(c)).first->second;
  }
  bool add(Compound& c, std::string fold) {
    const size_t size = fold.size() + BytesPerName;
    if (!c.folds.insert(std::move(fold)).second) return false;
    bytes += size;
    return true;
  }
  // Drops the compounds met longest ago while the names kept are too
  // many; never the one met last.
  void trim() {
    while (bytes > MaxBytes && uses.size() > 1) {
      const auto it = compounds.find(uses.back());
      for (const std::string& f : it->second.folds) bytes -= f.size() + BytesPerName;
      compounds.erase(it);
      uses.pop_back();
    }
  }
};

}  // namespace zt1::store
