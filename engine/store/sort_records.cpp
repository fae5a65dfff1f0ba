#include "engine/store/sort_records.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/store/sqlite.h"

namespace zt1::store {
namespace {

// What a key letter reads: the columns of the kind's fixed SELECT, from 1.
struct Letter {
  char letter;
  std::vector<int> columns;
};

struct KindSql {
  std::vector<Letter> letters;
  const char* read;          // id first, then the key columns; live records by id
  const char* dropDeleted;
  const char* away;
  const char* back;
  int columnCount;
};

// Column 5 of the compounds (the formula) is compared in Hill order.
constexpr int FormulaColumn = 5;

const KindSql& For(SortKind kind) {
  static const KindSql compounds{
      {{'S', {1, 2}}, {'R', {3}}, {'C', {4}}, {'F', {5}}, {'M', {6}}, {'N', {7}}},
      "SELECT c.id, s.heavy_atoms, s.canonical_smiles, c.registry_no, nullif(c.cas_no, 0), "
      "c.formula, c.mass_milli, n.name_fold FROM compound c "
      "LEFT JOIN structure s ON s.compound_id = c.id "
      "LEFT JOIN compound_name n ON n.compound_id = c.id AND n.position = 0 "
      "WHERE c.deleted = 0 ORDER BY c.id",
      "DELETE FROM compound WHERE deleted <> 0",
      "UPDATE compound SET id = -id WHERE id IN (SELECT old FROM temp.sort_map WHERE old <> new)",
      "UPDATE compound SET id = (SELECT new FROM temp.sort_map WHERE old = -compound.id) WHERE id < 0",
      7};
  static const KindSql properties{
      {{'C', {1}}, {'P', {2}}, {'R', {3}}},
      "SELECT p.id, nullif(p.compound_id, 0), d.position, nullif(p.reference_id, 0) FROM property p "
      "LEFT JOIN definition d ON d.id = p.group_id WHERE p.deleted = 0 ORDER BY p.id",
      "DELETE FROM property WHERE deleted <> 0",
      "UPDATE property SET id = -id WHERE id IN (SELECT old FROM temp.sort_map WHERE old <> new)",
      "UPDATE property SET id = (SELECT new FROM temp.sort_map WHERE old = -property.id) WHERE id < 0",
      3};
  static const KindSql references{
      {{'S', {1}}, {'Y', {2}}, {'R', {3}}, {'C', {4}}, {'N', {5}}, {'D', {6}}},
      "SELECT r.id, r.source_index, r.year, r.registry_no, r.cas_an, "
      "(SELECT a.index_form FROM reference_person a WHERE a.reference_id = r.id AND a.role = 0 "
      " ORDER BY a.position LIMIT 1), r.doc_type FROM reference r WHERE r.deleted = 0 ORDER BY r.id",
      "DELETE FROM reference WHERE deleted <> 0",
      "UPDATE reference SET id = -id WHERE id IN (SELECT old FROM temp.sort_map WHERE old <> new)",
      "UPDATE reference SET id = (SELECT new FROM temp.sort_map WHERE old = -reference.id) WHERE id < 0",
      6};
  switch (kind) {
    case SortKind::Compounds: return compounds;
    case SortKind::Properties: return properties;
    default: return references;
  }
}

// A record's key values as one string whose byte order is their order:
// per value a tag (numbers before texts, empty values last), a number in
// eight bytes with its sign bit turned, a text with its zero bytes escaped
// and a closing pair of zeros, so that a shorter text sorts before the
// texts it begins.  One string per record keeps the memory of a sort small.
void AppendEmpty(std::string& key) { key += '\x02'; }

void AppendNumber(std::string& key, int64_t n) {
  key += '\x00';
  const uint64_t u = static_cast<uint64_t>(n) ^ (uint64_t{1} << 63);
  for (int shift = 56; shift >= 0; shift -= 8) key += static_cast<char>((u >> shift) & 0xFF);
}

void AppendText(std::string& key, const std::string& text) {
  if (text.empty()) return AppendEmpty(key);
  key += '\x01';
  for (const char ch : text) {
    key += ch;
    if (ch == '\0') key += '\x01';
  }
  key.append(2, '\0');
}

struct Row {
  std::string key;
  int64_t id = 0;
};

}  // namespace

bool ParseSortKeys(SortKind kind, const std::string& keys, std::vector<int>& columns,
                   std::string& reason) {
  columns.clear();
  const KindSql& sql = For(kind);
  for (const char ch : keys) {
    if (ch == '-') return true;
    const auto it = std::find_if(sql.letters.begin(), sql.letters.end(),
                                 [ch](const Letter& l) { return l.letter == ch; });
    if (it == sql.letters.end()) {
      reason = std::string("Unknown sort key '") + ch + "'";
      columns.clear();
      return false;
    }
    for (const int col : it->columns)
      if (std::find(columns.begin(), columns.end(), col) == columns.end()) columns.push_back(col);
  }
  return true;
}

void AppendHillSortKey(std::string& key, std::string_view formula) {
  // The elements first, then what is not part of one; two scans, so that
  // nothing is held apart.
  bool rest = false;
  size_t i = 0;
  while (i < formula.size()) {
    const unsigned char ch = static_cast<unsigned char>(formula[i]);
    if (!std::isupper(ch)) {
      rest = true;
      ++i;
      continue;
    }
    const size_t symbol = i++;
    while (i < formula.size() && std::islower(static_cast<unsigned char>(formula[i]))) ++i;
    // The 0x01 after the symbol puts "C" before "Cl"; the count has a fixed width.
    key.append(formula.substr(symbol, i - symbol));
    key += '\x01';
    long count = 0;
    bool digits = false;
    while (i < formula.size() && std::isdigit(static_cast<unsigned char>(formula[i]))) {
      if (count < 99999999) count = count * 10 + (formula[i] - '0');
      digits = true;
      ++i;
    }
    if (!digits) count = 1;
    char number[8];
    for (int d = 7; d >= 0; --d, count /= 10) number[d] = static_cast<char>('0' + count % 10);
    key.append(number, sizeof number);
  }
  if (!rest) return;
  key += '\x02';
  for (i = 0; i < formula.size();) {
    if (!std::isupper(static_cast<unsigned char>(formula[i]))) {
      key += formula[i++];
      continue;
    }
    ++i;
    while (i < formula.size() && std::islower(static_cast<unsigned char>(formula[i]))) ++i;
    while (i < formula.size() && std::isdigit(static_cast<unsigned char>(formula[i]))) ++i;
  }
}

std::string HillSortKey(const std::string& formula) {
  std::string key;
  AppendHillSortKey(key, formula);
  return key;
}

// The link checks are off while the compounds are renumbered table by
// table (they may only change outside a transaction), and on again after
// the commit or the rollback.
//
// Meanwhile the pages the rewritten tables free are not overwritten with
// zeros: what they held is written back at once under the new numbers (a
// tombstone's structure is deleted with the tombstone, not here), and the
// rows written back take those pages again.
class LinksOff {
 public:
  explicit LinksOff(Connection& c) : c_(c), secureDelete_(c.queryInt("PRAGMA main.secure_delete")) {
    c_.exec("PRAGMA foreign_keys = OFF");
    off_ = c_.queryInt("PRAGMA foreign_keys") == 0;
    c_.exec("PRAGMA main.secure_delete = FAST");
  }
  ~LinksOff() {
    try {
      c_.exec("PRAGMA foreign_keys = ON");
      const std::string back = "PRAGMA main.secure_delete = " + std::to_string(secureDelete_);
      c_.exec(back.c_str());
    } catch (...) {
    }
  }
  LinksOff(const LinksOff&) = delete;
  LinksOff& operator=(const LinksOff&) = delete;
  bool off() const { return off_; }

