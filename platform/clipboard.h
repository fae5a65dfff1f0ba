// Whether the clipboard holds a picture that a paste of an image can take:
// an SVG picture or a raster image.  Every window that asks uses this test.
#pragma once

namespace platform {

bool ClipboardHoldsPicture();

}  // namespace platform
