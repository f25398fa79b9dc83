#include "inspect/mag_info.h"

#include <algorithm>
#include <cstdio>

#include "common/byte_io.h"
#include "inspect/screen_colours.h"
#include "mag/mag_format.h"
#include "mag/mag_reader.h"
#include "mag/palette_source.h"

namespace planox {

namespace {

MagTextRange text_range(std::span<const uint8_t> file, size_t from, size_t to) {
    to = std::min(to, file.size());
    return from < to ? MagTextRange{from, to} : MagTextRange{from, from};
}

MagStatus decoded_status(std::span<const uint8_t> file) {
    std::vector<uint8_t> scratch(IMAGE_BYTES, 0);
    return decode_mag_file(WorkingImage(scratch.data(), IMAGE_BYTES), file, 0);
}

}  // namespace

// The verdict is the reader's own; this only adds what the header shows about it.
std::optional<std::string> refusal_text(MagStatus fault, const MagHeader& h, std::span<const uint8_t> file) {
    switch (fault) {
        case MagStatus::ok: return std::nullopt;
        case MagStatus::not_16_colours: {
            char buf[128];
            std::snprintf(buf, sizeof buf, "screen mode 0x%02X is not 16 colours (%s)", h.mode,
                          h.mode & MAG_MODE_256_COLOURS         ? "bit 7: 256 colours"
                          : h.mode & MAG_MODE_DIGITAL_8_COLOURS ? "bit 2: digital 8 colours"
                                                                : "bit 1: 8 colours");
            return std::string(buf);
        }
        case MagStatus::too_wide:
            return "the image is " + std::to_string(cells_per_line(h.x_start, h.x_end) * MAG_CELL_PIXELS) +
                   " pixels wide in whole cells, more than 2,560";
        case MagStatus::header_cut:
            return std::string(mag_status_text(fault)) + ": the file holds " +
                   std::to_string(file.size() - h.header_pos) + " bytes from its start";
        default: return mag_status_text(fault);
    }
}

std::optional<ScreenRect> visible_rect(const MagHeader& h) {
    uint32_t x1 = std::min(h.x_start, h.x_end), x2 = std::max(h.x_start, h.x_end);
    uint32_t y1 = std::min(h.y_start, h.y_end), y2 = std::max(h.y_start, h.y_end);
    if (x1 >= static_cast<uint32_t>(SCREEN_WIDTH) || y1 >= static_cast<uint32_t>(SCREEN_LINES)) return std::nullopt;
    return ScreenRect{x1, y1, std::min<uint32_t>(x2, SCREEN_WIDTH - 1), std::min<uint32_t>(y2, SCREEN_LINES - 1)};
}

std::vector<Rgb> mag_file_palette(std::span<const uint8_t> file, const MagHeader& h) {
    return palette_from_entry(mag_header_levels(file, h.header_pos));
}

MagInfo describe_mag(std::span<const uint8_t> file) { return describe_mag(file, decoded_status(file)); }

MagInfo describe_mag(std::span<const uint8_t> file, MagStatus decoded) {
    MagInfo info;
    const MagHeaderRead read = parse_mag_header(file);
    info.read = read;
    std::optional<size_t> h;
    if (read.fault != MagStatus::no_header) h = read.header.header_pos;
    // The text block ends at its end-of-file mark, or at the header start when it has none.
    size_t text_end = h ? *h : std::min<size_t>(file.size(), MAG_HEADER_SEARCH_LIMIT);
    for (size_t i = MAG_SIGNATURE_BYTES; i < text_end; ++i)
        if (file[i] == MAG_COMMENT_END) {
            text_end = i;
            break;
        }
    info.signature = text_range(file, 0, std::min(text_end, MAG_SIGNATURE_BYTES));
    info.machine = text_range(file, MAG_MACHINE_AT, std::min(text_end, MAG_USER_AT));
    info.user = text_range(file, MAG_USER_AT, std::min(text_end, MAG_COMMENT_AT));
    info.comment = text_range(file, MAG_COMMENT_AT, text_end);
    if (h) {
        // Every field as stored, also those the reader does not use and those of a refused file.
        MagHeaderFields f;
        ByteReader r(file, *h);
        r.skip(1);
        f.at = *h;
        f.machine = r.u8();
        f.flags = r.u8();
        f.mode = r.u8();
        f.x_start = r.u16le();
        f.y_start = r.u16le();
        f.x_end = r.u16le();
        f.y_end = r.u16le();
        f.flag_a = r.u32le();
        f.flag_b = r.u32le();
        f.flag_b_size = r.u32le();
        f.pixels = r.u32le();
        f.pixel_size = r.u32le();
        f.cut_short = r.failed();
        info.header = f;
        if (file.size() >= *h + MAG_HEADER_BYTES) info.palette_at = *h + MAG_PALETTE_AT;
    }
    info.refusal = refusal_text(decoded, read.header, file);
    if (!info.refusal) info.covers = visible_rect(read.header);
    return info;
}

}  // namespace planox
