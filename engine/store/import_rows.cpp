// The import writer's rows: the look-ups that match a record to stored
// compounds, and the compounds, names, structures, properties and
// references it adds.
#include "engine/store/import_rows.h"

#include <set>

#include "engine/store/database.h"
#include "engine/store/fold.h"
#include "engine/store/formula_counts.h"

namespace zt1::store {
namespace {

// Runs a bound look-up to its end and gives the first column of its rows, empty when nothing
// matches. The reset leaves the shared statement ready for the next binding.
std::vector<int32_t> Ids(Statement& s) {
  std::vector<int32_t> out;
  while (s.step()) out.push_back(static_cast<int32_t>(s.integer(0)));
  s.reset();
  return out;
}

// Zero and below mean "none" in the import's records and are stored as NULL; stored() turns a NULL
// registry or CAS number back into 0.
void BindOptionalInt(Statement& s, int index, int64_t v) {
  if (v > 0)
    s.bindInt(index, v);
  else
    s.bindNull(index);
}

}  // namespace

std::vector<int32_t> ImportWriter::byRegistry(int64_t registryNo) {
  st_->byRegistry.bindInt(1, registryNo);
  return Ids(st_->byRegistry);
}

std::vector<int32_t> ImportWriter::byCas(int64_t casNo) {
  st_->byCas.bindInt(1, casNo);
  return Ids(st_->byCas);
}

std::vector<int32_t> ImportWriter::byStructure(const std::string& canonicalSmiles) {
  // writeStructure stores a missing canonical SMILES as NULL, so an empty text identifies no
  // compound and must not match one.
  if (canonicalSmiles.empty()) return {};
  st_->byStructure.bindText(1, canonicalSmiles);
  return Ids(st_->byStructure);
}

bool ImportWriter::liveCompound(int32_t id) {
  st_->live.bindInt(1, id);
  // The answer is taken before the reset, which ends the row.
  const bool live = st_->live.step();
  st_->live.reset();
  return live;
}

std::optional<StoredCompound> ImportWriter::stored(int32_t id) {
  Statement& s = st_->stored;
  s.bindInt(1, id);
  if (!s.step()) {
    // The statement is shared by later calls, so it is reset on this path as well.
    s.reset();
    return std::nullopt;
  }
  StoredCompound c;
  c.registryNo = s.isNull(0) ? 0 : s.integer(0);
  c.casNo = s.isNull(1) ? 0 : s.integer(1);
  c.hasStructure = s.integer(2) != 0;
  c.canonicalSmiles = s.text(3);
  s.reset();
  return c;
}

// Writes the compound's own row first, then the names, structure and elements that carry its
// number. Returns the new number.
int32_t ImportWriter::addCompound(const ImportCompound& c) {
  // Checked before the counter moves and before the number is narrowed to 32 bits.
  numbers_.require(nextCompound_, "compound");
  const auto id = static_cast<int32_t>(nextCompound_++);
  Statement& s = st_->compound;
  s.bindInt(1, id);
  BindOptionalInt(s, 2, c.registryNo);
  BindOptionalInt(s, 3, c.casNo);
  if (c.formula.empty())
    s.bindNull(4);
  else
    s.bindTextInPlace(4, c.formula);
  BindOptionalInt(s, 5, c.massMilli);
  s.bindTextInPlace(6, stamp_);
  BindOptionalInt(s, 7, userKey_);
  s.runAndClear();
  addNames(id, c.names, 0);
  if (c.structure) writeStructure(id, *c.structure);
  writeElements(id, c.elements);
  // The kept counts accept new compounds in unbroken order; nextCompound_ rises by one per call,
  // which gives that order. Elements are added even when the record has no structure.
  counts_.add(id, c.elements);
  return id;
}

void ImportWriter::writeStructure(int32_t id, const ImportStructure& s) {
  // The writer's texts are bound in place, here and below: they outlive
  // the statement's run, and copying every MOL block, pickle and name
  // once more is a good part of what a record costs the writing thread.
  Statement& st = st_->structure;
  st.bindInt(1, id).bindTextInPlace(2, s.molblock);
  if (s.pickle.empty()) st.bindNull(3); else st.bindBlobInPlace(3, s.pickle);
  if (s.fingerprint.empty()) st.bindNull(4); else st.bindBlobInPlace(4, s.fingerprint);
  if (s.canonicalSmiles.empty()) st.bindNull(5); else st.bindTextInPlace(5, s.canonicalSmiles);
  st.bindInt(6, s.heavyAtoms).bindInt(7, s.bonds);
  if (s.depiction.empty()) st.bindNull(8); else st.bindTextInPlace(8, s.depiction);
  st.runAndClear();
}

void ImportWriter::writeElements(int32_t id, const std::vector<std::pair<int16_t, int32_t>>& elements) {
  for (const auto& [z, count] : elements) {
    st_->element.bindInt(1, id).bindInt(2, z).bindInt(3, count);
    st_->element.run();
    st_->element.reset();
  }
}

// Positions run on from firstPosition in list order: two names from 4 take 4 and 5.
void ImportWriter::addNames(int32_t id, const std::vector<std::string>& names, int32_t firstPosition) {
  Statement& s = st_->name;
  int32_t position = firstPosition;
  for (const std::string& n : names) {
    // Bound in place below, so it has to live until the run; it does, to the end of this pass of
    // the loop.
    const std::string fold = FoldUtf8(n);
    s.bindInt(1, id).bindInt(2, position++).bindTextInPlace(3, n).bindTextInPlace(4, fold);
    s.runAndClear();
  }
}

// Adds the names whose folded form the compound does not have yet, and tells whether there were
// some. With known.next at 3 and two new names, they take positions 3 and 4 and next becomes 5,
// where a later call goes on.
bool ImportWriter::addMissingNames(int32_t id, const std::vector<std::string>& names) {
  KnownNames::Compound& known = known_->of(id, st_->storedNames);
  std::vector<std::string> added;
  for (const std::string& n : names)
    if (known_->add(known, FoldUtf8(n))) added.push_back(n);
  if (!added.empty()) {
    addNames(id, added, known.next);
    known.next += static_cast<int32_t>(added.size());
  }
  // Comes after the last use of known, which is a reference into what known_ holds.
  known_->trim();
  return !added.empty();
}

// A registry number of 0 clears the stored one, since it is bound as NULL.
void ImportWriter::setRegistry(int32_t id, int64_t registryNo) {
  st_->registry.bindInt(1, id);
  BindOptionalInt(st_->registry, 2, registryNo);
  st_->registry.run();
  st_->registry.reset();
}

void ImportWriter::setCas(int32_t id, int64_t casNo) {
  st_->cas.bindInt(1, id);
  BindOptionalInt(st_->cas, 2, casNo);
  st_->cas.run();
  st_->cas.reset();
}

// Gives a stored compound a new structure, with the formula, mass and elements that belong to it.
// c.structure must be set, as it is dereferenced without a test.
void ImportWriter::setStructure(int32_t id, const ImportCompound& c) {
  // A stored compound's counts change: the end of the import reads them all.
  counts_.drop();
  writeStructure(id, *c.structure);
  st_->formula.bindInt(1, id);
  if (c.formula.empty()) st_->formula.bindNull(2); else st_->formula.bindText(2, c.formula);
  BindOptionalInt(st_->formula, 3, c.massMilli);
  st_->formula.run();
  st_->formula.reset();
  // The old element rows go first: when C6H6O becomes C6H6, writing the new rows alone would leave
  // the one for oxygen (z 8) behind.
  st_->clearElements.bindInt(1, id);
  st_->clearElements.run();
  st_->clearElements.reset();
  writeElements(id, c.elements);
}

void ImportWriter::touch(int32_t id) {
  st_->touch.bindInt(1, id).bindText(2, stamp_);
  BindOptionalInt(st_->touch, 3, userKey_);
  st_->touch.run();
  st_->touch.reset();
}

// Writes the property's row, then its entries in order, and under an entry its number ranges.
// Positions of entries, and of ranges within an entry, start at 0.
int32_t ImportWriter::addProperty(int32_t compound, const ImportProperty& p) {
  numbers_.require(nextProperty_, "property");
  const auto id = static_cast<int32_t>(nextProperty_++);
  Statement& s = st_->property;
  s.bindInt(1, id).bindInt(2, compound);
  BindOptionalInt(s, 3, p.reference);
  s.bindInt(4, p.group).bindTextInPlace(5, stamp_);
  BindOptionalInt(s, 6, userKey_);
  s.runAndClear();
  // A set, so that a definition counts once per property however many entries use it: group 5 with
  // entries of 7, 7 and 5 raises usage_[5] and usage_[7] by one each.
  std::set<int16_t> used{p.group};
  int32_t position = 0;
  for (const ImportEntry& e : p.entries) {
    Statement& en = st_->entry;
    const std::string fold = FoldUtf8(e.value);
    en.bindInt(1, id).bindInt(2, position++).bindInt(3, e.definitionId);
    en.bindTextInPlace(4, e.value).bindTextInPlace(5, fold);
    // Number and date are pairs: both columns are filled or both are NULL.
    if (e.number) en.bindReal(6, e.number->first).bindReal(7, e.number->second);
    else en.bindNull(6).bindNull(7);
    if (e.date) en.bindInt(8, e.date->first).bindInt(9, e.date->second);
    else en.bindNull(8).bindNull(9);
    en.runAndClear();
    // Read before the ranges are inserted, since a further insert on the connection can change the
    // last row id.
    const int64_t entryId = db_.connection().lastInsertId();
    int32_t k = 0;
    for (const auto& [low, high] : e.numbers) {
      st_->number.bindInt(1, entryId).bindInt(2, k++).bindInt(3, e.definitionId);
      st_->number.bindReal(4, low).bindReal(5, high);
      st_->number.run();
      st_->number.reset();
    }
    used.insert(e.definitionId);
  }
  for (int16_t d : used) ++usage_[d];
  return id;
}

// Gives 0 both when no row comes back and when the row holds NULL, so callers have one value for
// "not there".
int32_t ImportWriter::referenceByRegistry(int64_t registryNo) {
  st_->referenceByRegistry.bindInt(1, registryNo);
  const int32_t id = st_->referenceByRegistry.step() && !st_->referenceByRegistry.isNull(0)
                         ? static_cast<int32_t>(st_->referenceByRegistry.integer(0))
                         : 0;
  st_->referenceByRegistry.reset();
  return id;
}

int32_t ImportWriter::addReference(int64_t registryNo) {
  numbers_.require(nextReference_, "reference");
  const auto id = static_cast<int32_t>(nextReference_++);
  Statement& s = st_->reference;
  s.bindInt(1, id);
  BindOptionalInt(s, 2, registryNo);
  s.bindText(3, stamp_);
  BindOptionalInt(s, 4, userKey_);
  s.run();
  s.reset();
  // Run once the reference's own row is in, with the same number.
  st_->referenceTerms.bindInt(1, id);
  st_->referenceTerms.run();
  st_->referenceTerms.reset();
  return id;
}

}  // namespace zt1::store
