// The console: Shift-JIS byte strings out, with every line end written as CR LF, and the one
// line the author-name prompt reads. Texts are passed through as bytes; nothing is converted.
#pragma once

#include <string>
#include <string_view>

namespace planox {

// printf-style formatting into a byte string, for the templates of messages.h.
std::string format_text(const char* tmpl, ...) __attribute__((format(printf, 1, 2)));

// Write text to standard output or standard error, LF becoming CR LF. Standard output is
// flushed before anything goes to standard error, so the two keep their order on a terminal.
void write_out(std::string_view text);
void write_err(std::string_view text);
// Write bytes to standard error exactly as given (the splitting messages have no line end).
void write_err_raw(std::string_view bytes);

// Read one line of standard input, without its line end (LF, or CR LF). Empty at end of input.
std::string read_input_line();

// Flush standard output (at program end; before reading the prompt's answer).
void flush_console();

}  // namespace planox
