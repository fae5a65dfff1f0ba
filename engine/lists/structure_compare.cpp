// The comparison of the main database with the template by structure: the
// template's structures and compounds read on threads of their own
// (template_side.h), the main database's beside them, matched in SMILES
// order.
#include <exception>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/lists/structure_lists.h"
#include "engine/lists/template_side.h"
#include "engine/store/database.h"
#include "engine/store/sqlite.h"

namespace zt1::lists {
namespace {

using by_structure::ByNumber;
using by_structure::FillCompounds;
using by_structure::FirstNames;
using by_structure::FirstNamesByNumber;
using by_structure::BySmiles;
using by_structure::NumberTable;
using by_structure::OwnReader;
using by_structure::ReadableBeside;
using by_structure::TemplateSide;
using by_structure::TheirCompound;

// The main database's live compounds by number: their CAS-RN and what the
// comparison found.
struct OurCompound {
  int64_t cas = 0;
  int64_t rep = 0;       // the template's compound of the same structure
  bool live = false;
  bool smiles = false;   // has a canonical SMILES
  bool named = false, casDiffers = false, nameDiffers = false;
};

std::string Label(int64_t id) { return "#" + std::to_string(id); }

std::string Cas(int64_t n) {
  if (n <= 0) return "-";
  const std::string d = std::to_string(n);
  if (d.size() < 4) return d;
  return d.substr(0, d.size() - 3) + "-" + d.substr(d.size() - 3, 2) + "-" + d.substr(d.size() - 1);
}


// A database's file and counts as the report's first lines give them.
void DescribeDatabase(const char* role, const store::Database& db, const store::Counts& n, const LineSink& line) {
  line(role + db.file().string());
  line("\t" + std::to_string(n.compounds) + " compounds, " + std::to_string(n.properties) + " properties, " +
       std::to_string(n.references) + " references");
}

// The main database's structures in SMILES order beside the template's:
// each compound of the table with a SMILES (once the table is filled, each
// live one) is marked, and given the template's structure of the same
// SMILES.  A Stop ends the pass.
void MatchSmiles(store::Connection& c, ByNumber<OurCompound>& ours, TemplateSide& theirs, bool filled,
                 const Tick& tick) {
  int64_t n = 0;
  bool stopped = false;
  auto go = [&] {
    if (!stopped && (++n % 256) == 0 && tick && !tick()) stopped = true;
    return !stopped;
  };
  store::Statement s(c, BySmiles);
  const TemplateSide::Rep* t = theirs.next();
  while (go() && s.step()) {
    OurCompound* k = ours.find(s.integer(1));
    if (!k || (filled && !k->live)) continue;
    k->smiles = true;
    const std::string_view smiles = s.blobView(0);
    while (t && std::string_view(t->smiles) < smiles) t = theirs.next();
    if (t && t->smiles == smiles) k->rep = t->id;
  }
  // The template's structures not met are passed over.
  while (t) t = theirs.next();
}

// The compounds filled in and their structures matched.  With a
// connection of its own (c) for the passes, the session's connection
// fills in the compounds of a dense table beside them; the SMILES are then
// marked for every number there, and what follows asks for live compounds.
void MatchStructures(store::Database& main, store::Connection& c, bool ownConnection,
                     ByNumber<OurCompound>& ours, TemplateSide& theirs, const Tick& tick) {
  int64_t liveHere = 0;
  std::exception_ptr fillFailure;
  std::thread filler;
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } joinFiller{filler};
  if (ownConnection && ours.dense()) {
    filler = std::thread([&] {
      try {
        liveHere = FillCompounds(main.connection(), ours, false);
        theirs.mainLive(liveHere);
      } catch (...) {
        fillFailure = std::current_exception();
      }
    });
  } else {
    liveHere = FillCompounds(c, ours, true);
    theirs.mainLive(liveHere);
  }
  MatchSmiles(c, ours, theirs, !filler.joinable(), tick);
  if (filler.joinable()) filler.join();
  if (fillFailure) std::rethrow_exception(fillFailure);
}

// Each matched live compound gets a live compound of the template, which
// is marked matched.  A template structure without its compound row stands
// for the next live compound of that structure.
void MatchLiveCompounds(ByNumber<OurCompound>& ours, TemplateSide& theirs,
                        ByNumber<TheirCompound>& templateCompounds) {
  std::unordered_map<int64_t, int64_t> liveReps;
  int64_t matched = 0;
  ours.each([&](int64_t, OurCompound& k) {
    if (!k.live || !k.rep) return;
    if (const TheirCompound* t = templateCompounds.find(k.rep); !t || !t->live) {
      auto [it, fresh] = liveReps.try_emplace(k.rep, 0);
      if (fresh) it->second = theirs.liveRep(k.rep);
      k.rep = it->second;
      if (!k.rep) return;
    }
    // Found: a live compound of the template (the table is only read now).
    TheirCompound& t = *templateCompounds.find(k.rep);
    matched += !t.matched;
    t.matched = true;
  });
  std::vector<int64_t> fromLiveRep;
  for (const auto& [from, to] : liveReps)
    if (to) fromLiveRep.push_back(to);
  theirs.done(matched, std::move(fromLiveRep));
}

// Marks the matched compounds whose first name differs from the template's,
// reading the names in the table's order; whether that was number order.
// Whole even after a Stop, so that what was matched is told right.
bool MarkNameDifferences(store::Connection& c, ByNumber<OurCompound>& ours, TemplateSide& theirs,
                         ByNumber<TheirCompound>& templateCompounds) {
  bool inNumberOrder = true;
  store::Statement s(c, FirstNames);
  int64_t last = std::numeric_limits<int64_t>::min();
  while (s.step()) {
    const int64_t id = s.integer(0);
    if (id <= last) inNumberOrder = false;
    last = id;
    OurCompound* k = ours.find(id);
    if (!k || !k->live || !k->rep) continue;
    k->named = true;
    k->nameDiffers = s.blobView(1) != theirs.name(*templateCompounds.find(k->rep));
  }
  return inNumberOrder;
}

// Gives the first name of each compound asked for in rising numbers.
class OurNames {
 public:
  explicit OurNames(store::Statement& names) : names_(names) {}
  std::string_view operator()(int64_t id) {
    while (more_ && (!fresh_ || names_.integer(0) < id)) fresh_ = more_ = names_.step();
    return more_ && names_.integer(0) == id ? names_.blobView(1) : std::string_view();
  }
  // From the first name again.
  void restart() {
    names_.reset();
    more_ = true;
    fresh_ = false;
  }

