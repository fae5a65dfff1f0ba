// References by their fields, year and type.
//
// Field texts are turned into the index forms the reference writer stores
// (reference_register.h) and matched there: authors and editors as a
// prefix of a person's index form, keywords as a prefix of a keyword,
// sources as a substring of the source's index form; Chr(127) around the
// text asks for equality (a page also equals the first page of "123-128").
// Search terms: every word of the text begins a word in some text field of
// the reference.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zt1::store {
class Connection;
}

namespace zt1::search {

// The field selectors of the source search.
enum ReferenceSearchField : int32_t {
  FieldAuthors = 0, FieldSource = -1, FieldVolume = -2, FieldPage = -3, FieldKeywords = -4,
  FieldEditors = -5, FieldTerms = 1,
};

inline constexpr size_t MaxReferenceQueryCharacters = 2000;

struct ReferenceFieldQuery {
  int32_t field = 0;
  bool exact = false;
  std::string form;                  // index form, or the folded volume or page
  std::vector<std::string> words;    // search terms, folded
};

// Reads a boundary text for a field.  False with the reason for an unknown
// field, a text beyond the limit or a text that leaves nothing to search.
bool ReadReferenceFieldQuery(int32_t field, const std::string& boundaryText,
                             ReferenceFieldQuery& out, std::string& reason);

void SearchReferenceField(store::Connection& c, const ReferenceFieldQuery& query,
                          const std::function<bool(int32_t reference, int32_t percent)>& sink);

// Years from yearFrom to yearTo (both 0: no year condition; bounds at or
// beyond 1780 and 2030 are open), types by the bits of typeMask (-1 all).
struct ReferenceYearQuery {
  bool years = false;
  int32_t from = 0, to = 0;          // inclusive, after swapping
  uint32_t types = 0xFFFFFFFFu;
};
inline constexpr int32_t OpenLowerYear = 1780;
inline constexpr int32_t OpenUpperYear = 2030;

ReferenceYearQuery ReadReferenceYearQuery(int16_t yearFrom, int16_t yearTo, int32_t typeMask);

void SearchReferenceYears(store::Connection& c, const ReferenceYearQuery& query,
                          const std::function<bool(int32_t reference, int32_t percent)>& sink);

// Every statement the reference searches run on an index, for the plan test.
std::vector<std::string> ReferenceSearchStatements();

}  // namespace zt1::search
