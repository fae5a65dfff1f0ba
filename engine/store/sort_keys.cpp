// The sort keys: the key letters of each kind, the Hill order of formulas
// and the heavy atoms of a SMILES.
#include "engine/store/sort_records.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/store/sort_records_internal.h"

namespace zt1::store {

// The numbers beside each letter are column positions in the kind's read statement, with the id at
// 0, so a change to the SELECT list must change them too. The compounds' list is repeated in the
// zt_sort_key call of NewOrder and has to stay in step with it.
const KindSql& For(SortKind kind) {
  // The SMILES is selected twice because "S" sorts by two values made from it: the heavy atom
  // count and the text itself. A CAS number of 0 is read as NULL and so gets the empty key.
  static const KindSql compounds{
      {{'S', {1, 2}}, {'R', {3}}, {'C', {4}}, {'F', {5}}, {'M', {6}}, {'N', {7}}},
      "SELECT c.id, s.canonical_smiles, s.canonical_smiles, c.registry_no, nullif(c.cas_no, 0), "
      "c.formula, c.mass_milli, n.name_fold FROM compound c "
      "LEFT JOIN structure s ON s.compound_id = c.id "
      "LEFT JOIN compound_name n ON n.compound_id = c.id AND n.position = 0 "
      "WHERE c.deleted = 0 ORDER BY c.id",
      "DELETE FROM compound WHERE deleted <> 0",
      "UPDATE compound SET id = -id WHERE id IN (SELECT old FROM temp.sort_map WHERE old <> new)",
      "UPDATE compound SET id = (SELECT new FROM temp.sort_map WHERE old = -compound.id) WHERE id < 0",
      7};
  // To move record 5 to number 2, the first UPDATE makes it -5 and the second finds old = 5 in the
  // map and writes 2. The DELETE has to run before them, since a tombstone is not in the map and
  // could still hold number 2.
  static const KindSql properties{
      {{'C', {1}}, {'P', {2}}, {'R', {3}}},
      "SELECT p.id, nullif(p.compound_id, 0), d.position, nullif(p.reference_id, 0) FROM property p "
      "LEFT JOIN definition d ON d.id = p.group_id WHERE p.deleted = 0 ORDER BY p.id",
      "DELETE FROM property WHERE deleted <> 0",
      "UPDATE property SET id = -id WHERE id IN (SELECT old FROM temp.sort_map WHERE old <> new)",
      "UPDATE property SET id = (SELECT new FROM temp.sort_map WHERE old = -property.id) WHERE id < 0",
      3};
  // The subquery yields one person at most, the first of role 0, so a reference with several
  // people is still read as one row.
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

bool ParseSortKeys(SortKind kind, const std::string& keys, std::vector<int>& columns,
                   std::string& reason) {
  columns.clear();
  const KindSql& sql = For(kind);
  for (const char ch : keys) {
    // Ends the list; what follows is not even checked for unknown letters. With no letter before
    // it the columns stay empty, which SortRecords sorts as all ties, in the order of the old
    // numbers.
    if (ch == '-') return true;
    const auto it = std::find_if(sql.letters.begin(), sql.letters.end(),
                                 [ch](const Letter& l) { return l.letter == ch; });
    if (it == sql.letters.end()) {
      reason = std::string("Unknown sort key '") + ch + "'";
      columns.clear();
      return false;
    }
    // A repeated column keeps its first, higher priority: "FSF" for compounds gives 5, 1, 2.
    for (const int col : it->columns)
      if (std::find(columns.begin(), columns.end(), col) == columns.end()) columns.push_back(col);
  }
  return true;
}

// Takes the elements in the order they are written and does not rearrange them, so the formula
// must already be in Hill order. "C2H6O" gives C, 0x01, 00000002, H, 0x01, 00000006, O, 0x01,
// 00000001. The key is appended to what the string already holds.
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
    // A symbol without digits counts once, so "CH4" and "C1H4" get the same elements; a written 0
    // stays 0.
    if (!digits) count = 1;
    char number[8];
    // Filled from the last digit back; the leading zeros put C2 before C10, which plain text would
    // reverse.
    for (int d = 7; d >= 0; --d, count /= 10) number[d] = static_cast<char>('0' + count % 10);
    key.append(number, sizeof number);
  }
  if (!rest) return;
  // Lower than any letter, so a formula whose elements end here sorts before one that goes on with
  // another element.
  key += '\x02';
  // Has to skip just what the first scan took as elements; "H4N+" leaves "+".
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

int64_t SmilesHeavyAtoms(std::string_view smiles) {
  int64_t heavy = 0;
  for (size_t i = 0; i < smiles.size(); ++i) {
    const char ch = smiles[i];
    if (ch == '[') {
      // A bracket atom: isotope digits, then the element; hydrogen and the
      // unknown atom are not heavy.
      size_t j = i + 1;
      while (j < smiles.size() && smiles[j] >= '0' && smiles[j] <= '9') ++j;
      // A lower-case letter after the H makes it another element: "[Hg]" counts, "[2H]" and "[H+]"
      // do not.
      const bool hydrogen = j < smiles.size() && smiles[j] == 'H' &&
                            !(j + 1 < smiles.size() && smiles[j + 1] >= 'a' && smiles[j + 1] <= 'z');
      const bool unknown = j < smiles.size() && smiles[j] == '*';
      if (!hydrogen && !unknown) ++heavy;
      // Jumps past the bracket so that its other letters are not counted as atoms: "[NH4+]" is
      // one. Without a closing bracket the count ends here, with this atom included.
      const size_t end = smiles.find(']', i);
      if (end == std::string_view::npos) break;
      i = end;
    } else if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
      // An atom of the organic subset; Cl and Br are one atom each.
      if ((ch == 'C' || ch == 'B') && i + 1 < smiles.size() &&
          smiles[i + 1] == (ch == 'C' ? 'l' : 'r'))
        ++i;
      // ch is still the first letter after Cl or Br was skipped, so "CCl" gives 2; lower-case
      // aromatic atoms count as well.
      if (ch != 'H') ++heavy;
    }
  }
  return heavy;
}

std::string HillSortKey(const std::string& formula) {
  std::string key;
  AppendHillSortKey(key, formula);
  return key;
}

}  // namespace zt1::store
