// The console texts are held as Shift-JIS bytes; each must be exactly its Unicode text converted.
#include "common/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/run_program.h"

namespace planox {
namespace {

struct MessageCase {
    const char* name;
    const char* bytes;
    const char* unicode;
};

const MessageCase kMessages[] = {
{"USAGE_TEXT", msg::USAGE_TEXT, "\nUsage:\n1: PLANOX -R file1[.zr7] file2[.mag]\n        file1に、file2のパレット情報を追加する。\n\n2: PLANOX [-H] [-Sx1,y1,x2,y2] [-Fdx1,dy1[,dx2,dy2],n] file1[.zr7] file2[.mag]\n        file1に、file2を追加する。\n\n3: PLANOX [-H] [-S…] [-F…] file1[.zr7] file2[.mag] file3[.mag] ...\n        file1に、file3[またはfile4…]からfile2にする差分を追加する。\n\n4: PLANOX file1[.zr7] @file2\n        レスポンスファイルfile2を使用して、file1にデータを追加する。\n\n 　-H   : 展開スピード優先でセーブ。\n 　-S… : (x1*8,y1)-(x2*8+7,y2) の範囲をセーブ。省略時は、-S0,0,79,399。\n 　-F… : セーブ範囲の左上を(dx1*8,dy1)ずつ、右下を(dx2*8,dy2)ずつずらして\n          それまでの画像との差分を取りながら n回実行。\n             dx2,dy2省略時は、dx2=dx1, dy2=dy1 となる。\n"},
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
{"NOT_A_16_COLOUR_MAG_FILE", msg::NOT_A_16_COLOUR_MAG_FILE, "● \"%s\"は 16色magファイルではないようです ●\n"},};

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
