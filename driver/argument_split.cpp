#include "driver/argument_split.h"

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <fnmatch.h>

#include "common/text_encoding.h"

namespace planox {

namespace {

inline constexpr char CARET = '^';
inline constexpr char SINGLE_QUOTE = '\'';
inline constexpr char NO_QUOTE = '\0';
inline constexpr char JOINING_BLANK = ' ';

// How a byte of an argument was written; a pattern matches only its `plain` and `wildcard` bytes
// by fnmatch rules, everything else literally.
enum class ByteKind : uint8_t {
    plain,        // unquoted, unescaped
    wildcard,     // unquoted, unescaped "*", "?" or "["
    literal,      // quoted or escaped
    double_byte,  // either byte of a Shift-JIS character: never a separator, quote or wildcard
};

bool is_quote(char c) { return c == '"' || c == SINGLE_QUOTE || c == '`'; }
bool is_wildcard(char c) { return c == '*' || c == '?' || c == '['; }
bool is_directory_end(char c) { return c == ':' || c == '\\' || c == '/'; }

bool double_byte_at(const std::string& s, size_t i) {
    return i + 1 < s.size() && is_sjis_lead(static_cast<uint8_t>(s[i])) &&
           is_sjis_trail(static_cast<uint8_t>(s[i + 1]));
}

char escaped(char c) {
    if (c == 'n') return '\n';
    if (c == 't') return '\t';
    return c;
}

struct Word {
    std::string text;
    std::vector<ByteKind> kinds;
    bool started = false;  // quotes alone make an (empty) argument
    bool pattern = false;

    void add(char c, ByteKind kind) {
        text.push_back(c);
        kinds.push_back(kind);
        started = true;
        if (kind == ByteKind::wildcard) pattern = true;
    }
};

// Expands a pattern against its directory part; names beginning with "." are never listed.
std::vector<std::string> expand_pattern(const Word& word) {
    size_t file_start = 0;
    for (size_t i = 0; i < word.text.size(); ++i) {
        if (word.kinds[i] != ByteKind::double_byte && is_directory_end(word.text[i])) file_start = i + 1;
    }
    std::string directory = word.text.substr(0, file_start);

    // Quoted and escaped bytes (and "\", which is no escape here) must match themselves.
    std::string match;
    for (size_t i = file_start; i < word.text.size(); ++i) {
        ByteKind kind = word.kinds[i];
        if (kind == ByteKind::literal || kind == ByteKind::double_byte || word.text[i] == '\\') match.push_back('\\');
        match.push_back(word.text[i]);
    }

    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.empty() ? "." : directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            if (fnmatch(match.c_str(), entry->d_name, FNM_CASEFOLD) == 0) names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    if (names.empty()) return {word.text};
    std::sort(names.begin(), names.end());
    for (auto& name : names) name.insert(0, directory);
    return names;
}

}  // namespace

SplitArguments split_arguments(const std::vector<std::string>& words) {
    SplitArguments result;
    Word word;
    char quote = NO_QUOTE;

    for (size_t w = 0; w < words.size(); ++w) {
        const std::string& arg = words[w];
        const bool last = w + 1 == words.size();
        bool escapes_join = false;

        for (size_t i = 0; i < arg.size();) {
            char c = arg[i];
            if (double_byte_at(arg, i)) {
                word.add(arg[i], ByteKind::double_byte);
                word.add(arg[i + 1], ByteKind::double_byte);
                i += 2;
            } else if (quote != NO_QUOTE && c == quote) {
                quote = NO_QUOTE;
                ++i;
            } else if (quote == NO_QUOTE && is_quote(c)) {
                quote = c;
                word.started = true;
                ++i;
            } else if (c == CARET && quote != SINGLE_QUOTE) {
                if (i + 1 == arg.size()) {
                    escapes_join = true;
                    ++i;
                } else if (double_byte_at(arg, i + 1)) {
                    word.add(arg[i + 1], ByteKind::double_byte);
                    word.add(arg[i + 2], ByteKind::double_byte);
                    i += 3;
                } else {
                    word.add(escaped(arg[i + 1]), ByteKind::literal);
                    i += 2;
                }
            } else if (quote == NO_QUOTE && is_wildcard(c)) {
                word.add(c, ByteKind::wildcard);
                ++i;
            } else {
                word.add(c, quote == NO_QUOTE ? ByteKind::plain : ByteKind::literal);
                ++i;
            }
        }

        // An escaped or quoted joining blank keeps the word going into the next argument.
        if (escapes_join || quote != NO_QUOTE) {
            if (last) {
                result.fault = escapes_join ? SplitStatus::illegal_escape : SplitStatus::unmatched_quote;
                result.arguments.clear();
                return result;
            }
            word.add(JOINING_BLANK, ByteKind::literal);
            continue;
        }

        if (word.started) {
            if (word.pattern) {
                for (auto& name : expand_pattern(word)) result.arguments.push_back(std::move(name));
            } else {
                result.arguments.push_back(std::move(word.text));
            }
            if (result.arguments.size() > MAX_ARGUMENTS) {
                result.fault = SplitStatus::too_many_arguments;
                result.arguments.clear();
                return result;
            }
        }
        word = Word{};
    }
    return result;
}

const char* split_status_text(SplitStatus status) {
    switch (status) {
        case SplitStatus::ok: return "ok";
        case SplitStatus::illegal_escape: return "\"^\" is the last byte of the command line";
        case SplitStatus::unmatched_quote: return "a quote is still open after the last argument";
        case SplitStatus::too_many_arguments: return "too many arguments after pattern expansion";
    }
    return "unknown status";
}

}  // namespace planox
