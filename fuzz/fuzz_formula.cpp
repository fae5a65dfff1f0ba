// Formula text as an SD file's formula field brings it: what is accepted
// must come back unchanged through the stored Hill form.
#include <memory>
#include <string>
#include <vector>

#include "engine/datafile/element_file.h"
#include "engine/chem/formula_text.h"
#include "fuzz_support.h"

namespace {

// Loaded on the first call and kept for the whole process, so the element file is not read again
// for each input.
const zt1::datafile::ElementTable& Elements() {
  static const std::unique_ptr<zt1::datafile::ElementTable> table = [] {
    auto t = std::make_unique<zt1::datafile::ElementTable>();
    std::string reason;
    if (!zt1::datafile::Load(zt1::datafile::Location(), *t, reason)) zfuzz::Fail(reason);
    return t;
  }();
  return *table;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Elements();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zt1::chem;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ElementCount> counts, again;
  int32_t charge = 0, chargeAgain = 0;
  std::string reason;
  // Runs before the parser has judged the text, so it has to cope with anything. The result is
  // dropped; only a crash would show.
  FormulaMarkup(text);
  if (!ParseFormula(text, Elements(), counts, charge, reason)) {
    if (reason.empty()) zfuzz::Fail("a refused formula gives no reason");
    return 0;
  }
  if (counts.empty()) zfuzz::Fail("a formula without elements: " + text);
  // "CH3COOH" holds two C, four H and two O, so its Hill form C2H4O2 must parse to those same
  // counts.
  const std::string hill = HillFormula(counts, charge, Elements());
  if (!ParseFormula(hill, Elements(), again, chargeAgain, reason))
    zfuzz::Fail("the Hill form '" + hill + "' of '" + text + "' is refused: " + reason);
  // The vectors compare element by element, so both spellings must also yield their elements in
  // the same order.
  if (again != counts || chargeAgain != charge)
    zfuzz::Fail("the Hill form '" + hill + "' of '" + text + "' reads as another formula");
  MassMilliOf(counts, Elements());
  FormulaMarkup(hill);
  return 0;
}
