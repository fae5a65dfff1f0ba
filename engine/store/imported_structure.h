// A structure read and analysed, put into the compound a write makes: the
// SD and AZT imports and the compound register store it alike.
#pragma once

#include <string>

#include "engine/chem/mol_chem.h"
#include "engine/datafile/element_file.h"
#include "engine/store/import_store.h"

namespace zt1::store {

// The readable structure of the MOL block with its facts: the structure
// rows, the Hill formula (when the element table is loaded), the element
// counts and the mass.  The facts' large texts are moved out.
void TakeStructure(ImportCompound& c, std::string molblock, chem::StructureFacts& facts,
                   const datafile::ElementTable* elements);

}  // namespace zt1::store
