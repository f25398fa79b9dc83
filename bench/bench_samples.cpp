#include "bench/bench_samples.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "common/working_image.h"
#include "mag/mag_decoder.h"

namespace planox::bench {

std::string sample_path(const std::string& name) { return std::string(PLANOX_SOURCE_DIR) + "/samples/" + name; }

const Sample& sample(const std::string& name) {
    static std::map<std::string, Sample> loaded;
    auto found = loaded.find(name);
    if (found != loaded.end()) return found->second;

    const std::string path = sample_path(name + ".mag");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "planox_bench: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    Sample s;
    s.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    s.planar.assign(IMAGE_BYTES, 0);
    WorkingImage image(s.planar.data(), IMAGE_BYTES);
    if (decode_mag(image, s.file, 0) != MagStatus::ok) {
        std::fprintf(stderr, "planox_bench: %s does not decode\n", path.c_str());
        std::exit(1);
    }
    packed_to_planar(image);
    return loaded.emplace(name, std::move(s)).first->second;
}

namespace {
std::vector<FloorRatio>& ratio_table() {
    static std::vector<FloorRatio> table;
    return table;
}
}  // namespace

void add_floor_ratio(const std::string& benchmark, const std::string& floor, double target) {
    ratio_table().push_back({benchmark, floor, target});
}

const std::vector<FloorRatio>& floor_ratios() { return ratio_table(); }

}  // namespace planox::bench
