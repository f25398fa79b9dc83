// Marking the change mask: differences between two images, and opening save areas.
#include <gtest/gtest.h>

#include "encoder/change_mask.h"
#include "tests/encoder/encoder_fixture.h"

namespace planox::test {
namespace {

std::vector<size_t> cells_with(const std::vector<uint8_t>& mask, uint8_t value) {
    std::vector<size_t> cells;
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i] == value) cells.push_back(i);
    return cells;
}

TEST(MarkDifferences, MarksWholeCellsThatDifferAndNeverClears) {
    Scene a, b;
    for (size_t i = 0; i < IMAGE_BYTES; ++i) a.image[i] = b.image[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> mask(MASK_BYTES, CELL_KEEP);
    mask[cell_number(3, 3)] = CELL_OUTSIDE;  // a mark of an earlier reference stays

    mark_differences(ChangeMask(mask.data(), MASK_BYTES), a.view(), b.view(), CELL_COUNT, CELL_OUTSIDE);
    EXPECT_EQ(cells_with(mask, CELL_OUTSIDE), (std::vector<size_t>{cell_number(3, 3)}));

    b.image[cell_offset(40, 200) + 3] ^= 0x01;  // lowest bit of plane 3
    b.image[cell_offset(0, 0)] ^= 0x80;
    b.image[cell_offset(79, 399) + 1] ^= 0x10;
    mark_differences(ChangeMask(mask.data(), MASK_BYTES), a.view(), b.view(), CELL_COUNT, CELL_ENCODE);
    EXPECT_EQ(cells_with(mask, CELL_ENCODE),
              (std::vector<size_t>{cell_number(0, 0), cell_number(40, 200), cell_number(79, 399)}));
    EXPECT_EQ(cells_with(mask, CELL_OUTSIDE), (std::vector<size_t>{cell_number(3, 3)}));
}

TEST(MarkDifferences, ComparesOnlyTheFirstCountCells) {
    Scene a, b;
    b.image[cell_offset(0, 100)] = 1;
    b.image[cell_offset(0, 200)] = 1;
    std::vector<uint8_t> mask(MASK_BYTES, CELL_KEEP);
    mark_differences(ChangeMask(mask.data(), MASK_BYTES), a.view(), b.view(), 150, CELL_ENCODE);
    EXPECT_EQ(cells_with(mask, CELL_ENCODE), (std::vector<size_t>{100}));

    // A count past the screen stops at its last cell rather than reading beyond the images.
    b.image[IMAGE_BYTES - 1] = 9;
    mark_differences(ChangeMask(mask.data(), MASK_BYTES), a.view(), b.view(), 65535, CELL_ENCODE);
    EXPECT_EQ(cells_with(mask, CELL_ENCODE), (std::vector<size_t>{100, 200, CELL_COUNT - 1}));
}

TEST(MarkSaveArea, OpensOnlyOutsideCellsInsideTheArea) {
    std::vector<uint8_t> mask(MASK_BYTES, CELL_OUTSIDE);
    mask[cell_number(11, 21)] = CELL_KEEP;
    mask[cell_number(40, 0)] = CELL_KEEP;
    mark_save_area(ChangeMask(mask.data(), MASK_BYTES), 10, 20, 12, 22);

    std::vector<uint8_t> expected(MASK_BYTES, CELL_OUTSIDE);
    for (int x = 10; x <= 12; ++x)
        for (int y = 20; y <= 22; ++y) expected[cell_number(x, y)] = CELL_ENCODE;
    expected[cell_number(11, 21)] = CELL_KEEP;  // never re-opened
    expected[cell_number(40, 0)] = CELL_KEEP;
    EXPECT_EQ(mask, expected);

    // Opening again, or one cell of it, changes nothing; a one-cell area opens exactly its cell.
    mark_save_area(ChangeMask(mask.data(), MASK_BYTES), 11, 21, 11, 21);
    mark_save_area(ChangeMask(mask.data(), MASK_BYTES), 10, 20, 12, 22);
    EXPECT_EQ(mask, expected);
    mark_save_area(ChangeMask(mask.data(), MASK_BYTES), 79, 399, 79, 399);
    expected[cell_number(79, 399)] = CELL_ENCODE;
    EXPECT_EQ(mask, expected);
}

}  // namespace
}  // namespace planox::test
