// The search by a drawn structure: what each kind of query atom and bond
// means on a small fixture, the screened search equal to the toolkit's own
// matching of the same query on the sample files (hand-written queries
// as SMARTS, and queries cut from the samples' own records), every stored
// structure (charged aromatic rings as much as plain ones) finding itself
// as the structure editor and the query sketcher hand it over, Stop and
// new compounds.
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/MolPickler.h>
#include <GraphMol/QueryAtom.h>
#include <GraphMol/QueryBond.h>
#include <GraphMol/QueryOps.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>
#include <GraphMol/Depictor/RDDepictor.h>
#include <GraphMol/FileParsers/MolFileStereochem.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/Substruct/SubstructMatch.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "engine/search/pickle_reader.h"
#include "engine/search/structure_query.h"
#include "engine/search/structure_search.h"
#include "engine/session/long_call.h"
#include "engine/session/slots.h"
#include "engine/store/schema.h"
#include "engine/draw/drawing.h"
#include "test_records_fixture.h"

namespace {

using Ids = std::vector<int32_t>;

struct Query {
  const char* name;
  std::vector<std::string> symbols;
  std::vector<std::tuple<int, int, int>> bonds;   // atoms from 1, order 0 any, 4 aromatic
  std::vector<std::pair<int, int>> hco = {};      // atom, H count
  int32_t flags = 0;
  std::map<int, int> charges = {};                // atom, CHG
};

std::string SdfOf(const std::vector<std::string>& smiles) {
  std::string out;
  for (const std::string& s : smiles) {
    std::unique_ptr<RDKit::RWMol> m(RDKit::SmilesToMol(s));
    out += RDKit::MolToMolBlock(*m) + "$$$$\n";
  }
  return out;
}

std::vector<std::tuple<int, int, int>> Ring(const std::vector<int>& orders, int first = 1) {
  std::vector<std::tuple<int, int, int>> b;
  const int n = static_cast<int>(orders.size());
  for (int i = 0; i < n; ++i) b.emplace_back(first + i, first + (i + 1) % n, orders[i]);
  return b;
}

std::vector<std::tuple<int, int, int>> Plus(std::vector<std::tuple<int, int, int>> bonds,
                                            std::tuple<int, int, int> more) {
  bonds.push_back(more);
  return bonds;
}

class StructureSearch : public RecordsFixture {
 protected:
  void TearDown() override {
    zt1::search::SetScreenLoadHookForTests({});
    zt1::search::DropScreens();
    RecordsFixture::TearDown();
  }

  // Draws the query as the sketcher sends it and searches.
  Ids search(const Query& q, int32_t* rc = nullptr) {
    std::vector<DrawingAtom> atoms;
    for (size_t i = 0; i < q.symbols.size(); ++i)
      atoms.push_back({6, static_cast<int32_t>(100 + 40 * std::cos(i)), static_cast<int32_t>(100 + 40 * std::sin(i))});
    std::vector<DrawingBond> bonds;
    for (auto [a, b, o] : q.bonds) bonds.push_back({a, b, static_cast<int16_t>(o == 4 ? 1 : o)});
    EXPECT_EQ(SETCONNE(atoms, bonds, mainClient), EngineOk);
    std::string text;
    for (size_t i = 0; i < q.symbols.size(); ++i) {
      text += "object atom\r\nNO " + std::to_string(i + 1) + "\r\nSY " + q.symbols[i] + "\r\n";
      for (auto [a, h] : q.hco)
        if (a == static_cast<int>(i + 1)) text += "HCO " + std::to_string(h) + "\r\n";
      if (auto c = q.charges.find(static_cast<int>(i + 1)); c != q.charges.end())
        text += "CHG " + std::to_string(c->second) + "\r\n";
    }
    // Aromatic bonds (order 4) are set as the structure editor sets them.
    for (size_t k = 0; k < q.bonds.size(); ++k)
      if (std::get<2>(q.bonds[k]) == 4) text += "object bond\r\nNO " + std::to_string(k + 1) + "\r\nBO 4\r\n";
    std::string answer;
    PUTSTRUCTUREOBJECT(text, answer, mainClient);
    return run(q.flags, q.name, rc);
  }

  // Searches with the current drawing.
  Ids run(int32_t flags, const std::string& name, int32_t* rc = nullptr) {
    int32_t count = -1;
    HitBitmap hits(4, 0xFFFF);
    const int32_t r = SEARCHCOMPBYCONN(count, hits, flags, mainClient);
    if (rc) *rc = r;
    else EXPECT_EQ(r, EngineOk) << name << ": " << Message(mainClient);
    Ids out;
    for (size_t n = 1; n < hits.size() * 16; ++n)
      if (bitIsSet(hits, n)) out.push_back(static_cast<int32_t>(n));
    EXPECT_EQ(static_cast<int32_t>(out.size()), count) << name;
    return out;
  }

  // The stored structure of a compound as the current drawing, as the
  // structure editor searches with it.
  bool takeStored(int32_t compound) { return SETDRAWING(2, compound, 0, 0, 0, 0, mainClient) == EngineOk; }

  // The current drawing as the query sketcher takes it over and sends it
  // back: positions, the sketcher's bond orders and each atom's symbol,
  // with the drawn charges when `charges` (the sketcher itself draws none).
  void redrawAsSketch(bool charges) {
    std::vector<DrawingAtom> atoms;
    std::vector<DrawingBond> bonds;
    ASSERT_EQ(GETSTRUCTUREXY(1, atoms, bonds, mainClient), EngineOk);
    std::string text;
    for (size_t i = 0; i < atoms.size(); ++i) {
      std::string object;
      GETSTRUCTUREOBJECT(1, static_cast<int32_t>(i + 1), object, mainClient);
      text += "object atom\r\nNO " + std::to_string(i + 1) + "\r\n";
      for (size_t at = 0; at < object.size();) {
        size_t end = object.find("\r\n", at);
        if (end == std::string::npos) end = object.size();
        const std::string line = object.substr(at, end - at);
        if (line.rfind("SY ", 0) == 0 || (charges && line.rfind("CHG ", 0) == 0)) text += line + "\r\n";
        at = end + 2;
      }
    }
    ASSERT_EQ(SETCONNE(atoms, bonds, mainClient), EngineOk);
    std::string answer;
    PUTSTRUCTUREOBJECT(text, answer, mainClient);
  }

  // Record n's drawing as the structure editor hands it over ("as
  // stored"), as the MOL block it was drawn as read into the drawing ("as
  // drawn"), or as the query sketcher sends it back ("sketched").
  void takeAs(const std::string& how, int32_t n, const std::string& drawnBlock) {
    if (how == "as drawn") {
      const fs::path mol = Path("drawn.mol");
      WriteBytes(mol, drawnBlock);
      std::string message;
      ASSERT_EQ(READDISKMOLFILE(mol, message, mainClient), 1) << message;
      return;
    }
    ASSERT_TRUE(takeStored(n));
    if (how == "sketched") redrawAsSketch(false);
  }

