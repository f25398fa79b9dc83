#include "mag/mki_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "mag/mag_format.h"

namespace planox {

namespace {

constexpr size_t SIGNATURE_BYTES = 8;
constexpr char SIGNATURE_A[] = "MAKI01A ";
constexpr char SIGNATURE_B[] = "MAKI01B ";
static_assert(sizeof SIGNATURE_A == SIGNATURE_BYTES + 1 && sizeof SIGNATURE_B == SIGNATURE_BYTES + 1);

// Header fields, from the start of the file, each a big-endian 16-bit number.
constexpr size_t FLAG_B_SIZE_AT = 32;
constexpr size_t PIXEL_A_SIZE_AT = 34;
constexpr size_t PIXEL_B_SIZE_AT = 36;
constexpr size_t EXTENSION_AT = 38;
constexpr size_t X_START_AT = 40, Y_START_AT = 42;
constexpr size_t X_END_AT = 44, Y_END_AT = 46;  // one past the last column and line
constexpr size_t PALETTE_AT = 48;
constexpr size_t FLAG_A_AT = PALETTE_AT + MAG_PALETTE_BYTES;  // 96
constexpr size_t FLAG_A_BYTES = 1000;
constexpr size_t FLAG_B_AT = FLAG_A_AT + FLAG_A_BYTES;  // 1,096

constexpr uint16_t EXTENSION_200_LINES = 0x0001;
constexpr uint16_t EXTENSION_DIGITAL = 0x0002;

// The screen: 640 x 400 pixels, a byte holds two (the left one in the high nibble).
constexpr uint32_t SCREEN_PIXELS_WIDE = 640;
constexpr uint32_t SCREEN_LINES_HIGH = 400;
constexpr uint32_t LINE_BYTES = SCREEN_PIXELS_WIDE / 2;
// A flag A bit covers a block of 4 bytes (8 pixels) by 4 lines.
constexpr uint32_t BLOCK_BYTES = 4;
constexpr uint32_t BLOCK_LINES = 4;
constexpr uint32_t BLOCKS_PER_ROW = LINE_BYTES / BLOCK_BYTES;  // 80
constexpr uint32_t BLOCK_ROWS = SCREEN_LINES_HIGH / BLOCK_LINES;  // 100
static_assert(BLOCKS_PER_ROW * BLOCK_ROWS == FLAG_A_BYTES * 8);
constexpr size_t FLAG_B_PER_BLOCK = 2;  // 4 lines of a 4-bit nibble

// How far up the line lies that a decoded line is XORed with.
constexpr uint32_t XOR_LINES_A = 2;
constexpr uint32_t XOR_LINES_B = 4;

constexpr uint32_t LEVEL_TO_8_BITS = 17;
constexpr uint8_t DIGITAL_BLUE = 1, DIGITAL_RED = 2, DIGITAL_GREEN = 4;
constexpr uint8_t FULL_LEVEL = 255;

uint16_t load_be16(std::span<const uint8_t> file, size_t at) {
    return static_cast<uint16_t>(file[at] << 8 | file[at + 1]);
}

std::vector<MagRgb> read_palette(std::span<const uint8_t> file, bool digital) {
    std::vector<MagRgb> palette(MAG_COLOURS);
    for (size_t k = 0; k < MAG_COLOURS; ++k) {
        if (digital) {
            // The pixel's own bits are the colour; its top bit (the intensity) is not shown.
            const auto on = [&](uint8_t bit) { return static_cast<uint8_t>(k & bit ? FULL_LEVEL : 0); };
            palette[k] = {on(DIGITAL_RED), on(DIGITAL_GREEN), on(DIGITAL_BLUE)};
            continue;
        }
        for (size_t b = 0; b < 3; ++b)
            palette[k][MAG_STORED_COMPONENT[b]] =
                static_cast<uint8_t>((file[PALETTE_AT + 3 * k + b] >> MAG_LEVEL_SHIFT) * LEVEL_TO_8_BITS);
    }
    return palette;
}

// The decode of the whole screen, block row by block row, the three streams each read forwards
// within its own bounds.
class Screen {
public:
    Screen(std::span<const uint8_t> file, uint32_t xor_lines)
        : file_(file), xor_lines_(xor_lines), bytes_(size_t{LINE_BYTES} * SCREEN_LINES_HIGH, 0) {
        const size_t flag_b_size = load_be16(file, FLAG_B_SIZE_AT);
        const size_t pixel_size = size_t{load_be16(file, PIXEL_A_SIZE_AT)} + load_be16(file, PIXEL_B_SIZE_AT);
        flag_b_ = FLAG_B_AT;
        flag_b_end_ = std::min(file.size(), FLAG_B_AT + flag_b_size);
        pixel_ = FLAG_B_AT + flag_b_size;
        pixel_end_ = std::min(file.size(), pixel_ + pixel_size);
    }

