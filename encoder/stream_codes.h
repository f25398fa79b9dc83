// The image stream: its codes, the emitters that write them, the size limit, and the reader
// that replays a stream onto a screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "mag/working_image.h"

namespace planox {

inline constexpr uint8_t MODE_SEQUENTIAL = 1;   // step 80: the next line
inline constexpr uint8_t MODE_INTERLEAVED = 2;  // step 160: the line after next
inline constexpr size_t STREAM_LIMIT = 65529;   // largest stream, in bytes

// ---- reader ----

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

// Replays `stream` onto `screen` (planar). When `stored` is not empty (32,000 bytes, cell numbers
// as in the working image) each stored cell's byte is set to 1. Never stores outside the screen.
StreamReplay decode_stream(std::span<const uint8_t> stream, WorkingImage screen, std::span<uint8_t> stored = {});

const char* stream_status_text(StreamStatus status);

}  // namespace planox
