// What the sort keys and the renumbering share: each kind's key letters
// and fixed statements, and the byte-ordered record keys.  Private to
// sort_keys.cpp and sort_records.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/store/sort_records.h"

namespace zt1::store {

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
inline constexpr int FormulaColumn = 5;
// Column 1 of the compounds holds the canonical SMILES; its key is the
// number of heavy atoms it writes.
inline constexpr int HeavyAtomsColumn = 1;

// The letters and statements of a kind.
const KindSql& For(SortKind kind);

// A record's key values as one string whose byte order is their order:
// per value a tag (numbers before texts, empty values last), a number in
// eight bytes with its sign bit turned, a text with its zero bytes escaped
// and a closing pair of zeros, so that a shorter text sorts before the
// texts it begins.  One string per record keeps the memory of a sort small.
inline void AppendEmpty(std::string& key) { key += '\x02'; }

inline void AppendNumber(std::string& key, int64_t n) {
  key += '\x00';
  const uint64_t u = static_cast<uint64_t>(n) ^ (uint64_t{1} << 63);
  for (int shift = 56; shift >= 0; shift -= 8) key += static_cast<char>((u >> shift) & 0xFF);
}

inline void AppendText(std::string& key, const std::string& text) {
  if (text.empty()) return AppendEmpty(key);
  key += '\x01';
  for (const char ch : text) {
    key += ch;
    if (ch == '\0') key += '\x01';
  }
  key.append(2, '\0');
}

}  // namespace zt1::store
