#include "encoder/change_mask.h"

#include <algorithm>

namespace planox {

void mark_differences(ChangeMask mask, ConstWorkingImage image_a, ConstWorkingImage image_b, uint16_t count,
                      uint8_t value) {
    // A count beyond the screen would read past both images; the passes always give the whole screen.
    const size_t cells = std::min<size_t>(count, CELL_COUNT);
    for (size_t i = 0; i < cells; ++i) {
        const size_t at = i * CELL_BYTES;
        if (!std::equal(image_a.begin() + at, image_a.begin() + at + CELL_BYTES, image_b.begin() + at)) {
            mask[i] = value;
        }
    }
}

void mark_save_area(ChangeMask mask, int x1, int y1, int x2, int y2) {
    // The caller orders and clamps; clamping again here only keeps a stray area inside the mask.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, SCREEN_COLUMNS - 1);
    y2 = std::min(y2, SCREEN_LINES - 1);
    for (int x = x1; x <= x2; ++x) {
        for (int y = y1; y <= y2; ++y) {
            uint8_t& cell = mask[cell_number(x, y)];
            if (cell == CELL_OUTSIDE) cell = CELL_ENCODE;
        }
    }
}

}  // namespace planox
