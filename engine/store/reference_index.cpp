#include "engine/store/reference_index.h"

#include <algorithm>
#include <map>

#include "engine/store/database.h"
#include "engine/store/reference_register.h"
#include "engine/store/sqlite.h"

namespace zt1::store {
namespace {

// Volumes and pages have no index column: their index form is that of a
// keyword, the folded value with single blanks and round brackets for
// square ones, like the other forms.
std::string PlainIndexForm(const std::string& value) { return KeywordIndexForm(value); }

}  // namespace

std::vector<IndexEntry> ReferenceIndexEntries(Database& db, int32_t field, size_t maxEntries) {
  Connection& c = db.connection();
  // A deleted reference loses its index rows and its source, so these
  // counts see live references only, and each runs on its index alone.  A
  // use is an index row: a reference that names one person twice counts
  // twice (counting distinct references per entry costs ten times more).
  const char* sql = nullptr;
  switch (field) {
    case 0:
    case 5:
      sql = "SELECT index_form, COUNT(*) FROM reference_person "
            "WHERE role = ?1 AND index_form > '' GROUP BY index_form";
      break;
    case 4:
      sql = "SELECT index_form, COUNT(*) FROM reference_keyword "
            "WHERE index_form > '' GROUP BY index_form";
      break;
    case 1:
      sql = "SELECT source_index, COUNT(*) FROM reference "
            "WHERE source_index > '' GROUP BY source_index";
      break;
    case 2:
      sql = "SELECT volume, COUNT(*) FROM reference WHERE deleted = 0 "
            "AND volume IS NOT NULL AND volume <> '' GROUP BY volume";
      break;
    case 3:
      sql = "SELECT pages, COUNT(*) FROM reference WHERE deleted = 0 "
            "AND pages IS NOT NULL AND pages <> '' GROUP BY pages";
      break;
    default:
      return {};
  }
  std::vector<IndexEntry> all;
  Statement s(c, sql);
  if (field == 0 || field == 5) s.bindInt(1, field);
  if (field == 2 || field == 3) {
    std::map<std::string, int64_t> merged;   // values differing in case share a form
    while (s.step()) {
      const std::string form = PlainIndexForm(s.text(0));
      if (!form.empty()) merged[form] += s.integer(1);
    }
    for (auto& [form, uses] : merged) all.push_back({form, uses});
  } else {
    while (s.step()) all.push_back({s.text(0), s.integer(1)});
  }
  if (all.size() > maxEntries) {
    auto moreUsed = [](const IndexEntry& a, const IndexEntry& b) {
      return a.uses != b.uses ? a.uses > b.uses : a.form < b.form;
    };
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(maxEntries), all.end(),
                     moreUsed);
    all.resize(maxEntries);
  }
  std::sort(all.begin(), all.end(),
            [](const IndexEntry& a, const IndexEntry& b) { return a.form < b.form; });
  return all;
}

}  // namespace zt1::store
