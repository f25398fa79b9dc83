#include "encoder/image_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

#include "encoder/stream_emitters.h"

namespace planox {

namespace {

// The per-line steps below are the same few operations on every line, which the compiler turns
// into vector code: in the x86-64 baseline, and twice as wide where the processor has AVX2. Both
// versions are built, and the program picks one when it starts. Not under ThreadSanitizer: the
// picking runs before the sanitizer's own start, and its instrumented code would crash there.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__SANITIZE_THREAD__)
#define WIDE_VECTORS_WHERE_PRESENT __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_VECTORS_WHERE_PRESENT
#endif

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
// adding 0x7F to a byte's low seven bits carries into its bit 7 unless they are all 0.
inline constexpr uint32_t ALL_BYTES_CHANGED = 0x80808080u;
uint32_t changed_bytes(uint32_t difference) {
    return (((difference & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | difference) & ALL_BYTES_CHANGED;
}

// The change pattern (bit k set when plane byte k differs) of changed_bytes; one multiply gathers
// the four bits:
//   bits 7, 15, 23, 31  x (2^21 + 2^14 + 2^7 + 1)  ->  bits 28, 29, 30, 31 (no other product lands
//   there and no two products share a bit, so nothing carries)
inline constexpr uint32_t GATHER_CHANGED = 0x00204081u;
uint8_t change_pattern_of(uint32_t changed) { return static_cast<uint8_t>((changed * GATHER_CHANGED) >> 28); }

// What both trials of a column need to know of each line, worked out once per column in one pass
// over its cells and mask bytes: one byte a line and mode, indexed by line number.
//   0000pppp  stored; pppp its change pattern against the cell `mode` lines above (sequential: one,
//             interleaved: two), which is the cell examined before it whenever both are stored
//   0001pppp  left out: its mask byte has the read bit
//   00100000  past the column's last stored line, where every scan stops
// A group is then a stretch of equal bytes and a gap a stretch of left-out ones, both found eight
// lines to a word. With pair runs, one more byte a line and mode says whether the cell pairs: 1
// when its right-hand neighbour repeats it and may be stored in that mode. Pair runs mark the
// column to the right only, so nothing a trial writes changes what the column's bytes say.
inline constexpr uint8_t LINE_LEFT_OUT = 0x10;
inline constexpr uint8_t LINE_PAST_END = 0x20;
inline constexpr uint8_t PAIRS_PAST_END = 2;  // neither 0 nor 1: ends every stretch
inline constexpr int WORD_LINES = 8;
// A scan starts at most two lines past the last stored one and reads a word of lines from there.
inline constexpr int LINES_PAST_END = 2 + WORD_LINES;

// The bound on a trial's length below looks up to two lines of its pass above a line.
inline constexpr int LINES_BEFORE_FIRST = 2 * MODE_INTERLEAVED;

// One byte a line, with room before line 0 for the lines above the first stored one (which read
// as left out) and a word's read past the end.
class LineBytes {
public:
    uint8_t* data() { return bytes_.data() + LINES_BEFORE_FIRST; }
    const uint8_t* data() const { return bytes_.data() + LINES_BEFORE_FIRST; }
    uint8_t& operator[](int y) { return data()[y]; }

private:
    std::array<uint8_t, LINES_BEFORE_FIRST + SCREEN_LINES + LINES_PAST_END> bytes_{};
};

struct ColumnLines {
    int first = 0;  // first and last stored line of the box's lines
    int last = 0;
    LineBytes sequential;
    LineBytes interleaved;
    LineBytes pairs_sequential;  // filled only in a column with pair runs
    LineBytes pairs_interleaved;

    template <uint8_t mode>
    const uint8_t* lines() const {
        return mode == MODE_SEQUENTIAL ? sequential.data() : interleaved.data();
    }
    template <uint8_t mode>
    const uint8_t* pairs() const {
        return mode == MODE_SEQUENTIAL ? pairs_sequential.data() : pairs_interleaved.data();
    }
};

// `byte` in the word lanes of the lines a scan in `mode` visits: every line, or every second one.
template <uint8_t mode>
constexpr uint64_t lanes(uint8_t byte) {
    return byte * (mode == MODE_SEQUENTIAL ? 0x0101010101010101u : 0x0001000100010001u);
}

// The first line from y on (in steps of `mode`) that is stored or past the end.
template <uint8_t mode>
int next_stored(const uint8_t* lines, int y) {
    for (;; y += WORD_LINES) {
        const uint64_t open = ~load_le<uint64_t>(lines + y) & lanes<mode>(LINE_LEFT_OUT);
        if (open != 0) return y + std::countr_zero(open) / 8;
    }
}

// The first line from y on (in steps of `mode`) whose byte is not `value`: where a group of stored
// cells with that change pattern ends, or a stretch of cells that pair (or do not).
template <uint8_t mode>
int first_other(const uint8_t* lines, int y, uint8_t value) {
    for (;; y += WORD_LINES) {
        const uint64_t differs = (load_le<uint64_t>(lines + y) ^ lanes<mode>(value)) & lanes<mode>(0xFF);
        if (differs != 0) return y + std::countr_zero(differs) / 8;
    }
}

// The first line from y on, up to y2, whose mask byte lacks `read_bit` (a line past y2 when there
// is none); and the last such line from y down, where one is known to be at or above y. Eight
// lines a word while the word lies inside the box.
int first_stored_line(const uint8_t* marks, int y, int y2, uint8_t read_bit) {
    for (; y + WORD_LINES - 1 <= y2; y += WORD_LINES)
        if ((load_le<uint64_t>(marks + y) & lanes<MODE_SEQUENTIAL>(read_bit)) != lanes<MODE_SEQUENTIAL>(read_bit))
            break;
    while (y <= y2 && (marks[y] & read_bit) != 0) ++y;
    return y;
}
int last_stored_line(const uint8_t* marks, int y1, int y, uint8_t read_bit) {
    for (; y - (WORD_LINES - 1) >= y1; y -= WORD_LINES)
        if ((load_le<uint64_t>(marks + y - (WORD_LINES - 1)) & lanes<MODE_SEQUENTIAL>(read_bit)) !=
            lanes<MODE_SEQUENTIAL>(read_bit))
            break;
    while ((marks[y] & read_bit) != 0) --y;
    return y;
}

// Lines `from` to `to` of a column: each cell against the one above it and the one two above,
// both patterns gathered by one multiply (the interleaved one's bits moved down four first):
//   bits 7, 15, 23, 31 | 3, 11, 19, 27  x (2^21 + 2^14 + 2^7 + 1)  ->  bits 28..31 | 24..27
// (again no two products share a bit).
WIDE_VECTORS_WHERE_PRESENT void line_patterns(const uint8_t* cells, const uint8_t* marks, uint8_t read_bit, int from,
                                              int to, uint8_t* sequential, uint8_t* interleaved) {
    for (int y = from; y <= to; ++y) {
        const uint8_t* at = cells + static_cast<size_t>(y) * CELL_BYTES;
        const uint32_t cell = cell_word(at);
        const uint32_t both = changed_bytes(cell ^ cell_word(at - CELL_BYTES)) |
                              changed_bytes(cell ^ cell_word(at - 2 * CELL_BYTES)) >> 4;
        const uint32_t gathered = both * GATHER_CHANGED;
        const uint8_t left_out = (marks[y] & read_bit) != 0 ? LINE_LEFT_OUT : 0;
        sequential[y] = static_cast<uint8_t>(gathered >> 28) | left_out;
        interleaved[y] = static_cast<uint8_t>(gathered >> 24 & 0x0F) | left_out;
    }
}

// Lines `from` to `to`: whether each cell pairs in either mode.
WIDE_VECTORS_WHERE_PRESENT void line_pairs(const uint8_t* cells, const uint8_t* right_cells,
                                           const uint8_t* right_marks, int from, int to, uint8_t* sequential,
                                           uint8_t* interleaved) {
    for (int y = from; y <= to; ++y) {
        const size_t at = static_cast<size_t>(y) * CELL_BYTES;
        const uint8_t repeated = cell_word(cells + at) == cell_word(right_cells + at) ? 1 : 0;
        const uint8_t open = static_cast<uint8_t>(~right_marks[y]);  // the mode bits the cell lacks
        sequential[y] = repeated & open;
        interleaved[y] = repeated & open >> 1;
    }
}

// Fills `lines` for column `coder.column`; false when the column has no cell to store.
bool read_column(const ColumnCoder& coder, ColumnLines& lines) {
    const int x = coder.column;
    const uint8_t read_bit = coder.read_bit;
    const uint8_t* marks = coder.mask.data() + cell_number(x, 0);
    const int first = first_stored_line(marks, coder.y1, coder.y2, read_bit);
    if (first > coder.y2) return false;
    const int last = last_stored_line(marks, first, coder.y2, read_bit);
    lines.first = first;
    lines.last = last;

    // The first line, and for the interleaved trial the second, begin their pass's stretch: their
    // patterns are never read, since a stretch's first cell is compared with the cell examined
    // last, wherever that was.
    const uint8_t* cells = cell_at(coder.image, x, 0);
    lines.sequential[first] = 0;
    lines.interleaved[first] = 0;
    if (first + 1 <= last) {
        const uint8_t* second = cells + static_cast<size_t>(first + 1) * CELL_BYTES;
        const uint8_t left_out = (marks[first + 1] & read_bit) != 0 ? LINE_LEFT_OUT : 0;
        const uint32_t changed = changed_bytes(cell_word(second) ^ cell_word(second - CELL_BYTES));
        lines.sequential[first + 1] = left_out | change_pattern_of(changed);
        lines.interleaved[first + 1] = left_out;
    }
    line_patterns(cells, marks, read_bit, first + 2, last, lines.sequential.data(), lines.interleaved.data());
    std::fill_n(lines.sequential.data() + first - LINES_BEFORE_FIRST, LINES_BEFORE_FIRST, LINE_LEFT_OUT);
    std::fill_n(lines.interleaved.data() + first - LINES_BEFORE_FIRST, LINES_BEFORE_FIRST, LINE_LEFT_OUT);
    std::fill_n(lines.sequential.data() + last + 1, LINES_PAST_END, LINE_PAST_END);
    std::fill_n(lines.interleaved.data() + last + 1, LINES_PAST_END, LINE_PAST_END);

    if (coder.pair_runs) {
        line_pairs(cells, cell_at(coder.image, x + 1, 0), coder.mask.data() + cell_number(x + 1, 0), first, last,
                   lines.pairs_sequential.data(), lines.pairs_interleaved.data());
        std::fill_n(lines.pairs_sequential.data() + last + 1, LINES_PAST_END, PAIRS_PAST_END);
        std::fill_n(lines.pairs_interleaved.data() + last + 1, LINES_PAST_END, PAIRS_PAST_END);
    }
    return true;
}

// Splits a run group, lines `group.first_line` on, between plain runs and pair runs, one stretch
// of pairing (or of other) cells at a time. A pairing stretch is only worth a pair run from
// SHORTEST_PAIR_RUN cells on, except at the group's end; a shorter one joins the plain run after
// it. A plain run is closed whenever a pairing stretch follows, however short that proves.
inline constexpr int SHORTEST_PAIR_RUN = 4;

template <uint8_t mode, Room room>
bool flush_run_with_pairs(const ColumnCoder& coder, const ColumnLines& column, StreamWriter& writer,
                          const ColumnCells& group) {
    const uint8_t* pairs = column.pairs<mode>();
    const int end = group.first_line + group.count * mode;  // the line after the group
    auto stretch_end = [&](int y) { return std::min(first_other<mode>(pairs, y, pairs[y]), end); };
    auto pair_run = [&](int from, int count) {
        return emit_pair_run<room>(writer, coder.mask, {group.column, from, mode, count}, mode);
    };
    int y = group.first_line;
    int start = y;  // first line of the cells counted
    int count = 0;
    for (;;) {
        if (pairs[y] == 1) {  // pairing cells: a stretch of them is empty only at the group's start
            const int stretch = stretch_end(y);
            count += (stretch - y) / mode;
            y = stretch;
        }
        if (y == end) return pair_run(start, count);
        if (count >= SHORTEST_PAIR_RUN) {
            if (!pair_run(start, count)) return false;
            start = y;
            count = 0;
        }
        const int stretch = stretch_end(y);  // cells that do not pair
        count += (stretch - y) / mode;
        y = stretch;
        if (!emit_plain_run<room>(writer, count)) return false;
        if (y == end) return true;
        start = y;
        count = 0;
    }
}

// Codes one finished group: one or more cells that all have change pattern `pattern`, in column
// x from line `group.first_line` on. The stream position a decoder reaches after the group is set
// by the caller at the end of the stretch: no code inside a stretch depends on it.
template <uint8_t mode, Room room>
inline bool flush_group(const ColumnCoder& coder, const ColumnLines& column, StreamWriter& writer,
                        const ColumnCells& group, uint8_t pattern) {
    if (pattern != 0) return emit_literal<room>(writer, coder.image, group, pattern);
    if (!coder.pair_runs) return emit_plain_run<room>(writer, group.count);
    // The pair walk is no inline code; it gets a copy so that the address of the caller's working
    // writer is never taken and the writer can stay in registers.
    StreamWriter pair_writer = writer;
    const bool written = flush_run_with_pairs<mode, room>(coder, column, pair_writer, group);
    writer = pair_writer;
    return written;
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

// Codes column `coder.column` in scan mode `mode` at the cursor, from the column's lines.
//   sequential: one pass, lines y1, y1+1, ... y2
//   interleaved: lines y1, y1+2, ... then y1+1, y1+3, ...
// A pass's stored cells come in stretches between left-out cells, each stretch brought in by a
// skip and cut into groups of consecutive cells that share one change pattern. last_cell and the
// pattern, like the whole writer, are worked on in a local copy and put back at the end: byte
// stores into the output could alias the caller's record and would force reloads for every cell.
// Each mode has its own copy of the loop, so the line step and the group count are constants (a
// count divided by a variable step cost a hardware division per group). A trial whose cursor
// passes `lost_beyond` stops there and leaves the caller's writer as it was.
template <uint8_t mode, Room room>
Trial encode_column(const ColumnCoder& coder, const ColumnLines& column, StreamWriter& caller_writer,
                    size_t lost_beyond) {
    StreamWriter writer = caller_writer;
    EncoderState& state = writer.state;
    if (state.stream_mode != mode && !emit_mode_switch(writer)) return Trial::failed;

    const int x = coder.column;
    const uint8_t* lines = column.lines<mode>();
    const uint8_t* cells = cell_at(coder.image, x, 0);
    auto cell = [&](int y) { return cell_word(cells + static_cast<size_t>(y) * CELL_BYTES); };

    uint32_t last = cell_word(state.last_cell.data());
    uint8_t pattern = state.change_pattern;
    for (int pass = 0; pass < mode; ++pass) {
        // The pass's first line at or after the column's first stored one.
        int y = coder.y1 + pass;
        if (y < column.first) y += (column.first - y + mode - 1) / mode * mode;
        while ((y = next_stored<mode>(lines, y)) <= column.last) {
            if (!emit_skip<room>(writer, static_cast<uint16_t>(y * SCREEN_COLUMNS + x))) return Trial::failed;
            // The first cell of a stretch is compared with the cell examined last, in whatever
            // pass or column that was; the first cell of a stream carries all four bytes.
            pattern = pattern == PATTERN_UNSET ? PATTERN_ALL : change_pattern_of(changed_bytes(cell(y) ^ last));
            for (;;) {
                const int first = y;
                y = first_other<mode>(lines, y + mode, pattern);
                const int count = (y - first) / mode;
                if (!flush_group<mode, room>(coder, column, writer, {x, first, mode, count}, pattern))
                    return Trial::failed;
                if (state.cursor > lost_beyond) return Trial::lost;
                if (lines[y] >= LINE_LEFT_OUT) break;  // a gap, or the end: the stretch is over
                pattern = lines[y];
            }
            last = cell(y - mode);
            // A decoder of the stretch's codes stops where the next cell in this pass would be.
            writer.state.stream_position = static_cast<uint16_t>(y * SCREEN_COLUMNS + x) & POSITION_MASK;
        }
    }
    state.change_pattern = pattern;
    store_u32le(state.last_cell.data(), last);
    caller_writer = writer;
    return Trial::written;
}

// Fewer bytes than a trial of the column in `mode` surely writes, read off its line bytes alone.
// The first cell of a stretch is compared with whatever cell came last, but every other stored
// cell with the cell `mode` lines above, which is stored too: its line byte is its group's pattern.
// So the trial writes at least
//   the data bytes of each such cell, as many as its pattern has bits (a run cell has none)
//   a code for each group that begins at such a cell while the group before it also began past
//     its stretch's first cell (two lines above stored, and a different byte)
//   for each stretch a code, and a skip of two bytes but for the trial's first stretch
//   a mode switch when the stream is in the other mode
// A trial of the other mode that is already shorter than this cannot lose against this one.
WIDE_VECTORS_WHERE_PRESENT size_t trial_bytes_at_least(const uint8_t* lines, int first, int last, int mode,
                                                        uint8_t stream_mode) {
    unsigned bytes = 0;
    unsigned stretches = 0;
    for (int y = first; y <= last; ++y) {
        const unsigned b0 = lines[y], b1 = lines[y - mode], b2 = lines[y - 2 * mode];
        const unsigned s0 = b0 < LINE_LEFT_OUT, s1 = b1 < LINE_LEFT_OUT, s2 = b2 < LINE_LEFT_OUT;
        const unsigned data = (b0 & 1) + (b0 >> 1 & 1) + (b0 >> 2 & 1) + (b0 >> 3 & 1);
        bytes += (s0 & s1) * data + (s0 & s1 & s2 & (b0 != b1));
        stretches += s0 & (s1 ^ 1);
    }
    // The column holds a stored line, so there is a stretch to take its skip back from.
    return bytes + 3 * stretches - 2 + (stream_mode != mode ? 1 : 0);
}

// The bound costs a few thousand instructions a column whatever the column holds; a trial that
// writes fewer bytes than this costs less than that to code.
inline constexpr size_t BYTES_WORTH_A_BOUND = 256;

// Whether a column trial written from `cursor` on surely stays inside the stream limit and the
// output block, however it codes.
bool finishes_inside(const StreamWriter& writer, size_t cursor) {
    const size_t longest = cursor + MOST_TRIAL_BYTES;
    return longest <= STREAM_LIMIT && longest + LITERAL_SLACK <= writer.output.size();
}

// One trial of the column in scan mode `mode`, at the cursor. A trial that surely stays inside
// the limit and the block, as nearly all do, is written without testing either code by code.
Trial encode_trial(uint8_t mode, const ColumnCoder& coder, const ColumnLines& column, StreamWriter& writer,
                   size_t lost_beyond) {
    const bool inside = finishes_inside(writer, writer.state.cursor);
    if (mode == MODE_SEQUENTIAL) {
        return inside ? encode_column<MODE_SEQUENTIAL, Room::assured>(coder, column, writer, lost_beyond)
                      : encode_column<MODE_SEQUENTIAL, Room::checked>(coder, column, writer, lost_beyond);
    }
    return inside ? encode_column<MODE_INTERLEAVED, Room::assured>(coder, column, writer, lost_beyond)
                  : encode_column<MODE_INTERLEAVED, Room::checked>(coder, column, writer, lost_beyond);
}

// Debug builds (the sanitizers' among them) hold the bound to every second trial, coded in full:
// a bound above what a trial writes would change a stream only in the rare column where it
// decides, so no test of streams alone would see it.
#if defined(PLANOX_CHECKED_BOUNDS) && !defined(NDEBUG)
inline constexpr bool CHECKED_BOUNDS = true;
#else
inline constexpr bool CHECKED_BOUNDS = false;
#endif

// The bound of the second trial, the writer standing behind the first; checked as above.
size_t second_trial_bytes_at_least(const ColumnCoder& coder, const ColumnLines& column, const StreamWriter& writer,
                                   uint8_t mode) {
    const uint8_t* lines = mode == MODE_SEQUENTIAL ? column.sequential.data() : column.interleaved.data();
    const size_t bound = trial_bytes_at_least(lines, column.first, column.last, mode, writer.state.stream_mode);
    if constexpr (CHECKED_BOUNDS) {
        StreamWriter trial = writer;  // its bytes land where the second trial's go anyway
        if (encode_trial(mode, coder, column, trial, SIZE_MAX) == Trial::written)
            assert(trial.state.cursor - writer.state.cursor >= bound);
    }
    return bound;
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
    ColumnLines column;
    for (int x = x1; x <= x2; ++x) {
        coder.column = x;
        coder.pair_runs = fast && x % 2 == 0;
        if (!read_column(coder, column)) {
            // Nothing to store in this column: it leaves no trace, not even a mode switch.
            coder.read_bit = MODE_SEQUENTIAL;
            continue;
        }

        const EncoderState before = state;
        // The mode the left column was kept in (most often this column's choice too) is tried
        // first, so that the other trial can stop once it has lost. The order changes no stream:
        // the limit counts both trials whichever goes first.
        const uint8_t first_mode = coder.read_bit;
        const uint8_t second_mode = other_mode(first_mode);
        if (encode_trial(first_mode, coder, column, writer, SIZE_MAX) != Trial::written) return 0;
        const size_t first_bytes = state.cursor - before.cursor;

        // The second trial goes behind the first. It has lost once it is longer than the first, or
        // as long when the first is the interleaved one (a tie keeps the interleaved trial); it may
        // stop there only where even its longest finish stays inside the limit.
        const EncoderState after_first = state;
        state = before;
        state.cursor = after_first.cursor;
        const size_t lost_beyond = finishes_inside(writer, after_first.cursor)
                                       ? after_first.cursor + first_bytes - (first_mode == MODE_INTERLEAVED ? 1 : 0)
                                       : SIZE_MAX;
        // A second trial that surely ends behind the first is not coded at all.
        const bool bounded = lost_beyond != SIZE_MAX && first_bytes >= BYTES_WORTH_A_BOUND;
        const size_t second_at_least =
            bounded || CHECKED_BOUNDS ? second_trial_bytes_at_least(coder, column, writer, second_mode) : 0;
        const bool cannot_win = bounded && after_first.cursor + second_at_least > lost_beyond;
        const Trial second = cannot_win ? Trial::lost : encode_trial(second_mode, coder, column, writer, lost_beyond);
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
