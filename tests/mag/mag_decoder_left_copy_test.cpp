// Copies from the left at the start of a placed image: a line's first cells may copy 1, 2 or 4
// units back, past the image's own left edge, and then get what the frame holds there (the first
// file of a pair, or anything left before the decode), or colour 0 left of column 0. Expected
// units come from a model of the line as a row of units, built from the fixture's own bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mag/mag_decoder.h"
#include "mag/mag_writer.h"
#include "tests/support/mag_fixtures.h"

namespace planox {
namespace {

constexpr uint32_t CELLS = 3;
constexpr uint16_t FIRST_LINE = 3;
constexpr uint32_t UNITS_BACK[] = {0, 1, 2, 4};  // flag nibbles 0..3: a literal, then copies on the line
constexpr uint16_t UNIT_LOW_BITS = 0x3333;
constexpr uint16_t UNIT_HIGH_BITS = 0xCCCC;

// Every flag nibble is 0..3. Line 0 reaches back from each unit of its first cell; line 1 from
// the first unit with 2 back, and reads units decoded on its own line.
const std::vector<std::vector<uint8_t>> FLAGS = {{0x13, 0x30, 0x21}, {0x20, 0x11, 0x33}};
const std::vector<uint8_t> PIXELS = {0xA1, 0xB2, 0xC3, 0xD4};  // the two literal units, in order

std::vector<uint8_t> prefilled_frame() {
    std::vector<uint8_t> image(IMAGE_BYTES);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 37 + 11);
    return image;
}

uint16_t unit_at(const std::vector<uint8_t>& image, int column, int line, int unit) {
    const size_t at = cell_offset(column, line) + 2 * static_cast<size_t>(unit);
    return static_cast<uint16_t>(image[at] << 8 | image[at + 1]);
}

// The frame after the decode: each line a row of units that starts with the four units left of
// the image (0 left of column 0), each new unit a literal or a copy of the row's earlier units.
std::vector<uint8_t> model(int first_column, int layer) {
    std::vector<uint8_t> image = prefilled_frame();
    size_t pixel = 0;
    for (size_t j = 0; j < FLAGS.size(); ++j) {
        const int line = FIRST_LINE + static_cast<int>(j);
        std::vector<uint16_t> row;
        for (int column = first_column - 2; column < first_column; ++column)
            for (int unit = 0; unit < 2; ++unit) row.push_back(column < 0 ? 0 : unit_at(image, column, line, unit));
        for (uint32_t k = 0; k < CELLS; ++k)
            for (int unit = 0; unit < 2; ++unit) {
                const uint8_t nibble = unit == 0 ? FLAGS[j][k] >> 4 : FLAGS[j][k] & 15;
                const int column = first_column + static_cast<int>(k);
                uint16_t value;
                if (nibble == 0) {
                    value = static_cast<uint16_t>(PIXELS[pixel] << 8 | PIXELS[pixel + 1]);
                    pixel += 2;
                } else {
                    value = row[row.size() - UNITS_BACK[nibble]];
                }
                if (layer == 1) {
                    const uint16_t present = unit_at(image, column, line, unit) & UNIT_LOW_BITS;
                    value = nibble == 0 ? static_cast<uint16_t>(((value & UNIT_LOW_BITS) << 2) | present)
                                        : static_cast<uint16_t>((value & UNIT_HIGH_BITS) | present);
                }
                row.push_back(value);
                const size_t at = cell_offset(column, line) + 2 * static_cast<size_t>(unit);
                image[at] = static_cast<uint8_t>(value >> 8);
                image[at + 1] = static_cast<uint8_t>(value);
            }
    }
    return image;
}

TEST(DecodeMagLeftCopy, CopiesPastTheImageLeftEdgeReadTheFrame) {
    for (int first_column : {0, 1, 2, 5})
        for (int layer : {0, 1}) {
            MagSections s;
            s.x_start = static_cast<uint16_t>(first_column * 8);
            s.x_end = static_cast<uint16_t>(s.x_start + CELLS * 8 - 1);
            s.y_start = FIRST_LINE;
            s.y_end = static_cast<uint16_t>(FIRST_LINE + FLAGS.size() - 1);
            s.cells_per_line = CELLS;
            for (const auto& line : FLAGS) s.flags.insert(s.flags.end(), line.begin(), line.end());
            s.pixels = PIXELS;

            std::vector<uint8_t> image = prefilled_frame();
            ASSERT_EQ(decode_mag(test::as_image(image), assemble_mag(s), layer), MagStatus::ok);
            const std::vector<uint8_t> want = model(first_column, layer);
            const std::string where = "column " + std::to_string(first_column) + ", layer " + std::to_string(layer);
            // The whole frame: the cells left of the image are read, never written.
            for (size_t i = 0; i < IMAGE_BYTES; ++i) ASSERT_EQ(image[i], want[i]) << where << ", byte " << i;
        }
}

}  // namespace
}  // namespace planox
