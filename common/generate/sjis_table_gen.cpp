// Writes common/sjis_table_data.inc: the Shift-JIS (CP932) tables of the converter that builds
// without the C library's iconv, taken from this host's iconv so that both convert alike, code
// for code. Run from the repository root after a C library update, and commit the result:
//
//     c++ -std=c++20 -O2 -I. common/generate/sjis_table_gen.cpp -o /tmp/sjis_table_gen
//     /tmp/sjis_table_gen > common/sjis_table_data.inc
//
// What follows a rule is checked here and left out of the tables: ASCII, the half-width
// katakana of single bytes 0xA1-0xDF, and the user-defined rows 0xF0-0xF9 (private-use code
// points from U+E000 on). A table row is kept for every other lead byte that has a character.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/utf8.h"

namespace {

constexpr uint32_t LAST_CODE_POINT = 0x10FFFF;
constexpr int TRAIL_FIRST = 0x40, TRAIL_LAST = 0xFC, TRAIL_SKIPPED = 0x7F;
constexpr int KATAKANA_FIRST = 0xA1, KATAKANA_LAST = 0xDF;
constexpr uint32_t KATAKANA_CODE_POINT = 0xFF61;
constexpr int USER_FIRST = 0xF0, USER_LAST = 0xF9;
constexpr uint32_t USER_CODE_POINT = 0xE000;
constexpr int USER_ROW = 188;  // characters in a row: trails 0x40-0xFC without 0x7F

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "sjis_table_gen: %s\n", what);
    std::exit(1);
}

std::optional<std::string> convert(iconv_t cd, const std::string& in) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    char* dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) || src_left != 0) return std::nullopt;
    out.resize(out.size() - dst_left);
    return out;
}

std::string utf8(uint32_t c) {
    std::string s;
    planox::append_utf8(s, c);
    return s;
}

// The one code point of a decoded character; fails on anything longer.
uint32_t code_point(const std::string& u) {
    planox::Utf8Sequence character = planox::utf8_sequence(u, 0);
    if (u.empty() || character.length != u.size()) fail("a code decodes to more than one character");
    return character.code_point;
}

bool is_lead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

uint32_t user_code_point(int lead, int trail) {
    return USER_CODE_POINT + static_cast<uint32_t>((lead - USER_FIRST) * USER_ROW + trail - TRAIL_FIRST -
                                                   (trail > TRAIL_SKIPPED ? 1 : 0));
}

}  // namespace

