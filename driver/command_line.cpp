#include "driver/command_line.h"

#include "common/console.h"
#include "common/messages.h"
#include "common/result.h"
#include "driver/argument_split.h"
#include "driver/job.h"
#include "driver/response_file.h"

namespace planox {

namespace {

inline constexpr char RESPONSE_FILE_MARK = '@';
inline constexpr size_t RESPONSE_FORM_ARGUMENTS = 2;

const char* split_fault_text(SplitFault fault) {
    switch (fault) {
        case SplitFault::illegal_escape: return msg::ILLEGAL_ESCAPE;
        case SplitFault::unmatched_quote: return msg::UNMATCHED_QUOTE;
        case SplitFault::too_many_arguments: return msg::OUT_OF_MEMORY;
        case SplitFault::none: break;
    }
    return "";
}

}  // namespace

void show_usage() {
    write_err(msg::BANNER);
    write_err(msg::USAGE_TEXT);
}

bool is_response_file_form(const std::vector<std::string>& arguments) {
    return arguments.size() == RESPONSE_FORM_ARGUMENTS && !arguments[1].empty() &&
           arguments[1].front() == RESPONSE_FILE_MARK;
}

std::string command_line_token_list(const std::vector<std::string>& arguments) {
    std::string list;
    for (const auto& argument : arguments) {
        list += argument;
        list += TOKEN_SEPARATOR;
        list += TOKEN_SEPARATOR;
    }
    list += TOKEN_LIST_END;
    return list;
}

int program_start(int argc, char** argv) {
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    SplitArguments split = split_arguments(words);
    if (split.fault != SplitFault::none) {
        write_err_raw(split_fault_text(split.fault));
        return RESULT_SYNTAX;
    }

    Result result;
    if (is_response_file_form(split.arguments)) {
        result = run_response_file(split.arguments[0], split.arguments[1].substr(1));
    } else {
        std::string container_name;
        std::string token_list = command_line_token_list(split.arguments);
        result = run_job(container_name, token_list, 0);
    }
    flush_console();
    return result;
}

}  // namespace planox
