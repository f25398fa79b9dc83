// What a MAG file's header says and planox's verdict on it, as plain values: zr7 mag prints them,
// the web page shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "inspect/indexed_picture.h"
#include "mag/mag_header.h"

namespace planox {

// Bytes [from, to) of the file.
struct MagTextRange {
    size_t from = 0, to = 0;
};

// The header fields as stored, read from the header start on.
struct MagHeaderFields {
    size_t at = 0;
    bool cut_short = false;  // the file ends inside the fixed fields (those missing read as 0)
    uint8_t machine = 0, flags = 0, mode = 0;
    uint16_t x_start = 0, y_start = 0, x_end = 0, y_end = 0;
    uint32_t flag_a = 0, flag_b = 0, flag_b_size = 0, pixels = 0, pixel_size = 0;
};

// Screen pixels, corners inclusive.
struct ScreenRect {
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct MagInfo {
    // The text block after the signature; each ends at the comment's end-of-file mark.
    MagTextRange signature, machine, user, comment;
    std::optional<MagHeaderFields> header;
    std::optional<size_t> palette_at;   // the header's 48 palette bytes, when the file holds them
    std::optional<std::string> refusal;  // why planox refuses the file
    std::optional<ScreenRect> covers;    // accepted: the part of the screen it covers, if any
    MagHeaderRead read;                  // the header as the reader parsed it
};

// The header of `file` and the verdict, with the decoder run to find damaged data.
MagInfo describe_mag(std::span<const uint8_t> file);
// The same for a file whose verdict `decoded` a load has already found: nothing is decoded again.
MagInfo describe_mag(std::span<const uint8_t> file, MagStatus decoded);

// Why the reader refuses a file with the status `fault` and the header `h`, in words, or empty
// when `fault` is ok.
std::optional<std::string> refusal_text(MagStatus fault, const MagHeader& h, std::span<const uint8_t> file);

// The part of the image's own rectangle that lies on the screen.
std::optional<ScreenRect> visible_rect(const MagHeader& h);

// The palette of the header as a picture shows it; bytes the file lacks count as 0.
std::vector<Rgb> mag_file_palette(std::span<const uint8_t> file, const MagHeader& h);

}  // namespace planox
