// MAG files to PNG: one picture, or many into one directory on several threads.
#pragma once

#include <string>
#include <vector>

namespace planox::tools {

struct MagPngOptions {
    bool crop = false;    // only the image's own rectangle
    bool aspect = false;  // a 200-line picture's lines doubled
    bool partial = false;  // a damaged file: the lines before the damage, the rest colour 0
};

// Loads the MAG argument (a file or a pair) and writes its picture to `out_path`. STATUS_OK, or
// the status with `error` set to a message naming the file; prints nothing. A damaged file written
// with `partial` is STATUS_OK with `error` saying where the damage is. An output that is one of the
// inputs is refused; `output_may_exist` false says the caller knows there is no file there yet.
int write_mag_png(const std::string& argument, const std::string& out_path, const MagPngOptions& options,
                  std::string& error, bool output_may_exist = true);

// DIR/<name>.png for a MAG argument: the first file's name without its directory and extension.
std::string batch_output_path(const std::string& dir, const std::string& argument);

// Writes every argument's picture into `dir` (made when missing) on `threads` threads. A file it
// cannot convert is reported on standard error, one line, in the order of the arguments, and the
// others go on. Returns STATUS_OK, STATUS_REFUSED when any MAG file was refused, or STATUS_FILE
// when a file could not be read or written.
int run_mag_batch(const std::vector<std::string>& arguments, const std::string& dir, const MagPngOptions& options,
                  unsigned threads);

}  // namespace planox::tools
