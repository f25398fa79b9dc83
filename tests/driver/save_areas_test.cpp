/*
 * Checks how save areas are fitted to the 80 by 400 screen, written into the change mask and moved
 * by steps. Bounding and shifting both change the list in place, so the tests that alternate them
 * start each round from what the last one stored. A shift may leave corners swapped or off the
 * screen, and the next bound puts them right. An empty list bounds to the whole screen, yet
 * retires no cell.
 */
#include "driver/save_areas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace planox {
namespace {

// Fills areas from slot 0 and leaves count at the number given; the caller keeps to the room that
// areas has.
SaveAreaList list_of(std::initializer_list<SaveArea> areas) {
    SaveAreaList list;
    for (const SaveArea& area : areas) list.areas[list.count++] = area;
    return list;
}

void expect_area(const SaveArea& got, int x1, int y1, int x2, int y2) {
    EXPECT_EQ(got.x1, x1);
    EXPECT_EQ(got.y1, y1);
    EXPECT_EQ(got.x2, x2);
    EXPECT_EQ(got.y2, y2);
}

void expect_box(const Box& got, int x1, int y1, int x2, int y2) {
    EXPECT_EQ(got.x1, x1);
    EXPECT_EQ(got.y1, y1);
    EXPECT_EQ(got.x2, x2);
    EXPECT_EQ(got.y2, y2);
}

struct BoundCase {
    SaveArea typed;
    SaveArea bounded;
};

// An area wholly off the screen is not dropped: each corner goes to the nearest edge, so x
// 100..200 ends as the single column 79.
TEST(BoundSaveAreas, ClampsEachCornerThenOrders) {
    const BoundCase cases[] = {
        {{10, 300, 0, 500}, {0, 300, 10, 399}},         // x swapped, y2 clamped
        {{-5, -5, 3, 3}, {0, 0, 3, 3}},                 // negative corner
        {{100, 0, 200, 10}, {79, 0, 79, 10}},           // wholly right of the screen: one column
        {{20, 10, 30, 10}, {20, 10, 30, 10}},           // one line, unchanged
        {{0, 0, 79, 399}, {0, 0, 79, 399}},             // the whole screen
        {{-32768, 32767, -1, 400}, {0, 399, 0, 399}},   // extremes of the 16-bit range
        {{79, 399, 0, 0}, {0, 0, 79, 399}},             // both pairs reversed
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.typed.x1 << "," << c.typed.y1 << "," << c.typed.x2 << ","
                                        << c.typed.y2);
        SaveAreaList list = list_of({c.typed});
        // With a single area in the list the box must equal that area, so one expectation serves
        // both.
        Box box = bound_save_areas(list);
        expect_area(list.areas[0], c.bounded.x1, c.bounded.y1, c.bounded.x2, c.bounded.y2);
        expect_box(box, c.bounded.x1, c.bounded.y1, c.bounded.x2, c.bounded.y2);
    }
}

TEST(BoundSaveAreas, BoxSpansAllAreas) {
    SaveAreaList corners = list_of({{0, 0, 9, 9}, {70, 390, 79, 399}});
    expect_box(bound_save_areas(corners), 0, 0, 79, 399);

    SaveAreaList overlapping = list_of({{5, 5, 9, 9}, {2, 7, 3, 8}});
    expect_box(bound_save_areas(overlapping), 2, 5, 9, 9);

    // A later area is bounded before it joins the box, and every area is stored back.
    SaveAreaList mixed = list_of({{30, 20, 40, 30}, {50, -10, 45, 25}, {35, 600, 36, 500}});
    expect_box(bound_save_areas(mixed), 30, 0, 50, 399);
    expect_area(mixed.areas[1], 45, 0, 50, 25);
    expect_area(mixed.areas[2], 35, 399, 36, 399);
}

TEST(BoundSaveAreas, EmptyListMeansWholeScreen) {
    SaveAreaList empty;
    expect_box(bound_save_areas(empty), 0, 0, 79, 399);
}

