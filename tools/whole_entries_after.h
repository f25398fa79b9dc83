// What of a damaged container's tail still reads as entries: the walk resumed past the damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace planox::tools {

struct WholeRun {
    uint64_t from = 0;    // the offset the run of whole entries begins at
    size_t entries = 0;   // how many there are, up to the end of the file
};

// The first offset after `damage_at` (where the walk of the open file `fd`, `size` bytes long,
// stopped) from which whole entries run back to back to the end of the file. Only offsets within
// the reach of one entry are tried: the damaged entry ends there at the latest, so a walk started
// right after it begins among them. None when no such offset exists.
std::optional<WholeRun> whole_entries_after(int fd, uint64_t damage_at, uint64_t size);

}  // namespace planox::tools
