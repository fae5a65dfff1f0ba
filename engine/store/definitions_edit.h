// Writing the whole property definition table back as the table editor
// hands it over: the checks, fresh ids for new records, the appended free
// records, and the fields the engine keeps (usage counts, upper-case names).
#pragma once

#include <string>
#include <vector>

namespace zt1::store {

class Connection;

// The first and last id the table editor gives new records (10000 + the
// 1-based record index); the stored table gets fresh ids instead.
inline constexpr int NewIdFirst = 10001, NewIdLast = 11000;

// Replaces the stored table by records (128 bytes each, in table order) in
// one transaction.  Empty on success; else the reason, and nothing changed.
std::string WriteDefinitionTable(Connection& c, std::vector<std::string> records);

}  // namespace zt1::store
