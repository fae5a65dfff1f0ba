// Compounds by parts of their names.
//
// A query is 1 to 20 parts joined by "?"; a compound matches when one of its
// names holds every part, in the query's order and without overlap,
// case-blind.  Chr(127) + text + Chr(127) asks for a name equal to the text.
// Parts of three or more characters are looked up in the trigram index of
// the folded names; when every part is shorter, instr() picks the names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zt1::store {
class Connection;
}

namespace zt1::search {

inline constexpr size_t MaxNameParts = 20;
inline constexpr size_t MaxNameQueryBytes = 20000;

struct NameQuery {
  bool exact = false;
  std::vector<std::string> parts;   // folded UTF-8, trimmed, non-empty
};

// Reads a boundary text (Latin-1, "&#n;" references).  Empty parts are
// skipped.  False with a reason for more than MaxNameParts parts or a text
// beyond MaxNameQueryBytes.
bool ParseNameQuery(const std::string& boundaryText, NameQuery& out, std::string& reason);

// Whether the folded name holds the parts in order without overlap.
bool PartsInOrder(std::string_view nameFold, const std::vector<std::string>& parts);

// Passes every live compound with a matching name to `sink` (possibly more
// than once), and 0 now and then between candidates that do not match; the
// sink returns false to stop.  `percent` receives the share of the names
// looked at so far.
void SearchNames(store::Connection& c, const NameQuery& query,
                 const std::function<bool(int32_t compound, int32_t percent)>& sink);

}  // namespace zt1::search
