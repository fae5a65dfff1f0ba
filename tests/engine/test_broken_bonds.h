// MOL blocks the toolkit's parser refuses midway (and, left to it, leaks
// the molecule it was building, or a query it has just made): bonds to
// atoms that are not there, property lines naming such atoms or running
// short, query values it has no query for, unknown elements.  Each with a
// part of the reason the engine gives instead.
#pragma once

#include <string>
#include <vector>

namespace zt1::test {

// Supplies a table of MOL texts, each with one deliberate flaw, paired with words the refusal has
// to contain. The builders V2000Block, V3000Block and V3000Superatom wrap a small three-atom
// molecule around the part under test, and Replaced damages a block that is otherwise well formed.
// BrokenBlocks puts them together into a fresh vector on each call, so nothing is shared between
// callers. Because the surrounding text is kept correct, a refusal can be traced to the one line a
// case changes.
struct BrokenBlock {
  const char* name;
  std::string molblock;
  // Only a fragment of the message, so a case can leave out wording that is not its concern, such
  // as the prefix naming the V3000 block.
  std::string reasonPart;
};

// `counts` is the first two fields of the counts line, three characters each: "  3  2" announces
// three atoms and two bonds. The atom table has three atoms whatever `counts` says, so 4 is the
// lowest atom number that is not there, and a count that disagrees with `bonds` makes a table that
// is too short. `bonds` goes in directly before "M  END" and may therefore carry property lines
// after the bond lines.
inline std::string V2000Block(const std::string& title, const std::string& counts, const std::string& bonds) {
  return title + "\n  test\n\n" + counts + "  0  0  0  0  0  0  0  0999 V2000\n" +
         "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
         "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
         "    3.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n" +
         bonds + "M  END\n";
}

// Atoms numbered `ids`, as V3000 allows.
inline std::string V3000Block(const std::string& title, const std::string& ids, const std::string& bonds) {
  std::string atoms, a;
  int n = 0;
  // Runs one step past the end so that the last number, which has no blank after it, is still
  // written out. The bounds test stands first in the condition below, so that extra step never
  // reads a character of `ids`.
  for (size_t i = 0; i <= ids.size(); ++i) {
    if (i < ids.size() && ids[i] != ' ') {
      a += ids[i];
    } else if (!a.empty()) {
      // Atoms are carbons set 1.5 apart. std::to_string writes six decimals, so the third of "1 2
      // 3" reads "M  V30 3 C 3.000000 0 0 0"; a case in BrokenBlocks searches for exactly that
      // text, and another format here would make its replacement miss.
      atoms += "M  V30 " + a + " C " + std::to_string(1.5 * n++) + " 0 0 0\n";
      a.clear();
    }
  }
  int b = 0;   // lines ending in "-" go on on the next
  // Adds 1 for a newline that ends a bond and 0 for one after a "-". "M  V30 1 1 -\nM  V30 3 3\n"
  // has two newlines but counts as one bond. The test for i == 0 keeps the index from wrapping
  // below zero.
  for (size_t i = 0; i < bonds.size(); ++i) b += bonds[i] == '\n' && (i == 0 || bonds[i - 1] != '-');
  // The fourth line holds zeros because a V3000 block gives its real numbers on the COUNTS line,
  // here taken from the atoms and bonds actually passed in.
  return title + "\n  test\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\n" +
         "M  V30 COUNTS " + std::to_string(n) + " " + std::to_string(b) + " 0 0 0\nM  V30 BEGIN ATOM\n" +
         atoms + "M  V30 END ATOM\nM  V30 BEGIN BOND\n" + bonds + "M  V30 END BOND\nM  V30 END CTAB\nM  END\n";
}

// The V3000 block of three atoms (1 2 3) and two bonds (1-2, 2-3) with one
// superatom group of atoms 1 and 3 crossed by bond 2; `entries` end its
// line, `defaults` is the group block's DEFAULT line when not empty.
inline std::string V3000Superatom(const std::string& entries, const std::string& defaults = "") {
  const std::string atoms = "M  V30 1 C 0 0 0 0\nM  V30 2 C 1.5 0 0 0\nM  V30 3 O 3 0 0 0\n";
  // In the bracketed lists the first number says how many follow: ATOMS=(2 1 3) is two atoms, 1
  // and 3, and XBONDS=(1 2) is one bond, number 2. The same rule makes SAP=(3 9 2 Al) three
  // values, starting with atom 9. The COUNTS line announces the single group.
  return "group\n  test\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\n"
         "M  V30 COUNTS 3 2 1 0 0\nM  V30 BEGIN ATOM\n" + atoms +
         "M  V30 END ATOM\nM  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  V30 2 1 2 3\nM  V30 END BOND\n"
         "M  V30 BEGIN SGROUP\n" + (defaults.empty() ? "" : "M  V30 DEFAULT " + defaults + "\n") +
         "M  V30 1 SUP 0 ATOMS=(2 1 3) XBONDS=(1 2) LABEL=OH " + entries +
         "\nM  V30 END SGROUP\nM  V30 END CTAB\nM  END\n";
}

// `text` with its first `from` replaced by `to`.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // Text that is not found comes back unchanged and without complaint. A case whose `from` no
  // longer matches the builder's output would then hold an intact block, with nothing left to
  // refuse.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

inline std::vector<BrokenBlock> BrokenBlocks() {
  // A correct bond table for counts of "  3  2". Cases append their property line to it, so that
  // line is the only thing wrong with the block.
  const std::string twoBonds = "  1  2  1  0\n  2  3  1  0\n";
  // An intact block to be damaged by Replaced. Its counts come out as "COUNTS 3 2 0 0 0", and atom
  // and bond lines with the same number differ in what follows it: "M  V30 2 C " finds the atom,
  // "M  V30 2 1 2 3" the bond.
  const std::string v3 = V3000Block("v3 atoms", "1 2 3", "M  V30 1 1 1 2\nM  V30 2 1 2 3\n");
  // Some expected words differ from what was typed in. A blank atom field reads as 0, so "     3
  // 1  0" is reported as naming atom 0, and a count given as "x" is quoted as "X". Bond numbers
  // are positions in the table, starting at 1. A repeated bond is found whichever way round it is
  // written: 2-1 after 1-2 is the second time. Bounds are tested from both sides, with atom 0
  // below the first and atom 4 just past the last of three.
  return {
      {"atom above the count", V2000Block("above", "  3  2", "  1  2  1  0\n  2  4  1  0\n"),
       "bond 2 names atom 4, which is not there"},
      {"atom 0", V2000Block("zero", "  3  2", "  1  2  1  0\n  0  3  1  0\n"), "bond 2 names atom 0"},
      {"blank atom number", V2000Block("blank", "  3  1", "     3  1  0\n"), "bond 1 names atom 0"},
      {"a bond to itself", V2000Block("self", "  3  1", "  1  1  1  0\n"), "bond 1 joins atom 1 to itself"},
      {"a bond twice", V2000Block("twice", "  3  2", "  1  2  1  0\n  2  1  2  0\n"),
       "bond 2 joins atoms 2 and 1 a second time"},
      {"fewer bond lines than counted", V2000Block("few", "  3  3", "  1  2  1  0\n  2  3  1  0\n"),
       "fewer atom and bond lines than its counts line gives"},
      {"V3000 atom not declared", V3000Block("v3 missing", "1 2 3", "M  V30 1 1 1 2\nM  V30 2 1 2 4\n"),
       "the V3000 block's bond 2 names atom 4, which is not there"},
      {"V3000 atom 0", V3000Block("v3 zero", "1 2 3", "M  V30 1 1 0 2\n"), "bond 1 names atom 0"},
      {"V3000 bond to itself, continued", V3000Block("v3 self", "1 2 3", "M  V30 1 1 -\nM  V30 3 3\n"),
       "bond 1 joins atom 3 to itself"},
      // Property lines of V2000 blocks.
      {"ring-bond count the query has not", V2000Block("rbc", "  3  2", twoBonds + "M  RBC  1   2   7\n"),
       "\"M  RBC\" line gives atom 2 the ring-bond count 7"},
      {"substitution count the query has not", V2000Block("sub", "  3  2", twoBonds + "M  SUB  1   1   9\n"),
       "\"M  SUB\" line gives atom 1 the substitution count 9"},
      {"unsaturation on an atom not there", V2000Block("uns", "  3  2", twoBonds + "M  UNS  1   4   1\n"),
       "\"M  UNS\" line names atom 4, which is not there"},
      {"isotope of atom 0", V2000Block("iso", "  3  2", twoBonds + "M  ISO  1   0  13\n"),
       "\"M  ISO\" line names atom 0"},
      {"charges fewer than counted", V2000Block("chg", "  3  2", twoBonds + "M  CHG  2   1   1\n"),
       "\"M  CHG\" line ends inside an entry"},
      {"R group one past the last atom", V2000Block("rgp", "  3  2", twoBonds + "M  RGP  1   4   1\n"),
       "\"M  RGP\" line names atom 4"},
      {"alias of an atom not there", V2000Block("alias", "  3  2", twoBonds + "A    7\nname\n"),
       "\"A\" line names atom 7"},
      {"alias line without its blank", V2000Block("aliasx", "  3  2", twoBonds + "AX   1\nname\n"),
       "\"A\" line has no blank after its letter"},
      {"value line without its blank", V2000Block("valuex", "  3  2", twoBonds + "VX   1 text\n"),
       "\"V\" line has no blank after its letter"},
      {"skip count that is no number", V2000Block("skp", "  3  2", twoBonds + "S  SKPabc\n"),
       "\"S  SKP\" line's count cannot be read"},
      {"atom list of an unknown element", V2000Block("als", "  3  2", twoBonds + "M  ALS   1  2 F C   Xx  \n"),
       "\"M  ALS\" line lists \"Xx\", which is no element"},
      {"old atom list on an atom not there", V2000Block("list", "  3  2", twoBonds + "  5 F    2   6   7\n"),
       "names atom 5, which is not there"},
      {"bond topology neither ring nor chain", V2000Block("topo", "  3  2", "  1  2  1  0  0  3\n  2  3  1  0\n"),
       "bond 1 has the topology 3"},
      {"attachment point on an atom not there",
       V2000Block("sap", "  3  2", twoBonds + "M  STY  1   1 SUP\nM  SAP   1  1   5   0  1\n"),
       "\"M  SAP\" line names atom 5, which is not there"},
      {"crossing bond not there", V2000Block("sbv", "  3  2", twoBonds + "M  STY  1   1 SUP\nM  SBV   1   4    0.0000    0.0000\n"),
       "\"M  SBV\" line names bond 4, which is not there"},
      {"group display state other than expanded",
       V2000Block("sds", "  3  2", twoBonds + "M  STY  1   1 SUP\nM  SDS ABC  1   1\n"),
       "\"M  SDS\" line is not an \"M  SDS EXP\" line"},
      {"group display state cut short", V2000Block("sdsx", "  3  2", twoBonds + "M  SDS\n"),
       "\"M  SDS\" line is not an \"M  SDS EXP\" line"},
      {"coordinate bond data that is no number",
       V2000Block("dat", "  3  2", twoBonds + "M  STY  1   1 DAT\nM  SDT   1 MRV_COORDINATE_BOND_TYPE\nM  SED   1 x\n"),
       "data group 1 names the bond \"x\", which is no number"},
      // V3000 atoms, bond properties, counts and collections.
      {"V3000 unknown element", Replaced(v3, "M  V30 2 C ", "M  V30 2 Xx "),
       "the V3000 block's atom 2 has the symbol \"Xx\", which is no element"},
      {"V3000 atom list of nothing", Replaced(v3, "M  V30 2 C ", "M  V30 2 [,] "), "atom 2 has an empty atom list"},
      {"V3000 charge that is no number", Replaced(v3, "M  V30 3 C 3.000000 0 0 0", "M  V30 3 C 3.000000 0 0 0 CHG=x"),
       "atom 3 has CHG=x, which is no number"},
      {"V3000 bond topology", Replaced(v3, "M  V30 2 1 2 3", "M  V30 2 1 2 3 TOPO=5"),
       "bond 2 has TOPO=5, which is not one of its values"},
      {"V3000 bond property without a value", Replaced(v3, "M  V30 1 1 1 2", "M  V30 1 1 1 2 CFG"),
       "bond 1 has \"CFG\", which is no property"},
      {"V3000 count that is no number", Replaced(v3, "COUNTS 3 2 0", "COUNTS 3 2 x"),
       "COUNTS line holds \"X\", which is no count"},
      {"V3000 fewer atoms than counted", Replaced(v3, "COUNTS 3 2", "COUNTS 4 2"),
       "atom table ends before the 4 atoms its COUNTS line gives"},
      {"V3000 stereo group on an atom not there",
       Replaced(v3, "M  V30 END CTAB", "M  V30 BEGIN COLLECTION\nM  V30 MDLV30/STEABS ATOMS=(2 1 5)\n"
                                      "M  V30 END COLLECTION\nM  V30 END CTAB"),
       "stereo group names an atom that is not there"},
      // V3000 groups: attachment points and crossing-bond states by number.
      {"V3000 attachment point on an atom not there", V3000Superatom("SAP=(3 9 2 Al)"),
       "the V3000 block's group 1's attachment point names atom 9, which is not there"},
      {"V3000 leaving atom not there", V3000Superatom("SAP=(3 3 7 Al)"), "attachment point names atom 7"},
      {"V3000 leaving atom that is no number", V3000Superatom("SAP=(3 3 x Al)"), "names the atom \"x\""},
      {"V3000 attachment point ending before its id", V3000Superatom("SAP=(3 3 aidx"),
       "attachment point \"SAP=(3 3 aidx\" is short of its four fields"},
      {"V3000 attachment point of no atom", V3000Superatom("SAP=(3)"), "is short of its four fields"},
      {"V3000 second attachment point on an atom not there", V3000Superatom("SAP=(3 3 0 1) SAP=(3 4 0 2)"),
       "attachment point names atom 4"},
      {"V3000 default attachment point on an atom not there", V3000Superatom("", "SAP=(3 9 0 1)"),
       "attachment point names atom 9"},
      {"V3000 crossing-bond state of a bond not there", V3000Superatom("CSTATE=(4 5 0 0 0)"),
       "group 1's crossing-bond state names bond 5, which is not there"},
  };
}

}  // namespace zt1::test
