// Replaying an image stream onto a screen, code by code, with every fault a damaged stream can
// show: the reader of ZR7 image entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/working_image.h"
#include "encoder/stream_codes.h"

namespace planox {

enum class StreamStatus {
    ok,
    bad_code,         // a first byte the code table does not define
    bad_pair_count,   // a pair-run count not a multiple of 4 (sequential) or 5 (interleaved)
    store_outside,    // a cell to store at a position outside 0..31,999
    truncated,        // the data ended before the end code
};

struct StreamReplay {
    StreamStatus status = StreamStatus::ok;
    size_t offset = 0;         // where the faulty code begins (or the stream length when truncated)
    size_t end = 0;            // on success, the number of bytes up to and including the end code
    uint32_t cells_stored = 0; // cell stores performed (a pair run stores two per step)
};

// Replays `stream` onto `screen` (planar), stopping after the end code or at the first damage.
// When `stored` holds 32,000 bytes (cell numbers as in the working image) each stored cell's byte
// is set to 1; a shorter span records nothing. A run before the first literal repeats zero bytes.
// Never stores outside the screen, whatever the bytes.
StreamReplay decode_stream(std::span<const uint8_t> stream, WorkingImage screen, std::span<uint8_t> stored = {});

const char* stream_status_text(StreamStatus status);

}  // namespace planox
