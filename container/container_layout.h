// The ZR7 container's layout, told once: a 40-byte header, then entries back to back to the end
// of the file, each beginning with its type byte, which fixes the rest of its layout.
//
//   header  0: "ZR7"  3: 5 reserved zero bytes  8: author name, 32 bytes, zero-padded (byte 39 is 0)
//   entry   type byte, then by type:
//     0 palette           name 16, palette 48                                   65 bytes
//     1 image, 3 fast     name 16, x1 y1 x2 y2 N (u16 LE each), data N          N + 27
//     2 diff,  4 fast     name 16, reference 16, x1 y1 x2 y2 N, data N          N + 43
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/name_field.h"
#include "common/palette.h"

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

inline constexpr size_t ENTRY_NAME_AT = 1;  // every type: the name field follows the type byte
inline constexpr size_t BOX_FIELDS = 4;      // x1 y1 x2 y2

// Where the fields of one entry type stand, from its type byte. An offset of 0 marks a field the
// type does not have. `fixed_bytes` runs up to and including the size field; the N data bytes
// follow. A palette entry has no size field: its fixed part is the whole entry.
struct EntryLayout {
    size_t fixed_bytes;
    size_t reference_at;
    size_t box_at;
    size_t size_at;
    size_t palette_at;
};

inline constexpr size_t AFTER_NAME = ENTRY_NAME_AT + NAME_FIELD_BYTES;                    // 17
inline constexpr size_t IMAGE_SIZE_AT = AFTER_NAME + 2 * BOX_FIELDS;                      // 25
inline constexpr size_t DIFFERENCE_SIZE_AT = AFTER_NAME + NAME_FIELD_BYTES + 2 * BOX_FIELDS;  // 41

inline constexpr EntryLayout PALETTE_LAYOUT{AFTER_NAME + PALETTE_BYTES, 0, 0, 0, AFTER_NAME};
inline constexpr EntryLayout IMAGE_LAYOUT{IMAGE_SIZE_AT + 2, 0, AFTER_NAME, IMAGE_SIZE_AT, 0};
inline constexpr EntryLayout DIFFERENCE_LAYOUT{DIFFERENCE_SIZE_AT + 2, AFTER_NAME, AFTER_NAME + NAME_FIELD_BYTES,
                                               DIFFERENCE_SIZE_AT, 0};

// Indexed by the entry type byte.
inline constexpr std::array<EntryLayout, 5> ENTRY_LAYOUTS = {
    PALETTE_LAYOUT,     // ENTRY_PALETTE
    IMAGE_LAYOUT,       // ENTRY_IMAGE
    DIFFERENCE_LAYOUT,  // ENTRY_DIFFERENCE
    IMAGE_LAYOUT,       // ENTRY_IMAGE_FAST
    DIFFERENCE_LAYOUT,  // ENTRY_DIFFERENCE_FAST
};

inline constexpr size_t PALETTE_ENTRY_BYTES = PALETTE_LAYOUT.fixed_bytes;       // 65
inline constexpr size_t IMAGE_ENTRY_FIXED_BYTES = IMAGE_LAYOUT.fixed_bytes;     // 27, before the data
inline constexpr size_t DIFFERENCE_ENTRY_FIXED_BYTES = DIFFERENCE_LAYOUT.fixed_bytes;  // 43
inline constexpr size_t MAX_FIXED_BYTES = PALETTE_ENTRY_BYTES;
inline constexpr size_t MAX_ENTRY_BYTES = DIFFERENCE_ENTRY_FIXED_BYTES + UINT16_MAX;

static_assert(PALETTE_ENTRY_BYTES == 65 && IMAGE_ENTRY_FIXED_BYTES == 27 && DIFFERENCE_ENTRY_FIXED_BYTES == 43);

// The layout of a type byte, or null for a type no entry has.
constexpr const EntryLayout* entry_layout(uint8_t type) {
    return type < ENTRY_LAYOUTS.size() ? &ENTRY_LAYOUTS[type] : nullptr;
}

}  // namespace planox
