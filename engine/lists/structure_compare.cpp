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


}  // namespace

int64_t CompareByStructure(store::Database& main, store::Database& other, bool full, const LineSink& line,
                           const Tick& tick) {
  const store::Counts a = main.counts(), b = other.counts();
  line("Main database: " + main.file().string());
  line("\t" + std::to_string(a.compounds) + " compounds, " + std::to_string(a.properties) + " properties, " +
       std::to_string(a.references) + " references");
  line("Template database: " + other.file().string());
  line("\t" + std::to_string(b.compounds) + " compounds, " + std::to_string(b.properties) + " properties, " +
       std::to_string(b.references) + " references");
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
  int64_t n = 0;
  bool stopped = false;
  auto go = [&] {
    if (!stopped && (++n % 256) == 0 && tick && !tick()) stopped = true;
    return !stopped;
  };
  // With a connection of its own for the passes below, the session's
  // connection fills in the compounds of a dense table beside them; the
  // SMILES are then marked for every number there, and what follows asks
  // for live compounds.
  ByNumber<OurCompound> ours = NumberTable<OurCompound>(c);
  int64_t liveHere = 0;
  std::exception_ptr fillFailure;
  std::thread filler;
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } joinFiller{filler};
  if (own && ours.dense()) {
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
  const bool filled = !filler.joinable();
  {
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
  if (filler.joinable()) filler.join();
  if (fillFailure) std::rethrow_exception(fillFailure);
  ByNumber<TheirCompound>& templateCompounds = theirs.compounds();
  // A template structure without its compound row stands for the next live
  // compound of that structure.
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
  // The names are compared in the table's order; the report's lines read
  // them again in number order, which is the table's order too unless names
  // were added to older compounds later.
  bool inNumberOrder = true;
  {
    // Whole even after a Stop, so that what was matched is told right.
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
  }
  // Gives the first name of each compound asked for in rising numbers.
  store::Statement names(c, inNumberOrder ? FirstNames : FirstNamesByNumber);
  bool more = true, fresh = false;
  auto ourName = [&](int64_t id) -> std::string_view {
    while (more && (!fresh || names.integer(0) < id)) fresh = more = names.step();
    return more && names.integer(0) == id ? names.blobView(1) : std::string_view();
  };
  int64_t inBoth = 0, onlyHere = 0, differ = 0;
  ours.each([&](int64_t, OurCompound& k) {
    if (!k.live || !k.smiles) return;
    if (!k.rep) {
      ++onlyHere;
      return;
    }
    ++inBoth;
    const TheirCompound& t = *templateCompounds.find(k.rep);
    if (!k.named) k.nameDiffers = !theirs.name(t).empty();
    k.casDiffers = k.cas != t.cas;
    if (k.casDiffers || k.nameDiffers) ++differ;
  });
  line(std::to_string(inBoth) + " compounds of the main database are in the template (by structure)");
  line(std::to_string(onlyHere) + " compounds of the main database are not in the template");
  if (full && onlyHere > 0) {
    line("Not in the template:");
    ours.each([&](int64_t id, const OurCompound& k) {
      if (!k.live || !k.smiles || k.rep) return;
      const std::string_view name = ourName(id);
      line(std::string("\t").append(Label(id)).append("\t").append(name));
    });
  }
  line(std::to_string(differ) + " matched compounds differ in names or CAS-RN");
  if (full && differ > 0) {
    line("Differences (main / template):");
    names.reset();
    more = true;
    fresh = false;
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
  if (onlyHere == 0 && differ == 0) line("no differences found");
  return onlyHere + differ;
}

}  // namespace zt1::lists
