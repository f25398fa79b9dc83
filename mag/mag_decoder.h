// Decoding a MAG file held in memory into a packed working image, and the packed-to-planar step.
#pragma once

#include <cstdint>
#include <span>

#include "mag/working_image.h"

namespace planox {

enum class MagDecode {
    decoded,   // decoded, also when nothing of the image falls inside the frame
    rejected,  // parse_mag_header refused the file
    damaged,   // a section lies beyond the file, or the data runs out before the image is whole
};

// Places and clips the image of `file` by its header coordinates and decodes it into `image`,
// which is in packed form. Layer 0 is a single file or the first of a pair; layer 1, the second of a
// pair, supplies colour bits 2 and 3 from its own bits 0 and 1. Never reads outside `file`.
MagDecode decode_mag(WorkingImage image, std::span<const uint8_t> file, int layer);

// Converts all 32,000 cells from packed to planar form in place.
void packed_to_planar(WorkingImage image);

}  // namespace planox