  // Compounds of the database holding a structure.
  std::vector<int32_t> withStructure() {
    std::vector<int32_t> out;
    for (int32_t n = 1; n <= Counts(mainClient).at(1); ++n)
      if (Compound(n).structureKind == 2) out.push_back(n);
    return out;
  }
};

const std::vector<std::string> Fixture = {
    "c1ccccc1",          // 1 benzene
    "c1ccncc1",          // 2 pyridine
    "CC(=O)O",           // 3 acetic acid
    "CC(=O)OC",          // 4 methyl acetate
    "Clc1ccccc1",        // 5 chlorobenzene
    "[O-][N+](=O)c1ccccc1",   // 6 nitrobenzene
    "c1ccoc1",           // 7 furan
    "C1CCCCC1",          // 8 cyclohexane
    "CC(=O)[O-].[Na+]",  // 9 sodium acetate
    "CCC(=O)O",          // 10 propanoic acid
    "CCc1ccccc1",        // 11 ethylbenzene
    "c1ccsc1",           // 12 thiophene
};

const std::vector<std::string> Six(6, "C");

// Labelled compounds, nitro groups and a perchlorate in the older forms
// N(=O)=O and Cl(=O)(=O)(=O)O-, a piperidinium written without its charge,
// and the charge-separated and unlabelled compounds beside them, numbered
// from 1 as the file holds them.
const fs::path OlderForms = fs::path(__FILE__).parent_path().parent_path() / "data" / "isotopes_and_older_forms.sdf";
enum OlderForm : int32_t {
  ChloroformD = 1, BenzeneD6, DmsoD6, AlanineD, TolueneT, NitrobenzeneOld, NitroimidazoleOld, PyryliumPerchlorate,
  PiperidiniumUncharged, Nitrobenzene, Nitroimidazole, SodiumPerchlorate, Chloroform, Benzene, Dmso, Alanine, Toluene
};

// Groups the clean-up of a query rewrites and the records that look like
// them, numbered after the older forms' records.
const std::vector<std::string> LookAlikes = {
    "N#[N+]c1ccccc1.[Cl-]",                          // 18 benzenediazonium chloride
    "c1ccc(cc1)/N=N/c1ccccc1",                       // 19 azobenzene
    "CC(C)(C#N)/N=N/C(C)(C)C#N",                     // 20 an azo nitrile
    "[N-]=[N+]=Nc1ccccc1",                           // 21 phenyl azide
    "N#Cc1ccccc1",                                   // 22 benzonitrile
    "C#Cc1ccccc1",                                   // 23 phenylacetylene
    "[O-]I(=O)=O.[Na+]",                             // 24 sodium iodate
    "CC(=O)OI1(OC(C)=O)(OC(C)=O)OC(=O)c2ccccc21",    // 25 an iodine of five single bonds
    "[O-][n+]1ccccc1",                               // 26 pyridine N-oxide
    "O=c1ccccn1OCc1ccccc1",                          // 27 1-benzyloxy-2-pyridone
    "[O-]Cl(=O)=O.[K+]",                             // 28 potassium chlorate
    "[O-]Br(=O)=O.[K+]",                             // 29 potassium bromate
    "C[n+]1ccccc1.[I-]",                             // 30 N-methylpyridinium iodide
    "CC(C)=[N+](C)C.[Cl-]",                          // 31 an iminium
    "C[N+](C)(C)C.[Cl-]",                            // 32 tetramethylammonium chloride
    "C[N+]([O-])=Cc1ccccc1",                         // 33 a nitrone
};
enum LookAlike : int32_t {
  Diazonium = 18, Azobenzene, AzoNitrile, PhenylAzide, Benzonitrile, Phenylacetylene, Iodate, IodineOfFiveBonds,
  PyridineOxide, BenzyloxyPyridone, Chlorate, Bromate, MethylPyridinium, Iminium, Tetramethylammonium, Nitrone
};

// Ions drawn without their charges (H atoms drawn, an H count given, an
// onium or borate centre of more bonds than its element takes) beside the
// ions they are taken as and the formula they are stored with; numbered
// after the look-alikes where they are imported after them.
struct DrawnIon {
  const char* drawn;
  const char* ion;
  const char* formula;
};
const std::vector<DrawnIon> DrawnIons = {
    {"[H]N([H])([H])C1=CC=CC=C1.[Cl-]", "[NH3+]c1ccccc1.[Cl-]", "C6H8ClN"},
    {"[H]N([H])([H])[H].[Cl-]", "[NH4+].[Cl-]", "ClH4N"},
    {"CN([H])([H])C.[Cl-]", "C[NH2+]C.[Cl-]", "C2H8ClN"},
    {"[NH3]C1=CC=CC=C1.[Br-]", "[NH3+]c1ccccc1.[Br-]", "C6H8BrN"},
    {"CS(C)C.[I-]", "C[S+](C)C.[I-]", "C3H9IS"},
    {"CS(C)CCC(=O)[O-]", "C[S+](C)CCC(=O)[O-]", "C5H10O2S"},
    {"CO(C)C.F[B-](F)(F)F", "C[O+](C)C.F[B-](F)(F)F", "C3H9BF4O"},
    {"[Na+].C1=CC=CC=C1B(C1=CC=CC=C1)(C1=CC=CC=C1)C1=CC=CC=C1", "[Na+].c1ccccc1[B-](c1ccccc1)(c1ccccc1)c1ccccc1",
     "C24H20BNa"},
    {"C1=CC=CC=C1IC1=CC=CC=C1.[O-]S(=O)(=O)C(F)(F)F", "c1ccccc1[I+]c1ccccc1.[O-]S(=O)(=O)C(F)(F)F", "C13H10F3IO3S"},
    // Drawn without any charge: the partner taken as the counter-ion.
    {"CN(C)(C)C.Br", "C[N+](C)(C)C.[Br-]", "C4H12BrN"},
    {"[H]N([H])([H])C([H])(C([H])([H])[H])C(=O)O", "CC([NH3+])C(=O)[O-]", "C3H7NO2"},
    {"CN=N=N", "CN=[N+]=[N-]", "CH3N3"},
    {"CN#C", "C[N+]#[C-]", "C2H3N"},
    {"CS(C)(C)=O.I", "C[S+](C)(C)=O.[I-]", "C3H9IOS"},
};

// The MOL block of a drawing as it stands, without the valence checks.
std::string DrawnBlock(const std::string& smiles) {
  std::unique_ptr<RDKit::RWMol> m(RDKit::SmilesToMol(smiles, 0, false));
  m->updatePropertyCache(false);
  return RDKit::MolToMolBlock(*m, true, -1, false);
}

std::string DrawnIonsSdf(bool asIons) {
  std::string out;
  for (const DrawnIon& d : DrawnIons)
    out += asIons ? SdfOf({d.ion}) : DrawnBlock(d.drawn) + "$$$$\n";
  return out;
}

TEST_F(StructureSearch, EachKindOfQueryMeansWhatItSays) {
  ASSERT_GT(Import(SdFile("fixture.sdf", SdfOf(Fixture))), 0) << Message(mainClient);
  const std::vector<std::pair<Query, Ids>> cases = {
      {{"benzene drawn with single and double bonds", Six, Ring({1, 2, 1, 2, 1, 2})}, {1, 5, 6, 11}},
      {{"benzene, exact", Six, Ring({1, 2, 1, 2, 1, 2}), {}, ConnExact}, {1}},
      {{"pyridine", {"N", "C", "C", "C", "C", "C"}, Ring({1, 2, 1, 2, 1, 2})}, {2}},
      {{"a five-ring of N,O,S and any bonds", {"N,O,S", "C", "C", "C", "C"}, Ring({0, 0, 0, 0, 0})}, {7, 12}},
      {{"X on benzene", {"C", "C", "C", "C", "C", "C", "X"},
        [] { auto r = Ring({1, 2, 1, 2, 1, 2}); r.emplace_back(1, 7, 1); return r; }()}, {5}},
      {{"the acid group", {"C", "C", "O", "O"}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}}, {3, 4, 9, 10}},
      {{"the acid group with 1 H", {"C", "C", "O", "O"}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}, {{4, 1}}}, {3, 10}},
      {{"the acid, chain is chain", {"C", "C", "O", "O"}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}, {{4, 1}}, ConnChainIsChain}, {3, 10}},
      {{"C-C", {"C", "C"}, {{1, 2, 1}}}, {3, 4, 8, 9, 10, 11}},
      {{"C-C, chain is chain", {"C", "C"}, {{1, 2, 1}}, {}, ConnChainIsChain}, {3, 4, 9, 10, 11}},
      {{"C-C, exact", {"C", "C"}, {{1, 2, 1}}, {}, ConnExact}, {}},
      {{"nitro drawn without charges", {"N", "O", "O"}, {{1, 2, 2}, {1, 3, 1}}}, {6}},
      {{"C any bond O", {"C", "O"}, {{1, 2, 0}}}, {3, 4, 7, 9, 10}},
      {{"A", {"A"}, {}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {{"Q", {"Q"}, {}}, {2, 3, 4, 5, 6, 7, 9, 10, 12}},
      {{"M", {"M"}, {}}, {9}},
      {{"M1", {"M1"}, {}}, {}},
      {{"M2", {"M2"}, {}}, {9}},
      {{"not C,H,N,O", {"not C,H,N,O"}, {}}, {5, 9, 12}},
      {{"O with no H", {"O"}, {}, {{1, 0}}}, {2 + 2, 6, 7, 9, 3, 10}},
  };
  for (const auto& [q, expected] : cases) {
    Ids want = expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(search(q), want) << q.name;
  }
  // An unknown symbol finds nothing and says why; so does an empty query.
  int32_t rc = 0;
  EXPECT_EQ(search({"E", {"C", "E"}, {{1, 2, 1}}}, &rc), Ids{});
  EXPECT_EQ(rc, EngineOk);
  EXPECT_NE(Message(mainClient).find("unknown symbol"), std::string::npos);
  EXPECT_EQ(search({"nothing", {}, {}}, &rc), Ids{});
  EXPECT_NE(Message(mainClient).find("empty"), std::string::npos);
}

// Queries cut from a stored record for the comparison with the toolkit: a
// centre atom, its neighbours, the smallest ring through it and every
// neighbour of a charged atom taken in, drawn in five forms.
enum class CutForm {
  Stored,         // Kekule orders and the charges
  AromaticBonds,  // the aromatic bonds drawn aromatic
  Sketched,       // as the sketcher draws it: no charges (no charged ring atom)
  OlderForm,      // X+-O- (and the azide's N+=N-) drawn X=O, halogen centres as X
  QueryAtoms,     // halogens as X, an uncharged N, O or S centre as N,O,S
};

struct CutQuery {
  Query drawn;
  std::unique_ptr<RDKit::RWMol> reference;   // the same query for the toolkit
};

const std::set<int> Halogens = {9, 17, 35, 53, 85};

RDKit::Atom::QUERYATOM_QUERY* ElementsQuery(const std::set<int>& zs) {
  auto* q = new RDKit::ATOM_SET_QUERY;
  q->setDataFunc(RDKit::queryAtomNum);
  q->setDescription("AtomElements");
  for (int z : zs) q->insert(z);
  return q;
}

RDKit::Atom::QUERYATOM_QUERY* ChargeQuery(int least, int most) {
  auto* q = new RDKit::ATOM_SET_QUERY;
  q->setDataFunc(RDKit::queryAtomFormalCharge);
  q->setDescription("AtomCharges");
  for (int c = least; c <= most; ++c) q->insert(c);
  return q;
}

// The atoms of the cut around `centre`; empty for one of hydrogens,
// unknown or radical atoms, bonds other than the four orders, or of more
// than 24 atoms.
std::vector<unsigned> CutAtoms(const RDKit::ROMol& m, unsigned centre) {
  std::set<unsigned> in{centre};
  for (const RDKit::Atom* n : m.atomNeighbors(m.getAtomWithIdx(centre))) in.insert(n->getIdx());
  size_t smallest = 0;
  for (const auto& ring : m.getRingInfo()->atomRings())
    if (std::find(ring.begin(), ring.end(), static_cast<int>(centre)) != ring.end() &&
        (smallest == 0 || ring.size() < smallest)) {
      smallest = ring.size();
      in.clear();
      in.insert(centre);
      for (const RDKit::Atom* n : m.atomNeighbors(m.getAtomWithIdx(centre))) in.insert(n->getIdx());
      in.insert(ring.begin(), ring.end());
    }
  for (bool grew = true; grew && in.size() <= 24;) {
    grew = false;
    for (unsigned a : std::set<unsigned>(in))
      if (m.getAtomWithIdx(a)->getFormalCharge())
        for (const RDKit::Atom* n : m.atomNeighbors(m.getAtomWithIdx(a))) grew = in.insert(n->getIdx()).second || grew;
  }
  if (in.size() > 24) return {};
  for (unsigned a : in) {
    const RDKit::Atom* at = m.getAtomWithIdx(a);
    if (at->getAtomicNum() <= 1 || at->getNumRadicalElectrons()) return {};
  }
  for (const RDKit::Bond* b : m.bonds())
    if (in.count(b->getBeginAtomIdx()) && in.count(b->getEndAtomIdx()) && b->getBondType() != RDKit::Bond::SINGLE &&
        b->getBondType() != RDKit::Bond::DOUBLE && b->getBondType() != RDKit::Bond::TRIPLE &&
        b->getBondType() != RDKit::Bond::AROMATIC)
      return {};
  return {in.begin(), in.end()};
}

