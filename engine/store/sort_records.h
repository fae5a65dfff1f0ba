// The stored order of compounds, properties or references: the live records
// of a kind renumbered 1..n by key letters, tombstones dropped, every
// cross-reference renumbered with them, in one transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt1::store {

class Connection;

enum class SortKind { Compounds, Properties, References };

// The key letters of a kind, in priority order, up to the ending "-"; false
// (and the reason) for a letter the kind has no key for.
bool ParseSortKeys(SortKind kind, const std::string& keys, std::vector<int>& columns,
                   std::string& reason);

// The number of heavy atoms (neither hydrogen nor the unknown atom) a
// SMILES writes: by it the structures sort first.
int64_t SmilesHeavyAtoms(std::string_view smiles);

// The formula as a key that sorts byte-wise in Hill order: element by
// element, the symbol first, then its count.
std::string HillSortKey(const std::string& formula);
// The same key appended to key.
void AppendHillSortKey(std::string& key, std::string_view formula);

// Renumbers the kind by the parsed keys, after SQLite's quick check of the
// file: false with its findings, and nothing changed, on a damaged file.
// Throws Error; nothing changes then either.
bool SortRecords(Connection& c, SortKind kind, const std::vector<int>& columns,
                 std::vector<std::string>& findings);

}  // namespace zt1::store
