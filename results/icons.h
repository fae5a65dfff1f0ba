// The three icons of the data display window: compound, property and
// reference (window icons, and the drag icons of the panels).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <cstdint>

namespace results {

QPixmap CompoundIcon();
QPixmap PropertyIcon();
QPixmap ReferenceIcon();

// The icon of a window kind: the compound icon for compounds and pairs.
QIcon KindIcon(int16_t kind);

}  // namespace results
