// The result of every operation that can fail, and the process exit status.
#pragma once

namespace planox {

enum Result : int {
    RESULT_OK = 0,
    RESULT_SYNTAX = 1,   // usage shown, syntax error, or the arguments could not be split
    RESULT_MEMORY = 2,   // memory ran out, or an area's encoded data passed the 64 KB limit
    RESULT_FILE = 3,     // a file cannot be opened, created or written, or is not of the expected kind
    RESULT_BAD_MAG = 4,  // a MAG file to convert is not one the reader accepts
};

}  // namespace planox
