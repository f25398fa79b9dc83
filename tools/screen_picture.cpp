#include "tools/screen_picture.h"

#include <algorithm>

namespace planox::tools {

IndexedImage screen_picture(ConstWorkingImage screen) {
    IndexedImage picture;
    picture.width = SCREEN_WIDTH;
    picture.height = SCREEN_LINES;
    picture.pixels.resize(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_LINES);
    for (int c = 0; c < SCREEN_COLUMNS; ++c) {
        for (int y = 0; y < SCREEN_LINES; ++y) {
            const uint8_t* cell = &screen[cell_offset(c, y)];
            uint8_t* out = &picture.pixels[static_cast<size_t>(y) * SCREEN_WIDTH + static_cast<size_t>(c) * 8];
            // Plane k holds bit k of the 8 colours, the leftmost pixel in bit 7.
            for (int i = 0; i < 8; ++i) {
                int bit = 7 - i;
                out[i] = static_cast<uint8_t>(((cell[0] >> bit) & 1) | ((cell[1] >> bit) & 1) << 1 |
                                              ((cell[2] >> bit) & 1) << 2 | ((cell[3] >> bit) & 1) << 3);
            }
        }
    }
    return picture;
}

IndexedImage crop_picture(const IndexedImage& picture, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    IndexedImage out;
    out.width = width;
    out.height = height;
    out.palette = picture.palette;
    out.pixels.resize(static_cast<size_t>(width) * height);
    for (uint32_t row = 0; row < height; ++row) {
        auto from = picture.pixels.begin() + static_cast<std::ptrdiff_t>((y + row) * picture.width + x);
        std::copy(from, from + width, out.pixels.begin() + static_cast<std::ptrdiff_t>(row * width));
    }
    return out;
}

std::vector<Rgb> palette_from_entry(std::span<const uint8_t> rgb48) {
    bool four_bit = std::all_of(rgb48.begin(), rgb48.end(), [](uint8_t v) { return v <= 15; });
    std::vector<Rgb> palette(PALETTE_COLOURS);
    for (size_t k = 0; k < palette.size() && 3 * k + 2 < rgb48.size(); ++k)
        for (size_t c = 0; c < 3; ++c)
            palette[k][c] = four_bit ? static_cast<uint8_t>(rgb48[3 * k + c] * LEVEL_TO_8_BITS) : rgb48[3 * k + c];
    return palette;
}

std::vector<Rgb> palette_from_mag(std::span<const uint8_t> grb48) {
    std::vector<Rgb> palette(PALETTE_COLOURS);
    for (size_t k = 0; k < palette.size() && 3 * k + 2 < grb48.size(); ++k) {
        auto level = [&](size_t i) { return static_cast<uint8_t>((grb48[3 * k + i] >> 4) * LEVEL_TO_8_BITS); };
        palette[k] = {level(1), level(0), level(2)};
    }
    return palette;
}

std::vector<Rgb> grey_ramp() {
    std::vector<Rgb> palette(PALETTE_COLOURS);
    for (size_t k = 0; k < palette.size(); ++k) {
        auto v = static_cast<uint8_t>(k * LEVEL_TO_8_BITS);
        palette[k] = {v, v, v};
    }
    return palette;
}

}  // namespace planox::tools
