// A structure read from an import file, put into the compound the import
// writes: the SD and AZT imports store it alike.
#pragma once

#include <string>

#include "engine/chem/mol_chem.h"
#include "engine/datafile/element_file.h"
#include "engine/store/import_store.h"

namespace zt1::exchange {

// The readable structure of the MOL block with its facts: the structure
// rows, the Hill formula (when the element table is loaded), the element
// counts and the mass.  The facts' large texts are moved out.
void TakeStructure(store::ImportCompound& c, std::string molblock, chem::StructureFacts& facts,
                   const datafile::ElementTable* elements);

}  // namespace zt1::exchange
