// Containers as `zr7 check` and the page read them: walk every entry, replay every image stream,
// and describe where the walk stopped. The walk's entries must tile the file from the header on,
// and the player must reach the same screen stepping forward as seeking afresh.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "container/entry_walk.h"
#include "inspect/first_fault.h"
#include "inspect/screen_player.h"
#include "inspect/walk_fault.h"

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
    if (walk.status != WalkStatus::ok && walk_fault_text(walk, file).empty()) __builtin_trap();

    CheckResult check = check_container(EntrySource::of_bytes(file));
    if ((walk.status != WalkStatus::ok) != (check.fault && check.fault->walk != WalkStatus::ok)) {
        // Only a damaged image stream may stop the replay before the walk's own fault.
        if (!check.fault || check.fault->walk != WalkStatus::ok) __builtin_trap();
    }
    if (check.fault && fault_line(*check.fault).empty()) __builtin_trap();

    // Stepping to the middle entry and seeking it in a new player draw the same screen.
    const size_t middle = check.entries / 2;
    ScreenPlayer stepped(EntrySource::of_bytes(file)), sought(EntrySource::of_bytes(file));
    while (stepped.index() < middle && stepped.next()) {
    }
    sought.seek(middle + 1);
    sought.seek(middle);
    if (stepped.index() == middle && sought.index() == middle &&
        std::memcmp(stepped.screen().data(), sought.screen().data(), IMAGE_BYTES) != 0)
        __builtin_trap();
    return 0;
}