// The cut of `atoms` from `m` (as read) and `kekule` (its Kekule form) in
// `form`; no query when the form does not apply.  The reference asks what
// the engine's rules say: each element, list or X; a drawn charge equal;
// a drawn order, and an aromatic bond where the bond lies in a ring the
// cut itself perceives as aromatic (query atoms taken as dummies); an
// aromatic bond drawn aromatic only.  For the older forms, what the
// clean-up makes of them: the charge-separated group as stored, its
// negative atom of that charge and its centre of at least its charge.
std::optional<CutQuery> Cut(const RDKit::ROMol& m, const RDKit::ROMol& kekule, const std::vector<unsigned>& atoms,
                            unsigned centre, CutForm form) {
  std::map<unsigned, int> at;   // record atom to cut atom
  for (unsigned a : atoms) at.emplace(a, static_cast<int>(at.size()));
  std::vector<int> charge(atoms.size()), drawnCharge(atoms.size()), least(atoms.size(), 0);
  std::vector<std::set<int>> elements(atoms.size());
  std::vector<std::string> symbols(atoms.size());
  for (unsigned a : atoms) {
    const RDKit::Atom* x = m.getAtomWithIdx(a);
    const int k = at[a];
    charge[k] = drawnCharge[k] = x->getFormalCharge();
    elements[k] = {x->getAtomicNum()};
    symbols[k] = x->getSymbol();
    if (form == CutForm::Sketched) {
      if (charge[k] && m.getRingInfo()->numAtomRings(a)) return std::nullopt;
      drawnCharge[k] = 0;
    }
    if (form == CutForm::QueryAtoms) {
      if (Halogens.count(x->getAtomicNum())) elements[k] = Halogens, symbols[k] = "X";
      if (a == centre && !charge[k] && (x->getAtomicNum() == 7 || x->getAtomicNum() == 8 || x->getAtomicNum() == 16))
        elements[k] = {7, 8, 16}, symbols[k] = "N,O,S";
    }
  }
  struct CutBond {
    int a1, a2, drawn, stored;   // drawn and stored orders: 1, 2, 3, 4 aromatic
  };
  std::vector<CutBond> bonds;
  for (const RDKit::Bond* b : kekule.bonds()) {
    if (!at.count(b->getBeginAtomIdx()) || !at.count(b->getEndAtomIdx())) continue;
    const int order = static_cast<int>(b->getBondTypeAsDouble());
    const bool aromatic = m.getBondWithIdx(b->getIdx())->getIsAromatic();
    bonds.push_back({at[b->getBeginAtomIdx()], at[b->getEndAtomIdx()],
                     form == CutForm::AromaticBonds && aromatic ? 4 : order, order});
  }
  if (form == CutForm::OlderForm) {
    bool older = false;
    for (unsigned a : atoms) {
      const RDKit::Atom* x = m.getAtomWithIdx(a);
      const int c = at[a], z = x->getAtomicNum();
      if (charge[c] <= 0 || (z != 7 && z != 17 && z != 35 && z != 53)) continue;
      bool allO = true;
      for (const RDKit::Atom* n : m.atomNeighbors(x)) allO = allO && n->getAtomicNum() == 8;
      if (z != 7 && !allO) continue;
      for (CutBond& b : bonds) {
        if (drawnCharge[c] == 0) break;
        const int o = b.a1 == c ? b.a2 : b.a2 == c ? b.a1 : -1;
        if (o < 0 || charge[o] != -1) continue;
        const int oz = *elements[o].begin();
        if (!((oz == 8 && b.drawn == 1) || (z == 7 && oz == 7 && b.drawn == 2))) continue;
        ++b.drawn;
        drawnCharge[o] = 0;
        --drawnCharge[c];
        least[c] = charge[c];
        older = true;
      }
      if (z != 7 && least[c]) elements[c] = Halogens, symbols[c] = "X";
    }
    if (!older) return std::nullopt;
  }
  // The cut as a molecule, for its rings and aromaticity.
  RDKit::RWMol shape;
  for (size_t k = 0; k < atoms.size(); ++k) {
    auto* a = new RDKit::Atom(elements[k].size() == 1 ? *elements[k].begin() : 0);
    a->setNoImplicit(elements[k].size() > 1);
    a->setFormalCharge(charge[k]);
    shape.addAtom(a, false, true);
  }
  for (const CutBond& b : bonds)
    shape.addBond(static_cast<unsigned>(b.a1), static_cast<unsigned>(b.a2),
                  b.stored == 2 ? RDKit::Bond::DOUBLE : b.stored == 3 ? RDKit::Bond::TRIPLE : RDKit::Bond::SINGLE);
  try {
    shape.updatePropertyCache(false);
    RDKit::MolOps::findSSSR(shape);
    RDKit::MolOps::setAromaticity(shape);
  } catch (...) {
    return std::nullopt;
  }
  CutQuery out;
  out.reference = std::make_unique<RDKit::RWMol>();
  for (size_t k = 0; k < atoms.size(); ++k) {
    auto* qa = new RDKit::QueryAtom(elements[k].size() == 1 ? *elements[k].begin() : 0);
    qa->setQuery(ElementsQuery(elements[k]));
    if (least[k] > 0) qa->expandQuery(ChargeQuery(least[k], 8));
    else if (form == CutForm::OlderForm && charge[k] == -1 && drawnCharge[k] == 0) qa->expandQuery(ChargeQuery(-1, -1));
    else if (drawnCharge[k]) qa->expandQuery(ChargeQuery(drawnCharge[k], drawnCharge[k]));
    out.reference->addAtom(qa, false, true);
    out.drawn.symbols.push_back(symbols[k]);
    if (drawnCharge[k]) out.drawn.charges[static_cast<int>(k) + 1] = drawnCharge[k];
  }
  for (const CutBond& b : bonds) {
    const int order = form == CutForm::OlderForm ? b.stored : b.drawn;
    const auto type = order == 4 ? RDKit::Bond::AROMATIC
                    : order == 2 ? RDKit::Bond::DOUBLE
                    : order == 3 ? RDKit::Bond::TRIPLE
                                 : RDKit::Bond::SINGLE;
    auto* qb = new RDKit::QueryBond(type);
    qb->setQuery(RDKit::makeBondOrderEqualsQuery(type));
    const RDKit::Bond* sb = shape.getBondBetweenAtoms(static_cast<unsigned>(b.a1), static_cast<unsigned>(b.a2));
    if (order != 4 && order != 3 && sb->getIsAromatic())
      qb->expandQuery(RDKit::makeBondOrderEqualsQuery(RDKit::Bond::AROMATIC), Queries::COMPOSITE_OR);
    qb->setBeginAtomIdx(static_cast<unsigned>(b.a1));
    qb->setEndAtomIdx(static_cast<unsigned>(b.a2));
    out.reference->addBond(qb, true);
    out.drawn.bonds.emplace_back(b.a1 + 1, b.a2 + 1, b.drawn);
  }
  return out;
}

// The centres of a record's cuts: its first charged atom, first atom of a
// triple bond, first of a double bond to a heteroatom, first aromatic atom
// and first halogen.
std::vector<unsigned> CutCentres(const RDKit::ROMol& m) {
  std::vector<std::function<bool(const RDKit::Atom*)>> kinds = {
      [](const RDKit::Atom* a) { return a->getFormalCharge() != 0; },
      [&](const RDKit::Atom* a) {
        for (const RDKit::Bond* b : m.atomBonds(a))
          if (b->getBondType() == RDKit::Bond::TRIPLE) return true;
        return false;
      },
      [&](const RDKit::Atom* a) {
        for (const RDKit::Bond* b : m.atomBonds(a))
          if (b->getBondType() == RDKit::Bond::DOUBLE && b->getOtherAtom(a)->getAtomicNum() != 6) return true;
        return false;
      },
      [](const RDKit::Atom* a) { return a->getIsAromatic(); },
      [](const RDKit::Atom* a) { return Halogens.count(a->getAtomicNum()) > 0; },
  };
  std::set<unsigned> centres;
  for (const auto& kind : kinds)
    for (const RDKit::Atom* a : m.atoms())
      if (kind(a)) {
        centres.insert(a->getIdx());
        break;
      }
  return {centres.begin(), centres.end()};
}

