// What the files of the MOL check share: the lines of a block, the
// parser's readings of their fields and numbers (ctab_fields.cpp), and the
// check of each version's block (ctab_check_v2000.cpp and
// ctab_check_v3000.cpp).  Only those files and ctab_check.cpp include it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zt1::chem {

using Lines = std::vector<std::string_view>;
using Pairs = std::set<std::pair<int64_t, int64_t>>;

const char* const Blanks = " \t\r\n\v\f";

bool StartsWith(std::string_view s, std::string_view prefix);
// The prefix given in capitals.
bool StartsWithNoCase(std::string_view s, std::string_view prefix);

// The parser's readings of numbers and fields (see ctab_fields.cpp).
std::optional<int64_t> Loose(std::string_view f, bool minus = true);
std::optional<int64_t> Strict(std::string_view f);
int64_t Atoi(std::string_view t);
std::optional<std::string_view> Field(std::string_view l, size_t pos, size_t len);

// The element symbols the toolkit's periodic table knows.
bool KnownElement(std::string_view symbol);

std::string Quoted(std::string_view s);

// Checks one bond against the atoms there are and the bonds before it:
// against the atom numbers `ids` when given, else against 1..atoms.
std::string BondProblem(int64_t bond, int64_t a, int64_t b, const std::set<int64_t>* ids, int64_t atoms,
                        Pairs& seen);

// What is wrong with a block of each version; `lines` start at the
// block's name line.
std::string V2000Problem(const Lines& lines, bool sanitized);
std::string V3000Problem(const Lines& lines);

}  // namespace zt1::chem
