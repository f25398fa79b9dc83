// Containers as `zr7 check` reads them: walk every entry, replay every image stream, and describe
// where the walk stopped. The walk's entries must tile the file from the header on.
#include <cstdint>
#include <string>
#include <vector>

#include "container/container_file.h"
#include "tools/container_scan.h"

using namespace planox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    ContainerWalk walk = walk_container(file);
    size_t next = HEADER_BYTES;
    for (const ContainerEntry& e : walk.entries) {
        if (e.offset != next || e.length == 0 || e.offset + e.length > file.size()) __builtin_trap();
        if (e.data.data() < file.data() || e.data.data() + e.data.size() > file.data() + e.offset + e.length)
            __builtin_trap();
        next = e.offset + e.length;
    }
    if (walk.status == WalkStatus::ok && !walk.entries.empty() && next != file.size()) __builtin_trap();
    if ((walk.status == WalkStatus::unknown_type || walk.status == WalkStatus::truncated) && walk.fault_offset != next)
        __builtin_trap();

    static std::vector<uint8_t> screen(IMAGE_BYTES);
    for (const ContainerEntry& e : walk.entries) {
        if (tools::is_image_entry(e.type)) (void)tools::replay_image_entry(e, WorkingImage(screen.data(), IMAGE_BYTES));
    }
    if (walk.status != WalkStatus::ok && tools::walk_fault_text(walk, file).empty()) __builtin_trap();
    return 0;
}
