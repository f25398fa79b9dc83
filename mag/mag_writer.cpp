#include "mag/mag_writer.h"

#include <algorithm>
#include <cstring>

#include "common/byte_io.h"
#include "mag/mag_decoder.h"
#include "mag/mag_header.h"

namespace planox {

namespace {

constexpr uint32_t SECTIONS_START = MAG_HEADER_BYTES;  // right after the fields and the palette
constexpr uint32_t UNITS_PER_CELL = 2;
constexpr uint32_t PIXELS_PER_UNIT = 4;

// One line of units, each its 4 pixels packed as nibbles: byte 0 in the low 8 bits.
using UnitLine = std::vector<uint16_t>;

UnitLine pack_line(const MagPicture& picture, uint32_t line, uint32_t left_edge, uint32_t units) {
    UnitLine out(units);
    const int64_t first_pixel = static_cast<int64_t>(left_edge) - picture.x;
    for (uint32_t u = 0; u < units; ++u) {
        uint8_t nibbles[PIXELS_PER_UNIT] = {};
        for (uint32_t i = 0; i < PIXELS_PER_UNIT; ++i) {
            int64_t column = first_pixel + u * PIXELS_PER_UNIT + i;
            size_t index = static_cast<size_t>(line) * picture.width + static_cast<size_t>(column);
            if (column >= 0 && column < picture.width && line < picture.height && index < picture.pixels.size())
                nibbles[i] = picture.pixels[index] & 15;
        }
        out[u] = static_cast<uint16_t>((nibbles[0] << 4 | nibbles[1]) | (nibbles[2] << 4 | nibbles[3]) << 8);
    }
    return out;
}

}  // namespace

MagSections mag_sections(const MagPicture& picture, const MagWriteOptions& options) {
    MagSections s;
    s.mode = picture.mode;
    s.palette = picture.palette;
    const uint32_t width = std::max<uint32_t>(picture.width, 1);
    const uint32_t height = std::max<uint32_t>(picture.height, 1);
    s.x_start = picture.x;
    s.y_start = picture.y;
    s.x_end = static_cast<uint16_t>(picture.x + width - 1);
    s.y_end = static_cast<uint16_t>(picture.y + height - 1);
    const uint32_t left_edge = picture.x & ~7u;
    s.cells_per_line = ((static_cast<uint32_t>(s.x_end) | 7) + 1 - left_edge) / 8;
    const uint32_t units = s.cells_per_line * UNITS_PER_CELL;

    std::vector<UnitLine> lines;
    lines.reserve(height);
    s.flags.assign(static_cast<size_t>(height) * s.cells_per_line, 0);
    std::vector<uint8_t> nibble_above(units, 0), nibble_here(units, 0);
    for (uint32_t j = 0; j < height; ++j) {
        lines.push_back(pack_line(picture, j, left_edge, units));
        const UnitLine& here = lines.back();
        for (uint32_t u = 0; u < units; ++u) {
            auto matches = [&](uint8_t n) {
                const MagCopyPosition from = MAG_COPY_FROM[n];
                return n != 0 && u >= from.units_left && j >= from.lines_up &&
                       lines[j - from.lines_up][u - from.units_left] == here[u];
            };
            uint8_t chosen = 0;
            if (options.keep_line_above && matches(nibble_above[u])) {
                chosen = nibble_above[u];
            } else {
                for (uint8_t n : options.preference) {
                    if (n == 0 || n >= MAG_COPY_POSITIONS) break;
                    if (matches(n)) {
                        chosen = n;
                        break;
                    }
                }
            }
            nibble_here[u] = chosen;
            ++s.nibble_uses[chosen];
            if (chosen == 0) {
                s.pixels.push_back(static_cast<uint8_t>(here[u]));
                s.pixels.push_back(static_cast<uint8_t>(here[u] >> 8));
            }
        }
        for (uint32_t k = 0; k < s.cells_per_line; ++k)
            s.flags[static_cast<size_t>(j) * s.cells_per_line + k] =
                static_cast<uint8_t>(nibble_here[2 * k] << 4 | nibble_here[2 * k + 1]);
        std::swap(nibble_above, nibble_here);
    }
    return s;
}

size_t mag_header_position(const MagSections& sections) {
    return MAG_SIGNATURE_BYTES + sections.comment.size() + 1;
}

std::vector<uint8_t> assemble_mag(const MagSections& s) {
    // Flag A bits, most significant first, run on across lines; flag B holds the changed bytes.
    std::vector<uint8_t> flag_a, flag_b;
    const uint32_t cells = s.cells_per_line;
    const size_t line_count = cells ? s.flags.size() / cells : 0;
    uint32_t bit = 0;
    for (size_t j = 0; j < line_count; ++j) {
        for (uint32_t k = 0; k < cells; ++k, ++bit) {
            uint8_t above = j ? s.flags[(j - 1) * cells + k] : 0;
            uint8_t change = s.flags[j * cells + k] ^ above;
            if (bit % 8 == 0) flag_a.push_back(0);
            if (change) {
                flag_a.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
                flag_b.push_back(change);
            }
        }
    }

    std::vector<uint8_t> out(MAG_SIGNATURE_BYTES + s.comment.size());
    std::memcpy(out.data(), MAG_SIGNATURE, MAG_SIGNATURE_BYTES);
    std::memcpy(out.data() + MAG_SIGNATURE_BYTES, s.comment.data(), s.comment.size());
    out.push_back(MAG_COMMENT_END);
    const uint32_t flag_b_offset = SECTIONS_START + static_cast<uint32_t>(flag_a.size());
    const uint32_t pixel_offset = flag_b_offset + static_cast<uint32_t>(flag_b.size());
    //  0 mark  1 machine  2 flags  3 mode  4 x_start  6 y_start  8 x_end  10 y_end
    // 12 flag A offset  16 flag B offset  20 flag B size  24 pixel offset  28 pixel size
    out.insert(out.end(), {0, 0, 0, s.mode});
    for (uint16_t v : {s.x_start, s.y_start, s.x_end, s.y_end}) append_u16le(out, v);
    for (uint32_t v : {SECTIONS_START, flag_b_offset, static_cast<uint32_t>(flag_b.size()), pixel_offset,
                       static_cast<uint32_t>(s.pixels.size())})
        append_u32le(out, v);
    // Palette as green, red, blue; a level fills both nibbles so its top 4 bits carry it.
    for (size_t k = 0; k < MAG_COLOURS; ++k)
        for (size_t c : MAG_STORED_COMPONENT) out.push_back(static_cast<uint8_t>((s.palette[3 * k + c] & 15) * 0x11));
    out.insert(out.end(), flag_a.begin(), flag_a.end());
    out.insert(out.end(), flag_b.begin(), flag_b.end());
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

std::vector<uint8_t> write_mag(const MagPicture& picture) { return assemble_mag(mag_sections(picture)); }

}  // namespace planox