    // Decodes the 4 lines of block row `row`; on a fault says where, and which line it stopped in.
    MagImageFault block_row(uint32_t row, size_t& fault_at, uint32_t& fault_line) {
        std::array<std::array<uint8_t, BLOCKS_PER_ROW>, BLOCK_LINES> nibbles{};
        fault_line = row * BLOCK_LINES;
        for (uint32_t c = 0; c < BLOCKS_PER_ROW; ++c) {
            const size_t bit = size_t{row} * BLOCKS_PER_ROW + c;
            // Flag A is whole here (read_mki_image checks the file holds it).
            if (!((file_[FLAG_A_AT + bit / 8] >> (7 - bit % 8)) & 1)) continue;
            for (size_t i = 0; i < FLAG_B_PER_BLOCK; ++i) {
                if (flag_b_ >= flag_b_end_) {
                    fault_at = flag_b_;
                    return MagImageFault::flag_b_cut;
                }
                const uint8_t two_lines = file_[flag_b_++];
                nibbles[2 * i][c] = two_lines >> 4;
                nibbles[2 * i + 1][c] = two_lines & 15;
            }
        }
        for (uint32_t k = 0; k < BLOCK_LINES; ++k) {
            const uint32_t y = row * BLOCK_LINES + k;
            uint8_t* line = bytes_.data() + size_t{y} * LINE_BYTES;
            const uint8_t* above = y >= xor_lines_ ? line - size_t{xor_lines_} * LINE_BYTES : nullptr;
            for (uint32_t x = 0; x < LINE_BYTES; ++x) {
                uint8_t v = 0;
                if ((nibbles[k][x / BLOCK_BYTES] >> (BLOCK_BYTES - 1 - x % BLOCK_BYTES)) & 1) {
                    if (pixel_ >= pixel_end_) {
                        fault_at = pixel_;
                        fault_line = y;
                        return MagImageFault::pixels_cut;
                    }
                    v = file_[pixel_++];
                }
                line[x] = above ? v ^ above[x] : v;
            }
        }
        return MagImageFault::none;
    }

