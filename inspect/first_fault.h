// The first fault of a container as zr7 check finds it: every image stream replayed in order,
// then the end of the walk.
#pragma once

#include <memory>
#include <optional>

#include "inspect/entry_source.h"
#include "inspect/replay_fault.h"

namespace planox {

struct CheckResult {
    std::optional<ReplayFault> fault;  // none: the container is intact
    size_t entries = 0;                // entries read, a damaged image entry included
    size_t images = 0;                 // image entries that replayed whole
};

// Replays every entry of `entries` onto one screen until the end or the first fault.
CheckResult check_container(std::unique_ptr<EntrySource> entries);

}  // namespace planox
