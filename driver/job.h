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

// What scanning a job's token list found.
struct JobScan {
    JobOptions options;
    bool usage_at_once = false;  // an unknown option letter or a name beginning with "@"
};

// Scans `token_list` (changed in place: the container token is cut at its "&" or "+"). When
// `container_name` is empty, the first name token fills it. The pointers in image_args point into
// `token_list`, which must not be resized while they are used.
JobScan scan_job(std::string& container_name, std::string& token_list);

// The checks after the scan: at least one MAG argument, a palette job with exactly one and no
// area, and no syntax error.
bool job_accepted(const JobOptions& options);

// Runs one job. `container_name` is empty (the job takes its first name token) or already formed;
// `token_list` may be changed in place; `line_number` is 0 on the command line, else the
// response-file line. Returns the job result.
Result run_job(std::string& container_name, std::string& token_list, int line_number);

// Writes the banner and the usage text to standard error.
void show_usage();

}  // namespace planox
