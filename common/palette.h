// A 16-colour palette as containers store it: 16 entries of red, green, blue in colour-index order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace planox {

inline constexpr size_t PALETTE_BYTES = 48;

using Palette = std::array<uint8_t, PALETTE_BYTES>;

}  // namespace planox
