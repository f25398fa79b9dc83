// The progress line that opens every pass of an image job.
#pragma once

#include <string>
#include <vector>

namespace planox {

// A MAG argument's formed names; `second` is empty unless the argument named a pair.
struct MagNames {
    std::string first;
    std::string second;
};

// "Mag convert  // out.zr7 += t.mag - r1.mag - r2.mag&r3.mag" and the line end, on standard output.
void write_job_log(const std::string& container_name, const MagNames& target, const std::vector<MagNames>& references);

}  // namespace planox
