#include "mag/mki_image.h"

#include <gtest/gtest.h>

#include <string>

#include "mag/mag_image.h"
#include "tests/support/damaged_reads.h"
#include "tests/support/mag_fixtures.h"
#include "tests/support/mki_fixtures.h"

namespace planox {
namespace {

using test::MKI_HEIGHT;
using test::MKI_WIDTH;

constexpr size_t FLAG_A_AT = 96, FLAG_B_AT = 1096;

// The screen pixel (x, y) of a whole-screen read.
uint8_t at(const MagImageRead& read, uint32_t x, uint32_t y) { return read.picture.pixels[y * read.picture.facts.width + x]; }

// A file made by hand, byte by byte: one block (the second of the first row, bytes 4 to 7, pixels
// 8 to 15) whose flag B nibbles mark byte 4 on line 1 and byte 7 on line 3, and the two pixel bytes
// 0x12 and 0x34 for them. Every later line is its XOR partner above, so byte 4 repeats every 2 lines
// from line 1 in MAKI01A and every 4 in MAKI01B; byte 7 likewise from line 3.
TEST(MkiImage, HandMadeBlockRepeatsDownTheScreenEvery2LinesInAAnd4InB) {
    for (const bool kind_b : {false, true}) {
        SCOPED_TRACE(kind_b ? "MAKI01B" : "MAKI01A");
        std::vector<uint8_t> file = test::mki_header(kind_b, 2, 2, 0);
        std::vector<uint8_t> flag_a(1000, 0);
        flag_a[0] = 0x40;
        file.insert(file.end(), flag_a.begin(), flag_a.end());
        file.insert(file.end(), {0x08, 0x01, 0x12, 0x34});
        const MagImageRead read = read_mki_image(file);
        ASSERT_EQ(read.fault, MagImageFault::none) << mki_image_fault_text(read);
        EXPECT_EQ(read.picture.facts.kind, kind_b ? MagImageKind::maki01b : MagImageKind::maki01a);
        const uint32_t gap = kind_b ? 4 : 2;
        for (uint32_t y = 0; y < MKI_HEIGHT; ++y)
            for (uint32_t x = 0; x < MKI_WIDTH; ++x) {
                uint8_t want = 0;
                if (y >= 1 && (y - 1) % gap == 0 && (x == 8 || x == 9)) want = x == 8 ? 1 : 2;
                if (y >= 3 && (y - 3) % gap == 0 && (x == 14 || x == 15)) want = x == 14 ? 3 : 4;
                ASSERT_EQ(at(read, x, y), want) << "pixel " << x << ", " << y;
            }
        // The palette: green, red, blue stored, the top nibble a level shown as 17 times it.
        EXPECT_EQ(read.picture.palette[3], (MagRgb{12 * 17, 3 * 17, 5 * 17}));
    }
}

TEST(MkiImage, WrittenPicturesReadBackPixelForPixel) {
    for (const bool kind_b : {false, true}) {
        SCOPED_TRACE(kind_b ? "MAKI01B" : "MAKI01A");
        const test::MkiPicture picture = test::random_mki_picture(kind_b ? 7 : 3, kind_b);
        const std::vector<uint8_t> file = test::write_mki(picture);
        const MagImageRead read = read_mki_image(file);
        ASSERT_EQ(read.fault, MagImageFault::none) << mki_image_fault_text(read);
        const MagImageFacts& f = read.picture.facts;
        EXPECT_EQ(f.left, 0u);
        EXPECT_EQ(f.top, 0u);
        EXPECT_EQ(f.width, MKI_WIDTH);
        EXPECT_EQ(f.height, MKI_HEIGHT);
        EXPECT_EQ(f.colours, 16u);
        EXPECT_EQ(read.picture.whole_lines, MKI_HEIGHT);
        EXPECT_EQ(read.picture.pixels, picture.pixels);
        // A stored level (top nibble) n shows as 17 n: the nibble in both halves.
        const auto shown = [&](size_t at) { return uint8_t((picture.palette[at] & 0xF0) | (picture.palette[at] >> 4)); };
        for (size_t k = 0; k < 16; ++k)
            EXPECT_EQ(read.picture.palette[k], (MagRgb{shown(3 * k + 1), shown(3 * k), shown(3 * k + 2)}));
        // The same bytes under the other signature XOR from the wrong line: the kinds really differ.
        std::vector<uint8_t> other = file;
        other[6] = kind_b ? 'A' : 'B';
        EXPECT_NE(read_mki_image(other).picture.pixels, picture.pixels);
        // read_mag_image hands the file to this reader by its signature.
        const MagImageRead dispatched = read_mag_image(file);
        EXPECT_EQ(dispatched.fault, MagImageFault::none);
        EXPECT_EQ(dispatched.picture.pixels, picture.pixels);
        EXPECT_EQ(dispatched.picture.facts.kind, f.kind);
    }
}

TEST(MkiImage, HeaderRectangleAndExtensionFlagsShapeThePicture) {
    test::MkiPicture picture = test::random_mki_picture(11, false);
    picture.x_start = 9;
    picture.y_start = 4;
    picture.x_end = 73;
    picture.y_end = 21;
    picture.extension = 0x0003;  // 200 lines and the digital colours
    const MagImageRead read = read_mki_image(test::write_mki(picture));
    ASSERT_EQ(read.fault, MagImageFault::none) << mki_image_fault_text(read);
    const MagImageFacts& f = read.picture.facts;
    EXPECT_EQ(f.left, 9u);
    EXPECT_EQ(f.top, 4u);
    ASSERT_EQ(f.width, 64u);
    ASSERT_EQ(f.height, 17u);
    EXPECT_TRUE(f.lines_200);
    EXPECT_TRUE(f.digital);
    EXPECT_EQ(f.colours, 8u);
    EXPECT_EQ(read.picture.whole_lines, 17u);
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x)
            ASSERT_EQ(at(read, x, y), picture.pixels[(y + 4) * MKI_WIDTH + x + 9]) << x << ", " << y;
    // Digital colours: bit 0 blue, bit 1 red, bit 2 green; bit 3 not shown.
    EXPECT_EQ(read.picture.palette[6], (MagRgb{255, 255, 0}));
    EXPECT_EQ(read.picture.palette[9], (MagRgb{0, 0, 255}));
}

TEST(MkiImage, BadHeadersAreRefusedNamingTheByte) {
    const std::vector<uint8_t> good = test::write_mki(test::random_mki_picture(5, true));
    const auto with_field = [&](size_t at, uint16_t v) { return test::with_be16(good, at, v); };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        MagImageFault fault;
        size_t at;
        const char* text;
    };
    const Case cases[] = {
        {"cut in the header", test::cut_to(good, 40), MagImageFault::header_cut, 40, "the header is cut short (the file ends at byte 40)"},
        {"cut in the palette", test::cut_to(good, 95), MagImageFault::header_cut, 95, "(the file ends at byte 95)"},
        {"right edge past 640", with_field(44, 641), MagImageFault::off_screen, 44, "640 x 400 screen (the field at byte 44)"},
        {"no columns", with_field(40, 640), MagImageFault::off_screen, 40, "(the field at byte 40)"},
        {"bottom past 400", with_field(46, 401), MagImageFault::off_screen, 46, "(the field at byte 46)"},
        {"top below the bottom", with_field(42, 401), MagImageFault::off_screen, 42, "(the field at byte 42)"},
        {"signature of neither kind", [&] { auto f = good; f[6] = 'C'; return f; }(), MagImageFault::no_signature, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MagImageRead read = read_mki_image(c.file);
        EXPECT_EQ(read.fault, c.fault);
        EXPECT_EQ(read.fault_at, c.at);
        EXPECT_TRUE(read.picture.pixels.empty());
        EXPECT_NE(mag_image_fault_text(read).find(c.text), std::string::npos) << mag_image_fault_text(read);
    }
    const MagImageRead small = read_mki_image(good, {.max_pixels = 640 * 399});
    EXPECT_EQ(small.fault, MagImageFault::too_large);
    EXPECT_EQ(mag_image_fault_text(small), "the picture is larger than this reader allows: 640 x 400 (the size at byte 40)");
    EXPECT_EQ(picture_kind(good), MagImageKind::maki01b);
    EXPECT_EQ(picture_kind(test::cut_to(good, 7)), std::nullopt);
}

// Each stream runs out where the file ends or where the header says the stream ends, whichever
// comes first; the read stops there and names that byte and the screen line being decoded.
TEST(MkiImage, DamagedCopiesAreRefusedAtTheByteAndPartialKeepsTheLinesBefore) {
    const test::MkiPicture picture = test::random_mki_picture(9, false);
    const std::vector<uint8_t> good = test::write_mki(picture);
    const size_t flag_b_size = test::be16_at(good, 32);
    const size_t pixels_at = FLAG_B_AT + flag_b_size;
    const auto with_field = [&](size_t at, int delta) {
        return test::with_be16(good, at, static_cast<uint16_t>(test::be16_at(good, at) + delta));
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        MagImageFault fault;
        size_t at;
        uint32_t whole_lines;  // kept by `partial`: the lines before the fault, or none without pixel data
    };
    const size_t last_byte = good.size() - 1;  // the random picture's last line holds pixels
    const Case cases[] = {
        {"cut in flag A", test::cut_to(good, 500), MagImageFault::flag_a_cut, 500, 0},
        {"cut in flag B", test::cut_to(good, FLAG_B_AT + 101), MagImageFault::flag_b_cut, FLAG_B_AT + 101, 0},
        {"cut in the pixels", test::cut_to(good, last_byte), MagImageFault::pixels_cut, last_byte, 399},
        {"pixel data B shorter than the picture", with_field(36, -1), MagImageFault::pixels_cut, last_byte, 399},
    };
    const MagImageRead whole = read_mki_image(good);
    ASSERT_EQ(whole.picture.pixels, picture.pixels);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [strict, partial] = test::expect_refused_keeping_lines(read_mki_image, c.file, whole.picture);
        EXPECT_EQ(strict.fault, c.fault);
        EXPECT_EQ(strict.fault_at, c.at);
        EXPECT_NE(mag_image_fault_text(strict).find(" at byte "), std::string::npos);
        // Each of these is damaged after the header: `partial` keeps a whole screen.
        EXPECT_EQ(partial.picture.pixels.size(), picture.pixels.size());
        EXPECT_EQ(partial.picture.whole_lines, c.whole_lines);
    }
    // A flag B size that claims one byte less moves the pixel data one byte early: the blocks'
    // last flag B byte is then missing, at the byte the pixel data now starts.
    const MagImageRead short_flag_b = read_mki_image(with_field(32, -1));
    EXPECT_EQ(short_flag_b.fault, MagImageFault::flag_b_cut);
    EXPECT_EQ(short_flag_b.fault_at, pixels_at - 1);
    // Flag A's bits are one a block in row order: byte 500 holds blocks 3,232 on, block row 40.
    EXPECT_EQ(read_mki_image(test::cut_to(good, 500)).fault_line, (500 - FLAG_A_AT) * 8 / 80 * 4);
    EXPECT_EQ(mag_image_fault_text(read_mki_image(test::cut_to(good, 500))),
              "the flag A bits run out at byte 500, in line 160 of the screen's lines 0 to 399");
}

}  // namespace
}  // namespace planox
