// The image part of a job: load, mark, and one encoded entry per pass.
#pragma once

#include <string>

#include "common/result.h"
#include "driver/job.h"

namespace planox {

Result run_image_passes(const std::string& container_name, JobOptions& options, const std::string& target_first,
                        const std::string& target_second);

}  // namespace planox
