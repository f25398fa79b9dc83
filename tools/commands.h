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

// A decimal number from min to max, the whole text; empty otherwise.
std::optional<long> parse_number(const std::string& text, long min, long max);

// True when args holds "--help" or "-h"; the command then prints its help and returns 0.
bool wants_help(const Arguments& args);

// "1 entry", "2 entries": a count with its noun in the singular or the plural.
std::string counted(size_t n, const char* one, const char* many);

}  // namespace planox::tools
