// Command texts of the drawing: blocks "object molecule|atom|bond", "NO n",
// then "KEY value" lines, bare keys, "delete" and function names, applied
// in order to a drawing; and the attribute text of one object.  Texts here
// are UTF-8; the calls convert at the boundary.
#pragma once

#include <functional>
#include <string>

#include "engine/draw/drawing.h"

namespace zt1::draw {

// What a command text gave beside the changed drawing.
struct CommandOutcome {
  bool anyBlock = false;      // at least one block named a valid object
  std::string registered;     // the compound number a registering function stored
  std::string report;         // lines for the user, "\r\n" separated
  std::string preset;         // a proposed property text (Chr(4) part)
};

// The functions that work on the store: compound > 0 "Update Comp",
// 0 "Register if new".  They answer the registered number (> 0) or 0 with
// the report in `report`.
using RegisterHook = std::function<int32_t(const Drawing&, int32_t compound, std::string& report)>;

CommandOutcome ApplyCommandText(Drawing& drawing, const std::string& text,
                                const RegisterHook& registering);

// "KEY value" lines of one object (molecule 0, atom and bond 0-based),
// "\r\n" separated, in the order of the key table; empty for no such object.
std::string ObjectText(const Drawing& drawing, ObjectKind kind, int index);

// Element number (1 to 118) of a symbol in the element table's spelling,
// 0 for none.
int ElementOf(const std::string& sy);

}  // namespace zt1::draw
