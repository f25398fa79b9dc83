// Program start: the arguments in, one job or a response file of jobs, the exit status out.
#pragma once

#include <string>
#include <vector>

namespace planox {

// "PLANOX file1 @file2": exactly two arguments, the second beginning with "@".
bool is_response_file_form(const std::vector<std::string>& arguments);

// The command-line job's token list: every argument followed by two NUL bytes, then one CR.
std::string command_line_token_list(const std::vector<std::string>& arguments);

// Splits the arguments, runs the job or jobs, and returns the exit status.
int program_start(int argc, char** argv);

}  // namespace planox
