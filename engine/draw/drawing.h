// The drawing model: a molecule with 2D coordinates in model units (bond
// length about 1.5), held unsanitised, plus what the windows add to it:
// attributes per molecule, atom and bond, the stored bond types, selection
// marks, the orientation applied so far and the placement of its last
// drawing.  The molecule itself stays inside the model's files (see
// drawing_internal.h); this header shows no chemistry-toolkit type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zt1::draw {

// Pixels per model unit and the pixel position of the model origin, with y
// pointing down on the device (model y points up).
struct Placement {
  double scale = 32.0;
  double offsetX = 0.0, offsetY = 0.0;
};

// The orientation applied so far: mirror at x, mirror at y, then rotation.
struct Orientation {
  int32_t flipX = 0, flipY = 0, angle = 0;
};

enum class ObjectKind { Molecule, Atom, Bond };

// Attributes are "KEY value" pairs (section keys CL, LB, CO, ...), in the
// order they were set.
using AttributeList = std::vector<std::pair<std::string, std::string>>;

// Plain view of a drawing for the renderer and the coordinate calls.
// Indexes are 0-based here.
struct DepictAtom {
  int atomicNumber = 6;      // 0 for query, generic and list atoms
  std::string symbol;        // element symbol, "D", "T", query symbol or "*"
  std::string label;         // LB, or a contracted group's label
  std::string labelW;        // a group's label when its bond comes from the right
  bool groupLabel = false;   // label of a contracted group (counts subscripted)
  std::string colour;        // CL, empty when not set
  int charge = 0;
  int isotope = 0;           // mass number, 0 = natural
  int radical = 0;           // 0 none, 1 singlet, 2 doublet, 3 triplet
  int hydrogens = 0;         // implicit H drawn with the label
  bool marked = false;
  bool stereoLabel = false;  // has an R/S label (see cip)
  std::string cip;           // "R", "S" or empty
  double x = 0, y = 0;       // model units, y up
  std::vector<int> bonds;    // indexes of its bonds
};

struct DepictBond {
  int a1 = 0, a2 = 0;        // atom indexes
  int type = 1;              // stored type 1..11
  std::string colour;
  std::string cip;           // "E", "Z" or empty
  int ring = -1;             // index into DepictData::rings of the ring that
                             // takes its inner double line, -1 for none
};

struct DepictData {
  std::vector<DepictAtom> atoms;
  std::vector<DepictBond> bonds;
  std::vector<std::vector<int>> rings;   // smallest rings, atom indexes
  bool racemate = false;                 // molecule ST "Racemate"
  // Contracted groups (abbreviation labels): the atom that stands for the
  // group carries the label; the other atoms of the group are hidden.
  std::vector<bool> hidden;              // per atom, empty when none hidden
};

class Drawing {
 public:
  Drawing();
  ~Drawing();
  Drawing(const Drawing& other);
  Drawing& operator=(const Drawing& other);

  bool empty() const;
  int atomCount() const;
  int bondCount() const;

  // The stored bond type 1..11 of bond index i (0-based).
  int bondType(int i) const;
  void setBondType(int i, int type);

  AttributeList attributes(ObjectKind kind, int index) const;
  std::string attribute(ObjectKind kind, int index, const std::string& key) const;
  // An empty value clears the attribute.
  void setAttribute(ObjectKind kind, int index, const std::string& key, const std::string& value);

  // The symbol of a query, generic, list, D or T atom as the engine spells
  // it ("A", "N,O", "not F,Cl", "D"); empty for an element atom.  Setting
  // it does not change the atom's element.
  std::string querySymbol(int atom) const;
  void setQuerySymbol(int atom, const std::string& symbol);

  // The element number of the coordinate calls: 1..118, the pseudo
  // elements 119 "A" (also lists), 120 "Q", 121 "X", 122 "M", 123 "M1",
  // 124 "M2", 125 "Mx", 126 "D", 127 "T", 128 "*".
  int elementNumber(int atom) const;
  // Bond orders of the sketcher: 0 any (a query bond), else 1..3 with
  // aromatic bonds Kekule-ised where possible.
  std::vector<int> sketchOrders() const;

  // --- Editing (indexes 0-based; numbering stays dense) ---
  // A new carbon atom at model coordinates; its index.
  int addAtom(double x, double y);
  // A new bond of stored type 1..11 between two different atoms not yet
  // joined; its index, or -1.  `any`: a query bond of any order.
  int addBond(int atom1, int atom2, int type, bool any = false);
  // The bond joining two atoms, or -1.
  int findBond(int atom1, int atom2) const;
  std::pair<int, int> bondAtoms(int bond) const;
  bool anyBond(int bond) const;
  // Removes the atoms (with their bonds); later atoms move down.
  void removeAtoms(std::vector<int> atoms);
  void removeBond(int bond);
  void clear();
  // Appends the atoms and bonds of another drawing after this one's.
  void append(const Drawing& other);

  // Element number 1..118 of an element atom, 0 for any other.
  int atomicNumber(int atom) const;
  // Sets the atom to an element (z 1..118, isotope kept), to D or T, or to
  // a query, list, generic or unknown symbol (stored as given).
  void setElement(int atom, int z);
  void setSymbolOnly(int atom, const std::string& symbol);
  int charge(int atom) const;
  void setCharge(int atom, int charge);
  int isotope(int atom) const;   // D and T give 0
  void setIsotope(int atom, int massNumber);
  // Unpaired electrons: 1 for a RAD doublet, 2 for a singlet or triplet;
  // without RAD, those of a structure read from MOL text.
  int radicalElectrons(int atom) const;

