/*
 * Checks how a 16-colour MAG file is accepted or refused, first by its header alone and then by a
 * full load into a planar screen image. The header tests build a file from a small known picture,
 * change one property and compare the verdict or the parsed fields. The load tests pass whole byte
 * buffers, singly or as a pair, and look at the fault, the index of the file it belongs to and,
 * for a good file, each screen pixel.
 */
#include "mag/mag_reader.h"

#include <gtest/gtest.h>

#include "mag/mag_writer.h"
#include "tests/support/mag_fixtures.h"

namespace planox {
namespace {

using test::as_const_image;
using test::as_image;

using test::small_picture;

TEST(ParseMagHeader, HeaderStartMustLieWithinTheFirst32766Positions) {
    struct Case {
        size_t header_pos;
        bool accepted;
    };
    // 32766 and 32767 sit on either side of the limit; 9 leaves the comment empty after the 8-byte
    // signature.
    for (Case c : {Case{9, true}, Case{32766, true}, Case{32767, false}, Case{40000, false}}) {
        MagSections s = mag_sections(small_picture());
        // The filler holds no zero byte, which would otherwise be taken for an earlier header
        // start. The subtraction is unsigned, so a position below signature plus one would wrap.
        s.comment.assign(c.header_pos - MAG_SIGNATURE_BYTES - 1, 'x');
        ASSERT_EQ(mag_header_position(s), c.header_pos);
        std::vector<uint8_t> file = assemble_mag(s);
        auto [fault, header] = parse_mag_header(file);
        EXPECT_EQ(fault == MagStatus::ok, c.accepted) << c.header_pos;
        if (fault == MagStatus::ok) {
            EXPECT_EQ(header.header_pos, c.header_pos);
        }
    }
}

TEST(ParseMagHeader, ReadsTheFieldsItUses) {
    MagSections s = mag_sections(small_picture());
    s.mode = 0x01;
    std::vector<uint8_t> file = assemble_mag(s);
    auto [fault, h] = parse_mag_header(file);
    ASSERT_EQ(fault, MagStatus::ok);
    // The mode was changed after the sections were built, so this value can only come from the
    // file's bytes.
    EXPECT_EQ(h.mode, 0x01);
    EXPECT_EQ(h.x_start, 16);
    EXPECT_EQ(h.y_start, 8);
    // The end corner is inclusive: 16 to 79 is 64 pixels, and 8 to 27 is 20 lines.
    EXPECT_EQ(h.x_end, 79);
    EXPECT_EQ(h.y_end, 27);
    EXPECT_EQ(h.flag_a_offset, test::header_u32(file, test::MAG_FIELD_FLAG_A));
    EXPECT_EQ(h.flag_b_offset, test::header_u32(file, test::MAG_FIELD_FLAG_B));
    EXPECT_EQ(h.pixel_offset, test::header_u32(file, test::MAG_FIELD_PIXELS));
}

TEST(ParseMagHeader, OnlySixteenColourModesAreAccepted) {
    struct Case {
        uint8_t mode;
        bool accepted;
    };
    // Bits 1, 2 and 7 each cause a refusal, while bit 0 and bits 3 to 6 do not: 0x79 sets all of
    // the latter and passes.
    for (Case c : {Case{0x00, true}, Case{0x01, true}, Case{0x08, true}, Case{0x79, true}, Case{0x02, false},
                   Case{0x04, false}, Case{0x80, false}}) {
        MagPicture picture = small_picture();
        picture.mode = c.mode;
        EXPECT_EQ(parse_mag_header(write_mag(picture)).fault == MagStatus::ok, c.accepted) << int(c.mode);
    }
}

// At most 320 cells a line, counted from the cell of the left edge to the cell of the right edge.
TEST(ParseMagHeader, WidthLimitCountsWholeCells) {
    struct Case {
        uint16_t x_start, x_end;
        bool accepted;
    };
    // A cell is 8 pixels: 0 to 2559 covers cells 0 to 319, which is 320, and 2560 opens a 321st.
    // The span 7 to 2560 is only 2,554 pixels but still touches 321 cells. Swapped ends count the
    // same.
    for (Case c : {Case{0, 2559, true}, Case{0, 2560, false}, Case{2559, 0, true}, Case{2560, 0, false},
                   Case{8, 2567, true}, Case{7, 2560, false}, Case{640, 3199, true}}) {
        // Only the corners are patched, so the flags and pixels no longer fit the size; the
        // verdict must come from the header alone.
        std::vector<uint8_t> file = write_mag(small_picture());
        test::set_header_u16(file, test::MAG_FIELD_X_START, c.x_start);
        test::set_header_u16(file, test::MAG_FIELD_X_END, c.x_end);
        EXPECT_EQ(parse_mag_header(file).fault == MagStatus::ok, c.accepted) << c.x_start << ".." << c.x_end;
    }
}

// Each refusal has a reason of its own, and a load says which file of a pair it belongs to.
TEST(LoadMagBytes, NamesTheReasonAndTheFile) {
    const std::vector<uint8_t> good = write_mag(small_picture());
    const size_t h = test::header_start(good);
    auto with_mode = [&](uint8_t mode) {
        std::vector<uint8_t> f = good;
        f[h + test::MAG_FIELD_MODE] = mode;
        return f;
    };
    std::vector<uint8_t> no_zero(MAG_SIGNATURE, MAG_SIGNATURE + MAG_SIGNATURE_BYTES);
    no_zero.resize(100, 'x');
    std::vector<uint8_t> too_wide = good;
    test::set_header_u16(too_wide, test::MAG_FIELD_X_START, 0);
    // 0 to 2560 touches 321 cells, hence the 2,568 pixels in the case's name.
    test::set_header_u16(too_wide, test::MAG_FIELD_X_END, 2560);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        MagStatus want;
    };
    const Case cases[] = {
        {"good", good, MagStatus::ok},
        {"empty", {}, MagStatus::no_signature},
        {"other signature", std::vector<uint8_t>{'M', 'A', 'K', 'I', '0', '2', 'x', 'x', 0}, MagStatus::no_signature},
        {"no zero byte", no_zero, MagStatus::no_header},
        {"fields cut short", test::cut_to(good, h + 20), MagStatus::header_cut},
        {"256 colours", with_mode(0x80), MagStatus::not_16_colours},
        {"8 colours", with_mode(0x02), MagStatus::not_16_colours},
        {"2,568 pixels wide", too_wide, MagStatus::too_wide},
        {"pixels cut short", test::cut_to(good, good.size() - 1), MagStatus::damaged},
    };
    std::vector<uint8_t> image(IMAGE_BYTES);
    for (const Case& c : cases) {
        const MagLoad single = load_mag_bytes(as_image(image), c.bytes);
        EXPECT_EQ(single.fault, c.want) << c.what;
        EXPECT_EQ(single.file, 0) << c.what;
        // Behind a good first file the same fault belongs to the second; in front of one, to the first.
        const MagLoad second = load_mag_bytes(as_image(image), good, std::span<const uint8_t>(c.bytes));
        EXPECT_EQ(second.fault, c.want) << c.what;
        // A successful load also reports file 0, so the index means something only beside a fault.
        EXPECT_EQ(second.file, c.want == MagStatus::ok ? 0 : 1) << c.what;
        const MagLoad first = load_mag_bytes(as_image(image), c.bytes, std::span<const uint8_t>(good));
        EXPECT_EQ(first.fault, c.want) << c.what;
        EXPECT_EQ(first.file, 0) << c.what;
        EXPECT_STRNE(mag_status_text(c.want), "") << c.what;
    }
}

// The load from bytes is the one the job uses: the same picture as from files.
TEST(LoadMagBytes, ClearsDecodesAndConvertsToPlanarForm) {
    const MagPicture picture = small_picture(3);
    // The non-zero fill makes any byte the load fails to clear show up as a wrong colour outside
    // the picture.
    std::vector<uint8_t> image(IMAGE_BYTES, 0xA5);
    ASSERT_EQ(load_mag_bytes(as_image(image), write_mag(picture)).fault, MagStatus::ok);
    for (int y = 0; y < SCREEN_LINES; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            ASSERT_EQ(test::planar_colour(as_const_image(image), x, y), test::expected_colour(picture, x, y)) << x << "," << y;
}

}  // namespace
}  // namespace planox
