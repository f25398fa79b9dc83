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

struct WholeRunSearch {
    std::optional<WholeRun> run;
    bool finished = true;  // false: given up after reading WHOLE_RUN_STEPS entries, none found yet
};

// Enough for any container a person made (a million entries); a tail of zeros, which reads as
// palette entries from every offset, would otherwise take hours.
inline constexpr size_t WHOLE_RUN_STEPS = 1'000'000;

// The first offset after `damage_at` (where the walk of the open file `fd`, `size` bytes long,
// stopped) from which whole entries run back to back to the end of the file. Only offsets within
// the reach of one entry are tried: the damaged entry ends there at the latest, so a walk started
// right after it begins among them. No run when no such offset exists.
WholeRunSearch whole_entries_after(int fd, uint64_t damage_at, uint64_t size);

}  // namespace planox::tools
