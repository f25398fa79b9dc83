// Image streams: any bytes replayed onto a screen by decode_stream. Besides the sanitizers'
// checks, a replay that says it succeeded must have stopped right after an end code.
#include <cstdint>
#include <vector>

#include "encoder/stream_codes.h"
#include "encoder/stream_reader.h"

using namespace planox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> stream(data, data + size);  // exactly its size: a read past it is seen
    static std::vector<uint8_t> screen(IMAGE_BYTES);
    static std::vector<uint8_t> stored(CELL_COUNT);
    std::fill(stored.begin(), stored.end(), uint8_t{0});
    StreamReplay replay = decode_stream(stream, WorkingImage(screen.data(), IMAGE_BYTES), stored);
    if (replay.status == StreamStatus::ok) {
        if (replay.end == 0 || replay.end > stream.size() || stream[replay.end - 1] != CODE_END) __builtin_trap();
    } else if (replay.status == StreamStatus::truncated) {
        if (replay.offset != stream.size()) __builtin_trap();
    } else if (replay.offset >= stream.size()) {
        __builtin_trap();
    }
    // Every store is counted, and nothing is recorded as stored without a store.
    size_t marked = 0;
    for (uint8_t s : stored) marked += s;
    if (marked > replay.cells_stored) __builtin_trap();
    return 0;
}
