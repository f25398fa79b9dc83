#include "mag/mag_decoder.h"

#include <algorithm>
#include <cstring>

#include "common/byte_io.h"
#include "mag/mag_header.h"

namespace planox {

namespace {

constexpr uint32_t UNIT_BYTES = 2;
constexpr uint8_t LOW_BITS_OF_EACH_NIBBLE = 0x33;   // colour bits 0 and 1 of both pixels
constexpr uint8_t HIGH_BITS_OF_EACH_NIBBLE = 0xCC;  // colour bits 2 and 3 of both pixels

// Where the image lands in the 640 x 400 frame, in cells and lines.
struct Placement {
    uint32_t first_column = 0;
    uint32_t cells_per_line = 0;
    uint32_t visible_cells = 0;
    uint32_t first_line = 0;
    uint32_t visible_lines = 0;
};

Placement place(const MagHeader& header) {
    uint32_t y_start = std::min(header.y_start, header.y_end);
    uint32_t y_end = std::max(header.y_start, header.y_end);
    Placement p;
    p.first_column = mag_first_cell(header.x_start, header.x_end);
    p.cells_per_line = cells_per_line(header.x_start, header.x_end);
    p.first_line = y_start;
    if (p.first_column < SCREEN_COLUMNS)
        p.visible_cells = std::min<uint32_t>(p.first_column + p.cells_per_line, SCREEN_COLUMNS) - p.first_column;
    if (p.first_line < SCREEN_LINES)
        p.visible_lines = std::min<uint32_t>(y_end + 1, SCREEN_LINES) - p.first_line;
    return p;
}

// One decode: the three section cursors, read strictly forwards, the flag A bit reader that runs
// on from line to line, and the flags of the current line.
struct DecodeState {
    const uint8_t* file = nullptr;
    size_t size = 0;
    size_t flag_a = 0, flag_b = 0, pixel = 0;
    uint8_t flag_a_byte = 0;
    int flag_a_bits = 0;  // bits of flag_a_byte not taken yet
    uint8_t flag_line[MAG_MAX_CELLS_PER_LINE] = {};
    // Literal units of the line's visible and clipped cells. A line whose flags all stay as on
    // the line above has the counts of that line: most lines of a flat picture.
    uint32_t visible_literals = 0, clipped_literals = 0;
    bool literals_stale = true;
};

// Flag A bits come most significant first; a set bit XORs the next flag B byte into the cell's
// flag, a clear one keeps the flag of the line above.
constexpr int FLAG_A_BITS = 8;

// Brings flag_line up to the current line, one flag A bit at a time, every read tested against
// the end of the file. False when a flag byte lies past the end. A flag A bit of 0 XORs in
// nothing and takes no flag B byte, so the bit selects instead of branching (photos flip it at
// random); the flag B read stays inside the file and an overrun is found once the line is done.
// The cursors are worked on in locals: a byte store into flag_line may alias the record, which
// would make the compiler reload them for every cell.
bool read_line_flags_exact(DecodeState& s, uint32_t cells) {
    const uint8_t* file = s.file;
    const size_t size = s.size;
    const size_t last = size - 1;  // a file with a header is never empty
    size_t flag_a = s.flag_a, flag_b = s.flag_b;
    uint8_t byte = s.flag_a_byte;
    int bits = s.flag_a_bits;
    uint8_t* flags = s.flag_line;
    bool whole = true;
    for (uint32_t k = 0; k < cells; ++k) {
        if (bits == 0) {
            if (flag_a >= size) {
                whole = false;
                break;
            }
            byte = file[flag_a++];
            bits = FLAG_A_BITS;
        }
        --bits;
        const uint32_t bit = (byte >> bits) & 1;
        flags[k] ^= static_cast<uint8_t>(file[std::min(flag_b, last)] & (0u - bit));
        flag_b += bit;
    }
    s.flag_a = flag_a;
    s.flag_b = flag_b;
    s.flag_a_byte = byte;
    s.flag_a_bits = bits;
    s.literals_stale = true;
    return whole && flag_b <= size;
}

// True when every flag A byte the line needs, and one flag B byte for each of its cells, lie
// inside the file: the line can then be read without a single bounds test.
bool line_flags_surely_inside(const DecodeState& s, uint32_t cells) {
    const uint32_t left_over = static_cast<uint32_t>(s.flag_a_bits);
    const size_t flag_a_bytes = cells > left_over ? (cells - left_over + FLAG_A_BITS - 1) / FLAG_A_BITS : 0;
    return s.size - s.flag_a >= flag_a_bytes && s.size - s.flag_b >= cells;
}

// The same as read_line_flags_exact for a line that line_flags_surely_inside accepts. Flag B is
// read at most once per cell, so its cursor stays below the end without a clamp; whole flag A
// bytes are taken 8 cells at a time, and a zero byte (most of a flat picture) changes nothing.
//
//   flag A  [b7 b6 ... b0] [b7 ...]      bit 7 of a byte is the leftmost of its 8 cells
//   line    |-left over-|-whole bytes-|-tail: a new byte, its low bits left for the next line-|
void read_line_flags_fast(DecodeState& s, uint32_t cells) {
    const uint8_t* file = s.file;
    size_t flag_a = s.flag_a, flag_b = s.flag_b;
    uint8_t* flags = s.flag_line;
    auto take = [&](uint8_t* flag, uint32_t byte, int bit_at) {
        const uint32_t bit = (byte >> bit_at) & 1;
        *flag ^= static_cast<uint8_t>(file[flag_b] & (0u - bit));
        flag_b += bit;
    };
    uint32_t k = 0;
    uint32_t byte = s.flag_a_byte;
    int bits = s.flag_a_bits;
    // Only whole flag A bytes are looked at for a change; a part byte counts as one.
    bool changed = bits > 0;
    for (; bits > 0 && k < cells; ++k) take(flags + k, byte, --bits);
    for (; cells - k >= static_cast<uint32_t>(FLAG_A_BITS); k += FLAG_A_BITS) {
        const uint32_t whole = file[flag_a++];
        if (whole == 0) continue;
        changed = true;
        for (int i = 0; i < FLAG_A_BITS; ++i) take(flags + k + i, whole, FLAG_A_BITS - 1 - i);
    }
    if (k < cells) {
        changed = true;
        byte = file[flag_a++];
        bits = FLAG_A_BITS;
        for (; k < cells; ++k) take(flags + k, byte, --bits);
    }
    s.flag_a = flag_a;
    s.flag_b = flag_b;
    s.flag_a_byte = static_cast<uint8_t>(byte);
    s.flag_a_bits = bits;
    s.literals_stale |= changed;
}

// Brings flag_line up to the current line. False when a flag byte lies past the end of the file;
// near the end the exact reader finds where.
bool read_line_flags(DecodeState& s, uint32_t cells) {
    if (!line_flags_surely_inside(s, cells)) return read_line_flags_exact(s, cells);
    read_line_flags_fast(s, cells);
    return true;
}

// Units among cells [first, end) of the current line that are literals (flag nibble 0).
uint32_t literal_units(const DecodeState& s, uint32_t first, uint32_t end) {
    uint32_t units = 0;
    for (uint32_t k = first; k < end; ++k) units += ((s.flag_line[k] >> 4) == 0) + ((s.flag_line[k] & 15) == 0);
    return units;
}

// Brings the literal counts up to the current line, counting only when its flags may have changed.
void count_literals(DecodeState& s, uint32_t visible_cells, uint32_t cells) {
    if (!s.literals_stale) return;
    s.visible_literals = literal_units(s, 0, visible_cells);
    s.clipped_literals = literal_units(s, visible_cells, cells);
    s.literals_stale = false;
}

// Stores one unit at `dst`: the next literal pixel bytes for offset 0 (nibble 0), else a copy from
// the image at `offset`. When NEAR_START, the source may lie before the start of the image and
// then reads as colour 0; further on (column 2 and beyond: no offset reaches back more than two
// columns) no test is needed. The upper layer keeps colour bits 0 and 1 of what is there and
// takes bits 2 and 3 from the new unit. The caller has made sure the line's literal bytes are in
// the file. The cursors are pointers, so a unit's source and destination need no base added.
template <bool UPPER, bool NEAR_START>
void put_unit(const uint8_t*& pixel, uint8_t* frame, uint8_t* dst, int32_t offset) {
    static constexpr uint8_t COLOUR_0[UNIT_BYTES] = {0, 0};
    const uint8_t* copy;
    if constexpr (NEAR_START) {
        const ptrdiff_t from = (dst - frame) + offset;
        copy = from >= 0 ? frame + from : COLOUR_0;
    } else {
        copy = dst + offset;
    }
    const bool literal = offset == 0;
    const uint8_t* src = literal ? pixel : copy;
    pixel += literal ? UNIT_BYTES : 0;
    uint8_t unit[UNIT_BYTES];
    std::memcpy(unit, src, UNIT_BYTES);
    if constexpr (UPPER) {
        // A literal brings bits 2 and 3 in its own bits 0 and 1; a copy finds them in place.
        const uint8_t shift = literal ? 2 : 0;
        const uint8_t take = literal ? LOW_BITS_OF_EACH_NIBBLE : HIGH_BITS_OF_EACH_NIBBLE;
        for (uint32_t i = 0; i < UNIT_BYTES; ++i)
            dst[i] = static_cast<uint8_t>(((unit[i] & take) << shift) | (dst[i] & LOW_BITS_OF_EACH_NIBBLE));
    } else {
        std::memcpy(dst, unit, UNIT_BYTES);
    }
}

// The copy offsets of both units of a cell, looked up by its whole flag byte. A unit never
// copies itself, so offset 0 (the entry of nibble 0) marks a literal.
struct CellOffsets {
    int16_t first, second;
};
struct CellOffsetTable {
    CellOffsets of[256];
    constexpr CellOffsetTable() : of() {
        for (uint32_t f = 0; f < 256; ++f)
            of[f] = {static_cast<int16_t>(copy_offset_first[f >> 4]), static_cast<int16_t>(copy_offset_second[f & 15])};
    }
};
constexpr CellOffsetTable CELL_OFFSETS;
static_assert(copy_offset_first[0] == 0 && copy_offset_second[0] == 0);

// Both units of one cell. The first unit is stored before the second one's source is read: a
// second unit with nibble 1 copies the first unit just written.
template <bool UPPER, bool NEAR_START>
void put_cell(const uint8_t*& pixel, uint8_t* frame, uint8_t* dst, uint8_t flags) {
    const CellOffsets offsets = CELL_OFFSETS.of[flags];
    put_unit<UPPER, NEAR_START>(pixel, frame, dst, offsets.first);
    put_unit<UPPER, NEAR_START>(pixel, frame, dst + UNIT_BYTES, offsets.second);
}

// Cells in the first two columns of the frame are the only ones whose copies can reach before it.
constexpr uint32_t COLUMNS_NEAR_START = 2;
static_assert(-*std::min_element(copy_offset_first.begin(), copy_offset_first.end()) <=
                  static_cast<int32_t>(COLUMNS_NEAR_START * COLUMN_BYTES) &&
              -*std::min_element(copy_offset_second.begin(), copy_offset_second.end()) <=
                  static_cast<int32_t>(COLUMNS_NEAR_START * COLUMN_BYTES));

// The flags of a cell whose units both copy the unit just left of them, and of one that copies
// the whole cell to its left. Flat areas are long runs of either, and copied unit by unit each
// unit waits for the store of the one before it; the whole run is one value instead (what lies
// left of the run), stored cell after cell with nothing to wait for.
constexpr uint8_t REPEAT_UNIT_LEFT = 0x11;
constexpr uint8_t REPEAT_CELL_LEFT = 0x22;
static_assert(copy_offset_first[1] == -static_cast<int32_t>(COLUMN_BYTES - UNIT_BYTES) && copy_offset_second[1] == -2 &&
              copy_offset_first[2] == -static_cast<int32_t>(COLUMN_BYTES) &&
              copy_offset_second[2] == -static_cast<int32_t>(COLUMN_BYTES));

// A run is taken as one only from this many cells on, found by one compare of as many flags: on a
// photo, where a single cell copies its left neighbour as often as not, a test of each flag
// guesses wrong about as often as that and costs more than the run saves (the decoder ran about a
// tenth slower on such screens whenever anything else ran between its decodes); eight flags alike
// are rare there and common in flat areas, so the one compare is nearly always guessed right.
constexpr size_t RUN_PROBE_CELLS = 8;
constexpr uint64_t EVERY_BYTE = 0x0101010101010101u;

// The flag a run of at least RUN_PROBE_CELLS cells at `flag` repeats, or 0 for none.
uint8_t run_flag(const uint8_t* flag) {
    uint64_t probe;
    std::memcpy(&probe, flag, sizeof probe);
    if (probe == REPEAT_UNIT_LEFT * EVERY_BYTE) return REPEAT_UNIT_LEFT;
    if (probe == REPEAT_CELL_LEFT * EVERY_BYTE) return REPEAT_CELL_LEFT;
    return 0;
}
static_assert(RUN_PROBE_CELLS == sizeof(uint64_t));

// Stores `cells` cells of a run from `dst` on (never in the first column: the cell to the left is
// in the frame) and returns the position after them.
uint8_t* repeat_left(uint8_t* dst, uint32_t cells, bool unit) {
    const uint8_t* left = dst - COLUMN_BYTES;
    uint8_t value[CELL_BYTES];
    if (unit) {
        std::memcpy(value, left + UNIT_BYTES, UNIT_BYTES);
        std::memcpy(value + UNIT_BYTES, left + UNIT_BYTES, UNIT_BYTES);
    } else {
        std::memcpy(value, left, CELL_BYTES);
    }
    for (uint32_t i = 0; i < cells; ++i, dst += COLUMN_BYTES) std::memcpy(dst, value, CELL_BYTES);
    return dst;
}

template <bool UPPER>
MagStatus decode_lines(DecodeState& s, WorkingImage image, const Placement& p) {
    uint8_t* frame = image.data();
    for (uint32_t j = 0; j < p.visible_lines; ++j) {
        if (!read_line_flags(s, p.cells_per_line)) return MagStatus::damaged;
        // The visible cells' literals must all be in the file; cells right of the frame are not
        // stored, but their literal units still take pixel bytes. Room for a whole cell per
        // visible cell needs no count of the literals.
        if (s.pixel > s.size) return MagStatus::damaged;
        const size_t room = s.size - s.pixel;
        if (room < CELL_BYTES * p.visible_cells) {
            count_literals(s, p.visible_cells, p.cells_per_line);
            if (room < UNIT_BYTES * s.visible_literals) return MagStatus::damaged;
        }
        uint8_t* dst = frame + cell_offset(static_cast<int>(p.first_column), static_cast<int>(p.first_line + j));
        const uint8_t* pixel = s.file + s.pixel;  // a local, for the same reason as in read_line_flags
        const uint32_t near_start =
            std::min(p.visible_cells, COLUMNS_NEAR_START - std::min(p.first_column, COLUMNS_NEAR_START));
        const uint8_t* flag = s.flag_line;
        for (const uint8_t* end = flag + near_start; flag < end; ++flag, dst += COLUMN_BYTES)
            put_cell<UPPER, true>(pixel, frame, dst, *flag);
        for (const uint8_t* end = s.flag_line + p.visible_cells; flag < end;) {
            if constexpr (!UPPER) {
                if (static_cast<size_t>(end - flag) >= RUN_PROBE_CELLS)
                    if (const uint8_t f = run_flag(flag); f != 0) {
                        const uint8_t* run_end =
                            std::find_if(flag + RUN_PROBE_CELLS, end, [f](uint8_t g) { return g != f; });
                        dst = repeat_left(dst, static_cast<uint32_t>(run_end - flag), f == REPEAT_UNIT_LEFT);
                        flag = run_end;
                        continue;
                    }
            }
            put_cell<UPPER, false>(pixel, frame, dst, *flag);
            ++flag;
            dst += COLUMN_BYTES;
        }
        s.pixel = static_cast<size_t>(pixel - s.file);
        if (p.visible_cells < p.cells_per_line) {
            count_literals(s, p.visible_cells, p.cells_per_line);
            s.pixel += UNIT_BYTES * s.clipped_literals;
        }
    }
    return MagStatus::ok;
}

// Two cells (8 bytes) go from packed to planar form as one little-endian 64-bit word. Bit b of
// the word has the index bits [c i2 i1 ~i0 p1 p0]: cell c, pixel i (high nibble first), colour
// bit p. Planar form wants [c p1 p0 ~i2 ~i1 ~i0]: plane p is byte p of the cell, pixel 0 in bit 7.
// Each step below exchanges two index bits (or exchanges them and inverts both) by one
// shift-and-mask swap; four of them make the transpose, for both cells at once.
struct IndexSwap {
    uint32_t shift;  // how far the partner of a masked bit lies above it
    uint64_t mask;   // the lower bit of each exchanged pair
};
constexpr IndexSwap TRANSPOSE_STEPS[] = {
    {20, 0x00000F0F00000F0Full},  // bits 2 and 4 exchanged and inverted: [c i0 i1 ~i2 p1 p0]
    {14, 0x0000CCCC0000CCCCull},  // bits 1 and 4 exchanged:              [c p1 i1 ~i2 i0 p0]
    {10, 0x0033003300330033ull},  // bits 1 and 3 exchanged and inverted: [c p1 ~i0 ~i2 ~i1 p0]
    {7, 0x00AA00AA00AA00AAull},   // bits 0 and 3 exchanged:              [c p1 p0 ~i2 ~i1 ~i0]
};
constexpr size_t PAIR_BYTES = 2 * CELL_BYTES;

// The planar step is the same few shifts and masks on every word, which the compiler turns into
// vector code: two words at a time in the x86-64 baseline, four where the processor has AVX2. Both
// versions are built, and the program picks one when it starts. Not under ThreadSanitizer: the
// picking runs before the sanitizer's own start, and its instrumented code would crash there.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__SANITIZE_THREAD__)
#define WIDE_VECTORS_WHERE_PRESENT __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_VECTORS_WHERE_PRESENT
#endif

}  // namespace

MagStatus decode_mag(WorkingImage image, std::span<const uint8_t> file, int layer) {
    const MagHeaderRead read = parse_mag_header(file);
    if (read.fault != MagStatus::ok) return read.fault;
    const MagHeader& header = read.header;

    // 64-bit sums: a header position plus a 32-bit offset cannot wrap round to a small position.
    const uint64_t h = header.header_pos;
    for (uint32_t offset : {header.flag_a_offset, header.flag_b_offset, header.pixel_offset})
        if (h + offset > file.size()) return MagStatus::damaged;

    Placement p = place(header);
    if (p.visible_cells == 0 || p.visible_lines == 0) return MagStatus::ok;

    DecodeState s;
    s.file = file.data();
    s.size = file.size();
    s.flag_a = static_cast<size_t>(h + header.flag_a_offset);
    s.flag_b = static_cast<size_t>(h + header.flag_b_offset);
    s.pixel = static_cast<size_t>(h + header.pixel_offset);
    return layer == 0 ? decode_lines<false>(s, image, p) : decode_lines<true>(s, image, p);
}

WIDE_VECTORS_WHERE_PRESENT void packed_to_planar(WorkingImage image) {
    static_assert(IMAGE_BYTES % PAIR_BYTES == 0);
    for (size_t at = 0; at < IMAGE_BYTES; at += PAIR_BYTES) {
        uint64_t word = load_le<uint64_t>(image.data() + at);
        for (const IndexSwap& step : TRANSPOSE_STEPS) {
            const uint64_t t = ((word >> step.shift) ^ word) & step.mask;
            word ^= t ^ (t << step.shift);
        }
        store_le(image.data() + at, word);
    }
}

}  // namespace planox
