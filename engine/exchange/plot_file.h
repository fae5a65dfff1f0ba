// Plot files (.plt): an HP-GL/2 plot of a drawing whose comment carries the
// drawing's MOL file, so that the plot can be read back as a structure.
//
//   IN;
//   CO"ZT1-MOL 1 <base64 chunk>";     one or more, in order
//   SP1; PU/PD moves and LB labels in plotter units (0.025 mm); SP0;
//
// Also the layout that the plot and the SVG picture share: a drawing at a
// bond length in millimetres on a page of its own size plus a margin.
#pragma once

#include <QSizeF>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/draw/drawing.h"

namespace zt1::exchange {

// Where a drawing goes on a picture of its own size, in device pixels at
// `dpi`: its longest bond bondMm millimetres long (1.5 model units taken
// as the bond when there is none), everything drawn at least marginMm
// inside the edges.
struct PictureFrame {
  draw::Placement placement;
  QSizeF size;   // device pixels; only the margins for an empty drawing
};
PictureFrame FramePicture(const draw::DepictData& data, int32_t options, double bondMm,
                          double marginMm, double dpi);

// The plot of a drawing; molFile is the MOL file text it carries.
std::string PlotFromDrawing(const draw::Drawing& drawing, const std::string& molFile,
                            int32_t options, double bondMm);

// Reads the structure back from the comment of a plot.  A plot without it
// is refused with "This plot file holds no structure that can be read back".
std::shared_ptr<draw::Drawing> DrawingFromPlot(const std::string& bytes, std::string* reason);

}  // namespace zt1::exchange
