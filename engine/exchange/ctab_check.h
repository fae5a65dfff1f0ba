// A look at a connection table before the toolkit's MOL and RXN parsers see
// it.  Those parsers abandon the molecule they are building when a bond
// names an atom that is not there (or an atom twice, or a pair already
// bound), and it leaks; every caller asks here first and refuses the text
// with the reason instead.  Only texts the parsers would refuse anyway are
// refused.
#pragma once

#include <string>
#include <string_view>

namespace zt1::exchange {

// Why a MOL block (V2000 or V3000) or a reaction text ("$RXN", either
// version) cannot be read for its counts line or its bonds; empty when
// nothing is found.
std::string CtabProblem(std::string_view text);

}  // namespace zt1::exchange
