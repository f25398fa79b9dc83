#include "mag/mag_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "common/byte_io.h"
#include "common/whole_file.h"
#include "mag/mag_writer.h"
#include "tests/support/damaged_reads.h"
#include "tests/support/mag_fixtures.h"

namespace planox {
namespace {

// A hand-made file: a header with the given mode and corners, a palette of 16 or 256 colours,
// every flag 0 (so every unit is a literal) and the literal bytes given.
struct HandMade {
    uint8_t mode = 0;
    uint16_t x_start = 0, y_start = 0, x_end = 0, y_end = 0;
    std::vector<uint8_t> pixels;  // the literal units, in decoding order
    size_t flag_a_bytes = 0;      // 0: as many as the picture needs
};

HandMade corners(uint8_t mode, uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end) {
    HandMade m;
    m.mode = mode;
    m.x_start = x_start;
    m.y_start = y_start;
    m.x_end = x_end;
    m.y_end = y_end;
    return m;
}

uint32_t hand_made_cells(const HandMade& m) {
    const uint32_t per_cell = m.mode & 0x80 ? 4 : 8;
    const uint32_t x1 = std::min(m.x_start, m.x_end), x2 = std::max(m.x_start, m.x_end);
    return x2 / per_cell + 1 - x1 / per_cell;
}

std::vector<uint8_t> hand_made(const HandMade& m) {
    std::vector<uint8_t> file = {'M', 'A', 'K', 'I', '0', '2', ' ', ' ', 'T', 'E', 'S', 'T', 0x1A};
    const size_t h = file.size();
    const size_t colours = m.mode & 0x80 ? 256 : 16;
    const uint32_t lines = std::max(m.y_start, m.y_end) - std::min(m.y_start, m.y_end) + 1u;
    const size_t flag_a = m.flag_a_bytes ? m.flag_a_bytes : (uint64_t{hand_made_cells(m)} * lines + 7) / 8;
    std::vector<uint8_t> header(32, 0);
    header[3] = m.mode;
    store_le<uint16_t>(header.data() + 4, m.x_start);
    store_le<uint16_t>(header.data() + 6, m.y_start);
    store_le<uint16_t>(header.data() + 8, m.x_end);
    store_le<uint16_t>(header.data() + 10, m.y_end);
    const uint32_t flag_a_at = static_cast<uint32_t>(32 + 3 * colours);
    store_le<uint32_t>(header.data() + 12, flag_a_at);
    store_le<uint32_t>(header.data() + 16, static_cast<uint32_t>(flag_a_at + flag_a));
    store_le<uint32_t>(header.data() + 24, static_cast<uint32_t>(flag_a_at + flag_a));
    store_le<uint32_t>(header.data() + 28, static_cast<uint32_t>(m.pixels.size()));
    file.insert(file.end(), header.begin(), header.end());
    for (size_t k = 0; k < colours; ++k) file.insert(file.end(), {uint8_t(k), uint8_t(k + 1), uint8_t(k + 2)});
    file.resize(h + flag_a_at + flag_a, 0);
    file.insert(file.end(), m.pixels.begin(), m.pixels.end());
    return file;
}

std::vector<uint8_t> counting_bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

TEST(MagImage, ReadsEveryScreenModeAndSize) {
    struct Case {
        const char* what;
        HandMade file;
        uint32_t colours, width, height;
        bool lines_200, digital;
    };
    const Case cases[] = {
        {"16 colours, 640 x 400", corners(0x00, 0, 0, 639, 399), 16, 640, 400, false, false},
        {"16 colours, 200 lines", corners(0x01, 0, 0, 639, 199), 16, 640, 200, true, false},
        {"8 colours", corners(0x02, 0, 0, 15, 3), 8, 16, 4, false, false},
        {"digital 8 colours", corners(0x04, 0, 0, 15, 3), 8, 16, 4, false, true},
        {"16 colours, bits 3 to 6 ignored", corners(0x78, 3, 5, 12, 6), 16, 10, 2, false, false},
        {"256 colours, 1024 x 768", corners(0x80, 0, 0, 1023, 767), 256, 1024, 768, false, false},
        {"256 colours, 200 lines", corners(0x81, 0, 0, 319, 199), 256, 320, 200, true, false},
        {"256 colours, ends stored first", corners(0x80, 102, 9, 3, 0), 256, 100, 10, false, false},
        {"one pixel", corners(0x00, 7, 0, 7, 0), 16, 1, 1, false, false},
        {"the widest line the header allows", corners(0x80, 0, 0, 65535, 0), 256, 65536, 1, false, false},
        {"the tallest picture the header allows", corners(0x00, 0, 0, 0, 65535), 16, 1, 65536, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandMade m = c.file;
        const bool wide = m.mode & 0x80;
        const uint32_t lines = c.height;
        const size_t line_bytes = size_t{hand_made_cells(m)} * 4;
        m.pixels = counting_bytes(line_bytes * lines);
        const auto file = hand_made(m);
        const MagImageRead read = read_mag_image(file);
        ASSERT_EQ(read.fault, MagImageFault::none) << mag_image_fault_text(read);
        const MagImageFacts& f = read.picture.facts;
        EXPECT_EQ(f.colours, c.colours);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.lines_200, c.lines_200);
        EXPECT_EQ(f.digital, c.digital);
        EXPECT_EQ(f.left, std::min(m.x_start, m.x_end));
        EXPECT_EQ(read.picture.whole_lines, c.height);
        ASSERT_EQ(read.picture.pixels.size(), size_t{c.width} * c.height);
        // Every pixel is the literal byte (or nibble) at its place in its line, counted from the
        // first cell's left edge.
        const uint32_t skip = std::min(m.x_start, m.x_end) % (wide ? 4 : 8);
        size_t wrong = 0;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const uint32_t p = x + skip;
                const uint8_t byte = m.pixels[y * line_bytes + (wide ? p : p / 2)];
                const uint8_t want = wide ? byte : (p & 1 ? byte & 15 : byte >> 4);
                wrong += read.picture.pixels[size_t{y} * c.width + x] != want;
            }
        EXPECT_EQ(wrong, 0u);
        // Stored colours for 256; the 4-bit level times 17 for 16; fixed for digital.
        const MagRgb colour_5 = read.picture.palette[5];
        if (c.digital)
            EXPECT_EQ(colour_5, (MagRgb{0, 255, 255}));  // 5: green and blue bits
        else if (wide)
            EXPECT_EQ(colour_5, (MagRgb{6, 5, 7}));  // stored green, red, blue
        else
            EXPECT_EQ(colour_5, (MagRgb{0, 0, 0}));  // levels 6 >> 4 etc. are 0
    }
}

TEST(MagImage, SixteenColourLevelsShowTimes17) {
    HandMade m = corners(0x00, 0, 0, 7, 0);
    m.pixels = counting_bytes(4);
    auto file = hand_made(m);
    const size_t palette = 13 + 32;
    file[palette + 3 * 2 + 0] = 0xF3;  // colour 2: green 15, red 10, blue 1 (low bits dropped)
    file[palette + 3 * 2 + 1] = 0xA0;
    file[palette + 3 * 2 + 2] = 0x1F;
    EXPECT_EQ(read_mag_image(file).picture.palette[2], (MagRgb{170, 255, 17}));
}

// The converter's own pictures: random colours with copies of every kind, placed off the origin.
TEST(MagImage, ReadsTheWritersPicturesPixelForPixel) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        const MagPicture picture = test::random_picture(rng, static_cast<uint16_t>(seed * 5), 3, 77, 41);
        const MagImageRead read = read_mag_image(write_mag(picture));
        ASSERT_EQ(read.fault, MagImageFault::none);
        EXPECT_EQ(read.picture.facts.width, picture.width);
        EXPECT_EQ(read.picture.facts.top, picture.y);
        EXPECT_EQ(read.picture.pixels, picture.pixels) << "seed " << seed;
    }
}

