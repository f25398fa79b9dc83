// The change mask: one byte per cell, numbered like the working image (cell (x, y) at x * 400 + y),
// saying which cells an image entry stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/working_image.h"

namespace planox {

inline constexpr size_t MASK_BYTES = CELL_COUNT;  // 32,000

inline constexpr uint8_t CELL_ENCODE = 0x00;   // store this cell
inline constexpr uint8_t CELL_OUTSIDE = 0x0F;  // a candidate, but no save area of the pass covers it
inline constexpr uint8_t CELL_KEEP = 0xFF;     // never store: unchanged, or stored by an earlier pass

// The encoder reads a cell as stored when (mask byte AND b) is 0, b being the scan mode bit of the
// column to its left, and ORs a mode bit into cells that a pair run of that mode has stored.
using ChangeMask = std::span<uint8_t, MASK_BYTES>;

// Writes `value` into every mask byte among the first `count` cells whose 4 bytes differ.
void mark_differences(ChangeMask mask, ConstWorkingImage image_a, ConstWorkingImage image_b, uint16_t count,
                      uint8_t value);

// Turns CELL_OUTSIDE into CELL_ENCODE inside the ordered, clamped area (x1..x2, y1..y2).
void mark_save_area(ChangeMask mask, int x1, int y1, int x2, int y2);

}  // namespace planox
