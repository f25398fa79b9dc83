// Compressing the selected cells of a box of the working image into an image stream.
#pragma once

#include <cstdint>
#include <span>

#include "common/working_image.h"
#include "encoder/change_mask.h"

namespace planox {

// Room the encoder needs in its output: the stream limit plus both trials of one column.
inline constexpr size_t ENCODER_OUTPUT_BYTES = IMAGE_BYTES;

// Encodes the cells of box (x1, y1)-(x2, y2) (either order) that `mask` selects. `mask` is
// consumed: pair runs (fast = true, the -H option) mark it. Returns the stream length, 3 to
// 65,529, or 0 when the stream would pass the size limit. `output` holds at least
// ENCODER_OUTPUT_BYTES bytes.
uint16_t encode_image(std::span<uint8_t> output, ConstWorkingImage image, ChangeMask mask, int x1, int y1, int x2,
                      int y2, bool fast);

}  // namespace planox
