// Registering a reference from its tagged record text, and the index forms
// of reference fields that the pick lists and the reference searches use.
//
// The text: lines "TAG value", tags case-blind, blank lines and lines
// holding only a tag ignored:
//   NO registry number, AU authors and ED editors ("; " between persons,
//   any number of lines), SO source, VO volume, PA pages, PY year (four
//   digits), KW keywords ("; " between them, any number of lines), DT
//   document type, AN CAS abstract number ("101:34589a").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/store/compound_register.h"

namespace zt1::store {

class Database;

// Index forms (UTF-8, folded): persons "surname initials" with single
// blanks ("smith j a"); sources as words without dots ("j am chem soc");
// keywords folded as stored.  "[" and "]" become "(" and ")".
std::string PersonIndexForm(const std::string& person);
std::string SourceIndexForm(const std::string& source);
std::string KeywordIndexForm(const std::string& keyword);

// A person as stored: an entry without capitals gets them ("smith, j" and
// "smith j" become "Smith, J."); one with capitals stays as typed.
std::string NormalisedPerson(const std::string& person);

struct ReferenceFields {
  int64_t registryNo = 0;
  std::vector<std::string> authors, editors, keywords;
  std::string source, volume, pages, casAn, docType;
  int32_t year = 0;
  bool empty = true;
};

// Parses the text; false with the reason ("Line n: ...").  notes gets the
// normalisations made.
bool ParseReferenceText(const std::string& utf8, ReferenceFields& out, std::vector<std::string>& notes,
                        std::string& reason);

struct ReferenceRequest {
  int32_t reference = 0;          // 0 new, > 0 the reference replaced
  std::string text;               // UTF-8
  int32_t flags = 0;
  int64_t expectedStamp = 0;
};

// Registers or replaces the reference with its person, keyword, source and
// term index entries, in one transaction.  Throws Error when the store
// fails.
RegisterOutcome RegisterReference(Database& db, int32_t userKey, const ReferenceRequest& request);

}  // namespace zt1::store
