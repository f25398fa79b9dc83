#include "common/text_encoding.h"

#include <cstdint>
#include <cstdio>
#include <iconv.h>

namespace planox {

namespace {

constexpr char SJIS_CODESET[] = "CP932";
constexpr char SJIS_CODESET_FALLBACK[] = "SHIFT_JIS";  // a C library without the Windows table
constexpr char UTF8_CODESET[] = "UTF-8";

// Bytes that open a two-byte character.
bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_control(uint8_t b) { return b < 0x20 || b == 0x7F; }
bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

void append_escape(std::string& out, uint8_t b) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
}

// One conversion direction, opened on first use and kept for the run.
class Converter {
public:
    // To Shift-JIS (`to_sjis`) or from it. The table without the Windows extras is taken when
    // the C library lacks the full one.
    explicit Converter(bool to_sjis) {
        auto open = [&](const char* sjis) { return to_sjis ? iconv_open(sjis, UTF8_CODESET) : iconv_open(UTF8_CODESET, sjis); };
        cd_ = open(SJIS_CODESET);
        if (!usable()) cd_ = open(SJIS_CODESET_FALLBACK);
    }
    ~Converter() {
        if (usable()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // All of `in` converted, or nothing when any of it does not convert.
    std::optional<std::string> convert(std::string_view in) {
        if (!usable()) return std::nullopt;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out(in.size() * 4 + 8, '\0');  // a character grows to at most 4 bytes
        char* src = const_cast<char*>(in.data());
        char* dst = out.data();
        size_t src_left = in.size(), dst_left = out.size();
        if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) || src_left != 0)
            return std::nullopt;
        out.resize(out.size() - dst_left);
        return out;
    }

private:
    iconv_t cd_;
};

Converter& sjis_out() {
    static Converter c(true);
    return c;
}

Converter& sjis_in() {
    static Converter c(false);
    return c;
}

// Length of the UTF-8 sequence at `at`, or 0 when none starts there.
size_t utf8_sequence(std::string_view s, size_t at) {
    auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t lead = b(at);
    if (lead < 0x80) return 1;
    size_t length;
    uint32_t min_value;
    uint32_t value;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min_value = 0x80, value = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min_value = 0x800, value = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min_value = 0x10000, value = lead & 0x07u;
    } else {
        return 0;
    }
    if (s.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!is_continuation(b(at + i))) return 0;
        value = (value << 6) | (b(at + i) & 0x3Fu);
    }
    bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    return value < min_value || value > 0x10FFFF || surrogate ? 0 : length;
}

}  // namespace

bool is_ascii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

bool is_valid_utf8(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        size_t n = utf8_sequence(bytes, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::optional<std::string> utf8_to_sjis(std::string_view utf8) {
    if (is_ascii(utf8)) return std::string(utf8);
    if (!is_valid_utf8(utf8)) return std::nullopt;
    return sjis_out().convert(utf8);
}

std::string name_in_sjis(std::string_view name) {
    if (is_ascii(name)) return std::string(name);  // the common case: nothing to look up
    std::optional<std::string> sjis = utf8_to_sjis(name);
    return sjis ? *sjis : std::string(name);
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
            size_t n = is_lead_byte(b) && i + 1 < sjis.size() ? 2 : 1;
            if (std::optional<std::string> c = sjis_in().convert(sjis.substr(i, n))) {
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
