// The directory a command writes its many files into.
#pragma once

#include <string>

namespace planox::tools {

// Makes the directory `dir` unless it is one already. False with `error` set otherwise.
bool make_directory(const std::string& dir, std::string& error);

}  // namespace planox::tools
