// The bundled sample pictures as the benchmarks use them, and the table that pairs each
// benchmark with its floor: the time of one linear pass over the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace planox::bench {

struct Sample {
    std::vector<uint8_t> file;    // the MAG file's bytes
    std::vector<uint8_t> planar;  // its 128,000-byte working image, as load_mag leaves it
};

// samples/<name>.mag, read and decoded once. Ends the program with a message when the file is
// missing or does not decode, since every figure would then be meaningless.
const Sample& sample(const std::string& name);

// The path of samples/<name>.
std::string sample_path(const std::string& name);

// "benchmark runs at most `target` times as long as floor"; target 0 shows the ratio only.
struct FloorRatio {
    std::string benchmark;
    std::string floor;
    double target = 0;
};
void add_floor_ratio(const std::string& benchmark, const std::string& floor, double target = 0);
const std::vector<FloorRatio>& floor_ratios();

// Registration, one function per benchmark file, called from main before the run.
void register_floor_benchmarks();
void register_mag_benchmarks();
void register_encoder_benchmarks();
void register_replay_benchmarks();

}  // namespace planox::bench
