// Damage the MAG format invites, on small files built byte by byte: a comment without its end
// mark, sections that overlap each other or the header, offsets that wrap round, copies from
// before the start of the image, and flag or pixel data that runs out in the middle of a line.
// Expected bytes come from the files' own bytes and the placement rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/result.h"
#include "driver/mag_load.h"
#include "mag/mag_decoder.h"
#include "mag/mag_reader.h"
#include "tests/support/mag_fixtures.h"
#include "tests/support/run_program.h"

namespace planox {
namespace {

constexpr uint8_t COMMENT_END = 0x1A;
constexpr size_t SECTIONS_START = 80;  // header fields and palette, from the header start
constexpr uint8_t JUNK = 0xEE;          // what the image holds before a decode

// A MAG file put together by hand. Sections follow the 80 header bytes in `order` ('A' flag A,
// 'B' flag B, 'P' pixels); an offset given explicitly replaces the one of that layout.
struct HandMag {
    std::string comment = "hand made";
    bool end_mark = true;
    uint8_t mode = 0;
    uint16_t x_start = 0, y_start = 0, x_end = 7, y_end = 0;
    std::vector<uint8_t> flag_a, flag_b, pixels;
    std::string order = "ABP";
    std::optional<uint32_t> flag_a_at, flag_b_at, pixels_at;
};

struct Built {
    std::vector<uint8_t> bytes;
    size_t h = 0;  // header start
};

Built build(const HandMag& m) {
    Built b;
    b.bytes.resize(MAG_SIGNATURE_BYTES + m.comment.size());
    std::memcpy(b.bytes.data(), MAG_SIGNATURE, MAG_SIGNATURE_BYTES);
    std::memcpy(b.bytes.data() + MAG_SIGNATURE_BYTES, m.comment.data(), m.comment.size());
    if (m.end_mark) b.bytes.push_back(COMMENT_END);
    b.h = b.bytes.size();
    b.bytes.resize(b.h + SECTIONS_START, 0);
    uint32_t at = SECTIONS_START, flag_a = 0, flag_b = 0, pixels = 0;
    for (char section : m.order) {
        const std::vector<uint8_t>& data = section == 'A' ? m.flag_a : section == 'B' ? m.flag_b : m.pixels;
        (section == 'A' ? flag_a : section == 'B' ? flag_b : pixels) = at;
        b.bytes.insert(b.bytes.end(), data.begin(), data.end());
        at += static_cast<uint32_t>(data.size());
    }
    uint8_t* hd = b.bytes.data() + b.h;
    hd[test::MAG_FIELD_MODE] = m.mode;
    store_u16le(hd + test::MAG_FIELD_X_START, m.x_start);
    store_u16le(hd + test::MAG_FIELD_Y_START, m.y_start);
    store_u16le(hd + test::MAG_FIELD_X_END, m.x_end);
    store_u16le(hd + test::MAG_FIELD_Y_END, m.y_end);
    store_u32le(hd + test::MAG_FIELD_FLAG_A, m.flag_a_at.value_or(flag_a));
    store_u32le(hd + test::MAG_FIELD_FLAG_B, m.flag_b_at.value_or(flag_b));
    store_u32le(hd + test::MAG_FIELD_PIXELS, m.pixels_at.value_or(pixels));
    return b;
}

std::vector<uint8_t> junk_image() { return std::vector<uint8_t>(IMAGE_BYTES, JUNK); }

// The 4 packed bytes of cell (column, line).
std::array<uint8_t, 4> cell(const std::vector<uint8_t>& image, int column, int line) {
    const size_t at = cell_offset(column, line);
    return {image[at], image[at + 1], image[at + 2], image[at + 3]};
}

// Bytes of the image other than cell (column, line) that no longer hold JUNK.
size_t changed_elsewhere(const std::vector<uint8_t>& image, int column, int line) {
    size_t changed = 0;
    const size_t skip = cell_offset(column, line);
    for (size_t i = 0; i < image.size(); ++i)
        if ((i < skip || i >= skip + CELL_BYTES) && image[i] != JUNK) ++changed;
    return changed;
}

// One cell on one line, both units literal.
HandMag one_literal_cell() {
    HandMag m;
    m.flag_a = {0x00};
    m.pixels = {0x12, 0x34, 0x56, 0x78};
    return m;
}

// The MAG format ends its comment with 0x1A, but the header is found by its zero byte alone:
// a comment that lacks the mark, or that holds the mark early, decodes the same.
TEST(DamagedMag, CommentWithoutItsEndMarkStillFindsTheHeader) {
    struct Case {
        const char* what;
        std::string comment;
        bool end_mark;
    };
    const Case cases[] = {
        {"with the end mark", "note", true},
        {"without the end mark", "note", false},
        {"no comment, no mark", "", false},
        {"mark inside the comment, none at its end", std::string("no\x1Ate"), false},
    };
    for (const Case& c : cases) {
        HandMag m = one_literal_cell();
        m.comment = c.comment;
        m.end_mark = c.end_mark;
        std::vector<uint8_t> image = junk_image();
        ASSERT_EQ(decode_mag(test::as_image(image), build(m).bytes, 0), MagStatus::ok) << c.what;
        EXPECT_EQ(cell(image, 0, 0), (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x78})) << c.what;
        EXPECT_EQ(changed_elsewhere(image, 0, 0), 0u) << c.what;
    }
}

// Sections may share bytes with each other or with the header: each is read from where its
// offset points, and the picture is made of exactly those bytes.
TEST(DamagedMag, OverlappingSectionsReadTheBytesTheirOffsetsName) {
    // Pixels on the flag A section: the units are flag A's zero byte and the bytes after it.
    {
        HandMag m = one_literal_cell();
        m.pixels_at = SECTIONS_START;
        Built b = build(m);
        std::vector<uint8_t> image = junk_image();
        ASSERT_EQ(decode_mag(test::as_image(image), b.bytes, 0), MagStatus::ok);
        const uint8_t* p = b.bytes.data() + b.h + SECTIONS_START;
        EXPECT_EQ(cell(image, 0, 0), (std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}));
    }
    // Pixels on the header itself: its first four bytes (start mark, machine code, flags, mode)
    // come out as the cell.
    {
        HandMag m = one_literal_cell();
        m.pixels_at = 0;
        m.mode = 0x08;
        Built b = build(m);
        std::vector<uint8_t> image = junk_image();
        ASSERT_EQ(decode_mag(test::as_image(image), b.bytes, 0), MagStatus::ok);
        const uint8_t* hd = b.bytes.data() + b.h;
        EXPECT_EQ(cell(image, 0, 0), (std::array<uint8_t, 4>{hd[0], hd[1], hd[2], hd[3]}));
    }
    // Flag B on flag A: the one flag A byte 0x80 (first cell's bit set) is also the flag B byte
    // that cell takes, so its flag is 0x80: the first unit copies from two units left and two
    // lines up, before the start of the image (colour 0), the second unit is a literal.
    {
        HandMag m;
        m.flag_a = {0x80};
        m.pixels = {0x9A, 0xBC};
        m.flag_b_at = SECTIONS_START;
        std::vector<uint8_t> image = junk_image();
        ASSERT_EQ(decode_mag(test::as_image(image), build(m).bytes, 0), MagStatus::ok);
        EXPECT_EQ(cell(image, 0, 0), (std::array<uint8_t, 4>{0x00, 0x00, 0x9A, 0xBC}));
        EXPECT_EQ(changed_elsewhere(image, 0, 0), 0u);
    }
}

