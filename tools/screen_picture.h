// Turning the planar 640 x 400 screen into a paletted picture, and the palettes it is shown with.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/working_image.h"
#include "tools/png_io.h"

namespace planox::tools {

inline constexpr int PALETTE_COLOURS = 16;
inline constexpr uint8_t LEVEL_TO_8_BITS = 17;  // 4-bit level v shows as v * 17 (15 -> 255)

// One palette index a pixel, 640 x 400, from a screen in planar form; no palette yet.
IndexedImage screen_picture(ConstWorkingImage screen);

// The rectangle (x, y)-(x + width - 1, y + height - 1) of `picture`, which must lie inside it.
IndexedImage crop_picture(const IndexedImage& picture, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// The same rectangle of rows of pixels of `pixel_bytes` bytes each, `picture_width` to a row.
std::vector<uint8_t> crop_pixels(const std::vector<uint8_t>& pixels, uint32_t picture_width, size_t pixel_bytes,
                                 uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// A palette entry's 48 bytes (red, green, blue): 4-bit levels scaled by 17. A palette with any
// byte above 15 can only have come from a ".rgb" file of 8-bit levels; it is shown as stored.
std::vector<Rgb> palette_from_entry(std::span<const uint8_t> rgb48);

// The 48 palette bytes of a MAG header (green, red, blue; the level is the top 4 bits).
std::vector<Rgb> palette_from_mag(std::span<const uint8_t> grb48);

// Colour k shown as grey level k * 17, for containers without a palette entry.
std::vector<Rgb> grey_ramp();

}  // namespace planox::tools
