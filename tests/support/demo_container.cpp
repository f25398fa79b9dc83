#include "tests/support/demo_container.h"

#include <filesystem>
#include <stdexcept>

#include "container/entry_walk.h"
#include "tests/support/run_program.h"

namespace planox::test {

const std::string& demo_container() {
    static const std::string bytes = [] {
        TempDir dir;
        RunOptions options;
        options.cwd = std::filesystem::path(PLANOX_SOURCE_DIR) / "samples";
        options.env = {{"KTBUSR", "PLANOX demo"}};
        const RunResult run = run_planox({(dir / "demo.zr7").string(), "@demo.rsp"}, options);
        if (run.status != 0) throw std::runtime_error("the demo jobs failed: " + run.err);
        return read_file(dir / "demo.zr7");
    }();
    return bytes;
}

std::vector<size_t> entry_offsets(const std::string& container) {
    const std::vector<uint8_t> bytes(container.begin(), container.end());
    std::vector<size_t> offsets;
    for (const ContainerEntry& e : walk_container(bytes).entries) offsets.push_back(e.offset);
    return offsets;
}

}  // namespace planox::test
