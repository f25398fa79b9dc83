// Writing 16-colour MAG files: test fixtures, samples, and the inspector's PNG import.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace planox {

// One 16-colour picture: `width` x `height` colour indices 0..15, row by row, placed at (x, y).
struct MagPicture {
    uint16_t x = 0, y = 0;
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> pixels;           // width * height indices
    std::array<uint8_t, 48> palette{};     // 16 x (red, green, blue), levels 0..15
    uint8_t mode = 0;                      // screen mode byte of the header
};

// The bytes of a MAG file holding `picture`, with copy positions chosen so the file is compact.
// The header holds x_start = x and x_end = x + width - 1; MAG data always covers whole 8-pixel
// cells, so pixels of those cells outside the picture are stored as colour 0.
std::vector<uint8_t> write_mag(const MagPicture& picture);

}  // namespace planox
