// A structure's stored pickle as the search reads it from the file: the
// atoms and bonds read in place, and the match of a query on them.  The
// part the reader takes must lie inside the input.  Only pickles the
// reader takes are matched: the others go to the toolkit's unpickling,
// whose own faults on damaged bytes this target does not look for.
#include <memory>
#include <string>
#include <string_view>

#include "engine/draw/drawing.h"
#include "engine/search/pickle_reader.h"
#include "engine/search/structure_query.h"
#include "fuzz_support.h"

namespace {

// Benzene with a chlorine and an atom of any kind on any bond: element,
// aromatic and any-bond answers in one query.
const zt1::search::StructureQuery& Query() {
  static const std::unique_ptr<zt1::search::StructureQuery> query = [] {
    zt1::draw::Drawing d;
    for (int i = 0; i < 8; ++i) d.addAtom(i, i % 2);
    for (int i = 0; i < 6; ++i) d.setElement(i, 6);
    d.setElement(6, 17);
    d.setQuerySymbol(7, "A");
    for (int i = 0; i < 6; ++i) d.addBond(i, (i + 1) % 6, i % 2 ? 2 : 1);
    d.addBond(0, 6, 1);
    d.addBond(3, 7, 1, true);
    std::string reason;
    auto q = zt1::search::StructureQuery::FromDrawing(d, 0, reason);
    if (!q) zfuzz::Fail("the fuzz query is refused: " + reason);
    return q;
  }();
  return *query;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Query();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string pickle(reinterpret_cast<const char*>(data), size);
  const size_t length = zt1::search::PickleGraphLength(pickle);
  if (length > size) zfuzz::Fail("the atoms and bonds end beyond the pickle");
  if (length > 0) {
    Query().matches(pickle, {});
    Query().matches(pickle.substr(0, length) + zt1::search::PickleEndTag, {});
  }
  return 0;
}
