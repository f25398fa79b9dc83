#include "tools/whole_entries_after.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unordered_map>
#include <unistd.h>
#include <vector>

#include "container/entry_walk.h"

namespace planox::tools {

namespace {

// The length of the whole entry at `at`, or 0 when none begins there (an unknown type, or one
// that runs past the end).
uint64_t whole_entry_at(int fd, uint64_t at, uint64_t size) {
    std::array<uint8_t, MAX_FIXED_BYTES> fixed{};
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size - at, fixed.size()));
    ssize_t got;
    do got = ::pread(fd, fixed.data(), wanted, static_cast<off_t>(at));
    while (got < 0 && errno == EINTR);
    if (got <= 0) return 0;
    const EntryLayout* layout = entry_layout(fixed[0]);
    if (layout == nullptr || static_cast<size_t>(got) < layout->fixed_bytes) return 0;
    const uint64_t length = entry_fields(fixed, *layout).length;
    return length <= size - at ? length : 0;
}

}  // namespace

WholeRunSearch whole_entries_after(int fd, uint64_t damage_at, uint64_t size) {
    // Entries from an offset to the end, or -1 when the walk from there stops short. Walks from
    // neighbouring offsets soon meet, and each offset is read once.
    std::unordered_map<uint64_t, int64_t> to_end;
    const uint64_t last = std::min<uint64_t>(size, damage_at + MAX_ENTRY_BYTES);
    size_t steps = 0;
    for (uint64_t from = damage_at + 1; from < last; ++from) {
        std::vector<uint64_t> path;
        uint64_t at = from;
        int64_t found = -1;
        for (;;) {
            if (at == size) {
                found = 0;
                break;
            }
            if (auto known = to_end.find(at); known != to_end.end()) {
                found = known->second;
                break;
            }
            if (++steps > WHOLE_RUN_STEPS) return {std::nullopt, false};
            const uint64_t length = whole_entry_at(fd, at, size);
            if (length == 0) break;
            path.push_back(at);
            at += length;
        }
        for (auto step = path.rbegin(); step != path.rend(); ++step) {
            if (found >= 0) ++found;
            to_end[*step] = found;
        }
        if (path.empty()) to_end[from] = found;
        if (found > 0) return {WholeRun{from, static_cast<size_t>(found)}, true};
    }
    return {};
}

}  // namespace planox::tools
