// Test-only MAG files built in code: pictures whose pixels are the expected result, forced copy
// positions, two-file pairs and deliberately damaged variants.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include "common/working_image.h"
#include "mag/mag_writer.h"

namespace planox::test {

// Header field offsets, relative to the header start.
inline constexpr size_t MAG_FIELD_MODE = 3;
inline constexpr size_t MAG_FIELD_X_START = 4;
inline constexpr size_t MAG_FIELD_Y_START = 6;
inline constexpr size_t MAG_FIELD_X_END = 8;
inline constexpr size_t MAG_FIELD_Y_END = 10;
inline constexpr size_t MAG_FIELD_FLAG_A = 12;
inline constexpr size_t MAG_FIELD_FLAG_B = 16;
inline constexpr size_t MAG_FIELD_PIXELS = 24;

// A picture at (x, y) of random colours 0..15 in which about `repeat_percent` of the units repeat
// an earlier unit (left, above, or further), so that copies as well as literals occur.
MagPicture random_picture(std::mt19937& rng, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                          int repeat_percent = 60);

// A small random picture (64 x 20 at (16, 8)), for the reader's and the loader's tests.
inline MagPicture small_picture(uint32_t seed = 1) {
    std::mt19937 rng(seed);
    return random_picture(rng, 16, 8, 64, 20);
}

// A picture where, wherever the copy position `n` has a source inside the picture's cells, most
// units equal that source, so a writer limited to `n` uses it often in both units of a cell.
MagPicture picture_for_position(std::mt19937& rng, uint8_t n, uint16_t width, uint16_t height);

// The colour the screen pixel (sx, sy) must have once `picture` is loaded on a cleared screen:
// the picture's own pixel, or 0 outside it.
uint8_t expected_colour(const MagPicture& picture, int sx, int sy);

// The colour of a pixel read back by the bit layout of each form (not by the decoder's code).
uint8_t planar_colour(ConstWorkingImage image, int x, int y);
uint8_t packed_colour(ConstWorkingImage image, int x, int y);

// The two files of a pair: colour bits 0-1 in the first, bits 2-3 (as 0..3) in the second.
std::pair<MagPicture, MagPicture> split_pair(const MagPicture& picture);

// A MAG file whose writer may use only copy position `n` (and literals).
MagSections sections_with_only_position(const MagPicture& picture, uint8_t n);

// Header access on a finished file; the header starts at the file's first zero byte.
size_t header_start(const std::vector<uint8_t>& file);
void set_header_u16(std::vector<uint8_t>& file, size_t field, uint16_t value);
void set_header_u32(std::vector<uint8_t>& file, size_t field, uint32_t value);
uint32_t header_u32(const std::vector<uint8_t>& file, size_t field);

// The first `size` bytes of `file`.
std::vector<uint8_t> cut_to(const std::vector<uint8_t>& file, size_t size);

// A blank working image (all colour 0) for decoding into.
std::vector<uint8_t> blank_image();
inline WorkingImage as_image(std::vector<uint8_t>& bytes) { return WorkingImage(bytes.data(), IMAGE_BYTES); }
inline ConstWorkingImage as_const_image(const std::vector<uint8_t>& bytes) {
    return ConstWorkingImage(bytes.data(), IMAGE_BYTES);
}

}  // namespace planox::test
