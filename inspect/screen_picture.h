// Turning the planar 640 x 400 screen into a paletted picture.
#pragma once

#include <cstdint>

#include "common/working_image.h"
#include "inspect/indexed_picture.h"

namespace planox {

// One palette index a pixel, 640 x 400, from a screen in planar form; no palette yet.
IndexedImage screen_picture(ConstWorkingImage screen);

// The rectangle (x, y)-(x + width - 1, y + height - 1) of `picture`, which must lie inside it.
IndexedImage crop_picture(const IndexedImage& picture, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

}  // namespace planox