  bool marked(int atom) const;
  void setMarked(int atom, bool on);

  // Model coordinates (y up) of atom index i.
  std::pair<double, double> position(int atom) const;
  void setPosition(int atom, double x, double y);

  // Gives the atoms 2D coordinates when the molecule has none (all atoms
  // at one point), and a structure with 3D coordinates (a z that is not 0)
  // the 2D depiction it is drawn from; leaves drawn coordinates alone.
  // False with the reason when a structure without coordinates is too
  // large to be laid out (it then keeps none).
  bool ensureCoordinates(std::string* reason = nullptr);

  // The depiction: drawn in place of the coordinates (depiction() gives
  // its positions and bond types), while position() and the files keep
  // the coordinates.  Moving an atom or setting a bond type first makes
  // the depiction the drawing's own coordinates (flatten).
  bool hasDepiction() const;
  // Takes the depiction from a 2D drawing of the same atoms and bonds (a
  // stored depiction read from MOL text); false when it does not fit.
  bool adoptDepiction(const Drawing& flat);
  void flatten();

  // Mirror at the x axis, then at the y axis, then rotate counter-clockwise
  // by angle degrees, all about the centre of the atoms.
  void applyOrientation(int flipX, int flipY, int angle);

  // Removes superatom (abbreviation) groups, so their atoms are drawn.
  void expandAbbreviations();

  // MOL text of the drawing ("\n" line ends).  V2000 unless forced, above
  // 999 atoms or bonds, or with a coordinate the V2000 columns cannot
  // hold.  Double bonds as the coordinates define them, wedges as held,
  // "2D" or "3D" as the coordinates are.  Empty with the reason when it
  // cannot be written.
  std::string molBlock(bool forceV3000 = false, std::string* reason = nullptr) const;

  DepictData depiction(int32_t options) const;

  // An empty drawing has the default placement, so the first atoms made in
  // it land where they were clicked; a structure read from MOL text has
  // none until it is drawn.
  Placement placement;
  bool hasPlacement = true;
  Orientation orientation;

  // Atom pixel positions of the last drawing (GETSTRUCTUREXY mode 2).
  std::vector<std::pair<int32_t, int32_t>> drawnPixels;

  struct Model;

 private:
  friend struct ModelAccess;
  std::unique_ptr<Model> model_;
};

// Reads a MOL block (V2000 or V3000, or the first record of an SD text).
// Untrusted input: null with a reason when it cannot be read.
std::shared_ptr<Drawing> DrawingFromMolBlock(const std::string& molblock, std::string* reason);

// Reads the engine's own sketch text ("#ZT1-SKETCH 1" ...).  Null with a
// reason when it is not such a text or is damaged.
std::shared_ptr<Drawing> DrawingFromSketch(const std::string& sketchText, std::string* reason);

// Writes the whole drawing as sketch text, losslessly ("\r\n" line ends).
// Empty with the reason when its MOL block cannot be written.
std::string SketchFromDrawing(const Drawing& drawing, std::string* reason = nullptr);

// The lines of a sketch text after its MOL block (ATTR, MARK, PLACE,
// ORIENT; no END), which is what the store keeps beside a structure's MOL
// block: everything the MOL block cannot hold.  "\r\n" line ends.
std::string SketchExtrasFromDrawing(const Drawing& drawing);
// Applies such lines to a drawing (an END line stops).  False with a reason
// for a damaged line; the lines before it stay applied.
bool ApplySketchExtras(Drawing& drawing, const std::string& extras, std::string* reason);

// The V3000 block of a sketch text: bonds in their order and with their
// atoms as held (the sketch lines give the stored types).
std::string SketchMolBlock(const Drawing& drawing, std::string* reason = nullptr);

// What a drawing shown from a depiction holds beneath it: the coordinates
// (x, y, z per atom) and the stored bond types.  A sketch text carries them
// beside the drawing it shows.
struct HeldCoordinates {
  std::vector<double> xyz;      // 3 per atom
  std::vector<int> bondTypes;   // 1..11 per bond
  bool empty() const { return xyz.empty(); }
};

// The drawing as it is shown: one with 3D coordinates as its 2D depiction
// (made when it has none yet), with what it holds beneath in `held`; any
// other drawing as it is, `held` empty.
Drawing ShownForSketch(const Drawing& drawing, HeldCoordinates& held);
// Puts held coordinates back beneath a drawing read as shown, which becomes
// its depiction.  False, the drawing unchanged, when they do not fit its
// atoms and bonds.
bool RestoreHeldCoordinates(Drawing& drawing, const HeldCoordinates& held);

// MOL text of the drawing ("\n" line ends); empty text for an empty drawing
// gives a MOL block without atoms.
std::string MolBlockFromDrawing(const Drawing& drawing);

// For MOL text with 3D coordinates: MOL text of the same atoms and bonds
// with the 2D depiction it is drawn from (wedges from the 3D
// configuration); empty for 2D text or when none can be made.  Safe on
// worker threads.
std::string DepictionMolBlock(const std::string& molblock);

}  // namespace zt1::draw
