// Test-only writer of the older MAKI pictures ("MAKI01A ", "MAKI01B "), written from the
// format's description rather than from the reader: the 640 x 400 screen is packed two pixels a
// byte, each line XORed with the line 2 (A) or 4 (B) above it in the original, and every 4 x 4
// block of bytes that is not all zero gets a flag A bit, two flag B bytes (a nibble a line, a bit a
// byte) and its non-zero bytes in the pixel data, lines 0 to 199 in part A, the rest in part B.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace planox::test {

inline constexpr uint32_t MKI_WIDTH = 640, MKI_HEIGHT = 400;

struct MkiPicture {
    bool kind_b = false;                    // "MAKI01B " (XOR 4 lines up) or "MAKI01A " (2)
    std::vector<uint8_t> pixels;            // 640 x 400 colours 0..15, row by row
    std::array<uint8_t, 48> palette{};      // as stored: green, red, blue, a level in the top nibble
    uint16_t extension = 0;                 // the header's extension flags
    uint16_t x_start = 0, y_start = 0, x_end = MKI_WIDTH, y_end = MKI_HEIGHT;  // ends one past
};

// A picture of random colours in random 8 x 4 patches, with empty stretches and repeats of the
// lines above, so that every block kind and both XOR outcomes occur.
MkiPicture random_mki_picture(uint32_t seed, bool kind_b);

std::vector<uint8_t> write_mki(const MkiPicture& picture);

// Just the 96 bytes before flag A, for hand-made files.
std::vector<uint8_t> mki_header(bool kind_b, uint16_t flag_b_size, uint16_t pixel_a_size, uint16_t pixel_b_size,
                                uint16_t extension = 0, uint16_t x_start = 0, uint16_t y_start = 0,
                                uint16_t x_end = MKI_WIDTH, uint16_t y_end = MKI_HEIGHT);

// The big-endian 16-bit header field at byte `at`, and `file` with it set to `value`.
uint16_t be16_at(const std::vector<uint8_t>& file, size_t at);
std::vector<uint8_t> with_be16(std::vector<uint8_t> file, size_t at, uint16_t value);

}  // namespace planox::test
