// Exit statuses of zr7 and its one way of reporting an error: plain English on standard error.
#pragma once

#include <string>

namespace planox::tools {

inline constexpr int STATUS_OK = 0;
inline constexpr int STATUS_REFUSED = 1;  // damaged or refused input, or a failed check
inline constexpr int STATUS_USAGE = 2;    // wrong arguments
inline constexpr int STATUS_FILE = 3;     // a file cannot be read or written
inline constexpr int STATUS_MEMORY = 4;   // memory ran out

// Writes "zr7: " + message + line end to standard error and returns `status`.
int report(int status, const std::string& message);

}  // namespace planox::tools
