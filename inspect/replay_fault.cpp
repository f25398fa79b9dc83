#include "inspect/replay_fault.h"

#include "inspect/walk_fault.h"

namespace planox {

std::string fault_problem(const ReplayFault& fault) {
    const bool walk_stopped = fault.walk == WalkStatus::unknown_type || fault.walk == WalkStatus::truncated;
    return walk_stopped ? fault.problem + fault_hint(fault.unfinished_append) : fault.problem;
}

std::string fault_line(const ReplayFault& fault) {
    if (header_refused(fault.walk)) return fault_problem(fault);
    return "entry " + std::to_string(fault.index) + " at offset " + std::to_string(fault.offset) + ": " +
           fault_problem(fault);
}

}  // namespace planox
