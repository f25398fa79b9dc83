#include "encoder/image_encoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "encoder/stream_emitters.h"

namespace planox {

namespace {

// One call's context. The group being gathered (consecutive cells of one pass, all with the same
// change pattern, not yet coded) is kept by encode_column, in registers.
struct ColumnCoder {
    StreamWriter writer;
    ConstWorkingImage image;
    ChangeMask mask;
    int y1 = 0;
    int y2 = 0;
    int column = 0;
    uint8_t read_bit = MODE_SEQUENTIAL;  // mode the column to the left was kept in
    bool pair_runs = false;
};

const uint8_t* cell_at(ConstWorkingImage image, int column, int line) {
    return image.data() + cell_offset(column, line);
}

// A cell's four plane bytes as one word, plane k in bits 8k to 8k + 7, so that a cell is compared
// with last_cell in one step.
uint32_t cell_word(const uint8_t* cell) {
    return static_cast<uint32_t>(cell[0]) | static_cast<uint32_t>(cell[1]) << 8 |
           static_cast<uint32_t>(cell[2]) << 16 | static_cast<uint32_t>(cell[3]) << 24;
}

void set_last_cell(EncoderState& state, uint32_t word) {
    for (size_t k = 0; k < CELL_BYTES; ++k) state.last_cell[k] = static_cast<uint8_t>(word >> (8 * k));
}

// Bit k set when plane byte k differs: `difference` is the XOR of the two cells' words. The four
// tests are independent, so they run side by side.
uint8_t change_pattern_of(uint32_t difference) {
    return static_cast<uint8_t>(((difference & 0x000000FFu) != 0) | ((difference & 0x0000FF00u) != 0) << 1 |
                                ((difference & 0x00FF0000u) != 0) << 2 | ((difference & 0xFF000000u) != 0) << 3);
}

// A run cell pairs when its right-hand neighbour may be stored in this mode and repeats the run's
// value (last_cell, as a word).
bool pairs(const ColumnCoder& coder, int line, uint8_t mode, uint32_t run_value) {
    if (coder.mask[cell_number(coder.column + 1, line)] & mode) return false;
    return cell_word(cell_at(coder.image, coder.column + 1, line)) == run_value;
}

ColumnCells part_of(const ColumnCells& group, int first, int count) {
    return {group.column, group.first_line + first * group.line_step, group.line_step, count};
}

// Splits a run group between plain runs and pair runs. A pairing stretch is only worth a pair run
// from four cells on, except at the group's end; a shorter one joins the plain run after it.
bool flush_run_with_pairs(ColumnCoder& coder, const ColumnCells& group, uint8_t mode) {
    const uint32_t run_value = cell_word(coder.writer.state.last_cell.data());
    bool pairing = true;
    int start = 0;  // first cell of the tally
    int tally = 0;
    for (int i = 0; i < group.count; ++i) {
        const bool cell_pairs = pairs(coder, group.first_line + i * group.line_step, mode, run_value);
        if (pairing) {
            if (cell_pairs) {
                ++tally;
                continue;
            }
            if (tally >= 4) {
                if (!emit_pair_run(coder.writer, coder.mask, part_of(group, start, tally), mode)) return false;
                start = i;
                tally = 0;
            }
            pairing = false;
            ++tally;
        } else if (cell_pairs) {
            if (!emit_plain_run(coder.writer, tally)) return false;
            start = i;
            tally = 1;
            pairing = true;
        } else {
            ++tally;
        }
    }
    if (pairing) return emit_pair_run(coder.writer, coder.mask, part_of(group, start, tally), mode);
    return emit_plain_run(coder.writer, tally);
}

bool flush_group(ColumnCoder& coder, const ColumnCells group, uint8_t mode) {
    if (group.count == 0) return true;

    EncoderState& state = coder.writer.state;
    const int last_line = group.first_line + (group.count - 1) * group.line_step;
    const int last_position = last_line * SCREEN_COLUMNS + group.column;
    state.stream_position = static_cast<uint16_t>(last_position + mode_step(mode)) & POSITION_MASK;

    if (state.change_pattern != 0) return emit_literal(coder.writer, coder.image, group, state.change_pattern);
    if (!coder.pair_runs) return emit_plain_run(coder.writer, group.count);
    return flush_run_with_pairs(coder, group, mode);
}

// Codes column `coder.column` in scan mode `mode` at the cursor.
//   sequential: one pass, lines y1, y1+1, ... y2
//   interleaved: lines y1, y1+2, ... then y1+1, y1+3, ...
bool encode_column(ColumnCoder& coder, uint8_t mode) {
    EncoderState& state = coder.writer.state;
    if (state.stream_mode != mode && !emit_mode_switch(coder.writer)) return false;

    const int x = coder.column;
    const uint8_t* cells = cell_at(coder.image, x, 0);
    const uint8_t* marks = coder.mask.data() + cell_number(x, 0);
    // last_cell is kept in a word while the column is scanned and put back before every flush,
    // which may need it as the value a run repeats.
    uint32_t last = cell_word(state.last_cell.data());
    ColumnCells group;
    auto flush = [&] {
        if (group.count == 0) return true;  // a skipped cell after a skipped cell
        set_last_cell(state, last);
        const bool ok = flush_group(coder, group, mode);
        group.count = 0;
        return ok;
    };
    for (int pass = 0; pass < mode; ++pass) {
        group = {x, 0, mode, 0};
        bool in_stretch = false;
        for (int y = coder.y1 + pass; y <= coder.y2; y += mode) {
            if (marks[y] & coder.read_bit) {
                if (!flush()) return false;
                in_stretch = false;
                continue;
            }
            if (!in_stretch) {
                if (!emit_skip(coder.writer, static_cast<uint16_t>(y * SCREEN_COLUMNS + x))) return false;
                in_stretch = true;
            }
            const uint32_t cell = cell_word(cells + static_cast<size_t>(y) * CELL_BYTES);
            const uint8_t d = change_pattern_of(cell ^ last);
            if (d != state.change_pattern) {
                if (!flush()) return false;
                // The first cell of a stream carries all four bytes whatever last_cell holds.
                state.change_pattern = state.change_pattern == PATTERN_UNSET ? PATTERN_ALL : d;
            }
            last = cell;
            if (group.count++ == 0) group.first_line = y;
            // A run grows without a pattern test while the pass's next cells are stored and repeat
            // last_cell: their pattern is 0, the run's own.
            if (state.change_pattern == 0) {
                while (y + mode <= coder.y2 && !(marks[y + mode] & coder.read_bit) &&
                       cell_word(cells + static_cast<size_t>(y + mode) * CELL_BYTES) == last) {
                    y += mode;
                    ++group.count;
                }
            }
        }
        if (!flush()) return false;
    }
    return true;
}

}  // namespace

uint16_t encode_image(std::span<uint8_t> output, ConstWorkingImage image, ChangeMask mask, int x1, int y1, int x2,
                      int y2, bool fast) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Boxes come clamped from the save areas; a stray one must still not read outside the image.
    x1 = std::clamp(x1, 0, SCREEN_COLUMNS - 1);
    x2 = std::clamp(x2, 0, SCREEN_COLUMNS - 1);
    ColumnCoder coder{.writer = {output, {}},
                      .image = image,
                      .mask = mask,
                      .y1 = std::clamp(y1, 0, SCREEN_LINES - 1),
                      .y2 = std::clamp(y2, 0, SCREEN_LINES - 1),
                      .column = x1,
                      .read_bit = MODE_SEQUENTIAL,
                      .pair_runs = false};

