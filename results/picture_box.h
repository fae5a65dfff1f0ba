// The result windows' names of the shared panels (core/picture_box.h), and
// the colours of their tables.
#pragma once

#include <QColor>

#include "core/picture_box.h"

namespace results {

using core::Measurer;
using core::PanelBackground;
using core::PanelPainter;
using core::PictureBox;
using core::RowMark;
using core::TextSize;

// Colours of the tables.
inline const QColor RowSeparator{0, 0, 0};
inline const QColor LineSeparator{0xA0, 0xA0, 0xA0};
inline const QColor GridColour{0xC0, 0xC0, 0xC0};
inline const QColor SelectedColour{0, 0, 255};

}  // namespace results
