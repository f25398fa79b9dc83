// The console's two modes: Shift-JIS bytes as they always were, and UTF-8 for a terminal, with file
// names kept apart from the messages' own text.
#include "common/console.h"

#include <gtest/gtest.h>

#include "common/messages.h"
#include "tests/support/run_program.h"

namespace planox {
namespace {

TEST(ConsoleMode, TerminalWithUtf8LocaleOrOverride) {
    struct Case {
        const char* forced;
        bool terminal;
        const char* codeset;
        ConsoleMode mode;
    } cases[] = {
        {nullptr, true, "UTF-8", ConsoleMode::utf8},
        {nullptr, true, "ANSI_X3.4-1968", ConsoleMode::sjis},  // the "C" locale
        {nullptr, false, "UTF-8", ConsoleMode::sjis},          // a pipe or a file never changes
        {"sjis", true, "UTF-8", ConsoleMode::sjis},
        {"utf8", false, "", ConsoleMode::utf8},
        {"UTF-8", true, "ANSI_X3.4-1968", ConsoleMode::sjis},  // an unknown value forces nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide_console_mode(c.forced, c.terminal, c.codeset), c.mode)
            << (c.forced ? c.forced : "-") << " " << c.terminal << " " << c.codeset;
}

TEST(ConsoleText, NamesAreTheFileSystemsBytesAndTheTemplateIsShiftJis) {
    const std::string sakura = "さくら.mag";           // a Linux name
    const std::string sjis_name = "\x83\x65\x83X\x83g";  // テスト from an old disk, not UTF-8
    struct Case {
        std::string name;
        std::string in_sjis;  // the message in Shift-JIS mode
        std::string in_utf8;  // and at a UTF-8 terminal
    } cases[] = {
        {"pic.mag", test::to_cp932("● \"pic.mag\" がオープン出来ません ●\n"), "● \"pic.mag\" がオープン出来ません ●\n"},
        {sakura, test::to_cp932("● \"さくら.mag\" がオープン出来ません ●\n"), "● \"さくら.mag\" がオープン出来ません ●\n"},
        {sjis_name, test::to_cp932("● \"") + sjis_name + test::to_cp932("\" がオープン出来ません ●\n"),
         "● \"テスト\" がオープン出来ません ●\n"},
        // A name that is neither shows its bytes as \xNN; a UTF-8 name with no Shift-JIS form stays
        // as it is on a Shift-JIS console.
        {"a\x80.mag", test::to_cp932("● \"") + "a\x80.mag" + test::to_cp932("\" がオープン出来ません ●\n"),
         "● \"a\\x80.mag\" がオープン出来ません ●\n"},
        {"\xF0\x9F\x98\x80.mag", test::to_cp932("● \"") + "\xF0\x9F\x98\x80.mag" + test::to_cp932("\" がオープン出来ません ●\n"),
         "● \"\xF0\x9F\x98\x80.mag\" がオープン出来ません ●\n"},
        // Control bytes never reach a console raw, in either mode, and the rest of the name is
        // shown as it would be without them.
        {"a\x1B[2J", test::to_cp932("● \"a\\x1B[2J\" がオープン出来ません ●\n"),
         "● \"a\\x1B[2J\" がオープン出来ません ●\n"},
        {"さくら\t\x7F.mag", test::to_cp932("● \"さくら\\x09\\x7F.mag\" がオープン出来ません ●\n"),
         "● \"さくら\\x09\\x7F.mag\" がオープン出来ません ●\n"},
        {sjis_name + "\r", test::to_cp932("● \"") + sjis_name + test::to_cp932("\\x0D\" がオープン出来ません ●\n"),
         "● \"テスト\\x0D\" がオープン出来ません ●\n"},
    };
    for (const auto& c : cases) {
        ConsoleText text = format_message(msg::CANNOT_OPEN_SOURCE, Name{c.name});
        EXPECT_EQ(text.render(ConsoleMode::sjis), c.in_sjis) << c.name;
        EXPECT_EQ(text.render(ConsoleMode::utf8), c.in_utf8) << c.name;
    }
}

// Numbers, widths and "%%" come out as printf writes them, so every progress line keeps its bytes.
TEST(ConsoleText, NumbersAndStoredTextAreFormattedAsPrintfWould) {
    EXPECT_EQ(format_message(msg::SAVE_AREA, 0, 0, 79, 399).render(ConsoleMode::sjis),
              format_text(msg::SAVE_AREA, 0, 0, 79, 399));
    EXPECT_EQ(format_message(msg::SAVE_AREA, -5, 12, 7, -1).render(ConsoleMode::sjis),
              format_text(msg::SAVE_AREA, -5, 12, 7, -1));
    EXPECT_EQ(format_message(msg::DATA_SIZE, 65535u).render(ConsoleMode::sjis), format_text(msg::DATA_SIZE, 65535u));
    EXPECT_EQ(format_message(msg::PALETTE_MIX, Name{"o.zr7"}, Name{"a.mag"}, 65526u, Name{"b.mag"}).render(ConsoleMode::sjis),
              format_text(msg::PALETTE_MIX, "o.zr7", "a.mag", 65526u, "b.mag"));
    EXPECT_EQ(format_message(msg::SYNTAX_ERROR_IN_LINE, 7).render(ConsoleMode::utf8), "● 文法エラー in 7 ●\n");
    // An author name is Shift-JIS text as the header holds it: shown converted at a terminal.
    const std::string author = test::to_cp932("山田");
    EXPECT_EQ(format_message(msg::CONTAINER_CREATED, Name{"o.zr7"}, SjisText{author}).render(ConsoleMode::utf8),
              "\"o.zr7\" を作者名[山田]で新規に作成しました\n\n");
    EXPECT_EQ(format_message(msg::CONTAINER_CREATED, Name{"o.zr7"}, SjisText{author}).render(ConsoleMode::sjis),
              format_text(msg::CONTAINER_CREATED, "o.zr7", author.c_str()));
}

}  // namespace
}  // namespace planox
