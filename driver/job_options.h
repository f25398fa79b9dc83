// What the options and names of one job ask for, as the option scanner leaves them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/save_areas.h"

namespace planox {

struct JobOptions {
    bool palette_mode = false;    // -R
    bool fast_expansion = false;  // -H
    int16_t mix_x = 100, mix_y = 100;  // -M
    int16_t n = 0;                // last -F value or third -M value, whichever comes later
    int16_t dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
    SaveAreaList areas;
    std::vector<std::string> image_args;  // the MAG arguments as typed, pairs not yet split
    bool syntax_error = false;
};

}  // namespace planox