// The screened search against the toolkit's substructure match over the
// same records: hand-written queries, and queries cut from each record in
// every form above.  Where the two differ by the engine's rules, the
// difference is the reference's own: records the toolkit cannot read are
// left out, and an older form drawn is asked as the clean-up rewrites it.
TEST_F(StructureSearch, ScreenedSearchEqualsTheToolkitOnTheSamples) {
  const std::vector<std::pair<Query, std::string>> queries = {
      {{"benzene", Six, Ring({1, 2, 1, 2, 1, 2})}, "[#6]1-,:[#6]=,:[#6]-,:[#6]=,:[#6]-,:[#6]=,:1"},
      {{"pyridine", {"N", "C", "C", "C", "C", "C"}, Ring({1, 2, 1, 2, 1, 2})},
       "[#7]1-,:[#6]=,:[#6]-,:[#6]=,:[#6]-,:[#6]=,:1"},
      {{"acid", {"C", "C", "O", "O"}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}, {{4, 1}}}, "[#6]-[#6](=[#8])-[#8;H1]"},
      {{"acid, chain", {"C", "C", "O", "O"}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}, {{4, 1}}, ConnChainIsChain},
       "[#6]-!@[#6](=!@[#8])-!@[#8;H1]"},
      {{"N,O,S five-ring", {"N,O,S", "C", "C", "C", "C"}, Ring({0, 0, 0, 0, 0})}, "[#7,#8,#16]1~[#6]~[#6]~[#6]~[#6]~1"},
      {{"X on benzene", {"C", "C", "C", "C", "C", "C", "X"},
        [] { auto r = Ring({1, 2, 1, 2, 1, 2}); r.emplace_back(1, 7, 1); return r; }()},
       "[#9,#17,#35,#53,#85]-[#6]1-,:[#6]=,:[#6]-,:[#6]=,:[#6]-,:[#6]=,:1"},
      {{"nitro", {"N", "O", "O"}, {{1, 2, 2}, {1, 3, 1}}}, "[#7](=[#8])-[#8]"},
      {{"C-N, chain", {"C", "N"}, {{1, 2, 1}}, {}, ConnChainIsChain}, "[#6]-!@[#7]"},
  };
  // Three stretches however small the file, the searches told of every
  // five rows read: the first search after the import meets them still
  // being read, and screens and matches each stretch in pieces.
  zt1::search::SetScreenLoadHookForTests({}, 3, 5);
  // The ions drawn without their charges are imported as drawn; the
  // toolkit reads them as the ions they are.
  const std::string alike = ReadBytes(OlderForms) + SdfOf(LookAlikes);
  const std::string alikeFile = SdFile("older_and_alike.sdf", alike + DrawnIonsSdf(false)).string();
  const std::string alikeIons = SdFile("older_and_alike_ions.sdf", alike + DrawnIonsSdf(true)).string();
  // The cuts of every record of the small set, of every fourth of the others.
  const std::vector<std::tuple<std::string, std::string, int32_t>> files = {
      {NciSample, NciSample, 4}, {PubchemSample, PubchemSample, 4},
      {"/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf", "/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf", 4},
      {alikeFile, alikeIons, 1}};
  size_t cuts = 0, cutHits = 0, ownFound = 0;
  for (const auto& [file, read, every] : files) {
    zt1::search::DropScreens();
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    const fs::path dbFile = Path("s" + fs::path(file).stem().string() + ".0zt");
    ASSERT_EQ(Create(dbFile), EngineOk);
    ASSERT_EQ(Open(dbFile, "(default)", "").level, zt1::session::LevelMaster);
    ASSERT_GT(Import(file, 17), 0) << Message(mainClient);
    // The records the toolkit reads (not, of these, the piperidinium
    // written without its charge), numbered as the import numbers them.
    std::map<int32_t, std::unique_ptr<RDKit::ROMol>> mols;
    RDKit::SDMolSupplier supplier(read);
    for (int32_t n = 1; !supplier.atEnd(); ++n) {
      try {
        mols[n].reset(supplier.next());
      } catch (...) {
      }
      if (!mols[n]) mols.erase(n);
    }
    for (const auto& [q, smarts] : queries) {
      std::unique_ptr<RDKit::RWMol> pattern(RDKit::SmartsToMol(smarts));
      Ids want, got;
      for (const auto& [n, m] : mols)
        if (RDKit::SubstructMatch(*m, *pattern).size()) want.push_back(n);
      for (int32_t n : search(q))
        if (mols.count(n)) got.push_back(n);
      EXPECT_EQ(got, want) << file << ": " << q.name;
      EXPECT_FALSE(want.empty() && std::string(q.name) == "benzene");
    }
    // Queries cut from the records, in each form.
    RDKit::SubstructMatchParameters params;
    params.maxMatches = 1;
    for (const auto& [n, m] : mols) {
      if ((n - 1) % every) continue;
      RDKit::RWMol kekule(*m);
      try {
        RDKit::MolOps::Kekulize(kekule, true);
      } catch (...) {
        continue;
      }
      for (unsigned centre : CutCentres(*m)) {
        const std::vector<unsigned> atoms = CutAtoms(*m, centre);
        if (atoms.empty()) continue;
        for (CutForm form : {CutForm::Stored, CutForm::AromaticBonds, CutForm::Sketched, CutForm::OlderForm,
                             CutForm::QueryAtoms}) {
          std::optional<CutQuery> cut = Cut(*m, kekule, atoms, centre, form);
          if (!cut) continue;
          const std::string name = file + ": record " + std::to_string(n) + ", atom " + std::to_string(centre + 1) +
                                   ", form " + std::to_string(static_cast<int>(form));
          cut->drawn.name = name.c_str();
          Ids want, got;
          for (const auto& [k, other] : mols)
            if (!RDKit::SubstructMatch(*other, *cut->reference, params).empty()) want.push_back(k);
          for (int32_t k : search(cut->drawn))
            if (mols.count(k)) got.push_back(k);
          EXPECT_EQ(got, want) << name;
          ++cuts;
          cutHits += want.size();
          ownFound += std::binary_search(want.begin(), want.end(), n);
        }
      }
    }
  }
  // A cut whose ring is aromatic only within the record, or that holds a
  // part of an aromatic ring, finds the record neither way; most find it.
  EXPECT_GT(cuts, 500u);
  EXPECT_GT(ownFound, cuts * 4 / 5);
  EXPECT_GT(cutHits, 5000u);
}

TEST_F(StructureSearch, StopKeepsTheHitsSoFarAndNewCompoundsAreFound) {
  ASSERT_GT(Import(NciSample), 0);
  const Query benzene{"benzene", Six, Ring({1, 2, 1, 2, 1, 2})};
  const Ids all = search(benzene);
  ASSERT_FALSE(all.empty());
  // A Stop at the first turn of the window.
  zt1::session::LongCallClock::time_point now{};
  zt1::session::SetLongCallClockForTests([&] { return now += std::chrono::seconds(1); });
  ProgressTarget t;
  t.pump = [&] { CANCELSEARCH(mainClient); };
  t.progress = [] {};
  ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
  const Ids part = search(benzene);
  CANCELSEARCHADDRESS({}, mainClient);
  zt1::session::SetLongCallClockForTests({});
  EXPECT_LT(part.size(), all.size());
  EXPECT_TRUE(std::includes(all.begin(), all.end(), part.begin(), part.end()));
  std::string status;
  int32_t percent = 0;
  GETSEARCHINGSTATUS(status, percent, mainClient);
  EXPECT_NE(status.find("(stopped)"), std::string::npos) << status;
  // An import after the first search: the screen takes the new compounds.
  ASSERT_GT(Import(SdFile("more.sdf", SdfOf({"c1ccccc1O", "CCCC"}))), 0);
  const Ids more = search(benzene);
  EXPECT_EQ(more.size(), all.size() + 1);
  // And a deletion.
  ASSERT_EQ(DELETECOMPOUND(all.front(), mainClient), EngineOk);
  EXPECT_EQ(search(benzene).size(), all.size());
}

// Structures under numbers far apart, as a file from elsewhere may hold
// them (the engine's own numbers leave no gaps): the screen takes room for
// the structures stored, not for every number up to the last, in every
// stretch, and finds them all.
TEST_F(StructureSearch, TheScreenHoldsTheStructuresStoredNotTheirNumbers) {
  ASSERT_EQ(Import(SdFile("three.sdf", SdfOf({"c1ccccc1", "CCO", "Clc1ccccc1"})), 17), 3) << Message(mainClient);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  int64_t far = 0;
  {
    zt1::store::Connection c = zt1::store::Connection::Open(db, zt1::store::Connection::Mode::ReadOnly);
    far = zt1::store::HighestNumberAllowed(c);
  }
  ASSERT_GT(far, 20000) << "one stretch only";
  RawDb(db, true).exec("PRAGMA foreign_keys = ON; UPDATE compound SET id = " + std::to_string(far) +
                       " WHERE id = 3");
  ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
  const Query benzene{"benzene", Six, Ring({1, 2, 1, 2, 1, 2})};
  EXPECT_EQ(search(benzene), (Ids{1, static_cast<int32_t>(far)}));
  // The search ends once every stretch is screened; the load writes its
  // figures just after, on its own thread.
  zt1::search::ScreenFigures figures = zt1::search::LastScreenFigures();
  for (int wait = 0; figures.compounds != 3u && wait < 1000; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    figures = zt1::search::LastScreenFigures();
  }
  EXPECT_EQ(figures.compounds, 3u);
  // An entry of the screen takes some 280 bytes, the pickles apart.
  EXPECT_LT(figures.bytes, static_cast<size_t>(far) * 64) << "room for every number";
}

