#include "mag/mag_image.h"

#include <algorithm>
#include <cstring>

#include "common/byte_io.h"
#include "mag/mag_decoder.h"
#include "mag/mag_format.h"
#include "mag/mag_header.h"
#include "mag/mki_image.h"

namespace planox {

namespace {

constexpr size_t UNIT_BYTES = 2;
constexpr size_t CELL_BYTES_ANY_MODE = 2 * UNIT_BYTES;
constexpr uint32_t PIXELS_PER_CELL_256 = 4;
constexpr size_t PALETTE_256_COLOURS = 256;
constexpr uint32_t LEVEL_TO_8_BITS = 17;  // a 4-bit level k shows as 17 k
constexpr int FLAG_A_BITS = 8;
// Lines kept for copies: a copy reaches at most 16 lines up, so 32 slots (a power of two) do.
constexpr uint32_t KEPT_LINES = 32;
static_assert(KEPT_LINES > 16);

// The digital screen's fixed colours: bit 0 of a pixel is blue, bit 1 red, bit 2 green.
constexpr uint8_t DIGITAL_BLUE = 1, DIGITAL_RED = 2, DIGITAL_GREEN = 4;
constexpr uint8_t FULL_LEVEL = 255;

std::vector<MagRgb> read_palette(std::span<const uint8_t> file, const MagImageFacts& f) {
    const size_t count = f.colours == 256 ? PALETTE_256_COLOURS : MAG_COLOURS;
    std::vector<MagRgb> palette(count, MagRgb{0, 0, 0});
    if (f.digital) {
        for (size_t k = 0; k < count; ++k) {
            const auto on = [&](uint8_t bit) { return static_cast<uint8_t>(k & bit ? FULL_LEVEL : 0); };
            palette[k] = {on(DIGITAL_RED), on(DIGITAL_GREEN), on(DIGITAL_BLUE)};
        }
        return palette;
    }
    // Stored green, red, blue; bytes the file lacks count as 0, as the converter reads them.
    const size_t at = f.header_at + MAG_PALETTE_AT;
    for (size_t k = 0; k < count; ++k)
        for (size_t b = 0; b < 3; ++b) {
            const size_t pos = at + 3 * k + b;
            const uint8_t stored = pos < file.size() ? file[pos] : 0;
            palette[k][MAG_STORED_COMPONENT[b]] =
                f.colours == 256 ? stored : static_cast<uint8_t>((stored >> MAG_LEVEL_SHIFT) * LEVEL_TO_8_BITS);
        }
    return palette;
}

// Pixels `skip` to `skip + width` of a 16-colour line, a nibble each (the high one first), as one
// index a byte. The middle loop is one byte in, two out, which the compiler turns into vector code.
void expand_nibbles(const uint8_t* line, uint32_t skip, uint32_t width, uint8_t* row) {
    const uint8_t* src = line + skip / 2;
    uint8_t* end = row + width;
    if (skip & 1 && row < end) *row++ = *src++ & 15;
    const size_t pairs = static_cast<size_t>(end - row) / 2;
    for (size_t i = 0; i < pairs; ++i) {
        row[2 * i] = src[i] >> 4;
        row[2 * i + 1] = src[i] & 15;
    }
    if (row + 2 * pairs < end) row[2 * pairs] = src[pairs] >> 4;
}

// Units whose copy from the left may reach before the line's first unit: those of the first two
// cells (no copy reaches more than 4 units left).
constexpr uint32_t UNITS_NEAR_START = 4;
static_assert(std::all_of(MAG_COPY_FROM.begin(), MAG_COPY_FROM.end(),
                          [](MagCopyPosition p) { return p.units_left <= UNITS_NEAR_START; }));

// The decode proper: three cursors read strictly forwards, the flag line, and the last lines in a
// ring for the copies. A line whose flags and literals surely lie inside the file (room for a flag
// B byte a cell and a literal a unit) is decoded without a check per cell; near the end of
// the file the checked path finds the exact byte where the data runs out.
class Decoder {
public:
    Decoder(std::span<const uint8_t> file, uint32_t cells, size_t flag_a, size_t flag_b, size_t pixel)
        : file_(file), cells_(cells), line_bytes_(size_t{cells} * CELL_BYTES_ANY_MODE), flag_a_(flag_a),
          flag_b_(flag_b), pixel_(pixel), flags_(cells, 0), ring_(line_bytes_ * (KEPT_LINES + 1), 0) {}

