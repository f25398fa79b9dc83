#include "mag/mag_reader.h"

#include <algorithm>

#include "mag/mag_decoder.h"

namespace planox {

MagStatus decode_mag_file(WorkingImage image, std::span<const uint8_t> file, int layer) {
    if (!has_mag_signature(file)) return MagStatus::no_signature;
    return decode_mag(image, file, layer);
}

MagLoad load_mag_bytes(WorkingImage image, std::span<const uint8_t> first,
                       std::optional<std::span<const uint8_t>> second) {
    std::fill(image.begin(), image.end(), uint8_t{0});
    if (MagStatus fault = decode_mag_file(image, first, 0); fault != MagStatus::ok) return {fault, 0};
    if (second)
        if (MagStatus fault = decode_mag_file(image, *second, 1); fault != MagStatus::ok) return {fault, 1};
    packed_to_planar(image);
    return {};
}

}  // namespace planox
