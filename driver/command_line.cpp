#include "driver/command_line.h"

#include <unistd.h>
#include <csignal>

#include "common/console.h"
#include "common/messages.h"
#include "common/result.h"
#include "common/stop_signals.h"
#include "driver/argument_split.h"
#include "driver/job.h"
#include "driver/job_container.h"
#include "driver/response_file.h"

namespace planox {

namespace {

inline constexpr char RESPONSE_FILE_MARK = '@';
inline constexpr size_t RESPONSE_FORM_ARGUMENTS = 2;
inline constexpr char HELP_WORD[] = "--help";
inline constexpr char VERSION_WORD[] = "--version";

const char* split_fault_text(SplitStatus fault) {
    switch (fault) {
        case SplitStatus::illegal_escape: return msg::ILLEGAL_ESCAPE;
        case SplitStatus::unmatched_quote: return msg::UNMATCHED_QUOTE;
        case SplitStatus::too_many_arguments: return msg::OUT_OF_MEMORY;
        case SplitStatus::ok: break;
    }
    return "";
}

}  // namespace

void show_usage() {
    write_err(msg::BANNER);
    write_err(msg::USAGE_TEXT);
    // Scripts read the usage byte for byte; a reader at a terminal gets the pointer too.
    if (console_mode(STDERR_FILENO) == ConsoleMode::utf8) write_err(msg::MANUAL_POINTER);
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
    // A write past a file size limit then fails like any other, and the entry is cut back.
    std::signal(SIGXFSZ, SIG_IGN);
    hold_stop_signals();
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Asked for, help and version go to standard output and succeed; each must stand alone.
    if (words.size() == 1 && (words[0] == HELP_WORD || words[0] == VERSION_WORD)) {
        write_out(msg::BANNER);
        if (words[0] == HELP_WORD) {
            write_out(msg::USAGE_TEXT);
            write_out(msg::MANUAL_POINTER);
        }
        flush_console();
        return RESULT_OK;
    }
    SplitArguments split = split_arguments(words);
    if (split.fault != SplitStatus::ok) {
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
    finish_container_run();
    flush_console();
    end_run_if_stopped();  // a signal that came at any moment of the run, even during that flush
    return result;
}

}  // namespace planox
