// The ZR7 container: a 40-byte header, then entries appended back to back to the end of the file.
//
//   header  0: "ZR7"  3: 5 reserved zero bytes  8: author name, 32 bytes, zero-padded (byte 39 is 0)
//   entry   type byte, then by type:
//     0 palette           name 16, palette 48                                   65 bytes
//     1 image, 3 fast     name 16, x1 y1 x2 y2 N (u16 each), data N              N + 27
//     2 diff,  4 fast     name 16, reference 16, x1 y1 x2 y2 N, data N           N + 43
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace planox {

inline constexpr size_t HEADER_BYTES = 40;
inline constexpr char ZR7_MAGIC[] = "ZR7";
inline constexpr size_t ZR7_MAGIC_BYTES = 3;
inline constexpr size_t AUTHOR_OFFSET = 8;
inline constexpr size_t AUTHOR_MAX_BYTES = 31;

inline constexpr uint8_t ENTRY_PALETTE = 0;
inline constexpr uint8_t ENTRY_IMAGE = 1;
inline constexpr uint8_t ENTRY_DIFFERENCE = 2;
inline constexpr uint8_t ENTRY_IMAGE_FAST = 3;
inline constexpr uint8_t ENTRY_DIFFERENCE_FAST = 4;

inline constexpr size_t PALETTE_BYTES = 48;
inline constexpr size_t PALETTE_ENTRY_BYTES = 1 + 16 + PALETTE_BYTES;  // 65
inline constexpr size_t IMAGE_ENTRY_FIXED_BYTES = 27;                  // before the data
inline constexpr size_t DIFFERENCE_ENTRY_FIXED_BYTES = 43;

// Accepts an existing file whose first three bytes are "ZR7", or creates a new container (only if
// no file of that name exists) with the author name from KTBUSR, USER, or the prompt.
// Returns RESULT_OK or RESULT_FILE after its message.
Result ensure_container(const std::string& container_name);

// ---- reading a container held in memory ----

struct ContainerEntry {
    size_t offset = 0;  // of the type byte
    uint8_t type = 0;
    std::span<const uint8_t> name;       // 16 bytes
    std::span<const uint8_t> reference;  // 16 bytes, difference entries only
    uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::span<const uint8_t> data;       // image stream (N bytes), or the 48 palette bytes
    size_t length = 0;                   // of the whole entry
};

enum class WalkStatus {
    ok,
    not_zr7,        // the file does not begin with "ZR7"
    short_header,   // fewer than 40 bytes
    unknown_type,   // an entry type other than 0..4
    truncated,      // an entry runs past the end of the file
};

struct ContainerWalk {
    WalkStatus status = WalkStatus::ok;
    size_t fault_offset = 0;  // offset of the entry that is unknown or cut short
    std::vector<ContainerEntry> entries;  // the whole entries before any fault
};

ContainerWalk walk_container(std::span<const uint8_t> file);

const char* walk_status_text(WalkStatus status);

}  // namespace planox
