// MOL blocks whose bonds the toolkit's parser refuses (and, left to it,
// leaks the molecule it was building): each with a part of the reason the
// engine gives instead.
#pragma once

#include <string>
#include <vector>

namespace zt1::test {

struct BrokenBlock {
  const char* name;
  std::string molblock;
  std::string reasonPart;
};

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
  for (size_t i = 0; i <= ids.size(); ++i) {
    if (i < ids.size() && ids[i] != ' ') {
      a += ids[i];
    } else if (!a.empty()) {
      atoms += "M  V30 " + a + " C " + std::to_string(1.5 * n++) + " 0 0 0\n";
      a.clear();
    }
  }
  int b = 0;   // lines ending in "-" go on on the next
  for (size_t i = 0; i < bonds.size(); ++i) b += bonds[i] == '\n' && (i == 0 || bonds[i - 1] != '-');
  return title + "\n  test\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\n" +
         "M  V30 COUNTS " + std::to_string(n) + " " + std::to_string(b) + " 0 0 0\nM  V30 BEGIN ATOM\n" +
         atoms + "M  V30 END ATOM\nM  V30 BEGIN BOND\n" + bonds + "M  V30 END BOND\nM  V30 END CTAB\nM  END\n";
}

inline std::vector<BrokenBlock> BrokenBlocks() {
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
  };
}

}  // namespace zt1::test
