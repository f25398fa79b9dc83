#include "driver/save_areas.h"

#include <algorithm>
#include <utility>

namespace planox {

namespace {

constexpr int16_t LAST_COLUMN = SCREEN_COLUMNS - 1;
constexpr int16_t LAST_LINE = SCREEN_LINES - 1;

// Each corner is clamped on its own before ordering, so an area typed wholly off screen still
// leaves a one-column (or one-line) strip at the edge it passed.
void clamp_and_order(SaveArea& area) {
    area.x1 = std::clamp<int16_t>(area.x1, 0, LAST_COLUMN);
    area.x2 = std::clamp<int16_t>(area.x2, 0, LAST_COLUMN);
    area.y1 = std::clamp<int16_t>(area.y1, 0, LAST_LINE);
    area.y2 = std::clamp<int16_t>(area.y2, 0, LAST_LINE);
    if (area.x2 < area.x1) std::swap(area.x1, area.x2);
    if (area.y2 < area.y1) std::swap(area.y1, area.y2);
}

// Coordinates are signed 16-bit numbers and -F steps wrap round with them; the bounding that
// follows clamps whatever the sum gives.
int16_t wrapping_add(int16_t value, int16_t step) {
    return static_cast<int16_t>(static_cast<uint16_t>(value) + static_cast<uint16_t>(step));
}

}  // namespace

Box bound_save_areas(SaveAreaList& list) {
    Box box;
    for (int i = 0; i < list.count; ++i) {
        SaveArea& area = list.areas[i];
        clamp_and_order(area);
        if (i == 0) {
            box = {area.x1, area.y1, area.x2, area.y2};
        } else {
            box.x1 = std::min(box.x1, area.x1);
            box.y1 = std::min(box.y1, area.y1);
            box.x2 = std::max(box.x2, area.x2);
            box.y2 = std::max(box.y2, area.y2);
        }
    }
    return box;
}

void retire_save_areas(ChangeMask mask, const SaveAreaList& list) {
    for (int i = 0; i < list.count; ++i) {
        const SaveArea& area = list.areas[i];
        for (int x = area.x1; x <= area.x2; ++x) {
            auto column = mask.begin() + static_cast<std::ptrdiff_t>(cell_number(x, area.y1));
            std::fill(column, column + (area.y2 - area.y1 + 1), CELL_KEEP);
        }
    }
}

void shift_save_areas(SaveAreaList& list, int16_t dx1, int16_t dy1, int16_t dx2, int16_t dy2) {
    for (int i = 0; i < list.count; ++i) {
        SaveArea& area = list.areas[i];
        area.x1 = wrapping_add(area.x1, dx1);
        area.y1 = wrapping_add(area.y1, dy1);
        area.x2 = wrapping_add(area.x2, dx2);
        area.y2 = wrapping_add(area.y2, dy2);
    }
}

}  // namespace planox