int main() {
    iconv_t decoder = iconv_open("UTF-8", "CP932");
    iconv_t encoder = iconv_open("CP932", "UTF-8");
    if (decoder == reinterpret_cast<iconv_t>(-1) || encoder == reinterpret_cast<iconv_t>(-1))
        fail("this C library has no CP932 converter");

    std::map<uint32_t, std::vector<uint16_t>> sources;  // code point -> every code that decodes to it
    for (int b = 0; b < 0x100; ++b) {
        if (is_lead(b)) continue;
        std::optional<std::string> u = convert(decoder, std::string(1, static_cast<char>(b)));
        bool katakana = b >= KATAKANA_FIRST && b <= KATAKANA_LAST;
        uint32_t expected = b < 0x80 ? static_cast<uint32_t>(b) : KATAKANA_CODE_POINT + static_cast<uint32_t>(b - KATAKANA_FIRST);
        if ((b < 0x80 || katakana) != u.has_value() || (u && code_point(*u) != expected))
            fail("a single byte breaks the ASCII and half-width katakana rules");
        if (u) sources[expected].push_back(static_cast<uint16_t>(b));
    }

    std::vector<int> leads;
    std::vector<std::vector<uint32_t>> rows;
    for (int lead = 0; lead < 0x100; ++lead) {
        if (!is_lead(lead)) continue;
        std::vector<uint32_t> row(TRAIL_LAST - TRAIL_FIRST + 1, 0);
        bool any = false;
        for (int trail = 0; trail < 0x100; ++trail) {
            std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            std::optional<std::string> u = convert(decoder, code);
            bool user = lead >= USER_FIRST && lead <= USER_LAST;
            bool in_row = trail >= TRAIL_FIRST && trail <= TRAIL_LAST && trail != TRAIL_SKIPPED;
            if (!u) {
                if (user && in_row) fail("a user-defined code does not decode");
                continue;
            }
            if (!in_row) fail("a code with a trail byte outside 0x40-0xFC decodes");
            uint32_t c = code_point(*u);
            if (user && c != user_code_point(lead, trail)) fail("the user-defined rows break their rule");
            if (c > 0xFFFF) fail("a code decodes beyond the 16-bit code points");
            sources[c].push_back(static_cast<uint16_t>(lead << 8 | trail));
            if (!user) {
                row[static_cast<size_t>(trail - TRAIL_FIRST)] = c;
                any = true;
            }
        }
        if (any) {
            leads.push_back(lead);
            rows.push_back(row);
        }
    }

    // Encoding: a code point with one source goes back to it; the others are listed.
    std::vector<std::pair<uint32_t, uint16_t>> exceptions;
    uint32_t dropped_from = 0, dropped_to = 0;
    for (uint32_t c = 0; c <= LAST_CODE_POINT; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::optional<std::string> s = convert(encoder, utf8(c));
        auto known = sources.find(c);
        if (!s) {
            if (known != sources.end()) fail("a decoded character does not encode");
            continue;
        }
        if (s->empty()) {
            // Characters the converter drops (the tag characters): one range, checked.
            if (dropped_to && c != dropped_to + 1) fail("the characters encoded to nothing are not one range");
            if (!dropped_to) dropped_from = c;
            dropped_to = c;
            continue;
        }
        if (s->size() > 2) fail("a character encodes to more than two bytes");
        auto code = static_cast<uint16_t>(s->size() == 1 ? static_cast<uint8_t>((*s)[0])
                                                         : static_cast<uint8_t>((*s)[0]) << 8 | static_cast<uint8_t>((*s)[1]));
        if (known != sources.end() && known->second.size() == 1) {
            if (known->second[0] != code) fail("a character of one code encodes to another");
            continue;
        }
        exceptions.emplace_back(c, code);
    }

    std::printf("// Generated by common/generate/sjis_table_gen.cpp from the C library's iconv CP932 converter.\n"
                "// Do not edit; run the generator again instead.\n\n");
    std::printf("// Lead bytes with a row in SJIS_ROWS, in order.\nconstexpr uint8_t SJIS_TABLED_LEADS[] = {");
    for (size_t i = 0; i < leads.size(); ++i) std::printf("%s0x%02X", i ? ", " : "", leads[i]);
    std::printf("};\n\n// Per tabled lead byte, the code point of each trail byte 0x%02X-0x%02X; 0 where the pair is no character.\n"
                "constexpr uint16_t SJIS_ROWS[][%d] = {\n",
                TRAIL_FIRST, TRAIL_LAST, TRAIL_LAST - TRAIL_FIRST + 1);
    for (size_t r = 0; r < rows.size(); ++r) {
        std::printf("    {  // 0x%02X\n", leads[r]);
        for (size_t i = 0; i < rows[r].size(); ++i)
            std::printf("%s0x%04X,%s", i % 12 ? " " : "        ", rows[r][i], i % 12 == 11 || i + 1 == rows[r].size() ? "\n" : "");
        std::printf("    },\n");
    }
    std::printf("};\n\n// Characters that several codes decode to, and characters no code decodes to, with the code\n"
                "// each is encoded as; sorted by code point.\nconstexpr SjisCodePair SJIS_ENCODE_EXCEPTIONS[] = {\n");
    for (size_t i = 0; i < exceptions.size(); ++i)
        std::printf("%s{0x%04X, 0x%04X},%s", i % 6 ? " " : "    ", exceptions[i].first, exceptions[i].second,
                    i % 6 == 5 || i + 1 == exceptions.size() ? "\n" : "");
    std::printf("};\n\n// Characters encoded as nothing at all.\nconstexpr uint32_t SJIS_DROPPED_FIRST = 0x%X, SJIS_DROPPED_LAST = 0x%X;\n",
                dropped_from, dropped_to);
    iconv_close(decoder);
    iconv_close(encoder);
    return 0;
}