    // Decodes line y (lines are decoded in order from 0). On a fault, the units decoded so far
    // stay in the line and the rest are colour 0.
    MagImageFault line(uint32_t y, size_t& fault_at) {
        uint8_t* out = slot(y);
        const MagImageFault fault = flags_inside() ? read_flags_fast() : read_flags_checked(fault_at);
        if (fault != MagImageFault::none) {
            std::memset(out, 0, line_bytes_);
            return fault;
        }
        return file_.size() - pixel_ >= line_bytes_ ? units<false>(y, out, fault_at) : units<true>(y, out, fault_at);
    }

    const uint8_t* decoded(uint32_t y) { return slot(y); }

private:
    uint8_t* slot(uint32_t y) { return ring_.data() + line_bytes_ * (y % KEPT_LINES); }
    // The ring's last slot stays colour 0: the lines above the first.
    size_t above_first() const { return line_bytes_ * KEPT_LINES; }

    bool flags_inside() const {
        const size_t flag_a_bytes = cells_ > static_cast<uint32_t>(bits_) ? (cells_ - bits_ + FLAG_A_BITS - 1) / FLAG_A_BITS : 0;
        return file_.size() - flag_a_ >= flag_a_bytes && file_.size() - flag_b_ >= cells_;
    }

    // A cell whose flag A bit is set takes the next flag B byte. Flag B is read at most once a
    // cell, which flags_inside has room for, so the byte may be read whether or not it is taken.
    MagImageFault read_flags_fast() {
        const uint8_t* file = file_.data();
        uint8_t* flags = flags_.data();
        auto take = [&](uint32_t k, uint32_t byte, int bit_at) {
            const uint32_t bit = (byte >> bit_at) & 1;
            flags[k] ^= static_cast<uint8_t>(file[flag_b_] & (0u - bit));
            flag_b_ += bit;
        };
        uint32_t k = 0;
        for (; bits_ > 0 && k < cells_; ++k) take(k, byte_, --bits_);
        // Whole flag A bytes, 8 cells at a time; a zero byte (most of a flat picture) changes nothing.
        for (; cells_ - k >= static_cast<uint32_t>(FLAG_A_BITS); k += FLAG_A_BITS) {
            const uint32_t whole = file[flag_a_++];
            if (whole == 0) continue;
            for (int i = 0; i < FLAG_A_BITS; ++i) take(k + i, whole, FLAG_A_BITS - 1 - i);
        }
        if (k < cells_) {
            byte_ = file[flag_a_++];
            bits_ = FLAG_A_BITS;
            for (; k < cells_; ++k) take(k, byte_, --bits_);
        }
        return MagImageFault::none;
    }

    MagImageFault read_flags_checked(size_t& fault_at) {
        for (uint32_t k = 0; k < cells_; ++k) {
            if (bits_ == 0) {
                if (flag_a_ >= file_.size()) {
                    fault_at = flag_a_;
                    return MagImageFault::flag_a_cut;
                }
                byte_ = file_[flag_a_++];
                bits_ = FLAG_A_BITS;
            }
            if ((byte_ >> --bits_) & 1) {
                if (flag_b_ >= file_.size()) {
                    fault_at = flag_b_;
                    return MagImageFault::flag_b_cut;
                }
                flags_[k] ^= file_[flag_b_++];
            }
        }
        return MagImageFault::none;
    }

