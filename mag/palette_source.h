// Palette sources: the 48 bytes of a ".rgb" file or the header palette of a 16-colour MAG file,
// read from the file's bytes; and the mix of two palettes in percentage steps.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/palette.h"

namespace planox {

enum class PaletteSourceStatus {
    ok,
    not_16_colour_mag,  // bad signature, no screen mode before the end, or a mode bit other than bit 0
};

const char* palette_source_status_text(PaletteSourceStatus status);

struct PaletteSource {
    PaletteSourceStatus status = PaletteSourceStatus::ok;
    Palette palette{};  // bytes the source lacks stay 0
};

// The extension, from the last ".", in lower case: that is how a source's name is shown and stored.
void lower_extension(std::string& name);

// True when the name (extension already lowered) ends in ".rgb".
bool is_rgb_name(std::string_view name);

// A ".rgb" file: its first 48 bytes as they are.
PaletteSource rgb_palette(std::span<const uint8_t> file);

// A MAG file as a palette source: its header palette, 16 x (green, red, blue) with each level in
// the top 4 bits, as red, green, blue levels. The whole file is searched for the header start.
// This is the one rule for taking a MAG file's colours: planox -R and zr7 render --mag use it.
PaletteSource mag_palette(std::span<const uint8_t> file);

// The levels of the header palette of the header at `header_pos`, however the file's mode reads;
// bytes the file lacks stay 0.
Palette mag_header_levels(std::span<const uint8_t> file, size_t header_pos);

// Step i of n runs from x towards y; the product and the quotient are 32-bit, the result 16-bit.
int16_t step_percent(int16_t x, int16_t y, int16_t n, int i);

// Colour k mixes colour k mod 4 of `a` at p percent with colour k div 4 of `b` at 100 - p.
Palette mix_palettes(const Palette& a, const Palette& b, int16_t p);

}  // namespace planox
