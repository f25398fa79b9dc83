// The 640 x 400, 16-colour working image: 80 columns of 8-pixel cells by 400 lines, stored column
// by column, 4 bytes a cell. In planar form byte k of a cell is bit plane k of its 8 pixels, the
// leftmost pixel in bit 7; in packed form (only inside a load) the 4 bytes hold the 8 colours as
// nibbles, high nibble first.
//
//   cell (c, y) at c * 1600 + y * 4      column c = 1,600 bytes = 400 cells
//   cell number c * 400 + y              the change mask numbers cells the same way
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace planox {

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_LINES = 400;
inline constexpr int SCREEN_WIDTH = SCREEN_COLUMNS * 8;
inline constexpr size_t CELL_BYTES = 4;
inline constexpr size_t CELL_COUNT = SCREEN_COLUMNS * SCREEN_LINES;  // 32,000
inline constexpr size_t COLUMN_BYTES = SCREEN_LINES * CELL_BYTES;    // 1,600
inline constexpr size_t IMAGE_BYTES = CELL_COUNT * CELL_BYTES;       // 128,000

using WorkingImage = std::span<uint8_t, IMAGE_BYTES>;
using ConstWorkingImage = std::span<const uint8_t, IMAGE_BYTES>;

constexpr size_t cell_number(int column, int line) {
    return static_cast<size_t>(column) * SCREEN_LINES + static_cast<size_t>(line);
}

constexpr size_t cell_offset(int column, int line) { return cell_number(column, line) * CELL_BYTES; }

}  // namespace planox
