// Molecular formulas as the store keeps them: the plain Hill formula with
// the net charge at the end ("C6H12O6", "C2H3O2-", "Ca+2"), the element
// counts beside it, and the marked-up form the reads return.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/datafile/element_file.h"

namespace zt1::chem {

struct ElementCount {
  int16_t z = 0;
  int32_t count = 0;
  friend bool operator==(const ElementCount&, const ElementCount&) = default;
};

// The Hill formula (C, then H, then the others alphabetically; without
// carbon all alphabetically), counts above 1 written, then the charge sign
// and, above 1, its magnitude.  Elements without a symbol are left out.
std::string HillFormula(const std::vector<ElementCount>& counts, int32_t charge,
                        const datafile::ElementTable& elements);

// Reads a plain formula: element symbols with counts, optionally a sign and
// the charge's magnitude (default 1), e.g. "C2H3O2-", "Ca+2"; symbols may
// repeat ("CH3COOH").  D and T count as hydrogen.  False with a reason.
bool ParseFormula(const std::string& text, const datafile::ElementTable& elements,
                  std::vector<ElementCount>& counts, int32_t& charge, std::string& reason);

// The average mass of the counts in thousandths of g/mol, rounded half to
// even; 0 when an element has no weight.
int32_t MassMilliOf(const std::vector<ElementCount>& counts, const datafile::ElementTable& elements);

// The display form of a stored plain formula: counts as subscripts and the
// charge as a superscript, in the engine's markup codes.
std::string FormulaMarkup(const std::string& plain);

// Sorted by element, equal elements merged.
void Normalise(std::vector<ElementCount>& counts);

}  // namespace zt1::chem