// Offsets from the header start are not bounded by the format: past the end, or so large that
// adding the header position would wrap round in 32 bits to a place inside the file.
TEST(DamagedMag, SectionOffsetsOutsideTheFileAreDamage) {
    const Built good = build(one_literal_cell());
    const uint32_t wraps_to_start = static_cast<uint32_t>(0x100000000ull - good.h);  // h + offset = 2^32
    const uint32_t past_end = static_cast<uint32_t>(good.bytes.size() - good.h + 1);
    struct Case {
        const char* what;
        size_t field;
        uint32_t offset;
    };
    const Case cases[] = {
        {"flag A past the end", test::MAG_FIELD_FLAG_A, past_end},
        {"flag B past the end", test::MAG_FIELD_FLAG_B, past_end},
        {"pixels past the end", test::MAG_FIELD_PIXELS, past_end},
        {"flag A wrapping to the file's start", test::MAG_FIELD_FLAG_A, wraps_to_start},
        {"flag B wrapping to the file's start", test::MAG_FIELD_FLAG_B, wraps_to_start},
        {"pixels wrapping into the comment", test::MAG_FIELD_PIXELS, static_cast<uint32_t>(wraps_to_start + MAG_SIGNATURE_BYTES)},
        {"flag A at the largest offset", test::MAG_FIELD_FLAG_A, UINT32_MAX},
        {"pixels at the largest offset", test::MAG_FIELD_PIXELS, UINT32_MAX},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good.bytes;
        store_u32le(file.data() + good.h + c.field, c.offset);
        std::vector<uint8_t> image = junk_image();
        EXPECT_EQ(decode_mag(test::as_image(image), file, 0), MagStatus::damaged) << c.what;
        EXPECT_EQ(std::count(image.begin(), image.end(), JUNK), static_cast<long>(IMAGE_BYTES))
            << c.what << ": a refused file writes nothing";
    }
}

