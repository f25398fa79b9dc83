// The emitters that write image-stream codes at the encoder's output cursor, and the state
// they change. Used by the image encoder only.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "encoder/change_mask.h"
#include "encoder/stream_codes.h"
#include "mag/working_image.h"

namespace planox {

inline constexpr uint8_t PATTERN_ALL = 0x0F;    // all four plane bytes change
inline constexpr uint8_t PATTERN_UNSET = 0xFF;  // no cell gathered yet in this stream

// A cell's four plane bytes as one word, plane k in bits 8k to 8k + 7, so that cells are compared
// in one step.
inline uint32_t cell_word(const uint8_t* cell) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t word;
        std::memcpy(&word, cell, CELL_BYTES);
        return word;
    } else {
        return static_cast<uint32_t>(cell[0]) | static_cast<uint32_t>(cell[1]) << 8 |
               static_cast<uint32_t>(cell[2]) << 16 | static_cast<uint32_t>(cell[3]) << 24;
    }
}

// What one trial encoding of a column changes; copied whole before and after a trial.
struct EncoderState {
    size_t cursor = 0;                 // next byte of output to write
    uint16_t stream_position = 0;      // where a decoder of the stream so far stores its next cell
    std::array<uint8_t, CELL_BYTES> last_cell{};
    uint8_t stream_mode = MODE_SEQUENTIAL;
    uint8_t change_pattern = PATTERN_UNSET;  // of the group being gathered
};

struct StreamWriter {
    std::span<uint8_t> output;
    EncoderState state;
};

// `count` cells of one column in scan order: lines first_line, first_line + line_step, ...
struct ColumnCells {
    int column = 0;
    int first_line = 0;
    int line_step = 1;
    int count = 0;
};

// Each emitter returns false once the cursor has passed STREAM_LIMIT (or the output is full);
// the encoder then gives up the stream.

// A skip to `position`, nothing when the stream is already there.
[[nodiscard]] bool emit_skip(StreamWriter& writer, uint16_t position);
// n >= 1 cells equal to last_cell, in runs of at most 63.
[[nodiscard]] bool emit_plain_run(StreamWriter& writer, int n);
// The cells, each repeated into its right-hand neighbour, in scan mode `mode`; ORs `mode` into the
// mask byte of every right-hand cell so the next column can leave it out.
[[nodiscard]] bool emit_pair_run(StreamWriter& writer, ChangeMask mask, const ColumnCells& cells, uint8_t mode);
// The cells as literal codes of at most 257 cells, each carrying the plane bytes set in `pattern`.
// Inline below: literals are the commonest code of a photo, a few cells each.
[[nodiscard]] bool emit_literal(StreamWriter& writer, ConstWorkingImage image, const ColumnCells& cells,
                                uint8_t pattern);
// Flips stream_mode between sequential and interleaved.
[[nodiscard]] bool emit_mode_switch(StreamWriter& writer);
// The closing skip to position 80 and the end code.
[[nodiscard]] bool emit_end(StreamWriter& writer);

// Room for n more bytes at the cursor, or null when the output block has no more.
inline uint8_t* reserve_output(StreamWriter& writer, size_t n) {
    if (writer.state.cursor > writer.output.size() || writer.output.size() - writer.state.cursor < n) return nullptr;
    uint8_t* at = writer.output.data() + writer.state.cursor;
    writer.state.cursor += n;
    return at;
}

inline bool within_stream_limit(const StreamWriter& writer) { return writer.state.cursor <= STREAM_LIMIT; }

// The plane bytes a literal cell carries, by change pattern, in plane order, so that the pattern
// is looked up once per code, not tested per byte.
struct CarriedPlanes {
    uint8_t count = 0;
    std::array<uint8_t, CELL_BYTES> plane{};
};
inline constexpr std::array<CarriedPlanes, 16> PLANES_CARRIED = [] {
    std::array<CarriedPlanes, 16> table{};
    for (unsigned pattern = 0; pattern < table.size(); ++pattern)
        for (uint8_t k = 0; k < CELL_BYTES; ++k)
            if (pattern & (1u << k)) table[pattern].plane[table[pattern].count++] = k;
    return table;
}();

inline bool emit_literal(StreamWriter& writer, ConstWorkingImage image, const ColumnCells& cells, uint8_t pattern) {
    // A copy, so that stores into the output cannot make the compiler reload it.
    const CarriedPlanes carried = PLANES_CARRIED[pattern & PATTERN_ALL];
    if (cells.count <= 0) return within_stream_limit(writer);
    // Full codes of 257 cells, then one of 1 to 257; a code of 3 or more cells has a count byte.
    const int full_codes = (cells.count - 1) / LITERAL_MAX;
    const int last_code_cells = cells.count - full_codes * LITERAL_MAX;
    const size_t bytes = static_cast<size_t>(cells.count) * carried.count + 2 * static_cast<size_t>(full_codes) +
                         (last_code_cells <= 2 ? 1 : 2);
    uint8_t* at = reserve_output(writer, bytes);
    if (!at) return false;

    const uint8_t high = static_cast<uint8_t>(pattern << 4);
    const uint8_t* cell = image.data() + cell_offset(cells.column, cells.first_line);
    const size_t cell_step = CELL_BYTES * static_cast<size_t>(cells.line_step);
    for (int left = cells.count; left > 0;) {
        // Only a sequential group of more than 257 cells needs a second code.
        const int n = std::min(left, LITERAL_MAX);
        if (n == 1) {
            *at++ = high | CODE_LITERAL_1;
        } else if (n == 2) {
            *at++ = high | CODE_LITERAL_2;
        } else {
            *at++ = high | CODE_LITERAL_N;
            *at++ = static_cast<uint8_t>(n - 2);
        }
        if (pattern == PATTERN_ALL) {  // cells unlike the one before: all four bytes each
            for (int i = 0; i < n; ++i, cell += cell_step, at += CELL_BYTES) std::memcpy(at, cell, CELL_BYTES);
        } else {
            // Each cell but the last writes all four candidate bytes and moves on by the number it
            // carries; the next cell overwrites the surplus, so nothing lands behind the code.
            const uint8_t p0 = carried.plane[0], p1 = carried.plane[1], p2 = carried.plane[2], p3 = carried.plane[3];
            for (int i = 1; i < n; ++i, cell += cell_step, at += carried.count) {
                at[0] = cell[p0];
                at[1] = cell[p1];
                at[2] = cell[p2];
                at[3] = cell[p3];
            }
            for (uint8_t j = 0; j < carried.count; ++j) *at++ = cell[carried.plane[j]];
            cell += cell_step;
        }
        left -= n;
    }
    return within_stream_limit(writer);
}

}  // namespace planox