// The screen is read in the background once a structure search is coming
// (PREPARESTRUCTURESEARCH, as the sketcher opens), never by the open or by
// the searches that do not need it: a search that comes first joins that
// load, in stretches it screens as they arrive; a close while the load runs
// ends it.
TEST_F(StructureSearch, TheScreenIsReadWhenASearchIsComingAndACloseDuringTheLoadIsSafe) {
  ASSERT_GT(Import(NciSample), 0);
  const Query benzene{"benzene", Six, Ring({1, 2, 1, 2, 1, 2})};
  const Query nitro{"nitro", {"N", "O", "O"}, {{1, 2, 2}, {1, 3, 1}}};
  const Ids wantBenzene = search(benzene), wantNitro = search(nitro);
  ASSERT_FALSE(wantBenzene.empty());
  ASSERT_FALSE(wantNitro.empty());

  // Held back at its first rows until released or ended; four stretches,
  // the searches told of every three rows read.
  struct Gate {
    std::atomic<bool> release{false};
    std::atomic<int> rows{0};
  };
  const auto gate = std::make_shared<Gate>();
  struct Unhook {
    std::shared_ptr<Gate> gate;
    ~Unhook() {
      gate->release = true;
      zt1::search::SetScreenLoadHookForTests({});
    }
  } unhook{gate};
  zt1::search::SetScreenLoadHookForTests(
      [gate](const std::atomic<bool>& cancel) {
        ++gate->rows;
        while (!gate->release.load() && !cancel.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      },
      4, 3);
  std::atomic<bool>& release = gate->release;
  std::atomic<int>& rows = gate->rows;
  auto waitForRows = [&] {
    for (int i = 0; i < 5000 && rows.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return rows.load() > 0;
  };
  // The search releases the load at its first turn of the window, which
  // comes while it waits for the stretches held back.
  ProgressTarget releaseAtTurn;
  releaseAtTurn.pump = [gate] { gate->release = true; };
  for (const Query* q : {&benzene, &nitro}) {
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    release = false;
    rows = 0;
    const size_t loads = zt1::search::LastScreenFigures().loads;
    ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster);
    int32_t count = 0;
    HitBitmap bits;
    ASSERT_EQ(SEARCHCOMPBYNAME(count, bits, "a", mainClient), EngineOk);
    FormulaBounds low{}, high{};
    low[6] = 1;
    ASSERT_EQ(SEARCHCOMPBYFORMULA(count, bits, low, high, mainClient), EngineOk);
    EXPECT_GT(count, 0);
    EXPECT_EQ(zt1::search::LastScreenFigures().loads, loads) << "the open or a search by name or formula read it";
    EXPECT_EQ(rows.load(), 0);
    ASSERT_EQ(PREPARESTRUCTURESEARCH(mainClient), EngineOk);
    ASSERT_TRUE(waitForRows()) << "no load began when a structure search was announced";
    ASSERT_EQ(PREPARESTRUCTURESEARCH(mainClient), EngineOk);
    EXPECT_EQ(zt1::search::LastScreenFigures().loads, loads + 1) << "a second announcement read it again";
    ASSERT_EQ(CANCELSEARCHADDRESS(releaseAtTurn, mainClient), EngineOk);
    EXPECT_EQ(search(*q), q == &benzene ? wantBenzene : wantNitro) << q->name;
    ASSERT_EQ(CANCELSEARCHADDRESS({}, mainClient), EngineOk);
    EXPECT_TRUE(release.load()) << "the search had no turn while the load was held";
    EXPECT_EQ(zt1::search::LastScreenFigures().loads, loads + 1) << "the search read the screen again";
  }

  // A close while the load waits at its first rows, never released: the
  // close ends the load, which reads no further row, and returns.
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  release = false;
  rows = 0;
  ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster);
  ASSERT_EQ(PREPARESTRUCTURESEARCH(mainClient), EngineOk);
  ASSERT_TRUE(waitForRows());
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_LE(rows.load(), 4) << "a row of each stretch at most";
  EXPECT_EQ(PREPARESTRUCTURESEARCH(mainClient), ErrNoDatabase);
  EXPECT_EQ(PREPARESTRUCTURESEARCH(987654), ErrNoSession);
  zt1::search::SetScreenLoadHookForTests({});
  ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster);
  EXPECT_EQ(search(benzene), wantBenzene);

  // After a change has come to rest, the screen is read again without a
  // search asking, and the next search finds it ready.
  const size_t loads = zt1::search::LastScreenFigures().loads;
  ASSERT_GT(Import(SdFile("more.sdf", SdfOf({"c1ccccc1O", "CCCC"}))), 0);
  // Waited for as long as a slow machine may need.
  for (int i = 0; i < 1200 && zt1::search::LastScreenFigures().loads == loads; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(zt1::search::LastScreenFigures().loads, loads + 1);
  EXPECT_EQ(search(benzene).size(), wantBenzene.size() + 1);
  EXPECT_EQ(zt1::search::LastScreenFigures().loads, loads + 1);
}

// Names by the records of the fixture, numbered from 1.
const std::vector<std::pair<const char*, std::string>> Charged = {
    {"pyridine N-oxide", "[O-][n+]1ccccc1"},
    {"benzofuroxan", "[O-][n+]1onc2ccccc21"},
    {"a furoxan", "Cc1no[n+]([O-])c1C"},
    {"pyridinium", "c1cc[nH+]cc1"},
    {"N-methylpyridinium", "C[n+]1ccccc1"},
    {"nitrobenzene", "[O-][N+](=O)c1ccccc1"},
    {"a betaine", "C[N+](C)(C)CC(=O)[O-]"},
    {"thiophene S-oxide", "O=s1cccc1"},
    {"tropylium", "c1cc[cH+]ccc1"},
    {"pyridine", "c1ccncc1"},
    {"benzene", "c1ccccc1"},
    {"benzofurazan", "c1ccc2nonc2c1"},
    {"cycloheptatriene", "C1=CC=CCC=C1"},
    {"1,4-dihydropyridine", "C1=CNC=CC1"},
};

TEST_F(StructureSearch, ChargedAromaticRingsFindThemselves) {
  std::vector<std::string> smiles;
  for (const auto& c : Charged) smiles.push_back(c.second);
  ASSERT_GT(Import(SdFile("charged.sdf", SdfOf(smiles))), 0) << Message(mainClient);
  ASSERT_EQ(withStructure().size(), Charged.size());
  for (int32_t n = 1; n <= static_cast<int32_t>(Charged.size()); ++n) {
    const char* name = Charged[n - 1].first;
    // A tropylium drawn without its charge is cycloheptatriene, and stays so.
    const int paths = std::string_view(name) == "tropylium" ? 2 : 3;
    for (int path = 0; path < paths; ++path) {
      const char* how = path == 0 ? "as stored" : path == 1 ? "sketched with charges" : "sketched";
      ASSERT_TRUE(takeStored(n)) << name;
      if (path) redrawAsSketch(path == 1);
      const Ids sub = run(0, name);
      EXPECT_TRUE(std::binary_search(sub.begin(), sub.end(), n)) << name << ", " << how << ", substructure";
      // Atoms drawn without a charge match any: exact may find more.
      const Ids whole = run(ConnExact, name);
      EXPECT_TRUE(std::binary_search(whole.begin(), whole.end(), n)) << name << ", " << how << ", exact";
    }
  }
  // A saturated ring atom keeps its ring from being aromatic: a ring drawn
  // with one finds no aromatic ion or heterocycle.
  ASSERT_TRUE(takeStored(13));
  redrawAsSketch(false);
  EXPECT_EQ(run(0, "cycloheptatriene"), Ids{13}) << "cycloheptatriene finds no tropylium";
  ASSERT_TRUE(takeStored(14));
  redrawAsSketch(false);
  EXPECT_EQ(run(0, "1,4-dihydropyridine"), Ids{14}) << "1,4-dihydropyridine finds no pyridine";
}

// Queries drawn with charges against the same atoms and bonds as SMARTS:
// a bond of the sketch inside a ring the query perceives as aromatic also
// matches the aromatic bond; an atom without a charge matches any.
TEST_F(StructureSearch, DrawnChargesSelectWhatTheToolkitSelects) {
  std::vector<std::string> smiles;
  for (const auto& c : Charged) smiles.push_back(c.second);
  ASSERT_GT(Import(SdFile("charged.sdf", SdfOf(smiles))), 0) << Message(mainClient);
  const std::vector<std::string> pyridine = {"N", "C", "C", "C", "C", "C"};
  const std::vector<std::pair<Query, std::string>> cases = {
      {{"a ring N+", pyridine, Ring({1, 2, 1, 2, 1, 2}), {}, 0, {{1, 1}}}, "[#7+]1:[#6]:[#6]:[#6]:[#6]:[#6]:1"},
      {{"a ring N+ with O-", {"N", "C", "C", "C", "C", "C", "O"}, Plus(Ring({1, 2, 1, 2, 1, 2}), {1, 7, 1}), {}, 0,
        {{1, 1}, {7, -1}}},
       "[#8-]-[#7+]1:[#6]:[#6]:[#6]:[#6]:[#6]:1"},
      {{"a ring N+ with C", {"N", "C", "C", "C", "C", "C", "C"}, Plus(Ring({1, 2, 1, 2, 1, 2}), {1, 7, 1}), {}, 0,
        {{1, 1}}},
       "[#6]-[#7+]1:[#6]:[#6]:[#6]:[#6]:[#6]:1"},
      {{"a ring N-", pyridine, Ring({1, 2, 1, 2, 1, 2}), {}, 0, {{1, -1}}}, "[#7-]1:[#6]:[#6]:[#6]:[#6]:[#6]:1"},
      {{"a furoxan ring", {"N", "O", "N", "C", "C", "O"}, Plus(Ring({1, 1, 2, 1, 2}), {3, 6, 1}), {}, 0,
        {{3, 1}, {6, -1}}},
       "[#8-]-[#7+]1:[#8]:[#7]:[#6]:[#6]:1"},
      {{"a ring C+", std::vector<std::string>(7, "C"), Ring({1, 1, 2, 1, 2, 1, 2}), {}, 0, {{2, 1}}},
       "[#6+]1:[#6]:[#6]:[#6]:[#6]:[#6]:[#6]:1"},
      {{"nitro with charges", {"N", "O", "O", "C"}, {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}}, {}, 0, {{1, 1}, {3, -1}}},
       "[#6]-[#7+](=[#8])-[#8-]"},
      {{"a carboxylate", {"C", "O", "O"}, {{1, 2, 2}, {1, 3, 1}}, {}, 0, {{3, -1}}}, "[#6](=[#8])-[#8-]"},
      {{"an ammonium N", {"N", "C", "C", "C", "C"}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}, {}, 0, {{1, 1}}},
       "[#7+](-[#6])(-[#6])(-[#6])-[#6]"},
  };
  std::vector<std::unique_ptr<RDKit::ROMol>> mols;
  for (const std::string& s : smiles) mols.emplace_back(RDKit::SmilesToMol(s));
  for (const auto& [q, smarts] : cases) {
    std::unique_ptr<RDKit::RWMol> pattern(RDKit::SmartsToMol(smarts));
    ASSERT_TRUE(pattern) << smarts;
    Ids want;
    for (size_t n = 0; n < mols.size(); ++n)
      if (!RDKit::SubstructMatch(*mols[n], *pattern).empty()) want.push_back(static_cast<int32_t>(n + 1));
    // Only the negative ring N matches nothing of the fixture.
    EXPECT_EQ(want.empty(), std::string(q.name) == "a ring N-") << q.name;
    EXPECT_EQ(search(q), want) << q.name;
  }
}

