// The page's table converter against the C library's iconv: every Shift-JIS code read, every
// character written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/sjis_iconv.h"
#include "common/sjis_table.h"
#include "common/utf8.h"

namespace planox {
namespace {

std::string utf8_of(uint32_t c) {
    std::string s;
    append_utf8(s, c);
    return s;
}

std::string hex(std::string_view bytes) {
    std::string out;
    char buf[4];
    for (char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", static_cast<uint8_t>(c));
        out += buf;
    }
    return out;
}

TEST(SjisTable, ReadsEveryOneAndTwoByteCodeAsIconvDoes) {
    ASSERT_TRUE(iconv_sjis_to_utf8("\x82\xa0").has_value()) << "this C library has no Shift-JIS converter";
    int differing = 0, characters = 0;
    for (int first = 0; first < 0x100; ++first) {
        std::string one(1, static_cast<char>(first));
        EXPECT_EQ(table_sjis_to_utf8(one), iconv_sjis_to_utf8(one)) << hex(one);
        for (int second = 0; second < 0x100; ++second) {
            std::string two{static_cast<char>(first), static_cast<char>(second)};
            auto expected = iconv_sjis_to_utf8(two);
            characters += expected.has_value();
            if (table_sjis_to_utf8(two) != expected && ++differing <= 10) ADD_FAILURE() << "code " << hex(two);
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(characters, 7000);  // the pairs read as one character or two, not none
}

TEST(SjisTable, WritesEveryCharacterAsIconvDoes) {
    int differing = 0, written = 0;
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string text = utf8_of(c);
        auto expected = iconv_utf8_to_sjis(text);
        written += expected.has_value();
        if (table_utf8_to_sjis(text) != expected && ++differing <= 10)
            ADD_FAILURE() << "U+" << std::hex << c << ": " << hex(expected.value_or("(none)"));
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(written, 7000);
}

TEST(SjisTable, ConvertsWholeTextsOrNothing) {
    const char* cases[] = {
        "\xe5\xa4\x95\xe7\x84\xbc\xe3\x81\x91 title.mag",  // 夕焼け title.mag
        "\xe2\x91\xa0\xe2\x85\xb0\xef\xbf\xa2\xc2\xa5",    // ①ⅰ￢¥: NEC and IBM rows, a one-way mapping
        "a\xf0\x9f\x98\x80",                               // an emoji has no code: nothing
        "\xe3\x81",                                        // cut UTF-8: nothing
        "",
    };
    for (const char* text : cases) EXPECT_EQ(table_utf8_to_sjis(text), iconv_utf8_to_sjis(text)) << hex(text);
    const char* codes[] = {"\x97\x5b\x8f\xc4\x82\xaf", "\x82\xa0\xb1\x87\x40\xfa\x40", "\x82\xa0\x82", "\x82\xa0\x80", ""};
    for (const char* code : codes) EXPECT_EQ(table_sjis_to_utf8(code), iconv_sjis_to_utf8(code)) << hex(code);
}

}  // namespace
}  // namespace planox