    EncoderState& state = coder.writer.state;
    for (int x = x1; x <= x2; ++x) {
        coder.column = x;
        coder.pair_runs = fast && x % 2 == 0;

        const EncoderState before = state;
        if (!encode_column(coder, MODE_SEQUENTIAL)) return 0;
        const size_t sequential_bytes = state.cursor - before.cursor;
        if (sequential_bytes == 0) {
            coder.read_bit = MODE_SEQUENTIAL;
            continue;
        }
        if (sequential_bytes == 1 && output[before.cursor] == CODE_MODE_SWITCH) {
            // Nothing to store while interleaved: take the switch back, the column leaves no trace.
            state = before;
            coder.read_bit = MODE_SEQUENTIAL;
            continue;
        }

        // The interleaved trial goes behind the sequential one; the limit thus counts both.
        const EncoderState after_sequential = state;
        state = before;
        state.cursor = after_sequential.cursor;
        if (!encode_column(coder, MODE_INTERLEAVED)) return 0;
        const size_t interleaved_bytes = state.cursor - after_sequential.cursor;

        if (sequential_bytes < interleaved_bytes) {
            state = after_sequential;
            coder.read_bit = MODE_SEQUENTIAL;
        } else {  // a tie keeps the interleaved trial
            std::memmove(output.data() + before.cursor, output.data() + after_sequential.cursor, interleaved_bytes);
            state.cursor = before.cursor + interleaved_bytes;
            coder.read_bit = MODE_INTERLEAVED;
        }
    }
    if (!emit_end(coder.writer)) return 0;
    return static_cast<uint16_t>(state.cursor);
}

}  // namespace planox
