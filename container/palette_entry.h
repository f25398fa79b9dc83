// Palette jobs (-R): copying or mixing 16-colour palettes into palette entries.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/result.h"
#include "container/container_file.h"

namespace planox {

// 16 entries of red, green, blue in colour-index order.
using Palette = std::array<uint8_t, PALETTE_BYTES>;

// Runs the palette job: max(n, 1) steps, each appending one entry copied from `first_source` or,
// when `second_source` is not empty, mixed from both at the step's percentage between x and y.
Result palette_job(const std::string& container_name, const std::string& first_source,
                   const std::string& second_source, int16_t x, int16_t y, int16_t n);

// Reads the palette of a ".rgb" file or a 16-colour MAG file opened under `open_name`; lowers the
// extension of `shown_name` (the name shown and stored). RESULT_OK or RESULT_FILE after P1/P2.
Result read_palette(Palette& palette, const std::string& open_name, std::string& shown_name);

// Appends one 65-byte palette entry. RESULT_OK or RESULT_FILE after W1/W2.
Result write_palette_entry(const std::string& container_name, const std::string& name, const Palette& palette);

}  // namespace planox
