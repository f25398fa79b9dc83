// Files cut inside the section that lies last, at every length: the decoder reads a line without
// bounds tests only while everything the line can need is surely in the file, so the cuts around
// that point must still give exactly what the line-by-line rule gives. A line is decoded whole
// when its flag A bits, its flag B bytes and its literal pixel bytes are all in the file; the
// first line that is not stops the decode as damaged, and nothing of it or below it is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "mag/mag_decoder.h"
#include "mag/mag_reader.h"
#include "tests/support/mag_fixtures.h"

namespace planox {
namespace {

constexpr uint8_t JUNK = 0xEE;  // what the image holds before a decode
constexpr uint32_t CELLS = 12;  // not a multiple of 8: flag A bits run on from line to line
constexpr uint32_t LINES = 4;
constexpr uint32_t FLAG_A_BITS = 8;

// A CELLS x LINES image at (0, 0). Every flag B byte is 0, so each flag stays 0 and every unit is
// a literal: cell k of line j holds pixel bytes 4 * (j * CELLS + k) onwards.
struct Fixture {
    std::vector<uint8_t> flag_a;
    std::vector<uint8_t> flag_b;
    std::vector<uint8_t> pixels;
};

Fixture fixture(std::vector<uint8_t> flag_a) {
    Fixture f;
    size_t set_bits = 0;
    for (uint8_t b : flag_a)
        for (int i = 0; i < 8; ++i) set_bits += (b >> i) & 1;
    f.flag_a = std::move(flag_a);
    f.flag_b.assign(set_bits, 0x00);
    f.pixels.resize(LINES * CELLS * CELL_BYTES);
    for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    return f;
}

// Signature, comment, header and the sections in `order` ('A', 'B', 'P'), for an image of
// `cells` x `lines` at (0, 0).
std::vector<uint8_t> build(const Fixture& f, const std::string& order, uint32_t cells = CELLS, uint32_t lines = LINES) {
    std::vector<uint8_t> file(MAG_SIGNATURE, MAG_SIGNATURE + MAG_SIGNATURE_BYTES);
    file.push_back(0x1A);
    const size_t h = file.size();
    file.resize(h + MAG_HEADER_BYTES, 0);
    store_u16le(file.data() + h + test::MAG_FIELD_X_END, static_cast<uint16_t>(cells * 8 - 1));
    store_u16le(file.data() + h + test::MAG_FIELD_Y_END, static_cast<uint16_t>(lines - 1));
    for (char section : order) {
        const std::vector<uint8_t>& data = section == 'A' ? f.flag_a : section == 'B' ? f.flag_b : f.pixels;
        const size_t field = section == 'A'   ? test::MAG_FIELD_FLAG_A
                             : section == 'B' ? test::MAG_FIELD_FLAG_B
                                              : test::MAG_FIELD_PIXELS;
        store_u32le(file.data() + h + field, static_cast<uint32_t>(file.size() - h));
        file.insert(file.end(), data.begin(), data.end());
    }
    return file;
}

// Flag A bit number `bit` of the whole image (lines run on), most significant bit first.
bool flag_a_bit(const Fixture& f, size_t bit) { return (f.flag_a[bit / FLAG_A_BITS] >> (7 - bit % FLAG_A_BITS)) & 1; }

// The lines that the line-by-line rule decodes whole when only `kept` bytes of the last section
// are left.
uint32_t whole_lines(const Fixture& f, char last, size_t kept) {
    size_t flag_b_needed = 0;
    for (uint32_t j = 0; j < LINES; ++j) {
        const size_t end_bit = (j + 1) * CELLS;
        for (size_t bit = j * CELLS; bit < end_bit; ++bit) flag_b_needed += flag_a_bit(f, bit);
        const size_t needed = last == 'A'   ? (end_bit + FLAG_A_BITS - 1) / FLAG_A_BITS
                              : last == 'B' ? flag_b_needed
                                            : (j + 1) * CELLS * CELL_BYTES;
        if (needed > kept) return j;
    }
    return LINES;
}

TEST(DecodeMagCut, EveryCutOfTheLastSectionStopsAtTheLineThatLacksData) {
    struct Case {
        const char* what;
        std::vector<uint8_t> flag_a;  // 48 bits: 4 lines of 12 cells
    };
    const Case cases[] = {
        {"every cell takes a flag B byte", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"zero flag A bytes between sparse ones", {0x00, 0x81, 0x00, 0x10, 0x00, 0x03}},
        {"no cell takes a flag B byte", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"mixed", {0xA5, 0x0F, 0xF0, 0x5A, 0x3C, 0xC3}},
    };
    for (const Case& c : cases) {
        const Fixture f = fixture(c.flag_a);
        for (const std::string order : {"PBA", "PAB", "ABP"}) {
            const char last = order.back();
            const size_t section = last == 'A' ? f.flag_a.size() : last == 'B' ? f.flag_b.size() : f.pixels.size();
            const std::vector<uint8_t> whole = build(f, order);
            for (size_t kept = 0; kept <= section; ++kept) {
                const std::vector<uint8_t> file(whole.begin(), whole.end() - static_cast<long>(section - kept));
                const uint32_t lines = whole_lines(f, last, kept);
                const std::string where = std::string(c.what) + ", " + order + ", " + std::to_string(kept) + " kept";

                std::vector<uint8_t> image(IMAGE_BYTES, JUNK);
                EXPECT_EQ(decode_mag(test::as_image(image), file, 0),
                          lines == LINES ? MagStatus::ok : MagStatus::damaged)
                    << where;
                std::vector<uint8_t> want(IMAGE_BYTES, JUNK);
                for (uint32_t j = 0; j < lines; ++j)
                    for (uint32_t k = 0; k < CELLS; ++k)
                        std::copy_n(f.pixels.begin() + (j * CELLS + k) * CELL_BYTES, CELL_BYTES,
                                    want.begin() + static_cast<long>(cell_offset(static_cast<int>(k), static_cast<int>(j))));
                EXPECT_TRUE(image == want) << where << ": " << lines << " lines should be written";
            }
        }
    }
}

// A line whose flags do not change needs as many pixel bytes as the line above, and one whose
// flags do change needs its own count: 8 cells, so each line is one whole flag A byte, and the
// pixel section last, cut at every length. Each cut must stop exactly at the first line whose
// literals are not all in the file; the lines before it are those of the whole file.
TEST(DecodeMagCut, PixelCutsFollowTheLiteralsOfLinesWhoseFlagsChangeOrNot) {
    constexpr uint32_t WIDE = 8;
    constexpr uint8_t BOTH_COPY = 0x11;  // a cell made of the unit to its left, twice
    Fixture f;
    // line 0: cells 0, 1 literal, the others copies; line 1 unchanged; line 2: cells 2, 3 become
    // literals; line 3 unchanged; line 4: cells 2, 3 copies again; line 5 unchanged.
    f.flag_a = {0xFF, 0x00, 0x30, 0x00, 0x30, 0x00};
    f.flag_b = {0x00, 0x00, BOTH_COPY, BOTH_COPY, BOTH_COPY, BOTH_COPY, BOTH_COPY, BOTH_COPY,
                BOTH_COPY, BOTH_COPY, BOTH_COPY, BOTH_COPY};
    const uint32_t literal_cells[] = {2, 2, 4, 4, 2, 2};
    const uint32_t lines = static_cast<uint32_t>(f.flag_a.size());
    size_t pixels = 0;
    for (uint32_t n : literal_cells) pixels += n * CELL_BYTES;
    for (size_t i = 0; i < pixels; ++i) f.pixels.push_back(static_cast<uint8_t>(0x10 + i));

    const std::vector<uint8_t> whole = build(f, "ABP", WIDE, lines);
    std::vector<uint8_t> whole_image(IMAGE_BYTES, JUNK);
    ASSERT_EQ(decode_mag(test::as_image(whole_image), whole, 0), MagStatus::ok);
    for (size_t kept = 0; kept <= pixels; ++kept) {
        uint32_t whole_lines = 0;
        for (size_t needed = 0; whole_lines < lines; ++whole_lines) {
            needed += literal_cells[whole_lines] * CELL_BYTES;
            if (needed > kept) break;
        }
        const std::vector<uint8_t> file(whole.begin(), whole.end() - static_cast<long>(pixels - kept));
        std::vector<uint8_t> image(IMAGE_BYTES, JUNK);
        EXPECT_EQ(decode_mag(test::as_image(image), file, 0),
                  whole_lines == lines ? MagStatus::ok : MagStatus::damaged)
            << kept << " pixel bytes kept";
        std::vector<uint8_t> want(IMAGE_BYTES, JUNK);
        for (uint32_t k = 0; k < WIDE; ++k)
            for (uint32_t j = 0; j < whole_lines; ++j) {
                const size_t at = cell_offset(static_cast<int>(k), static_cast<int>(j));
                std::copy_n(whole_image.begin() + static_cast<long>(at), CELL_BYTES, want.begin() + static_cast<long>(at));
            }
        EXPECT_TRUE(image == want) << kept << " pixel bytes kept: " << whole_lines << " lines should be written";
    }
}

}  // namespace
}  // namespace planox
