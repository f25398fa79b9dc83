/*
 * Replays an image stream onto a screen, checking it on the way. The loop reads one code at a time
 * and tells its kind by the low bits; skips and mode switches change only the replay's position
 * and mode, while runs and literals store last_cell and step down the column. Replay holds all
 * state that passes from one code to the next. The first error ends the replay, and cells stored
 * up to then stay on the screen.
 */
#include <array>

#include "common/byte_io.h"
#include "encoder/stream_reader.h"

namespace planox {

namespace {

// One replay: the decoder state of the stream and where stores go.
struct Replay {
    WorkingImage screen;
    // Optional map with one byte per cell; a span shorter than CELL_COUNT switches it off.
    std::span<uint8_t> stored;
    uint16_t position = 0;
    uint8_t mode = MODE_SEQUENTIAL;
    std::array<uint8_t, CELL_BYTES> last_cell{};
    uint32_t cells_stored = 0;

    // Needs a position below POSITION_COUNT, which the callers test first. A cell stored twice
    // counts twice in cells_stored.
    void put(uint16_t at) {
        const int x = at % SCREEN_COLUMNS;
        const int y = at / SCREEN_COLUMNS;
        const size_t offset = cell_offset(x, y);
        for (size_t k = 0; k < CELL_BYTES; ++k) screen[offset + k] = last_cell[k];
        if (stored.size() >= CELL_COUNT) stored[cell_number(x, y)] = 1;
        ++cells_stored;
    }
    // May land past the last line, at 32,000 or more; that is an error only if a store follows
    // before a skip leads back.
    void step() { position = static_cast<uint16_t>(position + mode_step(mode)) & POSITION_MASK; }

    bool store() {
        if (position >= POSITION_COUNT) return false;
        put(position);
        step();
        return true;
    }
    // The right-hand cell must lie on the same line.
    bool store_pair() {
        if (position >= POSITION_COUNT || position % SCREEN_COLUMNS == SCREEN_COLUMNS - 1) return false;
        put(position);
        put(static_cast<uint16_t>(position + 1));
        step();
        return true;
    }
};

// For the long form this consumes the count byte, so it must run before any plane byte is read;
// byte values 0 to 255 mean 2 to 257 cells.
int literal_cells(uint8_t code, ByteReader& in) {
    if (has_tag(code, TAG_LITERAL_1)) return 1;
    if (has_tag(code, TAG_LITERAL_2)) return 2;
    return in.u8() + 2;
}

}  // namespace

StreamReplay decode_stream(std::span<const uint8_t> stream, WorkingImage screen, std::span<uint8_t> stored) {
    Replay replay{screen, stored};
    StreamReplay result;
    ByteReader in(stream);
    auto stop = [&](StreamStatus status, size_t at) {
        result.status = status;
        result.offset = at;
        result.cells_stored = replay.cells_stored;
        return result;
    };

    for (;;) {
        // Kept so that an error points at the first byte of the code at fault; truncation reports
        // the stream's length instead.
        const size_t at = in.pos();
        const uint8_t code = in.u8();
        if (in.failed()) return stop(StreamStatus::truncated, stream.size());

        if (has_tag(code, TAG_SKIP)) {
            const uint8_t low = in.u8();
            if (in.failed()) return stop(StreamStatus::truncated, stream.size());
            const uint16_t d = static_cast<uint16_t>(tag_value(code, TAG_SKIP) << 8 | low);
            replay.position = static_cast<uint16_t>(replay.position + d) & POSITION_MASK;
        } else if (has_tag(code, TAG_PLAIN_RUN)) {
            for (auto n = tag_value(code, TAG_PLAIN_RUN); n > 0; --n) {
                if (!replay.store()) return stop(StreamStatus::store_outside, at);
            }
        } else if (is_literal_code(code)) {
            const int cells = literal_cells(code, in);
            // The three literal tags share one shift, so this one serves them all.
            const unsigned pattern = tag_value(code, TAG_LITERAL_1);
            for (int i = 0; i < cells; ++i) {
                for (size_t k = 0; k < CELL_BYTES; ++k) {
                    // Planes outside the pattern keep the previous cell's bytes: code 53 reads
                    // planes 0 and 2 and leaves 1 and 3 as they were.
                    if (pattern & (1u << k)) replay.last_cell[k] = in.u8();
                }
                // Tested before the store, so a cell cut short never reaches the screen.
                if (in.failed()) return stop(StreamStatus::truncated, stream.size());
                if (!replay.store()) return stop(StreamStatus::store_outside, at);
            }
        } else if (code == CODE_END) {
            // The offset just behind the end code; bytes after it are not read.
            result.end = in.pos();
            result.cells_stored = replay.cells_stored;
            return result;
        } else if (code == CODE_MODE_SWITCH) {
            replay.mode = other_mode(replay.mode);
        } else if (code == CODE_PAIR_RUN) {
            const uint8_t count = in.u8();
            if (in.failed()) return stop(StreamStatus::truncated, stream.size());
            const int unit = replay.mode == MODE_SEQUENTIAL ? PAIR_COUNT_UNIT_SEQUENTIAL : PAIR_COUNT_UNIT_INTERLEAVED;
            // The unit depends on the current mode: 12 means three pairs in sequential mode but is
            // an error in interleaved mode. A count of 0 passes and stores nothing.
            if (count % unit != 0) return stop(StreamStatus::bad_pair_count, at);
            for (int n = count / unit; n > 0; --n) {
                if (!replay.store_pair()) return stop(StreamStatus::store_outside, at);
            }
        } else {
            // What remains are the bytes 3F, 4F and so on up to FF, whose low four bits are all
            // set.
            return stop(StreamStatus::bad_code, at);
        }
    }
}

const char* stream_status_text(StreamStatus status) {
    switch (status) {
        case StreamStatus::ok: return "ok";
        case StreamStatus::bad_code: return "undefined code";
        case StreamStatus::bad_pair_count: return "pair-run count not a multiple of the mode's unit";
        case StreamStatus::store_outside: return "cell stored outside the screen";
        case StreamStatus::truncated: return "stream ends before its end code";
    }
    // Reached only by a value that matches none of the cases.
    return "unknown status";
}

}  // namespace planox