TEST(MagImage, CopiesFromOutsideTheLineOrAboveTheFirstLineAreColour0) {
    // Two lines of one 16-colour cell. Line 0: a literal, then nibble 1 (one unit left). Line 1:
    // nibble 1 in the first unit (left of the line: colour 0), nibble 4 (one line up) in the second.
    HandMade m = corners(0x00, 0, 0, 7, 1);
    m.pixels = {0x12, 0x34};
    auto file = hand_made(m);
    const size_t h = 13;
    const uint32_t flag_a_at = load_le<uint32_t>(file.data() + h + 12);
    file[h + flag_a_at] = 0xC0;  // both lines take a flag B byte
    file.insert(file.end() - 2, {0x01, 0x15});  // line 0: 0x01; line 1: 0x01 ^ 0x15 = 0x14
    store_le<uint32_t>(file.data() + h + 24, load_le<uint32_t>(file.data() + h + 24) + 2);
    const MagImageRead read = read_mag_image(file);
    ASSERT_EQ(read.fault, MagImageFault::none) << mag_image_fault_text(read);
    EXPECT_EQ(read.picture.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 0, 0, 1, 2, 3, 4}));
}

// Where a hand-laid file's sections begin, counted from its header.
struct SectionsAt {
    uint32_t flag_a, flag_b, pixels;
};