 private:
  store::Statement& names_;
  bool more_ = true, fresh_ = false;
};

struct Tally {
  int64_t inBoth = 0, onlyHere = 0, differ = 0;
};

// The live compounds with a SMILES: in the template or not, and whether
// the matched ones differ in names or CAS-RN.
Tally CountDifferences(ByNumber<OurCompound>& ours, TemplateSide& theirs,
                       ByNumber<TheirCompound>& templateCompounds) {
  Tally n;
  ours.each([&](int64_t, OurCompound& k) {
    if (!k.live || !k.smiles) return;
    if (!k.rep) {
      ++n.onlyHere;
      return;
    }
    ++n.inBoth;
    const TheirCompound& t = *templateCompounds.find(k.rep);
    if (!k.named) k.nameDiffers = !theirs.name(t).empty();
    k.casDiffers = k.cas != t.cas;
    if (k.casDiffers || k.nameDiffers) ++n.differ;
  });
  return n;
}

void ListNotInTemplate(ByNumber<OurCompound>& ours, OurNames& ourName, const LineSink& line) {
  line("Not in the template:");
  ours.each([&](int64_t id, const OurCompound& k) {
    if (!k.live || !k.smiles || k.rep) return;
    const std::string_view name = ourName(id);
    line(std::string("\t").append(Label(id)).append("\t").append(name));
  });
}

void ListDifferences(ByNumber<OurCompound>& ours, TemplateSide& theirs, ByNumber<TheirCompound>& templateCompounds,
                     OurNames& ourName, const LineSink& line) {
  line("Differences (main / template):");
  ourName.restart();
  std::string l;
  ours.each([&](int64_t id, const OurCompound& k) {
    if (!k.live || !k.smiles || !k.rep || !(k.casDiffers || k.nameDiffers)) return;
    const TheirCompound& t = *templateCompounds.find(k.rep);
    l.assign("\t#").append(std::to_string(id)).append(" = template #").append(std::to_string(k.rep));
    l += '\t';
    if (k.nameDiffers) l.append("name '").append(ourName(id)).append("' / '").append(theirs.name(t)).append("'");
    if (k.casDiffers)
      l.append(k.nameDiffers ? "; " : "").append("CAS-RN ").append(Cas(k.cas)).append(" / ").append(Cas(t.cas));
    line(l);
  });
}

}  // namespace

int64_t CompareByStructure(store::Database& main, store::Database& other, bool full, const LineSink& line,
                           const Tick& tick) {
  const store::Counts a = main.counts(), b = other.counts();
  DescribeDatabase("Main database: ", main, a, line);
  DescribeDatabase("Template database: ", other, b, line);
  // Both files are read in passes over their tables and the SMILES index,
  // each over a connection of the call's own where the file allows one, the
  // template on threads of its own; the structures are matched in SMILES
  // order as they come.  What is kept is a few numbers per compound and the
  // first names of the template's compounds that stand for its structures
  // (when no more than the main database's live compounds) or that were
  // matched; the main database's names are compared as they are read, and
  // read again for the report's lines.
  TemplateSide theirs(other);
  std::optional<store::Connection> own;
  if (ReadableBeside(main)) own = OwnReader(main.file());
  store::Connection& c = own ? *own : main.connection();
  ByNumber<OurCompound> ours = NumberTable<OurCompound>(c);
  MatchStructures(main, c, own.has_value(), ours, theirs, tick);
  ByNumber<TheirCompound>& templateCompounds = theirs.compounds();
  MatchLiveCompounds(ours, theirs, templateCompounds);
  // The names are compared in the table's order; the report's lines read
  // them again in number order, which is the table's order too unless names
  // were added to older compounds later.
  const bool inNumberOrder = MarkNameDifferences(c, ours, theirs, templateCompounds);
  store::Statement names(c, inNumberOrder ? FirstNames : FirstNamesByNumber);
  OurNames ourName(names);
  const Tally n = CountDifferences(ours, theirs, templateCompounds);
  line(std::to_string(n.inBoth) + " compounds of the main database are in the template (by structure)");
  line(std::to_string(n.onlyHere) + " compounds of the main database are not in the template");
  if (full && n.onlyHere > 0) ListNotInTemplate(ours, ourName, line);
  line(std::to_string(n.differ) + " matched compounds differ in names or CAS-RN");
  if (full && n.differ > 0) ListDifferences(ours, theirs, templateCompounds, ourName, line);
  if (n.onlyHere == 0 && n.differ == 0) line("no differences found");
  return n.onlyHere + n.differ;
}

}  // namespace zt1::lists
