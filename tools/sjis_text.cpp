#include "tools/sjis_text.h"

#include <cstdio>
#include <iconv.h>

namespace planox::tools {

namespace {

// Bytes that open a two-byte character in the Windows flavour of Shift-JIS.
bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

void append_escape(std::string& out, uint8_t b) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
}

class Converter {
public:
    Converter() {
        cd_ = iconv_open("UTF-8", "CP932");
        if (cd_ == reinterpret_cast<iconv_t>(-1)) cd_ = iconv_open("UTF-8", "SHIFT_JIS");
    }
    ~Converter() {
        if (usable()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts exactly the `n` bytes at `in` as one character; false when they are not one.
    bool convert(const uint8_t* in, size_t n, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char src[2] = {static_cast<char>(in[0]), n > 1 ? static_cast<char>(in[1]) : '\0'};
        char dst[16];
        char* src_p = src;
        char* dst_p = dst;
        size_t src_left = n, dst_left = sizeof dst;
        if (iconv(cd_, &src_p, &src_left, &dst_p, &dst_left) == static_cast<size_t>(-1) || src_left != 0) return false;
        out.append(dst, static_cast<size_t>(dst_p - dst));
        return true;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::string sjis_to_utf8(std::span<const uint8_t> bytes) {
    Converter converter;
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t b = bytes[i];
        if (b < 0x20 || b == 0x7F) {
            append_escape(out, b);
            ++i;
        } else if (b == '\\') {
            out += "\\\\";
            ++i;
        } else if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else {
            size_t n = is_lead_byte(b) && i + 1 < bytes.size() ? 2 : 1;
            if (converter.usable() && converter.convert(&bytes[i], n, out)) {
                i += n;
            } else {
                append_escape(out, b);
                ++i;
            }
        }
    }
    return out;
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