// The signature with no machine text, then the header of a 256-colour picture from (0, 0) to
// (x_end, y_end) whose sections begin where `at` says (in any order, unlike hand_made's) and a
// black palette; the sections are the test's to append.
std::vector<uint8_t> bare_256_colour_header(uint16_t x_end, uint16_t y_end, SectionsAt at) {
    std::vector<uint8_t> file = {'M', 'A', 'K', 'I', '0', '2', ' ', ' ', 0x1A};
    const size_t h = file.size();
    file.resize(h + 32 + 768, 0);
    file[h + 3] = 0x80;
    store_le<uint16_t>(file.data() + h + 8, x_end);
    store_le<uint16_t>(file.data() + h + 10, y_end);
    store_le<uint32_t>(file.data() + h + 12, at.flag_a);
    store_le<uint32_t>(file.data() + h + 16, at.flag_b);
    store_le<uint32_t>(file.data() + h + 24, at.pixels);
    return file;
}

// 65,536 lines of 25 cells whose flags, set once on line 0, copy from the line above: no pixel
// byte is ever read, and flag A, placed last in the file, runs out in line 20 (512 bits).
std::vector<uint8_t> flag_a_last() {
    std::vector<uint8_t> file = bare_256_colour_header(99, 65535, {.flag_a = 32 + 768 + 25, .flag_b = 32 + 768, .pixels = 32 + 768 + 25});
    file.insert(file.end(), 25, 0x44);
    file.insert(file.end(), {0xFF, 0xFF, 0xFF, 0x80});
    file.insert(file.end(), 60, 0x00);
    return file;
}

TEST(MagImage, RefusesWithTheByte) {
    HandMade m = corners(0x80, 0, 0, 99, 56);
    m.pixels = counting_bytes(100 * 57);
    const auto good = hand_made(m);
    const size_t h = 13;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        MagImageFault fault;
        size_t at;
        const char* text;
    };
    auto patched = [&](size_t at, uint32_t v) {
        auto f = good;
        store_le<uint32_t>(f.data() + at, v);
        return f;
    };
    auto sized = [&](uint16_t x_end, uint16_t y_end) {
        auto f = good;
        store_le<uint16_t>(f.data() + h + 8, x_end);
        store_le<uint16_t>(f.data() + h + 10, y_end);
        return f;
    };
    const std::vector<uint8_t> no_zero(40000, 'A');
    const Case cases[] = {
        {"no signature", std::vector<uint8_t>(good.begin() + 1, good.end()), MagImageFault::no_signature, 0,
         "it does not begin with the signature \"MAKI02  \""},
        {"no header start", [&] { auto f = no_zero; std::memcpy(f.data(), "MAKI02  ", 8); return f; }(),
         MagImageFault::no_header, 32767, "no header start (a zero byte) among the first 32,767 bytes (positions 0 to 32,766)"},
        {"header cut", test::cut_to(good, h + 31), MagImageFault::header_cut, h + 31,
         "the header is cut short (the file ends at byte 44)"},
        {"one line more than allowed", sized(8191, 8192), MagImageFault::too_large, h + 4,
         "the picture is larger than this reader allows: 8,192 x 8,193 (the size at byte 17)"},
        {"the largest header", sized(65535, 65535), MagImageFault::too_large, h + 4,
         "the picture is larger than this reader allows: 65,536 x 65,536 (the size at byte 17)"},
        // Every cell a literal: a tall header runs the pixel data out long before flag A.
        {"pixel data short for the size", sized(8191, 8191), MagImageFault::pixels_cut, good.size(), nullptr},
        {"flag A short for the size", flag_a_last(), MagImageFault::flag_a_cut, flag_a_last().size(),
         "the flag A bits run out at byte 898, in line 20 of lines 0 to 65,535"},
        {"flag B offset past the end", patched(h + 16, 0xFFFFFFF0u), MagImageFault::section_outside, h + 16,
         "a section begins past the end of the file (the offset at byte 29)"},
        {"pixel data cut", test::cut_to(good, good.size() - 1), MagImageFault::pixels_cut, good.size() - 2,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MagImageRead read = read_mag_image(c.file);
        EXPECT_EQ(read.fault, c.fault);
        EXPECT_EQ(read.fault_at, c.at);
        EXPECT_TRUE(read.picture.pixels.empty());
        if (c.text) {
            EXPECT_EQ(mag_image_fault_text(read), c.text);
        }
    }
    // The pixel data's last unit: the byte named, and the line.
    const MagImageRead cut = read_mag_image(test::cut_to(good, good.size() - 1));
    ASSERT_EQ(good.size() - 2, 6690u);
    EXPECT_EQ(mag_image_fault_text(cut), "the pixel data runs out at byte 6,690, in line 56 of lines 0 to 56");
}

