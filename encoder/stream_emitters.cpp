/*
 * Turns the encoder's decisions into stream bytes: skips, runs, mode switches and the end code go
 * out at the writer's cursor. Each emitter works out its full byte count, reserves it in one
 * piece, fills it, then tests the size limit, so false can come back after bytes were written.
 * Skips update stream_position and mode switches update stream_mode; the two run emitters leave
 * the position to their caller.
 */
#include "encoder/stream_emitters.h"

namespace planox {

bool emit_skip(StreamWriter& writer, uint16_t position) {
    // Distances wrap modulo 2^15, so a skip can also lead backwards: from 80 to 0, d is 32,688
    // (0x7FB0), written as FE B0.
    const uint16_t d = static_cast<uint16_t>(position - writer.state.stream_position) & POSITION_MASK;
    if (d == 0) return true;
    uint8_t* at = reserve_output(writer, 2);
    if (!at) return false;
    at[0] = static_cast<uint8_t>((d >> 8) << 1);  // bit 0 clear marks a skip
    at[1] = static_cast<uint8_t>(d);
    writer.state.stream_position = position & POSITION_MASK;
    return within_stream_limit(writer);
}

bool emit_plain_run(StreamWriter& writer, int n) {
    const int full = n / PLAIN_RUN_MAX;
    const int rest = n % PLAIN_RUN_MAX;
    uint8_t* at = reserve_output(writer, static_cast<size_t>(full + (rest > 0)));
    if (!at) return false;
    // 130 cells give two full codes and a rest of 4: FD FD 11.
    for (int i = 0; i < full; ++i) *at++ = static_cast<uint8_t>(PLAIN_RUN_MAX * 4 + 1);
    if (rest > 0) *at = static_cast<uint8_t>(rest * 4 + 1);
    return within_stream_limit(writer);
}

bool emit_pair_run(StreamWriter& writer, ChangeMask mask, const ColumnCells& cells, uint8_t mode) {
    uint8_t* right = mask.data() + cell_number(cells.column + 1, cells.first_line);
    // The marks are set before room is reserved, so they stay in the mask even when this returns
    // false.
    for (int i = 0; i < cells.count; ++i, right += cells.line_step) *right |= mode;
    // The count byte is a multiple of the mode's unit, so it can never reach 0x100.
    const int unit = mode == MODE_SEQUENTIAL ? PAIR_COUNT_UNIT_SEQUENTIAL : PAIR_COUNT_UNIT_INTERLEAVED;
    // 51 pairs per code when interleaved, so 100 cells become 2F FF 2F F5.
    const int most = 0xFF / unit;
    const int full = cells.count / most;
    const int rest = cells.count % most;
    uint8_t* at = reserve_output(writer, 2 * static_cast<size_t>(full + (rest > 0)));
    if (!at) return false;
    for (int i = 0; i < full; ++i) {
        *at++ = CODE_PAIR_RUN;
        *at++ = static_cast<uint8_t>(most * unit);
    }
    if (rest > 0) {
        *at++ = CODE_PAIR_RUN;
        *at = static_cast<uint8_t>(rest * unit);
    }
    return within_stream_limit(writer);
}

bool emit_mode_switch(StreamWriter& writer) {
    uint8_t* at = reserve_output(writer, 1);
    if (!at) return false;
    *at = CODE_MODE_SWITCH;
    writer.state.stream_mode = static_cast<uint8_t>(MODE_SEQUENTIAL + MODE_INTERLEAVED - writer.state.stream_mode);
    return within_stream_limit(writer);
}

bool emit_end(StreamWriter& writer) {
    if (!emit_skip(writer, POSITION_AFTER_STREAM)) return false;
    uint8_t* at = reserve_output(writer, 1);
    if (!at) return false;
    *at = CODE_END;
    return within_stream_limit(writer);
}

}  // namespace planox
