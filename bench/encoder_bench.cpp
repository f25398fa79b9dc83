// Encoder: marking the cells that differ, encoding the whole screen with and without pair runs
// (-H), and replaying the streams as a reader does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_samples.h"
#include "common/working_image.h"
#include "encoder/change_mask.h"
#include "encoder/image_encoder.h"
#include "encoder/stream_codes.h"
#include "encoder/stream_reader.h"

namespace planox::bench {

namespace {

ConstWorkingImage image_of(const Sample& s) { return ConstWorkingImage(s.planar.data(), IMAGE_BYTES); }

void mark(benchmark::State& state) {
    const Sample& target = sample("title2");
    const Sample& reference = sample("title");
    std::vector<uint8_t> mask(MASK_BYTES);
    for (auto _ : state) {
        mark_differences(ChangeMask(mask.data(), MASK_BYTES), image_of(target), image_of(reference),
                         static_cast<uint16_t>(CELL_COUNT), CELL_ENCODE);
        benchmark::DoNotOptimize(mask.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(IMAGE_BYTES));
}

// The job's mask for the target: all cells, or those that differ from `reference`.
std::vector<uint8_t> job_mask(const Sample& target, const Sample* reference) {
    std::vector<uint8_t> mask(MASK_BYTES, reference ? CELL_KEEP : CELL_ENCODE);
    if (reference)
        mark_differences(ChangeMask(mask.data(), MASK_BYTES), image_of(target), image_of(*reference),
                         static_cast<uint16_t>(CELL_COUNT), CELL_ENCODE);
    return mask;
}

// One whole-screen pass: the pass mask copied from the job's mask (pair runs consume it), then
// encoded. The copy is part of every pass, so it stays in the time.
void encode(benchmark::State& state, const std::string& target_name, const std::string& reference_name, bool fast) {
    const Sample& target = sample(target_name);
    const std::vector<uint8_t> job = job_mask(target, reference_name.empty() ? nullptr : &sample(reference_name));
    std::vector<uint8_t> pass(MASK_BYTES);
    std::vector<uint8_t> output(ENCODER_OUTPUT_BYTES);
    uint16_t size = 0;
    for (auto _ : state) {
        std::memcpy(pass.data(), job.data(), MASK_BYTES);
        size = encode_image(output, image_of(target), ChangeMask(pass.data(), MASK_BYTES), 0, 0, SCREEN_COLUMNS - 1,
                            SCREEN_LINES - 1, fast);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    if (size == 0) {
        state.SkipWithError("encode_image passed the size limit");
        return;
    }
    // The stream must give back the target wherever the job's mask selected it.
    std::vector<uint8_t> screen = reference_name.empty() ? std::vector<uint8_t>(IMAGE_BYTES, 0)
                                                         : sample(reference_name).planar;
    StreamReplay replay = decode_stream(std::span<const uint8_t>(output.data(), size),
                                        WorkingImage(screen.data(), IMAGE_BYTES));
    if (replay.status != StreamStatus::ok || screen != target.planar)
        state.SkipWithError("the stream does not replay to the target");
    state.counters["stream_bytes"] = size;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(IMAGE_BYTES));
}

void replay(benchmark::State& state, const std::string& name, bool fast) {
    const Sample& target = sample(name);
    std::vector<uint8_t> mask(MASK_BYTES, CELL_ENCODE);
    std::vector<uint8_t> output(ENCODER_OUTPUT_BYTES);
    const uint16_t size = encode_image(output, image_of(target), ChangeMask(mask.data(), MASK_BYTES), 0, 0,
                                       SCREEN_COLUMNS - 1, SCREEN_LINES - 1, fast);
    if (size == 0) {
        state.SkipWithError("encode_image passed the size limit");
        return;
    }
    const std::span<const uint8_t> stream(output.data(), size);
    std::vector<uint8_t> screen(IMAGE_BYTES);
    StreamReplay result;
    for (auto _ : state) {
        result = decode_stream(stream, WorkingImage(screen.data(), IMAGE_BYTES));
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    if (result.status != StreamStatus::ok || screen != target.planar)
        state.SkipWithError("the stream does not replay to the image");
    state.counters["stream_bytes"] = size;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(IMAGE_BYTES));
}

}  // namespace

void register_encoder_benchmarks() {
    benchmark::RegisterBenchmark("mark_differences/title2_title", mark);
    add_floor_ratio("mark_differences/title2_title", "floor/compare_images");

    struct Case {
        const char* name;
        const char* target;
        const char* reference;
        bool fast;
        double target_ratio;
    };
    const Case cases[] = {
        {"title", "title", "", false, 20},       {"title_fast", "title", "", true, 20},
        {"flat", "flat", "", false, 20},         {"flat_fast", "flat", "", true, 20},
        {"title2_diff", "title2", "title", false, 0},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("encode_image/") + c.name;
        benchmark::RegisterBenchmark(name.c_str(), encode, std::string(c.target), std::string(c.reference), c.fast);
        add_floor_ratio(name, "floor/copy_image", c.target_ratio);
    }

    for (const char* name : {"title", "flat"}) {
        for (bool fast : {false, true}) {
            const std::string bench_name = std::string("decode_stream/") + name + (fast ? "_fast" : "");
            benchmark::RegisterBenchmark(bench_name.c_str(), replay, std::string(name), fast);
            add_floor_ratio(bench_name, "floor/copy_image");
        }
    }
}

}  // namespace planox::bench