// Every record of the sample files finds itself, exact and as a
// substructure, taken as the structure editor and as the query sketcher
// take it.  One database per file serves all of its records.
TEST_F(StructureSearch, EverySampleRecordFindsItself) {
  for (const char* file : {NciSample, PubchemSample, "/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf"}) {
    zt1::search::DropScreens();
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    const fs::path dbFile = Path(fs::path(file).stem().string() + ".0zt");
    ASSERT_EQ(Create(dbFile), EngineOk);
    ASSERT_EQ(Open(dbFile, "(default)", "").level, zt1::session::LevelMaster);
    ASSERT_GT(Import(file), 0) << Message(mainClient);
    const std::vector<int32_t> stored = withStructure();
    ASSERT_GT(stored.size(), 100u) << file;
    int missed = 0;
    for (int32_t n : stored) {
      for (bool sketched : {false, true}) {
        ASSERT_TRUE(takeStored(n)) << file << " " << n;
        if (sketched) redrawAsSketch(false);
        for (int32_t flags : {0, int32_t{ConnExact}}) {
          const Ids hits = run(flags, std::to_string(n));
          if (!std::binary_search(hits.begin(), hits.end(), n)) {
            ADD_FAILURE() << file << ": record " << n << (sketched ? " sketched" : " as stored")
                          << (flags ? ", exact" : ", substructure") << " is not found";
            ++missed;
          }
        }
      }
      ASSERT_LT(missed, 10) << "and more";
    }
  }
}


// Every record finds itself with its stored structure, exact or not, with
// and without "chain is chain", as the structure editor and as the query
// sketcher hand it over.  An atom without an isotope matches any isotope
// and hydrogens do not count for exact: the unlabelled compound, drawn
// with or without its hydrogens, also finds its labelled forms, the
// labelled compound only itself.
TEST_F(StructureSearch, AStoredRecordFindsItself) {
  const fs::path report = Path("older_forms.txt");
  ASSERT_EQ(Import(OlderForms, 17, report), 17) << Message(mainClient);
  ASSERT_EQ(withStructure().size(), 17u);
  const std::map<int32_t, Ids> exactFinds = {
      {ChloroformD, {ChloroformD}}, {BenzeneD6, {BenzeneD6}}, {DmsoD6, {DmsoD6}}, {AlanineD, {AlanineD}},
      {TolueneT, {TolueneT}}, {NitrobenzeneOld, {NitrobenzeneOld, Nitrobenzene}},
      {NitroimidazoleOld, {NitroimidazoleOld, Nitroimidazole}}, {PyryliumPerchlorate, {PyryliumPerchlorate}},
      {PiperidiniumUncharged, {PiperidiniumUncharged}}, {Nitrobenzene, {NitrobenzeneOld, Nitrobenzene}},
      {Nitroimidazole, {NitroimidazoleOld, Nitroimidazole}}, {SodiumPerchlorate, {SodiumPerchlorate}},
      {Chloroform, {ChloroformD, Chloroform}}, {Benzene, {BenzeneD6, Benzene}}, {Dmso, {DmsoD6, Dmso}},
      {Alanine, {AlanineD, Alanine}}, {Toluene, {TolueneT, Toluene}}};
  for (const auto& [n, exact] : exactFinds) {
    for (const char* how : {"as stored", "sketched"}) {
      for (int32_t flags : {0, int32_t{ConnChainIsChain}, int32_t{ConnExact}, ConnExact | ConnChainIsChain}) {
        ASSERT_TRUE(takeStored(n)) << n;
        if (how[0] == 's') redrawAsSketch(false);
        const std::string what = "record " + std::to_string(n) + " " + how + ", flags " + std::to_string(flags);
        const Ids hits = run(flags, what);
        EXPECT_TRUE(std::binary_search(hits.begin(), hits.end(), n)) << what << " is not found";
        // The sketcher draws hydrogens as H-count conditions, isotopes not.
        if ((flags & ConnExact) && how[0] == 'a') {
          EXPECT_EQ(hits, exact) << what;
        }
      }
    }
  }
  const std::string text = ReadBytes(report);
  EXPECT_TRUE(text.find("atom 2 (N) has 4 bonds and no charge: taken as N+") != std::string::npos) << text;
  // The ions drawn without their charges, stored with the ions' formulas:
  // each finds itself alone, exact, as stored and as drawn (the drawing
  // read from its file, uncharged), and as a substructure, sketched too.
  ASSERT_EQ(Import(SdFile("drawn_ions.sdf", DrawnIonsSdf(false)), 17), static_cast<int32_t>(DrawnIons.size()))
      << Message(mainClient);
  for (size_t k = 0; k < DrawnIons.size(); ++k) {
    const int32_t n = 18 + static_cast<int32_t>(k);
    SCOPED_TRACE(DrawnIons[k].drawn);
    EXPECT_EQ(Plain(Compound(n).formula), DrawnIons[k].formula);
    for (const char* how : {"as stored", "as drawn", "sketched"}) {
      for (int32_t flags : {0, int32_t{ConnExact}}) {
        takeAs(how, n, DrawnBlock(DrawnIons[k].drawn));
        const std::string what = std::string(how) + ", flags " + std::to_string(flags);
        const Ids hits = run(flags, what);
        EXPECT_TRUE(std::binary_search(hits.begin(), hits.end(), n)) << what << " is not found";
        if ((flags & ConnExact) && how[0] == 'a') {
          EXPECT_EQ(hits, Ids{n}) << what;
        }
      }
    }
  }
}


// The MOL block of a molecule drawn with all its H atoms, the wedge of its
// one stereocentre on the bond to the centre's H atom, as the toolkit
// writes a stereocentre once it has added the H atoms and as many editors
// draw one.
std::string WedgedOnHydrogen(const std::string& smiles) {
  std::unique_ptr<RDKit::RWMol> m(RDKit::SmilesToMol(smiles));
  RDKit::MolOps::addHs(*m);
  RDDepict::compute2DCoords(*m);
  const RDKit::Conformer& conf = m->getConformer();
  const RDKit::Bond* wedge = nullptr;
  unsigned centre = 0;
  for (const RDKit::Atom* a : m->atoms())
    if (a->getChiralTag() != RDKit::Atom::CHI_UNSPECIFIED)
      for (const RDKit::Bond* b : m->atomBonds(a))
        if (b->getOtherAtom(a)->getAtomicNum() == 1) {
          wedge = b;
          centre = a->getIdx();
        }
  if (!wedge) return {};
  const bool up = RDKit::DetermineBondWedgeState(wedge, centre, &conf) == RDKit::Bond::BEGINWEDGE;
  char line[96];
  std::string block = "\n  wedge on H\n\n";
  std::snprintf(line, sizeof line, "%3u%3u  0  0  1  0  0  0  0  0999 V2000\n", m->getNumAtoms(), m->getNumBonds());
  block += line;
  std::string charges;
  for (const RDKit::Atom* a : m->atoms()) {
    const RDGeom::Point3D p = conf.getAtomPos(a->getIdx());
    std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", p.x, p.y, 0.0,
                  a->getSymbol().c_str());
    block += line;
    if (a->getFormalCharge()) {
      std::snprintf(line, sizeof line, "M  CHG  1 %3u %3d\n", a->getIdx() + 1, a->getFormalCharge());
      charges += line;
    }
  }
  for (const RDKit::Bond* b : m->bonds()) {
    unsigned from = b->getBeginAtomIdx() + 1, to = b->getEndAtomIdx() + 1;
    if (b == wedge) {
      from = centre + 1;
      to = b->getOtherAtomIdx(centre) + 1;
    }
    const int order = b->getBondType() == RDKit::Bond::DOUBLE ? 2 : b->getIsAromatic() ? 4 : 1;
    std::snprintf(line, sizeof line, "%3u%3u%3d%3d\n", from, to, order, b == wedge ? (up ? 1 : 6) : 0);
    block += line;
  }
  return block + charges + "M  END\n";
}

// A record whose wedge is on the bond to an explicit H atom, neutral and
// charged, finds itself exact and as a substructure: as stored, as drawn
// (its own file read into the drawing) and sketched.  The drawings hold
// the stereocentres they are named for, and the formulas are those of the
// compounds.
TEST_F(StructureSearch, ARecordWithItsWedgeOnAHydrogenFindsItself) {
  const struct {
    const char* name;
    const char* smiles;
    const char* label;   // of the stereocentre
    const char* formula;
  } records[] = {
      {"(R)-1-phenylethylamine", "C[C@@H](N)c1ccccc1", "R", "C8H11N"},
      {"L-alanine", "C[C@H](N)C(=O)O", "S", "C3H7NO2"},
      {"(R)-2-butanol", "CC[C@@H](C)O", "R", "C4H10O"},
      {"L-alanine zwitterion", "C[C@H]([NH3+])C(=O)[O-]", "S", "C3H7NO2"},
      {"(R)-1-phenylethylammonium chloride", "C[C@@H]([NH3+])c1ccccc1.[Cl-]", "R", "C8H12ClN"},
  };
  std::string sdf;
  for (const auto& r : records) {
    const std::string block = WedgedOnHydrogen(r.smiles);
    ASSERT_FALSE(block.empty()) << r.name;
    std::unique_ptr<RDKit::RWMol> read(RDKit::MolBlockToMol(block));
    ASSERT_TRUE(read) << r.name;
    RDKit::MolOps::assignStereochemistry(*read, true, true);
    std::string label;
    for (const RDKit::Atom* a : read->atoms()) a->getPropIfPresent(RDKit::common_properties::_CIPCode, label);
    ASSERT_EQ(label, r.label) << r.name << "\n" << block;
    sdf += std::string(r.name) + block + "$$$$\n";
  }
  ASSERT_EQ(Import(SdFile("wedged.sdf", sdf)), static_cast<int32_t>(std::size(records))) << Message(mainClient);
  for (int32_t n = 1; n <= static_cast<int32_t>(std::size(records)); ++n) {
    const auto& r = records[n - 1];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Plain(Compound(n).formula), r.formula);
    for (const char* how : {"as stored", "as drawn", "sketched"}) {
      for (int32_t flags : {0, int32_t{ConnExact}}) {
        takeAs(how, n, WedgedOnHydrogen(r.smiles));
        const std::string what = std::string(how) + ", flags " + std::to_string(flags);
        const Ids hits = run(flags, what);
        EXPECT_TRUE(std::binary_search(hits.begin(), hits.end(), n)) << what << " is not found";
        if (flags & ConnExact) {
          EXPECT_EQ(hits, Ids{n}) << what;
        }
      }
    }
  }
}

