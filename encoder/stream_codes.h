// The image stream's code table: scan modes, positions, the codes and their limits. The emitters
// that write codes and the reader that replays them both work from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/working_image.h"

namespace planox {

inline constexpr uint8_t MODE_SEQUENTIAL = 1;   // step 80: the next line
inline constexpr uint8_t MODE_INTERLEAVED = 2;  // step 160: the line after next
inline constexpr size_t STREAM_LIMIT = 65529;   // largest stream, in bytes

// Positions are y * 80 + x, counted modulo 2^15; cells are stored only at 0..31,999.
inline constexpr uint16_t POSITION_MASK = 0x7FFF;
inline constexpr uint16_t POSITION_COUNT = 32000;
inline constexpr uint16_t POSITION_AFTER_STREAM = 80;  // where every stream leaves the decoder

// The first byte of a code tells its kind by its low bits:
//   .......0  skip          b0 b1: distance (b0 / 2) * 256 + b1
//   ......01  plain run     n = byte / 4 cells equal to the last one
//   PPPP0011  literal, 1 cell     PPPP: which plane bytes follow per cell
//   PPPP1011  literal, 2 cells
//   PPPP0111  literal, n cells    then a byte n - 2
//   00001111  end   00011111  mode switch   00101111  pair run, then a count byte
// A code kind whose first byte carries a value: the tag in the bits under `mask`, the value
// shifted up by `value_shift` above them.
struct CodeTag {
    uint8_t mask;
    uint8_t tag;
    uint8_t value_shift;
};
inline constexpr CodeTag TAG_SKIP{0x01, 0x00, 1};        // value: the distance's high bits
inline constexpr CodeTag TAG_PLAIN_RUN{0x03, 0x01, 2};   // value: the number of cells
inline constexpr CodeTag TAG_LITERAL_1{0x0F, 0x03, 4};   // value: the plane pattern
inline constexpr CodeTag TAG_LITERAL_2{0x0F, 0x0B, 4};
inline constexpr CodeTag TAG_LITERAL_N{0x0F, 0x07, 4};

constexpr bool has_tag(uint8_t byte, CodeTag kind) { return (byte & kind.mask) == kind.tag; }
constexpr uint8_t tagged(CodeTag kind, unsigned value) { return static_cast<uint8_t>(value << kind.value_shift | kind.tag); }
constexpr unsigned tag_value(uint8_t byte, CodeTag kind) { return byte >> kind.value_shift; }
constexpr bool is_literal_code(uint8_t byte) {
    return has_tag(byte, TAG_LITERAL_1) || has_tag(byte, TAG_LITERAL_2) || has_tag(byte, TAG_LITERAL_N);
}

// Codes that are whole bytes.
inline constexpr uint8_t CODE_END = 0x0F;
inline constexpr uint8_t CODE_MODE_SWITCH = 0x1F;
inline constexpr uint8_t CODE_PAIR_RUN = 0x2F;
inline constexpr int PLAIN_RUN_MAX = 63;
inline constexpr int LITERAL_MAX = 257;
inline constexpr int PAIR_COUNT_UNIT_SEQUENTIAL = 4;   // count byte = 4n, n up to 63
inline constexpr int PAIR_COUNT_UNIT_INTERLEAVED = 5;  // count byte = 5n, n up to 51

// Step of `stream_position` after a stored cell: one line down, or two.
constexpr uint16_t mode_step(uint8_t mode) { return static_cast<uint16_t>(SCREEN_COLUMNS * mode); }

// The scan mode a mode switch leads to from `mode`.
constexpr uint8_t other_mode(uint8_t mode) { return static_cast<uint8_t>(MODE_SEQUENTIAL + MODE_INTERLEAVED - mode); }

}  // namespace planox
