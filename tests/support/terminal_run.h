// Running a program on a pseudo-terminal, as a user at a terminal would.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace planox::test {

struct TerminalRun {
    int status = -1;
    std::string output;  // everything the program wrote to the terminal (its output and error)
};

// Runs `program` with standard input, output and error on one pseudo-terminal that passes bytes
// through unchanged (no LF to CR LF, no echo). `input` is typed line by line: each line is sent
// once the program is waiting to read. `env` is the whole environment.
TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, const std::vector<std::string>& input = {},
                            const std::string& cwd = {});

}  // namespace planox::test
