// Splitting the program's arguments by PLANOX's own rules, the same in every shell: quotes,
// "^" escapes, whole Shift-JIS characters, and file patterns the program expands itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace planox {

inline constexpr size_t MAX_ARGUMENTS = 999;

enum class SplitStatus {
    ok,
    illegal_escape,      // "^" is the last byte of the command line
    unmatched_quote,     // a quote is still open after the last argument
    too_many_arguments,  // more than MAX_ARGUMENTS after pattern expansion
};

struct SplitArguments {
    SplitStatus fault = SplitStatus::ok;
    std::vector<std::string> arguments;
};

// `words` are the arguments as the caller passed them (already split by a shell). They are read
// as one command line joined by single blanks, except that a blank inside a word never splits it.
SplitArguments split_arguments(const std::vector<std::string>& words);

const char* split_status_text(SplitStatus status);

}  // namespace planox
