// The zr7 commands. Each takes the arguments after its own name and returns the exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace planox::tools {

using Arguments = std::vector<std::string>;

int list_command(const Arguments& args);
int check_command(const Arguments& args);
int repair_command(const Arguments& args);
int render_command(const Arguments& args);
int mag_command(const Arguments& args);
int png2mag_command(const Arguments& args);
int thumbnail_command(const Arguments& args);
int animate_command(const Arguments& args);

// The highest entry number an option takes (--entry, --palette, --from, --to): far more entries
// than any container holds.
constexpr long MAX_ENTRY_NUMBER = 1L << 30;

// A decimal number from min to max, the whole text; empty otherwise.
std::optional<long> parse_number(const std::string& text, long min, long max);

// Walks a command's arguments: options as "--name value" or "--name=value", and plain words. A
// flag is told by word() (or by name() and bare()), so "--crop=1" is not taken for "--crop".
class OptionReader {
public:
    explicit OptionReader(const Arguments& args) : args_(args) {}
    // Moves to the next argument; false after the last.
    bool next();
    // The option's name (without "=value"), or the plain word.
    const std::string& name() const { return name_; }
    // The argument as it was given, "=value" and all.
    const std::string& word() const { return args_[at_word_]; }
    bool is_option() const { return name_.size() > 1 && name_[0] == '-'; }
    // True for an option given without "=value".
    bool bare() const { return !inline_value_; }
    // The option's value: after "=", else the next argument. Empty with `error` set when missing.
    std::optional<std::string> value();
    // The value as a decimal number from min to max.
    std::optional<long> number(long min, long max);
    std::string error;

private:
    const Arguments& args_;
    size_t at_ = 0, at_word_ = 0;
    std::string name_;
    std::optional<std::string> inline_value_;
};

// True when args holds "--help" or "-h"; the command then prints its help and returns 0.
bool wants_help(const Arguments& args);

// The processors this process may run on, at least 1: how many threads a command may keep busy.
unsigned processors();

// "1 entry", "2 entries": a count with its noun in the singular or the plural.
std::string counted(size_t n, const char* one, const char* many);

}  // namespace planox::tools
