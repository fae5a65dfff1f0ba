// The chemistry functions of the command texts, each on a sanitised copy of
// the drawing (the drawing itself is never changed).  UTF-8 reports.
#pragma once

#include <memory>
#include <string>

#include "engine/draw/drawing.h"

namespace zt1::draw {

// Valence and charge problems of the drawing, or that it is in order.
std::string CheckDrawingReport(const Drawing& drawing);
std::string SmilesReport(const Drawing& drawing);
// The canonical tautomer and how many tautomers were found.
std::string TautomerReport(const Drawing& drawing);
// The atoms equivalent to atom `atom` (0-based) by canonical ranks.
std::string SymmetryReport(const Drawing& drawing, int atom);
// Counts of the C and H environments; `preset` receives a property text.
std::string ChAnalysisReport(const Drawing& drawing, std::string& preset);

}  // namespace zt1::draw

namespace zt1::draw {
// A drawing of a one-line SMILES text, laid out in 2D; null with a reason.
std::shared_ptr<Drawing> DrawingFromSmiles(const std::string& smiles, std::string* reason);
}  // namespace zt1::draw
