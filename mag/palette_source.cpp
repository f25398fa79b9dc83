#include "mag/palette_source.h"

#include <algorithm>

#include "common/byte_io.h"
#include "mag/mag_format.h"
#include "mag/mag_header.h"

namespace planox {

namespace {

constexpr char RGB_EXTENSION[] = ".rgb";
constexpr int32_t FULL_PERCENT = 100;
constexpr int COLOURS = MAG_COLOURS;
constexpr int MIX_GROUP = 4;  // colour k mixes colour k mod 4 of the first source with k div 4 of the second

}  // namespace

const char* palette_source_status_text(PaletteSourceStatus status) {
    switch (status) {
        case PaletteSourceStatus::ok: return "ok";
        case PaletteSourceStatus::not_16_colour_mag: return "not a 16-colour MAG file";
    }
    return "unknown status";
}

void lower_extension(std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return;
    for (size_t i = dot; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
}

bool is_rgb_name(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot != std::string_view::npos && name.substr(dot) == RGB_EXTENSION;
}

PaletteSource rgb_palette(std::span<const uint8_t> file) {
    PaletteSource source;
    std::copy_n(file.begin(), std::min(file.size(), PALETTE_BYTES), source.palette.begin());
    return source;
}

// The header starts at the first zero byte after the signature, wherever it is; its mode byte
// must be there. A palette cut short keeps 0 in what is missing.
PaletteSource mag_palette(std::span<const uint8_t> file) {
    PaletteSource source;
    const bool signed_as_mag = has_mag_signature(file);
    const auto zero = std::find(file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), MAG_SIGNATURE_BYTES)),
                                file.end(), uint8_t{0});
    const size_t header = static_cast<size_t>(zero - file.begin());
    ByteReader mode_field(file, header + MAG_MODE_AT);
    const uint8_t mode = mode_field.u8();
    // Unlike the MAG reader, a palette source may have no mode bit but the 200-line one.
    if (!signed_as_mag || zero == file.end() || mode_field.failed() || (mode & ~MAG_MODE_200_LINES) != 0) {
        source.status = PaletteSourceStatus::not_16_colour_mag;
        return source;
    }
    source.palette = mag_header_levels(file, header);
    return source;
}

Palette mag_header_levels(std::span<const uint8_t> file, size_t header_pos) {
    Palette palette{};
    ByteReader levels(file, header_pos + MAG_PALETTE_AT);
    for (int k = 0; k < COLOURS; ++k)
        for (size_t component : MAG_STORED_COMPONENT) {  // green, red, blue into red, green, blue
            const uint8_t v = levels.u8();
            if (levels.failed()) return palette;
            palette[3 * k + component] = static_cast<uint8_t>(v >> MAG_LEVEL_SHIFT);
        }
    return palette;
}

int16_t step_percent(int16_t x, int16_t y, int16_t n, int i) {
    if (n <= 0) return x;
    int32_t share = (static_cast<int32_t>(y) - x) * i / n;
    return static_cast<int16_t>(x + share);
}

// Each component is taken through a signed 16-bit sum before the division; nothing is clamped,
// and the low 8 bits are kept.
Palette mix_palettes(const Palette& a, const Palette& b, int16_t p) {
    Palette out{};
    for (int k = 0; k < COLOURS; ++k)
        for (int c = 0; c < 3; ++c) {
            int32_t sum = a[3 * (k % MIX_GROUP) + c] * int32_t{p} + b[3 * (k / MIX_GROUP) + c] * (FULL_PERCENT - p);
            int16_t wrapped = static_cast<int16_t>(static_cast<uint16_t>(sum));
            out[3 * k + c] = static_cast<uint8_t>(wrapped / FULL_PERCENT);
        }
    return out;
}

}  // namespace planox