// In column 0 every copy position but "one unit left" of a second unit reaches before the start
// of the image on line 0; such a copy yields colour 0 and reads nothing. Above line 0 in a
// later column the image holds the last lines of the column to the left, and that is what the
// copy takes.
TEST(DamagedMag, CopiesFromBeforeTheImage) {
    for (uint8_t n = 1; n < MAG_COPY_POSITIONS; ++n) {
        // First unit copies with nibble n, the second unit is a literal.
        HandMag m;
        m.flag_a = {0x80};
        m.flag_b = {static_cast<uint8_t>(n << 4)};
        m.pixels = {0x21, 0x43};
        std::vector<uint8_t> image = junk_image();
        ASSERT_EQ(decode_mag(test::as_image(image), build(m).bytes, 0), MagStatus::ok) << int(n);
        EXPECT_EQ(cell(image, 0, 0), (std::array<uint8_t, 4>{0x00, 0x00, 0x21, 0x43})) << "first unit, " << int(n);
        EXPECT_EQ(changed_elsewhere(image, 0, 0), 0u) << int(n);

        // First unit literal, second unit copies with nibble n: position 1 is the first unit.
        m.flag_b = {n};
        image = junk_image();
        ASSERT_EQ(decode_mag(test::as_image(image), build(m).bytes, 0), MagStatus::ok) << int(n);
        const std::array<uint8_t, 4> want =
            n == 1 ? std::array<uint8_t, 4>{0x21, 0x43, 0x21, 0x43} : std::array<uint8_t, 4>{0x21, 0x43, 0x00, 0x00};
        EXPECT_EQ(cell(image, 0, 0), want) << "second unit, " << int(n);
    }

    // Column 1, line 0, both units one line up: the bytes of cell (0, 399).
    HandMag m;
    m.x_start = 8;
    m.x_end = 15;
    m.flag_a = {0x80};
    m.flag_b = {0x44};
    std::vector<uint8_t> image = junk_image();
    const size_t above = cell_offset(0, SCREEN_LINES - 1);
    for (size_t k = 0; k < CELL_BYTES; ++k) image[above + k] = static_cast<uint8_t>(0x10 + k);
    ASSERT_EQ(decode_mag(test::as_image(image), build(m).bytes, 0), MagStatus::ok);
    EXPECT_EQ(cell(image, 1, 0), (std::array<uint8_t, 4>{0x10, 0x11, 0x12, 0x13}));
}

// Flag A, flag B or pixel data that ends in the middle of line 1 of a 16-cell, 2-line image,
// with the section that runs out placed last so that the others are whole. Decoding stops with
// damage; load_mag refuses the file with result 4.
TEST(DamagedMag, DataRunningOutMidLine) {
    constexpr int CELLS = 16;
    auto image_16x2 = [] {
        HandMag m;
        m.x_end = CELLS * 8 - 1;
        m.y_end = 1;
        m.flag_a = {0x00, 0x00, 0xFF, 0xFF};  // line 0 keeps flags 0; line 1 changes every cell
        m.flag_b.assign(CELLS, 0x00);         // ...to 0 again: all units stay literal
        m.pixels.resize(2 * CELLS * 4);
        for (size_t i = 0; i < m.pixels.size(); ++i) m.pixels[i] = static_cast<uint8_t>(i);
        return m;
    };
    struct Case {
        const char* what;
        std::string order;              // the short section last
        std::vector<uint8_t> HandMag::*section;
        size_t keep;                    // bytes of it left
    };
    const Case cases[] = {
        {"flag A ends after line 1's first byte", "BPA", &HandMag::flag_a, 3},
        {"flag B ends half way through line 1", "APB", &HandMag::flag_b, CELLS / 2},
        {"pixels end inside line 1's fifth cell", "ABP", &HandMag::pixels, CELLS * 4 + 4 * 4 + 3},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        HandMag m = image_16x2();
        m.order = c.order;
        std::vector<uint8_t> whole_image = junk_image();
        ASSERT_EQ(decode_mag(test::as_image(whole_image), build(m).bytes, 0), MagStatus::ok) << c.what;

        (m.*c.section).resize(c.keep);
        const std::vector<uint8_t> file = build(m).bytes;
        std::vector<uint8_t> image = junk_image();
        EXPECT_EQ(decode_mag(test::as_image(image), file, 0), MagStatus::damaged) << c.what;

        test::write_file(dir / "short.mag", file);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_mag(test::as_image(image), (dir / "short.mag").string(), ""), RESULT_BAD_MAG) << c.what;
        EXPECT_NE(::testing::internal::GetCapturedStderr(), "") << c.what;
    }
}

}  // namespace
}  // namespace planox
