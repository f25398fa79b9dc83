// Floors: one linear pass over the bytes a core function touches, done by the C library. A core
// function cannot be faster than reading its input once and writing its output once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_samples.h"
#include "mag/working_image.h"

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

}  // namespace

void register_floor_benchmarks() {
    benchmark::RegisterBenchmark("floor/copy_image", copy_image);
    benchmark::RegisterBenchmark("floor/compare_images", compare_images);
}

}  // namespace planox::bench
