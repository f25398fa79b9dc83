// Decoding a MAG file held in memory into a packed working image, and the packed-to-planar step.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/working_image.h"
#include "mag/mag_header.h"

namespace planox {

inline constexpr int MAG_COPY_POSITIONS = 16;  // flag nibble 0 (literal) and copy positions 1..15

// Where a flag nibble copies from, as units to the left and lines up.
struct MagCopyPosition {
    uint8_t units_left;
    uint8_t lines_up;
};
inline constexpr std::array<MagCopyPosition, MAG_COPY_POSITIONS> MAG_COPY_FROM = {{
    {0, 0}, {1, 0}, {2, 0}, {4, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2},
    {2, 2}, {0, 4}, {1, 4}, {2, 4}, {0, 8}, {1, 8}, {2, 8}, {0, 16},
}};

// The same positions as byte offsets in the working image from the unit being written. A unit is
// half a cell, so one unit left of a first unit is the second unit of the column to the left
// (-1600 + 2), and one unit left of a second unit is the first unit of its own cell (-2).
//
//   column c-1          column c
//   [u0 u1] ... [u0 u1] [u0 u1]   <- one line; a line up is -4, a column left -1600
inline constexpr std::array<int32_t, MAG_COPY_POSITIONS> copy_offset_first = {
    0, -1598, -1600, -3200, -4, -1602, -8, -1606, -1608, -16, -1614, -1616, -32, -1630, -1632, -64,
};
inline constexpr std::array<int32_t, MAG_COPY_POSITIONS> copy_offset_second = {
    0, -2, -1600, -3200, -4, -6, -8, -10, -1608, -16, -18, -1616, -32, -34, -1632, -64,
};

// Places and clips the image of `file` by its header coordinates and decodes it into `image`,
// which is in packed form. Layer 0 is a single file or the first of a pair; layer 1, the second of a
// pair, supplies colour bits 2 and 3 from its own bits 0 and 1. Never reads outside `file`.
// MagStatus::ok also when nothing of the image falls inside the frame; a refusal of the header,
// or damaged when a section lies beyond the file or the data runs out before the image is whole.
// Does not look at the signature.
MagStatus decode_mag(WorkingImage image, std::span<const uint8_t> file, int layer);

// Converts all 32,000 cells from packed to planar form in place.
void packed_to_planar(WorkingImage image);

}  // namespace planox