    // The units of line y from its flags: a literal takes the next 2 pixel bytes, a copy the unit
    // at its position, read after the units before it in the line are stored. A copy from left of
    // the line's first unit or above the first line is colour 0. CHECKED tests the room for each
    // literal; without it the caller has made sure of room for the whole line. The cursors are
    // locals: the stores into the line could otherwise alias them.
    template <bool CHECKED>
    MagImageFault units(uint32_t y, uint8_t* out, size_t& fault_at) {
        // Where each flag nibble copies unit 0 of this line from, as a place in the ring.
        std::array<ptrdiff_t, MAG_COPY_POSITIONS> from{};
        for (int n = 1; n < MAG_COPY_POSITIONS; ++n) {
            const MagCopyPosition p = MAG_COPY_FROM[n];
            const size_t line = p.lines_up > y ? above_first() : static_cast<size_t>(slot(y - p.lines_up) - ring_.data());
            from[n] = static_cast<ptrdiff_t>(line) - static_cast<ptrdiff_t>(UNIT_BYTES * p.units_left);
        }
        const uint8_t* const ring = ring_.data();
        const uint8_t* const flags = flags_.data();
        const uint8_t* const end = file_.data() + file_.size();
        const uint8_t* pixel = file_.data() + pixel_;
        // Stores unit u; false when its literal is not in the file (the rest of the line is then colour 0).
        auto put = [&](uint32_t u, uint32_t nibble, bool near_start) {
            uint8_t* dst = out + UNIT_BYTES * u;
            if (!CHECKED && !near_start) {  // no test of the file or of the left edge: a select, not a branch
                const bool literal = nibble == 0;
                std::memcpy(dst, literal ? pixel : ring + from[nibble] + UNIT_BYTES * u, UNIT_BYTES);
                pixel += literal ? UNIT_BYTES : 0;
                return true;
            }
            if (nibble == 0) {
                if (CHECKED && static_cast<size_t>(end - pixel) < UNIT_BYTES) {
                    std::memset(dst, 0, line_bytes_ - UNIT_BYTES * u);
                    return false;
                }
                std::memcpy(dst, pixel, UNIT_BYTES);
                pixel += UNIT_BYTES;
            } else if (near_start && MAG_COPY_FROM[nibble].units_left > u) {
                std::memset(dst, 0, UNIT_BYTES);
            } else {
                std::memcpy(dst, ring + from[nibble] + UNIT_BYTES * u, UNIT_BYTES);
            }
            return true;
        };
        const uint32_t units = 2 * cells_;
        bool whole = true;
        uint32_t u = 0;
        for (; whole && u < std::min(units, UNITS_NEAR_START); ++u)
            whole = put(u, u % 2 ? flags[u / 2] & 15 : flags[u / 2] >> 4, true);
        for (; whole && u < units; u += 2) {
            const uint8_t flag = flags[u / 2];
            if (!CHECKED && flag == 0) {  // the commonest cell: two literals
                std::memcpy(out + UNIT_BYTES * u, pixel, CELL_BYTES_ANY_MODE);
                pixel += CELL_BYTES_ANY_MODE;
                continue;
            }
            whole = put(u, flag >> 4, false) && put(u + 1, flag & 15, false);
        }
        pixel_ = static_cast<size_t>(pixel - file_.data());
        if (whole) return MagImageFault::none;
        fault_at = pixel_;
        return MagImageFault::pixels_cut;
    }

