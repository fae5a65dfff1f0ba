#include "engine/search/name_search.h"

#include "engine/search/query_text.h"
#include "engine/search/sink_pace.h"
#include "engine/store/fold.h"
#include "engine/store/sqlite.h"
#include "engine/text/blanks.h"
#include "engine/text/latin1.h"
#include "engine/text/utf8.h"

namespace zt1::search {
namespace {

constexpr size_t TrigramCharacters = 3;
// Candidates between two looks at the sink when nothing matches.

// One part as the index holds names: UTF-8, folded, trimmed.
std::string FoldedPart(std::string_view boundary) {
  const std::string utf8 = text::FromBoundary(std::string(boundary));
  return store::FoldUtf8(text::TrimView(utf8));
}

}  // namespace

bool ParseNameQuery(const std::string& boundaryText, NameQuery& out, std::string& reason) {
  out = {};
  std::string_view text(boundaryText);
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.size() > MaxNameQueryBytes) {
    reason = "The name query is longer than " + std::to_string(MaxNameQueryBytes) + " characters";
    return false;
  }
  if (text.size() >= 2 && text.front() == '\x7F' && text.back() == '\x7F') {
    // One part, taken whole: a "?" inside is part of the name.
    out.exact = true;
    std::string part = FoldedPart(text.substr(1, text.size() - 2));
    if (!part.empty()) out.parts.push_back(std::move(part));
    return true;
  }
  size_t from = 0;
  while (from <= text.size()) {
    size_t to = text.find('?', from);
    if (to == std::string_view::npos) to = text.size();
    std::string part = FoldedPart(text.substr(from, to - from));
    if (!part.empty()) {
      if (out.parts.size() == MaxNameParts) {
        reason = "A name query holds at most " + std::to_string(MaxNameParts) + " parts";
        out = {};
        return false;
      }
      out.parts.push_back(std::move(part));
    }
    from = to + 1;
  }
  return true;
}

bool PartsInOrder(std::string_view nameFold, const std::vector<std::string>& parts) {
  // Taking each part at its first place after the previous one leaves the
  // most room for the rest, so the first places decide.
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = nameFold.find(part, at);
    if (found == std::string_view::npos) return false;
    at = found + part.size();
  }
  return true;
}

void SearchNames(store::Connection& c, const NameQuery& query,
                 const std::function<bool(int32_t, int32_t)>& sink) {
  if (query.parts.empty()) return;
  using store::Statement;

  if (query.exact) {
    // The folded names' own index.
    Statement s(c,
                "SELECT n.compound_id FROM compound_name n CROSS JOIN compound c "
                "ON c.id = n.compound_id WHERE n.name_fold = ?1 AND c.deleted = 0");
    s.bindText(1, query.parts.front());
    while (s.step())
      if (!sink(static_cast<int32_t>(s.integer(0)), -1)) return;
    return;
  }

  std::vector<const std::string*> longParts, shortParts;
  for (const std::string& p : query.parts)
    (text::Utf8Characters(p) >= TrigramCharacters ? longParts : shortParts).push_back(&p);

  const int64_t lastName = c.queryInt("SELECT COALESCE(max(name_id), 0) FROM compound_name");
  std::string sql;
  if (!longParts.empty()) {
    // Names holding every long part, from the trigram index in name order;
    // the order, the overlap and the short parts are tested below.
    sql =
        "SELECT n.name_id, n.compound_id, n.name_fold, c.deleted FROM compound_name_fts f "
        "CROSS JOIN compound_name n ON n.name_id = f.rowid "
        "CROSS JOIN compound c ON c.id = n.compound_id "
        "WHERE compound_name_fts MATCH ?1";
  } else {
    // Only short parts: instr() on the folded names, one term per part.
    sql =
        "SELECT n.name_id, n.compound_id, n.name_fold, c.deleted FROM compound_name n "
        "CROSS JOIN compound c ON c.id = n.compound_id WHERE ";
    for (size_t i = 0; i < shortParts.size(); ++i) {
      if (i) sql += " AND ";
      sql += "instr(n.name_fold, ?" + std::to_string(i + 1) + ") > 0";
    }
  }
  Statement s(c, sql.c_str());
  if (!longParts.empty()) {
    std::string match;
    for (const std::string* p : longParts) {
      if (!match.empty()) match += " AND ";
      match += Phrase(*p);
    }
    s.bindText(1, match);
  } else {
    for (size_t i = 0; i < shortParts.size(); ++i)
      s.bindText(static_cast<int>(i + 1), *shortParts[i]);
  }

  SinkPace pace(sink);
  while (s.step()) {
    const int32_t percent = Percent(s.integer(0), lastName);
    const bool live = s.integer(3) == 0;
    if (!pace.pass(live && PartsInOrder(s.text(2), query.parts), s.integer(1), percent)) return;
  }
}

}  // namespace zt1::search
