#include "tools/sjis_text.h"

#include <cstdio>

#include "common/text_encoding.h"

namespace planox::tools {

std::string shown_text(std::span<const uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return planox::sjis_to_utf8(text, SjisEscapes{.controls = true, .backslash = true});
}

std::span<const uint8_t> field_text(std::span<const uint8_t> field) {
    for (size_t i = 0; i < field.size(); ++i)
        if (field[i] == 0) return field.first(i);
    return field;
}

std::string json_string(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[7];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string hex_bytes(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace planox::tools
