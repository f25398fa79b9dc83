#include "common/sjis_table.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/utf8.h"

namespace planox {

namespace {

struct SjisCodePair {
    uint32_t code_point;
    uint16_t code;  // one byte below 0x100, else lead byte << 8 | trail byte
};

#include "common/sjis_table_data.inc"

// What follows a rule is left out of the tables (the generator checks each rule).
constexpr uint8_t TRAIL_FIRST = 0x40, TRAIL_LAST = 0xFC, TRAIL_SKIPPED = 0x7F;
constexpr uint8_t KATAKANA_FIRST = 0xA1, KATAKANA_LAST = 0xDF;  // single bytes: half-width katakana
constexpr uint32_t KATAKANA_CODE_POINT = 0xFF61;
constexpr uint8_t USER_FIRST = 0xF0, USER_LAST = 0xF9;  // user-defined rows: private-use code points
constexpr uint32_t USER_CODE_POINT = 0xE000;
constexpr uint32_t USER_ROW = 188;  // characters in a row: trails 0x40-0xFC without 0x7F
constexpr uint32_t NO_CHARACTER = 0;

uint32_t user_code_point(uint8_t lead, uint8_t trail) {
    return USER_CODE_POINT + (lead - USER_FIRST) * USER_ROW + (trail - TRAIL_FIRST) - (trail > TRAIL_SKIPPED ? 1 : 0);
}

// The code point of a two-byte code, or NO_CHARACTER.
uint32_t pair_code_point(uint8_t lead, uint8_t trail) {
    if (trail < TRAIL_FIRST || trail > TRAIL_LAST || trail == TRAIL_SKIPPED) return NO_CHARACTER;
    if (lead >= USER_FIRST && lead <= USER_LAST) return user_code_point(lead, trail);
    const uint8_t* row = std::find(std::begin(SJIS_TABLED_LEADS), std::end(SJIS_TABLED_LEADS), lead);
    if (row == std::end(SJIS_TABLED_LEADS)) return NO_CHARACTER;
    return SJIS_ROWS[row - std::begin(SJIS_TABLED_LEADS)][trail - TRAIL_FIRST];
}

bool opens_pair(uint8_t b) {
    return (b >= USER_FIRST && b <= USER_LAST) ||
           std::find(std::begin(SJIS_TABLED_LEADS), std::end(SJIS_TABLED_LEADS), b) != std::end(SJIS_TABLED_LEADS);
}

// Every character with its code, sorted by code point; built on first use from the decoding
// tables, the exceptions taking precedence where several codes decode to one character.
const std::vector<SjisCodePair>& encoding_table() {
    static const std::vector<SjisCodePair> table = [] {
        std::vector<SjisCodePair> t(std::begin(SJIS_ENCODE_EXCEPTIONS), std::end(SJIS_ENCODE_EXCEPTIONS));
        for (uint16_t b = 0; b < 0x80; ++b) t.push_back({b, b});
        for (uint16_t b = KATAKANA_FIRST; b <= KATAKANA_LAST; ++b) t.push_back({KATAKANA_CODE_POINT + b - KATAKANA_FIRST, b});
        for (uint16_t lead = 0x80; lead < 0x100; ++lead)
            for (uint16_t trail = TRAIL_FIRST; trail <= TRAIL_LAST; ++trail)
                if (uint32_t c = pair_code_point(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)); c != NO_CHARACTER)
                    t.push_back({c, static_cast<uint16_t>(lead << 8 | trail)});
        std::stable_sort(t.begin(), t.end(), [](const SjisCodePair& a, const SjisCodePair& b) { return a.code_point < b.code_point; });
        auto same = [](const SjisCodePair& a, const SjisCodePair& b) { return a.code_point == b.code_point; };
        t.erase(std::unique(t.begin(), t.end(), same), t.end());
        return t;
    }();
    return table;
}

}  // namespace

std::optional<std::string> table_utf8_to_sjis(std::string_view utf8) {
    const std::vector<SjisCodePair>& table = encoding_table();
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        const Utf8Sequence character = utf8_sequence(utf8, at);
        if (character.length == 0) return std::nullopt;
        at += character.length;
        const uint32_t c = character.code_point;
        if (c >= SJIS_DROPPED_FIRST && c <= SJIS_DROPPED_LAST) continue;
        auto found = std::lower_bound(table.begin(), table.end(), c,
                                      [](const SjisCodePair& p, uint32_t v) { return p.code_point < v; });
        if (found == table.end() || found->code_point != c) return std::nullopt;
        if (found->code > 0xFF) out += static_cast<char>(found->code >> 8);
        out += static_cast<char>(found->code & 0xFF);
    }
    return out;
}

std::optional<std::string> table_sjis_to_utf8(std::string_view sjis) {
    std::string out;
    for (size_t at = 0; at < sjis.size();) {
        const auto b = static_cast<uint8_t>(sjis[at]);
        uint32_t c = NO_CHARACTER;
        if (b < 0x80) {
            c = b;
            at += 1;
        } else if (b >= KATAKANA_FIRST && b <= KATAKANA_LAST) {
            c = KATAKANA_CODE_POINT + b - KATAKANA_FIRST;
            at += 1;
        } else if (opens_pair(b) && at + 1 < sjis.size()) {
            c = pair_code_point(b, static_cast<uint8_t>(sjis[at + 1]));
            at += 2;
            if (c == NO_CHARACTER) return std::nullopt;
        } else {
            return std::nullopt;
        }
        append_utf8(out, c);
    }
    return out;
}

}  // namespace planox
