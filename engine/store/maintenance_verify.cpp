// The verification: SQLite's own checks, the record checks and the
// structures' stored facts, reported in that order; nothing is written.
#include "engine/store/bulk_indexes.h"
#include "engine/store/maintenance.h"

#include <chrono>
#include <future>
#include <map>
#include <system_error>

#include "engine/store/database.h"
#include "engine/store/definition_table.h"
#include "engine/store/fold.h"
#include "engine/store/maintenance_internal.h"
#include "engine/store/maintenance_structure_walk.h"
#include "engine/store/schema.h"
#include "engine/store/sqlite.h"
#include "engine/text/latin1.h"

namespace zt1::store {

using namespace maintenance;

namespace {

// Findings in report order; the count includes those not listed.
struct Found {
  std::vector<std::string> lines;
  int64_t count = 0;
  void add(std::string line) {
    ++count;
    lines.push_back(std::move(line));
  }
  void note(std::string line) { lines.push_back(std::move(line)); }
};

// What SQLite's own checks find: pages and indexes, then foreign keys.
Found FileFindings(Connection& c) {
  Found out;
  {
    Statement s(c, "PRAGMA integrity_check(200)");
    while (s.step())
      if (s.text(0) != "ok") out.add("SQLite: " + s.text(0));
  }
  {
    Statement s(c, "PRAGMA foreign_key_check");
    while (s.step())
      out.add("Table " + s.text(0) + " row " + Num(s.integer(1)) + ": refers to a missing row of " + s.text(2));
  }
  // Left out by an import that was killed before it made them again.
  for (const std::string& name : MissingIndexes(c))
    out.add("Index " + name + " is missing; the next login that may write makes it again");
  return out;
}

// The record checks, the definition table and its usage counts.
Found RecordFindings(Connection& c) {
  Found out;
  for (const SqlCheck& check : RecordChecks) {
    Statement s(c, check.sql);
    int64_t n = 0;
    while (s.step()) {
      if (++n <= ListedPerCheck) out.add(Filled(check.finding, s.integer(0), s.isNull(1) ? 0 : s.integer(1)));
      else ++out.count;
    }
    if (n > ListedPerCheck) out.note("... and " + Num(n - ListedPerCheck) + " more of the kind above");
  }
  const std::vector<Definition> table = ReadDefinitions(c);
  std::map<int16_t, const Definition*> byId;
  std::map<std::string, int16_t> names;
  for (const Definition& d : table) {
    if (!d.field()) continue;
    byId[d.id] = &d;
    const std::string upper = FoldUpperLatin1(d.name);
    if (auto [it, fresh] = names.emplace(upper, d.id); !fresh)
      out.add("Definition " + text::FromBoundary(d.name) + ": the name is used twice (ids " + Num(it->second) +
              " and " + Num(d.id) + ")");
  }
  for (const Definition& d : table) {
    if (!d.field() || d.parentId == 0) continue;
    const auto p = byId.find(d.parentId);
    if (p == byId.end() || p->second->dataType != TypeContainer)
      out.add("Definition " + text::FromBoundary(d.name) + ": its group " + Num(d.parentId) +
              " is missing or no container");
  }
  const std::map<int16_t, int32_t> usage = CountedUsage(c);
  for (const Definition& d : table) {
    if (d.free() || d.id == 0) continue;
    const auto u = usage.find(d.id);
    const int32_t counted = u == usage.end() ? 0 : u->second;
    if (counted != d.usageCount)
      out.add("Definition " + text::FromBoundary(d.name) + ": usage count " + Num(d.usageCount) + ", " +
              Num(counted) + " properties use it");
  }
  return out;
}

}  // namespace

int64_t VerifyDatabase(Database& db, const FindingSink& finding, const MaintenanceTick& tick,
                       bool& stopped) {
  Connection& c = db.connection();
  stopped = false;
  StructureWalk walk(db, StructureWalk::Keep::Nothing);
  // SQLite's check of every page runs on a connection of its own beside
  // the structures; the session's connection answers the record checks.
  std::future<Found> pages;
  if (walk.ownReads()) {
    walk.start();
    try {
      pages = std::async(std::launch::async, [file = db.file()] {
        Connection own = Connection::Open(file, Connection::Mode::ReadOnly);
        return FileFindings(own);
      });
    } catch (const std::system_error&) {
    }
  }
  Found head;
  bool headDone = false;
  if (!pages.valid()) {
    head = FileFindings(c);
    headDone = true;
  }
  Found records = RecordFindings(c);
  int64_t found = 0;
  // The findings of SQLite's checks come first, then those of the
  // records, then the structures' in compound order.
  std::vector<std::string> waiting;
  auto flushHead = [&](bool wait) {
    if (!headDone) {
      if (!wait && pages.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
      try {
        head = pages.get();
      } catch (const std::exception&) {
        head = FileFindings(c);   // met again where the session sees the file
      }
      headDone = true;
    }
    for (Found* f : {&head, &records}) {
      for (const std::string& line : f->lines) finding(line);
      found += f->count;
      *f = Found{};
    }
    for (const std::string& line : waiting) finding(line);
    waiting.clear();
  };
  flushHead(false);
  auto add = [&](std::string line) {
    ++found;
    if (headDone) finding(line);
    else waiting.push_back(std::move(line));
  };
  int64_t done = 0;
  while (Piece* piece = walk.next()) {
    if (!piece->failure.empty()) {
      const auto [from, to] = walk.span(piece->index);
      add("Compounds #" + Num(from) + " to #" + Num(to) + ": the structures cannot be read: " + piece->failure);
    }
    for (const Outcome& o : piece->outcomes) {
      if (!o.readable)
        add("Compound #" + Num(o.compound) + ": the stored structure cannot be read: " + o.problem);
      else if (!o.differences.empty())
        add("Compound #" + Num(o.compound) + ": stored " + Join(o.differences, ", ") + " differ from the structure");
    }
    done += piece->rows;
    flushHead(false);
    if (tick && !tick(done, walk.total())) {
      stopped = true;
      break;
    }
  }
  walk.finish();
  flushHead(true);
  return found;
}

}  // namespace zt1::store
