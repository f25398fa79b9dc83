// The first thing wrong with a container, found by replaying it: a refused header, a damaged
// image entry, or where the walk over its entries stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "container/entry_walk.h"

namespace planox {

struct ReplayFault {
    size_t index = 0;                  // the entry's number from 1; 0 when the header refuses the file
    uint64_t offset = 0;               // of that entry, or where the walk stopped
    WalkStatus walk = WalkStatus::ok;  // why the walk stopped; ok for a damaged image entry
    std::string problem;               // what is wrong, in zr7 check's words
    // A fault of the walk that the record of an unfinished append accounts for: a partial tail.
    // Bytes in memory carry no such record.
    bool unfinished_append = false;
};

// The problem as zr7 check states it: a fault of the walk with what it means added (a partial
// tail, or damage).
std::string fault_problem(const ReplayFault& fault);

// zr7 check's line for the fault: "entry N at offset O: " and the problem (just the problem for a
// refused header).
std::string fault_line(const ReplayFault& fault);

}  // namespace planox
