#include "mag/mag_writer.h"

#include <gtest/gtest.h>

#include "mag/mag_decoder.h"
#include "mag/mag_reader.h"
#include "tests/support/mag_fixtures.h"

namespace planox {
namespace {

using test::as_const_image;
using test::as_image;

// Random pictures of random sizes and placements, some reaching past the frame, decode back to
// exactly their own pixels.
TEST(WriteMag, DecodesBackToItsInputExactly) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 120; ++round) {
        uint16_t x = static_cast<uint16_t>(rng() % 700), y = static_cast<uint16_t>(rng() % 420);
        uint16_t w = static_cast<uint16_t>(1 + rng() % (round % 4 == 0 ? 1300 : 200));
        uint16_t h = static_cast<uint16_t>(1 + rng() % (round % 5 == 0 ? 450 : 60));
        MagPicture picture = test::random_picture(rng, x, y, w, h, static_cast<int>(rng() % 100));
        std::vector<uint8_t> file = write_mag(picture);
        std::vector<uint8_t> image = test::blank_image();
        ASSERT_EQ(decode_mag(as_image(image), file, 0), MagStatus::ok) << x << "," << y << " " << w << "x" << h;
        packed_to_planar(as_image(image));
        for (int sy = 0; sy < SCREEN_LINES; ++sy)
            for (int sx = 0; sx < SCREEN_WIDTH; ++sx)
                ASSERT_EQ(test::planar_colour(as_const_image(image), sx, sy), test::expected_colour(picture, sx, sy))
                    << "round " << round << " at " << sx << "," << sy << " picture " << x << "," << y << " " << w << "x" << h;
    }
}

// A flat screen needs one literal unit, the first; every other unit copies. Flag B holds line 0's
// 80 flag bytes and, on line 1, the first cell turning from literal to copy from above; from
// then on every flag byte repeats the line above.
TEST(WriteMag, FlatScreenIsCompact) {
    MagPicture picture;
    picture.width = 640;
    picture.height = 400;
    picture.pixels.assign(640 * 400, 5);
    MagSections s = mag_sections(picture);
    std::vector<uint8_t> file = assemble_mag(s);
    const size_t h = test::header_start(file);
    EXPECT_EQ(s.pixels.size(), 2u);
    EXPECT_EQ(test::header_u32(file, test::MAG_FIELD_PIXELS) - test::header_u32(file, test::MAG_FIELD_FLAG_B), 81u);
    EXPECT_EQ(file.size(), h + 80 + 80 * 400 / 8 + 81 + 2);
}

TEST(WriteMag, HeaderHoldsPlacementModeAndPalette) {
    MagPicture picture;
    picture.x = 203;
    picture.y = 120;
    picture.width = 128;
    picture.height = 96;
    picture.mode = 0x01;
    picture.pixels.assign(128 * 96, 1);
    for (size_t k = 0; k < 16; ++k) {
        picture.palette[3 * k] = static_cast<uint8_t>(k);           // red
        picture.palette[3 * k + 1] = static_cast<uint8_t>(15 - k);  // green
        picture.palette[3 * k + 2] = static_cast<uint8_t>(k / 2);   // blue
    }
    std::vector<uint8_t> file = write_mag(picture);
    ASSERT_EQ(std::string(file.begin(), file.begin() + 8), "MAKI02  ");
    auto [header_fault, header] = parse_mag_header(file);
    ASSERT_EQ(header_fault, MagStatus::ok);
    EXPECT_EQ(header.mode, 0x01);
    EXPECT_EQ(header.x_start, 203);
    EXPECT_EQ(header.x_end, 330);
    EXPECT_EQ(header.y_start, 120);
    EXPECT_EQ(header.y_end, 215);
    // The palette is stored green, red, blue; the level is the top 4 bits.
    const size_t at = header.header_pos + 32;
    for (size_t k = 0; k < 16; ++k) {
        EXPECT_EQ(file[at + 3 * k] >> 4, 15 - static_cast<int>(k)) << k;
        EXPECT_EQ(file[at + 3 * k + 1] >> 4, static_cast<int>(k)) << k;
        EXPECT_EQ(file[at + 3 * k + 2] >> 4, static_cast<int>(k) / 2) << k;
    }
}

}  // namespace
}  // namespace planox