// Drawn isotopes and both forms of the nitro group and the perchlorate
// against the stored records of both forms; the groups the clean-up
// rewrites, drawn as the sketcher draws them, find those groups and none
// of their look-alikes.
TEST_F(StructureSearch, DrawnIsotopesAndOlderFormsFindBothStoredForms) {
  ASSERT_EQ(Import(OlderForms, 17), 17) << Message(mainClient);
  ASSERT_EQ(Import(SdFile("look_alikes.sdf", SdfOf(LookAlikes))), static_cast<int32_t>(LookAlikes.size()))
      << Message(mainClient);
  const Ids deuterated = {ChloroformD, BenzeneD6, DmsoD6, AlanineD};
  const Ids nitro = {NitrobenzeneOld, NitroimidazoleOld, Nitrobenzene, Nitroimidazole};
  const Ids perchlorate = {PyryliumPerchlorate, SodiumPerchlorate};
  const std::vector<std::string> perchlorateAtoms = {"Cl", "O", "O", "O", "O"};
  const std::vector<std::pair<Query, Ids>> cases = {
      {{"D", {"D"}, {}}, deuterated},
      {{"T", {"T"}, {}}, {TolueneT}},
      {{"C-D", {"C", "D"}, {{1, 2, 1}}}, deuterated},
      {{"C-D, chain is chain", {"C", "D"}, {{1, 2, 1}}, {}, ConnChainIsChain}, deuterated},
      {{"C-T", {"C", "T"}, {{1, 2, 1}}}, {TolueneT}},
      {{"D on benzene", {"C", "C", "C", "C", "C", "C", "D"}, Plus(Ring({1, 2, 1, 2, 1, 2}), {1, 7, 1})}, {BenzeneD6}},
      {{"CDCl3, exact", {"C", "D", "Cl", "Cl", "Cl"}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}, {}, ConnExact},
       {ChloroformD}},
      {{"CHCl3 with a drawn H, exact", {"C", "H", "Cl", "Cl", "Cl"}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}, {},
        ConnExact},
       {ChloroformD, Chloroform}},
      {{"N(=O)=O", {"N", "O", "O"}, {{1, 2, 2}, {1, 3, 2}}}, nitro},
      {{"N(=O)=O on C, chain is chain", {"N", "O", "O", "C"}, {{1, 2, 2}, {1, 3, 2}, {1, 4, 1}}, {}, ConnChainIsChain},
       nitro},
      {{"[N+](=O)[O-]", {"N", "O", "O"}, {{1, 2, 2}, {1, 3, 1}}, {}, 0, {{1, 1}, {3, -1}}}, nitro},
      {{"N(=O)-O without charges", {"N", "O", "O"}, {{1, 2, 2}, {1, 3, 1}}}, nitro},
      {{"nitrobenzene as N(=O)=O, exact", {"C", "C", "C", "C", "C", "C", "N", "O", "O"},
        [] { auto r = Plus(Ring({1, 2, 1, 2, 1, 2}), {1, 7, 1}); r.emplace_back(7, 8, 2); r.emplace_back(7, 9, 2); return r; }(),
        {}, ConnExact},
       {NitrobenzeneOld, Nitrobenzene}},
      {{"Cl(=O)(=O)(=O)O", perchlorateAtoms, {{1, 2, 2}, {1, 3, 2}, {1, 4, 2}, {1, 5, 1}}}, perchlorate},
      {{"[Cl+3]([O-])([O-])([O-])[O-]", perchlorateAtoms, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}, {}, 0,
        {{1, 3}, {2, -1}, {3, -1}, {4, -1}, {5, -1}}},
       perchlorate},
      // The piperidinium N is stored with the charge its four bonds ask for.
      {{"a ring N+ with two C", {"N", "C", "C", "C", "C"}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}, {}, 0, {{1, 1}}},
       {PiperidiniumUncharged, Tetramethylammonium}},
      // A drawn triple bond is a triple bond, whatever the charge its N
      // takes; the older azide is cleaned up to the stored one.
      {{"C-N#N", {"C", "N", "N"}, {{1, 2, 1}, {2, 3, 3}}}, {Diazonium}},
      {{"C-N#N with N+", {"C", "N", "N"}, {{1, 2, 1}, {2, 3, 3}}, {}, 0, {{2, 1}}}, {Diazonium}},
      {{"N#N", {"N", "N"}, {{1, 2, 3}}}, {Diazonium}},
      {{"C-N=N-C", {"C", "N", "N", "C"}, {{1, 2, 1}, {2, 3, 2}, {3, 4, 1}}}, {Azobenzene, AzoNitrile}},
      {{"C-N=N#N", {"C", "N", "N", "N"}, {{1, 2, 1}, {2, 3, 2}, {3, 4, 3}}}, {PhenylAzide}},
      {{"C-N=N=N without charges", {"C", "N", "N", "N"}, {{1, 2, 1}, {2, 3, 2}, {3, 4, 2}}}, {PhenylAzide}},
      {{"C#N", {"C", "N"}, {{1, 2, 3}}}, {AzoNitrile, Benzonitrile}},
      {{"C#C", {"C", "C"}, {{1, 2, 3}}}, {Phenylacetylene}},
      // The charges the clean-up gives are conditions: an iodate is no
      // iodine of single bonds to neutral O, an N-oxide no N-alkoxy ring.
      {{"O-I(=O)=O", {"I", "O", "O", "O"}, {{1, 2, 1}, {1, 3, 2}, {1, 4, 2}}}, {Iodate}},
      {{"I(-O)(-O)-O", {"I", "O", "O", "O"}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}}}, {Iodate, IodineOfFiveBonds}},
      {{"O=N1=CC=CC=C1", {"N", "C", "C", "C", "C", "C", "O"}, Plus(Ring({2, 1, 2, 1, 2, 1}), {1, 7, 2})},
       {PyridineOxide}},
      {{"O-N1=CC=CC=C1 without charges", {"N", "C", "C", "C", "C", "C", "O"}, Plus(Ring({2, 1, 2, 1, 2, 1}), {1, 7, 1})},
       {PyridineOxide, BenzyloxyPyridone}},
      // A chlorate is part of a perchlorate; X is cleaned up as Cl, Br and
      // I are alike (F cannot have five bonds, At is left out), a list of
      // them likewise.
      {{"O-Cl(=O)=O", {"Cl", "O", "O", "O"}, {{1, 2, 1}, {1, 3, 2}, {1, 4, 2}}},
       {Chlorate, PyryliumPerchlorate, SodiumPerchlorate}},
      {{"O-Br(=O)=O", {"Br", "O", "O", "O"}, {{1, 2, 1}, {1, 3, 2}, {1, 4, 2}}}, {Bromate}},
      {{"O-X(=O)=O", {"X", "O", "O", "O"}, {{1, 2, 1}, {1, 3, 2}, {1, 4, 2}}},
       {Chlorate, Bromate, Iodate, PyryliumPerchlorate, SodiumPerchlorate}},
      {{"O-[Cl,Br](=O)=O", {"Cl,Br", "O", "O", "O"}, {{1, 2, 1}, {1, 3, 2}, {1, 4, 2}}},
       {Chlorate, Bromate, PyryliumPerchlorate, SodiumPerchlorate}},
      {{"X(=O)(=O)(=O)O", {"X", "O", "O", "O", "O"}, {{1, 2, 2}, {1, 3, 2}, {1, 4, 2}, {1, 5, 1}}}, perchlorate},
      // An N of four bonds drawn without its charge, as before.
      {{"C-N1=CC=CC=C1", {"N", "C", "C", "C", "C", "C", "C"}, Plus(Ring({2, 1, 2, 1, 2, 1}), {1, 7, 1})},
       {MethylPyridinium}},
      {{"C=N(C)C", {"N", "C", "C", "C"}, {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}}}, {Iminium}},
      {{"N(C)(C)(C)C", {"N", "C", "C", "C", "C"}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}},
       {PiperidiniumUncharged, Tetramethylammonium}},
      {{"C=N(C)O", {"N", "C", "C", "O"}, {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}}}, {Nitrone}},
  };
  for (const auto& [q, expected] : cases) {
    Ids want = expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(search(q), want) << q.name;
  }
}

// MOL blocks of SMILES read without the valence checks, their bonds as
// written.
std::string UncheckedSdfOf(const std::vector<std::string>& smiles) {
  std::string out;
  for (const std::string& s : smiles) {
    RDKit::SmilesParserParams params;
    params.sanitize = false;
    std::unique_ptr<RDKit::RWMol> m(RDKit::SmilesToMol(s, params));
    m->updatePropertyCache(false);
    RDKit::MolOps::findSSSR(*m);
    RDDepict::compute2DCoords(*m);
    out += RDKit::MolToMolBlock(*m, true, -1, false) + "$$$$\n";
  }
  return out;
}

