#include "mag/mag_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "mag/mag_reader.h"
#include "mag/mag_writer.h"
#include "tests/support/mag_fixtures.h"

namespace planox {
namespace {

using test::as_const_image;
using test::as_image;
using test::blank_image;

// Every pixel of the screen against what a cleared screen with `picture` on it must show.
::testing::AssertionResult screen_shows(const std::vector<uint8_t>& planar, const MagPicture& picture) {
    int wrong = 0;
    std::string first;
    for (int y = 0; y < SCREEN_LINES; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            int got = test::planar_colour(as_const_image(planar), x, y);
            int want = test::expected_colour(picture, x, y);
            if (got != want && wrong++ == 0) {
                char text[64];
                std::snprintf(text, sizeof text, "(%d,%d) is %d, wanted %d", x, y, got, want);
                first = text;
            }
        }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels wrong, first " << first;
}

std::vector<uint8_t> decode_to_planar(const std::vector<uint8_t>& file, MagStatus expect = MagStatus::ok) {
    std::vector<uint8_t> image = blank_image();
    EXPECT_EQ(decode_mag(as_image(image), file, 0), expect);
    packed_to_planar(as_image(image));
    return image;
}

TEST(PackedToPlanar, ConvertsTheKnownCells) {
    struct Case {
        uint8_t packed[4];
        uint8_t planar[4];
    };
    const Case cases[] = {
        {{0x01, 0x23, 0x45, 0x67}, {0x55, 0x33, 0x0F, 0x00}},  // colours 0..7
        {{0xF0, 0x00, 0x00, 0x00}, {0x80, 0x80, 0x80, 0x80}},  // colour 15 at the leftmost pixel
        {{0x89, 0xAB, 0xCD, 0xEF}, {0x55, 0x33, 0x0F, 0xFF}},  // colours 8..15
        {{0x00, 0x00, 0x00, 0x08}, {0x00, 0x00, 0x00, 0x01}},  // colour 8 at the rightmost pixel
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = blank_image();
        const size_t at = cell_offset(79, 399);  // the last cell: the loop must reach it
        std::copy(c.packed, c.packed + 4, image.begin() + at);
        std::copy(c.packed, c.packed + 4, image.begin());
        packed_to_planar(as_image(image));
        for (size_t cell : {size_t{0}, at})
            for (int p = 0; p < 4; ++p) EXPECT_EQ(image[cell + p], c.planar[p]) << "plane " << p << " at " << cell;
    }
}

TEST(PackedToPlanar, EveryPixelKeepsItsColour) {
    std::mt19937 rng(7);
    std::vector<uint8_t> image = blank_image();
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> packed = image;
    packed_to_planar(as_image(image));
    for (int y = 0; y < SCREEN_LINES; y += 7)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            ASSERT_EQ(test::planar_colour(as_const_image(image), x, y), test::packed_colour(as_const_image(packed), x, y))
                << x << "," << y;
}

// Each copy position, forced as the only one the writer may use, in first and second units.
TEST(DecodeMag, EveryCopyPositionInBothUnits) {
    std::mt19937 rng(11);
    for (uint8_t n = 1; n < MAG_COPY_POSITIONS; ++n) {
        MagPicture picture = test::picture_for_position(rng, n, 96, 40);
        MagSections sections = test::sections_with_only_position(picture, n);
        int in_first = 0, in_second = 0;
        for (uint8_t f : sections.flags) {
            in_first += (f >> 4) == n;
            in_second += (f & 15) == n;
        }
        ASSERT_GT(in_first, 20) << "position " << int(n);
        ASSERT_GT(in_second, 20) << "position " << int(n);
        EXPECT_TRUE(screen_shows(decode_to_planar(assemble_mag(sections)), picture)) << "position " << int(n);
    }
}

// The table's geometry read back from the offsets: a unit is 2 bytes, a line 4, a column 1,600.
TEST(DecodeMag, OffsetTablesMatchTheirGeometry) {
    for (int n = 1; n < MAG_COPY_POSITIONS; ++n) {
        const MagCopyPosition from = MAG_COPY_FROM[n];
        for (int second = 0; second < 2; ++second) {
            int unit_in_cell = second - from.units_left;  // may be negative: columns to the left
            int columns_left = unit_in_cell < 0 ? (1 - unit_in_cell) / 2 : 0;
            int lands_on = unit_in_cell + 2 * columns_left;  // 0 or 1
            int want = -columns_left * static_cast<int>(COLUMN_BYTES) + (lands_on - second) * 2 -
                       from.lines_up * static_cast<int>(CELL_BYTES);
            EXPECT_EQ((second ? copy_offset_second : copy_offset_first)[n], want) << "n " << n << " second " << second;
        }
    }
}

// Where each flag nibble copies from, as the MAG format defines it, written out here rather than
// read from the decoder's table: units (4 pixels) to the left, and lines up.
constexpr int UNITS_LEFT[16] = {0, 1, 2, 4, 0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
constexpr int LINES_UP[16] = {0, 0, 0, 0, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8, 8, 16};

// A picture of 17 lines of 8 units, every unit a literal of its own except one on the last line,
// which copies with nibble n; the decoded unit must be the literal from the defined place.
TEST(DecodeMag, EachNibbleCopiesFromThePlaceTheFormatDefines) {
    constexpr int CELLS = 4, UNITS = 2 * CELLS, LINES = 17, LAST = LINES - 1;
    auto literal = [](int line, int unit) {
        return std::array<uint8_t, 2>{static_cast<uint8_t>(line * UNITS + unit), static_cast<uint8_t>(0x55 ^ line)};
    };
    for (int n = 1; n < 16; ++n) {
        for (int target : {6, 7}) {  // the first and the second unit of cell 3
            MagSections s;
            s.x_end = CELLS * 8 - 1;
            s.y_end = LAST;
            s.cells_per_line = CELLS;
            s.flags.assign(static_cast<size_t>(CELLS) * LINES, 0);
            for (int line = 0; line < LINES; ++line)
                for (int unit = 0; unit < UNITS; ++unit) {
                    if (line == LAST && unit == target) {
                        uint8_t& flag = s.flags[static_cast<size_t>(line * CELLS + unit / 2)];
                        flag = static_cast<uint8_t>(flag | (unit % 2 ? n : n << 4));
                        continue;
                    }
                    const auto bytes = literal(line, unit);
                    s.pixels.insert(s.pixels.end(), bytes.begin(), bytes.end());
                }
            std::vector<uint8_t> image = blank_image();
            ASSERT_EQ(decode_mag(as_image(image), assemble_mag(s), 0), MagStatus::ok) << "nibble " << n;
            const auto want = literal(LAST - LINES_UP[n], target - UNITS_LEFT[n]);
            const size_t at = cell_offset(target / 2, LAST) + 2 * (target % 2);  // packed: 2 bytes a unit
            EXPECT_EQ(image[at], want[0]) << "nibble " << n << " in unit " << target;
            EXPECT_EQ(image[at + 1], want[1]) << "nibble " << n << " in unit " << target;
        }
    }
}

// A first unit with nibble 1 copies the second unit of the cell to its left; a second unit with
// nibble 1 copies the first unit of its own cell, as just written.
TEST(DecodeMag, PositionOneCrossesIntoTheCellToTheLeft) {
    MagSections s;
    s.x_end = 15;  // two cells
    s.y_end = 0;
    s.cells_per_line = 2;
    s.flags = {0x01, 0x10};  // cell 0: literal, copy; cell 1: copy, literal
    s.pixels = {0x12, 0x34, 0x9A, 0xBC};
    std::vector<uint8_t> image = blank_image();
    ASSERT_EQ(decode_mag(as_image(image), assemble_mag(s), 0), MagStatus::ok);
    const uint8_t want0[4] = {0x12, 0x34, 0x12, 0x34};
    const uint8_t want1[4] = {0x12, 0x34, 0x9A, 0xBC};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(image[cell_offset(0, 0) + i], want0[i]);
        EXPECT_EQ(image[cell_offset(1, 0) + i], want1[i]);
    }
}

// 81 and 160 cells per line do not fill whole flag A bytes: the bits run on into the next line.
// 160 cells also clips 80 of them, whose literal units must still consume their pixel bytes.
TEST(DecodeMag, FlagBitsRunOnAcrossLinesAndClippedCellsConsumePixels) {
    std::mt19937 rng(5);
    for (uint16_t width : {648, 1280}) {
        MagPicture picture = test::random_picture(rng, 0, 0, width, 30, 50);
        MagSections sections = mag_sections(picture);
        ASSERT_EQ(sections.cells_per_line, width / 8u);
        EXPECT_TRUE(screen_shows(decode_to_planar(assemble_mag(sections)), picture)) << width;
    }
}

TEST(DecodeMag, PlacementOffTheOriginIsClippedAtTheFrame) {
    std::mt19937 rng(3);
    MagPicture picture = test::random_picture(rng, 100, 50, 640, 400);
    std::vector<uint8_t> file = write_mag(picture);
    auto [header_fault, header] = parse_mag_header(file);
    ASSERT_EQ(header_fault, MagStatus::ok);
    EXPECT_EQ(header.x_end, 739);
    EXPECT_EQ(header.y_end, 449);
    EXPECT_EQ(mag_sections(picture).cells_per_line, 81u);
    std::vector<uint8_t> image = decode_to_planar(file);
    EXPECT_TRUE(screen_shows(image, picture));
    // Column 11 and lines above 50 stay clear; pixels 96..99 of column 12 are the cell's padding.
    int non_zero_outside = 0;
    for (int y = 0; y < SCREEN_LINES; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            if ((x < 100 || y < 50) && test::planar_colour(as_const_image(image), x, y) != 0) ++non_zero_outside;
    EXPECT_EQ(non_zero_outside, 0);
}

// Lines below 399 are never read: a 400-line file relabelled as 480 lines still decodes whole.
TEST(DecodeMag, LinesBelowTheFrameAreNotRead) {
    std::mt19937 rng(9);
    MagPicture picture = test::random_picture(rng, 0, 0, 640, 400);
    std::vector<uint8_t> file = write_mag(picture);
    test::set_header_u16(file, test::MAG_FIELD_Y_END, 479);
    EXPECT_TRUE(screen_shows(decode_to_planar(file), picture));
}

TEST(DecodeMag, ReversedCornersPlaceTheSameImage) {
    std::mt19937 rng(21);
    MagPicture picture = test::random_picture(rng, 24, 10, 200, 60);
    std::vector<uint8_t> file = write_mag(picture);
    std::vector<uint8_t> swapped = file;
    test::set_header_u16(swapped, test::MAG_FIELD_X_START, picture.x + picture.width - 1);
    test::set_header_u16(swapped, test::MAG_FIELD_X_END, picture.x);
    test::set_header_u16(swapped, test::MAG_FIELD_Y_START, picture.y + picture.height - 1);
    test::set_header_u16(swapped, test::MAG_FIELD_Y_END, picture.y);
    EXPECT_TRUE(screen_shows(decode_to_planar(swapped), picture));
}

TEST(DecodeMag, AnImageWhollyOutsideTheFrameLeavesItUntouched) {
    std::mt19937 rng(4);
    struct Case {
        uint16_t x, y;
    };
    for (Case c : {Case{640, 0}, Case{1000, 10}, Case{0, 400}, Case{8, 600}}) {
        std::vector<uint8_t> file = write_mag(test::random_picture(rng, c.x, c.y, 64, 16));
        std::vector<uint8_t> image(IMAGE_BYTES, 0xA5);
        EXPECT_EQ(decode_mag(as_image(image), file, 0), MagStatus::ok) << c.x << "," << c.y;
        EXPECT_EQ(std::count(image.begin(), image.end(), 0xA5), static_cast<long>(IMAGE_BYTES)) << c.x << "," << c.y;
    }
}

// A copy whose source lies before the start of the image (above line 0 of column 0, left of
// column 0) yields colour 0 and reads nothing; further down the same column it reads the pixels.
TEST(DecodeMag, CopyFromBeforeTheImageYieldsColourZero) {
    MagSections s;
    s.x_end = 7;
    s.y_end = 1;
    s.cells_per_line = 1;
    s.flags = {0x41, 0x44};  // line 0: both units from a line up; line 1: likewise
    std::vector<uint8_t> image(IMAGE_BYTES, 0xEE);
    image[cell_offset(0, 0)] = 0x77;  // would be copied by line 1's first unit
    ASSERT_EQ(decode_mag(as_image(image), assemble_mag(s), 0), MagStatus::ok);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(image[cell_offset(0, 0) + i], 0) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(image[cell_offset(0, 1) + i], 0) << i;
}

// The second file of a pair supplies colour bits 2 and 3 from its own bits 0 and 1.
TEST(DecodeMag, UpperLayerTakesTheHighBitsFromTheSecondFile) {
    MagPicture lower;
    lower.width = 8;
    lower.height = 1;
    lower.pixels = {13, 13, 13, 13, 13, 13, 13, 13};
    MagPicture upper = lower;
    upper.pixels = {6, 6, 6, 6, 6, 6, 6, 6};
    std::vector<uint8_t> image = blank_image();
    ASSERT_EQ(decode_mag(as_image(image), write_mag(lower), 0), MagStatus::ok);
    ASSERT_EQ(decode_mag(as_image(image), write_mag(upper), 1), MagStatus::ok);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(test::packed_colour(as_const_image(image), x, 0), 9) << x;
}

TEST(DecodeMag, PairOfRandomHalvesRebuildsThePicture) {
    std::mt19937 rng(17);
    MagPicture picture = test::random_picture(rng, 40, 30, 300, 120);
    auto [low, high] = test::split_pair(picture);
    // The first file covers more than the second: pixels only it covers keep their full colour.
    MagPicture wide = test::random_picture(rng, 0, 0, 640, 400);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            wide.pixels[(y + picture.y) * 640 + x + picture.x] = low.pixels[y * picture.width + x];
    MagPicture want = wide;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            want.pixels[(y + picture.y) * 640 + x + picture.x] = picture.pixels[y * picture.width + x];
    // x = 340..343 finish the second file's last cell: its padding there sets the high bits to 0.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 340; x < 344; ++x) want.pixels[(y + picture.y) * 640 + x] &= 3;

    std::vector<uint8_t> image = blank_image();
    ASSERT_EQ(decode_mag(as_image(image), write_mag(wide), 0), MagStatus::ok);
    ASSERT_EQ(decode_mag(as_image(image), write_mag(high), 1), MagStatus::ok);
    packed_to_planar(as_image(image));
    EXPECT_TRUE(screen_shows(image, want));
}

// Damaged files are refused, never read outside their own bytes (each fixture is a vector of
// exactly its size, so AddressSanitizer sees any stray read).
TEST(DecodeMag, DamagedFilesAreRefused) {
    std::mt19937 rng(2);
    MagPicture picture = test::random_picture(rng, 0, 0, 160, 50);
    const std::vector<uint8_t> good = write_mag(picture);
    const size_t h = test::header_start(good);
    const uint32_t flag_a = test::header_u32(good, test::MAG_FIELD_FLAG_A);
    const uint32_t flag_b = test::header_u32(good, test::MAG_FIELD_FLAG_B);
    const uint32_t pixels = test::header_u32(good, test::MAG_FIELD_PIXELS);
    ASSERT_LT(flag_a, flag_b);
    ASSERT_LT(flag_b, pixels);

    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
        MagStatus want;
    };
    auto with = [&](size_t field, uint32_t value) {
        return [&good, field, value] {
            std::vector<uint8_t> f = good;
            test::set_header_u32(f, field, value);
            return f;
        };
    };
    const uint32_t past_end = static_cast<uint32_t>(good.size() - h + 1);
    const Case cases[] = {
        {"header fields cut short", [&] { return test::cut_to(good, h + 20); }, MagStatus::header_cut},
        {"no header start", [&] { return std::vector<uint8_t>(100, 'M'); }, MagStatus::no_header},
        {"cut inside flag A", [&] { return test::cut_to(good, h + flag_a + 3); }, MagStatus::damaged},
        {"cut inside flag B", [&] { return test::cut_to(good, h + flag_b + 5); }, MagStatus::damaged},
        {"cut inside the pixels", [&] { return test::cut_to(good, good.size() - 1); }, MagStatus::damaged},
        {"flag A offset past the end", with(test::MAG_FIELD_FLAG_A, past_end), MagStatus::damaged},
        {"flag B offset past the end", with(test::MAG_FIELD_FLAG_B, past_end), MagStatus::damaged},
        {"pixel offset past the end", with(test::MAG_FIELD_PIXELS, past_end), MagStatus::damaged},
        {"offset that wraps round", with(test::MAG_FIELD_PIXELS, 0xFFFFFFFFu - static_cast<uint32_t>(h) + 1),
         MagStatus::damaged},
        {"flag B section at the very end", with(test::MAG_FIELD_FLAG_B, static_cast<uint32_t>(good.size() - h)),
         MagStatus::damaged},
        {"pixel section at the very end", with(test::MAG_FIELD_PIXELS, static_cast<uint32_t>(good.size() - h)),
         MagStatus::damaged},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = c.make();
        std::vector<uint8_t> image = blank_image();
        EXPECT_EQ(decode_mag(as_image(image), file, 0), c.want) << c.what;
    }
    std::vector<uint8_t> image = blank_image();
    EXPECT_EQ(decode_mag(as_image(image), good, 0), MagStatus::ok);
}

}  // namespace
}  // namespace planox
