// What the drawing model's own files share beneath drawing.h: the molecule
// the model holds, the names of what the model keeps on its atoms and
// bonds, and the few helpers over the molecule that more than one of them
// needs.  Only drawing.cpp, drawing_coordinates.cpp, drawing_mol_text.cpp
// and depict_data.cpp include it; the rest of the engine sees drawing.h.
#pragma once

#include <GraphMol/RWMol.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/draw/drawing.h"

namespace zt1::draw {

struct Drawing::Model {
  std::unique_ptr<RDKit::RWMol> mol;
  // The 2D depiction a structure with 3D coordinates is drawn from: per
  // atom x and y, per bond the type drawn (wedges from the 3D
  // configuration).  Empty when the coordinates are drawn as they are.
  std::vector<std::pair<double, double>> shownXY;
  std::vector<int> shownTypes;
  bool shownTried = false;   // made, or found impossible, for these coordinates
  Model() : mol(std::make_unique<RDKit::RWMol>()) {}
  Model(const Model& other)
      : mol(std::make_unique<RDKit::RWMol>(*other.mol)), shownXY(other.shownXY),
        shownTypes(other.shownTypes), shownTried(other.shownTried) {}
};

// The drawing's files reach the molecule of a drawing they do not hold as a
// member through this; the molecule never leaves them.
struct ModelAccess {
  static RDKit::RWMol& mol(Drawing& d) { return *d.model_->mol; }
  static const RDKit::RWMol& mol(const Drawing& d) { return *d.model_->mol; }
  static void reset(Drawing& d, RDKit::RWMol* m) {
    d.model_->mol.reset(m);
    d.model_->shownXY.clear();
    d.model_->shownTypes.clear();
    d.model_->shownTried = false;
  }
};

// Properties the model keeps on the molecule, its atoms and bonds.
inline const std::string AttrPrefix = "zt:";
inline const std::string TypeProp = "zt.type";
inline const std::string MarkProp = "zt.mark";
inline const std::string SymbolProp = "zt.sym";
inline const std::string OrigBondProp = "zt.bond";

// The molecule's conformer, made (2D, all atoms at the origin) when it has
// none and sized to its atoms.
RDKit::Conformer& EnsureConformer(RDKit::RWMol& mol);
// Whether an atom has a z coordinate that is not 0.
bool HasDepth(const RDKit::RWMol& mol);
bool FinitePositions(const RDKit::RWMol& mol);
// The bond order a stored type 1..11 stands for.
RDKit::Bond::BondType OrderOfType(int type);
// The text in capitals, as std::toupper makes them.
std::string Upper(std::string s);

}  // namespace zt1::draw