    std::span<const uint8_t> file_;
    uint32_t cells_;
    size_t line_bytes_;
    size_t flag_a_, flag_b_, pixel_;
    uint8_t byte_ = 0;
    int bits_ = 0;
    std::vector<uint8_t> flags_;
    std::vector<uint8_t> ring_;  // KEPT_LINES decoded lines, then a line of colour 0
};

}  // namespace

std::string mag_image_fault_text(const MagImageRead& read) {
    const MagImageFacts& f = read.picture.facts;
    if (f.kind != MagImageKind::mag) return mki_image_fault_text(read);
    std::string text = mag_image_fault_name(read.fault);
    switch (read.fault) {
        case MagImageFault::none:
        case MagImageFault::no_signature:
        case MagImageFault::no_header: break;
        case MagImageFault::header_cut: text += " (the file ends at byte " + with_commas(read.fault_at) + ")"; break;
        case MagImageFault::too_large:
            text += ": " + with_commas(f.width) + " x " + with_commas(f.height) + " (the size at byte " +
                    with_commas(read.fault_at) + ")";
            break;
        case MagImageFault::section_outside:
            text += " (the offset at byte " + with_commas(read.fault_at) + ")";
            break;
        default:
            // Lines count from 0, as on the screen.
            text += " at byte " + with_commas(read.fault_at) + ", in line " + with_commas(read.fault_line) +
                    " of lines 0 to " + with_commas(f.height - 1);
            break;
    }
    return text;
}

MagImageRead read_mag_image(std::span<const uint8_t> file, const MagImageOptions& options) {
    PictureReading r;
    MagImageFacts& f = r.facts;
    // The one place that tells the kinds apart: an older MAKI picture has a reader of its own.
    const auto kind = picture_kind(file);
    if (kind && *kind != MagImageKind::mag) return read_mki_image(file, options);
    if (!has_mag_signature(file)) return r.refuse(MagImageFault::no_signature, 0);

    // The header start is found as the converter finds it; its mode is not judged here.
    const size_t searched = std::min<size_t>(file.size(), MAG_HEADER_SEARCH_LIMIT);
    const void* zero = std::memchr(file.data(), 0, searched);
    if (!zero) return r.refuse(MagImageFault::no_header, searched);
    const size_t h = static_cast<size_t>(static_cast<const uint8_t*>(zero) - file.data());
    f.header_at = h;
    if (file.size() - h < MAG_HEADER_FIELD_BYTES) return r.refuse(MagImageFault::header_cut, file.size());
    const uint8_t* fields = file.data() + h;
    f.mode = fields[MAG_MODE_AT];
    const uint16_t x_start = load_le<uint16_t>(fields + MAG_X_START_AT), x_end = load_le<uint16_t>(fields + MAG_X_END_AT);
    const uint16_t y_start = load_le<uint16_t>(fields + MAG_Y_START_AT), y_end = load_le<uint16_t>(fields + MAG_Y_END_AT);
    const uint32_t x1 = std::min(x_start, x_end), x2 = std::max(x_start, x_end);
    const uint32_t y1 = std::min(y_start, y_end), y2 = std::max(y_start, y_end);

    const bool colours_256 = (f.mode & MAG_MODE_256_COLOURS) != 0;
    f.colours = colours_256 ? 256 : (f.mode & (MAG_MODE_8_COLOURS | MAG_MODE_DIGITAL_8_COLOURS)) ? 8 : 16;
    f.digital = !colours_256 && (f.mode & MAG_MODE_DIGITAL_8_COLOURS) != 0;
    f.lines_200 = (f.mode & MAG_MODE_200_LINES) != 0;
    f.left = x1;
    f.top = y1;
    f.width = x2 - x1 + 1;
    f.height = y2 - y1 + 1;
    r.read.picture.palette = read_palette(file, f);

    if (uint64_t{f.width} * f.height > options.max_pixels) return r.refuse(MagImageFault::too_large, h + MAG_X_START_AT);
    static constexpr size_t SECTION_FIELDS[] = {MAG_FLAG_A_OFFSET_AT, MAG_FLAG_B_OFFSET_AT, MAG_PIXEL_OFFSET_AT};
    size_t section[3];
    for (size_t i = 0; i < 3; ++i) {
        // 64-bit: a header position plus a 32-bit offset cannot wrap round to a small position.
        const uint64_t at = uint64_t{h} + load_le<uint32_t>(fields + SECTION_FIELDS[i]);
        if (at > file.size()) return r.refuse(MagImageFault::section_outside, h + SECTION_FIELDS[i]);
        section[i] = static_cast<size_t>(at);
    }

    const uint32_t cell_pixels = colours_256 ? PIXELS_PER_CELL_256 : MAG_CELL_PIXELS;
    const uint32_t first_cell = x1 / cell_pixels;
    const uint32_t cells = x2 / cell_pixels + 1 - first_cell;
    const uint32_t skip = x1 - first_cell * cell_pixels;  // pixels of the first cell left of the picture

    // Every cell of every line takes a flag A bit, so a flag A too short for the picture is damage
    // known before anything is allocated. The picture is then not kept (unless `partial` asks for
    // it), and the decode runs only to find the first fault, in the few lines the file can hold.
    const uint64_t lines_in_flag_a = (uint64_t{file.size() - section[0]} * FLAG_A_BITS) / cells;
    const bool keep = options.partial || lines_in_flag_a >= f.height;

    MagImage& picture = r.read.picture;
    if (keep) picture.pixels.assign(size_t{f.width} * f.height, 0);
    Decoder decoder(file, cells, section[0], section[1], section[2]);
    for (uint32_t y = 0; y < f.height; ++y) {
        size_t at = 0;
        const MagImageFault fault = decoder.line(y, at);
        // The line as far as it was decoded goes into the picture, then a fault ends the read.
        if (keep) {
            const uint8_t* line = decoder.decoded(y);
            uint8_t* row = picture.pixels.data() + size_t{y} * f.width;
            if (colours_256)
                std::memcpy(row, line + skip, f.width);
            else
                expand_nibbles(line, skip, f.width, row);
        }
        if (fault != MagImageFault::none) {
            r.fault(fault, at, y);
            if (!options.partial) picture.pixels.clear();
            return r.done();
        }
        picture.whole_lines = y + 1;
    }
    return r.done();
}

}  // namespace planox
