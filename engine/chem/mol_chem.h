// What the store keeps about a structure, worked out from its MOL block:
// element counts and charge, average mass, canonical SMILES with stereo,
// the binary pickle and the pattern fingerprint.  Safe to call from worker
// threads once WarmUpChemistry() has run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/chem/formula_text.h"

namespace zt1::chem {

inline constexpr unsigned FingerprintBits = 2048;

struct StructureFacts {
  bool readable = false;      // a structure could be stored
  bool sanitized = false;     // false: read without the full valence checks
  std::string problem;        // why it is unreadable or was read leniently
  std::string note;           // a charge it was given to be read (OniumText)
  std::vector<ElementCount> elements;   // by atomic number, hydrogens included
  int32_t charge = 0;
  int32_t massMilli = 0;
  std::string canonicalSmiles;
  std::string pickle;         // the toolkit's binary molecule pickle
  // 2048 bits, bit i in byte i / 8 at value 1 << (i % 8); empty when none.
  std::string fingerprint;
  int32_t heavyAtoms = 0, bonds = 0;
  // For a structure with 3D coordinates: a MOL block with a computed 2D
  // depiction to draw from (the molblock keeps the original coordinates).
  std::string depiction;
  // The MOL block to store in place of the one read, when the structure
  // was taken with charges that block does not give (note): the same block
  // with those charges.  Empty otherwise.
  std::string molblock;
};

// Makes the 2D depiction of a MOL block with 3D coordinates, empty when it
// cannot: the drawing's draw::DepictionMolBlock, which the layers above the
// drawing hand in.
using DepictionMaker = std::string (*)(const std::string& molblock);

StructureFacts AnalyseMolBlock(const std::string& molblock, DepictionMaker depict);

// The most bonds (a double counting two) an atom of element `z` with the
// formal charge `charge` can have; elements of any valence (metals) take
// eight.
int MostBonds(int z, int charge);

// Builds the toolkit's lazily made tables once, before threads use them.
void WarmUpChemistry();

// Silences the toolkit's own log output while it lives (an import reports
// the reasons itself).  Made and ended on the window thread, while no
// worker runs.
class ChemistryLogPause {
 public:
  ChemistryLogPause();
  ~ChemistryLogPause();
  ChemistryLogPause(const ChemistryLogPause&) = delete;
  ChemistryLogPause& operator=(const ChemistryLogPause&) = delete;

 private:
  void* state_ = nullptr;
};

}  // namespace zt1::chem
