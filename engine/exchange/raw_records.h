// What the readers of RD, reaction and structure files share: the records
// they make of a text.  Private to rd_import.cpp and pdb_import.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/exchange/sdf_reader.h"

namespace zt1::exchange {

inline bool StartsWith(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// A record that cannot be used, with its reason.
RawSdRecord Refused(const std::string& reason, int64_t index, int64_t firstLine);

// A MOL block (with "\n" line ends) and SD data items as a record.
RawSdRecord MolRecord(std::string molblock, const std::string& fields, int64_t index, int64_t firstLine);

// The lines of a text, without their ends, until `each` says to stop.
template <class Each>
void ForEachLine(const std::string& bytes, Each&& each) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t nl = bytes.find('\n', at);
    if (nl == std::string::npos) nl = bytes.size();
    std::string l = bytes.substr(at, nl - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    at = nl + 1;
    if (!each(l)) break;
  }
}

// A PDB file as one record: its first model, with the CONECT lines that
// follow the models when it has none, its atoms at one location each
// (OneLocationPerAtom).  The bonds come from CONECT lines and from atoms
// close together; the orders from the file when it repeats CONECT
// entries, else from Open Babel, else (missing, failed or stopped) none:
// every bond single, with a note saying so.  Notes also say how many
// alternate atoms were left out and where Open Babel's hydrogens differ
// from those the file gives.
RawSdRecord PdbRecord(const std::string& bytes, const std::function<bool()>& keepGoing);

}  // namespace zt1::exchange
