// The emitters that write image-stream codes at the encoder's output cursor, and the state
// they change. Used by the image encoder only.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/byte_io.h"
#include "common/working_image.h"
#include "encoder/change_mask.h"
#include "encoder/stream_codes.h"

namespace planox {

inline constexpr uint8_t PATTERN_ALL = 0x0F;    // all four plane bytes change
inline constexpr uint8_t PATTERN_UNSET = 0xFF;  // no cell gathered yet in this stream

// A cell's four plane bytes as one word, plane k in bits 8k to 8k + 7, so that cells are compared
// in one step.
inline uint32_t cell_word(const uint8_t* cell) { return load_le<uint32_t>(cell); }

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

// Each emitter writes its bytes at the cursor and returns false once the cursor has passed
// STREAM_LIMIT (or the output is full); the encoder then gives up the stream. All are inline, so
// the encoder's working copy of its writer can stay in registers.
//
// Room::assured leaves both tests out, for a caller that has made sure beforehand that all it will
// write fits in the block and stays inside the limit (a column trial that starts far enough below
// it); such an emitter always returns true.
enum class Room { checked, assured };

// Whether n more bytes, and `slack` more behind them, fit in the output block at the cursor. An
// emitter may store that slack beyond its code; the next code overwrites those bytes.
inline bool has_room(const StreamWriter& writer, size_t n, size_t slack = 0) {
    const size_t size = writer.output.size();
    return writer.state.cursor <= size && size - writer.state.cursor >= n + slack;
}

// The n bytes at the cursor, which moves behind them; has_room said they fit.
inline uint8_t* take_output(StreamWriter& writer, size_t n) {
    uint8_t* at = writer.output.data() + writer.state.cursor;
    writer.state.cursor += n;
    return at;
}

inline bool within_stream_limit(const StreamWriter& writer) { return writer.state.cursor <= STREAM_LIMIT; }

// A skip to `position`, nothing when the stream is already there.
template <Room room = Room::checked>
[[nodiscard]] inline bool emit_skip(StreamWriter& writer, uint16_t position) {
    const uint16_t d = static_cast<uint16_t>(position - writer.state.stream_position) & POSITION_MASK;
    if (d == 0) return true;
    if (room == Room::checked && !has_room(writer, 2)) return false;
    uint8_t* at = take_output(writer, 2);
    at[0] = tagged(TAG_SKIP, d >> 8);
    at[1] = static_cast<uint8_t>(d);
    writer.state.stream_position = position & POSITION_MASK;
    return room == Room::assured || within_stream_limit(writer);
}

// n >= 1 cells equal to last_cell, in runs of at most 63.
template <Room room = Room::checked>
[[nodiscard]] inline bool emit_plain_run(StreamWriter& writer, int n) {
    if (room == Room::assured && n < PLAIN_RUN_MAX) {  // nearly every run: one code
        *take_output(writer, 1) = tagged(TAG_PLAIN_RUN, static_cast<unsigned>(n));
        return true;
    }
    const int full = n / PLAIN_RUN_MAX;
    const int rest = n % PLAIN_RUN_MAX;
    const size_t bytes = static_cast<size_t>(full + (rest > 0));
    if (room == Room::checked && !has_room(writer, bytes)) return false;
    uint8_t* at = take_output(writer, bytes);
    for (int i = 0; i < full; ++i) *at++ = tagged(TAG_PLAIN_RUN, PLAIN_RUN_MAX);
    if (rest > 0) *at = tagged(TAG_PLAIN_RUN, static_cast<unsigned>(rest));
    return room == Room::assured || within_stream_limit(writer);
}

// The cells, each repeated into its right-hand neighbour, in scan mode `mode`; ORs `mode` into the
// mask byte of every right-hand cell so the next column can leave it out.
template <Room room = Room::checked>
[[nodiscard]] inline bool emit_pair_run(StreamWriter& writer, ChangeMask mask, const ColumnCells& cells,
                                        uint8_t mode) {
    uint8_t* right = mask.data() + cell_number(cells.column + 1, cells.first_line);
    for (int i = 0; i < cells.count; ++i, right += cells.line_step) *right |= mode;
    // The count byte is a multiple of the mode's unit, so it can never reach 0x100.
    const int unit = mode == MODE_SEQUENTIAL ? PAIR_COUNT_UNIT_SEQUENTIAL : PAIR_COUNT_UNIT_INTERLEAVED;
    const int most = 0xFF / unit;
    const int full = cells.count / most;
    const int rest = cells.count % most;
    const size_t bytes = 2 * static_cast<size_t>(full + (rest > 0));
    if (room == Room::checked && !has_room(writer, bytes)) return false;
    uint8_t* at = take_output(writer, bytes);
    for (int i = 0; i < full; ++i) {
        *at++ = CODE_PAIR_RUN;
        *at++ = static_cast<uint8_t>(most * unit);
    }
    if (rest > 0) {
        *at++ = CODE_PAIR_RUN;
        *at = static_cast<uint8_t>(rest * unit);
    }
    return room == Room::assured || within_stream_limit(writer);
}

// The plane bytes a literal cell carries, by change pattern: taken from the cell's word in at most
// two pieces of adjacent planes, each shifted down so that the carried bytes lie in plane order at
// the bottom of one word. Looked up once per code, so no byte is tested per cell.
//   pattern 1101 (planes 0, 2, 3):  p3 p2 p1 p0  ->  (word & 0xFF) | (word >> 8 & 0xFFFF00)  =  . p3 p2 p0
// A gap of unset planes before a carried one adds 8 to its shift; with four planes there are never
// two gaps between carried planes, so two pieces suffice.
struct CarriedPlanes {
    uint8_t count = 0;        // bytes carried per cell
    uint8_t low_shift = 0;    // first piece: (word >> low_shift) & low_mask
    uint8_t high_shift = 0;   // second piece, high_mask 0 when there is none
    uint32_t low_mask = 0;
    uint32_t high_mask = 0;

