// A look at a connection table before the toolkit's MOL and RXN parsers see
// it.  Those parsers throw midway on many malformed blocks (a bond naming
// an atom that is not there, a property line naming one or running short,
// a query value they have no query for, an unknown element, a number that
// is none) in ways that abandon the molecule they are building, or a query
// or bond just made for it, and it leaks.  Every caller asks here first and
// refuses the text with the reason instead.  Only texts the parsers would
// refuse anyway are refused.
#pragma once

#include <string>
#include <string_view>

namespace zt1::chem {

// Why a MOL block (V2000 or V3000) cannot be read; empty when nothing is
// found.  Its name line may begin with anything, "$RXN" too.  `sanitized`:
// the caller reads with the toolkit's sanitizing, which finds the rings
// that a ring-bond count query "as drawn" needs (without them the parser
// throws after it has read the whole block).
std::string CtabProblem(std::string_view text, bool sanitized = false);

// The same for a reaction text ("$RXN", either version), molecule by
// molecule; the reaction parser reads them without sanitizing.
std::string ReactionProblem(std::string_view text);

}  // namespace zt1::chem
