// The MAG file layout as PLANOX reads and writes it, described once. All numbers are
// little-endian and unsigned.
//
//   0  "MAKI02  "                     signature, two trailing blanks
//   8  machine (4)  12 user name (18)  30 comment ... 0x1A
//   H  header: the first zero byte of the file, at position 32,766 at the latest
//
//   header (offsets from H; section offsets are from H too)
//    0 mark, always 0     1 machine code    2 machine flags    3 screen mode
//    4 x_start  6 y_start  8 x_end  10 y_end        (u16; the ends inclusive)
//   12 flag A offset  16 flag B offset  20 flag B size  24 pixel offset  28 pixel size   (u32)
//   32 palette: 16 x (green, red, blue), each level in the top 4 bits
//   80 end of the header
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace planox {

inline constexpr char MAG_SIGNATURE[] = "MAKI02  ";
inline constexpr size_t MAG_SIGNATURE_BYTES = 8;

// The text block between the signature and the header.
inline constexpr size_t MAG_MACHINE_AT = 8;
inline constexpr size_t MAG_USER_AT = 12;
inline constexpr size_t MAG_COMMENT_AT = 30;
inline constexpr uint8_t MAG_COMMENT_END = 0x1A;

// The header starts at the first zero byte among the first 32,767 bytes, and no later than 32,766.
inline constexpr uint32_t MAG_HEADER_SEARCH_LIMIT = 32767;

// Header field offsets, from the header start.
inline constexpr size_t MAG_MODE_AT = 3;
inline constexpr size_t MAG_X_START_AT = 4;
inline constexpr size_t MAG_Y_START_AT = 6;
inline constexpr size_t MAG_X_END_AT = 8;
inline constexpr size_t MAG_Y_END_AT = 10;
inline constexpr size_t MAG_FLAG_A_OFFSET_AT = 12;
inline constexpr size_t MAG_FLAG_B_OFFSET_AT = 16;
inline constexpr size_t MAG_FLAG_B_SIZE_AT = 20;
inline constexpr size_t MAG_PIXEL_OFFSET_AT = 24;
inline constexpr size_t MAG_PIXEL_SIZE_AT = 28;
inline constexpr size_t MAG_PALETTE_AT = 32;
inline constexpr size_t MAG_HEADER_FIELD_BYTES = MAG_PALETTE_AT;  // the fields before the palette

// The palette: 16 colours of three bytes, stored green, red, blue; a level is the top 4 bits.
inline constexpr size_t MAG_COLOURS = 16;
inline constexpr size_t MAG_PALETTE_BYTES = MAG_COLOURS * 3;
inline constexpr size_t MAG_HEADER_BYTES = MAG_PALETTE_AT + MAG_PALETTE_BYTES;  // 80
inline constexpr size_t MAG_GREEN = 0, MAG_RED = 1, MAG_BLUE = 2;              // within one colour
// The red, green, blue component (0, 1, 2) that each stored byte of a colour holds.
inline constexpr size_t MAG_STORED_COMPONENT[3] = {1, 0, 2};
inline constexpr int MAG_LEVEL_SHIFT = 4;

// Screen mode bits. A 16-colour file may have the 200-line bit and bits 3 to 6; the other three
// mark 8- and 256-colour pictures, which PLANOX refuses.
inline constexpr uint8_t MAG_MODE_200_LINES = 0x01;
inline constexpr uint8_t MAG_MODE_8_COLOURS = 0x02;
inline constexpr uint8_t MAG_MODE_DIGITAL_8_COLOURS = 0x04;
inline constexpr uint8_t MAG_MODE_256_COLOURS = 0x80;
inline constexpr uint8_t MAG_MODE_REJECTED_BITS = MAG_MODE_256_COLOURS | MAG_MODE_DIGITAL_8_COLOURS | MAG_MODE_8_COLOURS;

// A MAG line is made of cells of 8 pixels starting at x_start taken down to a multiple of 8;
// a flag byte governs one cell, a flag nibble one unit of 4 pixels.
inline constexpr uint32_t MAG_CELL_PIXELS = 8;
inline constexpr uint32_t MAG_MAX_CELLS_PER_LINE = 320;  // 2,560 pixels

constexpr uint32_t mag_first_cell(uint16_t x_start, uint16_t x_end) {
    return std::min(x_start, x_end) / MAG_CELL_PIXELS;
}

// Whole cells from the first cell to the one that holds the last pixel, whichever end is stored
// first.
constexpr uint32_t cells_per_line(uint16_t x_start, uint16_t x_end) {
    const uint32_t last = std::max(x_start, x_end);
    return ((last | (MAG_CELL_PIXELS - 1)) + 1) / MAG_CELL_PIXELS - mag_first_cell(x_start, x_end);
}

}  // namespace planox