    uint32_t take(uint32_t word) const { return (word >> low_shift & low_mask) | (word >> high_shift & high_mask); }
};
inline constexpr std::array<CarriedPlanes, 16> PLANES_CARRIED = [] {
    std::array<CarriedPlanes, 16> table{};
    for (unsigned pattern = 0; pattern < table.size(); ++pattern) {
        CarriedPlanes& c = table[pattern];
        bool first_piece = true;
        unsigned first_shift = 0;
        for (unsigned k = 0; k < CELL_BYTES; ++k) {
            if (!(pattern & (1u << k))) continue;
            const unsigned shift = 8 * (k - c.count);  // the unset planes below k
            const uint32_t byte_mask = 0xFFu << (8 * c.count);
            if (c.count == 0) first_shift = shift;
            if (shift != first_shift) first_piece = false;
            if (first_piece) {
                c.low_shift = static_cast<uint8_t>(shift);
                c.low_mask |= byte_mask;
            } else {
                c.high_shift = static_cast<uint8_t>(shift);
                c.high_mask |= byte_mask;
            }
            ++c.count;
        }
    }
    return table;
}();

// First byte of a literal code by its number of cells: 1, 2, or 3 to 257 (a count byte follows).
//   PPPP0011 d..          1 cell
//   PPPP1011 d.. d..      2 cells
//   PPPP0111 n-2 d.. ...  3 to 257 cells
inline uint8_t literal_code(uint8_t pattern, int n) {
    return tagged(n == 1 ? TAG_LITERAL_1 : n == 2 ? TAG_LITERAL_2 : TAG_LITERAL_N, pattern);
}

// Room a literal needs behind its code for the surplus of its stores.
inline constexpr size_t LITERAL_SLACK = CELL_BYTES;

// Bytes of a literal code of n cells (1 to 257) carrying `carried` bytes each.
inline size_t literal_code_bytes(int n, size_t carried) {
    return (n > 2 ? 2 : 1) + static_cast<size_t>(n) * carried;
}

// One literal code of n (1 to 257) cells at `at`, the cells from `cell` on, `cell_step` bytes apart;
// returns the end of the code. Every cell stores a whole word, its carried bytes first, and moves
// on by the number it carries, so the next cell (or the next code) overwrites the surplus; the
// count byte is stored even for one or two cells, where the data overwrites it. Up to
// LITERAL_SLACK bytes land beyond the code.
inline uint8_t* write_literal_code(uint8_t* at, uint8_t pattern, const CarriedPlanes& carried, const uint8_t* cell,
                                   size_t cell_step, int n) {
    at[0] = literal_code(pattern, n);
    at[1] = static_cast<uint8_t>(n - 2);
    at += n > 2 ? 2 : 1;
    const size_t carried_bytes = carried.count;
    const uint8_t* const end = cell + cell_step * static_cast<size_t>(n);
    if (carried.high_mask == 0) {  // adjacent planes: one shift
        do {
            store_u32le(at, cell_word(cell) >> carried.low_shift);
            at += carried_bytes;
            cell += cell_step;
        } while (cell != end);
    } else {
        do {
            store_u32le(at, carried.take(cell_word(cell)));
            at += carried_bytes;
            cell += cell_step;
        } while (cell != end);
    }
    return at;
}

// The cells as literal codes of at most 257 cells, each carrying the plane bytes set in `pattern`.
template <Room room = Room::checked>
[[nodiscard]] inline bool emit_literal(StreamWriter& writer, ConstWorkingImage image, const ColumnCells& cells,
                                       uint8_t pattern) {
    const CarriedPlanes& carried = PLANES_CARRIED[pattern & PATTERN_ALL];
    if (room == Room::checked && cells.count <= 0) return within_stream_limit(writer);
    const uint8_t* cell = image.data() + cell_offset(cells.column, cells.first_line);
    const size_t cell_step = CELL_BYTES * static_cast<size_t>(cells.line_step);
    if (cells.count <= LITERAL_MAX) {  // nearly every group: one code
        if constexpr (room == Room::assured) {
            uint8_t* at = writer.output.data() + writer.state.cursor;
            const uint8_t* end = write_literal_code(at, pattern, carried, cell, cell_step, cells.count);
            writer.state.cursor += static_cast<size_t>(end - at);
            return true;
        }
        const size_t bytes = literal_code_bytes(cells.count, carried.count);
        if (!has_room(writer, bytes, LITERAL_SLACK)) return false;
        write_literal_code(take_output(writer, bytes), pattern, carried, cell, cell_step, cells.count);
        return within_stream_limit(writer);
    }
    // Only a sequential group has more than 257 cells (up to 400): full codes, then the rest.
    const int full_codes = (cells.count - 1) / LITERAL_MAX;
    const int rest = cells.count - full_codes * LITERAL_MAX;
    const size_t bytes = static_cast<size_t>(full_codes) * literal_code_bytes(LITERAL_MAX, carried.count) +
                         literal_code_bytes(rest, carried.count);
    if (room == Room::checked && !has_room(writer, bytes, LITERAL_SLACK)) return false;
    uint8_t* at = take_output(writer, bytes);
    for (int code = 0; code < full_codes; ++code, cell += LITERAL_MAX * cell_step)
        at = write_literal_code(at, pattern, carried, cell, cell_step, LITERAL_MAX);
    write_literal_code(at, pattern, carried, cell, cell_step, rest);
    return room == Room::assured || within_stream_limit(writer);
}

// Flips stream_mode between sequential and interleaved.
[[nodiscard]] inline bool emit_mode_switch(StreamWriter& writer) {
    if (!has_room(writer, 1)) return false;
    uint8_t* at = take_output(writer, 1);
    *at = CODE_MODE_SWITCH;
    writer.state.stream_mode = other_mode(writer.state.stream_mode);
    return within_stream_limit(writer);
}

// The closing skip to position 80 and the end code.
[[nodiscard]] inline bool emit_end(StreamWriter& writer) {
    if (!emit_skip(writer, POSITION_AFTER_STREAM)) return false;
    if (!has_room(writer, 1)) return false;
    uint8_t* at = take_output(writer, 1);
    *at = CODE_END;
    return within_stream_limit(writer);
}

}  // namespace planox
