// One job: a command line, or one line of a response file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "driver/save_areas.h"

namespace planox {

struct JobOptions {
    bool palette_mode = false;    // -R
    bool fast_expansion = false;  // -H
    int16_t mix_x = 100, mix_y = 100;  // -M
    int16_t n = 0;                // last -F value or third -M value, whichever comes later
    int16_t dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
    SaveAreaList areas;
    std::vector<char*> image_args;  // NUL-terminated tokens inside the job's token list
    bool syntax_error = false;
};

// A token list: tokens separated by runs of NUL bytes, ended by one CR byte.
inline constexpr char TOKEN_SEPARATOR = '\0';
inline constexpr char TOKEN_LIST_END = '\r';

// Runs one job. `container_name` is empty (the job takes its first name token) or already formed;
// `token_list` may be changed in place; `line_number` is 0 on the command line, else the
// response-file line. Returns the job result.
Result run_job(std::string& container_name, std::string& token_list, int line_number);

// Writes the banner and the usage text to standard error.
void show_usage();

}  // namespace planox