TEST(RetireSaveAreas, WritesKeepOverExactlyTheAreaCells) {
    // The mask starts without a single CELL_KEEP, so a cell written beyond the areas shows up as
    // well as one missed.
    std::vector<uint8_t> bytes(MASK_BYTES, CELL_OUTSIDE);
    ChangeMask mask(bytes.data(), MASK_BYTES);
    SaveAreaList list = list_of({{2, 5, 4, 9}, {79, 399, 79, 399}, {3, 7, 3, 20}});
    retire_save_areas(mask, list);

    size_t kept = 0;
    for (int x = 0; x < SCREEN_COLUMNS; ++x) {
        for (int y = 0; y < SCREEN_LINES; ++y) {
            bool inside = (x >= 2 && x <= 4 && y >= 5 && y <= 9) || (x == 79 && y == 399) ||
                          (x == 3 && y >= 7 && y <= 20);
            uint8_t want = inside ? CELL_KEEP : CELL_OUTSIDE;
            // The mask runs down each column: cell (3, 7) is byte 3 * 400 + 7 = 1207.
            ASSERT_EQ(bytes[static_cast<size_t>(x) * SCREEN_LINES + static_cast<size_t>(y)], want)
                << "cell " << x << "," << y;
            kept += inside;
        }
    }
    // 3 x 5 + 1 + 14, the overlap of the first and third area (column 3, lines 7..9) counted once.
    EXPECT_EQ(kept, 15u + 1u + 11u);
}

TEST(RetireAndShift, EmptyListChangesNothing) {
    std::vector<uint8_t> bytes(MASK_BYTES, CELL_ENCODE);
    SaveAreaList empty;
    retire_save_areas(ChangeMask(bytes.data(), MASK_BYTES), empty);
    shift_save_areas(empty, 5, 5, 5, 5);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == CELL_ENCODE; }));
    EXPECT_EQ(empty.count, 0);
    expect_box(bound_save_areas(empty), 0, 0, 79, 399);
}

TEST(ShiftSaveAreas, MovesEachCornerByItsStepAndWraps) {
    SaveAreaList list = list_of({{1, 2, 3, 4}, {32767, -32768, 0, 0}});
    shift_save_areas(list, 10, -2, 1, 300);
    // Shifting neither orders nor clamps: x1 = 1 + 10 = 11 now lies right of x2 = 3 + 1 = 4 and is
    // stored that way.
    expect_area(list.areas[0], 11, 0, 4, 304);
    expect_area(list.areas[1], -32759, 32766, 1, 300);  // 32767 + 10 and -32768 - 2 wrap
}

TEST(ShiftSaveAreas, CornerPassingTheOtherIsSwappedByTheNextBound) {
    // dx1 = 3, dx2 = 1: x1 overtakes x2, and the area keeps a positive width while moving right.
    SaveAreaList list = list_of({{0, 0, 4, 0}});
    // From 6..6 the steps give 9 and 7, which the next bound swaps to 7..9. The step of 3 then
    // applies to the 7, giving 10..10.
    const int want[][2] = {{0, 4}, {3, 5}, {6, 6}, {7, 9}, {10, 10}, {11, 13}};
    for (const auto& w : want) {
        bound_save_areas(list);
        expect_area(list.areas[0], w[0], 0, w[1], 0);
        shift_save_areas(list, 3, 0, 1, 0);
    }
}

TEST(ShiftSaveAreas, AreaPushedPastTheRightEdgeStaysAtTheLastColumn) {
    SaveAreaList list = list_of({{70, 0, 79, 0}});
    // The clamped corner is what gets stored: 79 + 8 = 87 goes back to 79, and the next step
    // starts from 79 again.
    const int want[][2] = {{70, 79}, {78, 79}, {79, 79}, {79, 79}};
    for (const auto& w : want) {
        bound_save_areas(list);
        expect_area(list.areas[0], w[0], 0, w[1], 0);
        shift_save_areas(list, 8, 0, 8, 0);
    }
}

}  // namespace
}  // namespace planox