// A structure the valence checks refuse (here a C with five bonds, which
// no charge mends) is stored with its rings and aromaticity perceived without them:
// a ring query drawn in either Kekule form finds the ring whichever form
// the file has, as it does in a structure that passed the checks.
TEST_F(StructureSearch, ARingQueryFindsItsRingInAStructureStoredWithoutValenceChecks) {
  const fs::path report = Path("unchecked.txt");
  // 9-substituted adenines: the file's two Kekule forms, then the same
  // with a plain methyl ether that passes the checks.
  ASSERT_EQ(Import(SdFile("unchecked.sdf", UncheckedSdfOf({"NC1=NC=NC2=C1N=CN2CC(C)(C)(C)C", "NC1=C2N=CN(CC(C)(C)(C)C)C2=NC=N1",
                                                          "NC1=NC=NC2=C1N=CN2COC"})),
                   17, report),
            3)
      << Message(mainClient);
  const std::string text = ReadBytes(report);
  EXPECT_NE(text.find("compound #1: the structure was read without its valence checks: Explicit valence for atom"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("compound #2: the structure was read without its valence checks"), std::string::npos) << text;
  EXPECT_EQ(text.find("compound #3"), std::string::npos) << text;
  // Purine drawn as the first and as the second form; C6 carries the N.
  const std::vector<std::string> purine = {"C", "N", "C", "N", "C", "C", "N", "C", "N", "N"};
  // The ring bonds C6-N1, N1-C2, C2-N3, N3-C4, C4-C5, C5-C6, C5-N7, N7-C8,
  // C8-N9, N9-C4, then C6-N.
  auto purineBonds = [](const std::vector<int>& orders) {
    const int atoms[][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}, {6, 7}, {7, 8}, {8, 9}, {9, 5}};
    std::vector<std::tuple<int, int, int>> b;
    for (size_t k = 0; k < orders.size(); ++k) b.emplace_back(atoms[k][0], atoms[k][1], orders[k]);
    b.emplace_back(1, 10, 1);
    return b;
  };
  const std::vector<Query> queries = {
      {"adenine, first form", purine, purineBonds({2, 1, 2, 1, 2, 1, 1, 2, 1, 1})},
      {"adenine, second form", purine, purineBonds({1, 2, 1, 2, 1, 2, 1, 2, 1, 1})},
      {"adenine, second form, chain is chain", purine, purineBonds({1, 2, 1, 2, 1, 2, 1, 2, 1, 1}), {},
       ConnChainIsChain},
      {"adenine, any bonds", purine, purineBonds(std::vector<int>(10, 0))},
  };
  for (const Query& q : queries) EXPECT_EQ(search(q), (Ids{1, 2, 3})) << q.name;
  // Each finds itself and its other Kekule form.
  for (int32_t n : {1, 2, 3}) {
    ASSERT_TRUE(takeStored(n));
    EXPECT_EQ(run(ConnExact, "exact"), (n == 3 ? Ids{3} : Ids{1, 2})) << n;
  }
}

// The search matches candidates by a walk of its own; the toolkit's
// substructure match of the same query molecule is its reference.  Drawn
// queries of every kind, fragments and explicit hydrogens among them, and
// every seventh stored record as the structure editor and the sketcher
// hand it over, exact and not, find the same compounds both ways.
TEST_F(StructureSearch, OurMatchFindsWhatTheToolkitFinds) {
  std::vector<std::string> charged;
  for (const auto& c : Charged) charged.push_back(c.second);
  // What the stored form holds besides plain atoms and bonds: more than 255
  // atoms (wider numbers), isotopes, radicals, stereo bonds and centres, an
  // unknown atom.
  const std::vector<std::string> special = {"c1ccccc1" + std::string(300, 'C'), "[13CH3]c1ccccc1", "[CH2]c1ccccc1",
                                            "C/C=C/c1ccccc1Cl", "[2H]C([2H])([2H])O", "C[N+](C)(C)C.[Cl-]",
                                            "*c1ccccc1", "F[C@H](Cl)Br", "O=[N+]([O-])c1ccc(Br)cc1"};
  const std::vector<Query> drawn = {
      {"benzene", Six, Ring({1, 2, 1, 2, 1, 2})},
      {"pyridine", {"N", "C", "C", "C", "C", "C"}, Ring({1, 2, 1, 2, 1, 2})},
      {"acid with 1 H", {"C", "C", "O", "O"}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}, {{4, 1}}},
      {"acid, chain", {"C", "C", "O", "O"}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}, {}, ConnChainIsChain},
      {"N,O,S five-ring, any bonds", {"N,O,S", "C", "C", "C", "C"}, Ring({0, 0, 0, 0, 0})},
      {"X on benzene", {"C", "C", "C", "C", "C", "C", "X"}, Plus(Ring({1, 2, 1, 2, 1, 2}), {1, 7, 1})},
      {"nitro", {"N", "O", "O"}, {{1, 2, 2}, {1, 3, 1}}},
      {"N and O, unbonded", {"N", "O"}, {}},
      {"three fragments", {"C", "C", "N", "O", "O"}, {{1, 2, 1}, {4, 5, 0}}},
      {"A any Q", {"A", "Q"}, {{1, 2, 0}}},
      {"not C,H,N,O", {"not C,H,N,O"}, {}},
      {"O with no H", {"O"}, {}, {{1, 0}}},
      {"C with a drawn H", {"C", "H"}, {{1, 2, 1}}},
      {"H alone", {"H"}, {}},
      {"D", {"D"}, {}},
      {"M on any", {"M", "A"}, {{1, 2, 0}}},
      {"a ring N+ with O-", {"N", "C", "C", "C", "C", "C", "O"}, Plus(Ring({1, 2, 1, 2, 1, 2}), {1, 7, 1}), {}, 0,
       {{1, 1}, {7, -1}}},
      {"eight C in a chain", std::vector<std::string>(8, "C"),
       {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}, {6, 7, 1}, {7, 8, 1}}},
      {"C-C-C, chain, exact", {"C", "C", "C"}, {{1, 2, 1}, {2, 3, 1}}, {}, ConnExact | ConnChainIsChain},
  };
  struct Set {
    std::string name, file;
  };
  const std::vector<Set> sets = {{"nci", NciSample},
                                 {"pubchem", PubchemSample},
                                 {"bzr", "/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf"},
                                 {"charged", SdFile("charged.sdf", SdfOf(charged)).string()},
                                 {"special", SdFile("special.sdf", SdfOf(special)).string()}};
  size_t hitsSeen = 0;
  auto bothWays = [&](const std::function<Ids()>& search, const std::string& what) {
    zt1::search::StructureQuery::UseToolkitMatchForTests(true);
    const Ids toolkit = search();
    zt1::search::StructureQuery::UseToolkitMatchForTests(false);
    EXPECT_EQ(search(), toolkit) << what;
    hitsSeen += toolkit.size();
  };
  for (const Set& set : sets) {
    zt1::search::DropScreens();
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    const fs::path dbFile = Path("own_" + set.name + ".0zt");
    ASSERT_EQ(Create(dbFile), EngineOk);
    ASSERT_EQ(Open(dbFile, "(default)", "").level, zt1::session::LevelMaster);
    ASSERT_GT(Import(set.file), 0) << Message(mainClient);
    for (const Query& q : drawn) bothWays([&] { return search(q); }, set.name + ": " + q.name);
    const std::vector<int32_t> stored = withStructure();
    for (size_t k = 0; k < stored.size(); k += 7)
      for (bool sketched : {false, true})
        for (int32_t flags : {0, int32_t{ConnExact}})
          bothWays(
              [&] {
                EXPECT_TRUE(takeStored(stored[k]));
                if (sketched) redrawAsSketch(false);
                return run(flags, std::to_string(stored[k]));
              },
              set.name + ": record " + std::to_string(stored[k]) + (sketched ? " sketched" : "") +
                  (flags ? " exact" : ""));
  }
  EXPECT_GT(hitsSeen, 1000u);
}

// The atoms and bonds of a pickle, cut where the match stops reading and
// closed by the end tag, are the same molecule to the toolkit; a pickle cut
// short anywhere, or with any byte changed, is read within its bounds.
TEST(PickleGraph, ItsPartIsTheMoleculeAndNoBytesAreReadBeyondIt) {
  for (const std::string& smiles : std::vector<std::string>{"c1ccccc1O", "C/C=C/c1ccccc1Cl", "[13CH3][N+](C)(C)[O-]", "F[C@H](Cl)Br",
                                   "*c1ccccc1[CH2]", "c1ccccc1" + std::string(300, 'C')}) {
    std::unique_ptr<RDKit::RWMol> mol(RDKit::SmilesToMol(smiles));
    ASSERT_TRUE(mol) << smiles;
    RDDepict::compute2DCoords(*mol);
    std::string pickle;
    RDKit::MolPickler::pickleMol(*mol, pickle);
    const size_t length = zt1::search::PickleGraphLength(pickle);
    ASSERT_GT(length, 0u) << smiles;
    EXPECT_LT(length, pickle.size()) << smiles;
    RDKit::ROMol part;
    RDKit::MolPickler::molFromPickle(pickle.substr(0, length) + zt1::search::PickleEndTag, &part);
    EXPECT_EQ(RDKit::MolToSmiles(part), RDKit::MolToSmiles(*mol)) << smiles;
    if (smiles.size() > 100) continue;
    for (size_t cut = 0; cut < length; ++cut)
      EXPECT_EQ(zt1::search::PickleGraphLength(pickle.substr(0, cut)), 0u) << smiles << " cut at " << cut;
    for (size_t at = 0; at < pickle.size(); ++at)
      for (const char value : {'\x00', '\x7f', '\x80', '\xff'}) {
        std::string changed = pickle;
        changed[at] = value;
        EXPECT_LE(zt1::search::PickleGraphLength(changed), changed.size());
      }
  }
}

}  // namespace
