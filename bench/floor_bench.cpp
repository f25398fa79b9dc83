// Floors: one linear pass over the bytes a core function touches, done by the C library (a core
// function cannot be faster than reading its input once and writing its output once), and the
// bare data movement of a MAG decode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "bench/bench_samples.h"
#include "common/working_image.h"
#include "mag/mag_decoder.h"

namespace planox::bench {

namespace {

// The 128,000 bytes of a working image copied once: what decoding into it or encoding out of it
// must at least read or write.
void copy_image(benchmark::State& state) {
    const std::vector<uint8_t>& from = sample("title").planar;
    std::vector<uint8_t> to(IMAGE_BYTES);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), IMAGE_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(IMAGE_BYTES));
}

// Two equal working images compared to the end: the bytes that marking differences reads.
void compare_images(benchmark::State& state) {
    const std::vector<uint8_t>& a = sample("title").planar;
    const std::vector<uint8_t> b = a;
    for (auto _ : state) {
        int order = std::memcmp(a.data(), b.data(), IMAGE_BYTES);
        benchmark::DoNotOptimize(order);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(IMAGE_BYTES));
}

// The data movement of a MAG decode with nothing decoded: every one of the 64,000 units copied by
// itself from a copy position picked by a flag byte per cell, in the decoder's order (a line of
// cells, then the next line). No literals (nibble 0 copies as nibble 1), no flag sections, no
// bounds: a real decoder does at least this much, since the format lets each unit come from a
// place of its own, and a unit may copy the one just stored.
void unit_moves(benchmark::State& state) {
    constexpr size_t UNIT_BYTES = 2;
    // Two columns in front of the image take the copies that reach left of it.
    constexpr size_t FRONT = 2 * COLUMN_BYTES;
    std::vector<uint8_t> frame(FRONT + IMAGE_BYTES, 0x5A);
    std::array<std::array<int32_t, 2>, 256> offsets{};
    for (size_t f = 0; f < offsets.size(); ++f)
        offsets[f] = {copy_offset_first[std::max<size_t>(f >> 4, 1)], copy_offset_second[std::max<size_t>(f & 15, 1)]};
    std::vector<uint8_t> flags(CELL_COUNT);
    uint32_t seed = 1;
    for (uint8_t& f : flags) f = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    for (auto _ : state) {
        const uint8_t* flag = flags.data();
        for (int line = 0; line < SCREEN_LINES; ++line) {
            uint8_t* dst = frame.data() + FRONT + cell_offset(0, line);
            for (int c = 0; c < SCREEN_COLUMNS; ++c, ++flag, dst += COLUMN_BYTES) {
                std::memcpy(dst, dst + offsets[*flag][0], UNIT_BYTES);
                std::memcpy(dst + UNIT_BYTES, dst + UNIT_BYTES + offsets[*flag][1], UNIT_BYTES);
            }
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(IMAGE_BYTES));
}

}  // namespace

void register_floor_benchmarks() {
    benchmark::RegisterBenchmark("floor/copy_image", copy_image);
    benchmark::RegisterBenchmark("floor/compare_images", compare_images);
    benchmark::RegisterBenchmark("floor/unit_moves", unit_moves);
    add_floor_ratio("floor/unit_moves", "floor/copy_image");
}

}  // namespace planox::bench
