#include "tests/support/mag_fixtures.h"

#include <algorithm>
#include <stdexcept>

#include "mag/mag_decoder.h"

namespace planox::test {

namespace {

constexpr int UNIT_PIXELS = 4;

// Unit u of a line starts at picture column u * 4 - (x mod 8): MAG lines begin on a cell edge.
int unit_column(const MagPicture& p, int u) { return u * UNIT_PIXELS - (p.x & 7); }

void copy_unit(MagPicture& p, int to_line, int to_unit, int from_line, int from_unit) {
    for (int i = 0; i < UNIT_PIXELS; ++i) {
        int to = unit_column(p, to_unit) + i, from = unit_column(p, from_unit) + i;
        uint8_t colour = 0;  // pixels of the cells outside the picture are stored as colour 0
        if (from >= 0 && from < p.width) colour = p.pixels[static_cast<size_t>(from_line) * p.width + from];
        if (to >= 0 && to < p.width) p.pixels[static_cast<size_t>(to_line) * p.width + to] = colour;
    }
}

int units_per_line(const MagPicture& p) {
    int first = p.x / 8, end = ((p.x + p.width - 1) | 7) + 1;
    return (end / 8 - first) * 2;
}

}  // namespace

MagPicture random_picture(std::mt19937& rng, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                          int repeat_percent) {
    MagPicture p;
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<size_t>(width) * height);
    for (auto& px : p.pixels) px = static_cast<uint8_t>(rng() % 16);
    for (size_t k = 0; k < p.palette.size(); ++k) p.palette[k] = static_cast<uint8_t>(rng() % 16);
    const int units = units_per_line(p);
    for (int line = 0; line < height; ++line)
        for (int u = 0; u < units; ++u) {
            if (static_cast<int>(rng() % 100) >= repeat_percent) continue;
            const MagCopyPosition from = MAG_COPY_FROM[1 + rng() % 15];
            if (u >= from.units_left && line >= from.lines_up)
                copy_unit(p, line, u, line - from.lines_up, u - from.units_left);
        }
    return p;
}

MagPicture picture_for_position(std::mt19937& rng, uint8_t n, uint16_t width, uint16_t height) {
    MagPicture p = random_picture(rng, 0, 0, width, height, 0);
    const MagCopyPosition from = MAG_COPY_FROM.at(n);
    const int units = units_per_line(p);
    for (int line = from.lines_up; line < height; ++line)
        for (int u = from.units_left; u < units; ++u)
            if (rng() % 4 != 0) copy_unit(p, line, u, line - from.lines_up, u - from.units_left);
    return p;
}

uint8_t expected_colour(const MagPicture& p, int sx, int sy) {
    int px = sx - p.x, py = sy - p.y;
    if (px < 0 || py < 0 || px >= p.width || py >= p.height) return 0;
    return p.pixels[static_cast<size_t>(py) * p.width + px];
}

uint8_t planar_colour(ConstWorkingImage image, int x, int y) {
    const size_t cell = static_cast<size_t>(x / 8) * COLUMN_BYTES + static_cast<size_t>(y) * CELL_BYTES;
    uint8_t colour = 0;
    for (int plane = 0; plane < 4; ++plane)
        colour |= static_cast<uint8_t>(((image[cell + plane] >> (7 - x % 8)) & 1) << plane);
    return colour;
}

uint8_t packed_colour(ConstWorkingImage image, int x, int y) {
    const size_t cell = static_cast<size_t>(x / 8) * COLUMN_BYTES + static_cast<size_t>(y) * CELL_BYTES;
    const uint8_t byte = image[cell + (x % 8) / 2];
    return x % 2 == 0 ? byte >> 4 : byte & 15;
}

std::pair<MagPicture, MagPicture> split_pair(const MagPicture& picture) {
    MagPicture low = picture, high = picture;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        low.pixels[i] = picture.pixels[i] & 3;
        high.pixels[i] = picture.pixels[i] >> 2;
    }
    return {low, high};
}

MagSections sections_with_only_position(const MagPicture& picture, uint8_t n) {
    MagWriteOptions only;
    only.preference = {};
    only.preference[0] = n;
    only.keep_line_above = false;
    return mag_sections(picture, only);
}

size_t header_start(const std::vector<uint8_t>& file) {
    auto zero = std::find(file.begin(), file.end(), uint8_t{0});
    if (zero == file.end()) throw std::logic_error("no header start in the fixture");
    return static_cast<size_t>(zero - file.begin());
}

void set_header_u16(std::vector<uint8_t>& file, size_t field, uint16_t value) {
    const size_t at = header_start(file) + field;
    file.at(at) = static_cast<uint8_t>(value);
    file.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void set_header_u32(std::vector<uint8_t>& file, size_t field, uint32_t value) {
    const size_t at = header_start(file) + field;
    for (size_t i = 0; i < 4; ++i) file.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t header_u32(const std::vector<uint8_t>& file, size_t field) {
    const size_t at = header_start(file) + field;
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(file.at(at + i)) << (8 * i);
    return v;
}

std::vector<uint8_t> cut_to(const std::vector<uint8_t>& file, size_t size) {
    return std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(size, file.size())));
}

std::vector<uint8_t> blank_image() { return std::vector<uint8_t>(IMAGE_BYTES, 0); }

}  // namespace planox::test
