// Element and isotope data: GETELEMENTINFO, GETNUCLEONINFO.
//
// Both read the table that the first successful CONNECTCLIENT loaded from
// ZT1_X000.BIN; before that there is nothing to report.
#include "engine/datafile/element_file.h"
#include "engine/engine.h"
#include "engine/session/registry.h"

namespace {

// The atomic number is the index itself, so 1 reads entry 1 and 0 is refused. The pointer leads
// into the shared table and is null while no table is loaded.
const zt1::datafile::ElementEntry* EntryOf(int number) {
  if (number < 1 || number > zt1::datafile::EntryCount) return nullptr;
  const zt1::datafile::ElementTable* table = zt1::datafile::Elements();
  return table != nullptr ? &(*table)[number] : nullptr;
}

}  // namespace

int32_t GETELEMENTINFO(int16_t atomicNumber, std::string& symbol, double& mass, int16_t& kind,
                       std::string* name) {
  try {
    symbol.clear();
    mass = 0;
    kind = 0;
    if (name != nullptr) name->clear();
    // EntryOf tests the same range, but its null cannot tell the two cases apart: a number out of
    // range is ErrBadArgument, a missing table or an entry without a symbol is ErrNotFound.
    if (atomicNumber < 1 || atomicNumber > zt1::datafile::EntryCount) return ErrBadArgument;
    const zt1::datafile::ElementEntry* entry = EntryOf(atomicNumber);
    if (entry == nullptr || entry->symbol.empty()) return ErrNotFound;
    symbol = entry->symbol;
    mass = entry->weight;
    kind = entry->kind;
    if (name != nullptr) *name = entry->name;
    return EngineOk;
  } catch (...) {
    // Copying the strings can throw after some results are set, so all are cleared again.
    symbol.clear();
    mass = 0;
    kind = 0;
    if (name != nullptr) name->clear();
    return ErrFailed;
  }
}

int32_t GETNUCLEONINFO(int32_t table, int16_t atomicNumber, int16_t index, NucleonInfo& info) {
  info = NucleonInfo{};  // present 0: no such isotope, the list ends
  try {
    // Running past the list is not an error: a caller can count index up from 1 until present is
    // 0.
    if (table != 1 || index < 1) return EngineOk;
    const zt1::datafile::ElementEntry* entry = EntryOf(atomicNumber);
    if (entry == nullptr || static_cast<size_t>(index) > entry->isotopes.size()) return EngineOk;
    // The caller counts from 1, so index 1 reads isotopes[0]; the test above keeps the last index
    // within the list.
    const zt1::datafile::Isotope& isotope = entry->isotopes[static_cast<size_t>(index) - 1];
    info.present = 1;
    info.massNumber = isotope.massNumber;
    info.isotopeMass = isotope.mass;
    info.abundancePercent = isotope.abundancePercent;
    info.spin = isotope.spin;
    info.radioactive = isotope.radioactive != 0 ? 1.0f : 0.0f;
    return EngineOk;
  } catch (...) {
    info = NucleonInfo{};
    return ErrFailed;
  }
}
