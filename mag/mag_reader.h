// Reading MAG files ("MAKI02  ", 16 colours) into the working image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"
#include "mag/working_image.h"

namespace planox {

inline constexpr char MAG_SIGNATURE[] = "MAKI02  ";  // 8 bytes, two trailing blanks
inline constexpr size_t MAG_SIGNATURE_BYTES = 8;
inline constexpr uint32_t MAG_HEADER_SEARCH_LIMIT = 32767;  // bytes examined for the header start
inline constexpr size_t MAG_HEADER_BYTES = 80;              // fixed fields + 48 palette bytes
inline constexpr uint8_t MAG_MODE_REJECTED_BITS = 0x86;     // 256 colours, digital 8, 8 colours
inline constexpr uint32_t MAG_MAX_CELLS_PER_LINE = 320;     // 2,560 pixels

// The fields of a MAG header the reader uses. Offsets are relative to header_pos.
struct MagHeader {
    uint32_t header_pos = 0;  // position of the first zero byte of the file
    uint8_t mode = 0;
    uint16_t x_start = 0, y_start = 0, x_end = 0, y_end = 0;  // as stored
    uint32_t flag_a_offset = 0, flag_b_offset = 0, pixel_offset = 0;
};

// Finds and reads the header of a MAG file held in memory. Empty when the header start is not
// found, the header is cut short, the screen mode is not 16 colours, or the image is wider
// than 2,560 pixels. Does not look at the signature.
std::optional<MagHeader> parse_mag_header(std::span<const uint8_t> file);

class LoadMemo;

// Clears `image`, decodes `first_name` (and `second_name`, when not empty, as the upper layer of a
// pair) and converts the result to planar form. Prints its own message on failure. With a memo,
// a load of files whose bytes it holds is a copy, and each new load is kept in it.
// Returns RESULT_OK, RESULT_MEMORY, RESULT_FILE or RESULT_BAD_MAG.
Result load_mag(WorkingImage image, const std::string& first_name, const std::string& second_name,
                LoadMemo* memo = nullptr);

}  // namespace planox
