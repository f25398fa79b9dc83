#include "common/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace planox {

std::string format_text(const char* tmpl, ...) {
    va_list args;
    va_start(args, tmpl);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, tmpl, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), tmpl, args);
        text.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

namespace {

// DOS text mode: every LF goes out as CR LF.
void write_with_crlf(std::FILE* stream, std::string_view text) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        std::fwrite(text.data() + start, 1, i - start, stream);
        std::fwrite("\r\n", 1, 2, stream);
        start = i + 1;
    }
    std::fwrite(text.data() + start, 1, text.size() - start, stream);
}

}  // namespace

void write_out(std::string_view text) { write_with_crlf(stdout, text); }

void write_err(std::string_view text) {
    std::fflush(stdout);
    write_with_crlf(stderr, text);
    std::fflush(stderr);
}

void write_err_raw(std::string_view bytes) {
    std::fflush(stdout);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

std::string read_input_line() {
    std::fflush(stdout);
    std::string line;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void flush_console() { std::fflush(stdout); }

}  // namespace planox
