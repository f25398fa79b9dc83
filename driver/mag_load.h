// Loading the MAG files a job names: each file read whole, decoded by the core, and every
// failure told on the console in the order a user meets it.
#pragma once

#include <string>

#include "common/result.h"
#include "common/working_image.h"

namespace planox {

class LoadMemo;

// Clears `image`, decodes `first_name` (and `second_name`, when not empty, as the upper layer of a
// pair) and converts the result to planar form. A failing first file is reported before the
// second is opened. With a memo, a load of files whose bytes it holds is a copy, and each new load
// is kept in it. Returns RESULT_OK, RESULT_MEMORY, RESULT_FILE or RESULT_BAD_MAG after its message.
Result load_mag(WorkingImage image, const std::string& first_name, const std::string& second_name,
                LoadMemo* memo = nullptr);

}  // namespace planox
