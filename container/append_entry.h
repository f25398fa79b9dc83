// The one way an entry reaches a container: under the exclusive lock, after checking that the name
// still refers to the checked file, that the container is whole, and cutting off what a run that
// died left of its own append.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/stat.h>

#include "container/container_file.h"
#include "container/entry_bytes.h"
#include "container/entry_walk.h"

namespace planox {

enum class AppendStatus {
    ok,
    cannot_open,  // the name no longer refers to the checked file, or the file may not be written
    write_error,  // a write fell short; the file is as it was before the entry
    damaged,      // the walk stops before the end, and not at an unfinished append; nothing written
};

const char* append_status_text(AppendStatus status);

struct AppendOutcome {
    AppendStatus status = AppendStatus::ok;
    // A partial entry found at the end and cut off before this one: where it began, its length.
    uint64_t cut_at = 0;
    uint64_t cut_bytes = 0;
    uint64_t damage_at = 0;  // damaged: where the whole entries end (the length, for a header cut short)
    bool unrecorded = false;  // no record could be put on the file: a run killed in this append leaves damage
};

// Appends one entry through the job's descriptor, recording the append first (append_intent.h):
// the record stays until the next append replaces it or the run ends; a failed write takes it off.
// A failed write cuts the file back to its length before the entry, so the entries before it stay
// readable. Updates the run's memo.
AppendOutcome append_entry(ContainerFile& container, const EntryBytes& entry);


// Where the whole entries of the open file `fd` (`size` bytes long) end, walking from `from`, an
// entry's offset: the file's end when nothing is cut short.
struct WholeEnd {
    WalkStatus status = WalkStatus::ok;  // truncated: a partial tail from `end` on
    uint64_t end = 0;
};
WholeEnd find_whole_end(int fd, uint64_t from, uint64_t size);

// Flushes the container last appended to through the memo to the disk, once, takes this run's
// append record off it when it is still the record on the file, and lets it go.
void sync_container_run(AppendMemo& memo);

}  // namespace planox