 private:
  Connection& c_;
  int64_t secureDelete_;
  bool off_ = false;
};

// The compounds renumbered by temp.sort_map with the links off: each table
// that holds compound numbers is rewritten once, in its new order, instead
// of every row following its compound through ON UPDATE CASCADE (twice, by
// way of the negative numbers, and in random order, which rereads and
// rewrites the large structure table many times over).  What the cascade
// would do for the tombstones is done here: their names, element counts
// and structures go, their properties and mixture partners keep no link.
void RenumberCompounds(Connection& c) {
  // Properties: every link to a tombstone cleared, every moved one renumbered.
  c.exec("UPDATE property SET compound_id = NULL WHERE compound_id IN (SELECT id FROM compound WHERE deleted <> 0)");
  c.exec("UPDATE property SET compound_id = (SELECT new FROM temp.sort_map WHERE old = property.compound_id) "
         "WHERE compound_id IN (SELECT old FROM temp.sort_map WHERE old <> new)");
  // Names keep their rows (the word index is keyed by them); the detour
  // through the negative new numbers keeps (compound, position) unique, and
  // no negative number is an old one, so no row is renumbered twice.
  c.exec("DELETE FROM compound_name WHERE compound_id IN (SELECT id FROM compound WHERE deleted <> 0)");
  c.exec("UPDATE compound_name SET compound_id = -m.new FROM temp.sort_map m "
         "WHERE m.old = compound_name.compound_id AND m.old <> m.new");
  c.exec("UPDATE compound_name SET compound_id = -compound_id WHERE compound_id < 0");
  // The element counts, the structures and the compounds themselves are
  // copied out under their new numbers, emptied and written back in order.
  c.exec("CREATE TEMP TABLE sort_element AS SELECT m.new AS compound_id, e.z AS z, e.count AS count "
         "FROM temp.sort_map m CROSS JOIN compound_element e ON e.compound_id = m.old");
  c.exec("CREATE TEMP TABLE sort_structure(compound_id INTEGER PRIMARY KEY, molblock, pickle, fingerprint, "
         "extras, canonical_smiles, heavy_atoms, bonds, depiction)");
  c.exec("INSERT INTO temp.sort_structure SELECT m.new, s.molblock, s.pickle, s.fingerprint, s.extras, "
         "s.canonical_smiles, s.heavy_atoms, s.bonds, s.depiction "
         "FROM temp.sort_map m CROSS JOIN structure s ON s.compound_id = m.old ORDER BY m.new");
  c.exec("CREATE TEMP TABLE sort_compound(id INTEGER PRIMARY KEY, deleted, registry_no, cas_no, formula, "
         "mass_milli, mixture_of, created_at, created_by, updated_at, updated_by)");
  c.exec("INSERT INTO temp.sort_compound SELECT m.new, c.deleted, c.registry_no, c.cas_no, c.formula, "
         "c.mass_milli, (SELECT p.new FROM temp.sort_map p WHERE p.old = c.mixture_of), c.created_at, "
         "c.created_by, c.updated_at, c.updated_by "
         "FROM temp.sort_map m CROSS JOIN compound c ON c.id = m.old ORDER BY m.new");
  c.exec("DELETE FROM compound_element");
  c.exec("DELETE FROM structure");
  c.exec("DELETE FROM compound");
  c.exec("INSERT INTO compound(id, deleted, registry_no, cas_no, formula, mass_milli, mixture_of, created_at, "
         "created_by, updated_at, updated_by) SELECT id, deleted, registry_no, cas_no, formula, mass_milli, "
         "mixture_of, created_at, created_by, updated_at, updated_by FROM temp.sort_compound ORDER BY id");
  c.exec("INSERT INTO compound_element(compound_id, z, count) SELECT compound_id, z, count "
         "FROM temp.sort_element ORDER BY compound_id, z");
  c.exec("INSERT INTO structure(compound_id, molblock, pickle, fingerprint, extras, canonical_smiles, "
         "heavy_atoms, bonds, depiction) SELECT compound_id, molblock, pickle, fingerprint, extras, "
         "canonical_smiles, heavy_atoms, bonds, depiction FROM temp.sort_structure ORDER BY compound_id");
  c.exec("DROP TABLE temp.sort_compound");
  c.exec("DROP TABLE temp.sort_structure");
  c.exec("DROP TABLE temp.sort_element");
}

// Whether the tables rewritten by RenumberCompounds have the columns it
// copies, and no more.
bool CopiedColumnsMatch(Connection& c) {
  return c.queryInt("SELECT (SELECT count(*) FROM pragma_table_info('compound')) = 11 AND "
                    "(SELECT count(*) FROM pragma_table_info('structure')) = 9 AND "
                    "(SELECT count(*) FROM pragma_table_info('compound_element')) = 3") == 1;
}

void SortRecords(Connection& c, SortKind kind, const std::vector<int>& columns) {
  const KindSql& sql = For(kind);
  std::optional<LinksOff> links;
  if (kind == SortKind::Compounds) links.emplace(c);
  // A temporary table is thrown away whole; its freed pages need no
  // overwriting.
  c.exec("PRAGMA temp.secure_delete = OFF");
  Transaction t(c);
  std::vector<Row> rows;
  {
    Statement s(c, sql.read);
    while (s.step()) {
      Row& r = rows.emplace_back();
      r.id = s.integer(0);
      for (const int col : columns) {
        if (s.isNull(col)) {
          AppendEmpty(r.key);
        } else if (kind == SortKind::Compounds && col == FormulaColumn) {
          AppendText(r.key, HillSortKey(s.text(col)));
        } else {
          // Numbers stay numbers; texts compare byte by byte.
          const std::string text = s.text(col);
          char* end = nullptr;
          const long long n = std::strtoll(text.c_str(), &end, 10);
          if (!text.empty() && end && *end == '\0' && text.find_first_not_of("-0123456789") == std::string::npos)
            AppendNumber(r.key, n);
          else
            AppendText(r.key, text);
        }
      }
      r.key.shrink_to_fit();
    }
  }
  // Ties keep their order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });

  // By the new numbers, so that reading it in order gives the new order.
  c.exec("CREATE TEMP TABLE sort_map(new INTEGER PRIMARY KEY, old INTEGER NOT NULL UNIQUE)");
  {
    Statement ins(c, "INSERT INTO temp.sort_map(old, new) VALUES (?1, ?2)");
    int64_t n = 0;
    for (const Row& r : rows) {
      ins.bindInt(1, r.id).bindInt(2, ++n).run();
      ins.reset();
    }
  }
  if (kind == SortKind::Compounds) {
    c.exec("UPDATE property SET binary_value = COALESCE((SELECT new FROM temp.sort_map WHERE old = "
           "property.binary_value), 0) WHERE binary_kind = 4");
  } else if (kind == SortKind::References) {
    c.exec("UPDATE property SET binary_value = COALESCE((SELECT new FROM temp.sort_map WHERE old = "
           "property.binary_value), 0) WHERE binary_kind = 5");
    // The word index is keyed by the reference numbers.
    c.exec("CREATE TEMP TABLE sort_terms AS SELECT m.new AS id, f.terms AS terms FROM reference_terms_fts f "
           "JOIN temp.sort_map m ON m.old = f.rowid");
    c.exec("DELETE FROM reference_terms_fts");
  }
  if (links && links->off() && CopiedColumnsMatch(c)) {
    RenumberCompounds(c);
  } else {
    c.exec(sql.dropDeleted);
    // Dependants follow by ON UPDATE CASCADE; the detour through negative
    // numbers keeps the numbers unique on the way.
    c.exec(sql.away);
    c.exec(sql.back);
  }
  if (kind == SortKind::References) {
    c.exec("INSERT INTO reference_terms_fts(rowid, terms) SELECT id, terms FROM temp.sort_terms");
    c.exec("DROP TABLE temp.sort_terms");
  }
  c.exec("DROP TABLE temp.sort_map");
  t.commit();
}

}  // namespace zt1::store
