// The console texts are held as Shift-JIS bytes; each must be exactly its Unicode text converted.
#include "common/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/expected_texts.h"
#include "tests/support/run_program.h"

namespace planox {
namespace {

struct MessageCase {
    const char* name;
    const char* bytes;
    const char* unicode;
};

const MessageCase kMessages[] = {
{"USAGE_TEXT", msg::USAGE_TEXT, test::kUsage.c_str()},
{"CANNOT_OPEN_SOURCE", msg::CANNOT_OPEN_SOURCE, "● \"%s\" がオープン出来ません ●\n"},
{"CANNOT_OPEN_CONTAINER", msg::CANNOT_OPEN_CONTAINER, "● \"%s\" をオープン出来ません ●\n"},
{"SYNTAX_ERROR_IN_LINE", msg::SYNTAX_ERROR_IN_LINE, "● 文法エラー in %d ●\n"},
{"MEMORY_SHORT", msg::MEMORY_SHORT, "● コンベンショナルメモリが不足しています ●\n"},
{"DATA_OVER_64KB", msg::DATA_OVER_64KB, "● データサイズが64KBを超えました。分割してセーブして下さい ●\n"},
{"NOT_A_16_COLOUR_MAG", msg::NOT_A_16_COLOUR_MAG, "● \"%s\"は、横2560(max),16色 のmagではないようです ●\n"},
{"NOT_A_ZR7_FILE", msg::NOT_A_ZR7_FILE, "● 既にある \"%s\" は、ZR7ファイルではないようです ●\n"},
{"AUTHOR_PROMPT", msg::AUTHOR_PROMPT, "\"%s\"は新規ファイルです\n作者名を入力して下さい："},
{"HEADER_NOT_WRITTEN", msg::HEADER_NOT_WRITTEN, "● \"%s\" を正常に書き込み出来ませんでした ●\n"},
{"CONTAINER_CREATED", msg::CONTAINER_CREATED, "\"%s\" を作者名[%s]で新規に作成しました\n\n"},
{"WRITE_ERROR", msg::WRITE_ERROR, "● \"%s\" の書き込み中にエラーが発生しました ●\n"},
{"NOT_A_16_COLOUR_MAG_FILE", msg::NOT_A_16_COLOUR_MAG_FILE, "● \"%s\"は 16色magファイルではないようです ●\n"},
{"AUTHOR_NOT_IN_SJIS", msg::AUTHOR_NOT_IN_SJIS, "● 作者名にシフトJISにない文字があります。入力し直して下さい ●\n"},
{"PARTIAL_TAIL_REMOVED", msg::PARTIAL_TAIL_REMOVED, "● \"%s\" の末尾にあった書きかけのデータ %u バイト (%u バイト目から) を取り除きました ●\n"},
{"CONTAINER_DAMAGED", msg::CONTAINER_DAMAGED, "● \"%s\" は %u バイト目から壊れています。zr7 check で確かめて下さい ●\n"},
{"NAME_NOT_IN_SJIS", msg::NAME_NOT_IN_SJIS, "● \"%s\" にはシフトJISにない文字があります。名前はそのままのバイトで記録します ●\n"},};

TEST(Messages, EveryTextIsItsUnicodeTextInShiftJis) {
    for (const auto& m : kMessages) {
        EXPECT_EQ(std::string(m.bytes), test::to_cp932(m.unicode)) << m.name;
    }
}

TEST(Messages, UsageTextHasItsNineteenLines) {
    std::string usage = msg::USAGE_TEXT;
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 19);
    EXPECT_EQ(usage.front(), '\n');
    EXPECT_EQ(usage.back(), '\n');
    // Lines 15 to 17 begin with an ASCII blank and an ideographic space; "…" is 0x81 0x63.
    EXPECT_NE(usage.find(" \x81\x40-H   : "), std::string::npos);
    EXPECT_NE(usage.find(" \x81\x40-S\x81\x63 : "), std::string::npos);
    EXPECT_NE(usage.find(" \x81\x40-F\x81\x63 : "), std::string::npos);
}

}  // namespace
}  // namespace planox
