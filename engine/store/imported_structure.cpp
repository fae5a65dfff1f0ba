/*
 * Moves the texts of an analysed structure into a compound and sets formula, element counts and
 * mass from the same facts; the elements are appended, so the compound should arrive without any.
 */
#include "engine/store/imported_structure.h"

#include <utility>

#include "engine/chem/formula_text.h"

namespace zt1::store {

void TakeStructure(ImportCompound& c, std::string molblock, chem::StructureFacts& facts,
                   const datafile::ElementTable* elements) {
  ImportStructure s;
  // The block from the analysis goes first; the caller's is stored only when that is empty.
  s.molblock = facts.molblock.empty() ? std::move(molblock) : std::move(facts.molblock);
  s.pickle = std::move(facts.pickle);
  s.fingerprint = std::move(facts.fingerprint);
  s.canonicalSmiles = std::move(facts.canonicalSmiles);
  s.depiction = std::move(facts.depiction);
  s.heavyAtoms = facts.heavyAtoms;
  s.bonds = facts.bonds;
  c.structure = std::move(s);
  if (elements) c.formula = chem::HillFormula(facts.elements, facts.charge, *elements);
  for (const chem::ElementCount& e : facts.elements) c.elements.emplace_back(e.z, e.count);
  c.massMilli = facts.massMilli;
}

}  // namespace zt1::store
