// Save areas: rectangles of 8-pixel columns and lines, corners inclusive, that -S gives and -F
// shifts from pass to pass.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/change_mask.h"

namespace planox {

inline constexpr int MAX_SAVE_AREAS = 8;

struct SaveArea {
    int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct SaveAreaList {
    std::array<SaveArea, MAX_SAVE_AREAS> areas{};
    int count = 0;
};

struct Box {
    int16_t x1 = 0, y1 = 0, x2 = SCREEN_COLUMNS - 1, y2 = SCREEN_LINES - 1;
};

// Clamps and orders every area in place; returns their bounding box ((0,0)-(79,399) when empty).
Box bound_save_areas(SaveAreaList& list);

// Writes CELL_KEEP over every cell of every (bounded) area.
void retire_save_areas(ChangeMask mask, const SaveAreaList& list);

// Moves every area: x1 += dx1, y1 += dy1, x2 += dx2, y2 += dy2, wrapping as signed 16-bit numbers.
void shift_save_areas(SaveAreaList& list, int16_t dx1, int16_t dy1, int16_t dx2, int16_t dy2);

}  // namespace planox