// Every cut of a file: a refusal naming a byte inside the file, never a crash; with `partial`
// the lines read before the cut are those of the whole picture.
void check_every_cut(const std::vector<uint8_t>& file) {
    const MagImageRead whole = read_mag_image(file);
    ASSERT_EQ(whole.fault, MagImageFault::none);
    const size_t width = whole.picture.facts.width;
    for (size_t size = 0; size < file.size(); ++size) {
        SCOPED_TRACE(size);
        const auto [strict, partial] = test::expect_refused_keeping_lines(read_mag_image, test::cut_to(file, size), whole.picture);
        if (partial.picture.pixels.empty()) continue;  // refused before the picture began
        // The data runs out where the file ends: a flag byte at the end, or a literal unit
        // (2 bytes) of which at most one is left.
        EXPECT_GE(partial.fault_at + 1, size);
        const size_t lines = partial.picture.whole_lines;
        ASSERT_LT(lines, whole.picture.facts.height);
        EXPECT_EQ(partial.fault_line, lines);
        // The line of the fault as far as it was decoded, then colour 0 to the end of the picture
        // (nothing left over from an earlier line).
        const auto& got = partial.picture.pixels;
        size_t x = lines * width;
        while (x < got.size() && got[x] == whole.picture.pixels[x]) ++x;
        EXPECT_TRUE(std::all_of(got.begin() + static_cast<ptrdiff_t>(x), got.end(), [](uint8_t p) { return p == 0; }));
    }
}

// Flag A stored last and running out in line 40 of a 256-colour picture 8 pixels wide whose
// lines are all literals: with `partial`, lines 0 to 39 as stored and colour 0 from line 40 on,
// where the reader's ring of lines still holds line 8.
TEST(MagImage, AFlagFaultLeavesItsLineColour0) {
    constexpr size_t WHOLE_LINES = 40, LINE_BYTES = 8;
    const uint32_t pixels_at = 32 + 768, flag_a_at = pixels_at + WHOLE_LINES * LINE_BYTES;
    // Flag B is never read: every flag A bit is 0.
    std::vector<uint8_t> file = bare_256_colour_header(7, 99, {.flag_a = flag_a_at, .flag_b = pixels_at, .pixels = pixels_at});
    std::vector<uint8_t> stored(WHOLE_LINES * LINE_BYTES);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i % 255 + 1);
    file.insert(file.end(), stored.begin(), stored.end());
    file.insert(file.end(), WHOLE_LINES * 2 / 8, 0);  // 2 cells a line, a bit each

    const MagImageRead read = read_mag_image(file, {.partial = true});
    EXPECT_EQ(read.fault, MagImageFault::flag_a_cut);
    EXPECT_EQ(read.fault_at, file.size());
    EXPECT_EQ(read.fault_line, WHOLE_LINES);
    EXPECT_EQ(read.picture.whole_lines, WHOLE_LINES);
    const auto& got = read.picture.pixels;
    ASSERT_EQ(got.size(), 8u * 100);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<ptrdiff_t>(stored.size()), got.end(), [](uint8_t p) { return p == 0; }));
}

// Every cut of a 16-colour file of the writer's and of another encoder's 256-colour file.
TEST(MagImage, EveryCutIsRefusedAndPartialKeepsTheLinesBefore) {
    std::mt19937 rng(7);
    std::string error;
    const auto other = read_file_bytes(std::string(PLANOX_SOURCE_DIR) + "/tests/data/mag-variants/p0_100x57_c256_q2.mag", error);
    ASSERT_TRUE(other) << error;
    for (const auto& file : {write_mag(test::random_picture(rng, 4, 0, 61, 23)), *other}) {
        SCOPED_TRACE(file.size());
        check_every_cut(file);
    }
}

}  // namespace
}  // namespace planox
