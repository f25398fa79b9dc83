#include "encoder/image_encoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "encoder/stream_emitters.h"

namespace planox {

namespace {

// One call's context, apart from the writer. The group being gathered (consecutive cells of one
// pass, all with the same change pattern, not yet coded) is kept by encode_column, in registers.
struct ColumnCoder {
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

// Bit 7 of each byte set when that byte of `difference` (the XOR of two cells' words) is not 0:
// adding 0x7F to a byte's low seven bits carries into its bit 7 unless they are all 0. Cells of one
// literal group are compared in this form.
inline constexpr uint32_t ALL_BYTES_CHANGED = 0x80808080u;
uint32_t changed_bytes(uint32_t difference) {
    return (((difference & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | difference) & ALL_BYTES_CHANGED;
}

// The change pattern (bit k set when plane byte k differs) of changed_bytes; one multiply gathers
// the four bits:
//   bits 7, 15, 23, 31  x (2^21 + 2^14 + 2^7 + 1)  ->  bits 28, 29, 30, 31 (no other product lands
//   there and no two products share a bit, so nothing carries)
uint8_t change_pattern_of(uint32_t changed) { return static_cast<uint8_t>((changed * 0x00204081u) >> 28); }

ColumnCells part_of(const ColumnCells& group, int first, int count) {
    return {group.column, group.first_line + first * group.line_step, group.line_step, count};
}

// Splits a run group between plain runs and pair runs. A cell pairs when its right-hand
// neighbour may be stored in this mode and repeats the run's value. A pairing stretch is only
// worth a pair run from four cells on, except at the group's end; a shorter one joins the plain
// run after it.
bool flush_run_with_pairs(const ColumnCoder& coder, StreamWriter& writer, const ColumnCells& group, uint8_t mode,
                          uint32_t run_value) {
    const uint8_t* right_mark = coder.mask.data() + cell_number(group.column + 1, group.first_line);
    const uint8_t* right_cell = cell_at(coder.image, group.column + 1, group.first_line);
    const size_t cell_step = CELL_BYTES * static_cast<size_t>(group.line_step);
    bool pairing = true;
    int start = 0;  // first cell of the tally
    int tally = 0;
    for (int i = 0; i < group.count; ++i, right_mark += group.line_step, right_cell += cell_step) {
        const bool cell_pairs = !(*right_mark & mode) && cell_word(right_cell) == run_value;
        if (pairing) {
            if (cell_pairs) {
                ++tally;
                continue;
            }
            if (tally >= 4) {
                if (!emit_pair_run(writer, coder.mask, part_of(group, start, tally), mode)) return false;
                start = i;
                tally = 0;
            }
            pairing = false;
            ++tally;
        } else if (cell_pairs) {
            if (!emit_plain_run(writer, tally)) return false;
            start = i;
            tally = 1;
            pairing = true;
        } else {
            ++tally;
        }
    }
    if (pairing) return emit_pair_run(writer, coder.mask, part_of(group, start, tally), mode);
    return emit_plain_run(writer, tally);
}

// Codes one finished group: cells that all have change pattern `pattern`; `last` is the last of
// them, the value a run group repeats. The stream position a decoder reaches after the group is
// set by the caller at the end of the stretch: no code inside a stretch depends on it.
inline bool flush_group(const ColumnCoder& coder, StreamWriter& writer, const ColumnCells& group, uint8_t mode,
                        uint8_t pattern, uint32_t last) {
    if (group.count == 0) return true;
    if (pattern != 0) return emit_literal(writer, coder.image, group, pattern);
    if (!coder.pair_runs) return emit_plain_run(writer, group.count);
    // The pair walk is no inline code; it gets a copy so that the address of the caller's working
    // writer is never taken and the writer can stay in registers.
    StreamWriter pair_writer = writer;
    const bool written = flush_run_with_pairs(coder, pair_writer, group, mode, last);
    writer = pair_writer;
    return written;
}

// The first line from y on, in steps of `mode` up to y2, whose cell is stored (its mask byte has
// no `read_bit`) when `stored` is true, or left out when it is false; else a line past y2. The
// mask bytes of eight lines are tested in one word while the whole word lies inside the column:
// left-out cells are most of a difference, stored ones most of a whole screen.
template <uint8_t mode, bool stored>
int next_line(const uint8_t* marks, int y, int y2, uint8_t read_bit) {
    constexpr int WORD_LINES = 8;
    uint8_t lanes[WORD_LINES] = {};
    for (int i = 0; i < WORD_LINES; i += mode) lanes[i] = read_bit;
    uint64_t lane_bits;
    std::memcpy(&lane_bits, lanes, sizeof lane_bits);
    const uint64_t passed_over = stored ? lane_bits : 0;  // the lanes' bits over lines not wanted
    for (uint64_t word; y + WORD_LINES - 1 <= y2; y += WORD_LINES) {
        std::memcpy(&word, marks + y, sizeof word);
        if ((word & lane_bits) != passed_over) break;
    }
    while (y <= y2 && ((marks[y] & read_bit) == 0) != stored) y += mode;
    return y;
}

// How a trial of one column ended.
enum class Trial {
    written,  // all its codes are in the output
    failed,   // the stream passed its limit or the output is full: the whole stream is given up
    lost,     // stopped once it had written more than `lost_beyond` allows: it cannot be kept
};

// The most one trial of a column can write: a mode switch, then per cell at most a skip (2 bytes)
// and a one-cell literal carrying all four planes (5 bytes). Any other code costs less per cell.
inline constexpr size_t MOST_TRIAL_BYTES = 1 + static_cast<size_t>(SCREEN_LINES) * (2 + 1 + CELL_BYTES);

// Codes column `coder.column` in scan mode `mode` at the cursor.
//   sequential: one pass, lines y1, y1+1, ... y2
//   interleaved: lines y1, y1+2, ... then y1+1, y1+3, ...
// A pass's stored cells come in stretches between skipped cells, each stretch brought in by a
// skip and cut into groups of consecutive cells that share one change pattern. last_cell and the
// pattern, like the whole writer, are worked on in a local copy and put back at the end: byte
// stores into the output could alias the caller's record and would force reloads for every cell.
// Each mode has its own copy of the loop, so the line step and the group count are constants (a
// count divided by a variable step cost a hardware division per group). A trial whose cursor
// passes `lost_beyond` stops there and leaves the caller's writer as it was.
template <uint8_t mode>
Trial encode_column(const ColumnCoder& coder, StreamWriter& caller_writer, size_t lost_beyond) {
    StreamWriter writer = caller_writer;
    EncoderState& state = writer.state;
    if (state.stream_mode != mode && !emit_mode_switch(writer)) return Trial::failed;

    const int x = coder.column;
    const int y2 = coder.y2;
    const uint8_t read_bit = coder.read_bit;
    const uint8_t* marks = coder.mask.data() + cell_number(x, 0);
    const uint8_t* cells = cell_at(coder.image, x, 0);
    auto cell = [&](int y) { return cell_word(cells + static_cast<size_t>(y) * CELL_BYTES); };

    uint32_t last = cell_word(state.last_cell.data());
    uint8_t pattern = state.change_pattern;
    for (int pass = 0; pass < mode; ++pass) {
        int y = coder.y1 + pass;
        while ((y = next_line<mode, true>(marks, y, y2, read_bit)) <= y2) {
            if (!emit_skip(writer, static_cast<uint16_t>(y * SCREEN_COLUMNS + x))) return Trial::failed;
            const int end = next_line<mode, false>(marks, y, y2, read_bit);  // where the stretch ends
            do {
                // A group begins with this cell. The first cell of a stream carries all four bytes
                // whatever last_cell holds.
                const int first = y;
                uint32_t next = cell(y);
                const uint32_t changed = pattern == PATTERN_UNSET ? ALL_BYTES_CHANGED : changed_bytes(next ^ last);
                pattern = change_pattern_of(changed);
                last = next;
                y += mode;
                if (changed == 0) {  // a run grows while cells repeat last_cell, without a pattern test
                    while (y < end && cell(y) == last) y += mode;
                } else {
                    while (y < end && changed_bytes((next = cell(y)) ^ last) == changed) {
                        last = next;
                        y += mode;
                    }
                }
                const int count = (y - first) / mode;
                if (!flush_group(coder, writer, {x, first, mode, count}, mode, pattern, last)) return Trial::failed;
                if (state.cursor > lost_beyond) return Trial::lost;
            } while (y < end);
            // A decoder of the stretch's codes stops where the next cell in this pass would be.
            writer.state.stream_position = static_cast<uint16_t>(y * SCREEN_COLUMNS + x) & POSITION_MASK;
        }
    }
    state.change_pattern = pattern;
    store_u32le(state.last_cell.data(), last);
    caller_writer = writer;
    return Trial::written;
}

// One trial of the column in scan mode `mode`.
Trial encode_trial(uint8_t mode, const ColumnCoder& coder, StreamWriter& writer, size_t lost_beyond) {
    return mode == MODE_SEQUENTIAL ? encode_column<MODE_SEQUENTIAL>(coder, writer, lost_beyond)
                                   : encode_column<MODE_INTERLEAVED>(coder, writer, lost_beyond);
}

// Whether a column trial written from `cursor` on surely stays inside the stream limit and the
// output block, however it codes.
bool finishes_inside(const StreamWriter& writer, size_t cursor) {
    const size_t longest = cursor + MOST_TRIAL_BYTES;
    return longest <= STREAM_LIMIT && longest + LITERAL_SLACK <= writer.output.size();
}

}  // namespace

uint16_t encode_image(std::span<uint8_t> output, ConstWorkingImage image, ChangeMask mask, int x1, int y1, int x2,
                      int y2, bool fast) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Boxes come clamped from the save areas; a stray one must still not read outside the image.
    x1 = std::clamp(x1, 0, SCREEN_COLUMNS - 1);
    x2 = std::clamp(x2, 0, SCREEN_COLUMNS - 1);
    StreamWriter writer{output, {}};
    ColumnCoder coder{.image = image,
                      .mask = mask,
                      .y1 = std::clamp(y1, 0, SCREEN_LINES - 1),
                      .y2 = std::clamp(y2, 0, SCREEN_LINES - 1),
                      .column = x1,
                      .read_bit = MODE_SEQUENTIAL,
                      .pair_runs = false};

    EncoderState& state = writer.state;
    for (int x = x1; x <= x2; ++x) {
        coder.column = x;
        coder.pair_runs = fast && x % 2 == 0;

        const EncoderState before = state;
        // The mode the left column was kept in (most often this column's choice too) is tried
        // first, so that the other trial can stop once it has lost. The order changes no stream:
        // the limit counts both trials whichever goes first.
        const uint8_t first_mode = coder.read_bit;
        const uint8_t second_mode = other_mode(first_mode);
        if (encode_trial(first_mode, coder, writer, SIZE_MAX) != Trial::written) return 0;
        const size_t first_bytes = state.cursor - before.cursor;
        if (first_bytes == 0 || (first_bytes == 1 && output[before.cursor] == CODE_MODE_SWITCH)) {
            // Nothing to store in this column: a mode switch is taken back, the column leaves no trace.
            state = before;
            coder.read_bit = MODE_SEQUENTIAL;
            continue;
        }

        // The second trial goes behind the first. It has lost once it is longer than the first, or
        // as long when the first is the interleaved one (a tie keeps the interleaved trial); it may
        // stop there only where even its longest finish stays inside the limit.
        const EncoderState after_first = state;
        state = before;
        state.cursor = after_first.cursor;
        const size_t lost_beyond = finishes_inside(writer, after_first.cursor)
                                       ? after_first.cursor + first_bytes - (first_mode == MODE_INTERLEAVED ? 1 : 0)
                                       : SIZE_MAX;
        const Trial second = encode_trial(second_mode, coder, writer, lost_beyond);
        if (second == Trial::failed) return 0;
        const size_t second_bytes = state.cursor - after_first.cursor;

        const bool first_kept = second == Trial::lost ||
                                (first_mode == MODE_INTERLEAVED ? first_bytes <= second_bytes : first_bytes < second_bytes);
        if (first_kept) {
            state = after_first;
            coder.read_bit = first_mode;
        } else {
            std::memmove(output.data() + before.cursor, output.data() + after_first.cursor, second_bytes);
            state.cursor = before.cursor + second_bytes;
            coder.read_bit = second_mode;
        }
    }
    if (!emit_end(writer)) return 0;
    return static_cast<uint16_t>(state.cursor);
}

}  // namespace planox