    uint8_t pixel(uint32_t x, uint32_t y) const {
        const uint8_t two = bytes_[size_t{y} * LINE_BYTES + x / 2];
        return x % 2 ? two & 15 : two >> 4;
    }

private:
    std::span<const uint8_t> file_;
    uint32_t xor_lines_;
    std::vector<uint8_t> bytes_;
    size_t flag_b_ = 0, flag_b_end_ = 0, pixel_ = 0, pixel_end_ = 0;
};

}  // namespace

std::optional<MagImageKind> picture_kind(std::span<const uint8_t> file) {
    if (file.size() < SIGNATURE_BYTES) return std::nullopt;
    const auto is = [&](const char* signature) { return std::memcmp(file.data(), signature, SIGNATURE_BYTES) == 0; };
    if (is(MAG_SIGNATURE)) return MagImageKind::mag;
    if (is(SIGNATURE_A)) return MagImageKind::maki01a;
    if (is(SIGNATURE_B)) return MagImageKind::maki01b;
    return std::nullopt;
}

std::optional<MkiHeader> parse_mki_header(std::span<const uint8_t> file) {
    const auto kind = picture_kind(file);
    if (!kind || *kind == MagImageKind::mag || file.size() < FLAG_A_AT) return std::nullopt;
    MkiHeader h;
    h.kind = *kind;
    const auto text = file.subspan(SIGNATURE_BYTES, FLAG_B_SIZE_AT - SIGNATURE_BYTES);
    h.text_end = SIGNATURE_BYTES + static_cast<size_t>(std::find(text.begin(), text.end(), MAG_COMMENT_END) - text.begin());
    h.flag_b_size = load_be16(file, FLAG_B_SIZE_AT);
    h.pixel_a_size = load_be16(file, PIXEL_A_SIZE_AT);
    h.pixel_b_size = load_be16(file, PIXEL_B_SIZE_AT);
    h.extension = load_be16(file, EXTENSION_AT);
    h.x_start = load_be16(file, X_START_AT);
    h.y_start = load_be16(file, Y_START_AT);
    h.x_end = load_be16(file, X_END_AT);
    h.y_end = load_be16(file, Y_END_AT);
    std::copy_n(file.begin() + PALETTE_AT, h.palette.size(), h.palette.begin());
    return h;
}

MagImageRead read_mki_image(std::span<const uint8_t> file, const MagImageOptions& options) {
    PictureReading r;
    MagImageFacts& f = r.facts;
    const auto kind = picture_kind(file);
    if (!kind || *kind == MagImageKind::mag) return r.refuse(MagImageFault::no_signature, 0);
    f.kind = *kind;
    f.header_at = FLAG_B_SIZE_AT;
    // The header and the palette have fixed places before flag A: a file ending among them is cut.
    if (file.size() < FLAG_A_AT) return r.refuse(MagImageFault::header_cut, file.size());

    const uint16_t extension = load_be16(file, EXTENSION_AT);
    f.lines_200 = (extension & EXTENSION_200_LINES) != 0;
    f.digital = (extension & EXTENSION_DIGITAL) != 0;
    f.colours = f.digital ? 8 : 16;
    f.mode = static_cast<uint8_t>((f.lines_200 ? MAG_MODE_200_LINES : 0) | (f.digital ? MAG_MODE_DIGITAL_8_COLOURS : 0));
    r.read.picture.palette = read_palette(file, f.digital);

    // The shown rectangle must lie on the screen and hold at least one pixel.
    const uint16_t x1 = load_be16(file, X_START_AT), y1 = load_be16(file, Y_START_AT);
    const uint16_t x2 = load_be16(file, X_END_AT), y2 = load_be16(file, Y_END_AT);
    if (x2 > SCREEN_PIXELS_WIDE) return r.refuse(MagImageFault::off_screen, X_END_AT);
    if (x1 >= x2) return r.refuse(MagImageFault::off_screen, X_START_AT);
    if (y2 > SCREEN_LINES_HIGH) return r.refuse(MagImageFault::off_screen, Y_END_AT);
    if (y1 >= y2) return r.refuse(MagImageFault::off_screen, Y_START_AT);
    f.left = x1;
    f.top = y1;
    f.width = uint32_t{x2} - x1;
    f.height = uint32_t{y2} - y1;
    if (uint64_t{f.width} * f.height > options.max_pixels) return r.refuse(MagImageFault::too_large, X_START_AT);

    MagImage& picture = r.read.picture;
    // Flag B begins behind the whole of flag A, so a file that ends inside flag A has no flag B
    // at all: the fault is where flag A ends, in the first block row whose bits are missing.
    if (file.size() < FLAG_B_AT) {
        r.fault(MagImageFault::flag_a_cut, file.size(),
                static_cast<uint32_t>((file.size() - FLAG_A_AT) * 8 / BLOCKS_PER_ROW * BLOCK_LINES));
        if (options.partial) picture.pixels.assign(size_t{f.width} * f.height, 0);
        return r.done();
    }

    // Likewise a file that ends inside flag B (as its header sizes it) has no pixel data: the
    // fault is where it ends, in the block row of the first block whose flag B bytes are missing.
    const size_t flag_b_size = load_be16(file, FLAG_B_SIZE_AT);
    if (file.size() < FLAG_B_AT + flag_b_size) {
        const size_t blocks_held = (file.size() - FLAG_B_AT) / FLAG_B_PER_BLOCK;
        size_t marked = 0, bit = 0;
        for (; bit < FLAG_A_BYTES * 8; ++bit)
            if ((file[FLAG_A_AT + bit / 8] >> (7 - bit % 8)) & 1 && marked++ == blocks_held) break;
        // Flag A may need fewer flag B bytes than the file lost: then only the pixel data is
        // missing, from line 0 on.
        r.fault(MagImageFault::flag_b_cut, file.size(),
                bit < FLAG_A_BYTES * 8 ? static_cast<uint32_t>(bit / BLOCKS_PER_ROW * BLOCK_LINES) : 0);
        if (options.partial) picture.pixels.assign(size_t{f.width} * f.height, 0);
        return r.done();
    }

    // The screen is 128,000 bytes whatever the file says, so it is decoded whole before the
    // rectangle is taken from it; with `partial` the lines before a fault are kept.
    Screen screen(file, *kind == MagImageKind::maki01b ? XOR_LINES_B : XOR_LINES_A);
    uint32_t lines_done = SCREEN_LINES_HIGH;
    for (uint32_t row = 0; row < BLOCK_ROWS; ++row) {
        size_t at = 0;
        uint32_t line = 0;
        const MagImageFault fault = screen.block_row(row, at, line);
        if (fault == MagImageFault::none) continue;
        r.fault(fault, at, line);
        if (!options.partial) return r.done();
        lines_done = line;
        break;
    }
    picture.pixels.resize(size_t{f.width} * f.height);
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x)
            picture.pixels[size_t{y} * f.width + x] = screen.pixel(f.left + x, f.top + y);
    picture.whole_lines = std::clamp(lines_done, f.top, f.top + f.height) - f.top;
    return r.done();
}

std::string mki_image_fault_text(const MagImageRead& read) {
    std::string text = mag_image_fault_name(read.fault);
    const MagImageFacts& f = read.picture.facts;
    switch (read.fault) {
        case MagImageFault::none:
        case MagImageFault::no_signature: break;
        case MagImageFault::header_cut: text += " (the file ends at byte " + with_commas(read.fault_at) + ")"; break;
        case MagImageFault::off_screen: text += " (the field at byte " + with_commas(read.fault_at) + ")"; break;
        case MagImageFault::too_large:
            text += ": " + with_commas(f.width) + " x " + with_commas(f.height) + " (the size at byte " +
                    with_commas(read.fault_at) + ")";
            break;
        default:
            // The whole screen is decoded, so the line is the screen's.
            text += " at byte " + with_commas(read.fault_at) + ", in line " + with_commas(read.fault_line) +
                    " of the screen's lines 0 to " + with_commas(SCREEN_LINES_HIGH - 1);
            break;
    }
    return text;
}

}  // namespace planox
