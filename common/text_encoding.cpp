#include "common/text_encoding.h"

#include <cstdint>
#include <cstdio>

#include "common/sjis_iconv.h"
#include "common/sjis_table.h"
#include "common/utf8.h"

namespace planox {

namespace {

bool is_control(uint8_t b) { return b < 0x20 || b == 0x7F; }

void append_escape(std::string& out, uint8_t b) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
}

// The page's wasm converts with tables of its own: the C library's iconv there would bring the
// tables of every CJK character set. Both convert alike, code for code.
#ifdef PLANOX_SJIS_TABLES
std::optional<std::string> to_sjis(std::string_view utf8) { return table_utf8_to_sjis(utf8); }
std::optional<std::string> from_sjis(std::string_view sjis) { return table_sjis_to_utf8(sjis); }
#else
std::optional<std::string> to_sjis(std::string_view utf8) { return iconv_utf8_to_sjis(utf8); }
std::optional<std::string> from_sjis(std::string_view sjis) { return iconv_sjis_to_utf8(sjis); }
#endif

}  // namespace

bool is_ascii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

bool is_valid_utf8(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        size_t n = utf8_sequence(bytes, at).length;
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::optional<std::string> utf8_to_sjis(std::string_view utf8) {
    if (is_ascii(utf8)) return std::string(utf8);
    if (!is_valid_utf8(utf8)) return std::nullopt;
    return to_sjis(utf8);
}

std::string name_in_sjis(std::string_view name) {
    if (is_ascii(name)) return std::string(name);  // the common case: nothing to look up
    std::optional<std::string> sjis = utf8_to_sjis(name);
    return sjis ? *sjis : std::string(name);
}

bool lacks_sjis_form(std::string_view name) {
    return !is_ascii(name) && is_valid_utf8(name) && !utf8_to_sjis(name);
}

size_t sjis_cut(std::string_view sjis, size_t limit) {
    size_t at = 0;
    while (at < sjis.size()) {
        const size_t n = is_sjis_lead(static_cast<uint8_t>(sjis[at])) && at + 1 < sjis.size() ? 2 : 1;
        if (at + n > limit) break;
        at += n;
    }
    return at;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (is_control(b)) {
            append_escape(out, b);
        } else {
            out += c;
        }
    }
    return out;
}

std::string sjis_to_utf8(std::string_view sjis, SjisEscapes escapes) {
    std::string out;
    size_t i = 0;
    while (i < sjis.size()) {
        uint8_t b = static_cast<uint8_t>(sjis[i]);
        if (escapes.controls && is_control(b)) {
            append_escape(out, b);
            ++i;
        } else if (escapes.backslash && b == '\\') {
            out += "\\\\";
            ++i;
        } else if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else {
            // A character at a time, so one bad byte costs only itself.
            size_t n = is_sjis_lead(b) && i + 1 < sjis.size() ? 2 : 1;
            if (std::optional<std::string> c = from_sjis(sjis.substr(i, n))) {
                out += *c;
                i += n;
            } else {
                append_escape(out, b);
                ++i;
            }
        }
    }
    return out;
}

}  // namespace planox
