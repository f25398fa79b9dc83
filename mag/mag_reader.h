// Reading MAG files ("MAKI02  ", 16 colours) held in memory into the working image: the load of
// one file or a pair, above the decoder. Nothing here opens a file or prints; every refusal comes
// back as a MagStatus for the caller to put into words.
#pragma once

#include <optional>
#include <span>

#include "common/working_image.h"
#include "mag/mag_header.h"

namespace planox {

// One file of a load, decoded onto `image` in packed form: layer 0 is a single file or the first
// of a pair, layer 1 the second of a pair. Checks the signature, then decodes.
MagStatus decode_mag_file(WorkingImage image, std::span<const uint8_t> file, int layer);

// Which file of a load a fault belongs to.
struct MagLoad {
    MagStatus fault = MagStatus::ok;
    int file = 0;  // 0 the first, 1 the second of a pair
};

// The whole load of one MAG argument from its bytes: clears `image`, decodes `first` and, for a
// pair, `second` over it, and converts the image to planar form. On a fault the image is not
// planar and must not be used.
MagLoad load_mag_bytes(WorkingImage image, std::span<const uint8_t> first,
                       std::optional<std::span<const uint8_t>> second = std::nullopt);

}  // namespace planox
