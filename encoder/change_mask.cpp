#include "encoder/change_mask.h"

#include <algorithm>

#include "common/byte_io.h"

namespace planox {

void mark_differences(ChangeMask mask, ConstWorkingImage image_a, ConstWorkingImage image_b, uint16_t count,
                      uint8_t value) {
    // A count beyond the screen would read past both images; the passes always give the whole screen.
    const size_t cells = std::min<size_t>(count, CELL_COUNT);
    // Cells compared as words and the mask byte chosen, not branched on, so the loop vectorises.
    const uint8_t* a = image_a.data();
    const uint8_t* b = image_b.data();
    for (size_t i = 0; i < cells; ++i) {
        const bool differs = load_le<uint32_t>(a + i * CELL_BYTES) != load_le<uint32_t>(b + i * CELL_BYTES);
        mask[i] = differs ? value : mask[i];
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
