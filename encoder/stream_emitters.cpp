#include "encoder/stream_emitters.h"

#include <bit>
#include <cstring>

namespace planox {

namespace {

// Room for n more bytes at the cursor, or null when the output block has no more.
uint8_t* reserve(StreamWriter& writer, size_t n) {
    if (writer.state.cursor > writer.output.size() || writer.output.size() - writer.state.cursor < n) return nullptr;
    uint8_t* at = writer.output.data() + writer.state.cursor;
    writer.state.cursor += n;
    return at;
}

bool within_limit(const StreamWriter& writer) { return writer.state.cursor <= STREAM_LIMIT; }

// The plane bytes a literal cell carries, by change pattern, in plane order. Literals are the
// commonest code of a photo, so the pattern is looked up once per code, not tested per byte.
struct CarriedPlanes {
    uint8_t count = 0;
    std::array<uint8_t, CELL_BYTES> plane{};
};
constexpr std::array<CarriedPlanes, 16> PLANES_CARRIED = [] {
    std::array<CarriedPlanes, 16> table{};
    for (unsigned pattern = 0; pattern < table.size(); ++pattern)
        for (uint8_t k = 0; k < CELL_BYTES; ++k)
            if (pattern & (1u << k)) table[pattern].plane[table[pattern].count++] = k;
    return table;
}();

size_t literal_bytes(int cells, uint8_t pattern) {
    size_t bytes = static_cast<size_t>(cells) * PLANES_CARRIED[pattern & PATTERN_ALL].count;
    for (int left = cells; left > 0; left -= LITERAL_MAX) bytes += left <= 2 ? 1 : 2;
    return bytes;
}

}  // namespace

bool emit_skip(StreamWriter& writer, uint16_t position) {
    const uint16_t d = static_cast<uint16_t>(position - writer.state.stream_position) & POSITION_MASK;
    if (d == 0) return true;
    uint8_t* at = reserve(writer, 2);
    if (!at) return false;
    at[0] = static_cast<uint8_t>((d >> 8) << 1);  // bit 0 clear marks a skip
    at[1] = static_cast<uint8_t>(d);
    writer.state.stream_position = position & POSITION_MASK;
    return within_limit(writer);
}

bool emit_plain_run(StreamWriter& writer, int n) {
    const int full = n / PLAIN_RUN_MAX;
    const int rest = n % PLAIN_RUN_MAX;
    uint8_t* at = reserve(writer, static_cast<size_t>(full + (rest > 0)));
    if (!at) return false;
    for (int i = 0; i < full; ++i) *at++ = static_cast<uint8_t>(PLAIN_RUN_MAX * 4 + 1);
    if (rest > 0) *at = static_cast<uint8_t>(rest * 4 + 1);
    return within_limit(writer);
}

bool emit_pair_run(StreamWriter& writer, ChangeMask mask, const ColumnCells& cells, uint8_t mode) {
    for (int i = 0; i < cells.count; ++i) {
        mask[cell_number(cells.column + 1, cells.first_line + i * cells.line_step)] |= mode;
    }
    // The count byte is a multiple of the mode's unit, so it can never reach 0x100.
    const int unit = mode == MODE_SEQUENTIAL ? PAIR_COUNT_UNIT_SEQUENTIAL : PAIR_COUNT_UNIT_INTERLEAVED;
    const int most = 0xFF / unit;
    const int full = cells.count / most;
    const int rest = cells.count % most;
    uint8_t* at = reserve(writer, 2 * static_cast<size_t>(full + (rest > 0)));
    if (!at) return false;
    for (int i = 0; i < full; ++i) {
        *at++ = CODE_PAIR_RUN;
        *at++ = static_cast<uint8_t>(most * unit);
    }
    if (rest > 0) {
        *at++ = CODE_PAIR_RUN;
        *at = static_cast<uint8_t>(rest * unit);
    }
    return within_limit(writer);
}

bool emit_literal(StreamWriter& writer, ConstWorkingImage image, const ColumnCells& cells, uint8_t pattern) {
    uint8_t* at = reserve(writer, literal_bytes(cells.count, pattern));
    if (!at) return false;
    const uint8_t high = static_cast<uint8_t>(pattern << 4);
    const CarriedPlanes& carried = PLANES_CARRIED[pattern & PATTERN_ALL];
    const uint8_t* cell = image.data() + cell_offset(cells.column, cells.first_line);
    const size_t cell_step = CELL_BYTES * static_cast<size_t>(cells.line_step);
    for (int left = cells.count; left > 0;) {
        // Only a sequential group of more than 257 cells needs a second code.
        const int n = left > LITERAL_MAX ? LITERAL_MAX : left;
        if (n == 1) {
            *at++ = high | CODE_LITERAL_1;
        } else if (n == 2) {
            *at++ = high | CODE_LITERAL_2;
        } else {
            *at++ = high | CODE_LITERAL_N;
            *at++ = static_cast<uint8_t>(n - 2);
        }
        for (int i = 0; i < n; ++i, cell += cell_step) {
            if (pattern == PATTERN_ALL) {  // a cell unlike the one before: all four bytes
                std::memcpy(at, cell, CELL_BYTES);
                at += CELL_BYTES;
                continue;
            }
            for (uint8_t j = 0; j < carried.count; ++j) *at++ = cell[carried.plane[j]];
        }
        left -= n;
    }
    return within_limit(writer);
}

bool emit_mode_switch(StreamWriter& writer) {
    uint8_t* at = reserve(writer, 1);
    if (!at) return false;
    *at = CODE_MODE_SWITCH;
    writer.state.stream_mode = static_cast<uint8_t>(MODE_SEQUENTIAL + MODE_INTERLEAVED - writer.state.stream_mode);
    return within_limit(writer);
}

bool emit_end(StreamWriter& writer) {
    if (!emit_skip(writer, POSITION_AFTER_STREAM)) return false;
    uint8_t* at = reserve(writer, 1);
    if (!at) return false;
    *at = CODE_END;
    return within_limit(writer);
}

}  // namespace planox
