// The first thing wrong with a container, found by replaying it: a refused header, a damaged
// image entry, or where the walk over its entries stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "container/container_file.h"

namespace planox {

struct ReplayFault {
    size_t index = 0;                  // the entry's number from 1; 0 when the header refuses the file
    uint64_t offset = 0;               // of that entry, or where the walk stopped
    WalkStatus walk = WalkStatus::ok;  // why the walk stopped; ok for a damaged image entry
    std::string problem;               // what is wrong, in zr7 check's words
};

// What is wrong with a partial tail's hint added: the problem as zr7 check states it.
std::string fault_problem(const ReplayFault& fault);

// zr7 check's line for the fault: "entry N at offset O: " and the problem (just the problem for a
// refused header).
std::string fault_line(const ReplayFault& fault);

}  // namespace planox
